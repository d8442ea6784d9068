// Opens the built playground in headless Chromium and checks it against the
// command-line filter: for each link, #output must hold exactly the bytes
// `quillon` writes for the same words and input; typing must update the
// output and the link. Then what a user meets around that: links that are
// compressed, too long or broken, the fields' messages, the keyboard's focus,
// the phone layout, remembered settings and the report.
//
//   node page_test.js PAGE QUILLON [CHROMIUM]
'use strict';
const {spawnSync} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const {pathToFileURL} = require('node:url');
const puppeteer = require('puppeteer-core');

const [szPage, szQuillon, szChromium = '/usr/bin/chromium'] = process.argv.slice(2);
const szPageUrl = pathToFileURL(szPage).href;
const kTimeoutMs = 20000;

// application/x-www-form-urlencoded over bytes, as a link to the page spells
// its fields: the input keeps every byte, whatever its encoding.
function formEncode(bytes) {
  let sz = '';
  for (const n of bytes) {
    const ch = String.fromCharCode(n);
    if (/[A-Za-z0-9*\-._]/.test(ch)) sz += ch;
    else if (n === 0x20) sz += '+';
    else sz += '%' + n.toString(16).toUpperCase().padStart(2, '0');
  }
  return sz;
}

function settingsFragment(aWords) {
  const [szUnit, szIndent, szLine, szPre, szOptions = ''] = aWords;
  const aPairs = [['unit', szUnit], ['indent', szIndent], ['line', szLine], ['pre', szPre],
                  ['options', szOptions]];
  return aPairs.map(([k, v]) => k + '=' + formEncode(Buffer.from(v))).join('&');
}

// A link as the page writes it: the input deflated and in base64url.
function linkFor(aWords, input) {
  return szPageUrl + '#' + settingsFragment(aWords) + '&z=' +
         zlib.deflateRawSync(input).toString('base64url');
}

// A link of the earlier form, input percent-encoded, which the page still reads.
function oldLinkFor(aWords, input) {
  return szPageUrl + '#' + settingsFragment(aWords) + '&input=' + formEncode(input);
}

function runQuillon(aWords, input) {
  const r = spawnSync(szQuillon, aWords, {input, maxBuffer: 1 << 30});
  if (r.status !== 0) throw new Error(`quillon ${aWords.join(' ')} exited ${r.status}`);
  return r.stdout;
}

function isUtf8(bytes) {
  try {
    new TextDecoder('utf-8', {fatal: true}).decode(bytes);
    return true;
  } catch (e) {
    return false;
  }
}

// The page shows UTF-8 as text and anything else a character per byte.
function shownBytes(szText, input) {
  return Buffer.from(szText, isUtf8(input) ? 'utf8' : 'latin1');
}

function firstDifference(a, b) {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) ++i;
  return `differ at byte ${i}: page ${JSON.stringify(a.subarray(i, i + 40).toString('latin1'))}` +
         ` cli ${JSON.stringify(b.subarray(i, i + 40).toString('latin1'))}` +
         ` (page ${a.length} bytes, cli ${b.length})`;
}

const kHuge = Buffer.from(
    '<div class="post"><ul><li>one <b>two</b></li><li>three</li></ul><p>text</p></div>\n'.repeat(
        4000));

