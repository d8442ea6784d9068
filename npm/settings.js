// The settings a file gets from the .editorconfig files above it, read as
// the native program reads them: indent_style, indent_size and tab_width
// give the unit, max_line_length the width; quillon_layout, quillon_indent_tags, quillon_line_tags,
// quillon_pre_tags, quillon_remove_comments and quillon_remove_code the
// rest. The files are read by the EditorConfig project's own reader.
'use strict';

const path = require('path');
const editorconfig = require('editorconfig');
const {templatesForPath} = require('./index.js');

const kTemplateNames = ['none', 'django', 'jinja', 'twig', 'nunjucks', 'handlebars', 'mustache', 'go'];

const kMaxUnit = 16;

class SettingsError extends Error {}

function smallNumber(value) {
  const sz = String(value);
  return /^[0-9]{1,2}$/.test(sz) ? Number(sz) : null;
}

function flag(key, value) {
  const sz = String(value).toLowerCase();
  if (sz === 'true') return true;
  if (sz === 'false') return false;
  throw new SettingsError(`${key} = ${value}: expected true or false`);
}

// The unit from the three indentation properties; undefined where they say
// nothing.
function unitFrom(props) {
  const style = props.indent_style === undefined ? '' : String(props.indent_style);
  if (style === 'tab') return 't';
  if (style !== '' && style !== 'space' && style !== 'unset') {
    throw new SettingsError(`indent_style = ${style}: expected tab or space`);
  }
  const size = props.indent_size === undefined ? '' : String(props.indent_size);
  const bSizeIsTab = size === 'tab';
  const width = bSizeIsTab ? (props.tab_width === undefined ? '' : String(props.tab_width)) : size;
  if (width === '' || width === 'unset') return bSizeIsTab ? 't' : undefined;
  const n = smallNumber(width);
  if (n === null || n > kMaxUnit) {
    const key = bSizeIsTab ? 'tab_width' : 'indent_size';
    throw new SettingsError(`${key} = ${width}: expected a number from 0 to ${kMaxUnit}` +
                            (bSizeIsTab ? '' : ', or tab'));
  }
  return n;
}

// The format() options for the file at filepath (it need not exist), with
// overrides (format() options the command line set) on top. Throws a
// SettingsError naming the property when a value cannot be used.
function settingsFor(filepath, overrides) {
  const props = editorconfig.parseSync(path.resolve(filepath));
  const options = {};
  const unit = unitFrom(props);
  if (unit !== undefined) options.unit = unit;
  // Other tools read max_line_length too, and judge its values: one that is
  // not a width leaves the width as it was.
  if (props.max_line_length !== undefined) {
    const szWidth = String(props.max_line_length).toLowerCase();
    if (szWidth === 'off') options.width = 0;
    else if (/^[0-9]{1,9}$/.test(szWidth)) options.width = Number(szWidth);
  }
  for (const [key, value] of Object.entries(props)) {
    if (String(value).toLowerCase() === 'unset' || !key.startsWith('quillon_')) continue;
    switch (key) {
      case 'quillon_layout':
        if (value !== 'html' && value !== 'classic') {
          throw new SettingsError(`${key} = ${value}: expected html or classic`);
        }
        options.layout = value;
        break;
      case 'quillon_indent_tags': options.indentTags = String(value); break;
      case 'quillon_line_tags': options.lineTags = String(value); break;
      case 'quillon_pre_tags': options.preTags = String(value); break;
      case 'quillon_remove_comments': options.removeComments = flag(key, value); break;
      case 'quillon_remove_code': options.removeCode = flag(key, value); break;
      case 'quillon_templates':
        if (!kTemplateNames.includes(String(value).toLowerCase())) {
          throw new SettingsError(`${key} = ${value}: expected ${kTemplateNames.join(', ')}`);
        }
        options.templates = String(value).toLowerCase();
        break;
      default: throw new SettingsError(`unknown property ${key}`);
    }
  }
  const merged = {templates: templatesForPath(filepath), ...options, ...overrides};
  // The command line can only add removals.
  merged.removeComments = Boolean(options.removeComments || (overrides && overrides.removeComments));
  merged.removeCode = Boolean(options.removeCode || (overrides && overrides.removeCode));
  return merged;
}

module.exports = {settingsFor, SettingsError};
