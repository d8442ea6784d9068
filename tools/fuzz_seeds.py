#!/usr/bin/env python3
"""Writes the seed corpus of fuzz/format_fuzzer.cc.

    tools/fuzz_seeds.py [DIR]          writes DIR (default fuzz/corpus) afresh
    tools/fuzz_seeds.py --check [DIR]  exit status 1 unless DIR holds exactly these seeds

Each seed is a document from the engine's test tables with the settings it is
tested under, laid out the way the fuzzer reads its input (FuzzedDataProvider
takes integers and booleans from the end, strings from the front):

    [indent list\\;][line list\\;][pre list\\;] document  [pre][line][indent][html][remove][unit]

The last byte is the unit (unit + 4: 0 is -4, 12 is 8, 13 a tab), then the
removal bits (1 rcmt, 2 rcode), the html byte (odd: the html layout), and one
byte per list (odd: the default list; even: a list of at most 16 bytes taken
from the front, ended by a backslash and one more byte when it is shorter).
The fuzzer's comment says the same; change both together. The script decodes
every seed it writes and stops if one does not come back as its row.
"""

import os
import sys

MIN_UNIT, MAX_UNIT, TAB = -4, 8, 't'
MAX_LIST = 16
REMOVE = {'rcmt': 1, 'rcode': 2}
# The fifth argument's template words, as the engine numbers the dialects.
TEMPLATES = {'django': 1, 'jinja': 2, 'twig': 3, 'nunjucks': 4, 'handlebars': 5,
             'mustache': 5, 'gotemplate': 6}
# Widths the fuzzer chooses with the html layout; 0 is none.
MAX_WIDTH = 63

