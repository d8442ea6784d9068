// The html5lib tree-construction documents, each formatted with the html
// layout and compared in Chromium before and after, as run_test.js compares
// generated ones: what a reader sees, every element with its attributes, the
// text of scripts and styles, and a second run changing nothing. These are
// the parser's own corner cases (misnested formatting, tables, foreign
// content, malformed tags), written by the people who specified it.
//
//   node html5lib_test.js QUILLON CHROMIUM DAT_DIR [KEEP_DIR]
//
// Every #data of every *.dat file under DAT_DIR, but for fragments (they
// are parsed in a context element, not as a page) and those that need
// scripting on (Chromium runs here without JavaScript).
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const {checkDocuments, kLayouts} = require('./run_test.js');

// The tests of one .dat file: {szData, bFragment, bScriptOn, nLine}.
function readDat(szText) {
  const aTests = [];
  const aLines = szText.split('\n');
  let test = null;
  let szSection = '';
  for (let i = 0; i < aLines.length; i++) {
    const szLine = aLines[i];
    if (szLine === '#data') {
      test = {aData: [], bFragment: false, bScriptOn: false, nLine: i + 1};
      aTests.push(test);
      szSection = 'data';
      continue;
    }
    if (test && /^#[a-z-]+$/.test(szLine)) {
      szSection = szLine.slice(1);
      if (szSection === 'document-fragment') test.bFragment = true;
      if (szSection === 'script-on') test.bScriptOn = true;
      continue;
    }
    if (szSection === 'data') test.aData.push(szLine);
  }
  // The data ends at the line before the next section: its last line end
  // belongs to the file's layout, not to the document.
  return aTests.map((t) => ({...t, szData: t.aData.join('\n')}));
}

function findDat(szDir) {
  const aFiles = [];
  for (const entry of fs.readdirSync(szDir, {withFileTypes: true})) {
    const szPath = path.join(szDir, entry.name);
    if (entry.isDirectory()) aFiles.push(...findDat(szPath));
    else if (entry.name.endsWith('.dat')) aFiles.push(szPath);
  }
  return aFiles.sort();
}

async function main() {
  const [szQuillon, szChromium, szDatDir, szKeep] = process.argv.slice(2);
  const aInputs = [];
  const aWhere = [];
  let nLeftOut = 0;
  for (const szFile of findDat(szDatDir)) {
    for (const t of readDat(fs.readFileSync(szFile, 'utf8'))) {
      if (t.bFragment || t.bScriptOn) {
        nLeftOut++;
        continue;
      }
      aInputs.push(t.szData);
      aWhere.push(`${path.relative(szDatDir, szFile)}:${t.nLine}`);
    }
  }
  console.log(`${aInputs.length} documents (${nLeftOut} fragments or scripted ones left out)`);
  if (aInputs.length === 0) throw new Error(`no tree-construction tests found in ${szDatDir}`);
  // Most documents are a line or two: read 40 in each round trip. The
  // layouts without a width: a width lays out nothing on lines this short.
  const aLayouts = kLayouts.filter((layout) => !layout.aWords[4].includes(',w'));
  const bPassed = await checkDocuments(szQuillon, szChromium, aInputs, (i) => aWhere[i], szKeep,
                                       {bWorkNeeded: false, nBatch: 40, aLayouts});
  process.exit(bPassed ? 0 : 1);
}

main().catch((err) => {
  console.error(`html5lib_test.js: ${err.stack || err.message}`);
  process.exit(1);
});
