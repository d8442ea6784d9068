// The playground page: settings and input in, the engine's output out, and
// all of it kept in the link's fragment, so a link shows what its author saw.
// The input travels compressed (deflate, base64url); links of the earlier
// form, with the input percent-encoded, are still read.
//
// The input is held as bytes, because the engine works on bytes and a page may
// be in any encoding: text that is valid UTF-8 is shown as such, anything else
// one character per byte (U+0000..U+00FF), which gives every byte back
// unchanged. The textarea is only a view of those bytes until it is edited: it
// turns CR LF into LF on its own, so bytes from a link or a file are formatted
// as they came, and edits get the line ends the input had.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);

  // The page as it was served, before any script changed it: a copy of it
  // with the state inside is what opens an input too big for a link.
  const kPageSource = (() => {
    const root = document.documentElement.cloneNode(true);
    const saved = root.querySelector('#saved-state');
    if (saved) saved.remove();
    return '<!doctype html>\n' + root.outerHTML;
  })();

  // The html layout with HTML's own lists: the safe choice for a page. The
  // command line's own defaults stay as they are; the page just passes these.
  const kDefaults = {unit: '2', indent: 'H', line: 'H', pre: 'H', options: 'html'};
  const kSettingFields = ['unit', 'indent', 'line', 'pre', 'options'];
  const kLinkFields = [...kSettingFields, 'z', 'input'];
  const kStoreKey = 'quillon-playground.settings';
  const kListFields = ['indent', 'line', 'pre'];
  const kOptionWords = ['html', 'rcmt', 'rcode'];
  // The html layout's width is an item of the options word: "w" and digits.
  const kWidthItem = /^w[0-9]+$/;
  // Template words: one names the language whose blocks are levels, and
  // brings the html layout with it.
  const kTemplateWords = ['django', 'jinja', 'twig', 'nunjucks', 'handlebars', 'mustache', 'gotemplate'];
  const kSample = [
    '<html><head><title>A sample</title></head><body>',
    '<div><ul><li>one</li>',
    '<li>two <b>bold</b></li></ul></div>',
    // Split so the inlined script holds no comment opener.
    '<' + '!-- a comment -->',
    '<table><tr><td>a</td><td>b</td></tr></table>',
    '<pre>',
    '  kept   as it is',
    '</pre>',
    '</body></html>',
    '',
  ].join('\n');
  // Chromium refuses links over 2 MiB, and other browsers keep less; a longer
  // one keeps the settings only, and the page offers a file instead.
  const kMaxLinkLength = 2 * 1024 * 1024;
  // A report quotes the link only while it stays readable in an issue.
  const kMaxReportLink = 8000;
  // The most an issue on GitHub takes, in characters; a report longer than
  // that is refused when pasted.
  const kMaxReportChars = 65536;
  // What a link's input may inflate to. A 2 MiB link can inflate to over a
  // gigabyte, which hangs the tab for minutes; no page typed or pasted into
  // a textarea is near this, and a bigger file is opened as a file.
  const kMaxInflatedBytes = 64 * 1024 * 1024;
  // Past this many runs of marked and unmarked lines, building the marks costs
  // more than a reader gains from them.
  const kMaxMarkRuns = 20000;
  // Drawing deeply indented output costs about a second per megabyte
  // (bench's 2 MiB of generated pages give 49 MiB); past this much only the
  // start is drawn, and Copy and Download still give all of it.
  const kMaxShownBytes = 1024 * 1024;
  // Typing waits this long for a pause; big inputs wait longer, so that
  // formatting and drawing megabytes does not run after every keystroke.
  const kQuietMs = 60;
  const kBytesPerExtraMs = 2048;
  const kMaxQuietMs = 1000;
  // Inputs up to this size are formatted in the page's thread (about a
  // millisecond per 100 KB).
  const kMaxInPageBytes = 256 * 1024;

  const state = {
    bytes: new Uint8Array(0),
    bInputEdited: false,  // the textarea holds edits not yet turned into bytes
    bLatin1: false,
    bCrlf: false,
    szFileName: '',
    szOptions: '',
    szLastHash: '',
    szLinkState: '',  // the fragment that opens the current state, however long
    nLinkSeq: 0,
    bLinkPending: false,
    nLatestId: 0,
    bBusy: false,
    pending: null,
    result: null,
    timer: 0,
  };

  // ---- bytes and text ----------------------------------------------------

  const utf8Strict = new TextDecoder('utf-8', {fatal: true});
  const utf8Lenient = new TextDecoder('utf-8');
  const utf8Encoder = new TextEncoder();

  // Bytes as the characters U+0000..U+00FF, one each: the view the page uses for
  // input that is not UTF-8, so every byte comes back unchanged on the way out.
  function bytesToLatin1(bytes) {
    const kChunk = 8192;
    let szText = '';
    for (let i = 0; i < bytes.length; i += kChunk) {
      szText += String.fromCharCode.apply(null, bytes.subarray(i, i + kChunk));
    }
    return szText;
  }

  function isUtf8(bytes) {
    try {
      utf8Strict.decode(bytes);
      return true;
    } catch (e) {
      return false;
    }
  }

  function latin1ToBytes(szText) {
    const aBytes = [];
    for (const ch of szText) {
      const n = ch.codePointAt(0);
      // A character typed into a byte view that no single byte holds goes in
      // as UTF-8: it has to become some bytes, and those are the likeliest.
      if (n < 256) aBytes.push(n);
      else aBytes.push(...utf8Encoder.encode(ch));
    }
    return Uint8Array.from(aBytes);
  }

  function textToBytes(szText) {
    if (state.bCrlf) szText = szText.replace(/\r?\n/g, '\r\n');
    return state.bLatin1 ? latin1ToBytes(szText) : utf8Encoder.encode(szText);
  }

  function bytesToText(bytes) {
    return state.bLatin1 ? bytesToLatin1(bytes) : utf8Lenient.decode(bytes);
  }

  // Most line ends decide: a file with CR LF lines keeps getting CR LF.
  function hasCrlfLineEnds(bytes) {
    let nLf = 0;
    let nCrlf = 0;
    for (let i = bytes.indexOf(10); i >= 0; i = bytes.indexOf(10, i + 1)) {
      ++nLf;
      if (i > 0 && bytes[i - 1] === 13) ++nCrlf;
    }
    return nCrlf > 0 && nCrlf * 2 >= nLf;
  }

  // ---- the link: application/x-www-form-urlencoded over bytes -------------

  const kFormByte = (() => {
    const a = [];
    for (let n = 0; n < 256; ++n) {
      const ch = String.fromCharCode(n);
      if (/[A-Za-z0-9*\-._]/.test(ch)) a.push(ch);
      else if (n === 0x20) a.push('+');
      else a.push('%' + n.toString(16).toUpperCase().padStart(2, '0'));
    }
    return a;
  })();

  function formEncode(bytes) {
    const kChunk = 65536;
    const aParts = [];
    for (let i = 0; i < bytes.length; i += kChunk) {
      const aChunk = [];
      const nEnd = Math.min(bytes.length, i + kChunk);
      for (let j = i; j < nEnd; ++j) aChunk.push(kFormByte[bytes[j]]);
      aParts.push(aChunk.join(''));
    }
    return aParts.join('');
  }

  // Percent escapes are bytes, whatever encoding they spell; anything else
  // (a hand-typed character) is its UTF-8.
  function formDecode(szValue) {
    const aBytes = [];
    for (let i = 0; i < szValue.length; ++i) {
      const ch = szValue[i];
      if (ch === '+') {
        aBytes.push(0x20);
      } else if (ch === '%' && /^[0-9A-Fa-f]{2}$/.test(szValue.substr(i + 1, 2))) {
        aBytes.push(parseInt(szValue.substr(i + 1, 2), 16));
        i += 2;
      } else {
        const n = szValue.codePointAt(i);
        if (n < 128) {
          aBytes.push(n);
        } else {
          const sz = String.fromCodePoint(n);
          aBytes.push(...utf8Encoder.encode(sz));
          i += sz.length - 1;
        }
      }
    }
    return Uint8Array.from(aBytes);
  }

  // Fields in link order; a name the page does not know is kept, so that the
  // page can say the link is not one of its own.
  function parseFragment(szHash) {
    const fields = {};
    for (const szPair of szHash.replace(/^#/, '').split('&')) {
      if (szPair === '') continue;
      const nEq = szPair.indexOf('=');
      const szName = utf8Lenient.decode(formDecode(nEq < 0 ? szPair : szPair.slice(0, nEq)));
      fields[szName] = nEq < 0 ? null : szPair.slice(nEq + 1);
    }
    return fields;
  }

  function toBase64Url(bytes) {
    const kChunk = 3 * 8192;  // a multiple of 3: no padding inside the text
    const aParts = [];
    for (let i = 0; i < bytes.length; i += kChunk) {
      aParts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + kChunk))));
    }
    return aParts.join('').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  // Returns the bytes, or null when szText is not base64url.
  function fromBase64Url(szText) {
    if (!/^[A-Za-z0-9_-]*$/.test(szText) || szText.length % 4 === 1) return null;
    const szBinary = atob(szText.replace(/-/g, '+').replace(/_/g, '/'));
    const bytes = new Uint8Array(szBinary.length);
    for (let i = 0; i < szBinary.length; ++i) bytes[i] = szBinary.charCodeAt(i);
    return bytes;
  }

  const bCanCompress = typeof CompressionStream === 'function' &&
                       typeof DecompressionStream === 'function';

  function pipeBytes(bytes, transform) {
    return new Response(new Blob([bytes]).stream().pipeThrough(transform))
        .arrayBuffer()
        .then((buf) => new Uint8Array(buf));
  }

  // Inflates a link's input, stopping as soon as it passes nMax bytes.
  // Returns the bytes, or null past nMax.
  async function inflateAtMost(packed, nMax) {
    const reader = new Blob([packed]).stream()
                       .pipeThrough(new DecompressionStream('deflate-raw')).getReader();
    const aChunks = [];
    let nTotal = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      nTotal += value.length;
      if (nTotal > nMax) {
        await reader.cancel().catch(() => {});
        return null;
      }
      aChunks.push(value);
    }
    const bytes = new Uint8Array(nTotal);
    let nAt = 0;
    for (const chunk of aChunks) {
      bytes.set(chunk, nAt);
      nAt += chunk.length;
    }
    return bytes;
  }

  async function buildFragment(bWithInput) {
    const s = settings();
    const aPairs = kSettingFields.map(
        (szName) => szName + '=' + formEncode(utf8Encoder.encode(s[szName])));
    if (bWithInput) {
      // A browser without compression streams writes the earlier form, which
      // every version of the page reads.
      aPairs.push(bCanCompress ?
          'z=' + toBase64Url(await pipeBytes(state.bytes, new CompressionStream('deflate-raw'))) :
          'input=' + formEncode(state.bytes));
    }
    return '#' + aPairs.join('&');
  }

  // Reads a link's fragment: {values, input, szError}. A field that is
  // missing takes its default; szError says what could not be read.
  async function readFragment(szHash) {
    const fields = parseFragment(szHash);
    const values = {};
    let szError = '';
    const aUnknown = Object.keys(fields).filter((szName) => !kLinkFields.includes(szName));
    if (aUnknown.length > 0) {
      szError = `${quoted(aUnknown[0])} is not one of its fields ` +
                `(${kLinkFields.join(', ')}), so the defaults are shown`;
    }
    for (const szName of kSettingFields) {
      values[szName] = fields[szName] === undefined || fields[szName] === null ?
          kDefaults[szName] : utf8Lenient.decode(formDecode(fields[szName]));
    }
    let input = new Uint8Array(0);
    if (typeof fields.z === 'string') {
      const packed = fromBase64Url(fields.z);
      if (packed === null) {
        szError = 'its input (z) is not base64url; was the link cut or changed?';
      } else if (!bCanCompress) {
        szError = 'this browser cannot decompress its input (no DecompressionStream)';
      } else {
        try {
          const inflated = await inflateAtMost(packed, kMaxInflatedBytes);
          if (inflated === null) {
            szError = `its input (z) inflates to more than ${kMaxInflatedBytes / 1048576} MiB, ` +
                      'more than the page takes; open such a page with Open file…';
          } else {
            input = inflated;
          }
        } catch (e) {
          szError = 'its input (z) does not decompress; was the link cut or changed?';
        }
      }
    } else if (typeof fields.input === 'string') {
      input = formDecode(fields.input);
    }
    const bHasInput = typeof fields.z === 'string' || typeof fields.input === 'string';
    return {values, input, bHasInput, szError};
  }

  // ---- settings ------------------------------------------------------------

  function settings() {
    return {
      unit: $('unit').value,
      indent: $('indent').value,
      line: $('line').value,
      pre: $('pre').value,
      options: state.szOptions,
    };
  }

  function quoted(szText) {
    return '\u201c' + szText + '\u201d';
  }

  // ---- checking the fields -------------------------------------------------

  // What the command line makes of a unit: the first byte's code minus that
  // of '0' spaces (char is signed: bytes from 0x80 count as negative), none
  // when that is not positive.
  function unitMeaning(szUnit) {
    const bytes = utf8Encoder.encode(szUnit);
    if (bytes.length === 0) return 'no indentation';
    if (bytes[0] === 0x74) return 'one tab per level';
    const n = (bytes[0] < 128 ? bytes[0] : bytes[0] - 256) - 0x30;
    if (n <= 0) return 'no indentation';
    return `${n} space${n === 1 ? '' : 's'} per level`;
  }

  // Returns {szText, bError} for each field with something to say.
  function checkSettings(s) {
    const notes = {};
    const u = s.unit;
    if (u === '') {
      notes.unit = {bError: true, szText: 'Empty: write t or a digit 0-9. Empty means no indentation.'};
    } else if (!/^[t0-9]$/.test(u)) {
      const szFirst = String.fromCodePoint(u.codePointAt(0));
      notes.unit = {
        bError: true,
        szText: /^[t0-9]/.test(u) ?
            `Only the first character counts: ${quoted(u)} means ${unitMeaning(u)}. Write t or one digit 0-9.` :
            `${quoted(szFirst)} is not t or a digit 0-9: the command line reads it as ${unitMeaning(u)}.`,
      };
    }
    const bHtml = s.options.includes('html') || kTemplateWords.some((w) => s.options.includes(w));
    for (const szField of kListFields) {
      const szList = s[szField];
      if (szList.trim() === '') {
        notes[szField] = {bError: false, szText: 'Empty: no tag is in this list.'};
        continue;
      }
      if (!bHtml) continue;
      // In the html layout, items are whole names; these name no tag.
      const aItems = szList.replace(/^[DH]/, '').split(',').map((sz) => sz.trim());
      const szOdd = aItems.find((sz) => /[<\/\s]/.test(sz));
      const szCaps = aItems.find((sz) => /[A-Z]/.test(sz));
      if (szOdd !== undefined) {
        notes[szField] = {bError: true, szText: `${quoted(szOdd)} names no tag: a name holds no <, / or blank.`};
      } else if (szCaps !== undefined) {
        notes[szField] = {bError: true, szText: `${quoted(szCaps)} matches nothing: write names in lower case.`};
      }
    }
    const aWords = s.options.split(',').map((sz) => sz.trim()).filter((sz) => sz !== '');
    const szUnknown = aWords.find((sz) => !kOptionWords.includes(sz) && !kWidthItem.test(sz) &&
                                          !kTemplateWords.includes(sz));
    if (szUnknown !== undefined) {
      notes.options = {
        bError: true,
        szText: `${quoted(szUnknown)} is not an option word (html, rcmt, rcode, w and a ` +
                'width, or a template word); the command line looks for those words anywhere in it.',
      };
    } else if (!bHtml && widthOf(s.options) !== '') {
      notes.options = {bError: false, szText: 'The width counts only with html.'};
    }
    return notes;
  }

  function showNotes() {
    const notes = checkSettings(settings());
    let bError = false;
    for (const szField of kSettingFields) {
      const note = notes[szField];
      const el = $(szField + '-note');
      el.textContent = note ? note.szText : '';
      el.classList.toggle('error', !!(note && note.bError));
      if (szField !== 'options') $(szField).setAttribute('aria-invalid', note && note.bError ? 'true' : 'false');
      bError = bError || !!(note && note.bError);
    }
    // A message no one can see helps no one: open the folded settings.
    if (bError) $('settings-box').open = true;
  }

  function showLinkError(szError) {
    $('link-error').hidden = szError === '';
    $('link-error').textContent = szError === '' ? '' : 'This link could not be read: ' + szError + '.';
  }

  // ---- remembered settings -------------------------------------------------

  function rememberSettings() {
    try {
      localStorage.setItem(kStoreKey, JSON.stringify(settings()));
    } catch (e) {
      // Storage refused (private mode, a full quota): nothing is remembered.
    }
  }

  function rememberedSettings() {
    try {
      const saved = JSON.parse(localStorage.getItem(kStoreKey) || 'null');
      if (saved === null || typeof saved !== 'object') return kDefaults;
      const values = {};
      for (const szName of kSettingFields) {
        values[szName] = typeof saved[szName] === 'string' ? saved[szName] : kDefaults[szName];
      }
      return values;
    } catch (e) {
      return kDefaults;
    }
  }

  // The width an options word names, as digits, or '' for none.
  function widthOf(szOptions) {
    const szItem = szOptions.split(',').find((sz) => kWidthItem.test(sz));
    return szItem === undefined || /^w0*$/.test(szItem) ? '' : String(Number(szItem.slice(1)));
  }

  // The options word the controls make: the words ticked, then the width.
  function optionsFromControls() {
    const aWords = kOptionWords.filter((w) => $('opt-' + w).checked);
    const szWidth = $('opt-width').value.trim();
    if (/^[0-9]+$/.test(szWidth) && Number(szWidth) > 0) aWords.push('w' + Number(szWidth));
    if ($('opt-templates').value !== '') aWords.push($('opt-templates').value);
    return aWords.join(',');
  }

  function showOptions() {
    for (const szWord of kOptionWords) {
      // Read as the command line reads them: a word counts wherever it occurs.
      $('opt-' + szWord).checked = state.szOptions.includes(szWord);
    }
    $('opt-width').value = widthOf(state.szOptions);
    // The first word found, as the command line takes it.
    $('opt-templates').value = kTemplateWords.find((w) => state.szOptions.includes(w)) || '';
  }

  function shellWord(szWord) {
    if (/^[A-Za-z0-9,._+:@%\/=-]+$/.test(szWord)) return szWord;
    return "'" + szWord.replace(/'/g, "'\\''") + "'";
  }

  function commandLine() {
    const s = settings();
    const aWords = ['quillon', s.unit, s.indent, s.line, s.pre];
    if (s.options !== '') aWords.push(s.options);
    return aWords.map(shellWord).join(' ');
  }

  // ---- the engine, in a worker when the browser allows one -----------------

  const kWorkerMain = `
    const pEngine = createQuillonEngine();
    self.onmessage = async (e) => {
      const engine = await pEngine;
      let r;
      try {
        r = formatRequest(engine, e.data);
      } catch (err) {
        self.postMessage({id: e.data.id, error: String(err)});
        return;
      }
      self.postMessage(r, [r.bytes.buffer, r.changed.buffer]);
    };`;

  // Returns {format(req) -> Promise<result>}. Small inputs are formatted in
  // the page's own thread: a few milliseconds, and a page opened from a link
  // shows its output without waiting for a worker (headless browsers that
  // run a page on virtual time never hear back from one). Bigger inputs go
  // to a worker, which keeps typing smooth while megabytes are formatted; a
  // browser that refuses workers on file:// pages formats them in the page.
  function startEngine() {
    const szSource = $('engine-source').textContent + '\n' + $('format-source').textContent;
    const inPage = createQuillonEngine();
    const formatInPage = (req) => inPage.then((engine) => formatRequest(engine, req));
    const waiting = new Map();
    let worker = null;
    try {
      const url = URL.createObjectURL(new Blob([szSource, kWorkerMain], {type: 'text/javascript'}));
      worker = new Worker(url);
      worker.onmessage = (e) => {
        const w = waiting.get(e.data.id);
        waiting.delete(e.data.id);
        if (e.data.error) w.reject(new Error(e.data.error));
        else w.resolve(e.data);
      };
      worker.onerror = (e) => {
        e.preventDefault();
        worker = null;
        for (const [, w] of waiting) formatInPage(w.req).then(w.resolve, w.reject);
        waiting.clear();
      };
    } catch (e) {
      worker = null;
    }
    return {
      stop() {
        if (worker) worker.terminate();
      },
      format(req, bInWorker = req.input.byteLength > kMaxInPageBytes) {
        if (!worker || !bInWorker) return formatInPage(req);
        return new Promise((resolve, reject) => {
          waiting.set(req.id, {req, resolve, reject});
          worker.postMessage(req, [req.input]);
        });
      },
    };
  }

  let engine = startEngine();

  // An engine that stopped says "RuntimeError: Aborted()" and no more: the
  // only way it stops is memory that could not grow, so that is said in
  // words.
  function describeEngineFailure(err) {
    // "Build with -s ASSERTIONS=1" is advice for the page's builder.
    const szWhat = String(err && err.message ? err.message : err).replace(/\. Build with .*/, '');
    if (/abort|memory|allocation|out of bounds|typed array length/i.test(szWhat)) {
      return 'it ran out of memory: the output of this input is more than a browser tab ' +
             `can hold (${szWhat}). The quillon program has no such limit.`;
    }
    return szWhat;
  }

  // ---- formatting and showing ----------------------------------------------

  function takeEdits() {
    if (!state.bInputEdited) return;
    state.bInputEdited = false;
    state.bytes = textToBytes($('input').value);
    state.szFileName = '';
    showInputInfo();
  }

  function makeRequest(nId, bytes) {
    const s = settings();
    return {
      id: nId,
      input: bytes.slice().buffer,
      unit: s.unit,
      indent: s.indent,
      line: s.line,
      pre: s.pre,
      options: s.options === '' ? null : s.options,
    };
  }

  function schedule(nDelay) {
    clearTimeout(state.timer);
    document.body.dataset.formatted = 'no';
    document.body.dataset.linked = 'no';
    state.timer = setTimeout(formatNow, nDelay);
  }

  // What tests and measurements wait for: data-formatted when the newest
  // request's output is shown, data-linked when the link holds the newest
  // state too (compressing a big input takes a while longer, off the output's
  // path).
  function markSettled() {
    const bShown = state.timer === 0 && !state.bBusy && state.result !== null &&
                   state.result.id === state.nLatestId;
    if (bShown) document.body.dataset.formatted = 'yes';
    if (bShown && !state.bLinkPending) document.body.dataset.linked = 'yes';
  }

  function quietFor(nBytes) {
    return Math.min(kMaxQuietMs, kQuietMs + Math.floor(nBytes / kBytesPerExtraMs));
  }

  // One request at a time goes to the engine; while it works, only the newest
  // settings and input wait, so a burst of typing costs one extra run.
  function formatNow() {
    state.timer = 0;
    takeEdits();
    $('command').textContent = commandLine();
    showNotes();
    storeLink();
    const req = makeRequest(++state.nLatestId, state.bytes);
    if (state.bBusy) {
      state.pending = req;
      return;
    }
    send(req);
  }

  function send(req) {
    state.bBusy = true;
    engine.format(req).then(received, (err) => {
      // An engine that aborted is left in no known state: the next run
      // gets a new one.
      engine.stop();
      engine = startEngine();
      received(null);
      $('status').textContent = 'The engine failed: ' + describeEngineFailure(err);
    });
  }

  function received(r) {
    state.bBusy = false;
    if (state.pending) {
      const req = state.pending;
      state.pending = null;
      send(req);
      return;
    }
    if (r && r.id === state.nLatestId) show(r);
  }

  // The whole output as text, decoded when first asked for.
  function resultText(r) {
    if (r.text === undefined) r.text = bytesToText(r.bytes);
    return r.text;
  }

  function show(r) {
    state.result = r;
    for (let i = 0; i < kListFields.length; ++i) {
      // A break chance after each comma keeps long lists from breaking inside a name.
      $(kListFields[i] + '-expanded').textContent = r.lists[i].replace(/,/g, ',\u200b');
    }
    const out = $('output');
    let shown = r.bytes;
    let changed = r.changed;
    let szCut = '';
    if (shown.length > kMaxShownBytes) {
      // Cut at a line end, so the lines shown are whole and their marks right.
      const nEnd = shown.lastIndexOf(10, kMaxShownBytes - 1) + 1 || kMaxShownBytes;
      shown = shown.subarray(0, nEnd);
      let nLines = 0;
      for (let i = shown.indexOf(10); i >= 0; i = shown.indexOf(10, i + 1)) ++nLines;
      changed = changed.subarray(0, nLines);
      szCut = ` · showing the first ${(nEnd / 1048576).toFixed(1)} MiB: Copy and Download give all`;
    }
    const szText = shown === r.bytes ? resultText(r) : bytesToText(shown);
    let nChanged = 0;
    let nRuns = 0;
    for (let i = 0; i < r.changed.length; ++i) {
      nChanged += r.changed[i];
      if (i < changed.length && (i === 0 || changed[i] !== changed[i - 1])) ++nRuns;
    }
    let szMarks = '';
    if (nRuns <= kMaxMarkRuns) {
      out.replaceChildren(markedLines(szText, changed));
    } else {
      out.textContent = szText;
      szMarks = ' (too many to mark)';
    }
    const nLines = r.changed.length;
    $('status').textContent =
        `${nChanged.toLocaleString('en')} of ${nLines.toLocaleString('en')} ` +
        `line${nLines === 1 ? '' : 's'} changed${szMarks} · ` +
        `${r.bytes.length.toLocaleString('en')} bytes in ` +
        (r.ms < 0.1 ? 'under 0.1 ms' : `${r.ms.toFixed(1)} ms`) + szCut;
    markSettled();
  }

  // The output as text nodes for unchanged stretches and a marked span per run
  // of changed lines, so the element's text stays exactly the output.
  function markedLines(szText, changed) {
    const frag = document.createDocumentFragment();
    let nRunStart = 0;
    let nPos = 0;
    const emit = (bChanged, nEnd) => {
      if (nEnd <= nRunStart) return;
      const szRun = szText.slice(nRunStart, nEnd);
      if (bChanged) {
        const span = document.createElement('span');
        span.className = 'changed';
        span.textContent = szRun;
        frag.append(span);
      } else {
        frag.append(document.createTextNode(szRun));
      }
      nRunStart = nEnd;
    };
    for (let i = 0; i < changed.length; ++i) {
      if (i > 0 && changed[i] !== changed[i - 1]) emit(changed[i - 1], nPos);
      const nLf = szText.indexOf('\n', nPos);
      nPos = nLf < 0 ? szText.length : nLf + 1;
    }
    emit(changed.length > 0 && changed[changed.length - 1], szText.length);
    return frag;
  }

  function showInputInfo() {
    const aInfo = [`${state.bytes.length.toLocaleString('en')} bytes`];
    if (state.szFileName) aInfo.unshift(state.szFileName);
    if (state.bLatin1) aInfo.push('not UTF-8: shown as Latin-1, bytes kept');
    if (state.bCrlf) aInfo.push('CR LF');
    $('input-info').textContent = aInfo.join(' · ');
  }

  function storeLink() {
    const nSeq = ++state.nLinkSeq;
    state.bLinkPending = true;
    const szBase = location.href.replace(/#.*$/, '');
    return buildFragment(true).then(async (szFull) => {
      if (nSeq !== state.nLinkSeq) return;
      let szHash = szFull;
      const bTooLong = szBase.length + szFull.length > kMaxLinkLength;
      if (bTooLong) szHash = await buildFragment(false);
      if (nSeq !== state.nLinkSeq) return;
      state.szLinkState = szFull;
      showLinkSize(bTooLong, szBase.length + szFull.length);
      if (szHash !== state.szLastHash) {
        state.szLastHash = szHash;
        try {
          history.replaceState(null, '', szHash);
        } catch (e) {
          location.replace(szHash);
        }
      }
      state.bLinkPending = false;
      markSettled();
    }).catch((err) => {
      state.bLinkPending = false;
      $('status').textContent = 'The link could not be made: ' + err.message;
    });
  }

  function showLinkSize(bTooLong, nLength) {
    const note = $('link-note');
    note.hidden = !bTooLong;
    $('download-state').hidden = !bTooLong;
    $('copy-link').title = bTooLong ?
        'the input is too big for a link: the link keeps the settings only' :
        'a link that opens this page with these settings and this input';
    if (bTooLong) {
      $('link-note-text').textContent =
          'The input is too big for a link: even compressed, its link would be ' +
          `${nLength.toLocaleString('en')} characters, and no browser keeps more than ` +
          `${kMaxLinkLength.toLocaleString('en')}. Copy link gives the settings only. ` +
          'To share all of it:';
    }
  }

  // A copy of this page that opens the current settings and input, for an
  // input too big for a link: the fragment goes inside, where no length limit
  // applies.
  function statePage() {
    const szState = '<script type="text/plain" id="saved-state">' +
                    state.szLinkState.replace(/^#/, '') + '</' + 'script>';
    return kPageSource.replace(/<\/head>/i, szState + '</head>');
  }

  // ---- a report, for an issue ------------------------------------------------

  function fenced(szText, szInfo) {
    let nLongest = 2;
    for (const m of szText.matchAll(/`+/g)) nLongest = Math.max(nLongest, m[0].length);
    const szFence = '`'.repeat(nLongest + 1);
    const szBody = szText.endsWith('\n') || szText === '' ? szText : szText + '\n';
    return szFence + szInfo + '\n' + szBody + szFence + '\n';
  }

  function describeBytes(bytes) {
    const aInfo = [`${bytes.length.toLocaleString('en')} bytes`];
    aInfo.push(state.bLatin1 ? 'not UTF-8, quoted as Latin-1' : 'UTF-8');
    if (hasCrlfLineEnds(bytes)) aInfo.push('CR LF line ends');
    return aInfo.join(', ');
  }

  function report() {
    const szVersion = document.querySelector('meta[name="quillon-version"]').content;
    const aLines = [
      '### Quillon playground report',
      '',
      `- Version: ${szVersion}`,
      `- Command: \`${commandLine()}\``,
      `- Input: ${describeBytes(state.bytes)}`,
    ];
    if (state.result) aLines.push(`- Output: ${describeBytes(state.result.bytes)}`);
    const szLink = location.href;
    if (state.szLastHash.includes('&z=') && szLink.length <= kMaxReportLink) {
      aLines.push(`- [Open in the playground](${szLink})`);
    }
    const szHead = aLines.join('\n') + '\n';
    const szInput = bytesToText(state.bytes);
    const szOutput = state.result ? resultText(state.result) : '';
    const assemble = (szIn, szInNote, szOutPart) =>
      szHead + '\n#### Input\n\n' + szInNote + fenced(szIn, 'html') + '#### Output\n\n' + szOutPart;
    const szWhole = assemble(szInput, '', fenced(szOutput, 'html'));
    if (szWhole.length <= kMaxReportChars) return szWhole;
    // Past what an issue takes, the output goes first: the command and the
    // input give it again. Then the input is cut at a line end, and says so.
    const szNoOutput = '(Left out to fit an issue: the command above gives it from the input.)\n';
    const szNoOutputReport = assemble(szInput, '', szNoOutput);
    if (szNoOutputReport.length <= kMaxReportChars) return szNoOutputReport;
    const note = (nKept) => `(Cut to fit an issue: the first ${nKept.toLocaleString('en')} of ` +
                            `${szInput.length.toLocaleString('en')} characters. Attach the page ` +
                            'as a file for the rest.)\n\n';
    let nBudget = kMaxReportChars - assemble('', note(szInput.length), szNoOutput).length;
    for (;;) {
      let nKept = Math.max(0, nBudget);
      const nLineEnd = szInput.lastIndexOf('\n', nKept - 1);
      if (nLineEnd > 0) nKept = nLineEnd + 1;
      // Not between the halves of a character that UTF-16 writes as two.
      if (nKept > 0 && /[\uD800-\uDBFF]/.test(szInput[nKept - 1])) --nKept;
      const szReport = assemble(szInput.slice(0, nKept), note(nKept), szNoOutput);
      // The budget was counted with the longest note and the whole input's
      // fence, so the first cut fits; this only guards that.
      if (szReport.length <= kMaxReportChars || nKept === 0) return szReport;
      nBudget = nKept - (szReport.length - kMaxReportChars);
    }
  }

  // ---- input ---------------------------------------------------------------

  function setInputBytes(bytes, szFileName) {
    state.bytes = bytes;
    state.bLatin1 = !isUtf8(bytes);
    state.bCrlf = hasCrlfLineEnds(bytes);
    state.bInputEdited = false;
    state.szFileName = szFileName || '';
    $('input').value = bytesToText(bytes);
    showInputInfo();
  }

  function showSettings(values) {
    $('unit').value = values.unit;
    for (const szName of kListFields) $(szName).value = values[szName];
    state.szOptions = values.options;
    showOptions();
  }

  // szFallback: the state a saved page carries, whose input stands in when
  // the link holds the settings only (as it does for an input that big).
  async function restore(szHash, szFallback) {
    // Whatever goes wrong is said beside the link's buttons: a link that
    // shows nothing and says nothing looks like a page that does not work.
    try {
      const r = await readFragment(szHash);
      if (!r.bHasInput && szFallback) r.input = (await readFragment(szFallback)).input;
      showLinkError(r.szError);
      showSettings(r.values);
      setInputBytes(r.input);
      schedule(0);
    } catch (err) {
      showLinkError(String(err && err.message ? err.message : err));
    }
  }

  function readFile(file) {
    file.arrayBuffer().then((buf) => {
      showLinkError('');
      setInputBytes(new Uint8Array(buf), file.name);
      schedule(0);
    });
  }

  // ---- buttons -------------------------------------------------------------

  function flash(button, szText) {
    const szWas = button.dataset.label || button.textContent;
    button.dataset.label = szWas;
    button.textContent = szText;
    setTimeout(() => (button.textContent = szWas), 1200);
  }

  function copyText(szText, button, selectable) {
    const fallback = () => {
      // Without clipboard access (an old browser, a refused permission) the
      // older copy command gets the text from a scratch field; failing that,
      // what is on the page is selected for the user's own Ctrl+C.
      const scratch = document.createElement('textarea');
      scratch.value = szText;
      scratch.style.position = 'fixed';
      scratch.style.opacity = '0';
      document.body.append(scratch);
      scratch.select();
      const bCopied = document.execCommand('copy');
      scratch.remove();
      if (bCopied) {
        flash(button, 'Copied');
        return;
      }
      const range = document.createRange();
      range.selectNodeContents(selectable);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      flash(button, 'Press Ctrl+C');
    };
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(szText).then(() => flash(button, 'Copied'), fallback);
    } else {
      fallback();
    }
  }

  function saveBlob(blob, szName) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = szName;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  function wire() {
    // Once the user edits, a complaint about the link they came from is old news.
    $('input').addEventListener('input', () => {
      showLinkError('');
      state.bInputEdited = true;
      schedule(quietFor(state.bytes.length));
    });
    for (const szId of ['unit', ...kListFields]) {
      $(szId).addEventListener('input', () => {
        showLinkError('');
        rememberSettings();
        schedule(kQuietMs);
      });
    }
    for (const szWord of kOptionWords) {
      $('opt-' + szWord).addEventListener('change', () => {
        state.szOptions = optionsFromControls();
        showLinkError('');
        rememberSettings();
        schedule(0);
      });
    }
    $('opt-templates').addEventListener('change', () => {
      state.szOptions = optionsFromControls();
      showLinkError('');
      rememberSettings();
      schedule(0);
    });
    $('opt-width').addEventListener('input', () => {
      state.szOptions = optionsFromControls();
      showLinkError('');
      rememberSettings();
      schedule(kQuietMs);
    });
    $('copy').addEventListener('click', (e) => {
      if (state.result) copyText(resultText(state.result), e.currentTarget, $('output'));
    });
    $('copy-command').addEventListener('click', (e) => {
      copyText(commandLine(), e.currentTarget, $('command'));
    });
    $('copy-link').addEventListener('click', (e) => {
      const button = e.currentTarget;
      takeEdits();
      storeLink().then(() => copyText(location.href, button, $('command')));
    });
    $('copy-report').addEventListener('click', (e) => {
      takeEdits();
      copyText(report(), e.currentTarget, $('output'));
    });
    $('download-state').addEventListener('click', () => {
      saveBlob(new Blob([statePage()], {type: 'text/html'}),
               (state.szFileName || 'input.html').replace(/(\.[^.]*)?$/, '.playground.html'));
    });
    $('download').addEventListener('click', () => {
      if (!state.result) return;
      saveBlob(new Blob([state.result.bytes], {type: 'text/html'}), state.szFileName || 'formatted.html');
    });
    $('open-file').addEventListener('click', () => $('file').click());
    $('file').addEventListener('change', (e) => {
      if (e.target.files.length > 0) readFile(e.target.files[0]);
      e.target.value = '';
    });

    let nDragDepth = 0;
    const hint = $('drop-hint');
    document.addEventListener('dragenter', (e) => {
      if (!e.dataTransfer.types.includes('Files')) return;
      ++nDragDepth;
      hint.hidden = false;
    });
    document.addEventListener('dragleave', () => {
      if (nDragDepth > 0 && --nDragDepth === 0) hint.hidden = true;
    });
    document.addEventListener('dragover', (e) => {
      if (e.dataTransfer.types.includes('Files')) e.preventDefault();
    });
    document.addEventListener('drop', (e) => {
      nDragDepth = 0;
      hint.hidden = true;
      if (e.dataTransfer.files.length === 0) return;  // dropped text: the textarea takes it
      e.preventDefault();
      readFile(e.dataTransfer.files[0]);
    });

    window.addEventListener('hashchange', () => {
      if (location.hash === state.szLastHash) return;
      const saved = $('saved-state');
      restore(location.hash, saved ? saved.textContent : '');
    });
  }

  // For tests and measurements: set the input and wait for its output.
  let nOwnIds = 0;
  window.quillonPlayground = {
    formatted() {
      return new Promise((resolve) => {
        const check = () => document.body.dataset.formatted === 'yes' ? resolve(state.result) :
                                                                        setTimeout(check, 5);
        check();
      });
    },
    setInput(bytes) {
      setInputBytes(bytes);
      schedule(0);
      return this.formatted();
    },
    // The engine call alone, bytes in and text out, with the current
    // settings: in the page's thread, or through the worker as big inputs go.
    inputBase64() {
      return toBase64Url(state.bytes);
    },
    format(bytes, bInWorker) {
      // Negative ids: never taken for the answer to the page's own request.
      return engine.format(makeRequest(--nOwnIds, bytes), bInWorker);
    },
  };

  wire();
  // Phones get the output first; the settings unfold with a tap.
  if (matchMedia('(max-width: 760px)').matches) $('settings-box').open = false;
  const saved = $('saved-state');
  if (saved) {
    restore(location.hash.length > 1 ? location.hash : saved.textContent, saved.textContent);
  } else if (location.hash.length > 1) {
    restore(location.hash);
  } else {
    showSettings(rememberedSettings());
    setInputBytes(utf8Encoder.encode(kSample));
    schedule(0);
  }
})();
