// Compares a formatted page's indentation with its element nesting as a
// browser parses it (parse5), for bench/structure_score.py.
//
//   node structure.mjs LIST
//
// LIST is a file of lines "PAGE<tab>UNIT": UNIT is the tool's indentation
// step in columns, 0 to take the smallest indentation of a tag line. For each
// page one JSON line goes to standard output:
//   {page, pairs, agree, maxLevel, maxDepth, lines, misses: {"dt>span up/same": n}}
// pairs: consecutive lines that begin with a start tag (lines in between that
// begin otherwise are passed over); agree: those pairs whose indentation moves
// the way element depth moves (up, same or down). Lines inside pre, textarea,
// listing and plaintext are left out: what they show is the page's own text,
// not the tool's choice. maxLevel: the deepest indentation of a line that
// begins with a start or end tag, in UNITs; maxDepth: the deepest element,
// with <html> at 0.
import { readFileSync } from "node:fs";
import { TextDecoder } from "node:util";
import { parse } from "parse5";

const utf8 = new TextDecoder("utf-8", { fatal: true });
const KEEP = new Set(["pre", "textarea", "listing", "plaintext"]);

function decode(buf) {
  try {
    return utf8.decode(buf);
  } catch {
    return buf.toString("latin1");
  }
}

// startOffset of each element's start tag and end tag -> where it sits.
function mapTags(doc) {
  const starts = new Map();
  const ends = new Map();
  let maxDepth = 0;
  // An explicit stack: documentation pages nest deep enough to matter, and
  // a staircase page deeper still.
  const stack = [];
  for (const child of doc.childNodes || []) stack.push([child, 0, false]);
  while (stack.length) {
    const [node, depth, bKept] = stack.pop();
    if (!node.tagName) continue;
    maxDepth = Math.max(maxDepth, depth);
    const loc = node.sourceCodeLocation;
    const bKeepsInside = bKept || KEEP.has(node.tagName);
    if (loc) {
      starts.set(loc.startOffset, { depth, name: node.tagName, bKept });
      // The blanks before </pre> belong to the pre's text.
      if (loc.endTag) ends.set(loc.endTag.startOffset, { depth, name: node.tagName, bKept: bKeepsInside });
    }
    const kids = node.tagName === "template" && node.content ? node.content.childNodes : node.childNodes;
    for (let i = (kids || []).length - 1; i >= 0; i--) stack.push([kids[i], depth + 1, bKeepsInside]);
  }
  return { starts, ends, maxDepth };
}

function indentWidth(szText, iFrom, iTo) {
  let n = 0;
  for (let i = iFrom; i < iTo; i++) n = szText[i] === "\t" ? n + 8 - (n % 8) : n + 1;
  return n;
}

const isLetter = (c) => (c >= "a" && c <= "z") || (c >= "A" && c <= "Z");

function measure(szText, nUnit) {
  const doc = parse(szText, { sourceCodeLocationInfo: true });
  const { starts, ends, maxDepth } = mapTags(doc);
  const aStartLines = [];
  let nMaxIndent = 0;
  let nMinIndent = Infinity;
  let nLines = 0;
  for (let iLine = 0; iLine < szText.length; ) {
    let iEnd = szText.indexOf("\n", iLine);
    if (iEnd < 0) iEnd = szText.length;
    nLines++;
    let i = iLine;
    while (i < iEnd && (szText[i] === " " || szText[i] === "\t")) i++;
    if (szText[i] === "<") {
      const bEnd = szText[i + 1] === "/";
      const tag = bEnd ? ends.get(i) : isLetter(szText[i + 1] || "") ? starts.get(i) : undefined;
      if (tag && !tag.bKept) {
        const nIndent = indentWidth(szText, iLine, i);
        nMaxIndent = Math.max(nMaxIndent, nIndent);
        if (nIndent > 0) nMinIndent = Math.min(nMinIndent, nIndent);
        if (!bEnd) aStartLines.push({ nIndent, depth: tag.depth, name: tag.name });
      }
    }
    iLine = iEnd + 1;
  }
  const sign = (n) => (n > 0 ? "up" : n < 0 ? "down" : "same");
  let nAgree = 0;
  const misses = {};
  for (let k = 1; k < aStartLines.length; k++) {
    const a = aStartLines[k - 1];
    const b = aStartLines[k];
    const szWant = sign(b.depth - a.depth);
    const szGot = sign(b.nIndent - a.nIndent);
    if (szWant === szGot) {
      nAgree++;
    } else {
      const szKey = `${a.name}>${b.name} ${szWant}/${szGot}`;
      misses[szKey] = (misses[szKey] || 0) + 1;
    }
  }
  const nStep = nUnit > 0 ? nUnit : Number.isFinite(nMinIndent) ? nMinIndent : 1;
  return {
    pairs: Math.max(0, aStartLines.length - 1),
    agree: nAgree,
    maxLevel: Math.floor(nMaxIndent / nStep),
    maxDepth,
    lines: nLines,
    misses,
  };
}

for (const szLine of readFileSync(process.argv[2], "utf8").split("\n")) {
  if (!szLine) continue;
  const [szPage, szUnit] = szLine.split("\t");
  let result;
  try {
    result = measure(decode(readFileSync(szPage)), Number(szUnit));
  } catch (err) {
    result = { error: String(err.message).split("\n")[0] };
  }
  process.stdout.write(JSON.stringify({ page: szPage, ...result }) + "\n");
}
