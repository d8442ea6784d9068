#include "cli/stream.h"

#include <new>
#include <string_view>

#include "cli/line_reader.h"
#include "cli/platform.h"
#include "cli/report.h"

namespace quillon {

namespace {

long ReadFromStdin(void* pContext, char* p, size_t nMax) {
  Output& out = *static_cast<Output*>(pContext);
  // Nobody takes the output any more: end the input here, and the caller
  // reports the write failure.
  if (platform::StdinWouldWait() && !out.Flush()) return 0;
  return platform::ReadStdin(p, nMax);
}

bool WriteToStdout(void*, std::string_view szData) { return platform::WriteStdout(szData); }

}  // namespace

bool StreamStdin(const FormatConfig& cfg) {
  Output out(WriteToStdout, nullptr);
  LineReader reader(ReadFromStdin, &out);
  try {
    FormatRun run(cfg);
    FormatState st;
    const auto process = [&](std::string_view szLine) {
      Process(szLine.data(), szLine.data() + szLine.size(), run, st, out);
      return !out.Failed();
    };
    std::string_view szLine;
    for (;;) {
      reader.ForEachHeld(process);
      // Reading moves what the reader holds: the output copies its part
      // first. Between reads, it may take runs of the input across lines.
      out.EndSource();
      if (out.Failed() || !reader.NextAfterReading(szLine)) break;
      const std::string_view szHeld = reader.Held();
      out.BeginSource(szHeld.data(), szHeld.data() + szHeld.size());
      if (!process(szLine)) break;
    }
    out.EndSource();
    if (reader.Why() == LineReader::Failure::kNone) EndDocument(run, st, out);
  } catch (const std::bad_alloc&) {
    // What was formatted before goes out; the status says the rest is missing.
    out.Flush();
    ReportOutOfMemory();
    return false;
  }
  switch (reader.Why()) {
    case LineReader::Failure::kNone:
      break;
    case LineReader::Failure::kRead:
      out.Flush();
      ReportSystemError("read error");
      return false;
    case LineReader::Failure::kOutOfMemory:
      out.Flush();
      ReportOutOfMemory();
      return false;
  }
  if (!out.Flush()) {
    ReportWriteError();
    return false;
  }
  return true;
}

}  // namespace quillon
