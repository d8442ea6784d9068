#include "engine/templates.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/html_tokenizer.h"
#include "engine/html_tree.h"
#include "engine/pass.h"

namespace quillon {

namespace {

// What marks a keyword row.
enum KeywordFlags : uint8_t {
  kTakesMiddles = 1,  // else and its kin stand inside it
  kUnlessAssign = 2,  // {% set x = 1 %} has no body; {% set x %} has one
  kOneArgument = 4,   // {% block title page.title %} is Twig's short form, without a body
};

// One keyword of a dialect: what it opens and the keyword that closes it,
// and the dialects that have it (bit 1 << kTemplatesDjango and so on): the
// dialects share most of their keywords, so each is one row.
// Closers are found by the key of that keyword on the stack, so that a page's
// own tags (and {% endeach %} closing Nunjucks' asyncEach) need no rows of
// their own.
struct Keyword {
  std::string_view szName;
  std::string_view szCloser;
  TemplateRole nRole;
  uint8_t nFlags;
  uint8_t nDialects;
};

// Shorthands for the table only.
constexpr uint8_t Dj = 1u << kTemplatesDjango, Ji = 1u << kTemplatesJinja,
                  Tw = 1u << kTemplatesTwig, Nj = 1u << kTemplatesNunjucks, Go = 1u << kTemplatesGo;

// Blocks whose content is words for translation ({% blocktrans %},
// {% trans %}) are raw: the message catalogue holds their text with its
// blanks, and a re-indented block would no longer be found there. Go
// templates close every block with {{ end }}.
constexpr Keyword kKeywords[] = {
    {"apply", "endapply", kTemplateOpen, 0, Tw},
    {"asyncAll", "endall", kTemplateOpen, kTakesMiddles, Nj},
    {"asyncEach", "endeach", kTemplateOpen, kTakesMiddles, Nj},
    {"autoescape", "endautoescape", kTemplateOpen, 0, Dj | Ji | Tw},
    {"block", "endblock", kTemplateOpen, 0, Dj | Ji | Nj},
    {"block", "endblock", kTemplateOpen, kOneArgument, Tw},
    {"block", "", kTemplateOpen, kTakesMiddles, Go},
    {"blocktrans", "endblocktrans", kTemplateRaw, 0, Dj},
    {"blocktranslate", "endblocktranslate", kTemplateRaw, 0, Dj},
    {"cache", "endcache", kTemplateOpen, 0, Dj | Tw},
    {"call", "endcall", kTemplateOpen, 0, Ji | Nj},
    {"comment", "endcomment", kTemplateRaw, 0, Dj},
    {"define", "", kTemplateOpen, kTakesMiddles, Go},
    {"elif", "", kTemplateMiddle, 0, Dj | Ji | Nj},
    {"else", "", kTemplateMiddle, 0, Dj | Ji | Tw | Nj | Go},
    {"elseif", "", kTemplateMiddle, 0, Tw | Nj},
    {"embed", "endembed", kTemplateOpen, 0, Tw},
    {"empty", "", kTemplateMiddle, 0, Dj},
    {"end", "", kTemplateClose, 0, Go},
    {"filter", "endfilter", kTemplateOpen, 0, Dj | Ji | Tw | Nj},
    {"for", "endfor", kTemplateOpen, kTakesMiddles, Dj | Ji | Tw | Nj},
    {"if", "endif", kTemplateOpen, kTakesMiddles, Dj | Ji | Tw | Nj},
    {"if", "", kTemplateOpen, kTakesMiddles, Go},
    {"ifchanged", "endifchanged", kTemplateOpen, kTakesMiddles, Dj},
    {"ifequal", "endifequal", kTemplateOpen, kTakesMiddles, Dj},
    {"ifnotequal", "endifnotequal", kTemplateOpen, kTakesMiddles, Dj},
    {"localize", "endlocalize", kTemplateOpen, 0, Dj},
    {"localtime", "endlocaltime", kTemplateOpen, 0, Dj},
    {"macro", "endmacro", kTemplateOpen, 0, Ji | Tw | Nj},
    {"range", "", kTemplateOpen, kTakesMiddles, Go},
    {"raw", "endraw", kTemplateRaw, 0, Ji | Nj},
    {"sandbox", "endsandbox", kTemplateOpen, 0, Tw},
    {"set", "endset", kTemplateOpen, kUnlessAssign, Ji | Tw | Nj},
    {"spaceless", "endspaceless", kTemplateOpen, 0, Dj | Tw},
    {"timezone", "endtimezone", kTemplateOpen, 0, Dj},
    {"trans", "endtrans", kTemplateRaw, 0, Ji | Tw},
    {"verbatim", "endverbatim", kTemplateRaw, 0, Dj | Tw | Nj},
    {"with", "endwith", kTemplateOpen, 0, Dj | Ji | Tw},
    {"with", "", kTemplateOpen, kTakesMiddles, Go},
};

const Keyword* FindKeyword(int nDialect, std::string_view szWord) {
  const uint8_t nBit = static_cast<uint8_t>(1u << nDialect);
  for (const Keyword& row : kKeywords) {
    if ((row.nDialects & nBit) != 0 && row.szName == szWord) return &row;
  }
  return nullptr;
}

// The delimiters a construct ends with, as TemplateState::nGoesOn keeps them.
enum Closer : uint8_t {
  kCloserNone = 0,
  kCloserTag,          // %}
  kCloserValue,        // }}
  kCloserComment,      // #}
  kCloserTriple,       // }}}
  kCloserBarsComment,  // --}}
  kCloserRaw,          // }}}}
  kCloserGoComment,    // */}} or */ -}}
};

constexpr std::string_view kCloserText[] = {"", "%}", "}}", "#}", "}}}", "--}}", "}}}}", "*/"};

// Keys of names: template keywords are case-sensitive.
uint64_t KeyOfName(std::string_view szName) {
  uint64_t nHash = 0xcbf29ce484222325u ^ szName.size();
  for (const char c : szName) nHash = (nHash ^ static_cast<uint8_t>(c)) * 0x100000001b3u;
  return nHash | 1;  // never 0, which is Go's "end"
}

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

const char* SkipBlanks(const char* p, const char* pEnd) {
  while (p < pEnd && IsBlank(*p)) ++p;
  return p;
}

const char* SkipWord(const char* p, const char* pEnd) {
  while (p < pEnd && IsWordByte(*p)) ++p;
  return p;
}

bool StartsWith(const char* p, const char* pEnd, std::string_view sz) {
  return static_cast<size_t>(pEnd - p) >= sz.size() && std::memcmp(p, sz.data(), sz.size()) == 0;
}

bool IsCurlyDialect(int nDialect) {
  return nDialect == kTemplatesDjango || nDialect == kTemplatesJinja ||
         nDialect == kTemplatesTwig || nDialect == kTemplatesNunjucks;
}

// Returns the position behind the closer nCloser in [p, pEnd), or nullptr.
const char* FindCloser(const char* p, const char* pEnd, uint8_t nCloser) {
  const std::string_view szCloser = kCloserText[nCloser];
  for (const char* q = p;; ++q) {
    q = FindText(q, pEnd, szCloser);
    if (q == nullptr) return nullptr;
    const char* pAfter = q + szCloser.size();
    if (nCloser != kCloserGoComment) return pAfter;
    // A comment ends only where the action does: "*/}}" or "*/ -}}".
    if (StartsWith(pAfter, pEnd, "}}")) return pAfter + 2;
    if (StartsWith(pAfter, pEnd, " -}}")) return pAfter + 4;
  }
}

// Ends cut at p + nOpener with the closer nCloser, and nothing more to say.
TemplateCut EndCut(const char* pFrom, const char* pEnd, uint8_t nCloser) {
  TemplateCut cut;
  cut.pAfter = FindCloser(pFrom, pEnd, nCloser);
  if (cut.pAfter == nullptr) {
    cut.pAfter = pEnd;
    cut.nGoesOn = nCloser;
  }
  return cut;
}

// Behind a trim marker ("{%-", "{%+", "{%~" and their ends), if one stands at p.
const char* SkipTrimMarker(const char* p, const char* pEnd) {
  return p < pEnd && (*p == '-' || *p == '+' || *p == '~') ? p + 1 : p;
}

// Whether the arguments [p, pStop) behind the keyword of row make the tag
// one without a body: "set x = 1" (an assignment), Twig's "block title
// page.title" (more than a name).
bool ArgumentsLeaveNoBody(const Keyword& row, const char* p, const char* pStop) {
  if (row.nFlags & kUnlessAssign) return std::find(p, pStop, '=') != pStop;
  if ((row.nFlags & kOneArgument) == 0) return false;
  // One name, then nothing but a trim marker.
  const char* q = SkipBlanks(SkipWord(SkipBlanks(p, pStop), pStop), pStop);
  return SkipTrimMarker(q, pStop) != pStop;
}

// {% keyword ... %} in Django, Jinja, Twig and Nunjucks; p is behind "{%".
TemplateCut CutCurlyTag(const char* p, const char* pEnd, int nDialect) {
  TemplateCut cut = EndCut(p, pEnd, kCloserTag);
  // The construct's own text, for the few keywords whose arguments decide.
  const char* pStop = cut.nGoesOn != 0 ? pEnd : cut.pAfter - 2;
  const char* pWord = SkipBlanks(SkipTrimMarker(p, pStop), pStop);
  const char* pWordEnd = SkipWord(pWord, pStop);
  const std::string_view szWord(pWord, static_cast<size_t>(pWordEnd - pWord));
  const Keyword* pRow = FindKeyword(nDialect, szWord);
  if (pRow == nullptr) {
    // Closers are found by their key on the stack; every closer of these
    // dialects begins with "end".
    if (szWord.size() > 3 && szWord.substr(0, 3) == "end") {
      cut.nRole = kTemplateClose;
      cut.nKey = KeyOfName(szWord);
    }
    return cut;
  }
  if (ArgumentsLeaveNoBody(*pRow, pWordEnd, pStop)) return cut;
  cut.nRole = pRow->nRole;
  cut.nKey = pRow->szCloser.empty() ? 0 : KeyOfName(pRow->szCloser);
  cut.bTakesMiddles = (pRow->nFlags & kTakesMiddles) != 0;
  return cut;
}

const char* SkipBarsName(const char* p, const char* pEnd) {
  while (p < pEnd && !IsBlank(*p) && *p != '}' && *p != '~' && *p != '(') ++p;
  return p;
}

// The key of the Handlebars name at p.
uint64_t KeyOfBarsName(const char* p, const char* pEnd) {
  return KeyOfName(std::string_view(p, static_cast<size_t>(SkipBarsName(p, pEnd) - p)));
}

// {{{{raw}}}} ... {{{{/raw}}}}; p is at "{{{{". The content is kept as it
// stands up to the closer of the same name.
TemplateCut CutBarsRawBlock(const char* p, const char* pEnd) {
  TemplateCut cut = EndCut(p + 4, pEnd, kCloserRaw);
  const char* pName = p + 4;
  const bool bCloser = pName < pEnd && *pName == '/';
  cut.nRole = bCloser ? kTemplateClose : kTemplateRaw;
  cut.nKey = KeyOfBarsName(bCloser ? pName + 1 : pName, pEnd);
  return cut;
}

// {{#name}}, {{^name}} and {{/name}}: a block opened, opened inverted, or
// closed by its name; {{^}} is an else. q is at the sigil, cut the
// construct's end.
TemplateCut CutBarsSection(const char* q, const char* pEnd, TemplateCut cut) {
  const char cSigil = *q;
  const char* pName = SkipBlanks(q + 1, pEnd);
  // {{#> layout}} (a partial block) and {{#*inline "x"}} close by name too.
  if (cSigil == '#' && pName < pEnd && (*pName == '>' || *pName == '*')) {
    pName = SkipBlanks(pName + 1, pEnd);
  }
  if (SkipBarsName(pName, pEnd) == pName) {
    if (cSigil == '^') cut.nRole = kTemplateMiddle;
    return cut;
  }
  cut.nRole = cSigil == '/' ? kTemplateClose : kTemplateOpen;
  cut.nKey = KeyOfBarsName(pName, pEnd);
  cut.bTakesMiddles = true;
  return cut;
}

// Whether the word at p is Handlebars' "else" ({{else}}, {{else if x}}).
bool IsBarsElse(const char* p, const char* pEnd) {
  if (!StartsWith(p, pEnd, "else")) return false;
  const char* pAfter = p + 4;
  return pAfter == pEnd || IsBlank(*pAfter) || *pAfter == '}' || *pAfter == '~';
}

// {{!-- --}}, {{! }} and {{{ }}}: a comment or an unescaped value, which
// opens or closes nothing; q is behind "{{" and its trim marker. pAfter is
// nullptr when none begins there.
TemplateCut CutBarsCommentOrTriple(const char* q, const char* pEnd) {
  if (StartsWith(q, pEnd, "!--")) return EndCut(q + 3, pEnd, kCloserBarsComment);
  if (q < pEnd && *q == '!') return EndCut(q + 1, pEnd, kCloserValue);
  if (q < pEnd && *q == '{') return EndCut(q + 1, pEnd, kCloserTriple);
  return {};
}

// Handlebars and Mustache; p is at "{{".
TemplateCut CutBars(const char* p, const char* pEnd) {
  if (StartsWith(p, pEnd, "{{{{")) return CutBarsRawBlock(p, pEnd);
  const char* q = p + 2;
  if (q < pEnd && *q == '~') ++q;
  if (const TemplateCut cut = CutBarsCommentOrTriple(q, pEnd); cut.pAfter != nullptr) return cut;
  TemplateCut cut = EndCut(q, pEnd, kCloserValue);
  if (q == pEnd) return cut;
  if (*q == '#' || *q == '^' || *q == '/') return CutBarsSection(q, pEnd, cut);
  if (IsBarsElse(SkipBlanks(q, pEnd), pEnd)) cut.nRole = kTemplateMiddle;
  return cut;
}

// Go templates; p is at "{{".
TemplateCut CutGo(const char* p, const char* pEnd) {
  const char* q = p + 2;
  // "{{- " trims the blanks before; "{{-3}}" is a number.
  if (pEnd - q >= 2 && q[0] == '-' && IsBlank(q[1])) q += 2;
  q = SkipBlanks(q, pEnd);
  if (StartsWith(q, pEnd, "/*")) return EndCut(q + 2, pEnd, kCloserGoComment);
  TemplateCut cut = EndCut(q, pEnd, kCloserValue);
  const char* pWordEnd = SkipWord(q, pEnd);
  const Keyword* pRow =
      FindKeyword(kTemplatesGo, std::string_view(q, static_cast<size_t>(pWordEnd - q)));
  if (pRow != nullptr) {
    cut.nRole = pRow->nRole;
    cut.bTakesMiddles = (pRow->nFlags & kTakesMiddles) != 0;
  }
  return cut;
}

// {% %}, {{ }} and {# #} of Django, Jinja, Twig and Nunjucks; p is at '{'
// and a byte follows it.
TemplateCut CutCurly(const char* p, const char* pEnd, int nDialect) {
  if (p[1] == '%') return CutCurlyTag(p + 2, pEnd, nDialect);
  if (p[1] == '{') return EndCut(p + 2, pEnd, kCloserValue);
  if (p[1] == '#') return EndCut(p + 2, pEnd, kCloserComment);
  return {};
}

// The key of the raw block closer that stands at p, or 0.
uint64_t RawCloserKeyAt(const char* p, const char* pEnd, int nDialect) {
  if (nDialect == kTemplatesHandlebars) {
    return StartsWith(p, pEnd, "{{{{/") ? KeyOfBarsName(p + 5, pEnd) : 0;
  }
  if (!StartsWith(p, pEnd, "{%")) return 0;
  const char* q = SkipBlanks(SkipTrimMarker(p + 2, pEnd), pEnd);
  return KeyOfName(std::string_view(q, static_cast<size_t>(SkipWord(q, pEnd) - q)));
}

// Where the raw block whose closer has nKey ends in [p, pEnd): the closer's
// first byte, or pEnd.
const char* FindRawClose(const char* p, const char* pEnd, uint64_t nKey, int nDialect) {
  for (const char* q = p; (q = FindTemplateStart(q, pEnd, nDialect)) < pEnd; ++q) {
    if (RawCloserKeyAt(q, pEnd, nDialect) == nKey && CutTemplate(q, pEnd, nDialect).pAfter)
      return q;
  }
  return pEnd;
}

// An opener: a block on the stack (past it, only counted). The opener
// stands at the level it opens from.
void OpenTemplateBlock(const TemplateCut& cut, FormatState& st) {
  TemplateState& t = st.tmpl;
  if (t.nOpen < TemplateState::kMaxOpen && t.nOverflow == 0) {
    t.open[t.nOpen++] = {cut.nKey, st.indent, static_cast<uint32_t>(st.html.nOpen),
                         cut.bTakesMiddles};
  } else {
    ++t.nOverflow;
  }
  t.nLiftBehind = 1;
}

// A middle (else, elif, empty) of the innermost block, if that block takes
// one: it stands at its opener's level.
void TakeTemplateMiddle(FormatState& st) {
  TemplateState& t = st.tmpl;
  if (t.nOverflow > 0 || t.nOpen == 0 || !t.open[t.nOpen - 1].bTakesMiddles) return;
  const TemplateState::OpenBlock& b = t.open[t.nOpen - 1];
  // A branch that opened elements its else opens again ({% if %}<div
  // class="a">{% else %}<div class="b">{% endif %}) leaves them open
  // only once: a page shows one branch.
  if (st.html.nOverflow == 0 && st.html.nOpen > b.nElements) CloseElementsFrom(b.nElements, st);
  const int64_t nLevel = std::min(b.nLevel, st.indent - 1);
  t.nLiftBehind = st.indent - nLevel;
  st.indent = nLevel;
}

// The place on the stack of the block a closer with nKey ends (0: the
// innermost), or t.nOpen when none is open. A closer with nothing to close
// changes nothing, as a stray end tag.
size_t FindTemplateBlock(const TemplateState& t, uint64_t nKey) {
  if (nKey == 0) return t.nOpen == 0 ? t.nOpen : t.nOpen - 1;
  for (size_t i = t.nOpen; i > 0; --i) {
    if (t.open[i - 1].nCloseKey == nKey) return i - 1;
  }
  return t.nOpen;
}

// A closer: ends its block and every block opened inside it.
void CloseTemplateBlock(const TemplateCut& cut, FormatState& st) {
  TemplateState& t = st.tmpl;
  if (t.nOverflow > 0) {
    // Past the stack only the count is kept: a closer ends one block.
    --t.nOverflow;
    --st.indent;
    return;
  }
  const size_t i = FindTemplateBlock(t, cut.nKey);
  if (i == t.nOpen) return;
  const int64_t nClosed = static_cast<int64_t>(t.nOpen - i);
  const int64_t nLevel = std::min(t.open[i].nLevel, st.indent - nClosed);
  st.indent -= nClosed;
  t.nOpen = i;
  // Where its block crossed an element's start, the closer still
  // stands at its opener's level.
  t.nLiftBehind = st.indent - nLevel;
  st.indent = nLevel;
}

// The nesting's answer to a construct, outside any region.
void StepTemplate(const TemplateCut& cut, FormatState& st) {
  switch (cut.nRole) {
    case kTemplateOpen:
      return OpenTemplateBlock(cut, st);
    case kTemplateMiddle:
      return TakeTemplateMiddle(st);
    case kTemplateClose:
      return CloseTemplateBlock(cut, st);
    case kTemplateRaw:
      st.tmpl.nRawKey = cut.nKey;
      return;
    case kTemplateInline:
      return;
  }
}

void SetText(Pass& pass, const char* pStop) {
  pass.block = {std::string_view(pass.p, static_cast<size_t>(pStop - pass.p)), {}, false};
}

}  // namespace

int TemplateDialectFromName(std::string_view szName) {
  struct Named {
    std::string_view szName;
    int nDialect;
  };
  static constexpr Named kNames[] = {
      {"none", kTemplatesNone},           {"django", kTemplatesDjango},
      {"jinja", kTemplatesJinja},         {"twig", kTemplatesTwig},
      {"nunjucks", kTemplatesNunjucks},   {"handlebars", kTemplatesHandlebars},
      {"mustache", kTemplatesHandlebars}, {"go", kTemplatesGo},
  };
  for (const Named& n : kNames) {
    if (SameIgnoringAsciiCase(szName, n.szName)) return n.nDialect;
  }
  return -1;
}

int TemplateDialectForExtension(std::string_view szExt) {
  struct Extension {
    std::string_view szExt;
    int nDialect;
  };
  static constexpr Extension kExtensions[] = {
      {"jinja", kTemplatesJinja},
      {"j2", kTemplatesJinja},
      {"njk", kTemplatesNunjucks},
      {"twig", kTemplatesTwig},
      {"hbs", kTemplatesHandlebars},
      {"handlebars", kTemplatesHandlebars},
      {"mustache", kTemplatesHandlebars},
      {"gohtml", kTemplatesGo},
      {"tmpl", kTemplatesGo},
  };
  for (const Extension& e : kExtensions) {
    if (SameIgnoringAsciiCase(szExt, e.szExt)) return e.nDialect;
  }
  return kTemplatesNone;
}

const char* FindTemplateStart(const char* p, const char* pEnd, int nDialect) {
  const bool bCurly = IsCurlyDialect(nDialect);
  while (p < pEnd) {
    const void* pHit = std::memchr(p, '{', static_cast<size_t>(pEnd - p));
    if (pHit == nullptr) return pEnd;
    p = static_cast<const char*>(pHit);
    if (pEnd - p >= 2 && (p[1] == '{' || (bCurly && (p[1] == '%' || p[1] == '#')))) return p;
    ++p;
  }
  return pEnd;
}

TemplateCut CutTemplate(const char* p, const char* pEnd, int nDialect) {
  if (pEnd - p < 2 || p[0] != '{') return {};
  if (nDialect == kTemplatesDjango) {
    // Django reads a construct only within one line: "{{" with no closer
    // behind it there is text.
    const TemplateCut cut = CutCurly(p, pEnd, kTemplatesJinja);
    if (cut.nGoesOn != 0) return {};
    return p[1] == '%' ? CutCurlyTag(p + 2, pEnd, kTemplatesDjango) : cut;
  }
  if (IsCurlyDialect(nDialect)) return CutCurly(p, pEnd, nDialect);
  if (p[1] != '{') return {};
  return nDialect == kTemplatesGo ? CutGo(p, pEnd) : CutBars(p, pEnd);
}

const char* FindTagEndTemplated(const char* p, const char* pEnd, uint8_t& nState, int nDialect) {
  for (;;) {
    const char* pOpen = FindTemplateStart(p, pEnd, nDialect);
    const char* q = FindTagEndHtml(p, pOpen, nState);
    if (nState == kTagNone || pOpen == pEnd) return q;
    const TemplateCut cut = CutTemplate(pOpen, pEnd, nDialect);
    if (cut.pAfter == nullptr || cut.nGoesOn != 0) {
      // Not a construct that ends here: the tag's own bytes.
      const char* pNext = pOpen + 1;
      q = FindTagEndHtml(pOpen, pNext, nState);
      if (nState == kTagNone) return q;
      p = pNext;
      continue;
    }
    // A construct where a value begins is that value (class={{ c }}).
    if (nState == kTagBeforeValue) nState = kTagUnquoted;
    p = cut.pAfter;
  }
}

namespace {

// The depth of blocks opened inside an element, behind a construct of
// nRole; false when the construct closes or splits a block opened before
// the element.
bool StepDepthInside(TemplateRole nRole, int64_t& nDepth) {
  if (nRole == kTemplateOpen) ++nDepth;
  if (nRole == kTemplateClose && --nDepth < 0) return false;
  return !(nRole == kTemplateMiddle && nDepth == 0);
}

}  // namespace

bool TemplatesAllowWhole(const char* p, const char* pClose, const char* pEnd, int nDialect) {
  int64_t nDepth = 0;
  for (const char* q = p; (q = FindTemplateStart(q, pClose, nDialect)) < pClose;) {
    const TemplateCut cut = CutTemplate(q, pEnd, nDialect);
    if (cut.pAfter == nullptr) {
      ++q;
      continue;
    }
    // The closing text inside a construct is the template's, not the page's.
    if (cut.nGoesOn != 0 || cut.pAfter > pClose || cut.nRole == kTemplateRaw) return false;
    if (!StepDepthInside(cut.nRole, nDepth)) return false;
    q = cut.pAfter;
  }
  return nDepth == 0;
}

namespace {

// A line that begins inside a construct waiting for the closer nGoesOn:
// returns the position behind that closer, and sets nGoesOn to 0, or returns
// pEnd.
const char* FindTemplateEnd(const char* p, const char* pEnd, uint8_t& nGoesOn) {
  const char* pAfter = FindCloser(p, pEnd, nGoesOn);
  if (pAfter == nullptr) return pEnd;
  nGoesOn = kCloserNone;
  return pAfter;
}

// Gives back the level a construct took for its own line.
void GiveBackLift(FormatState& st) {
  st.indent += st.tmpl.nLiftBehind;
  st.tmpl.nLiftBehind = 0;
}

}  // namespace

void BeginTemplatePass(Pass& pass, Context& ctx) {
  TemplateState& t = ctx.st.tmpl;
  GiveBackLift(ctx.st);
  if (t.nGoesOn == kCloserNone && t.nRawKey == 0) return;
  // The line's blanks belong to the construct or the raw block.
  PutText(ctx, pass.szLinePrefix);
  pass.bLineStart = false;
  if (t.nGoesOn == kCloserNone) return;
  const char* pAfter = FindTemplateEnd(pass.p, pass.pEnd, t.nGoesOn);
  PutText(ctx, std::string_view(pass.p, static_cast<size_t>(pAfter - pass.p)));
  pass.p = pAfter;
}

const char* CutTemplateBlock(Pass& pass, Context& ctx) {
  const int nDialect = ctx.cfg.nTemplates;
  TemplateState& t = ctx.st.tmpl;
  GiveBackLift(ctx.st);
  if (t.nRawKey != 0) {
    const char* pClose = FindRawClose(pass.p, pass.pEnd, t.nRawKey, nDialect);
    if (pClose != pass.p) {
      SetText(pass, pClose);
      return pClose;
    }
    t.nRawKey = 0;
    const TemplateCut cut = CutTemplate(pass.p, pass.pEnd, nDialect);
    t.nGoesOn = cut.nGoesOn;
    SetText(pass, cut.pAfter);
    return cut.pAfter;
  }
  if (*pass.p == '{') {
    const TemplateCut cut = CutTemplate(pass.p, pass.pEnd, nDialect);
    if (cut.pAfter != nullptr) {
      t.nGoesOn = cut.nGoesOn;
      StepTemplate(cut, ctx.st);
      SetText(pass, cut.pAfter);
      return cut.pAfter;
    }
  }
  const char* pAfter = GetBlockHtml(pass.p, pass.pEnd, pass.block);
  // A run of text stops where a construct begins.
  if (pass.block.szName.empty() || (pass.block.bClose && !IsTagName(pass.block.szName))) {
    const char* pStart = FindTemplateStart(pass.p + 1, pAfter, nDialect);
    if (pStart < pAfter) {
      SetText(pass, pStart);
      return pStart;
    }
  }
  return pAfter;
}

}  // namespace quillon
