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
  size_t nCalls = 0;

  static bool Sink(void* pContext, std::string_view szData) {
    auto* pRecorder = static_cast<Recorder*>(pContext);
    ++pRecorder->nCalls;
    if (pRecorder->writes.size() >= pRecorder->nFailAt) return false;
    pRecorder->writes.emplace_back(szData);
    return true;
  }
};

TEST(OutputTest, LineEndsAreBufferedUntilFlushOrFullBuffer) {
  Recorder rec;
  Output out(Recorder::Sink, &rec);
  out.Put("a\nb\n");
  out.PutRepeated(' ', 3);
  out.Put("\n");
  out.Put("c");
  out.Put("\n");
  EXPECT_TRUE(rec.writes.empty());
  EXPECT_TRUE(out.Flush());
  EXPECT_EQ((std::vector<std::string>{"a\nb\n   \nc\n"}), rec.writes);
  EXPECT_TRUE(out.Flush());  // nothing held: no empty write
  EXPECT_EQ(1u, rec.writes.size());
  // Many short lines go out in pieces of the buffer's size, not line by line.
  for (size_t i = 0; i < Output::kFlushSize; ++i) {
    out.Put("x");
    out.Put("\n");
  }
  EXPECT_EQ(2u, rec.writes.size());
  EXPECT_EQ(Output::kFlushSize, rec.writes.back().size());
}

// Short runs are stored 16 bytes at a time in place: a run must still end
// exactly where it should, whatever its length and wherever the buffer ends.
TEST(OutputTest, RunsOfAnyLengthAreExact) {
  for (const size_t nFill : {size_t{0}, Output::kFlushSize - 300, Output::kFlushSize - 20,
                             Output::kFlushSize - 1}) {
    for (const uint64_t nRun : {0, 1, 15, 16, 17, 31, 33, 255, 256, 257, 300}) {
      Recorder rec;
      Output out(Recorder::Sink, &rec);
      const std::string szFill(nFill, 'f');
      out.Put(szFill);
      out.PutRepeated('\t', nRun);
      out.Put("<");
      out.Flush();
      std::string szAll;
      for (const std::string& szWrite : rec.writes) szAll += szWrite;
      EXPECT_EQ(szFill + std::string(nRun, '\t') + "<", szAll) << nFill << " " << nRun;
    }
  }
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
  out.Put("\n");
  EXPECT_TRUE(out.Flush());
  EXPECT_FALSE(out.Failed());
  out.Put("b");
  out.Put("\n");
  EXPECT_FALSE(out.Flush());
  EXPECT_TRUE(out.Failed());
  out.Put(std::string(5 * Output::kFlushSize, 'y'));
  out.Put("\n");
  EXPECT_FALSE(out.Flush());
  EXPECT_EQ(std::vector<std::string>{"a\n"}, rec.writes);
}

// Once a write has failed, every way of putting text must drop it without
// calling the sink again, and Flush must keep saying so; the blanks of a deep
// level and a stretch longer than the buffer take their own paths.
TEST(OutputTest, NothingReachesTheSinkAfterAFailure) {
  struct Case {
    const char* szName;
    void (*pfnFail)(Output& out);  // puts text until a write fails
  };
  const Case kCases[] = {
      {"failed flush", [](Output& out) { out.Put("b"); out.Flush(); }},
      {"failed while handing over a long stretch",
       [](Output& out) { out.Put(std::string(3 * Output::kFlushSize, 'b')); }},
      {"failed while writing blanks",
       [](Output& out) { out.PutRepeated(' ', 3 * Output::kFlushSize); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.szName);
    Recorder rec;
    rec.nFailAt = 1;
    Output out(Recorder::Sink, &rec);
    out.Put("a");
    EXPECT_TRUE(out.Flush());
    c.pfnFail(out);
    EXPECT_TRUE(out.Failed());
    out.PutRepeated(' ', 1);
    out.PutRepeated('\t', 5 * Output::kFlushSize + 3);
    out.Put("c");
    out.Put(std::string(2 * Output::kFlushSize + 1, 'c'));
    out.Put("\n");
    out.PutRepeated(' ', Output::kFlushSize);
    out.PutRepeated(' ', Output::kFlushSize);
    EXPECT_FALSE(out.Flush());
    EXPECT_FALSE(out.Flush());
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(std::vector<std::string>{"a"}, rec.writes);
    EXPECT_EQ(1u, rec.nCalls - rec.writes.size()) << "sink called again after the failure";
  }
}

// Puts szText's lines as the pass would: each line's blanks as an
// indentation (its own count, or one more on every third line), its text in
// pieces, and on every fifth line a line end of the engine's own in it.
void PutLinesOf(const std::string& szText, Output& out) {
  ForEachLine(szText, [&](std::string_view szLine) {
    out.BeginLine(szLine.data());
    const size_t nBlanks = szLine.find_first_not_of(' ');
    const std::string_view szRest = szLine.substr(nBlanks);
    out.PutRepeated(' ', nBlanks + (szLine.size() % 3 == 0 ? 1 : 0));
    const size_t nCut = szRest.size() / 2;
    out.Put(szRest.substr(0, nCut));
    if (szLine.size() % 5 == 0) out.Put("\n");
    out.Put(szRest.substr(nCut));
  });
}

// Output taken from the input as runs and copied later must reach the sink
// as the same bytes in the same writes as output copied as it is put, the
// buffer's fill included; and once the source has ended, what was put from
// it no longer depends on it.
TEST(OutputTest, RunsOfTheInputGoOutAsCopiesWould) {
  std::string szText;
  for (size_t i = 0; szText.size() < 3 * Output::kFlushSize; ++i) {
    szText += std::string(i * 7 % 23, ' ') + "<p>" + std::string(i % 41, 'x') + "</p>\n";
  }
  Recorder copied;
  Output outCopied(Recorder::Sink, &copied);
  PutLinesOf(szText, outCopied);
  outCopied.Flush();

  Recorder taken;
  Output outTaken(Recorder::Sink, &taken);
  std::string szSource = szText;
  outTaken.BeginSource(szSource.data(), szSource.data() + szSource.size());
  PutLinesOf(szSource, outTaken);
  EXPECT_EQ(outCopied.Written(), outTaken.Written());
  outTaken.EndSource();
  szSource.assign(szSource.size(), '#');
  outTaken.Flush();
  EXPECT_EQ(copied.writes, taken.writes);

  // Without a sink, as FormatDocument keeps it.
  Output outKept;
  szSource = szText;
  outKept.BeginSource(szSource.data(), szSource.data() + szSource.size());
  PutLinesOf(szSource, outKept);
  outKept.EndSource();
  szSource.assign(szSource.size(), '#');
  std::string szAll;
  for (const std::string& szWrite : copied.writes) szAll += szWrite;
  EXPECT_EQ(szAll, outKept.Text());
}

TEST(OutputTest, WithoutSinkEverythingStays) {
  Output out;
  const std::string szBig(Output::kFlushSize + 1, 'z');
  out.Put(szBig);
  out.Put("\n");
  out.PutRepeated(' ', 2);
  EXPECT_EQ(szBig + "\n  ", out.Text());
}

}  // namespace
}  // namespace quillon