# (file name, settings as the positional form takes them, document). A list
# is D for the default list; any other list reaches the engine as written
# (a leading D is the command line's shorthand, which the fuzzer does not
# expand).
SEEDS = [
    ('processor-a-longer-name-counts-as-a-nested-opening', '2 D D D', b'<b>x<br></b>y\n'),
    ('processor-a-negative-unit-gives-spaces-only-below-level-0', '-4 D D D', b'</div>\nx\n<div>\n'),
    ('processor-a-tag-that-does-not-end-on-its-line', '2 D D D', b'<div class=a\nb=c>x\n</div>\n'),
    ('processor-after-a-whole-element-a-new-line', '2 D D D', b'<div>a</div><div>b</div>\n'),
    ('processor-below-level-0-only-the-base-s-length-counts', '2 D D D', b'  </div>\nx\n</div>\ny\n'),
    ('processor-blank-lines-take-their-level-s-indentation', '2 D D D', b'\n   \n<div>\n\n</div>\n'),
    ('processor-blanks-behind-a-listed-tag-start-the-next-line', '2 D D D', b'<div>  <td>x</td>  \n'),
    ('processor-blanks-only-no-line-feed', '2 D D D', b'   '),
    ('processor-both-kinds-removed', '2 D D D rcmt,rcode', b'<div>\n<!-- a -->\n<?php b ?>\nc\n</div>\n'),
    ('processor-closing-search-is-case-sensitive', '3 D D D', b'<TD>x</td>\n'),
    ('processor-closing-tag-not-at-line-start', '2 D D D', b'<div>\na</div>b\n'),
    ('processor-closing-tag-without-takes-the-rest-of-the-line', '2 D D D', b'<div>a</div\nx\n'),
    ('processor-code-in-a-whole-element-stays-code-lines-go', '2 D D D rcode', b'<p>a <?php echo 1; ?> b</p>\n<?php\n if ($a < $b) { }\n?>\n<td>x</td>\n'),
    ('processor-code-marker-inside-a-kept-comment', '2 D D D rcode', b'<!-- <? -->\n'),
    ('processor-code-marker-inside-a-removed-comment', '2 D D D rcmt', b'<!-- <? -->\nx\n'),
    ('processor-code-with-inside-an-attribute', '2 D D D', b"<div a='<?=$a->b?>'>x\n"),
    ('processor-comment-inside-pre-is-the-pre-s-text', '2 D D D rcmt', b'<pre> <!-- x --> keep </pre>\nafter\n'),
    ('processor-comment-over-two-lines', '2 D D D', b'<div>\n<!-- a\n   b -->x\n<td>y</td>\n'),
    ('processor-cr-lf-keeps-its-cr', '2 D D D', b'<div>\r\nx\r\n</div>\r\n'),
    ('processor-empty-input', '2 D D D', b''),
    ('processor-first-line-s-blanks-are-the-base', '2 D D D', b'  <div>\n<div>\ntext\n</div>\n</div>\n'),
    ('processor-is-an-opener-that-only-a-closer-ends', '2 D D D', b'<!-->\n  a\n-->\n  b\n'),
    ('processor-last-line-without-a-line-feed', '2 D D D', b'<div>\nx'),
    ('processor-line-tag-moves-to-its-own-line', '2 D D D', b'<div>\n  text <b>bold</b>\n</div>\n'),
    ('processor-multi-line-comment-inside-an-indented-block', '2 D D D rcmt', b'<div>\n<ul>\n  <!-- one\n   two\n   three -->\n<li>x</li>\n</ul>\n</div>\n'),
    ('processor-nested-same-name-pairs-up', '2 D D D', b'<td><td>x</td></td>y\n'),
    ('processor-no-layout-inside-a-region', '2 D D D', b'<div>\n<pre>a<div>b</div></pre><td>c</td>\n'),
    ('processor-one-listed-element-on-one-line', '2 D D D', b'<ul><li>a</li>\n'),
    ('processor-one-space-per-level', '1 D D D', b'<div>\n<div>\nx\n'),
    ('processor-only-the-outer-closing-tag-is-looked-for', '2 D D D', b'<ul><li>a<li>b</ul>\n'),
    ('processor-outer-element-closes-on-its-line', '4 D D D', b'<table><tr><td>a</td></tr></table>\n'),
    ('processor-pre-closed-by-its-own-closing-tag', '2 D D D', b'<div>\n<PRE>\n x\n</PRE>\n<td>y</td>\n'),
    ('processor-pre-keeps-its-lines', '2 D D D', b'  <div>\n<pre>\n   keep  this\n      and this\n</pre>\n</div>\n'),
    ('processor-region-left-open-at-the-end', '2 D D D', b'<div>\n<script>\n   a\n'),
    ('processor-region-named-as-written', '2 D D D', b'<div>\n<PRE>\n x\n</pre>\n<td>y</td>\n</div>\n'),
    ('processor-regions-do-not-nest', '2 D D D', b'<pre>\n<!--\n x\n-->\n y\n</pre>\n'),
    ('processor-removed-comment-leaves-its-indentations', '4 D D D rcmt', b'<div>\n<!-- comment -->\n<td>x</td>\n</div>\n'),
    ('processor-st-is-in-the-verbatim-list', '2 D D D', b'<div>\n<st>\n  x\n</st>\ny\n'),
    ('processor-stray-closer-before-a-tag', '2 D D D rcmt', b'--><div>x\n'),
    ('processor-stray-closer-then-tags', '2 D D D rcmt', b'-->\n<div>x\n<td>y\n'),
    ('processor-stray-closers-are-text', '2 D D D', b'<div>\ntext --> more\n?>\n</div>\n'),
    ('processor-stray-closers-of-both-kinds', '2 D D D rcmt,rcode', b'-->\nx\n?>\ny\n'),
    ('processor-stray-comment-closer-removes-nothing', '2 D D D rcmt', b'<div>\ntext --> more\n<td>y</td>\n</div>\n'),
    ('processor-tab-unit', 't D D D', b'<div><ul><li>one</li>\n<li>two</li></ul></div>\n'),
    ('processor-tab-unit-below-level-0', 't D D D', b'\t\t<li>x</li>\n</ul>\n</div>\n'),
    ('processor-table-rows', '2 D D D', b'<table>\n<tr>\n<td>a</td>\n</tr>\n</table>\n'),
    ('processor-tag-head-named-opens-a-comment', '2 D D D', b'<div>\n<-->x\n  y\n-->z\n'),
    ('processor-text-after-a-removed-comment-goes-to-its-own-line', '2 D D D rcmt', b'<div>\n<!-- a -->b\n'),
    ('processor-text-before-a-listed-tag', '2 D D D', b'x <div>y\n'),
    ('processor-three-snippets-in-one-tag', '2 D D D', b"<td a='<?=1?>' b='<?=2?>' c='<?=3?>'>x</td>\n"),
    ('processor-two-snippets-in-one-tag', '2 D D D', b"<div a='<?=1?>' b='<?=2?>'>x\n"),
    ('processor-unclosed-indenting-tags-keep-raising-the-level', '2 D D D', b'<ul>\n<li>a\n<li>b\n</ul>\n'),
    ('processor-unit-0-writes-the-base-and-its-length-below-0', '0 D D D', b'  <div>\nx\n</div>\n</div>\ny\n'),
    ('processor-zero-byte-inside-a-tag-name', '2 D D D', b'<di\x00v>x</di\x00v>y\n'),
    ('processor-zero-byte-is-ordinary-text', '2 D D D', b'<div>a\x00b\n<td>x</td>\n'),
    ('scanner-closer-before-the-opener-ends-the-tag', '2 D D D', b'<div a?>b <?x?>>'),
    ('scanner-code-holding', '2 D D D', b"<div href='<?=$u?>'>x"),
    ('scanner-code-without-a-closer', '2 D D D', b'<div x=<?=1'),
    ('scanner-line-00', '2 D D D', b'x'),
    ('scanner-line-01', '2 D D D', b'<'),
    ('scanner-line-02', '2 D D D', b'<td class=a>'),
    ('scanner-line-03', '2 D D D', b'</TD >'),
    ('scanner-line-04', '2 D D D', b'<!-- x -->'),
    ('scanner-line-05', '2 D D D', b'<!---->'),
    ('scanner-line-06', '2 D D D', b'<!-->'),
    ('scanner-line-07', '2 D D D', b'<!--->'),
    ('scanner-line-08', '2 D D D', b'<?php echo 1; ?>'),
    ('scanner-line-09', '2 D D D', b'a > b'),
    ('scanner-line-10', '2 D D D', b'?>'),
    ('scanner-line-11', '2 D D D', b'<br/>'),
    ('scanner-line-12', '2 D D D', b'<a,b>'),
    ('scanner-line-13', '2 D D D', b'< x'),
    ('scanner-line-14', '2 D D D', b'<>'),
    ('scanner-line-15', '2 D D D', b'</ x'),
    ('scanner-line-16', '2 D D D', b'<-->'),
    ('scanner-line-17', '2 D D D', b'</-->x'),
    ('scanner-line-18', '2 D D D', b'a\n'),
    ('scanner-line-19', '2 D D D', b'a\x00<b\x00>'),
    ('scanner-no-behind-the-code', '2 D D D', b'<div x=<?=1?>'),
    ('scanner-no-takes-the-rest', '2 D D D', b'<div class=a'),
    ('scanner-plain', '2 D D D', b'<div class=a>x'),
    ('scanner-quotes-are-not-special', '2 D D D', b"<div title='x>y'>"),
    ('scanner-second-snippet-without-closer', '2 D D D', b"<div a='<?=1?>' b='<?=2'>x"),
    ('scanner-shares-its-with-the-closer', '2 D D D', b'<div a=<?>b>c'),
    ('scanner-snippet-after-the-tag-s-end-is-not-its', '2 D D D', b'<div a>b<?x?>>'),
    ('scanner-three-snippets', '2 D D D', b"<div a='<?=1?>' b='<?=2?>' c='<?=3?>'>x"),
    ('scanner-two-snippets', '2 D D D', b"<div a='<?=1?>' b='<?=2?>'>x"),
    # The html layout, from the engine's html tables.
    ('html-a-b-i-p-are-in-no-default-list', '2 D D D html',
     b'Next: <a href="#i">Introduction</a>, Previous:\n'),
    ('html-inline-tags-stay-in-their-text', '2 D D D html',
     b'<div>\n<p>Go <a href=x>here</a> <i>now</i></p>\n</div>\n'),
    ('html-main-in-a-list-does-not-capture-a', '2 div,main D D html',
     b'<main>\n<a href=x>y</a>\n</main>\n'),
    ('html-textarea-is-kept-its-closing-line-too', '2 D D D html',
     b'<div>\n<textarea>\n  a\n    b\n</textarea>\n</div>\n'),
    ('html-textarea-is-kept-even-when-listed', '2 div,textarea D D html',
     b'<div>\n<textarea><div>x</div></textarea><div>y</div>\n</div>\n'),
    ('html-a-region-s-closing-line-keeps-its-blanks', '2 D D D html',
     b'<div>\n<pre>\n x\n   </pre>\n</div>\n'),
    ('html-a-comment-s-closing-line-keeps-its-blanks', '2 D D D html',
     b'<div>\n<!-- a\n     b -->\n</div>\n'),
    ('html-a-region-closes-whatever-the-case', '2 D D D html',
     b'<div>\n<PRE>\n x\n</pre>\n<div>y</div>\n</div>\n'),
    ('html-a-closing-pre-in-a-comment-inside-pre', '2 D D D html',
     b'<div>\n<pre>\n<!-- </pre> -->\n  x\n</pre>\n</div>\n'),
    ('html-blanks-ending-a-region-left-open', '2 D D D html', b'<div>\n<pre>\n x\n  '),
    ('html-blank-lines-stay-empty', '2 D D D html', b'<div>\n   \n\n<p>x</p>\n  \r\n</div>\n'),
    ('html-an-attribute-over-two-lines-keeps-its-blanks', '2 D D D html',
     b'<div>\n<img alt="a\n   b" src=x>\n<p>y\n</div>\n'),
    ('html-br-slash-is-br', '2 div,br D D html', b'<div>a<br/>b\n'),
    ('html-beside-a-block', '2 D D D html', b'text<div>x</div>y\n'),
    ('html-a-listed-inline-tag-touching-text-stays', '2 div,span D D html',
     b'a<span>b</span>c\n'),
    ('html-a-listed-inline-tag-beside-blanks-moves', '2 div,span D D html',
     b'a <span>b</span> c\n'),
    ('html-a-listed-inline-tag-left-open', '2 div,b D D html', b'<div>x<b>y\nz</b>w\n'),
    ('html-a-comment-touching-text', '2 D D D html', b'a<!-- c -->b\n'),
    ('html-a-comment-beside-blanks', '2 D D D html', b'a <!-- c --> b\n'),
    ('html-a-script-inside-running-text', '2 D D D html', b'<p>x<script>f()</script>y</p>\n'),
    ('html-behind-a-pre', '2 D D D html', b'<div>\n<pre>x</pre>y\n'),
    ('html-a-closing-tag-with-nothing-open', '2 D D D html', b'a</div>b\n'),
    ('html-a-closing-tag-of-an-open-block', '2 D D D html', b'<div>a</div>b\n'),
    ('html-a-table-cell-outside-a-table', '2 D D D html', b'a<td>b\n'),
    ('html-table-cells-inside-one', '2 D D D html', b'<table><tr><td>a\n'),
    ('html-a-plain-text-browser-goes-on-behind-li', '2 D D D html',
     b'<ul>\n<li>a</li>b\n</ul>\n'),
    ('html-the-frame-before-any-text', '2 D D D html',
     b'<html><head><title>T</title></head><body><p>x</p></body></html>\n'),
    ('html-a-listed-br', '2 div br D html', b'a<br>b\n'),
    ('html-a-comment-on-a-line-of-its-own', '2 D D D html,rcmt', b'<div>\n<!-- c -->\n</div>\n'),
    ('html-a-comment-between-words', '2 D D D html,rcmt', b'x<!-- a -->y\n'),
    ('html-a-comment-over-lines-between-words', '2 D D D html,rcmt', b'x<!-- a\n b -->y\n'),
    ('html-a-comment-over-lines-of-its-own', '2 D D D html,rcmt',
     b'<div>\n  <!-- one\n two -->\n<p>x</p>\n</div>\n'),
    ('html-text-behind-a-removed-comment', '2 D D D html,rcmt', b'<div>\n<!-- a -->  b\n'),
    ('html-code-in-running-text', '2 D D D html,rcode', b'<p>a <?php echo 1; ?> b</p>\n'),
    ('html-code-lines', '2 D D D html,rcode', b'<div>\n<?php\n if ($a) { }\n?>\n<p>x</p>\n'),
    ('html-a-comment-inside-pre-is-the-pre-s-text', '2 D D D html,rcmt',
     b'<pre>\n <!-- x -->\n</pre>\n'),
    ('html-both-removed', '2 D D D html,rcmt,rcode', b'<div>\n<!-- a --><?php b ?>c\n</div>\n'),
    # Lists of one's own in both layouts, and the tab unit with html.
    ('lists-of-one-s-own', '2 div,b p pre,textarea',
     b'<div><b>x</b><p>y\n<textarea>\n  z\n</textarea></div>\n'),
    ('html-lists-of-one-s-own', '2 div,b p pre,textarea html',
     b'<div><b>x</b><p>y\n<textarea>\n  z\n</textarea></div>\n'),
    ('html-tab-unit', 't D D D html', b'<div><ul><li>one</li>\n<li>two</li></ul></div>\n'),
    ('php-strings-hold-the-closer', '2 D D D',
     b'<div>\n<?php $x = "<?xml version=\\"1.0\\"?>\\n";\n$y = \'<div>\'; // c ?><p>x</p>\n</div>\n'),
    ('php-heredoc-and-nowdoc', '2 D D D html',
     b'<ul>\n<?php $a = <<<EOT\n  ?> <li>\n  EOT;\n$b = <<<\'N\'\n?>\nN; #[A] /* ?> */ ?>\n<li>x</li>\n</ul>\n'),
    ('php-code-in-a-tag-and-a-whole-element', '2 D D D rcode',
     b'<td title="<?php echo \'?>\' ?>"><?php echo "</td>"; ?></td>\r\n<? x ?>\r\n'),
    ('html-width-breaks-table-rows', '2 H H H html,w30',
     b'<table><tr><td><center><b>Related links</b></center></td></tr><tr><td>x</td></tr></table>\n'),
    ('html-template-blocks-with-a-width', '2 H H H html,django,w24',
     b'{% block a %}\n<ul>{% for x in y %}<li>{{ x }}</li>{% endfor %}</ul>\n{% endblock %}\n'),
]


