// What a reader gets from a page in a real browser, for checks that a
// formatter changed nothing but blanks: the distribution's Chromium, driven
// by puppeteer-core, with JavaScript off and every request aborted, so that
// only the markup decides and nothing reaches the network. One browser and
// one tab serve every page (starting Chromium costs about a second; a page
// costs tens of milliseconds).
//
// Used by tests/browser/run_test.js and, as a command, by
// bench/render_check.py:
//
//   node browser_render.js LIST [CHROMIUM]
//
// LIST is a file of page paths, one a line; for each page one JSON line goes,
// in no set order, to standard output: {page, text, elements, raw} with a
// digest of each part of snapshot() below, or {page, error}. A line
// "PAGE<tab>OTHER" compares two pages instead: {page, other, diff}, diff null
// when Chromium reads them the same.
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

// puppeteer adds --headless itself.
const kArgs = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const kTimeoutMs = 60000;

// nTabs tabs share the work of renderAll(): two on a two-core machine take
// a page in about half the time one does (measured: 21 ms against 68 ms for a
// generated document of a few KB).
async function openBrowser(szChromium = '/usr/bin/chromium', nTabs = 2) {
  // A fresh profile each time: nothing a former run left may change a page.
  const szProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'quillon-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: szChromium,
    headless: true,
    userDataDir: szProfile,
    args: kArgs,
    protocolTimeout: kTimeoutMs * 2,
  });
  const aPages = [];
  for (let i = 0; i < nTabs; i++) {
    const page = await browser.newPage();
    await page.setJavaScriptEnabled(false);
    await page.setRequestInterception(true);
    page.on('request', (request) => request.abort());
    aPages.push(page);
  }
  return {
    page: aPages[0],
    aPages,
    async close() {
      await browser.close();
      fs.rmSync(szProfile, {recursive: true, force: true});
    },
  };
}

// text: what a reader sees (body.innerText, which follows CSS: blanks in <pre>
// count, blanks elsewhere collapse), the title, and each textarea's initial
// value (innerText leaves form fields out). elements: every element in
// document order, its name and its attributes as the parser read them: a tag
// whose end is found in the wrong place changes these. raw: the text of
// script and style, which JavaScript or CSS would read as written, but for
// the blanks at its lines' starts.
async function snapshot(page, szHtml) {
  await page.setContent(szHtml, {waitUntil: 'load', timeout: kTimeoutMs});
  const snap = await page.evaluate(read);
  if (!snap || !['text', 'elements', 'raw'].every((k) => Array.isArray(snap[k]))) {
    throw new Error('Chromium gave no snapshot of the page');
  }
  return snap;
}

// Runs in the page.
function read(doc = document) {
  const aText = [doc.body ? doc.body.innerText : '', doc.title];
  for (const e of doc.querySelectorAll('textarea')) aText.push(e.defaultValue);
  const aElements = Array.from(
      doc.querySelectorAll('*'),
      (e) => [e.localName, ...Array.from(e.attributes, (a) => `${a.name}=${a.value}`)]);
  // Blanks at line starts are left out: a script or style block moves with
  // its start tag (tests/tokens checks that JavaScript and CSS read the same).
  const aRaw = Array.from(doc.querySelectorAll('script, style'),
                          (e) => e.textContent.replace(/^[ \t]+/gm, ''));
  return {text: aText, elements: aElements, raw: aRaw};
}

