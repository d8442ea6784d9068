#include "engine/html_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "engine/byte_scan.h"
#include "engine/elements.h"
#include "engine/html_tokenizer.h"
#include "engine/kept_blanks.h"

namespace quillon {

namespace {

// Whether szTag holds "dd" in any case, as "hidden" does: the vector search
// for the letter turns nearly every tag away before it is read attribute by
// attribute, which was asked of every block tag two or three times.
bool MayHoldHidden(std::string_view szTag) {
  if (szTag.size() < 8) return false;  // "<x hidden" is the shortest
  const char* p = szTag.data();
  const char* pLast = p + szTag.size() - 1;
  for (p = byte_scan::FindAnyOf<'d', 'D'>(p, pLast); p < pLast;
       p = byte_scan::FindAnyOf<'d', 'D'>(p + 1, pLast)) {
    if ((p[1] | 0x20) == 'd') return true;
  }
  return false;
}

}  // namespace

// Whether the tag szTag (from its "<" on) carries the attribute "hidden".
bool HasHiddenAttribute(std::string_view szTag) {
  std::string_view szValue;
  return MayHoldHidden(szTag) && FindAttribute(szTag, "hidden", szValue);
}

namespace {

// Whether the tokenizer named every attribute of the tag `block` (of row
// nId) where FindAttribute would: both read the same attributes once they
// begin at the same byte, and they do unless the name as cut holds a form
// feed (FindAttribute ends the tag's name there, the cut does not). An
// element's name as cut is its row's, but for "<div/\f...>", where the
// element is named up to the '/'.
bool AttributesNamed(const Block& block, int nId) {
  if ((block.nAttributes & kAttributesNamed) == 0) return false;
  if (nId >= 0) return block.szName.size() == ElementName(nId).size();
  for (const char c : block.szName) {
    if (c == '\f') return false;
  }
  return true;
}

// Whether the start tag `block` has a style attribute that keeps blanks
// (StyleKeepsBlanks); most tags have no style attribute, and the tokenizer
// says so.
bool StyleOfTagKeepsBlanks(const Block& block, int nId) {
  if ((block.nAttributes & kAttributeStyle) == 0 && AttributesNamed(block, nId)) return false;
  return StyleKeepsBlanks(block.szText);
}

}  // namespace

bool HasHiddenAttribute(const Block& block, int nId) {
  if (AttributesNamed(block, nId)) return (block.nAttributes & kAttributeHidden) != 0;
  return HasHiddenAttribute(block.szText);
}

namespace {

// The key of a name HTML does not define (custom elements, typos): a hash of
// its lowered bytes, so that <My-Card> and </my-card> pair up.
uint64_t KeyOf(std::string_view szName) {
  uint64_t nHash = 0xcbf29ce484222325u ^ szName.size();
  for (const char c : szName)
    nHash = (nHash ^ static_cast<uint8_t>(AsciiLower(c))) * 0x100000001b3u;
  return nHash;
}

HtmlLayoutState::OpenElement ElementOf(std::string_view szName, int nId, bool bIndents) {
  HtmlLayoutState::OpenElement e;
  e.nId = static_cast<int16_t>(nId);
  e.nKey = nId < 0 ? KeyOf(ElementNameOf(szName)) : 0;
  e.bIndents = bIndents;
  return e;
}

bool SameElement(const HtmlLayoutState::OpenElement& a, const HtmlLayoutState::OpenElement& b) {
  return a.nId == b.nId && a.nKey == b.nKey;
}

// The flags of the stack's entry i as the rules see it: an element of svg
// or math content has none of HTML's, an integration point bounds searches.
uint32_t FlagsAt(const HtmlLayoutState& h, size_t i) {
  const HtmlLayoutState::OpenElement& e = h.open[i];
  if (e.bIntegration) return kElScope | kElSpecial;
  return e.bForeign ? 0 : ElementFlags(e.nId);
}

// Whether the current node is svg's or math's own: the tags that follow are
// read by their rules.
bool InForeignContent(const HtmlLayoutState& h) {
  return h.nOverflow == 0 && h.nOpen > 0 && h.open[h.nOpen - 1].bForeign;
}

bool IsNamed(const HtmlLayoutState& h, size_t i, int nId) { return h.open[i].nId == nId; }

void CountOpen(HtmlLayoutState& h, int nId, int64_t nDelta) {
  if (nId < 0) return;
  h.nOpenOf[nId] += nDelta;
  if (ElementFlags(nId) & kElForeign) h.nForeign += nDelta;
}

// Removes the stack's entry i, and with it every entry above it when
// bAbove (an end tag closes what was opened inside its element).
void RemoveFrom(FormatState& st, size_t i, bool bAbove) {
  HtmlLayoutState& h = st.html;
  const size_t nStop = bAbove ? h.nOpen : i + 1;
  for (size_t j = i; j < nStop; ++j) {
    CountOpen(h, h.open[j].nId, -1);
    if (h.open[j].bIndents) --st.indent;
    if (h.open[j].bKeepsBlanks) --h.nKeepingBlanks;
  }
  if (bAbove) {
    h.nOpen = i;
  } else {
    std::memmove(&h.open[i], &h.open[i + 1], (h.nOpen - i - 1) * sizeof(h.open[0]));
    --h.nOpen;
  }
}

constexpr size_t kNotFound = static_cast<size_t>(-1);

// Whether an element of row nId may be on the stack. The counts say so
// exactly until the nesting has once gone past the stack: an end tag there
// takes one off its name's count, which may have been a stacked element's.
bool MayBeOpen(const HtmlLayoutState& h, int nId) {
  return h.nOpenOf[nId] > 0 || h.bCountsApproximate;
}

// Not a constant expression: a set that names an element the table lacks
// stops the build where the set is spelt.
int UnknownElementName() { return -1; }

// How many rows the element table has: the sets and indexes below have one
// entry each.
constexpr int kRows = static_cast<int>(std::size(element_table::kElements));

// Rows of the element table, spelt as a browser's tree-building rules name
// them ("dd dt"); built when the program is built.
class ElementSet {
 public:
  constexpr ElementSet() = default;
  constexpr explicit ElementSet(std::string_view szNames) {
    while (!szNames.empty()) {
      const size_t nSpace = szNames.find(' ');
      const std::string_view szName = szNames.substr(0, nSpace);
      const int nId = ElementRowOf(szName);
      Add(nId >= 0 ? nId : UnknownElementName());
      szNames = nSpace == std::string_view::npos ? "" : szNames.substr(nSpace + 1);
    }
  }
  // The rows that carry nFlag in the element table.
  static constexpr ElementSet WithFlag(uint32_t nFlag) {
    ElementSet set;
    for (size_t i = 0; i < std::size(element_table::kElements); ++i) {
      if (element_table::kElements[i].nFlags & nFlag) set.Add(static_cast<int>(i));
    }
    return set;
  }
  [[nodiscard]] constexpr bool Has(int nId) const {
    return nId >= 0 && ((nWords[nId >> 6] >> (nId & 63)) & 1) != 0;
  }
  // The set's rows when it has at most three (the counts a rule checks
  // before it walks), -1 for none; all -1 when it has more.
  [[nodiscard]] constexpr std::array<int16_t, 3> FewRows() const {
    std::array<int16_t, 3> nRows = {-1, -1, -1};
    size_t nFound = 0;
    for (int i = 0; i < kRows; ++i) {
      if (!Has(i)) continue;
      if (nFound == 3) return {-1, -1, -1};
      nRows[nFound++] = static_cast<int16_t>(i);
    }
    return nRows;
  }

