#include "engine/html_tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "engine/kept_blanks.h"
#include "engine/php_region.h"
#include "engine/scanner.h"

namespace quillon {
namespace {

using namespace std::string_view_literals;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The tokenizer's states inside a tag, one byte at a time, as the browser's
// own description reads: the model the fast reading must agree with.
// Embedded code is stepped over as php_region_test checks it is read.
const char* ModelTagEnd(const char* p, const char* pEnd, uint8_t& nState) {
  while (p < pEnd) {
    const char c = *p;
    if (c == '<' && pEnd - p >= 2 && p[1] == '?' && nState != kTagBogus) {
      p = EndOfEmbeddedCode(p, pEnd);
      if (p == nullptr) return pEnd;
      continue;
    }
    if (nState == kTagBogus || nState == kTagDoubleQuoted || nState == kTagSingleQuoted) {
      if (nState == kTagBogus && c == '>') {
        nState = kTagNone;
        return p + 1;
      }
      if ((nState == kTagDoubleQuoted && c == '"') || (nState == kTagSingleQuoted && c == '\'')) {
        nState = kTagAttrs;
      }
    } else if (c == '>') {
      nState = kTagNone;
      return p + 1;
    } else if (IsBlank(c)) {
      if (nState == kTagAttrName) nState = kTagAfterName;
      if (nState == kTagUnquoted) nState = kTagAttrs;
    } else if (nState == kTagBeforeValue) {
      nState = c == '"' ? kTagDoubleQuoted : c == '\'' ? kTagSingleQuoted : kTagUnquoted;
    } else if (nState == kTagUnquoted) {
    } else if (c == '=' && (nState == kTagAttrName || nState == kTagAfterName)) {
      nState = kTagBeforeValue;
    } else if (c == '/') {
      nState = kTagAttrs;
    } else if (nState != kTagAttrName) {
      nState = kTagAttrName;
    }
    ++p;
  }
  return pEnd;
}

// The reading crosses names, values and blanks in bulk and jumps from
// name=" into the value: on random tags, from every state and every
// position, it must end where the byte-by-byte model ends, in its state.
TEST(FindTagEndHtmlTest, AgreesWithTheTokenizerModel) {
  const std::string_view kPieces[] = {
      " ", "\t", "\n", "\f", "=", "\"", "'", ">", "<", "/", "a", "href", "class", "x",
      "=\"", "='", "<?", "?>", "<?= $a[\"k\"] ?>", "v=\"a>b\"", "\"\"", "==", "<a", "-",
  };
  std::mt19937 rng(20261215);
  for (int nRound = 0; nRound < 4000; ++nRound) {
    std::string szLine;
    const int nPieces = static_cast<int>(rng() % 24);
    for (int i = 0; i < nPieces; ++i) szLine += kPieces[rng() % std::size(kPieces)];
    const char* pLine = szLine.data();
    const char* pEnd = pLine + szLine.size();
    for (uint8_t nStart = kTagAttrs; nStart <= kTagBogus; ++nStart) {
      for (const char* p = pLine; p <= pEnd; ++p) {
        uint8_t nWant = nStart, nGot = nStart;
        const char* pWant = ModelTagEnd(p, pEnd, nWant);
        const char* pGot = FindTagEndHtml(p, pEnd, nGot);
        ASSERT_EQ(pWant - pLine, pGot - pLine)
            << "line [" << szLine << "] from " << (p - pLine) << " state " << int{nStart};
        ASSERT_EQ(int{nWant}, int{nGot})
            << "line [" << szLine << "] from " << (p - pLine) << " state " << int{nStart};
      }
    }
  }
}

// The tag's end read with its attributes noted: the same end and state, and
// where the reading says it named every attribute, the names hidden and
// style found exactly where the layout's own attribute reading finds them.
TEST(FindTagEndHtmlTest, NamesTheAttributesFindAttributeReads) {
  const std::string_view kPieces[] = {
      " ", "\t", "\n", "\f", "=", "\"", "'", ">", "<", "/", "a", "x", "hidden", "HiDDen",
      "style", "Style", "styles", "=\"", "='", "<?", "?>", "v=\"a>b\"", "w=1", "==", "-",
  };
  std::mt19937 rng(20261218);
  int nNamed = 0;
  for (int nRound = 0; nRound < 20000; ++nRound) {
    std::string szTag = "<div ";
    const int nPieces = static_cast<int>(rng() % 12);
    for (int i = 0; i < nPieces; ++i) szTag += kPieces[rng() % std::size(kPieces)];
    if (rng() % 2 == 0) szTag += '>';
    const char* pTag = szTag.data();
    const char* pEnd = pTag + szTag.size();
    uint8_t nWant = kTagAttrs, nGot = kTagAttrs, nAttributes = 0xff;
    const char* pWant = FindTagEndHtml(pTag + 4, pEnd, nWant);
    const char* pGot = FindTagEndHtml(pTag + 4, pEnd, nGot, nAttributes);
    SCOPED_TRACE("tag [" + szTag + "]");
    ASSERT_EQ(pWant - pTag, pGot - pTag);
    ASSERT_EQ(int{nWant}, int{nGot});
    if ((nAttributes & kAttributesNamed) == 0) {
      ASSERT_EQ(0, int{nAttributes});
      continue;
    }
    ++nNamed;
    const std::string_view szRead(pTag, static_cast<size_t>(pGot - pTag));
    std::string_view szValue;
    EXPECT_EQ(FindAttribute(szRead, "hidden", szValue), (nAttributes & kAttributeHidden) != 0);
    EXPECT_EQ(FindAttribute(szRead, "style", szValue), (nAttributes & kAttributeStyle) != 0);
  }
  // The common shapes are named, not left to the reading from the text.
  EXPECT_GT(nNamed, 2000);
}

// The pass cuts a block and learns the state its tag's attributes begin in
// from one look at the byte behind '<': at every position of random lines
// the cut must be GetBlockHtml's, and the state TagStateAfterName's for a tag
// head (a name that is no marker) and kTagNone for every other block.
TEST(CutBlockHtmlTest, AgreesWithTheCutAndTheStateItReplaces) {
  const std::string_view kPieces[] = {
      "<", ">", "/", "!", "?", "-", "--", "<!--", "<!", "</", "<?", "a", "B", " ", "\t", "\n",
      "=", "\"", "<a", "</b", "<!x", "-->", "?>", "\0"sv, "9",
  };
  std::mt19937 rng(20261218);
  for (int nRound = 0; nRound < 4000; ++nRound) {
    std::string szLine;
    const int nPieces = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < nPieces; ++i) szLine += kPieces[rng() % std::size(kPieces)];
    const char* pLine = szLine.data();
    const char* pEnd = pLine + szLine.size();
    for (const char* p = pLine; p < pEnd; ++p) {
      Block want, got;
      const char* pWant = GetBlockHtml(p, pEnd, want);
      TagState nState = kTagAttrs;
      const char* pGot = CutBlockHtml(p, pEnd, got, nState);
      const bool bTag = !want.szName.empty() && want.szName[0] != '-' && want.szName[0] != '?';
      SCOPED_TRACE("line [" + szLine + "] from " + std::to_string(p - pLine));
      ASSERT_EQ(pWant - pLine, pGot - pLine);
      ASSERT_EQ(want.szText, got.szText);
      ASSERT_EQ(want.szName, got.szName);
      ASSERT_EQ(want.bClose, got.bClose);
      ASSERT_EQ(int{bTag ? TagStateAfterName(want) : kTagNone}, int{nState});
    }
  }
}

}  // namespace
}  // namespace quillon