// {szName, aWords, input}: each opened as a link, compared with the filter.
const kLinkCases = [
  {szName: 'defaults', aWords: ['2', 'D', 'D', 'D'],
   input: Buffer.from('<html><body><div><ul><li>a</li>\n<li>b</li></ul></div></body></html>\n')},
  {szName: 'CR LF line ends, added line ends match', aWords: ['2', 'D', 'D', 'D'],
   input: Buffer.from('<div><ul><li>a</li><li>b</li></ul></div>\r\n<table><tr><td>x</td></tr>\r\n</table>\r\n')},
  {szName: 'non-ASCII UTF-8', aWords: ['4', 'D', 'D', 'D'],
   input: Buffer.from('<ul><li>héllo — 日本語 😀</li>\n<li>ñ</li></ul>\n<p>« fin »</p>\n')},
  {szName: 'Latin-1 bytes that are not UTF-8 survive', aWords: ['2', 'D', 'D', 'D'],
   input: Buffer.concat([Buffer.from('<ul><li>caf'), Buffer.from([0xE9, 0xA0, 0xFF]),
                         Buffer.from('</li><li>\x80\x9f</li></ul>\r\n')])},
  {szName: 'tab unit, D forms with extra tags, removal options', aWords: ['t', 'D,p', 'Dspan', 'D', 'rcmt,rcode'],
   input: Buffer.from('<div><p>a<span>b</span></p><!-- gone --><?php echo 1; ?></div>\n<p>z</p>\n')},
  {szName: 'html option word', aWords: ['2', 'D', 'D', 'D', 'html'],
   input: Buffer.from('<div>\n  <pre>\n  x\n    </pre>\n\n  <p>Next: <a href="#i">Intro</a>, Previous:</p></div>\n')},
  {szName: 'lists written out, unit of two digits, empty pre list', aWords: ['12', 'ul,li', 'p', ''],
   input: Buffer.from('<ul><li>a</li></ul><p>b</p><pre>\n  c\n</pre>\n')},
  {szName: 'indented selection keeps its base', aWords: ['2', 'D', 'D', 'D'],
   input: Buffer.from('    <div><ul><li>a</li></ul></div>\n  <p>b</p>\n')},
  {szName: 'no final line end, zero byte, blanks and plus signs', aWords: ['2', 'D', 'D', 'D'],
   input: Buffer.from('<div>a + b\0c <ul><li>%41&amp;=</li></ul></div>')},
  {szName: 'empty input', aWords: ['2', 'D', 'D', 'D'], input: Buffer.alloc(0)},
  {szName: 'input big enough for the worker', aWords: ['2', 'D', 'D', 'D'], input: kHuge},
];

// The output shown and the link written.
async function formatted(page) {
  await page.waitForFunction(() => document.body.dataset.linked === 'yes', {timeout: kTimeoutMs});
}

async function outputBytes(page, input) {
  return shownBytes(await page.$eval('#output', (e) => e.textContent), input);
}

const aFailures = [];
function check(szName, bOk, szWhy) {
  console.log(`${bOk ? 'ok  ' : 'FAIL'} ${szName}${bOk ? '' : ': ' + szWhy}`);
  if (!bOk) aFailures.push(szName);
}

function expectSame(szName, got, want) {
  check(szName, got.equals(want), got.equals(want) ? '' : firstDifference(got, want));
}

async function openLink(browser, szUrl) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => check('no script error on the page', false, e.message));
  await page.goto(szUrl);
  await formatted(page);
  return page;
}

// The byte-tricky rows again as links of the earlier form.
const kOldForm = new Set(['CR LF line ends, added line ends match',
                          'Latin-1 bytes that are not UTF-8 survive',
                          'no final line end, zero byte, blanks and plus signs']);

async function checkLinks(browser) {
  const aRuns = [...kLinkCases.map((c) => ({...c, szUrl: linkFor(c.aWords, c.input)})),
                 ...kLinkCases.filter((c) => kOldForm.has(c.szName)).map((c) => (
                     {...c, szName: 'old form: ' + c.szName, szUrl: oldLinkFor(c.aWords, c.input)}))];
  for (const c of aRuns) {
    const page = await openLink(browser, c.szUrl);
    expectSame(`link: ${c.szName}`, await outputBytes(page, c.input), runQuillon(c.aWords, c.input));
    const aShown = await page.evaluate(() =>
        ['unit', 'indent', 'line', 'pre'].map((id) => document.getElementById(id).value));
    const szWant = ['quillon', ...c.aWords].map((w) => (w === '' ? "''" : w)).join(' ');
    const szCommand = await page.$eval('#command', (e) => e.textContent);
    check(`link: ${c.szName}: fields and command line restored`,
          JSON.stringify(aShown) === JSON.stringify(c.aWords.slice(0, 4)) && szCommand === szWant,
          `fields ${JSON.stringify(aShown)}, command ${szCommand}`);
    await page.close();
  }
}

// What the page's own link says now, decoded as a form.
async function linkFields(page) {
  const szHash = await page.evaluate(() => location.hash);
  return new URLSearchParams(szHash.slice(1));
}

// The input the page's own link holds, inflated.
async function linkInput(page) {
  const z = (await linkFields(page)).get('z');
  return z === null ? null : zlib.inflateRawSync(Buffer.from(z, 'base64url'));
}

async function pageInput(page) {
  return Buffer.from(await page.evaluate(() => window.quillonPlayground.inputBase64()), 'base64url');
}

async function setInput(page, input) {
  await page.evaluate(
      (sz) => window.quillonPlayground.setInput(Uint8Array.from(atob(sz), (c) => c.charCodeAt(0))),
      input.toString('base64'));
  await formatted(page);
}

