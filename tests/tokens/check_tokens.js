// Reads the scripts and styles of pages before and after formatting and
// checks that formatting changed nothing their language reads: JavaScript's
// tokens (Debian's node-acorn, values and types, comments left out) and
// CSS's tokens (@csstools/css-tokenizer, white space and comments left out)
// are the same, a script or style of any other type is unchanged, and the
// text differs at most in blanks at line starts. A block that moved must
// end with its end tag at its start tag's column, when the end tag begins
// its line. parse5 finds the elements where a browser does.
//
//   node check_tokens.js PAIRS
//
// PAIRS is a file of lines "PAGE<tab>FORMATTED". Prints a line for each
// fault and a summary; the status is 1 when there is a fault.
'use strict';
const fs = require('node:fs');
const acorn = require('acorn');
const parse5 = require('parse5');
const cssTokenizer = require('@csstools/css-tokenizer');

const kHtml = 'http://www.w3.org/1999/xhtml';

const kJavaScriptTypes = new Set([
  'application/ecmascript', 'application/javascript', 'application/x-ecmascript',
  'application/x-javascript', 'text/ecmascript', 'text/javascript', 'text/javascript1.0',
  'text/javascript1.1', 'text/javascript1.2', 'text/javascript1.3', 'text/javascript1.4',
  'text/javascript1.5', 'text/jscript', 'text/livescript', 'text/x-ecmascript',
  'text/x-javascript',
]);

// 'script', 'module', 'css' or 'data', as a browser decides from the tag.
function languageOf(element) {
  const attr = (name) => {
    const a = element.attrs.find((x) => x.name === name);
    return a === undefined ? undefined : a.value;
  };
  if (element.nodeName === 'style') {
    const type = attr('type');
    return type === undefined || type === '' || type.toLowerCase() === 'text/css' ? 'css' : 'data';
  }
  let type = attr('type');
  if (type === undefined || type === '') {
    const language = attr('language');
    if (language === undefined || language === '') return 'script';
    type = 'text/' + language;
  }
  type = type.replace(/^[ \t\n\f\r]+|[ \t\n\f\r]+$/g, '').toLowerCase();
  if (kJavaScriptTypes.has(type)) return 'script';
  return type === 'module' ? 'module' : 'data';
}

// Every HTML script and style element, in document order, with its text and
// where its tags stand.
function blocksOf(html) {
  const doc = parse5.parse(html, {sourceCodeLocationInfo: true});
  const aBlocks = [];
  const walk = (node) => {
    if ((node.nodeName === 'script' || node.nodeName === 'style') && node.namespaceURI === kHtml) {
      aBlocks.push({
        name: node.nodeName,
        attrs: node.attrs.map((a) => `${a.name}=${a.value}`).join('\u0000'),
        text: node.childNodes.map((c) => c.value || '').join(''),
        language: languageOf(node),
        loc: node.sourceCodeLocation,
      });
    }
    for (const child of node.childNodes || []) walk(child);
    if (node.content) walk(node.content);
  };
  walk(doc);
  return aBlocks;
}

function javaScriptTokens(text, language) {
  const aTokens = [];
  const tokenizer = acorn.tokenizer(text, {
    ecmaVersion: 'latest',
    sourceType: language === 'module' ? 'module' : 'script',
    allowHashBang: true,
    allowReturnOutsideFunction: true,
    allowAwaitOutsideFunction: true,
  });
  for (const token of tokenizer) aTokens.push(`${token.type.label}\u0000${token.value}`);
  return aTokens;
}

function cssTokens(text) {
  return cssTokenizer.tokenize({css: text})
      .filter((t) => !cssTokenizer.isTokenWhiteSpaceOrComment(t))
      .map((t) => `${t[0]}\u0000${t[1]}`);
}

function tokensOf(block) {
  return block.language === 'css' ? cssTokens(block.text) : javaScriptTokens(block.text, block.language);
}

const withoutLineStartBlanks = (text) => text.replace(/^[ \t]+/gm, '');

