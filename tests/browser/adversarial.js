// Writes HTML documents that test how a formatter reads markup against how a
// browser reads it: `>` and both quotes inside attribute values, attributes
// over several lines, `<` that starts no tag (`a < b`, `<3`) and `<` that
// does (`i<n` in text or in <pre>), raw-text elements holding tag-like text
// and near-miss end tags, <plaintext>, comments with `>` and `--!>`, end tags
// whose name runs on over `<` (`</div<br>`), svg and math content with end
// tags across it. They sit
// among blocks, lists and tables with untidy indentation, so that a formatter
// has lines to move. The same seed gives the same documents.
//
//   node adversarial.js COUNT FOLDER [SEED]   writes FOLDER/00000.html ...
'use strict';
const fs = require('node:fs');
const path = require('node:path');

// mulberry32: small, fast, and the same sequence on every machine.
function makeRandom(nSeed) {
  let n = nSeed >>> 0;
  return () => {
    n = (n + 0x6d2b79f5) >>> 0;
    let t = n;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

class Dice {
  constructor(nSeed) {
    this.random = makeRandom(nSeed);
  }
  int(nLow, nHigh) {
    return nLow + Math.floor(this.random() * (nHigh - nLow + 1));
  }
  chance(f) {
    return this.random() < f;
  }
  pick(aItems) {
    const item = aItems[Math.floor(this.random() * aItems.length)];
    return typeof item === 'function' ? item(this) : item;
  }
  // Indentation as pages have it: none, spaces, tabs, or a mix.
  blanks() {
    return this.pick(['', '', ' ', '  ', '    ', '\t', '\t  ', '        ', '   \t']);
  }
}

// Attribute values a browser reads to their closing quote, `>` included.
const kAttributes = [
  'v-if="items.length > 0"',
  'x-show="open && count > 1"',
  ':class="{ active: n > 0, \'is-big\': n >= 10 }"',
  'onclick="if (a > b) { go(\'x>y\'); }"',
  'title="Next ->"',
  'title=\'He said "a > b"\'',
  'data-x="it\'s > that"',
  'alt=\'<img src=x>\'',
  'data-html="<div class=\'a\'>b</div>"',
  'data-q="\'"',
  'data-q2=\'"\'',
  'title="a\tb  c"',
  'placeholder="  lead >  "',
  'style="content: \'>\'"',
  'data-end="-->"',
  'data-lt="<"',
  'data-empty=""',
  'hidden',
  'class=plain',
  'href=/a/b?c=1&amp;d=2',
  'data-gt=a>b',
  (d) => `title="Next ->\n${d.blanks()}    Intro"`,
  (d) => `class="a\n${d.blanks()}  b"`,
  (d) => `data-code='if (x > 0) {\n${d.blanks()}  return "</p>";\n}'`,
];

function attributes(d) {
  let sz = '';
  const n = d.pick([0, 0, 1, 1, 2, 3]);
  for (let i = 0; i < n; i++) {
    // Some tags spread their attributes over lines, indented as people do.
    sz += (d.chance(0.25) ? '\n' + d.blanks() + '  ' : ' ') + d.pick(kAttributes);
  }
  if (n && d.chance(0.1)) sz += '\n' + d.blanks();
  return sz;
}

// Text, with the `<` that starts no tag and the `<` that does.
const kTexts = [
  'Some words here.',
  'a < b',
  'I <3 markup',
  'x <= y and y >= z',
  '<- back',
  'a <> b',
  '< p>not a tag',
  'fish &amp; chips',
  '1 <2',
  '<=>',
  'arrow -> and <--',
  'if i<n then stop',
  'a<b',
  '&lt;div&gt; as text',
  '<1> <_x> <:>',
  'tail <',
  'The end.',
  'more text',
];

const kPre = [
  '<pre>\nfor (i=0; i<n; i++)\n  sum += a[i];\n</pre>',
  '<pre><code>if (a < b && c > d)\n    x();\n</code></pre>',
  '<pre>\n  indented\n\tkept   as is\n</pre>',
  '<pre class="x">\n<b>bold</b>\n    <i>deep</i>\n</pre>',
  '<listing>\n  a < b\n    c\n</listing>',
];

// Raw text and escapable raw text: each ends only at its own end tag, which
// may be written in capitals, with blanks before `>` or with a `/`.
const kRaw = [
  '<script>\n  if (a<b && c>d) { s = "</div>"; }\n  // </scriptx> is not the end\n</script>',
  '<script>var t = "<p>";\n    t += "</p>";</SCRIPT >',
  '<script type="text/template"><div>\n <p>x</p>\n</div></script/>',
  '<script>\n<!--\n  x = "<script>";\n</script>\n  still script\n-->\n</script>',
  '<style>\n  a > b { color: red }\n  .x::before { content: "</p>" }\n</style>',
  '<style>\n p { margin: 0 }\n  </stylex>\n</STYLE\n>',
  '<textarea name="t">\n  <b>kept</b>\n    as is </textareax>\n</textarea>',
  '<textarea>a > b &amp; c\n\t  d</TEXTAREA >',
  '<xmp>\n <b>x</b>\n  </xmpp>\n</xmp>',
  '<iframe src="x.html">\n  <p>fallback</p>\n</iframe>',
  '<noembed>\n  <b>x</b>\n</noembed>',
  '<noframes>\n <div>y</div>\n</noframes>',
  '<title>In the body <b>too</b></title>',
];

const kComments = [
  '<!-- a > b -->',
  '<!-- x --!>',
  '<!-->',
  '<!--->',
  '<!-- <div> -->',
  '<!--\n  several\n    lines -- here\n-->',
  '<!x>',
  '<!-- <script> -->',
];

// What follows "</name<" in an end tag that closes nothing.
const kMalformedTails = ['br>', 'p>', 'div>', 'li>', 'td>', 'table>', 'textarea>', 'script>',
                         '!-- c -->', '!DOCTYPE html>', 'h1 class="a>b">'];

// Inside svg or math: their own elements, self-closed or not.
const kForeign = ['<rect/>', '<g><circle r="1"/></g>', '<g>\n<path d="M0 0"/>', '<text>t</text>',
                  '<mi>x</mi><mo>+</mo>', '<td>cell?</td>', '<a href="#">link</a>',
                  '<title>a <b>t</b></title>'];

const kVoid = ['<br>', '<hr>', '<img src="a.png" alt="a > b">', '<input value="x > y">', '<wbr>',
               '<br/>'];

// One piece of a body: a string of markup whose own lines are kept together;
// the caller decides what separates pieces.
function pieces(d, nDepth, aOut) {
  const nCount = nDepth === 0 ? d.int(3, 8) : d.int(1, nDepth > 2 ? 3 : 5);
  for (let i = 0; i < nCount; i++) {
    const nKind = nDepth > 3 ? d.int(0, 4) : d.int(0, 9);
    switch (nKind) {
      case 0:
      case 1:
        aOut.push(d.pick(kTexts));
        break;
      case 2:
        aOut.push(d.pick([kPre, kRaw, kComments, kVoid].flat()));
        break;
      case 3:
        aOut.push(`<span${attributes(d)}>${d.pick(kTexts)}</span>`);
        break;
      case 4:
        aOut.push(`<a href="#x"${attributes(d)}>${d.pick(kTexts)}</a>`);
        break;
      case 5: {
        const szName = d.pick(['div', 'section', 'nav', 'header', 'blockquote', 'form', 'div']);
        aOut.push(`<${szName}${attributes(d)}>`);
        pieces(d, nDepth + 1, aOut);
        aOut.push(`</${szName}>`);
        break;
      }
      case 6: {
        // Lists with and without their optional end tags.
        const szList = d.pick(['ul', 'ol']);
        aOut.push(`<${szList}${attributes(d)}>`);
        const bClose = d.chance(0.5);
        for (let n = d.int(1, 3); n > 0; n--) {
          aOut.push(`<li${attributes(d)}>`);
          pieces(d, nDepth + 2, aOut);
          if (bClose) aOut.push('</li>');
        }
        aOut.push(`</${szList}>`);
        break;
      }
      case 7: {
        aOut.push(`<table${attributes(d)}>`);
        if (d.chance(0.3)) aOut.push('<tbody>');
        const bClose = d.chance(0.5);
        for (let n = d.int(1, 3); n > 0; n--) {
          aOut.push(`<tr${attributes(d)}>`);
          for (let m = d.int(1, 2); m > 0; m--) {
            aOut.push(`<td${attributes(d)}>`);
            pieces(d, nDepth + 3, aOut);
            if (bClose) aOut.push('</td>');
          }
          if (bClose) aOut.push('</tr>');
        }
        aOut.push('</table>');
        break;
      }
      case 8: {
        aOut.push(`<dl${attributes(d)}>`);
        for (let n = d.int(1, 2); n > 0; n--) {
          aOut.push(`<dt${attributes(d)}>${d.pick(kTexts)}`);
          aOut.push(`<dd>`);
          pieces(d, nDepth + 2, aOut);
        }
        aOut.push('</dl>');
        break;
      }
      default:
        aOut.push(`<p${attributes(d)}>${d.pick(kTexts)}`);
        if (d.chance(0.5)) aOut.push('</p>');
        break;
    }
  }
}

// Shapes added after the generator's first ones, drawn with dice of their
// own so that the documents of a seed keep everything they held before.
function laterPieces(d, nDepth, aOut) {
  switch (d.int(0, 2)) {
      case 0: {
        // An end tag whose name runs on over '<' closes nothing: the
        // element goes on behind it.
        const szName = d.pick(['p', 'div', 'li', 'pre', 'td', 'h1', 'span', 'a']);
        aOut.push(`<${szName}${attributes(d)}>${d.pick(kTexts)}</${szName}<` +
                  `${d.pick(kMalformedTails)}${d.pick(kTexts)}`);
        if (d.chance(0.5)) aOut.push(`</${szName}>`);
        break;
      }
      case 1: {
        // svg and math content: their own elements, "<x/>", HTML inside an
        // integration point, and end tags that cross them.
        const szOuter = d.pick(['p', 'div']);
        aOut.push(`<${szOuter}>${d.pick(kTexts)}`);
        aOut.push(d.pick(['<svg>', '<svg width="10">', '<math>']));
        aOut.push(d.pick(kForeign));
        if (d.chance(0.5)) {
          aOut.push(d.pick(['<foreignObject>', '<desc>', '<mtext>', '<mi>']));
          pieces(d, nDepth + 2, aOut);
        }
        if (d.chance(0.3)) aOut.push(d.pick(['<p>breaks out', '<div>out</div>', '<b>bold']));
        aOut.push(d.pick([`</${szOuter}>`, '</svg>', '</math>', '</p>', '']));
        aOut.push(d.pick(['<div>next</div>', d.pick(kTexts)]));
        break;
      }
      default:
        break;
  }
}

// The document numbered nIndex of the run seeded nSeed.
function generate(nSeed, nIndex) {
  const d = new Dice(Math.imul(nSeed, 1000003) + nIndex);
  const aBody = [];
  pieces(d, 0, aBody);
  // Before which piece of the body each later shape goes.
  const later = new Dice(Math.imul(nSeed, 1000003) + nIndex + 0x5bd1e995);
  const aLater = [];
  for (let n = later.int(0, 3); n > 0; n--) {
    const aMore = [];
    laterPieces(later, 0, aMore);
    aLater.push({nAt: later.int(0, aBody.length), sz: aMore.join('\n' + later.blanks()) + '\n'});
  }
  if (d.chance(0.05)) aBody.push('<plaintext>\n  <div>\n    never closes\n</plaintext>\n  <p>x');
  let sz = '';
  if (d.chance(0.7)) {
    sz += '<!DOCTYPE html>\n<html>\n<head>\n';
    sz += d.blanks() + d.pick(['<title>A < B </titlex> <i>x</i></title>',
                               '<title>\n  Spaced\n    title\n</title>', '<title>t</title>']) + '\n';
    if (d.chance(0.4)) sz += d.blanks() + d.pick(kRaw.slice(0, 6)) + '\n';
    sz += '</head>\n<body>\n';
  }
  aBody.forEach((szPiece, i) => {
    for (const more of aLater) sz += more.nAt === i ? more.sz : '';
    sz += szPiece + (d.chance(0.15) ? d.pick(['', ' ']) : '\n' + d.blanks());
  });
  for (const more of aLater) sz += more.nAt === aBody.length ? more.sz : '';
  return sz + '\n';
}

module.exports = {generate};

if (require.main === module) {
  const [szCount, szFolder, szSeed = '1'] = process.argv.slice(2);
  if (!szCount || !szFolder) {
    console.error('usage: node adversarial.js COUNT FOLDER [SEED]');
    process.exit(2);
  }
  fs.mkdirSync(szFolder, {recursive: true});
  for (let i = 0; i < Number(szCount); i++) {
    const szName = path.join(szFolder, `${String(i).padStart(5, '0')}.html`);
    fs.writeFileSync(szName, generate(Number(szSeed), i));
  }
}
