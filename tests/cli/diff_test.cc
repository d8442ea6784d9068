#include "cli/diff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillon::UnifiedDiff;

TEST(UnifiedDiffTest, HunksAsDiffWritesThem) {
  struct Case {
    const char* szName;
    std::string szOld;
    std::string szNew;
    std::string szWant;  // after the two name lines
  };
  const std::string k10 = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n";
  const Case kCases[] = {
      {"equal texts give nothing", k10, k10, ""},
      {"a change with three lines around it", k10, "1\n2\n3\n4\n5\n 6\n7\n8\n9\n10\n",
       "@@ -3,7 +3,7 @@\n 3\n 4\n 5\n-6\n+ 6\n 7\n 8\n 9\n"},
      {"changes six lines apart share a hunk", k10, "x\n2\n3\n4\n5\n6\n7\ny\n9\n10\n",
       "@@ -1,10 +1,10 @@\n-1\n+x\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+y\n 9\n 10\n"},
      {"eight apart, two hunks", k10 + "11\n", "x\n2\n3\n4\n5\n6\n7\n8\n9\ny\n11\n",
       "@@ -1,4 +1,4 @@\n-1\n+x\n 2\n 3\n 4\n@@ -7,5 +7,5 @@\n 7\n 8\n 9\n-10\n+y\n 11\n"},
      {"a line split in two", "<ul><li>a</li></ul>\n", "<ul>\n  <li>a</li></ul>\n",
       "@@ -1,1 +1,2 @@\n-<ul><li>a</li></ul>\n+<ul>\n+  <li>a</li></ul>\n"},
      {"into an empty file", "", "a\n", "@@ -0,0 +1,1 @@\n+a\n"},
      {"the last line without a line end", "a\n b", "a\nb",
       "@@ -1,2 +1,2 @@\n a\n- b\n\\ No newline at end of file\n+b\n\\ No newline at end of file\n"},
      {"CR LF is part of the line", "a\r\n b\r\n", "a\r\nb\r\n", "@@ -1,2 +1,2 @@\n a\r\n- b\r\n+b\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    const std::string szDiff = UnifiedDiff(c.szOld, c.szNew, "p.html");
    if (c.szWant.empty()) {
      EXPECT_EQ("", szDiff);
    } else {
      EXPECT_EQ("--- p.html\n+++ p.html\n" + c.szWant, szDiff);
    }
  }
  EXPECT_EQ("--- my p.html\t\n+++ my p.html\t\n@@ -1,1 +1,1 @@\n-a\n+b\n",
            UnifiedDiff("a\n", "b\n", "my p.html"));
}

}  // namespace