 private:
  constexpr void Add(int nId) { nWords[nId >> 6] |= uint64_t{1} << (nId & 63); }
  uint64_t nWords[(kRows + 63) / 64] = {};
};

// Where a search down the stack of open elements stops: at an element with
// one of nStopFlags as the rules see it (FlagsAt: svg's and math's own
// elements have none, an integration point is a scope), or at one of the
// rows stopAt; the rows passes are searched past whatever their flags.
struct Scope {
  uint32_t nStopFlags = 0;
  ElementSet stopAt;
  ElementSet passes;
};

// What a browser's parser calls "in scope": up to applet, caption, html,
// table, td, th, marquee, object, template or an integration point. The
// list-item, button and table scopes are named after it.
constexpr Scope kDefaultScope = {kElScope, {}, {}};
constexpr Scope kListItemScope = {kElScope, ElementSet("ol ul"), {}};
constexpr Scope kButtonScope = {kElScope, ElementSet("button"), {}};
constexpr Scope kTableScope = {0, ElementSet("html table template"), {}};
// An li, dd or dt start tag's search: "if node is in the special category,
// but is not an address, div, or p element, then stop".
constexpr Scope kItemSearch = {kElSpecial, {}, ElementSet("address div p")};
// An end tag no other rule names stops at the first special element (every
// scope is one: see the assertion below).
constexpr Scope kSpecialScope = {kElSpecial, {}, {}};
constexpr Scope kWholeStack = {0, {}, {}};
// A table's start tag where a table, its body, a row or a caption holds the
// tags (not a cell's content or a template's) ends the open table: the search
// for it stops at the cell or the template.
constexpr Scope kTableTagSearch = {0, ElementSet("td th template"), {}};

static_assert(std::all_of(std::begin(element_table::kElements), std::end(element_table::kElements),
                          [](const element_table::ElementRow& row) {
                            return (row.nFlags & kElScope) == 0 || (row.nFlags & kElSpecial) != 0;
                          }),
              "a scope element is special: the search of a plain end tag stops at both");

// The parts of a table a browser drops when no table is open; with table
// itself, the end tags whose search looks through cells up to the table.
constexpr ElementSet kTableParts("tbody thead tfoot tr td th caption colgroup");
constexpr ElementSet kTableEnds("table tbody thead tfoot tr td th caption colgroup");

// Searches the stack from the top for an element that isTarget accepts,
// within scope. Returns its index or kNotFound.
template <typename IsTarget>
size_t FindInScope(const HtmlLayoutState& h, const Scope& scope, IsTarget isTarget) {
  for (size_t i = h.nOpen; i-- > 0;) {
    if (isTarget(h.open[i])) return i;
    const int nId = h.open[i].nId;
    if (scope.passes.Has(nId)) continue;
    if ((FlagsAt(h, i) & scope.nStopFlags) || scope.stopAt.Has(nId)) return kNotFound;
  }
  return kNotFound;
}

// What a rule closes once it finds its element.
enum class Ending : uint8_t {
  kFoundAndAbove,  // the element and everything opened inside it
  kAbove,          // what was opened inside it, the element staying open
  kCurrentNode,    // the element only when it is the current node
  kAdoption,       // the element alone when blocks were opened inside it
};

// One implied end: the start tags it applies to, the open elements it
// closes, and where its search stops.
struct ImpliedEnd {
  ElementSet starts;
  ElementSet closes;
  const Scope* pScope = &kWholeStack;
  Ending nEnding = Ending::kFoundAndAbove;
  // The rows whose counts say whether anything is to be found (-1: none;
  // a set of more rows is searched without asking).
  std::array<int16_t, 3> nGuards = {-1, -1, -1};

