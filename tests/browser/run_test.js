// The html layout must change nothing a browser reads. For each generated
// document (adversarial.js) this formats it with each layout below and checks
// in Chromium that what a reader sees, every element with its attributes, and
// the text of scripts and styles are the same as before; and that formatting
// the result again changes no byte.
//
//   node run_test.js QUILLON CHROMIUM [COUNT] [SEED] [KEEP_DIR]
//
// Failing documents are left in KEEP_DIR (default: a folder under the
// system's temporary folder) beside what each run made of them.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {spawnSync} = require('node:child_process');
const {generate} = require('./adversarial.js');
const {openBrowser, snapshot, renderAll, firstDifference} = require('./browser_render.js');

const [szQuillon, szChromium, szCount = '1000', szSeed = '1', szKeep] = process.argv.slice(2);
const kPrinted = 15;  // failures told in full; the rest are counted

const kLayouts = [
  {aWords: ['2', 'D', 'D', 'D', 'html']},
  // HTML's own element sets, where the binary has them.
  {aWords: ['2', 'H', 'H', 'H', 'html'], bNeedsHtmlSets: true},
  // A narrow width lays out nearly every element that would stay whole.
  {aWords: ['2', 'H', 'H', 'H', 'html,w40'], bNeedsHtmlSets: true},
];

// Formats every document of szFrom into szTo with one shell loop: node
// spends tens of milliseconds on each process it starts, the shell one or
// two. Returns the names whose run failed.
function formatFolder(aWords, szFrom, szTo, aNames) {
  fs.mkdirSync(szTo, {recursive: true});
  const szLoop = 'q=$1; from=$2; to=$3; shift 3; ' +
                 'while read -r f; do "$q" "$@" < "$from/$f" > "$to/$f" || echo "$f"; done';
  const r = spawnSync('bash', ['-c', szLoop, 'loop', szQuillon, szFrom, szTo, ...aWords],
                      {input: aNames.join('\n') + '\n', maxBuffer: 1 << 26});
  if (r.status !== 0) throw new Error(`the formatting loop failed: ${r.stderr}`);
  return new Set(r.stdout.toString().split('\n').filter(Boolean));
}

// A binary that does not know H reads it as a list holding the name "h", and
// leaves this document as it is; one that knows it indents the section.
function knowsHtmlSets() {
  const szProbe = '<section>\n<div>\n<p>x</p>\n</div>\n</section>\n';
  const r = spawnSync(szQuillon, ['2', 'H', 'H', 'H', 'html'], {input: szProbe});
  return r.status === 0 && r.stdout.toString() !== szProbe;
}