async function checkTyping(browser) {
  // Typing replaces the input: output and link follow.
  let page = await openLink(browser, linkFor(['4', 'D', 'D', 'D'], Buffer.from('<p>old</p>\n')));
  await page.click('#input');
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  const szTyped = '<div><ul><li>typed é</li></ul></div>\n<p>b</p>';
  await page.keyboard.type(szTyped);
  await formatted(page);
  const typed = Buffer.from(szTyped);
  expectSame('typing: output follows the input', await outputBytes(page, typed),
             runQuillon(['4', 'D', 'D', 'D'], typed));
  const fields = await linkFields(page);
  const linked = await linkInput(page);
  check('typing: the link holds the typed input and the settings',
        linked !== null && linked.equals(typed) && fields.get('unit') === '4',
        `input ${JSON.stringify(linked && linked.toString())} unit ${fields.get('unit')}`);

  // A setting changed by hand: output, command line and link follow.
  await page.click('#opt-rcmt');
  await page.click('#indent', {count: 3});
  await page.keyboard.type('D,p');
  await formatted(page);
  expectSame('settings: output follows the options and lists', await outputBytes(page, typed),
             runQuillon(['4', 'D,p', 'D', 'D', 'rcmt'], typed));
  const szCommand = await page.$eval('#command', (e) => e.textContent);
  check('settings: command line', szCommand === 'quillon 4 D,p D D rcmt', szCommand);

  // The width field adds its item to the options word.
  await page.click('#opt-html');
  await page.click('#opt-width');
  await page.keyboard.type('30');
  await formatted(page);
  expectSame('settings: output follows the width', await outputBytes(page, typed),
             runQuillon(['4', 'D,p', 'D', 'D', 'html,rcmt,w30'], typed));
  const szWidthCommand = await page.$eval('#command', (e) => e.textContent);
  check('settings: the width in the command line',
        szWidthCommand === 'quillon 4 D,p D D html,rcmt,w30', szWidthCommand);

  // The template choice adds its word.
  await page.select('#opt-templates', 'jinja');
  await formatted(page);
  expectSame('settings: output follows the template language', await outputBytes(page, typed),
             runQuillon(['4', 'D,p', 'D', 'D', 'html,rcmt,w30,jinja'], typed));
  const szTemplatesCommand = await page.$eval('#command', (e) => e.textContent);
  check('settings: the template word in the command line',
        szTemplatesCommand === 'quillon 4 D,p D D html,rcmt,w30,jinja', szTemplatesCommand);
  await page.close();

  // Edits to a CR LF input keep CR LF, though the textarea shows LF only.
  const crlf = Buffer.from('<div><p>a</p>\r\n<ul><li>b</li></ul></div>\r\n');
  page = await openLink(browser, linkFor(['2', 'D', 'D', 'D'], crlf));
  await page.focus('#input');
  await page.keyboard.press('End');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type('<p>c</p>');
  await page.keyboard.press('Enter');
  await formatted(page);
  const crlfTyped = Buffer.concat([crlf, Buffer.from('<p>c</p>\r\n')]);
  expectSame('typing into CR LF input keeps CR LF', await outputBytes(page, crlfTyped),
             runQuillon(['2', 'D', 'D', 'D'], crlfTyped));

  // A big input: each keystroke goes to the worker, the last one wins.
  await page.evaluate((sz) => window.quillonPlayground.setInput(new TextEncoder().encode(sz)),
                      kHuge.toString());
  await page.focus('#input');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type('<ul><li>end</li></ul>');
  await formatted(page);
  const hugeTyped = Buffer.concat([kHuge, Buffer.from('<ul><li>end</li></ul>')]);
  expectSame('typing at the end of a big input', await outputBytes(page, hugeTyped),
             runQuillon(['2', 'D', 'D', 'D'], hugeTyped));
  await page.close();
}

// A changed line is marked, an untouched one is not.
async function checkMarks(browser) {
  const input = Buffer.from('<p>same</p>\n<div><ul><li>a</li>\n</ul></div>\n<p>same too</p>\n');
  const page = await openLink(browser, linkFor(['2', 'D', 'D', 'D'], input));
  const aMarked = await page.$$eval('#output .changed', (a) => a.map((e) => e.textContent));
  const szWant = JSON.stringify(['<div>\n  <ul>\n    <li>a</li>\n  </ul>\n</div>\n']);
  check('changed lines are marked, unchanged ones are not', JSON.stringify(aMarked) === szWant,
        JSON.stringify(aMarked));
  await page.close();
}