// The column of the tag at (line, col) when only blanks stand before it on
// its line, else null. A tab is one level: kUnit columns, the unit the pages
// are formatted with.
const kUnit = 2;
function columnOf(aLines, line, col) {
  const szBefore = aLines[line - 1].slice(0, col - 1);
  if (!/^[ \t]*$/.test(szBefore)) return null;
  return szBefore.length + (kUnit - 1) * (szBefore.split('\t').length - 1);
}

function decode(buf) {
  try {
    return new TextDecoder('utf-8', {fatal: true}).decode(buf);
  } catch {
    return buf.toString('latin1');
  }
}

function main() {
  const aPairs = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean);
  const count = {pages: 0, scripts: 0, styles: 0, data: 0, moved: 0, aligned: 0, behindCode: 0,
                 faults: 0};
  const fault = (page, what) => {
    count.faults++;
    console.log(`FAIL ${page}: ${what}`);
  };
  for (const pair of aPairs) {
    const [szPage, szFormatted] = pair.split('\t');
    count.pages++;
    const szOut = decode(fs.readFileSync(szFormatted));
    const aBefore = blocksOf(decode(fs.readFileSync(szPage)));
    const aAfter = blocksOf(szOut);
    const aOutLines = szOut.split('\n');
    if (aBefore.length !== aAfter.length) {
      fault(szPage, `${aBefore.length} scripts and styles became ${aAfter.length}`);
      continue;
    }
    aBefore.forEach((before, i) => {
      const after = aAfter[i];
      const where = `${before.name} ${i} (line ${before.loc.startLine})`;
      if (before.name !== after.name || before.attrs !== after.attrs) {
        fault(szPage, `${where}: its tag changed`);
        return;
      }
      if (before.language === 'css') count.styles++;
      else if (before.language === 'data') count.data++;
      else count.scripts++;
      if (before.text === after.text) return;
      count.moved++;
      if (before.language === 'data') {
        fault(szPage, `${where}: content of type data changed`);
        return;
      }
      if (withoutLineStartBlanks(before.text) !== withoutLineStartBlanks(after.text)) {
        fault(szPage, `${where}: changed beyond blanks at line starts`);
        return;
      }
      let aWant;
      try {
        aWant = tokensOf(before);
      } catch (err) {
        // Not JavaScript acorn reads: its tokens cannot be compared.
        fault(szPage, `${where}: moved, but acorn cannot read it (${err.message})`);
        return;
      }
      let aGot;
      try {
        aGot = tokensOf(after);
      } catch (err) {
        fault(szPage, `${where}: acorn cannot read it after formatting (${err.message})`);
        return;
      }
      const j = aWant.findIndex((t, k) => t !== aGot[k]);
      if (j >= 0 || aWant.length !== aGot.length) {
        const k = j >= 0 ? j : Math.min(aWant.length, aGot.length);
        fault(szPage, `${where}: token ${k} ${JSON.stringify(aWant[k])} became ${JSON.stringify(aGot[k])}`);
        return;
      }
      const start = after.loc.startTag;
      const end = after.loc.endTag;
      if (!end) return;
      const nEndColumn = columnOf(aOutLines, end.startLine, end.startCol);
      if (nEndColumn === null) {
        count.behindCode++;
        return;
      }
      if (nEndColumn !== columnOf(aOutLines, start.startLine, start.startCol)) {
        fault(szPage, `${where}: the end tag on line ${end.startLine} is not at the start tag's column`);
        return;
      }
      count.aligned++;
    });
  }
  console.log(`${count.pages} pages: ${count.scripts} scripts and ${count.styles} styles read, ` +
              `${count.data} of other types; ${count.moved} blocks moved, tokens unchanged; ` +
              `${count.aligned} end tags at their start tag's column, ${count.behindCode} behind code; ` +
              `${count.faults} faults`);
  process.exit(count.faults > 0 ? 1 : 0);
}

main();