def parse_settings(szArgs):
    """'2 D D D html,rcmt,w40' -> (unit, remove, html, templates, width, [indent, line, pre])."""
    fields = szArgs.split()
    unit = TAB if fields[0] == 't' else int(fields[0])
    if unit != TAB and not MIN_UNIT <= unit <= MAX_UNIT:
        raise ValueError(f'unit {unit} is outside what the fuzzer chooses')
    lists = [None if item == 'D' else item.encode() for item in fields[1:4]]
    options = fields[4].split(',') if len(fields) > 4 else []
    remove = sum(REMOVE[o] for o in options if o in REMOVE)
    templates = max([TEMPLATES[o] for o in options if o in TEMPLATES], default=0)
    html = 'html' in options or templates != 0
    widths = [int(o[1:]) for o in options if o[:1] == 'w' and o[1:].isdigit()]
    width = widths[-1] if widths else 0
    if not html and (templates or width):
        raise ValueError('templates and a width belong to the html layout')
    if width > MAX_WIDTH:
        raise ValueError(f'width {width} is outside what the fuzzer chooses')
    return unit, remove, html, templates, width, lists


def encode(settings, doc):
    unit, remove, html, templates, width, lists = settings
    front = b''
    list_bytes = []
    for szList in lists:
        if szList is None:
            list_bytes.append(1)
            continue
        if len(szList) > MAX_LIST or b'\\' in szList:
            raise ValueError(f'list {szList!r} cannot be a seed list')
        front += szList + (b'\\;' if len(szList) < MAX_LIST else b'')
        list_bytes.append(0)
    unit_byte = MAX_UNIT + 1 - MIN_UNIT if unit == TAB else unit - MIN_UNIT
    # Read from the end: unit, remove, html, (with html: templates, width),
    # indent, line, pre.
    html_bytes = [templates, width] if html else []
    tail = bytes(reversed([unit_byte, remove, int(html)] + html_bytes + list_bytes))
    return front + doc + tail


