// Opens the built playground in headless Chromium and checks it against the
// command-line filter: for each link, #output must hold exactly the bytes
// `quillon` writes for the same words and input; typing must update the
// output and the link.
//
//   node page_test.js PAGE QUILLON [CHROMIUM]
'use strict';
const {spawnSync} = require('node:child_process');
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

function linkFor(aWords, input) {
  const [szUnit, szIndent, szLine, szPre, szOptions = ''] = aWords;
  const aPairs = [['unit', szUnit], ['indent', szIndent], ['line', szLine], ['pre', szPre],
                  ['options', szOptions]];
  return szPageUrl + '#' + aPairs.map(([k, v]) => k + '=' + formEncode(Buffer.from(v))).join('&') +
         '&input=' + formEncode(input);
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

async function formatted(page) {
  await page.waitForFunction(() => document.body.dataset.formatted === 'yes', {timeout: kTimeoutMs});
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

async function checkLinks(browser) {
  for (const c of kLinkCases) {
    const page = await openLink(browser, linkFor(c.aWords, c.input));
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
  check('typing: the link holds the typed input and the settings',
        fields.get('input') === szTyped && fields.get('unit') === '4',
        `input ${JSON.stringify(fields.get('input'))} unit ${fields.get('unit')}`);

  // A setting changed by hand: output, command line and link follow.
  await page.click('#opt-rcmt');
  await page.click('#indent', {count: 3});
  await page.keyboard.type('D,p');
  await formatted(page);
  expectSame('settings: output follows the options and lists', await outputBytes(page, typed),
             runQuillon(['4', 'D,p', 'D', 'D', 'rcmt'], typed));
  const szCommand = await page.$eval('#command', (e) => e.textContent);
  check('settings: command line', szCommand === 'quillon 4 D,p D D rcmt', szCommand);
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

(async () => {
  const browser = await puppeteer.launch({
    executablePath: szChromium,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  try {
    await checkLinks(browser);
    await checkTyping(browser);
    await checkMarks(browser);
    await checkBigOutput(browser);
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