  constexpr ImpliedEnd Closes(std::string_view szNames,
                              Ending nHow = Ending::kFoundAndAbove) const {
    ImpliedEnd rule = *this;
    rule.closes = ElementSet(szNames);
    rule.nGuards = rule.closes.FewRows();
    rule.nEnding = nHow;
    return rule;
  }
  constexpr ImpliedEnd Within(const Scope& scope) const {
    ImpliedEnd rule = *this;
    rule.pScope = &scope;
    return rule;
  }
};
constexpr ImpliedEnd Starts(std::string_view szNames) { return {ElementSet(szNames), {}}; }
constexpr ImpliedEnd StartsWithFlag(uint32_t nFlag) { return {ElementSet::WithFlag(nFlag), {}}; }

// What a start tag closes before it opens its element, in the order a
// browser closes them.
constexpr ImpliedEnd kImpliedEnds[] = {
    // An li start tag closes an open li, searching past address, div and p
    // but no other special element; dd and dt close either.
    Starts("li").Closes("li").Within(kItemSearch),
    Starts("dd dt").Closes("dd dt").Within(kItemSearch),
    // A row or a cell closes the open cell or caption (never both open up to
    // their table: each closes the other), then a row the open row: each
    // searched up to its table, past an object or a marquee in the cell.
    Starts("tr td th").Closes("td th caption").Within(kTableScope),
    Starts("tr").Closes("tr").Within(kTableScope),
    // A table where its parts go closes the open table.
    Starts("table").Closes("table").Within(kTableTagSearch),
    // A new part of a table closes every part still open inside the table.
    Starts("tbody thead tfoot caption colgroup").Closes("table", Ending::kAbove),
    // An option closes an option that is the current node; an optgroup
    // closes that option and then an optgroup.
    Starts("option optgroup").Closes("option", Ending::kCurrentNode),
    Starts("optgroup").Closes("optgroup", Ending::kCurrentNode),
    // A link inside a link closes the outer one (the adoption agency: alone,
    // when blocks were opened inside it).
    Starts("a").Closes("a", Ending::kAdoption).Within(kDefaultScope),
    Starts("nobr").Closes("nobr", Ending::kAdoption).Within(kDefaultScope),
    // A button inside a button closes the outer one.
    Starts("button").Closes("button").Within(kDefaultScope),
    // "If the stack of open elements has a p element in button scope, then
    // close a p element."
    StartsWithFlag(kElClosesP).Closes("p").Within(kButtonScope),
    // A heading closes a heading that is the current node.
    StartsWithFlag(kElHeading).Closes("h1 h2 h3 h4 h5 h6", Ending::kCurrentNode),
};

// For each row of the element table, the implied ends its start tag applies,
// one bit per row of kImpliedEnds: most tags have none, and one load says so.
using RuleBits = uint16_t;
static_assert(std::size(kImpliedEnds) <= sizeof(RuleBits) * 8);
constexpr std::array<RuleBits, kRows> kImpliedEndsOf = [] {
  std::array<RuleBits, kRows> nBits = {};
  for (size_t nRule = 0; nRule < std::size(kImpliedEnds); ++nRule) {
    for (int i = 0; i < kRows; ++i) {
      if (kImpliedEnds[nRule].starts.Has(i)) nBits[i] |= static_cast<RuleBits>(1u << nRule);
    }
  }
  return nBits;
}();

// The scope an end tag's search looks through: a table's tags look through
// cells up to the table, li stops at a list, p at a button, the special and
// formatting elements (the adoption agency) at a scope; any other name stops
// at the first special element.
struct EndScope {
  ElementSet names;
  const Scope* pScope;
};
// A heading's end tag ends whichever heading is open, "<h1>x</h2>" as
// "<h1>x</h1>": its own scope, the default one, says so.
constexpr ElementSet kHeadings("h1 h2 h3 h4 h5 h6");
constexpr Scope kHeadingScope = kDefaultScope;
constexpr EndScope kEndScopes[] = {
    {kHeadings, &kHeadingScope},
    {kTableEnds, &kTableScope},
    {ElementSet("li"), &kListItemScope},
    {ElementSet("p"), &kButtonScope},
    {ElementSet::WithFlag(kElSpecial | kElFormatting), &kDefaultScope},
};
constexpr std::array<const Scope*, kRows> kEndScopeOf = [] {
  std::array<const Scope*, kRows> pScopes = {};
  for (int i = 0; i < kRows; ++i) {
    pScopes[i] = &kSpecialScope;
    for (const EndScope& row : kEndScopes) {
      if (row.names.Has(i)) {
        pScopes[i] = row.pScope;
        break;
      }
    }
  }
  return pScopes;
}();

// Closes the svg and math elements above the nearest HTML element or
// integration point, as a tag that breaks out of their content does.
void PopForeignContent(FormatState& st) {
  HtmlLayoutState& h = st.html;
  size_t i = h.nOpen;
  while (i > 0 && h.open[i - 1].bForeign) --i;
  if (i < h.nOpen) RemoveFrom(st, i, true);
}

// No counts are asked first: the heading is nearly always the current node.
size_t FindHeading(const HtmlLayoutState& h) {
  return FindInScope(h, kDefaultScope, [](const HtmlLayoutState::OpenElement& o) {
    return kHeadings.Has(o.nId) && !o.bForeign;
  });
}

// Where a browser's search for the element an end tag closes ends: the
// index of the element, or kNotFound when the tag is dropped.
size_t FindEndTarget(const HtmlLayoutState& h, const HtmlLayoutState::OpenElement& e) {
  const Scope* pScope = e.nId >= 0 ? kEndScopeOf[e.nId] : &kSpecialScope;
  if (pScope == &kHeadingScope) return FindHeading(h);
  // An element HTML defines is found only where one is open.
  if (e.nId >= 0 && !MayBeOpen(h, e.nId)) return kNotFound;
  return FindInScope(h, *pScope,
                     [&e](const HtmlLayoutState::OpenElement& o) { return SameElement(o, e); });
}

// Whether a formatting element's end tag at stack index i leaves the blocks
// opened inside it open: a browser then ends only the formatting element.
bool HasSpecialAbove(const HtmlLayoutState& h, size_t i) {
  for (size_t j = i + 1; j < h.nOpen; ++j) {
    if (FlagsAt(h, j) & kElSpecial) return true;
  }
  return false;
}

// Whether the counts leave room for one of the rule's elements to be open.
bool MayFind(const HtmlLayoutState& h, const ImpliedEnd& rule) {
  const auto [nFirst, nSecond, nThird] = rule.nGuards;
  if (nFirst < 0) return true;
  return MayBeOpen(h, nFirst) || (nSecond >= 0 && MayBeOpen(h, nSecond)) ||
         (nThird >= 0 && MayBeOpen(h, nThird));
}

// Applies one implied end, when its element may be open.
void ApplyImpliedEnd(const ImpliedEnd& rule, FormatState& st) {
  HtmlLayoutState& h = st.html;
  if (!MayFind(h, rule)) return;
  const auto isTarget = [&rule](const HtmlLayoutState::OpenElement& o) {
    return rule.closes.Has(o.nId);
  };
  if (rule.nEnding == Ending::kCurrentNode) {
    if (h.nOpen > 0 && isTarget(h.open[h.nOpen - 1])) RemoveFrom(st, h.nOpen - 1, true);
    return;
  }
  const size_t i = FindInScope(h, *rule.pScope, isTarget);
  if (i == kNotFound) return;
  if (rule.nEnding == Ending::kAbove) {
    if (i + 1 < h.nOpen) RemoveFrom(st, i + 1, true);
  } else {
    RemoveFrom(st, i, rule.nEnding == Ending::kFoundAndAbove || !HasSpecialAbove(h, i));
  }
}

// A start tag closes an open head unless it belongs in the head.
void CloseHeadBefore(uint32_t nFlags, FormatState& st) {
  const HtmlLayoutState& h = st.html;
  if (IsNamed(h, h.nOpen - 1, kElHeadRow) && !(nFlags & kElHeadContent)) {
    RemoveFrom(st, h.nOpen - 1, true);
  }
}

// Inside svg or math a start tag opens their own element, but for the HTML
// ones that end that content: those close it first. Whether the HTML rules
// go on to apply to the tag.
bool LeaveForeignContentFor(uint32_t nFlags, FormatState& st) {
  if (!InForeignContent(st.html)) return true;
  if (!(nFlags & kElBreaksOut)) return false;
  PopForeignContent(st);
  return st.html.nOpen > 0;
}

bool IsSelfClosed(const Block& block) {
  return block.szText.size() >= 2 && block.szText.substr(block.szText.size() - 2) == "/>";
}

// A formatting element's start tag outside svg and math: a browser holds
// it open until its end tag. A link inside a link ends the outer one.
void NoteFormattingOpened(HtmlLayoutState& h, int nId) {
  if (nId == kElARow && h.nActiveOf[kElARow] > 0) {
    --h.nActiveOf[kElARow];
    --h.nActiveFormatting;
  }
  ++h.nActiveOf[nId];
  ++h.nActiveFormatting;
}

// Puts e on the stack, or counts it past the stack's depth.
void PushElement(const Block& block, const HtmlLayoutState::OpenElement& e, bool bInForeign,
                 FormatState& st) {
  HtmlLayoutState& h = st.html;
  const uint32_t nFlags = ElementFlags(e.nId);
  CountOpen(h, e.nId, 1);
  if (e.bIndents) ++st.indent;
  if (h.nOpen < HtmlLayoutState::kMaxOpen && h.nOverflow == 0) {
    HtmlLayoutState::OpenElement& top = h.open[h.nOpen++];
    top = e;
    top.bHidden = (nFlags & kElBlock) && HasHiddenAttribute(block, e.nId);
    top.bKeepsBlanks = (nFlags & kElKeepsBlanks) || StyleOfTagKeepsBlanks(block, e.nId);
    top.bIntegration = bInForeign && (nFlags & kElIntegration);
    top.bForeign = (bInForeign || (nFlags & kElForeign)) && !top.bIntegration;
    h.nKeepingBlanks += top.bKeepsBlanks;
    return;
  }
  ++h.nOverflow;
  h.bCountsApproximate = true;
  if (e.bIndents) ++h.nOverflowIndents;
}

// A second <html> or <body> adds its attributes to the first.
constexpr ElementSet kOpenedOnce("html body");

// The start tags for which a browser may open no element (kTableParts
// outside a table, kOpenedOnce a second time), by row + 1: one load turns
// away every other tag, where two set lookups were asked of each.
enum : uint8_t { kDroppedOutsideTable = 1, kDroppedOnceOpen = 2 };
constexpr std::array<uint8_t, kRows + 1> kMayBeDroppedAfterNone = [] {
  std::array<uint8_t, kRows + 1> nBits = {};
  for (int i = 0; i < kRows; ++i) {
    nBits[static_cast<size_t>(i + 1)] = (kTableParts.Has(i) ? kDroppedOutsideTable : 0) |
                                        (kOpenedOnce.Has(i) ? kDroppedOnceOpen : 0);
  }
  return nBits;
}();

// "</br>" and "</p>" end svg or math content, as their start tags do.
constexpr ElementSet kEndsBreakingOut("br p");

// Beyond the stack only counts are kept: an end tag closes one element
// opened there, and lowers the level if its class indents.
void CloseBeyondStack(int nId, bool bIndents, FormatState& st) {
  HtmlLayoutState& h = st.html;
  --h.nOverflow;
  CountOpen(h, nId, nId >= 0 && h.nOpenOf[nId] > 0 ? -1 : 0);
  if (bIndents && h.nOverflowIndents > 0) {
    --h.nOverflowIndents;
    --st.indent;
  }
}

}  // namespace

void CloseImpliedBy(const Block& block, int nId, FormatState& st) {
  const HtmlLayoutState& h = st.html;
  if (h.nOverflow > 0 || h.nOpen == 0 || block.szName.empty() || block.szName[0] == '!') return;
  const uint32_t nFlags = ElementFlags(nId);
  CloseHeadBefore(nFlags, st);
  if (!LeaveForeignContentFor(nFlags, st) || nId < 0) return;
  // Every rule looks for an element that is open: the counts answer "none
  // is" without walking the stack, and most tags of a page have no rule.
  for (RuleBits nRules = kImpliedEndsOf[nId]; nRules != 0; nRules &= nRules - 1) {
    ApplyImpliedEnd(kImpliedEnds[std::countr_zero(nRules)], st);
  }
}

void OpenElement(const Block& block, int nId, bool bIndents, FormatState& st) {
  HtmlLayoutState& h = st.html;
  if (block.szName.empty() || block.szName[0] == '!') return;
  const uint32_t nFlags = ElementFlags(nId);
  if (nFlags & kElVoid) return;
  const bool bInForeign = h.nOverflow > 0 ? h.nForeign > 0 : InForeignContent(h);
  if ((bInForeign || (nFlags & kElForeign)) && IsSelfClosed(block)) return;
  if (const uint8_t nDropped = kMayBeDroppedAfterNone[static_cast<size_t>(nId + 1)]) {
    // A browser drops the parts of a table that stand outside one.
    if ((nDropped & kDroppedOutsideTable) && !bInForeign && h.nOpenOf[kElTableRow] == 0) return;
    if ((nDropped & kDroppedOnceOpen) && h.nOpenOf[nId] > 0) return;
  }
  if (!bInForeign && (nFlags & kElFormatting)) NoteFormattingOpened(h, nId);
  PushElement(block, ElementOf(block.szName, nId, bIndents), bInForeign, st);
}

void CloseElement(const Block& block, int nId, bool bIndents, FormatState& st) {
  HtmlLayoutState& h = st.html;
  const bool bFormatting = (ElementFlags(nId) & kElFormatting) != 0;
  if (bFormatting && h.nActiveOf[nId] > 0) {
    --h.nActiveOf[nId];
    --h.nActiveFormatting;
  }
  if (h.nOverflow > 0) {
    CloseBeyondStack(nId, bIndents, st);
    return;
  }
  if (kEndsBreakingOut.Has(nId) && InForeignContent(h)) PopForeignContent(st);
  const size_t i = FindEndTarget(h, ElementOf(block.szName, nId, false));
  if (i == kNotFound) return;
  // Across blocks opened inside it, a browser ends the formatting element
  // and keeps the blocks open (Chromium moves a copy of it into the
  // innermost, which ends with that block).
  RemoveFrom(st, i, !(bFormatting && HasSpecialAbove(h, i)));
}

void CloseElementsFrom(size_t nDepth, FormatState& st) {
  if (nDepth < st.html.nOpen) RemoveFrom(st, nDepth, true);
}

int64_t OpenCount(const FormatState& st, int nId) { return nId < 0 ? 0 : st.html.nOpenOf[nId]; }

void NoteTextBehindOpening(std::string_view szText, FormatState& st) {
  HtmlLayoutState& h = st.html;
  for (const char c : szText) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f') continue;
    // Only blanks, suppressed blocks and added line ends came between, none
    // of which opens or closes an element, so the element is still the one
    // at that position.
    if (c == '\n' && h.nRaiseAtLineEnd <= h.nOpen && h.nOverflow == 0 &&
        !h.open[h.nRaiseAtLineEnd - 1].bIndents) {
      h.open[h.nRaiseAtLineEnd - 1].bIndents = true;
      ++st.indent;
    }
    h.nRaiseAtLineEnd = 0;
    return;
  }
}

bool EndTagClosesShownElement(const HtmlLayoutState& h, const Block& block, int nElement) {
  const size_t i = FindEndTarget(h, ElementOf(block.szName, nElement, false));
  return i != kNotFound && !h.open[i].bHidden;
}

}  // namespace quillon