class Provider:
    """The part of FuzzedDataProvider the fuzzer uses."""

    def __init__(self, data):
        self.data = bytearray(data)

    def integral(self, lo, hi):
        span, value, shift = hi - lo, 0, 0
        while shift < 32 and span >> shift > 0 and self.data:
            value = (value << 8) | self.data.pop()
            shift += 8
        return lo + value % (span + 1)

    def boolean(self):
        return self.integral(0, 255) & 1 == 1

    def random_length_string(self, nMax):
        out = bytearray()
        while len(out) < nMax and self.data:
            c = self.data.pop(0)
            if c == ord('\\') and self.data:
                c = self.data.pop(0)
                if c != ord('\\'):
                    break
            out.append(c)
        return bytes(out)


def decode(data):
    """What format_fuzzer.cc makes of data: (settings, document)."""
    p = Provider(data)
    unit = p.integral(MIN_UNIT, MAX_UNIT + 1)
    unit = TAB if unit > MAX_UNIT else unit
    remove = p.integral(0, 3)
    html = p.boolean()
    templates = p.integral(0, max(TEMPLATES.values())) if html else 0
    width = p.integral(0, MAX_WIDTH) if html else 0
    lists = [None if p.boolean() else p.random_length_string(MAX_LIST) for _ in range(3)]
    return (unit, remove, html, templates, width, lists), bytes(p.data)


def seeds():
    out = {}
    for name, szArgs, doc in SEEDS:
        settings = parse_settings(szArgs)
        data = encode(settings, doc)
        if decode(data) != (settings, doc):
            raise SystemExit(f'{name}: does not decode to {szArgs!r}')
        if name in out:
            raise SystemExit(f'{name}: named twice')
        out[name] = data
    return out


def main(argv):
    check = '--check' in argv
    args = [a for a in argv if a != '--check']
    folder = args[0] if args else os.path.normpath(
        os.path.join(os.path.dirname(__file__), '..', 'fuzz', 'corpus'))
    want = seeds()
    if check:
        have = {}
        for name in os.listdir(folder):
            with open(os.path.join(folder, name), 'rb') as f:
                have[name] = f.read()
        wrong = sorted(n for n in want.keys() | have.keys() if want.get(n) != have.get(n))
        for name in wrong:
            print(f'{folder}/{name}: ' + ('missing' if name not in have else
                                         'not a seed' if name not in want else 'differs'))
        return 1 if wrong else 0
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    for name, data in want.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
    print(f'{len(want)} seeds in {folder}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