// An output too big to draw: its first whole lines are drawn, and the status
// says so.
async function checkBigOutput(browser) {
  const input = Buffer.from('<div>\n'.repeat(2000));
  const page = await openLink(browser, linkFor(['2', 'D', 'D', 'D'], input));
  const want = runQuillon(['2', 'D', 'D', 'D'], input);
  const kShown = 1024 * 1024;
  expectSame('big output: the first whole lines up to 1 MiB are drawn', await outputBytes(page, input),
             want.subarray(0, want.lastIndexOf(10, kShown - 1) + 1));
  const szStatus = await page.$eval('#status', (e) => e.textContent);
  check('big output: the status says only part is drawn',
        szStatus.includes('showing the first') && szStatus.includes(want.length.toLocaleString('en')),
        szStatus);
  await page.close();
}


// The page's own link, opened again, gives back the input byte for byte, and
// what it holds is deflate in base64url that any inflater reads.
async function checkRoundTrip(browser) {
  const kInputs = [  // {szName, input}
    {szName: 'CR LF, Latin-1 and a zero byte',
     input: Buffer.concat([Buffer.from('<ul>\r\n<li>caf'), Buffer.from([0xE9, 0x00, 0xFF, 0x80]),
                           Buffer.from('</li>\r\n</ul>\r\n')])},
    {szName: 'bytes 0 to 255, no final line end', input: Buffer.from([...Array(256).keys()])},
  ];
  const aWords = ['4', 'H,x-card', 'D', 'H', 'html,rcmt'];
  for (const c of kInputs) {
    let page = await openLink(browser, linkFor(aWords, Buffer.from('<p>first</p>\n')));
    await setInput(page, c.input);
    const linked = await linkInput(page);
    check(`round trip: ${c.szName}: the link holds the input deflated`,
          linked !== null && linked.equals(c.input), JSON.stringify(linked && linked.toString('latin1')));
    const szUrl = await page.evaluate(() => location.href);
    await page.close();
    page = await openLink(browser, szUrl);
    expectSame(`round trip: ${c.szName}: the input comes back byte for byte`, await pageInput(page),
               c.input);
    expectSame(`round trip: ${c.szName}: and formats as the filter does`,
               await outputBytes(page, c.input), runQuillon(aWords, c.input));
    await page.close();
  }
}

