#include "engine/templates.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/html_layout.h"
#include "engine/pass.h"

namespace quillon {

namespace {

// What marks a keyword row.
enum KeywordFlags : uint8_t {
  kTakesMiddles = 1,  // else and its kin stand inside it
  kUnlessAssign = 2,  // {% set x = 1 %} has no body; {% set x %} has one
  kOneArgument = 4,   // {% block title page.title %} is Twig's short form, without a body
};

// One keyword of a {% %} dialect: what it opens and the keyword that closes
// it. Closers are found by the key of that keyword on the stack, so that a
// page's own tags (and {% endeach %} closing Nunjucks' asyncEach) need no
// rows of their own.
struct Keyword {
  std::string_view szName;
  std::string_view szCloser;
  TemplateRole nRole;
  uint8_t nFlags;
};

// Blocks whose content is words for translation ({% blocktrans %},
// {% trans %}) are raw: the message catalogue holds their text with its
// blanks, and a re-indented block would no longer be found there.
constexpr Keyword kDjangoKeywords[] = {
    {"autoescape", "endautoescape", kTemplateOpen, 0},
    {"block", "endblock", kTemplateOpen, 0},
    {"blocktrans", "endblocktrans", kTemplateRaw, 0},
    {"blocktranslate", "endblocktranslate", kTemplateRaw, 0},
    {"cache", "endcache", kTemplateOpen, 0},
    {"comment", "endcomment", kTemplateRaw, 0},
    {"elif", "", kTemplateMiddle, 0},
    {"else", "", kTemplateMiddle, 0},
    {"empty", "", kTemplateMiddle, 0},
    {"filter", "endfilter", kTemplateOpen, 0},
    {"for", "endfor", kTemplateOpen, kTakesMiddles},
    {"if", "endif", kTemplateOpen, kTakesMiddles},
    {"ifchanged", "endifchanged", kTemplateOpen, kTakesMiddles},
    {"ifequal", "endifequal", kTemplateOpen, kTakesMiddles},
    {"ifnotequal", "endifnotequal", kTemplateOpen, kTakesMiddles},
    {"localize", "endlocalize", kTemplateOpen, 0},
    {"localtime", "endlocaltime", kTemplateOpen, 0},
    {"spaceless", "endspaceless", kTemplateOpen, 0},
    {"timezone", "endtimezone", kTemplateOpen, 0},
    {"verbatim", "endverbatim", kTemplateRaw, 0},
    {"with", "endwith", kTemplateOpen, 0},
};

constexpr Keyword kJinjaKeywords[] = {
    {"autoescape", "endautoescape", kTemplateOpen, 0},
    {"block", "endblock", kTemplateOpen, 0},
    {"call", "endcall", kTemplateOpen, 0},
    {"elif", "", kTemplateMiddle, 0},
    {"else", "", kTemplateMiddle, 0},
    {"filter", "endfilter", kTemplateOpen, 0},
    {"for", "endfor", kTemplateOpen, kTakesMiddles},
    {"if", "endif", kTemplateOpen, kTakesMiddles},
    {"macro", "endmacro", kTemplateOpen, 0},
    {"raw", "endraw", kTemplateRaw, 0},
    {"set", "endset", kTemplateOpen, kUnlessAssign},
    {"trans", "endtrans", kTemplateRaw, 0},
    {"with", "endwith", kTemplateOpen, 0},
};

constexpr Keyword kTwigKeywords[] = {
    {"apply", "endapply", kTemplateOpen, 0},
    {"autoescape", "endautoescape", kTemplateOpen, 0},
    {"block", "endblock", kTemplateOpen, kOneArgument},
    {"cache", "endcache", kTemplateOpen, 0},
    {"else", "", kTemplateMiddle, 0},
    {"elseif", "", kTemplateMiddle, 0},
    {"embed", "endembed", kTemplateOpen, 0},
    {"filter", "endfilter", kTemplateOpen, 0},
    {"for", "endfor", kTemplateOpen, kTakesMiddles},
    {"if", "endif", kTemplateOpen, kTakesMiddles},
    {"macro", "endmacro", kTemplateOpen, 0},
    {"sandbox", "endsandbox", kTemplateOpen, 0},
    {"set", "endset", kTemplateOpen, kUnlessAssign},
    {"spaceless", "endspaceless", kTemplateOpen, 0},
    {"trans", "endtrans", kTemplateRaw, 0},
    {"verbatim", "endverbatim", kTemplateRaw, 0},
    {"with", "endwith", kTemplateOpen, 0},
};

constexpr Keyword kNunjucksKeywords[] = {
    {"asyncAll", "endall", kTemplateOpen, kTakesMiddles},
    {"asyncEach", "endeach", kTemplateOpen, kTakesMiddles},
    {"block", "endblock", kTemplateOpen, 0},
    {"call", "endcall", kTemplateOpen, 0},
    {"elif", "", kTemplateMiddle, 0},
    {"else", "", kTemplateMiddle, 0},
    {"elseif", "", kTemplateMiddle, 0},
    {"filter", "endfilter", kTemplateOpen, 0},
    {"for", "endfor", kTemplateOpen, kTakesMiddles},
    {"if", "endif", kTemplateOpen, kTakesMiddles},
    {"macro", "endmacro", kTemplateOpen, 0},
    {"raw", "endraw", kTemplateRaw, 0},
    {"set", "endset", kTemplateOpen, kUnlessAssign},
    {"verbatim", "endverbatim", kTemplateRaw, 0},
};

// Go templates close every block with {{ end }}.
constexpr Keyword kGoKeywords[] = {
    {"block", "", kTemplateOpen, kTakesMiddles},
    {"define", "", kTemplateOpen, kTakesMiddles},
    {"else", "", kTemplateMiddle, 0},
    {"end", "", kTemplateClose, 0},
    {"if", "", kTemplateOpen, kTakesMiddles},
    {"range", "", kTemplateOpen, kTakesMiddles},
    {"with", "", kTemplateOpen, kTakesMiddles},
};

struct KeywordTable {
  const Keyword* pRows;
  size_t nRows;
};

template <size_t N>
constexpr KeywordTable TableOf(const Keyword (&rows)[N]) {
  return {rows, N};
}

KeywordTable KeywordsOf(int nDialect) {
  switch (nDialect) {
    case kTemplatesDjango:
      return TableOf(kDjangoKeywords);
    case kTemplatesJinja:
      return TableOf(kJinjaKeywords);
    case kTemplatesTwig:
      return TableOf(kTwigKeywords);
    case kTemplatesNunjucks:
      return TableOf(kNunjucksKeywords);
    case kTemplatesGo:
      return TableOf(kGoKeywords);
    default:
      return {nullptr, 0};
  }
}

const Keyword* FindKeyword(int nDialect, std::string_view szWord) {
  const KeywordTable table = KeywordsOf(nDialect);
  for (size_t i = 0; i < table.nRows; ++i) {
    if (table.pRows[i].szName == szWord) return &table.pRows[i];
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

// {% keyword ... %} in Django, Jinja, Twig and Nunjucks; p is behind "{%".
TemplateCut CutCurlyTag(const char* p, const char* pEnd, int nDialect) {
  TemplateCut cut = EndCut(p, pEnd, kCloserTag);
  // The construct's own text, for the few keywords whose arguments decide.
  const char* pStop = cut.nGoesOn != 0 ? pEnd : cut.pAfter - 2;
  if (p < pStop && (*p == '-' || *p == '+' || *p == '~')) ++p;  // trim markers
  const char* pWord = SkipBlanks(p, pStop);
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
  if (pRow->nFlags & kUnlessAssign) {
    if (std::find(pWordEnd, pStop, '=') != pStop) return cut;
  }
  if (pRow->nFlags & kOneArgument) {
    // One name, then nothing but a trim marker.
    const char* q = SkipWord(SkipBlanks(pWordEnd, pStop), pStop);
    q = SkipBlanks(q, pStop);
    if (q < pStop && (*q == '-' || *q == '+' || *q == '~')) ++q;
    if (q != pStop) return cut;
  }
  cut.nRole = pRow->nRole;
  cut.nKey = pRow->szCloser.empty() ? 0 : KeyOfName(pRow->szCloser);
  cut.bTakesMiddles = (pRow->nFlags & kTakesMiddles) != 0;
  return cut;
}

const char* SkipBarsName(const char* p, const char* pEnd) {
  while (p < pEnd && !IsBlank(*p) && *p != '}' && *p != '~' && *p != '(') ++p;
  return p;
}

// Handlebars and Mustache; p is at "{{".
TemplateCut CutBars(const char* p, const char* pEnd) {
  if (StartsWith(p, pEnd, "{{{{")) {
    // {{{{raw}}}} ... {{{{/raw}}}}: the content is kept as it stands.
    TemplateCut cut = EndCut(p + 4, pEnd, kCloserRaw);
    const char* pName = p + 4;
    if (pName < pEnd && *pName == '/') {
      cut.nRole = kTemplateClose;
      ++pName;
    } else {
      cut.nRole = kTemplateRaw;
    }
    cut.nKey =
        KeyOfName(std::string_view(pName, static_cast<size_t>(SkipBarsName(pName, pEnd) - pName)));
    return cut;
  }
  const char* q = p + 2;
  if (q < pEnd && *q == '~') ++q;
  if (StartsWith(q, pEnd, "!--")) return EndCut(q + 3, pEnd, kCloserBarsComment);
  if (q < pEnd && *q == '!') return EndCut(q + 1, pEnd, kCloserValue);
  if (q < pEnd && *q == '{') return EndCut(q + 1, pEnd, kCloserTriple);
  TemplateCut cut = EndCut(q, pEnd, kCloserValue);
  if (q == pEnd) return cut;
  const char cSigil = *q;
  if (cSigil == '#' || cSigil == '^' || cSigil == '/') {
    const char* pName = SkipBlanks(q + 1, pEnd);
    // {{#> layout}} (a partial block) and {{#*inline "x"}} close by name too.
    if (cSigil == '#' && pName < pEnd && (*pName == '>' || *pName == '*')) {
      pName = SkipBlanks(pName + 1, pEnd);
    }
    const char* pNameEnd = SkipBarsName(pName, pEnd);
    if (pNameEnd == pName) {
      // {{^}} is an else.
      if (cSigil == '^') cut.nRole = kTemplateMiddle;
      return cut;
    }
    cut.nRole = cSigil == '/' ? kTemplateClose : kTemplateOpen;
    cut.nKey = KeyOfName(std::string_view(pName, static_cast<size_t>(pNameEnd - pName)));
    cut.bTakesMiddles = true;
    return cut;
  }
  const char* pWord = SkipBlanks(q, pEnd);
  if (StartsWith(pWord, pEnd, "else") &&
      (pWord + 4 == pEnd || IsBlank(pWord[4]) || pWord[4] == '}' || pWord[4] == '~')) {
    cut.nRole = kTemplateMiddle;
  }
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

// The key of the raw block closer that stands at p, or 0.
uint64_t RawCloserKeyAt(const char* p, const char* pEnd, int nDialect) {
  if (nDialect == kTemplatesHandlebars) {
    if (!StartsWith(p, pEnd, "{{{{/")) return 0;
    const char* pName = p + 5;
    return KeyOfName(
        std::string_view(pName, static_cast<size_t>(SkipBarsName(pName, pEnd) - pName)));
  }
  if (!StartsWith(p, pEnd, "{%")) return 0;
  const char* q = p + 2;
  if (q < pEnd && (*q == '-' || *q == '+' || *q == '~')) ++q;
  q = SkipBlanks(q, pEnd);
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

// The nesting's answer to a construct, outside any region.
void StepTemplate(const TemplateCut& cut, FormatState& st) {
  TemplateState& t = st.tmpl;
  switch (cut.nRole) {
    case kTemplateOpen:
      if (t.nOpen < TemplateState::kMaxOpen && t.nOverflow == 0) {
        t.open[t.nOpen++] = {cut.nKey, st.indent, static_cast<uint32_t>(st.html.nOpen),
                             cut.bTakesMiddles};
      } else {
        ++t.nOverflow;
      }
      // The opener stands at the level it opens from.
      t.nLiftBehind = 1;
      return;
    case kTemplateMiddle: {
      if (t.nOverflow > 0 || t.nOpen == 0 || !t.open[t.nOpen - 1].bTakesMiddles) return;
      const TemplateState::OpenBlock& b = t.open[t.nOpen - 1];
      // A branch that opened elements its else opens again ({% if %}<div
      // class="a">{% else %}<div class="b">{% endif %}) leaves them open
      // only once: a page shows one branch.
      if (st.html.nOverflow == 0 && st.html.nOpen > b.nElements) CloseElementsFrom(b.nElements, st);
      const int64_t nLevel = std::min(b.nLevel, st.indent - 1);
      t.nLiftBehind = st.indent - nLevel;
      st.indent = nLevel;
      return;
    }
    case kTemplateClose: {
      if (t.nOverflow > 0) {
        // Past the stack only the count is kept: a closer ends one block.
        --t.nOverflow;
        --st.indent;
        return;
      }
      size_t i = t.nOpen;
      if (cut.nKey == 0) {
        if (i == 0) return;
        --i;
      } else {
        while (i > 0 && t.open[i - 1].nCloseKey != cut.nKey) --i;
        // A closer with nothing to close changes nothing, as a stray end tag.
        if (i == 0) return;
        --i;
      }
      const int64_t nClosed = static_cast<int64_t>(t.nOpen - i);
      const int64_t nLevel = std::min(t.open[i].nLevel, st.indent - nClosed);
      st.indent -= nClosed;
      t.nOpen = i;
      // Where its block crossed an element's start, the closer still
      // stands at its opener's level.
      t.nLiftBehind = st.indent - nLevel;
      st.indent = nLevel;
      return;
    }
    case kTemplateRaw:
      t.nRawKey = cut.nKey;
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
    const TemplateCut cut = CutTemplate(p, pEnd, kTemplatesJinja);
    if (cut.nGoesOn != 0) return {};
    return p[1] == '%' ? CutCurlyTag(p + 2, pEnd, kTemplatesDjango) : cut;
  }
  if (IsCurlyDialect(nDialect)) {
    if (p[1] == '%') return CutCurlyTag(p + 2, pEnd, nDialect);
    if (p[1] == '{') return EndCut(p + 2, pEnd, kCloserValue);
    if (p[1] == '#') return EndCut(p + 2, pEnd, kCloserComment);
    return {};
  }
  if (p[1] != '{') return {};
  return nDialect == kTemplatesGo ? CutGo(p, pEnd) : CutBars(p, pEnd);
}

const char* FindTemplateEnd(const char* p, const char* pEnd, uint8_t& nGoesOn) {
  const char* pAfter = FindCloser(p, pEnd, nGoesOn);
  if (pAfter == nullptr) return pEnd;
  nGoesOn = kCloserNone;
  return pAfter;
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
    if (cut.nRole == kTemplateOpen) ++nDepth;
    if (cut.nRole == kTemplateClose && --nDepth < 0) return false;
    if (cut.nRole == kTemplateMiddle && nDepth == 0) return false;
    q = cut.pAfter;
  }
  return nDepth == 0;
}

namespace {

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
