// The html layout must change nothing a browser reads. For each generated
// document (adversarial.js) this formats it with each layout below and checks
// in Chromium that what a reader sees, every element with its attributes, and
// the text of scripts and styles are the same as before; and that formatting
// the result again changes no byte.
//
//   node run_test.js QUILLON CHROMIUM [COUNT] [SEED] [KEEP_DIR]
//
// checkDocuments() does the same for any documents (html5lib_test.js).
//
// Failing documents are left in KEEP_DIR (default: a folder under the
// system's temporary folder) beside what each run made of them.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {spawn, spawnSync} = require('node:child_process');
const {generate} = require('./adversarial.js');
const {openBrowser, snapshot, snapshotMany, renderAll, firstDifference} =
    require('./browser_render.js');

const kPrinted = 15;  // failures told in full; the rest are counted

const kLayouts = [
  {aWords: ['2', 'D', 'D', 'D', 'html']},
  // HTML's own element sets, where the binary has them.
  {aWords: ['2', 'H', 'H', 'H', 'html'], bNeedsHtmlSets: true},
  // A narrow width lays out nearly every element that would stay whole.
  {aWords: ['2', 'H', 'H', 'H', 'html,w40'], bNeedsHtmlSets: true},
];

// Formats every document of szFrom into szTo with two shell loops side by
// side, one a core: node spends tens of milliseconds on each process it
// starts, the shell one or two. Returns the names whose run failed.
async function formatFolder(szQuillon, aWords, szFrom, szTo, aNames) {
  fs.mkdirSync(szTo, {recursive: true});
  const szLoop = 'q=$1; from=$2; to=$3; shift 3; ' +
                 'while read -r f; do "$q" "$@" < "$from/$f" > "$to/$f" || echo "$f"; done';
  const nHalf = Math.ceil(aNames.length / 2);
  const aOut = await Promise.all([aNames.slice(0, nHalf), aNames.slice(nHalf)].map((aPart) =>
    new Promise((resolve, reject) => {
      const child = spawn('bash', ['-c', szLoop, 'loop', szQuillon, szFrom, szTo, ...aWords]);
      let szOut = '';
      let szErr = '';
      child.stdout.on('data', (chunk) => szOut += chunk);
      child.stderr.on('data', (chunk) => szErr += chunk);
      child.on('error', reject);
      child.on('close', (nStatus) => nStatus === 0 ? resolve(szOut) :
          reject(new Error(`the formatting loop failed: ${szErr}`)));
      child.stdin.end(aPart.join('\n') + '\n');
    })));
  return new Set(aOut.join('\n').split('\n').filter(Boolean));
}

// A binary that does not know H reads it as a list holding the name "h", and
// leaves this document as it is; one that knows it indents the section.
function knowsHtmlSets(szQuillon) {
  const szProbe = '<section>\n<div>\n<p>x</p>\n</div>\n</section>\n';
  const r = spawnSync(szQuillon, ['2', 'H', 'H', 'H', 'html'], {input: szProbe});
  return r.status === 0 && r.stdout.toString() !== szProbe;
}

// Formats each of aInputs with each layout, compares them in Chromium and
// says what differs; szWhere names a document in a message (its index i is
// passed). With bWorkNeeded, a layout that leaves most documents unchanged
// fails: generated documents are made to give it work. nBatch documents are
// read in one round trip (snapshotMany), for many small ones; aLayouts are
// the command lines to check (kLayouts by default). Returns whether
// every document read the same and settled.
async function checkDocuments(szQuillon, szChromium, aInputs, szWhere, szKeep,
                              {bWorkNeeded = true, nBatch = 1, aLayouts = kLayouts} = {}) {
  const nCount = aInputs.length;
  const szWork = fs.mkdtempSync(path.join(os.tmpdir(), 'quillon-browser-'));
  const szKeepDir = szKeep || path.join(szWork, 'failures');
  // Failures of a former run would mislead.
  fs.rmSync(szKeepDir, {recursive: true, force: true});

  const aNames = [];
  fs.mkdirSync(path.join(szWork, 'in'));
  for (let i = 0; i < nCount; i++) {
    aNames.push(`${String(i).padStart(5, '0')}.html`);
    fs.writeFileSync(path.join(szWork, 'in', aNames[i]), aInputs[i]);
  }

  const aRuns = [];
  for (const [nLayout, layout] of aLayouts.entries()) {
    if (layout.bNeedsHtmlSets && !knowsHtmlSets(szQuillon)) {
      console.log(`note: quillon ${layout.aWords.join(' ')} skipped: this binary does not know ` +
                  'the H lists yet (a probe document came back unchanged)');
      continue;
    }
    const szName = layout.aWords.join(' ');
    // One folder a layout: two of them share their lists.
    const szDir = path.join(szWork, `${layout.aWords[1]}${nLayout}`);
    const refused =
        await formatFolder(szQuillon, layout.aWords, path.join(szWork, 'in'), `${szDir}.1`, aNames);
    const refusedAgain =
        await formatFolder(szQuillon, layout.aWords, `${szDir}.1`, `${szDir}.2`, aNames);
    aRuns.push({szName, szDir, refused, refusedAgain, failures: new Map(), nUnchanged: 0});
  }

  const browser = await openBrowser(szChromium);
  let nUnread = 0;
  try {
    const checkOne = async (page, i, snap) => {
      let before;
      try {
        before = await snap(aInputs[i]);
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
          szDiff = firstDifference(before, await snap(szOnce));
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
    };
    const nBatches = Math.ceil(nCount / nBatch);
    await renderAll(browser, nBatches, async (page, b) => {
      const aIndices = [];
      for (let i = b * nBatch; i < Math.min(nCount, (b + 1) * nBatch); i++) aIndices.push(i);
      // A batch is read in one round trip; what it could not read is read
      // alone, where an error names its document.
      const snaps = new Map();
      if (nBatch > 1) {
        const aHtml = [];
        for (const i of aIndices) {
          aHtml.push(aInputs[i]);
          for (const run of aRuns) {
            if (!run.refused.has(aNames[i])) {
              aHtml.push(fs.readFileSync(path.join(`${run.szDir}.1`, aNames[i]), 'utf8'));
            }
          }
        }
        try {
          const aSnaps = await snapshotMany(page, aHtml);
          aHtml.forEach((szHtml, j) => snaps.set(szHtml, aSnaps[j]));
        } catch (err) {
          console.log(`note: batch ${b} read one document at a time: ${err.message}`);
        }
      }
      const snap = (szHtml) => snaps.has(szHtml) ? snaps.get(szHtml) : snapshot(page, szHtml);
      for (const i of aIndices) await checkOne(page, i, snap);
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
        console.log(`FAIL document ${i} (${szWhere(i)}), quillon ${run.szName}: ${szWhat}`);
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
    if (bWorkNeeded && run.nUnchanged > nCount / 2) {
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
  return !bFailed;
}

async function main() {
  const [szQuillon, szChromium, szCount = '1000', szSeed = '1', szKeep] = process.argv.slice(2);
  const nSeed = Number(szSeed);
  const aInputs = [];
  for (let i = 0; i < Number(szCount); i++) aInputs.push(generate(nSeed, i));
  const bPassed =
      await checkDocuments(szQuillon, szChromium, aInputs, () => `seed ${nSeed}`, szKeep);
  process.exit(bPassed ? 0 : 1);
}

module.exports = {checkDocuments, kLayouts};

if (require.main === module) {
  main().catch((err) => {
    console.error(`run_test.js: ${err.stack || err.message}`);
    process.exit(1);
  });
}
