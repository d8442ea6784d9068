// Compares a formatted template's indentation with its combined template
// and element depth, for bench/templates_corpus.py.
//
//   node template_structure.mjs LIST
//
// LIST is a file of lines "PAGE<tab>DIALECT" (django, jinja, twig,
// nunjucks, handlebars, go). For each page one JSON line goes to standard
// output: {page, pairs, agree, misses: {"kind>kind up/same": n}}.
// pairs: consecutive lines that begin with a template tag or a start tag
// (lines in between that begin otherwise are passed over); agree: those
// pairs whose indentation moves the way the combined depth moves (up, same
// or down). The element depth is parse5's, on the page as a browser would
// read it with the constructs as text; the template depth comes from a
// stack of the dialect's blocks, kept here apart from the formatter's own
// tables: an opener counts before it opens, a middle at its opener's depth,
// a closer after it closes. Lines inside pre, textarea, script, style, raw
// blocks and comments are left out: their blanks are the author's.
import { readFileSync } from "node:fs";
import { parse } from "parse5";

const KEEP = new Set(["pre", "textarea", "listing", "plaintext", "script", "style"]);

// Each dialect's block words: opener -> closer, and the middles.
const CURLY = {
  django: {
    open: "autoescape block cache filter for if ifchanged ifequal ifnotequal localize localtime spaceless timezone with",
    raw: "comment verbatim blocktrans blocktranslate",
    middle: "else elif empty",
  },
  jinja: { open: "autoescape block call filter for if macro set with", raw: "raw trans", middle: "else elif" },
  twig: {
    open: "apply autoescape block cache embed filter for if macro sandbox set spaceless with",
    raw: "verbatim trans",
    middle: "else elseif",
  },
  nunjucks: { open: "block call filter for if macro set asyncEach asyncAll", raw: "raw verbatim", middle: "else elif elseif" },
};
const CLOSER_OF = { asyncEach: "endeach", asyncAll: "endall" };

