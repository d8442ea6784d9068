// Where a region a browser reads as text ends: a table of regions and lines,
// cut as the html layout cuts them, up to the block that closes the region.
#include "engine/raw_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/scanner.h"

namespace quillon {
namespace {

// Replays a region line by line through CutRawRegion, which fills one block per call from the tag,
// the rest of the line and a script state, and joins the blocks' text. The first block that
// reports bClose stops the replay, so the rest of that line and later lines are not read. If the
// lines run out first, bClosed stays false and szRead holds what was gathered. The test compares
// both fields, row by row.
struct RegionEnd {
  std::string szRead;  // the blocks' bytes, up to and including the closing one
  bool bClosed = false;
};

RegionEnd CutRegion(std::string_view szexTag, std::initializer_list<std::string_view> lines) {
  RegionEnd end;
  // Declared outside the line loop because a script's escape spans lines: after "<!-- <script>\n"
  // the next line's "</script>" must still count as hidden, and this byte is what carries that
  // over.
  uint8_t nScriptState = 0;
  for (const std::string_view szLine : lines) {
    const char* pEnd = szLine.data() + szLine.size();
    // No increment here: progress depends on CutRawRegion returning a pointer beyond p.
    for (const char* p = szLine.data(); p < pEnd;) {
      Block block;
      p = CutRawRegion(p, pEnd, szexTag, nScriptState, block);
      end.szRead.append(block.szText);
      if (block.bClose) {
        end.bClosed = true;
        return end;
      }
    }
  }
  return end;
}

TEST(RawTextTest, WhereTheRegionEnds) {
  struct Case {
    const char* szName;
    std::string_view szexTag;
    // Copying a Case copies a view of its lines, not the lines: the arrays behind them live as
    // long as kCases.
    std::initializer_list<std::string_view> lines;
    std::string_view szWant;
    bool bClosed;
  };
  const Case kCases[] = {
      {"a comment ends at -->", kNameComment, {"a -- b -!>\n", "c --> d\n"}, "a -- b -!>\nc -->", true},
      {"or at --!>", kNameComment, {"a --!> b\n"}, "a --!>", true},
      {"code ends at ?>", kNameCode, {"if ($a > 1) { ?> b\n"}, "if ($a > 1) { ?>", true},
      {"an element at its end tag, in any case", "textarea", {"<b>\n", "x</TEXTAREA >\n"},
       "<b>\nx</TEXTAREA", true},
      {"an end tag's name must end there", "title", {"</titles></title/>\n"}, "</titles></title/",
       true},
      {"the region's name as written", "Style", {"a</style>\n"}, "a</style", true},
      {"plaintext never ends", "plaintext", {"</plaintext>\n"}, "</plaintext>\n", false},
      {"a script at its end tag", "script", {"a = '</scrip';</script>\n"}, "a = '</scrip';</script",
       true},
      {"an escape alone hides no end tag", "script", {"<!-- </script>\n"}, "<!-- </script", true},
      {"a script inside the escape hides it, up to -->", "script",
       {"<!-- <script>\n", "</script> x\n", "--> </script>\n"},
       "<!-- <script>\n</script> x\n--> </script", true},
      {"or up to the next end tag", "script", {"<!--<script></script></script>\n"},
       "<!--<script></script></script", true},
      {"<!--> is a whole comment, no escape", "script", {"<!--> <script> </script>\n"},
       "<!--> <script> </script", true},
      {"--> outside an escape is text", "script", {"a --> <script> </script>\n"},
       "a --> <script> </script", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const RegionEnd end = CutRegion(c.szexTag, c.lines);
    EXPECT_EQ(c.szWant, end.szRead);
    // Checked apart from the text because plaintext gives back its whole input without closing.
    EXPECT_EQ(c.bClosed, end.bClosed);
  }
}

}  // namespace
}  // namespace quillon
