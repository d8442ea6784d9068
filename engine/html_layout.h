// The html layout: the answers to the pass's questions (pass.h) that keep
// what a browser renders and make the level follow the page's structure.
// Its jobs live one a file beside it: reading tags (html_tokenizer.h), the
// content of raw-text regions (raw_text.h), the elements a browser would
// have open (html_tree.h), and where a line break shows nothing
// (line_breaks.h). An inner header of the engine.
#ifndef QUILLON_ENGINE_HTML_LAYOUT_H_
#define QUILLON_ENGINE_HTML_LAYOUT_H_

namespace quillon {

struct Context;  // pass.h

// The passes over the line [p, pEnd) with the html layout's answers,
// compiled beside them in html_layout.cc. Returns where the content of a
// script or style that may move with its start tag begins on the line
// (block_move.h), or nullptr.
const char* RunHtmlPasses(const char* p, const char* pEnd, Context& ctx);

}  // namespace quillon

#endif  // QUILLON_ENGINE_HTML_LAYOUT_H_