async function main() {
  const nCount = Number(szCount);
  const nSeed = Number(szSeed);
  const szWork = fs.mkdtempSync(path.join(os.tmpdir(), 'quillon-browser-'));
  const szKeepDir = szKeep || path.join(szWork, 'failures');
  // Failures of a former run would mislead.
  fs.rmSync(szKeepDir, {recursive: true, force: true});

  const aNames = [];
  const aInputs = [];
  fs.mkdirSync(path.join(szWork, 'in'));
  for (let i = 0; i < nCount; i++) {
    aNames.push(`${String(i).padStart(5, '0')}.html`);
    aInputs.push(generate(nSeed, i));
    fs.writeFileSync(path.join(szWork, 'in', aNames[i]), aInputs[i]);
  }

  const aRuns = [];
  for (const layout of kLayouts) {
    if (layout.bNeedsHtmlSets && !knowsHtmlSets()) {
      console.log(`note: quillon ${layout.aWords.join(' ')} skipped: this binary does not know ` +
                  'the H lists yet (a probe document came back unchanged)');
      continue;
    }
    const szName = layout.aWords.join(' ');
    const szDir = path.join(szWork, layout.aWords[1]);
    const refused = formatFolder(layout.aWords, path.join(szWork, 'in'), `${szDir}.1`, aNames);
    const refusedAgain = formatFolder(layout.aWords, `${szDir}.1`, `${szDir}.2`, aNames);
    aRuns.push({szName, szDir, refused, refusedAgain, failures: new Map(), nUnchanged: 0});
  }

  const browser = await openBrowser(szChromium);
  let nUnread = 0;
  try {
    await renderAll(browser, nCount, async (page, i) => {
      let before;
      try {
        before = await snapshot(page, aInputs[i]);
      } catch (err) {
        // Not the formatter's fault: said, and left out.
        console.log(`note: document ${i} could not be read before formatting: ${err.message}`);
        nUnread++;
        return;
      }
      for (const run of aRuns) {
        if (run.refused.has(aNames[i])) {
          run.failures.set(i, 'status: quillon failed');
          continue;
        }
        const szOnce = fs.readFileSync(path.join(`${run.szDir}.1`, aNames[i]), 'utf8');
        if (szOnce === aInputs[i]) run.nUnchanged++;
        let szDiff;
        try {
          szDiff = firstDifference(before, await snapshot(page, szOnce));
        } catch (err) {
          szDiff = `error: ${err.message}`;
        }
        if (szDiff) {
          run.failures.set(i, szDiff);
        } else if (run.refusedAgain.has(aNames[i]) ||
                   fs.readFileSync(path.join(`${run.szDir}.2`, aNames[i]), 'utf8') !== szOnce) {
          run.failures.set(i, 'settle: a second run changes the output');
        }
      }
    });
  } finally {
    await browser.close();
  }

  // A few unreadable documents are the machine's trouble; many would leave
  // the check proving little.
  let bFailed = nUnread > nCount / 100;
  if (bFailed) console.log(`FAIL ${nUnread} documents could not be read in Chromium at all`);
  let nPrinted = 0;
  let nPassed = 0;
  for (const run of aRuns) {
    const kinds = {};
    for (const [i, szWhat] of [...run.failures].sort((a, b) => a[0] - b[0])) {
      const szKind = szWhat.split(/[[:]/)[0];
      kinds[szKind] = (kinds[szKind] || 0) + 1;
      if (nPrinted++ < kPrinted) {
        console.log(`FAIL document ${i} (seed ${nSeed}), quillon ${run.szName}: ${szWhat}`);
      }
      fs.mkdirSync(szKeepDir, {recursive: true});
      fs.copyFileSync(path.join(szWork, 'in', aNames[i]), path.join(szKeepDir, aNames[i]));
      for (const n of [1, 2]) {
        const szOut = path.join(`${run.szDir}.${n}`, aNames[i]);
        const szTag = `${path.basename(run.szDir)}.${n}`;
        if (fs.existsSync(szOut)) {
          fs.copyFileSync(szOut, path.join(szKeepDir, aNames[i].replace('.html', `.${szTag}.html`)));
        }
      }
    }
    const nFailed = run.failures.size;
    nPassed += nCount - nFailed;
    const szKinds = Object.entries(kinds).map(([k, n]) => `${k} ${n}`).join(', ');
    console.log(`quillon ${run.szName}: ${nCount - nFailed} of ${nCount} documents read the ` +
                'same in Chromium and settle' + (nFailed ? ` (failed: ${szKinds})` : '') +
                `; ${run.nUnchanged} left unchanged`);
    if (nFailed) bFailed = true;
    // Documents the layout leaves alone prove nothing about it.
    if (run.nUnchanged > nCount / 2) {
      console.log(`FAIL quillon ${run.szName} left most documents unchanged: the generator no ` +
                  'longer gives the layout work');
      bFailed = true;
    }
  }
  if (fs.existsSync(szKeepDir)) {
    console.log(`failing documents (NAME.html) and the runs' outputs (NAME.D.1.html, ...): ` +
                szKeepDir);
  }
  fs.rmSync(path.join(szWork, 'in'), {recursive: true, force: true});
  for (const run of aRuns) {
    for (const n of [1, 2]) fs.rmSync(`${run.szDir}.${n}`, {recursive: true, force: true});
  }
  if (!fs.existsSync(szKeepDir)) fs.rmSync(szWork, {recursive: true, force: true});
  console.log(`${nPassed} passed, ${aRuns.length * nCount - nPassed} failed`);
  process.exit(bFailed ? 1 : 0);
}

main().catch((err) => {
  console.error(`run_test.js: ${err.stack || err.message}`);
  process.exit(1);
});