// Each field and link that cannot be taken as it is gets a message beside it;
// the output still shows what the command line would do with the same words.
async function checkMessages(browser) {
  const input = Buffer.from('<div><ul><li>a</li></ul></div>\n');
  const deflated = zlib.deflateRawSync(Buffer.from('<p>a long enough input</p>\n'.repeat(50)));
  const kCases = [  // {szName, szHash (after the page's URL), szNote (element id), aWant (all in its text)}
    {szName: 'unit neither t nor a digit', szHash: settingsFragment(['x', 'D', 'D', 'D']),
     szNote: 'unit-note', aWant: ['not t or a digit', '72 spaces'], aWords: ['x', 'D', 'D', 'D']},
    {szName: 'unit below 0', szHash: settingsFragment(['#', 'D', 'D', 'D']),
     szNote: 'unit-note', aWant: ['not t or a digit', 'no indentation'], aWords: ['#', 'D', 'D', 'D']},
    {szName: 'empty unit', szHash: settingsFragment(['', 'D', 'D', 'D']),
     szNote: 'unit-note', aWant: ['Empty', 'no indentation'], aWords: ['', 'D', 'D', 'D']},
    {szName: 'unit of two digits', szHash: settingsFragment(['12', 'D', 'D', 'D']),
     szNote: 'unit-note', aWant: ['Only the first character counts', '1 space per level'],
     aWords: ['12', 'D', 'D', 'D']},
    {szName: 'empty list', szHash: settingsFragment(['2', '', 'D', 'D']),
     szNote: 'indent-note', aWant: ['Empty', 'no tag'], aWords: ['2', '', 'D', 'D']},
    {szName: 'list item that names no tag, in the html layout',
     szHash: settingsFragment(['2', 'D', 'p,<b>', 'D', 'html']), szNote: 'line-note',
     aWant: ['<b>', 'names no tag']},
    {szName: 'list item in capitals, in the html layout',
     szHash: settingsFragment(['2', 'D', 'D', 'H,PRE', 'html']), szNote: 'pre-note',
     aWant: ['PRE', 'lower case']},
    {szName: 'unknown option word', szHash: settingsFragment(['2', 'D', 'D', 'D', 'html,fast']),
     szNote: 'options-note', aWant: ['fast', 'not an option word']},
    {szName: 'link of no known field', szHash: 'garbage', szNote: 'link-error',
     aWant: ['could not be read', 'garbage', 'not one of its fields']},
    {szName: 'link whose input is not base64url', szHash: settingsFragment(['2', 'D', 'D', 'D']) + '&z=ab%21c',
     szNote: 'link-error', aWant: ['could not be read', 'not base64url']},
    {szName: 'link whose input inflates past the cap (a 64 KiB link, 65 MiB of blanks)',
     szHash: settingsFragment(['2', 'D', 'D', 'D']) + '&z=' +
             zlib.deflateRawSync(Buffer.alloc(65 * 1024 * 1024, 0x20)).toString('base64url'),
     szNote: 'link-error', aWant: ['could not be read', 'more than 64 MiB', 'Open file']},
    {szName: 'link whose input was cut short',
     szHash: settingsFragment(['2', 'D', 'D', 'D']) + '&z=' +
             deflated.subarray(0, deflated.length >> 1).toString('base64url'),
     szNote: 'link-error', aWant: ['could not be read', 'does not decompress']},
  ];
  for (const c of kCases) {
    const page = await openLink(browser, szPageUrl + '#' + c.szHash);
    if (c.aWords) await setInput(page, input);
    const note = await page.$eval('#' + c.szNote, (e) => ({
      szText: e.textContent,
      bShown: e.offsetParent !== null && !e.hidden,
      bNear: (() => {
        // Beside its field: in the same label, or, for a link, next to the buttons.
        const owner = e.closest('label, fieldset, header');
        return owner !== null;
      })(),
    }));
    check(`message: ${c.szName}`, note.bShown && note.bNear && c.aWant.every((w) => note.szText.includes(w)),
          JSON.stringify(note));
    if (c.aWords) {
      expectSame(`message: ${c.szName}: output as the command line gives it`,
                 await outputBytes(page, input), runQuillon(c.aWords, input));
    }
    await page.close();
  }
  // A sound field has no message and is not marked.
  const page = await openLink(browser, linkFor(['4', 'H', 'D,p', '', 'html'], input));
  const aMarks = await page.evaluate(() => ['unit', 'indent', 'line'].map((id) => [
    document.getElementById(id).getAttribute('aria-invalid'),
    document.getElementById(id + '-note').textContent,
  ]));
  check('message: none for sound fields', JSON.stringify(aMarks) ===
        JSON.stringify([['false', ''], ['false', ''], ['false', '']]), JSON.stringify(aMarks));
  const szError = await page.$eval('#link-error', (e) => (e.hidden ? '' : e.textContent));
  check('message: none for a sound link', szError === '', szError);

  // A message that comes as one types in Unit moves no other field.
  const where = () => page.evaluate(() => ['indent', 'line', 'pre', 'opt-html'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [Math.round(r.x), Math.round(r.y)];
  }).join(' '));
  const szBefore = await where();
  await page.click('#unit', {count: 3});
  await page.keyboard.type('12');
  await formatted(page);
  const szUnitNote = await page.$eval('#unit-note', (e) => e.textContent);
  const szAfter = await where();
  check('message: a unit note moves no field beside it',
        szUnitNote.includes('Only the first character') && szAfter === szBefore,
        `${szBefore} -> ${szAfter}; note ${szUnitNote}`);
  await page.close();

  // Any failure while a link is read is shown, not left in the console.
  const broken = await browser.newPage();
  await broken.evaluateOnNewDocument(() => {
    const decode = TextDecoder.prototype.decode;
    TextDecoder.prototype.decode = function(bytes, ...rest) {
      const sz = decode.call(this, bytes, ...rest);
      if (sz === 'BOOM') throw new Error('the decoder broke on BOOM');
      return sz;
    };
  });
  await broken.goto(szPageUrl + '#' + settingsFragment(['2', 'BOOM', 'D', 'D']));
  await broken.waitForFunction(() => !document.getElementById('link-error').hidden,
                               {timeout: kTimeoutMs}).catch(() => {});
  const szBroken = await broken.$eval('#link-error', (e) => (e.hidden ? '' : e.textContent));
  check('message: a failure while a link is read is shown',
        szBroken.includes('could not be read') && szBroken.includes('the decoder broke'), szBroken);
  await broken.close();

  // An engine that aborts (here: its memory may not grow) is named in
  // words, and the next run gets a new engine.
  const aborted = await openLink(browser, linkFor(['2', 'H', 'H', 'H', 'html'], input));
  await aborted.evaluate(() => {
    window.savedGrow = WebAssembly.Memory.prototype.grow;
    WebAssembly.Memory.prototype.grow = () => {
      throw new RangeError('no more memory here');
    };
  });
  // Under the page's own size for the worker: formatted in the page.
  // Its promise never settles: no output comes. Not waited for.
  await aborted.evaluate((n) => void window.quillonPlayground.setInput(
      new TextEncoder().encode('<div>\n'.repeat(n))), 40000);
  await aborted.waitForFunction(() => document.getElementById('status').textContent.includes('failed'),
                                {timeout: kTimeoutMs}).catch(() => {});
  const szStatus = await aborted.$eval('#status', (e) => e.textContent);
  check('engine abort: named in words', szStatus.includes('ran out of memory'), szStatus);
  await aborted.evaluate(() => {
    WebAssembly.Memory.prototype.grow = window.savedGrow;
  });
  await setInput(aborted, input);
  await formatted(aborted);
  expectSame('engine abort: the next input is formatted by a new engine',
             await outputBytes(aborted, input), runQuillon(['2', 'H', 'H', 'H', 'html'], input));
  await aborted.close();
}

