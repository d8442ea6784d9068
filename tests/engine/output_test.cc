#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace quillon {
namespace {

// Records every stretch handed to the sink; fails from call nFailAt on.
struct Recorder {
  std::vector<std::string> writes;
  size_t nFailAt = SIZE_MAX;

  static bool Sink(void* pContext, std::string_view szData) {
    auto* pRecorder = static_cast<Recorder*>(pContext);
    if (pRecorder->writes.size() >= pRecorder->nFailAt) return false;
    pRecorder->writes.emplace_back(szData);
    return true;
  }
};

TEST(OutputTest, OneWritePerAddedLineEndAndNoneForInputLineFeeds) {
  Recorder rec;
  Output out(Recorder::Sink, &rec);
  out.Put("a\nb\n");
  out.PutRepeated(' ', 3);
  out.PutLineEnd();
  out.Put("c");
  out.PutLineEnd();
  out.Put("tail");
  EXPECT_EQ((std::vector<std::string>{"a\nb\n   \n", "c\n"}), rec.writes);
  EXPECT_TRUE(out.Flush());
  EXPECT_EQ("tail", rec.writes.back());
}

TEST(OutputTest, LongStretchesKeepTheirOrderAndBoundTheBuffer) {
  Recorder rec;
  Output out(Recorder::Sink, &rec);
  const std::string szBig(3 * Output::kFlushSize + 5, 'x');
  out.Put("<");
  out.Put(szBig);
  out.PutRepeated('\t', 2 * Output::kFlushSize);
  out.Put(">");
  out.Flush();
  std::string szAll;
  for (const std::string& szWrite : rec.writes) {
    EXPECT_LE(szWrite.size(), szBig.size());
    szAll += szWrite;
  }
  EXPECT_EQ("<" + szBig + std::string(2 * Output::kFlushSize, '\t') + ">", szAll);
}

TEST(OutputTest, FirstFailureSticks) {
  Recorder rec;
  rec.nFailAt = 1;
  Output out(Recorder::Sink, &rec);
  out.Put("a");
  out.PutLineEnd();
  EXPECT_FALSE(out.Failed());
  out.Put("b");
  out.PutLineEnd();
  EXPECT_TRUE(out.Failed());
  out.Put(std::string(5 * Output::kFlushSize, 'y'));
  out.PutLineEnd();
  EXPECT_FALSE(out.Flush());
  EXPECT_EQ(std::vector<std::string>{"a\n"}, rec.writes);
}

TEST(OutputTest, WithoutSinkEverythingStays) {
  Output out;
  const std::string szBig(Output::kFlushSize + 1, 'z');
  out.Put(szBig);
  out.PutLineEnd();
  out.PutRepeated(' ', 2);
  EXPECT_EQ(szBig + "\n  ", out.Text());
}

}  // namespace
}  // namespace quillon
