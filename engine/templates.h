// Template languages inside markup, for the html layout: where a construct
// ({% ... %}, {{ ... }}, {# ... #} and their kin) begins and ends, and what
// it does to the nesting. A construct is one block that is never split or
// changed; a block opener indents what follows up to its closer, and a
// middle (else, elif, empty) stands at its opener's level. The dialects'
// keywords are one table in templates.cc. Everything here works on one line [p, pEnd) and on
// FormatState::tmpl (engine.h). An inner header of the engine.
#ifndef QUILLON_ENGINE_TEMPLATES_H_
#define QUILLON_ENGINE_TEMPLATES_H_

#include <cstdint>

#include "engine/engine.h"

namespace quillon {

struct Pass;
struct Context;

// What a construct does to the template nesting.
enum TemplateRole : uint8_t {
  kTemplateInline = 0,  // a value, a comment, a tag without a body
  kTemplateOpen,        // {% if %}, {{#each}}, {{ range }}
  kTemplateMiddle,      // {% else %}, {{else}}, {{^}}, {{ else if }}
  kTemplateClose,       // {% endif %}, {{/each}}, {{ end }}
  kTemplateRaw,         // {% raw %}, {% verbatim %}, {{{{raw}}}}: kept as it stands
};

// One construct, as cut where it begins.
struct TemplateCut {
  // Behind the construct's closer, or the line's end when the construct
  // goes on to the next line; nullptr when no construct begins there.
  const char* pAfter = nullptr;
  uint8_t nGoesOn = 0;  // the closer still awaited at the line's end (0: none)
  TemplateRole nRole = kTemplateInline;
  // An opener's or raw block's: the key its closer carries; a closer's: its
  // own. 0 for Go's "end", which closes the innermost block.
  uint64_t nKey = 0;
  bool bTakesMiddles = false;  // an opener an else can stand in
};

// Returns the first position in [p, pEnd) where a construct of nDialect may
// begin, or pEnd.
[[nodiscard]] const char* FindTemplateStart(const char* p, const char* pEnd, int nDialect);

// Cuts the construct of nDialect that begins at p.
[[nodiscard]] TemplateCut CutTemplate(const char* p, const char* pEnd, int nDialect);

// FindTagEndHtml for a tag that may hold constructs of nDialect
// (<div {% if x > 1 %}class="a"{% endif %}>): a construct is crossed whole,
// whatever quotes or '>' it holds. One that does not end on the line is read
// as the tag's own bytes.
[[nodiscard]] const char* FindTagEndTemplated(const char* p, const char* pEnd, uint8_t& nState,
                                              int nDialect);

// Whether an element whose closing text stands at pClose may stay whole on
// its line as far as the constructs in [p, pClose) go: each ends before
// pClose, none opens a raw block, and the blocks they open close in between.
[[nodiscard]] bool TemplatesAllowWhole(const char* p, const char* pClose, const char* pEnd,
                                       int nDialect);

// The html layout's steps (html_layout.cc calls them with a dialect set).
// Before the first block of a pass: a line inside a construct or a raw block
// keeps its blanks, up to the construct's end.
void BeginTemplatePass(Pass& pass, Context& ctx);
// Cuts the block at pass.p into pass.block, constructs as blocks of their
// own, and changes the level for a construct; returns the position behind
// the block. The level a construct's own line stands at holds until the
// next block is cut or the next pass begins: every block outside a region
// is cut here, and a construct opens no region.
const char* CutTemplateBlock(Pass& pass, Context& ctx);

}  // namespace quillon

#endif  // QUILLON_ENGINE_TEMPLATES_H_
