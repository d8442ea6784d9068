// Quillon for Node: the engine compiled to WebAssembly (engine.js, made by
// npm/build.sh from the same sources as the native program), behind
// format(text, options). Nothing here formats: settings become the
// positional form's words and go through the engine's own argument reader,
// so a result is byte for byte what `quillon UNIT INDENT LINE PRE [OPTIONS]`
// writes for the same input.
'use strict';

const createEngine = require('./engine.js');

// The widest unit a settings file may ask for, as the native program reads
// .editorconfig.
const kMaxUnit = 16;

// The files form's width when nothing sets one.
const kDefaultWidth = 120;

// Template languages by name, and the fifth word's item for each.
const kTemplateWords = {
  none: null, django: 'django', jinja: 'jinja', twig: 'twig', nunjucks: 'nunjucks',
  handlebars: 'handlebars', mustache: 'mustache', go: 'gotemplate',
};
// The language a file's extension names, as the native files form reads it.
const kTemplateExtensions = {
  jinja: 'jinja', j2: 'jinja', njk: 'nunjucks', twig: 'twig', hbs: 'handlebars',
  handlebars: 'handlebars', mustache: 'mustache', gohtml: 'go', tmpl: 'go',
};

// The template language of the file named szPath, from its extension;
// "none" for any other.
function templatesForPath(szPath) {
  const m = /\.([^./\\]+)$/.exec(String(szPath || ''));
  return (m && kTemplateExtensions[m[1].toLowerCase()]) || 'none';
}

function templatesWord(templates) {
  const szName = String(templates).toLowerCase();
  if (!(szName in kTemplateWords)) {
    throw new RangeError('quillon: templates is one of ' + Object.keys(kTemplateWords).join(', ') +
                         ', not ' + JSON.stringify(templates));
  }
  return kTemplateWords[szName];
}

let engine = null;

// The engine is compiled without asynchronous instantiation, so it is ready
// when the factory returns, and format() can stay synchronous.
function getEngine() {
  if (engine === null) {
    engine = {};
    createEngine(engine);
  }
  return engine;
}

// An abort inside the engine arrives as "RuntimeError: Aborted()": the only
// way the engine ends early is memory that cannot grow, so it is named as
// that.
function engineError(error) {
  const szWhat = String(error && error.message || error);
  if (/abort|memory|out of bounds/i.test(szWhat)) {
    return new Error('quillon: out of memory: the document is too large for the ' +
                     'WebAssembly engine (' + szWhat + ')');
  }
  return error;
}

// The unit as the positional form's first word: "t", or the byte whose code
// is '0' plus the number of spaces (the engine reads the first byte only, so
// units past 9 are ':' and on, as the native reader of .editorconfig allows).
function unitWord(unit) {
  if (unit === 't' || unit === 'tab') return 't';
  const n = Number(unit);
  if (!Number.isInteger(n) || n < 0 || n > kMaxUnit) {
    throw new RangeError('quillon: unit must be "t" or a whole number from 0 to ' + kMaxUnit +
                         ', not ' + JSON.stringify(unit));
  }
  return String.fromCharCode(48 + n);
}

// The fifth word's item for a width: "w" and the columns, as the native
// reader takes it ("html,w120"); null for none (0 or "off").
function widthWord(width) {
  if (width === 'off') return null;
  const n = Number(width);
  if (!Number.isInteger(n)) {
    throw new RangeError('quillon: width must be a whole number, not ' + JSON.stringify(width));
  }
  return n > 0 ? 'w' + n : null;
}

