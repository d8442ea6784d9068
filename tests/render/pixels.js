// What a page looks like, before and after formatting: the distribution's
// Chromium, driven by puppeteer-core, takes a screenshot of the whole page at
// each viewport width, JavaScript off, and the two must be the same pixels.
// The text check (tests/browser/browser_render.js) cannot see a gap that a
// line break opens between two inline blocks, nor a stylesheet that lays out
// an element otherwise than its kind; a screenshot does.
//
//   node pixels.js CHROMIUM FAILURES BEFORE_DIR AFTER_DIR...
//
// Every *.html under BEFORE_DIR is loaded from the file system, so that its
// own stylesheets and images (files beside it) load too; any other request
// is aborted. The page of the same name under each AFTER_DIR is compared
// with it. A page whose screenshot changes between two loads of the same
// file is reported as unsteady and not compared. Prints a line a page,
// viewport and AFTER_DIR; screenshots of each difference go to FAILURES.
// Status 1 when any page differs.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const url = require('node:url');
const puppeteer = require('puppeteer-core');

const kViewports = [
  {name: 'desktop', width: 1280, height: 800, deviceScaleFactor: 1},
  {name: 'phone', width: 390, height: 844, deviceScaleFactor: 1, isMobile: true},
];
const kTimeoutMs = 60000;

function pagesUnder(szDir) {
  const aPages = [];
  for (const entry of fs.readdirSync(szDir, {withFileTypes: true, recursive: true})) {
    if (!entry.isFile() || !/\.html?$/i.test(entry.name)) continue;
    const szFull = path.join(entry.parentPath ?? entry.path, entry.name);
    aPages.push(path.relative(szDir, szFull));
  }
  return aPages.sort();
}

async function openTab(browser) {
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(false);
  await page.setRequestInterception(true);
  // Files beside the page (its stylesheets, images, fonts) load; nothing
  // reaches the network.
  page.on('request', (request) => {
    if (request.url().startsWith('file:')) {
      request.continue();
    } else {
      request.abort();
    }
  });
  return page;
}

async function shoot(page, szFile, viewport) {
  await page.setViewport(viewport);
  await page.goto(url.pathToFileURL(szFile).href, {waitUntil: 'load', timeout: kTimeoutMs});
  return page.screenshot({fullPage: true, type: 'png', captureBeyondViewport: true});
}

async function main() {
  const [szChromium, szFailures, szBefore, ...aAfter] = process.argv.slice(2);
  if (!szBefore || aAfter.length === 0) {
    throw new Error('usage: node pixels.js CHROMIUM FAILURES BEFORE_DIR AFTER_DIR...');
  }
  const szProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'quillon-pixels-'));
  const browser = await puppeteer.launch({
    executablePath: szChromium,
    headless: true,
    userDataDir: szProfile,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--hide-scrollbars',
           '--font-render-hinting=none'],
    protocolTimeout: kTimeoutMs * 2,
  });
  let nDiffer = 0;
  let nUnsteady = 0;
  let nSame = 0;
  try {
    const page = await openTab(browser);
    for (const szPage of pagesUnder(szBefore)) {
      for (const viewport of kViewports) {
        const szWhat = `${szPage} at ${viewport.width} px`;
        const before = await shoot(page, path.join(szBefore, szPage), viewport);
        const again = await shoot(page, path.join(szBefore, szPage), viewport);
        if (!before.equals(again)) {
          console.log(`unsteady ${szWhat}: two loads differ, not compared`);
          nUnsteady++;
          continue;
        }
        for (const szAfter of aAfter) {
          const after = await shoot(page, path.join(szAfter, szPage), viewport);
          const szLabel = `${szWhat}, ${path.basename(szAfter)}`;
          if (before.equals(after)) {
            console.log(`same     ${szLabel}`);
            nSame++;
            continue;
          }
          nDiffer++;
          const szStem = path.join(szFailures, `${path.basename(szAfter)}-${viewport.name}-` +
                                   szPage.replace(/[\/\\]/g, '_'));
          fs.mkdirSync(szFailures, {recursive: true});
          fs.writeFileSync(`${szStem}.before.png`, before);
          fs.writeFileSync(`${szStem}.after.png`, after);
          console.log(`DIFFERS  ${szLabel}: ${szStem}.{before,after}.png`);
        }
      }
    }
  } finally {
    await browser.close();
    fs.rmSync(szProfile, {recursive: true, force: true});
  }
  console.log(`${nSame} same, ${nDiffer} differ, ${nUnsteady} unsteady`);
  return nDiffer === 0 ? 0 : 1;
}

main().then((nStatus) => process.exit(nStatus), (err) => {
  console.error(`pixels.js: ${err.message}`);
  process.exit(2);
});