// The constructs of a page in order: {start, end, role, key}.
function constructs(szText, szDialect) {
  const out = [];
  const words = CURLY[szDialect];
  const re = words
    ? /\{%[-+~]?\s*([A-Za-z_]\w*)([\s\S]*?)%\}|\{\{[\s\S]*?\}\}|\{#[\s\S]*?#\}/g
    : szDialect === "handlebars"
      ? /\{\{\{\{(\/?)([^}\s]+)[\s\S]*?\}\}\}\}|\{\{!--[\s\S]*?--\}\}|\{\{~?([#^\/]?)\s*([>*]?)\s*([^\s}~(]*)([\s\S]*?)\}\}/g
      : /\{\{(-\s)?\s*(\/\*[\s\S]*?\*\/\s*-?\}\}|([A-Za-z_]\w*)[\s\S]*?\}\})/g;
  const opens = words ? new Set(words.open.split(" ")) : null;
  const raws = words ? new Set(words.raw.split(" ")) : null;
  const middles = words ? new Set(words.middle.split(" ")) : null;
  let m;
  while ((m = re.exec(szText))) {
    const c = { start: m.index, end: m.index + m[0].length, role: "", key: "" };
    if (words) {
      const w = m[1];
      if (m[0].startsWith("{%")) {
        c.role = "tag";
        if (raws.has(w)) {
          c.role = "raw";
          c.key = "end" + w;
        } else if (opens.has(w)) {
          const bAssign = w === "set" && m[2].includes("=");
          const bShort = w === "block" && szDialect === "twig" && m[2].trim().split(/\s+/).length > 1;
          if (!bAssign && !bShort) {
            c.role = "open";
            c.key = CLOSER_OF[w] || "end" + w;
          }
        } else if (middles.has(w)) {
          c.role = "middle";
        } else if (w.startsWith("end")) {
          c.role = "close";
          c.key = w;
        }
      }
    } else if (szDialect === "handlebars") {
      if (m[0].startsWith("{{{{")) {
        c.role = m[1] ? "rawclose" : "raw";
        c.key = m[2];
      } else if (m[0].startsWith("{{!")) {
        c.role = "";
      } else if (m[3] === "#" || (m[3] === "^" && m[5])) {
        c.role = "open";
        c.key = m[5];
      } else if (m[3] === "^" || (!m[3] && m[5] === "else")) {
        c.role = "middle";
      } else if (m[3] === "/") {
        c.role = "close";
        c.key = m[5];
      } else if (!m[3] && (m[5] === ">" || m[4] === ">")) {
        c.role = "tag";
      }
    } else {
      const w = m[3] || "";
      if (["if", "range", "with", "define", "block"].includes(w)) c.role = "open";
      else if (w === "else") c.role = "middle";
      else if (w === "end") c.role = "close";
      else if (w === "template") c.role = "tag";
    }
    out.push(c);
  }
  return out;
}

// Element depth: parse5's start tags by offset, and the stretches inside
// elements whose content keeps its blanks.
function mapElements(szText) {
  const doc = parse(szText, { sourceCodeLocationInfo: true });
  const starts = new Map();
  const kept = [];
  const spans = [];
  const stack = [];
  for (const child of doc.childNodes || []) stack.push([child, 0]);
  while (stack.length) {
    const [node, depth] = stack.pop();
    if (!node.tagName) continue;
    const loc = node.sourceCodeLocation;
    if (loc) {
      starts.set(loc.startOffset, depth);
      const iInside = loc.startTag ? loc.startTag.endOffset : loc.startOffset;
      const iEnd = loc.endTag ? loc.endTag.startOffset : loc.endOffset;
      spans.push([iInside, iEnd, depth]);
      if (KEEP.has(node.tagName)) kept.push([iInside, iEnd]);
    }
    const kids = node.tagName === "template" && node.content ? node.content.childNodes : node.childNodes;
    for (let i = (kids || []).length - 1; i >= 0; i--) stack.push([kids[i], depth + 1]);
  }
  // The depth at an offset: one below the innermost element whose content
  // holds it; outside all, that of the outermost elements written (the
  // elements a browser implies, html and body, have no place in the text).
  let nBase = Infinity;
  for (const d of starts.values()) nBase = Math.min(nBase, d);
  if (nBase === Infinity) nBase = 0;
  const depthAt = (i) => {
    let n = nBase;
    for (const [a, b, d] of spans) if (a <= i && i < b) n = Math.max(n, d + 1);
    return n;
  };
  const inKept = (i) => kept.some(([a, b]) => a <= i && i < b);
  return { starts, depthAt, inKept };
}

function measure(szText, szDialect) {
  const { starts, depthAt, inKept } = mapElements(szText);
  const all = constructs(szText, szDialect);
  const byStart = new Map(all.map((c) => [c.start, c]));
  // Template depth at each construct, and the stretches kept as they stand.
  const tdepth = new Map();
  const skipped = [];
  const stack = [];
  let raw = null;
  for (const c of all) {
    if (raw) {
      if ((c.role === "close" || c.role === "rawclose" || c.role === "tag") && c.key === raw.key) {
        skipped.push([raw.end, c.start + 1]);
        raw = null;
      } else if (szDialect !== "handlebars" && c.role === "close" && c.key === raw.key) {
        raw = null;
      }
      continue;
    }
    if (c.end - c.start > 0 && szText.slice(c.start, c.end).includes("\n")) skipped.push([c.start + 1, c.end]);
    if (c.role === "raw") {
      raw = c;
      tdepth.set(c.start, stack.length);
    } else if (c.role === "open") {
      tdepth.set(c.start, stack.length);
      stack.push(c.key);
    } else if (c.role === "middle") {
      tdepth.set(c.start, Math.max(0, stack.length - 1));
    } else if (c.role === "close") {
      let i = stack.length - 1;
      if (c.key) while (i >= 0 && stack[i] !== c.key) i--;
      if (i >= 0) stack.length = i;
      tdepth.set(c.start, stack.length);
    } else if (c.role === "tag") {
      tdepth.set(c.start, stack.length);
    }
    c.after = stack.length;
  }
  // The template depth at any offset: that behind the last construct before it.
  const afterOf = [];
  for (const c of all) afterOf.push([c.end, c.after === undefined ? null : c.after]);
  const tplAt = (i) => {
    let n = 0;
    for (const [e, a] of afterOf) {
      if (e > i) break;
      if (a !== null) n = a;
    }
    return n;
  };
  const inSkipped = (i) => skipped.some(([a, b]) => a <= i && i < b);
  const lines = [];
  for (let iLine = 0; iLine < szText.length; ) {
    let iEnd = szText.indexOf("\n", iLine);
    if (iEnd < 0) iEnd = szText.length;
    let i = iLine;
    let nIndent = 0;
    while (i < iEnd && (szText[i] === " " || szText[i] === "\t")) {
      nIndent = szText[i] === "\t" ? nIndent + 8 - (nIndent % 8) : nIndent + 1;
      i++;
    }
    if (i < iEnd && !inKept(i) && !inSkipped(i)) {
      if (starts.has(i) && szText[i] === "<" && /[A-Za-z]/.test(szText[i + 1] || "")) {
        lines.push({ nIndent, depth: starts.get(i) + tplAt(i), kind: "<" + szText.slice(i + 1, i + 12).match(/^[A-Za-z][\w-]*/)[0] });
      } else if (byStart.has(i) && tdepth.has(i)) {
        const c = byStart.get(i);
        lines.push({ nIndent, depth: depthAt(i) + tdepth.get(i), kind: c.role });
      }
    }
    iLine = iEnd + 1;
  }
  if (process.env.DEBUG) for (const l of lines) console.error(l.nIndent, l.depth, l.kind);
  let nPairs = 0;
  let nAgree = 0;
  const misses = {};
  for (let k = 1; k < lines.length; k++) {
    const a = lines[k - 1];
    const b = lines[k];
    nPairs++;
    const sIndent = Math.sign(b.nIndent - a.nIndent);
    const sDepth = Math.sign(b.depth - a.depth);
    if (sIndent === sDepth) {
      nAgree++;
    } else {
      const szKey = `${a.kind}>${b.kind} ${["down", "same", "up"][sIndent + 1]} (depth ${["down", "same", "up"][sDepth + 1]})`;
      misses[szKey] = (misses[szKey] || 0) + 1;
    }
  }
  return { pairs: nPairs, agree: nAgree, misses };
}

const [szList] = process.argv.slice(2);
for (const szLine of readFileSync(szList, "utf8").split("\n")) {
  if (!szLine) continue;
  const [szPage, szDialect] = szLine.split("\t");
  let szText;
  try {
    szText = readFileSync(szPage, "utf8");
  } catch {
    continue;
  }
  console.log(JSON.stringify({ page: szPage, ...measure(szText, szDialect) }));
}