// snapshot() for many small documents in one round trip: each is written
// into a frame of its own, as setContent writes a page (document.open,
// write, close), and read there. A round trip per document was most of the
// time a suite of a thousand one-line documents took.
async function snapshotMany(page, aHtml) {
  await page.setContent('<!DOCTYPE html><body></body>', {waitUntil: 'load', timeout: kTimeoutMs});
  const aSnaps = await page.evaluate((aDocs, szRead) => {
    const readIn = new Function(`return (${szRead});`)();
    return aDocs.map((szHtml) => {
      const frame = document.createElement('iframe');
      frame.style.width = '800px';
      frame.style.height = '600px';
      document.body.appendChild(frame);
      const doc = frame.contentDocument;
      doc.open();
      doc.write(szHtml);
      doc.close();
      const snap = readIn(doc);
      frame.remove();
      return snap;
    });
  }, aHtml, read.toString());
  for (const snap of aSnaps) {
    if (!snap || !['text', 'elements', 'raw'].every((k) => Array.isArray(snap[k]))) {
      throw new Error('Chromium gave no snapshot of the page');
    }
  }
  return aSnaps;
}

// Calls take(page, i) for i in [0, nCount), spread over the browser's tabs;
// returns the results in order.
async function renderAll(browser, nCount, take) {
  const aResults = new Array(nCount);
  let iNext = 0;
  await Promise.all(browser.aPages.map(async (page) => {
    while (iNext < nCount) {
      const i = iNext++;
      aResults[i] = await take(page, i);
    }
  }));
  return aResults;
}

// The first part in which two snapshots differ, said briefly, or null.
function firstDifference(a, b) {
  for (const szPart of ['text', 'elements', 'raw']) {
    const aa = a[szPart];
    const bb = b[szPart];
    for (let i = 0; i < Math.max(aa.length, bb.length); i++) {
      const x = JSON.stringify(aa[i]);
      const y = JSON.stringify(bb[i]);
      if (x === y) continue;
      // One has more parts than the other.
      if (x === undefined || y === undefined) {
        return `${szPart}[${i}]: ${clip(x, 0)} became ${clip(y, 0)}`;
      }
      // Long texts are shown from a little before where they part.
      let j = 0;
      while (j < x.length && x[j] === y[j]) j++;
      const nFrom = Math.max(0, j - 60);
      return `${szPart}[${i}] at ${j}: ${clip(x, nFrom)} became ${clip(y, nFrom)}`;
    }
  }
  return null;
}

function clip(sz, nFrom) {
  if (sz === undefined) return '(nothing)';
  return (nFrom ? '...' : '') + sz.slice(nFrom, nFrom + 160) + (sz.length > nFrom + 160 ? '...' : '');
}

// A page's bytes as the browser would read them without a declared charset
// from a server: UTF-8 when valid, one character a byte otherwise.
function decode(buf) {
  try {
    return new TextDecoder('utf-8', {fatal: true}).decode(buf);
  } catch {
    return buf.toString('latin1');
  }
}

function digest(value) {
  return crypto.createHash('sha256').update(JSON.stringify(value)).digest('hex').slice(0, 24);
}

async function main() {
  const [szList, szChromium] = process.argv.slice(2);
  const aPages = fs.readFileSync(szList, 'utf8').split('\n').filter(Boolean);
  const browser = await openBrowser(szChromium);
  try {
    await renderAll(browser, aPages.length, async (page, i) => {
      const [szPage, szOther] = aPages[i].split('\t');
      let line;
      try {
        const snap = await snapshot(page, decode(fs.readFileSync(szPage)));
        if (szOther !== undefined) {
          const other = await snapshot(page, decode(fs.readFileSync(szOther)));
          line = {page: szPage, other: szOther, diff: firstDifference(snap, other)};
        } else {
          line = {page: szPage, text: digest(snap.text), elements: digest(snap.elements),
                  raw: digest(snap.raw)};
        }
      } catch (err) {
        line = {page: szPage, error: String(err.message).split('\n')[0]};
      }
      // One write a line: the tabs finish in any order, and the reader
      // matches lines by page.
      process.stdout.write(JSON.stringify(line) + '\n');
    });
  } finally {
    await browser.close();
  }
}

module.exports = {openBrowser, snapshot, snapshotMany, renderAll, firstDifference, decode};

if (require.main === module) {
  main().catch((err) => {
    console.error(`browser_render.js: ${err.message}`);
    process.exit(1);
  });
}