// The positional form's words for a settings object (see format()).
// Returns [unit, indent, line, pre, options-or-null].
function wordsFor(options) {
  const opts = options || {};
  if (Array.isArray(opts.args)) {
    if (opts.args.length < 4 || opts.args.length > 5) {
      throw new RangeError('quillon: args takes the four or five positional words');
    }
    return [...opts.args.map(String), ...(opts.args.length === 4 ? [null] : [])];
  }
  const layout = opts.layout === undefined ? 'html' : opts.layout;
  if (layout !== 'html' && layout !== 'classic') {
    throw new RangeError('quillon: layout is "html" or "classic", not ' + JSON.stringify(layout));
  }
  const szDefault = layout === 'html' ? 'H' : 'D';
  const list = (value) => (value === undefined || value === null ? szDefault : String(value));
  const aOptions = [];
  if (layout === 'html') aOptions.push('html');
  if (opts.removeComments) aOptions.push('rcmt');
  if (opts.removeCode) aOptions.push('rcode');
  const szWidth = widthWord(opts.width === undefined || opts.width === null ? kDefaultWidth
                                                                            : opts.width);
  if (szWidth !== null) aOptions.push(szWidth);
  // Template blocks are levels of the html layout only.
  if (layout === 'html' && opts.templates !== undefined && opts.templates !== null) {
    const szTemplates = templatesWord(opts.templates);
    if (szTemplates !== null) aOptions.push(szTemplates);
  }
  return [
    unitWord(opts.unit === undefined ? 2 : opts.unit), list(opts.indentTags),
    list(opts.lineTags), list(opts.preTags), aOptions.length ? aOptions.join(',') : null,
  ];
}

// Runs the engine over bytes with the positional form's words; returns the
// output bytes as a Buffer.
function formatBytes(input, words) {
  const m = getEngine();
  const aFreed = [];
  const putBytes = (bytes, bTerminate) => {
    const p = m._malloc(bytes.length + 1);
    m.HEAPU8.set(bytes, p);
    if (bTerminate) m.HEAPU8[p + bytes.length] = 0;
    aFreed.push(p);
    return p;
  };
  const putWord = (szWord) => putBytes(Buffer.from(szWord, 'utf8'), true);
  let pResult = 0;
  try {
    const pIn = putBytes(input, false);
    pResult = m._qw_format(pIn, input.length, putWord(words[0]), putWord(words[1]),
                           putWord(words[2]), putWord(words[3]),
                           words[4] === null ? 0 : putWord(words[4]));
    // HEAPU8 is read again after the call: memory may have grown under it.
    const pText = m._qw_text(pResult);
    return Buffer.from(m.HEAPU8.subarray(pText, pText + m._qw_text_size(pResult)));
  } catch (error) {
    // After an abort the engine's memory is in no known state: start over.
    engine = null;
    throw engineError(error);
  } finally {
    if (engine !== null) {
      for (const p of aFreed) m._free(p);
      if (pResult) m._qw_free(pResult);
    }
  }
}

// Formats an HTML document.
//
// text: a string (the result is a string) or a Buffer / Uint8Array of bytes
// in any encoding (the result is a Buffer).
// options (all optional; the defaults are the files form's):
//   unit        spaces per level (0-16), or "t" for a tab (default 2)
//   layout      "html" (default: HTML's own lists, what a browser shows is
//               kept) or "classic" (the D lists)
//   indentTags, lineTags, preTags   the lists, as on the command line
//               ("H", "D,b", "p,li"); default: the layout's
//   removeComments, removeCode      as rcmt and rcode
//   width       the html layout's width in bytes, 0 or "off" for none
//               (default 120, as the files form's)
//   templates   with the html layout, template blocks as levels: django,
//               jinja, twig, nunjucks, handlebars, mustache, go or none
//               (default none; templatesForPath() gives a file's)
//   args        instead of the above: the positional words themselves,
//               e.g. ["2", "H", "H", "H", "html"]
function format(text, options) {
  const words = wordsFor(options);
  if (typeof text === 'string') {
    return formatBytes(Buffer.from(text, 'utf8'), words).toString('utf8');
  }
  if (text instanceof Uint8Array) return formatBytes(text, words);
  throw new TypeError('quillon: format() takes a string or a Buffer');
}

module.exports = {format, wordsFor, formatBytes, unitWord, widthWord, templatesForPath};