// Deterministic text that deflate cannot shrink much (six bits a byte), in
// lines of plain text, which the engine crosses fast.
function noise(nLength) {
  const kAlphabet = Buffer.from('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/');
  const bytes = Buffer.alloc(nLength);
  let n = 12345;
  for (let i = 0; i < nLength; ++i) {
    n = (Math.imul(n, 1103515245) + 12345) >>> 0;
    bytes[i] = i % 100 === 99 ? 10 : kAlphabet[n >>> 26];
  }
  return bytes;
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

async function pageSha256(page, szWhat) {
  return page.evaluate(async (szWhich) => {
    const r = await window.quillonPlayground.formatted();
    const bytes = szWhich === 'output' ? r.bytes :
        Uint8Array.from(atob(window.quillonPlayground.inputBase64().replace(/-/g, '+')
                                 .replace(/_/g, '/')), (c) => c.charCodeAt(0));
    const digest = await crypto.subtle.digest('SHA-256', bytes);
    return [...new Uint8Array(digest)].map((n) => n.toString(16).padStart(2, '0')).join('');
  }, szWhat);
}

// An input whose link would pass 2 MB: the page says so beside the button,
// the link keeps the settings, and the file it offers opens the same state.
async function checkTooBigForLink(browser) {
  const input = noise(2150 * 1024);  // its link: about 2.2 million characters
  const aWords = ['t', 'H', 'H', 'D', 'html'];
  const page = await openLink(browser, linkFor(aWords, Buffer.from('<p>small</p>\n')));
  await setInput(page, input);
  const note = await page.$eval('#link-note', (e) => ({bShown: !e.hidden && e.offsetParent !== null,
                                                      szText: e.textContent}));
  check('too big for a link: said beside the button',
        note.bShown && note.szText.includes('too big for a link'), JSON.stringify(note));
  const fields = await linkFields(page);
  check('too big for a link: the link keeps the settings only',
        fields.get('z') === null && fields.get('input') === null && fields.get('unit') === 't',
        [...fields.keys()].join(','));

  const szDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillon-page-'));
  try {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: szDir});
    await page.click('#download-state');
    let aFiles = [];
    for (let i = 0; i < 200 && aFiles.length === 0; ++i) {
      await new Promise((r) => setTimeout(r, 50));
      aFiles = fs.readdirSync(szDir).filter((f) => f.endsWith('.html'));
    }
    check('too big for a link: the offered file is saved', aFiles.length === 1, fs.readdirSync(szDir).join(','));
    if (aFiles.length === 1) {
      const saved = await openLink(browser, pathToFileURL(path.join(szDir, aFiles[0])).href);
      const want = runQuillon(aWords, input);
      check('too big for a link: the file opens the same input and output',
            await pageSha256(saved, 'input') === sha256(input) &&
                await pageSha256(saved, 'output') === sha256(want),
            'digests differ');
      const szCommand = await saved.$eval('#command', (e) => e.textContent);
      check('too big for a link: the file opens the same settings', szCommand === 'quillon t H H D html',
            szCommand);
      // Its own link now holds the settings only; the input still comes from the file.
      await saved.reload();
      await formatted(saved);
      check('too big for a link: the file opens the input again after a reload',
            await pageSha256(saved, 'input') === sha256(input), 'digests differ');
      await saved.close();
    }
  } finally {
    fs.rmSync(szDir, {recursive: true, force: true});
  }
  await page.close();
}

