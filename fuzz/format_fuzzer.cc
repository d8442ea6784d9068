// Formats fuzzed documents under fuzzed settings and checks what the engine
// promises about any bytes: it changes only blanks and line breaks, and
// removal only deletes.
//
// Input layout (FuzzedDataProvider takes integers from the end and strings
// from the front): the last bytes choose the unit, the removal bits and, for
// each of the three lists, the default or a short list cut from the front;
// whatever is left of the front is the document.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/scanner.h"
#include "tests/support/text_checks.h"

namespace {

using namespace quillon;
using testing_support::IsSubsequence;
using testing_support::StripBlanks;

constexpr std::string_view kIndentTags = "tr,td,div,ol,ul,li";
constexpr std::string_view kLineTags = "html,head,body,title,meta,table,link,map,select";
constexpr std::string_view kPreTags = "pre,script,style";

// Units beyond this range only scale the blanks. A level climbs by one per
// output line, so the output grows with the square of the input: a wide
// unit would spend the run writing spaces.
constexpr int kMinUnit = -4;
constexpr int kMaxUnit = 8;
constexpr size_t kMaxListSize = 16;

std::string ChooseList(FuzzedDataProvider& fdp, std::string_view szDefault) {
  if (fdp.ConsumeBool()) return std::string(szDefault);
  return fdp.ConsumeRandomLengthString(kMaxListSize);
}

// Formats szDoc as the command line does: line by line, with fresh state and
// the first line's blanks as the base. Each line is copied to a heap block of
// exactly its size, so a read past pEnd, even into the next line, is caught.
std::string FormatByLines(std::string_view szDoc, FormatConfig cfg) {
  const char* p = szDoc.data();
  const char* pEnd = p + szDoc.size();
  cfg.szBase.assign(p, static_cast<size_t>(trim_left(p, pEnd, kLineStartBlanks) - p));
  FormatState st;
  Output out;
  while (p < pEnd) {
    const void* pLf = std::memchr(p, '\n', static_cast<size_t>(pEnd - p));
    const char* pLineEnd = pLf ? static_cast<const char*>(pLf) + 1 : pEnd;
    const size_t nLen = static_cast<size_t>(pLineEnd - p);
    std::unique_ptr<char[]> pLine(new char[nLen]);
    std::memcpy(pLine.get(), p, nLen);
    Process(pLine.get(), pLine.get() + nLen, cfg, st, out);
    p = pLineEnd;
  }
  return std::string(out.Text());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  FuzzedDataProvider fdp(pData, nSize);
  FormatConfig cfg;
  const int nUnit = fdp.ConsumeIntegralInRange<int>(kMinUnit, kMaxUnit + 1);
  cfg.nUnit = nUnit > kMaxUnit ? kUnitTab : nUnit;
  cfg.nRemove = fdp.ConsumeIntegralInRange<int>(0, kRemoveComments | kRemoveCode);
  cfg.szIndentTags = ChooseList(fdp, kIndentTags);
  cfg.szLineTags = ChooseList(fdp, kLineTags);
  cfg.szPreTags = ChooseList(fdp, kPreTags);
  const std::string szDoc = fdp.ConsumeRemainingBytesAsString();

  const std::string szOut = FormatByLines(szDoc, cfg);

  const std::string szInKept = StripBlanks(szDoc);
  const std::string szOutKept = StripBlanks(szOut);
  if (cfg.nRemove == 0 ? szOutKept != szInKept : !IsSubsequence(szOutKept, szInKept)) {
    std::abort();
  }
  return 0;
}
