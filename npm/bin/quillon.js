#!/usr/bin/env node
// The quillon command of the npm package. Its two forms are the native
// program's:
//   quillon UNIT INDENT-TAGS LINE-TAGS PRE-TAGS [rcmt,rcode,html]
//       standard input to standard output, what editors call;
//   quillon [--check|--write] [OPTIONS] [PATH ...] | [--stdin-filepath PATH]
//       files and folders, with each file's settings from .editorconfig.
// Status: 0 done; 1 --check found files to format; 2 a usage error, a
// settings file Quillon cannot use, nothing found, or a path that could not
// be read or written.
'use strict';

const fs = require('fs');
const path = require('path');
const {formatBytes, wordsFor} = require('../index.js');
const {settingsFor, SettingsError} = require('../settings.js');

const kExitOk = 0;
const kExitWouldChange = 1;
const kExitUsage = 2;
const kDefaultExtensions = ['html', 'htm'];

const szVersion = require('../package.json').version;

function say(szText) {
  process.stderr.write('quillon: ' + szText + '\n');
}

// Writes everything, also to a pipe, before the status is set.
function writeAll(fd, data) {
  const buf = typeof data === 'string' ? Buffer.from(data, 'utf8') : data;
  let nDone = 0;
  while (nDone < buf.length) {
    try {
      nDone += fs.writeSync(fd, buf, nDone, buf.length - nDone);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
  }
}

function readStdin() {
  const aChunks = [];
  const buf = Buffer.alloc(1 << 16);
  for (;;) {
    let n;
    try {
      n = fs.readSync(0, buf, 0, buf.length, null);
    } catch (error) {
      if (error.code === 'EAGAIN') continue;
      if (error.code === 'EOF') break;
      throw error;
    }
    if (n === 0) break;
    aChunks.push(Buffer.from(buf.subarray(0, n)));
  }
  return Buffer.concat(aChunks);
}

function banner() {
  const szRule = '\u2501'.repeat(26) + '\n';
  return szRule + ' Quillon\n' +
         '  Usage : quillon UNIT INDENT-TAGS LINE-TAGS PRE-TAGS [rcmt,rcode,html]\n' +
         '  Homepage : https://www.npmjs.com/package/quillon\n' + szRule;
}

const kHelp = `
For an editor: standard input to standard output

  quillon UNIT INDENT-TAGS LINE-TAGS PRE-TAGS [rcmt,rcode,html]

For files, folders and CI (the first argument begins with --)

  quillon [OPTIONS] [PATH ...]

  PATH is a file or a folder walked for *.html and *.htm; a walk skips names
  that begin with '.', node_modules and symbolic links. No PATH, or -, is
  standard input to standard output. Settings come from .editorconfig.

  --check                write nothing; name each file that would change
  --write                replace each file that changes
  --quiet                --check names the paths alone, without a summary
  --ext LIST             extensions a folder walk takes (default html,htm)
  --stdin-filepath PATH  standard input gets the settings of PATH
  --layout NAME          html (the default) or classic
  --html                 the same as --layout html
  --unit U               t or a digit (default 2)
  --width N              the html layout's width; off for none (default 120)
  --templates NAME       template blocks as levels: django, jinja, twig,
                         nunjucks, handlebars, mustache, go, or none
                         (default: from the extension; .html has none)
  --indent-tags LIST     as INDENT-TAGS (default: the layout's, H or D)
  --line-tags LIST       as LINE-TAGS (likewise)
  --pre-tags LIST        as PRE-TAGS (likewise)
  --remove-comments      as rcmt
  --remove-code          as rcode
  --help, --version
`;

// --- the positional form ----------------------------------------------------

function runPositional(argv) {
  if (argv.length === 1 && (argv[0] === '-h' || argv[0] === '--help')) {
    writeAll(1, banner() + kHelp);
    return kExitOk;
  }
  if (argv.length === 1 && argv[0] === '--version') {
    writeAll(1, 'quillon ' + szVersion + '\n');
    return kExitOk;
  }
  if (argv.length < 4) {
    // Status 2 even after the banner: an editor that reads success would
    // put the banner in place of the user's text.
    writeAll(1, banner());
    return kExitUsage;
  }
  // The native reader takes the fifth word only when there are exactly five.
  const words = argv.slice(0, 4).concat([argv.length === 5 ? argv[4] : null]);
  writeAll(1, formatBytes(readStdin(), words));
  return kExitOk;
}

// --- the options form -------------------------------------------------------

class UsageError extends Error {}

function splitExtensions(szValue) {
  const szList = szValue.startsWith('D') ? kDefaultExtensions.join(',') + szValue.slice(1) : szValue;
  return szList.split(',').map((s) => s.replace(/^\.+/, '').toLowerCase()).filter(Boolean);
}

const kOptions = {
  '--check': (o) => setMode(o, 'check'),
  '--write': (o) => setMode(o, 'write'),
  '--quiet': (o) => { o.bQuiet = true; },
  '--ext': (o, v) => {
    o.extensions = splitExtensions(v);
    if (!o.extensions.length) throw new UsageError('--ext needs at least one extension');
  },
  '--stdin-filepath': (o, v) => {
    if (!v) throw new UsageError('--stdin-filepath needs a path');
    o.stdinFilepath = v;
  },
  '--layout': (o, v) => {
    if (v !== 'html' && v !== 'classic') {
      throw new UsageError(`--layout takes html or classic, not '${v}'`);
    }
    o.overrides.layout = v;
  },
  '--html': (o) => { o.overrides.layout = 'html'; },
  '--unit': (o, v) => {
    if (!/^([0-9]|t)$/.test(v)) {
      throw new UsageError(`--unit takes t (one tab per level) or a digit (spaces), not '${v}'`);
    }
    o.overrides.unit = v === 't' ? 't' : Number(v);
  },
  '--width': (o, v) => {
    if (!/^([0-9]{1,9}|off)$/i.test(v)) {
      throw new UsageError(`--width takes a number or off, not '${v}'`);
    }
    o.overrides.width = /^off$/i.test(v) ? 0 : Number(v);
  },
  '--templates': (o, v) => {
    const aNames = ['none', 'django', 'jinja', 'twig', 'nunjucks', 'handlebars', 'mustache', 'go'];
    if (!aNames.includes(String(v).toLowerCase())) {
      throw new UsageError(`--templates takes ${aNames.join(', ')}, not '${v}'`);
    }
    o.overrides.templates = String(v).toLowerCase();
  },
  '--indent-tags': (o, v) => { o.overrides.indentTags = v; },
  '--line-tags': (o, v) => { o.overrides.lineTags = v; },
  '--pre-tags': (o, v) => { o.overrides.preTags = v; },
  '--remove-comments': (o) => { o.overrides.removeComments = true; },
  '--remove-code': (o) => { o.overrides.removeCode = true; },
  '--help': (o) => { o.command = 'help'; },
  '-h': (o) => { o.command = 'help'; },
  '--version': (o) => { o.command = 'version'; },
};
const kTakesValue = new Set(['--ext', '--stdin-filepath', '--layout', '--unit', '--width', '--templates', '--indent-tags',
                             '--line-tags', '--pre-tags']);

function setMode(o, mode) {
  if (o.mode !== 'print' && o.mode !== mode) {
    throw new UsageError('--check and --write exclude each other');
  }
  o.mode = mode;
}

function parseOptions(argv) {
  const o = {command: 'run', mode: 'print', bQuiet: false, extensions: kDefaultExtensions,
             overrides: {}, stdinFilepath: null, paths: []};
  let bPathsOnly = false;
  for (let i = 0; i < argv.length; ++i) {
    const szArg = argv[i];
    if (bPathsOnly || szArg === '-' || !szArg.startsWith('-')) {
      o.paths.push(szArg);
      continue;
    }
    if (szArg === '--') {
      bPathsOnly = true;
      continue;
    }
    const nEq = szArg.indexOf('=');
    const szName = nEq < 0 ? szArg : szArg.slice(0, nEq);
    const apply = kOptions[szName];
    if (!apply) throw new UsageError(`unknown option '${szArg}'`);
    let szValue;
    if (nEq >= 0) {
      if (!kTakesValue.has(szName)) throw new UsageError(`${szName} takes no value`);
      szValue = szArg.slice(nEq + 1);
    } else if (kTakesValue.has(szName)) {
      if (i + 1 >= argv.length) throw new UsageError(`${szName} needs a value`);
      szValue = argv[++i];
    }
    apply(o, szValue);
    if (o.command !== 'run') return o;
  }
  if (o.stdinFilepath !== null && o.paths.length) {
    throw new UsageError('--stdin-filepath formats standard input: give no PATH with it');
  }
  if (o.mode === 'write' && (!o.paths.length || o.paths.includes('-'))) {
    throw new UsageError('--write replaces files; it takes no standard input (-), and needs a path');
  }
  return o;
}

// The files under a folder that a walk takes, sorted as the native walk
// sorts them (by name, byte order).
function walk(szFolder, extensions, aFiles) {
  const aNames = fs.readdirSync(szFolder, {withFileTypes: true})
                     .sort((a, b) => Buffer.compare(Buffer.from(a.name), Buffer.from(b.name)));
  for (const entry of aNames) {
    if (entry.name.startsWith('.') || entry.name === 'node_modules' || entry.isSymbolicLink()) {
      continue;
    }
    const szPath = path.join(szFolder, entry.name);
    if (entry.isDirectory()) {
      walk(szPath, extensions, aFiles);
    } else if (entry.isFile()) {
      const szExt = path.extname(entry.name).slice(1).toLowerCase();
      if (extensions.includes(szExt)) aFiles.push(szPath);
    }
  }
}

function collect(o, failures) {
  const aFiles = [];
  for (const szPath of o.paths) {
    if (szPath === '-') {
      aFiles.push('-');
      continue;
    }
    let st;
    try {
      st = fs.statSync(szPath);
    } catch (error) {
      failures.push(`${szPath}: ${error.code === 'ENOENT' ? 'No such file or directory' : error.message}`);
      continue;
    }
    if (st.isDirectory()) {
      try {
        walk(szPath, o.extensions, aFiles);
      } catch (error) {
        failures.push(`${szPath}: ${error.message}`);
      }
    } else {
      aFiles.push(szPath);
    }
  }
  return aFiles;
}

// Whether a walk would skip the file szPath, as standard input named so is
// passed through unchanged: a name that begins with '.' or node_modules
// between the walk's root and it. The root is the repository's top above
// it, else the current folder when the file is below it, else its own
// folder, as for the native program (which also reads the ignore files).
function walkSkips(szPath) {
  const szAbsolute = path.resolve(szPath);
  let szRoot = null;
  for (let dir = path.dirname(szAbsolute); ; dir = path.dirname(dir)) {
    if (fs.existsSync(path.join(dir, '.git'))) {
      szRoot = dir;
      break;
    }
    if (dir === path.dirname(dir)) break;
  }
  const szCwd = process.cwd();
  if (szRoot === null) {
    szRoot = szAbsolute.startsWith(szCwd + path.sep) ? szCwd : path.dirname(szAbsolute);
  }
  return path.relative(szRoot, szAbsolute).split(path.sep)
      .some((szName) => szName === 'node_modules' || (szName.startsWith('.') && szName !== '..'));
}

// The first line where two texts differ, counted in the original.
function firstChangedLine(original, formatted) {
  let i = 0;
  const n = Math.min(original.length, formatted.length);
  while (i < n && original[i] === formatted[i]) ++i;
  let nLine = 1;
  for (let j = 0; j < i; ++j) if (original[j] === 10) ++nLine;
  if (i === original.length && nLine > 1 && original[original.length - 1] === 10) --nLine;
  return nLine;
}

// Replaced through a temporary in the same folder, renamed over the file,
// with the file's mode: a reader sees the old text or the new, never half.
function replaceFile(szPath, data) {
  const st = fs.statSync(szPath);
  const szTemp = path.join(path.dirname(szPath),
                           `.${path.basename(szPath)}.quillon-${process.pid}.tmp`);
  try {
    fs.writeFileSync(szTemp, data, {flag: 'wx', mode: st.mode & 0o7777});
    fs.chmodSync(szTemp, st.mode & 0o7777);
    fs.renameSync(szTemp, szPath);
  } catch (error) {
    try { fs.unlinkSync(szTemp); } catch (_) { /* it was never made */ }
    throw error;
  }
}

function runOptions(argv) {
  let o;
  try {
    o = parseOptions(argv);
  } catch (error) {
    if (!(error instanceof UsageError)) throw error;
    say(error.message);
    process.stderr.write("Try 'quillon --help'.\n");
    return kExitUsage;
  }
  if (o.command === 'help') {
    writeAll(1, banner() + kHelp);
    return kExitOk;
  }
  if (o.command === 'version') {
    writeAll(1, 'quillon ' + szVersion + '\n');
    return kExitOk;
  }
  const failures = [];
  const aFiles = o.paths.length ? collect(o, failures) : ['-'];
  for (const szFailure of failures) say(szFailure);
  if (o.mode !== 'print' && aFiles.length === 0 && failures.length === 0) {
    say(`no files found in ${o.paths.map((p) => `'${p}'`).join(', ')} ` +
        `with the extensions ${o.extensions.join(',')}`);
    return kExitUsage;
  }
  // Every file's settings before any is touched: a bad settings file stops
  // the run before --write has replaced anything.
  const settings = [];
  for (const szFile of aFiles) {
    const szFor = szFile === '-' ? o.stdinFilepath : szFile;
    try {
      settings.push(szFor === null ? {...o.overrides} : settingsFor(szFor, o.overrides));
    } catch (error) {
      if (!(error instanceof SettingsError)) throw error;
      say(`${szFor}: ${error.message}`);
      return kExitUsage;
    }
  }
  let bFailed = failures.length > 0;
  let nChecked = 0;
  let nChanged = 0;
  aFiles.forEach((szFile, i) => {
    let input;
    try {
      input = szFile === '-' ? readStdin() : fs.readFileSync(szFile);
    } catch (error) {
      say(`${szFile}: ${error.message}`);
      bFailed = true;
      return;
    }
    const bPassed = szFile === '-' && o.stdinFilepath !== null && walkSkips(o.stdinFilepath);
    const output = bPassed ? input : formatBytes(input, wordsFor(settings[i]));
    if (o.mode === 'print') {
      writeAll(1, output);
      return;
    }
    const szShown = szFile === '-' && o.stdinFilepath !== null ? o.stdinFilepath : szFile;
    ++nChecked;
    if (Buffer.compare(input, output) === 0) return;
    ++nChanged;
    if (o.mode === 'check') {
      writeAll(1, o.bQuiet ? szShown + '\n'
                           : `${szShown}:${firstChangedLine(input, output)}: would re-indent\n`);
      return;
    }
    try {
      replaceFile(szFile, output);
      writeAll(1, szShown + '\n');
    } catch (error) {
      say(`${szFile}: ${error.message}`);
      bFailed = true;
    }
  });
  if (o.mode === 'check' && !o.bQuiet && nChanged > 0) {
    const szFiles = nChecked === 1 ? 'file' : 'files';
    const bOnlyStdin = aFiles.every((f) => f === '-');
    process.stderr.write(`${nChanged} of ${nChecked} ${szFiles} would change` +
                         (bOnlyStdin ? '\n' : '; run quillon --write to fix\n'));
  }
  if (bFailed) return kExitUsage;
  return o.mode === 'check' && nChanged > 0 ? kExitWouldChange : kExitOk;
}

function main(argv) {
  const bOptionsForm = argv.length > 0 && argv[0].startsWith('--') &&
                       !(argv.length === 1 && (argv[0] === '--help' || argv[0] === '--version'));
  try {
    return bOptionsForm ? runOptions(argv) : runPositional(argv);
  } catch (error) {
    if (error && error.code === 'EPIPE') return 1;
    say(error && error.message ? error.message.replace(/^quillon: /, '') : String(error));
    return 1;
  }
}

process.exitCode = main(process.argv.slice(2));