// Tab reaches every control, and each shows a focus ring (computed outline).
async function checkFocus(browser) {
  const kControls = ['unit', 'indent', 'line', 'pre', 'opt-html', 'opt-rcmt', 'opt-rcode', 'opt-width',
                     'opt-templates', 'copy-command', 'copy-link', 'copy-report', 'open-file', 'input', 'copy',
                     'download', 'output'];
  const page = await openLink(browser, linkFor(['2', 'D', 'D', 'D'], Buffer.from('<p>a</p>\n')));
  const seen = new Map();
  for (let i = 0; i < kControls.length + 5; ++i) {
    await page.keyboard.press('Tab');
    const f = await page.evaluate(() => {
      const e = document.activeElement;
      const cs = getComputedStyle(e);
      return {szId: e.id, szStyle: cs.outlineStyle, nWidth: parseFloat(cs.outlineWidth)};
    });
    if (f.szId && !seen.has(f.szId)) seen.set(f.szId, f);
  }
  for (const szId of kControls) {
    const f = seen.get(szId);
    check(`focus: ${szId} is reached by Tab and shows a ring`,
          f !== undefined && f.szStyle !== 'none' && f.nWidth >= 1, JSON.stringify(f));
  }
  await page.close();
}

// At 390x844 the output gets most of the screen, the status line shows whole,
// the page does not scroll, and the folded settings still show a ring.
async function checkPhone(browser) {
  const page = await browser.newPage();
  await page.setViewport({width: 390, height: 844, isMobile: true, hasTouch: true});
  await page.goto(linkFor(['2', 'H', 'H', 'H', 'html'], Buffer.from('<div><p>line</p></div>\n'.repeat(80))));
  await formatted(page);
  const m = await page.evaluate(() => {
    const rect = (id) => document.getElementById(id).getBoundingClientRect();
    const status = document.getElementById('status');
    return {
      nOutput: rect('output').height,
      nStatusBottom: rect('status').bottom,
      bStatusWhole: status.scrollWidth <= status.clientWidth + 1,
      nPage: document.scrollingElement.scrollHeight,
    };
  });
  check('phone: the output takes over half of the screen', m.nOutput >= 0.5 * 844, JSON.stringify(m));
  check('phone: the status line is whole and on screen, the page does not scroll',
        m.bStatusWhole && m.nStatusBottom <= 844 && m.nPage <= 844, JSON.stringify(m));
  await page.focus('#settings-box > summary');
  await page.keyboard.press('Enter');
  const f = await page.evaluate(() => ({
    bOpen: document.getElementById('settings-box').open,
    szStyle: getComputedStyle(document.activeElement).outlineStyle,
  }));
  check('phone: the settings unfold from their summary, which shows focus',
        f.bOpen && f.szStyle !== 'none', JSON.stringify(f));
  await page.close();
}

async function fieldValues(page) {
  return page.evaluate(() => ['unit', 'indent', 'line', 'pre'].map((id) => document.getElementById(id).value)
                                  .concat([document.getElementById('opt-html').checked]));
}

// The last settings chosen by hand come back on the next visit; the input
// does not, and a link's own settings win over them.
async function checkRemembered(browser) {
  let page = await browser.newPage();
  await page.goto(szPageUrl);
  await page.evaluate(() => localStorage.clear());
  // Not reload(): the page has put its state in the link by now.
  await page.goto(szPageUrl);
  await formatted(page);
  check('remembered: a first visit shows 2 H H H html',
        JSON.stringify(await fieldValues(page)) === JSON.stringify(['2', 'H', 'H', 'H', true]),
        JSON.stringify(await fieldValues(page)));
  await page.click('#unit', {count: 3});
  await page.keyboard.type('4');
  await page.click('#opt-html');
  await page.click('#input');
  await page.keyboard.type('<p>typed</p>');
  await formatted(page);
  await page.close();

  page = await openLink(browser, szPageUrl);
  check('remembered: the next visit shows the settings chosen',
        JSON.stringify(await fieldValues(page)) === JSON.stringify(['4', 'H', 'H', 'H', false]),
        JSON.stringify(await fieldValues(page)));
  const szInput = await page.$eval('#input', (e) => e.value);
  check('remembered: but not the input', !szInput.includes('typed'), szInput.slice(0, 60));
  await page.close();

  page = await openLink(browser, linkFor(['t', 'D', 'D', 'D'], Buffer.from('<p>a</p>\n')));
  check('remembered: a link shows its own settings',
        JSON.stringify(await fieldValues(page)) === JSON.stringify(['t', 'D', 'D', 'D', false]),
        JSON.stringify(await fieldValues(page)));
  await page.close();
  page = await openLink(browser, szPageUrl);
  check('remembered: and opening one does not change what is remembered',
        (await fieldValues(page))[0] === '4', JSON.stringify(await fieldValues(page)));
  await page.evaluate(() => localStorage.clear());
  await page.close();
}

