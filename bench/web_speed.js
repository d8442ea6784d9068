// Times the playground page against the native filter on the same inputs,
// side by side in one run: each round runs `quillon 2 D D D` once (process
// start and all, output to /dev/null) and the page's engine call once, so a
// busy moment of the machine hits both.
//
//   node web_speed.js PAGE QUILLON CHROMIUM RUNS NAME=FILE...
//
// Prints a Markdown section. For each input: the native median, the page's
// median through its worker (the path the page takes for inputs this big:
// bytes in, formatting, the output decoded to text and handed back), the
// same call in the page's own thread, and the time until the output is
// drawn (once, after the timed rounds).
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {spawnSync} = require('node:child_process');
const {pathToFileURL} = require('node:url');
const puppeteer = require('puppeteer-core');

const [szPage, szQuillon, szChromium, szRuns, ...aInputs] = process.argv.slice(2);
const nRuns = Number(szRuns);
const kWarmups = 2;

function median(a) {
  const s = [...a].sort((x, y) => x - y);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

// One run of the filter, process start included, its output to szOut.
function runNative(szFile, szOut) {
  const fdIn = fs.openSync(szFile, 'r');
  const fdOut = fs.openSync(szOut, 'w');
  const t0 = process.hrtime.bigint();
  const r = spawnSync(szQuillon, ['2', 'D', 'D', 'D'], {stdio: [fdIn, fdOut, 'inherit']});
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  fs.closeSync(fdIn);
  fs.closeSync(fdOut);
  if (r.status !== 0) throw new Error(`quillon failed on ${szFile}`);
  return ms;
}

// Bytes in, output bytes back in the page's thread; then their decoding to
// text, which the page does for what it draws and for Copy.
async function runPage(page, bInWorker) {
  return page.evaluate(async (bWorker) => {
    const t0 = performance.now();
    const r = await window.quillonPlayground.format(window.benchInput, bWorker);
    const t1 = performance.now();
    const szText = new TextDecoder().decode(r.bytes);
    return {ms: t1 - t0, msDecode: performance.now() - t1, nText: szText.length};
  }, bInWorker);
}

async function measure(browser, szName, szFile) {
  const input = fs.readFileSync(szFile);
  const page = await browser.newPage();
  await page.goto(pathToFileURL(szPage).href + '#unit=2&indent=D&line=D&pre=D&options=&input=');
  await page.waitForFunction(() => document.body.dataset.formatted === 'yes');
  await page.evaluate((sz) => {
    window.benchInput = Uint8Array.from(atob(sz), (c) => c.charCodeAt(0));
  }, input.toString('base64'));

  // The page's output must be the filter's before its time means anything.
  const want = spawnSync(szQuillon, ['2', 'D', 'D', 'D'], {input, maxBuffer: 1 << 30}).stdout;
  const szGot = await page.evaluate(async () => {
    const r = await window.quillonPlayground.format(window.benchInput, true);
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', r.bytes));
    return Array.from(digest, (n) => n.toString(16).padStart(2, '0')).join('');
  });
  if (szGot !== crypto.createHash('sha256').update(want).digest('hex')) {
    throw new Error(`${szName}: page output differs`);
  }

  const szOutFile = path.join(os.tmpdir(), `web_speed_${process.pid}.html`);
  const round = async (t) => {
    t.null.push(runNative(szFile, '/dev/null'));
    t.file.push(runNative(szFile, szOutFile));
    const w = await runPage(page, true);
    t.worker.push(w.ms);
    t.decode.push(w.msDecode);
    t.inPage.push((await runPage(page, false)).ms);
  };
  const warm = {null: [], file: [], worker: [], decode: [], inPage: []};
  for (let i = 0; i < kWarmups; ++i) await round(warm);
  const t = {null: [], file: [], worker: [], decode: [], inPage: []};
  for (let i = 0; i < nRuns; ++i) await round(t);
  fs.rmSync(szOutFile, {force: true});
  const msShown = await page.evaluate(async () => {
    const t0 = performance.now();
    await window.quillonPlayground.setInput(window.benchInput);
    // Drawn: one frame after the output went into the page.
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - t0;
  });
  await page.close();
  const nLines = input.toString('latin1').split('\n').length - 1;
  const m = Object.fromEntries(Object.entries(t).map(([k, a]) => [k, median(a)]));
  return {szName, nBytes: input.length, nLines, nOut: want.length, m, msShown};
}

function mib(n) {
  return (n / 1048576).toFixed(2);
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: szChromium,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
  });
  const aRows = [];
  try {
    for (const szArg of aInputs) {
      const [szName, szFile] = szArg.split('=');
      aRows.push(await measure(browser, szName, szFile));
    }
  } finally {
    await browser.close();
  }
  const L = [];
  L.push('| input | MiB in | lines | MiB out | native → /dev/null ms | native → file ms | page ms (worker) | page ms (page thread) | decode to text ms | page (worker) / native → file | page (worker) / native → /dev/null | until drawn ms |');
  L.push('|---|---|---|---|---|---|---|---|---|---|---|---|');
  for (const r of aRows) {
    const m = r.m;
    L.push(`| ${r.szName} | ${mib(r.nBytes)} | ${r.nLines} | ${mib(r.nOut)} | ${m.null.toFixed(1)} | ` +
           `${m.file.toFixed(1)} | ${m.worker.toFixed(1)} | ${m.inPage.toFixed(1)} | ` +
           `${m.decode.toFixed(1)} | ${(m.worker / m.file).toFixed(2)} | ` +
           `${(m.worker / m.null).toFixed(2)} | ${r.msShown.toFixed(0)} |`);
  }
  console.log(L.join('\n'));
})().catch((e) => {
  console.error(e.stack || e);
  process.exit(1);
});