// Copy a report: input, settings, output and version as Markdown; Copy link
// copies the page's own link.
async function checkReport(browser) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.copied = [];
    Object.defineProperty(navigator, 'clipboard', {
      value: {writeText: async (sz) => void window.copied.push(sz)},
    });
  });
  const input = Buffer.from('<div><p>```fenced```</p>\n<ul><li>é</li></ul></div>\n');
  const aWords = ['2', 'H', 'H', 'H', 'html'];
  await page.goto(linkFor(aWords, input));
  await formatted(page);
  await page.click('#copy-report');
  await page.click('#copy-link');
  await page.waitForFunction(() => window.copied.length === 2, {timeout: kTimeoutMs});
  const [szReport, szLink] = await page.evaluate(() => window.copied);
  const szVersion = await page.$eval('meta[name="quillon-version"]', (e) => e.content);
  const szOutput = runQuillon(aWords, input).toString();
  const aWant = [
    `Version: ${szVersion}`,
    '`quillon 2 H H H html`',
    '#### Input\n\n````html\n' + input.toString() + '````\n',
    '#### Output\n\n````html\n' + szOutput + '````\n',
  ];
  check('report: version, command, input and output in fences longer than any inside',
        /^\d+\.\d+\.\d+/.test(szVersion) && aWant.every((w) => szReport.includes(w)), szReport);
  check('copy link: copies the page\'s own link', szLink === (await page.evaluate(() => location.href)) &&
        szLink.includes('&z='), szLink);

  // A report fits an issue (65,536 characters): first the output is left
  // out, then the input is cut at a line end, each with a note.
  const kMaxReport = 65536;
  const line = '<div>\n<p>some text in a paragraph</p>\n</div>\n';  // its <p> is indented
  for (const c of [{szName: 'output left out', nLines: 900, szWant: 'Left out to fit an issue'},
                   {szName: 'input cut', nLines: 3000, szWant: 'Cut to fit an issue'}]) {
    const big = Buffer.from(line.repeat(c.nLines));
    await setInput(page, big);
    await page.evaluate(() => void (window.copied = []));
    await page.click('#copy-report');
    await page.waitForFunction(() => window.copied.length === 1, {timeout: kTimeoutMs});
    const szBig = await page.evaluate(() => window.copied[0]);
    const szInputPart = szBig.slice(szBig.indexOf('```html\n') + 8);
    check(`report: ${c.szName}: it fits an issue and says so`,
          szBig.length <= kMaxReport && szBig.includes(c.szWant) &&
          szInputPart.startsWith(line.repeat(10)) && !szBig.includes('\n  <p>'),
          `${szBig.length} characters: ${szBig.slice(0, 400)}`);
  }
  await page.close();
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: szChromium,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  try {
    // Seconds per group, to see where the time of this slow test goes.
    for (const fn of [checkLinks, checkTyping, checkMarks, checkBigOutput, checkRoundTrip,
                      checkMessages, checkTooBigForLink, checkFocus, checkPhone, checkRemembered,
                      checkReport].filter((f) => !process.env.WEB_TEST_ONLY ||
                                                  f.name === process.env.WEB_TEST_ONLY)) {
      const t0 = Date.now();
      await fn(browser);
      console.log(`-- ${fn.name}: ${((Date.now() - t0) / 1000).toFixed(1)} s`);
    }
  } finally {
    await browser.close();
  }
  if (aFailures.length > 0) {
    console.log(`${aFailures.length} failed`);
    process.exit(1);
  }
})().catch((e) => {
  console.log('FAIL', e.stack || e);
  process.exit(1);
});
