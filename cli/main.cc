// quillon: re-indents HTML from standard input to standard output. This file
// only turns arguments and streams into calls to the engine.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/args.h"
#include "cli/line_reader.h"
#include "cli/options.h"
#include "cli/platform.h"
#include "engine/engine.h"

#ifndef QUILLON_VERSION
#define QUILLON_VERSION "0.0.0"
#endif
#ifndef QUILLON_HOMEPAGE
#define QUILLON_HOMEPAGE "https://example.org/quillon"
#endif

namespace {

using namespace quillon;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(std::string_view szWhat) {
  std::string szMessage = "quillon: ";
  szMessage.append(szWhat);
  szMessage += ": ";
  szMessage += platform::LastError();
  szMessage += '\n';
  platform::WriteStderr(szMessage);
  return kExitFailure;
}

// Said without building a string: there may be no memory left for one.
int FailOutOfMemory() {
  platform::WriteStderr("quillon: out of memory\n");
  return kExitFailure;
}

// A reader that has gone away wants no more output and no complaint; the
// status still says the output is incomplete.
int FailWrite() {
  return platform::LastErrorWasBrokenPipe() ? kExitFailure : Fail("write error");
}

// Hands over what is formatted before any read that would wait: a producer
// that sends a line and waits for its result gets it, while a document that
// is already there goes out in writes of Output::kFlushSize.
long ReadFromStdin(void* pContext, char* p, size_t nMax) {
  Output& out = *static_cast<Output*>(pContext);
  // Nobody takes the output any more: end the input here, and the caller
  // reports the write failure.
  if (platform::StdinWouldWait() && !out.Flush()) return 0;
  return platform::ReadStdin(p, nMax);
}

bool WriteToStdout(void*, std::string_view szData) { return platform::WriteStdout(szData); }

int Finish(bool bWritten) {
  if (!bWritten) return FailWrite();
  if (!platform::CloseStdout()) return Fail("write error");
  return kExitOk;
}

// Formats standard input to standard output; returns false after reporting
// a read or write failure (a broken pipe is not reported). Standard output
// stays open.
bool StreamStdin(FormatConfig cfg) {
  Output out(WriteToStdout, nullptr);
  LineReader reader(ReadFromStdin, &out);
  try {
    FormatRun run(cfg);
    FormatState st;
    std::string_view szLine;
    bool bFirst = true;
    while (!out.Failed() && reader.Next(szLine)) {
      const char* p = szLine.data();
      const char* pEnd = p + szLine.size();
      if (bFirst) {
        cfg.szBase = BaseFromFirstLine(szLine);
        bFirst = false;
      }
      Process(p, pEnd, run, st, out);
    }
  } catch (const std::bad_alloc&) {
    // What was formatted before goes out; the status says the rest is missing.
    out.Flush();
    FailOutOfMemory();
    return false;
  }
  switch (reader.Why()) {
    case LineReader::Failure::kNone:
      break;
    case LineReader::Failure::kRead:
      out.Flush();
      Fail("read error");
      return false;
    case LineReader::Failure::kOutOfMemory:
      out.Flush();
      FailOutOfMemory();
      return false;
  }
  if (!out.Flush()) {
    FailWrite();
    return false;
  }
  return true;
}

int FormatStream(const FormatConfig& cfg) {
  if (!StreamStdin(cfg)) return kExitFailure;
  return Finish(true);
}

int FormatStdinForFiles(const FormatConfig& cfg) { return StreamStdin(cfg) ? 0 : 1; }

// --help and --version say the same whichever form asked.
int ShowHelp() {
  return Finish(platform::WriteStdout(Banner(platform::LocaleIsUtf8(), QUILLON_HOMEPAGE) +
                                      OptionsHelp()));
}

int ShowVersion() { return Finish(platform::WriteStdout("quillon " QUILLON_VERSION "\n")); }

// Said on standard error when a run is going nowhere: someone typed a file's
// name where the filter wants its contents, or is about to type a document
// into a terminal without knowing it.
constexpr std::string_view kFilterHint =
    "quillon: the filter reads the document from standard input "
    "(quillon 2 H H H html < page.html);\n"
    "quillon: files are formatted with quillon --write PATH\n";

// The options form with nothing to read but a terminal: the usage, rather
// than a wait that looks like a hang.
int RefuseTerminalInput() {
  platform::WriteStderr(
      "usage: quillon --check|--write [OPTIONS] PATH ...\n"
      "       quillon [OPTIONS] [--stdin-filepath PATH] < page.html\n");
  platform::WriteStderr(kFilterHint);
  platform::WriteStderr("Try 'quillon --help'.\n");
  return kFilesFailed;
}

// Whether an argument of a failed positional run looks meant for the files
// form: a file's name, or an option with a single dash.
bool LooksLikeFilesForm(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view szArg = argv[i];
    if (szArg.size() > 1 && szArg[0] == '-' && szArg[1] != '-') return true;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::path(szArg), ec)) return true;
  }
  return false;
}

int RunOptionsForm(int argc, char** argv) {
  const Options opts = ParseOptions(argc, argv);
  switch (opts.command) {
    case OptionsCommand::kRun:
      break;
    case OptionsCommand::kHelp:
      return ShowHelp();
    case OptionsCommand::kVersion:
      return ShowVersion();
    case OptionsCommand::kUsage:
      platform::WriteStderr("quillon: " + opts.szError + "\nTry 'quillon --help'.\n");
      return kFilesFailed;
  }
  if (opts.paths.empty() && platform::StdinIsTerminal()) return RefuseTerminalInput();
  const int nStatus = RunOptions(opts, FormatStdinForFiles);
  if (!platform::CloseStdout()) {
    Fail("write error");
    return kFilesFailed;
  }
  return nStatus;
}

int RunMain(int argc, char** argv) {
  platform::PrepareStreams();
  if (IsOptionsForm(argc, argv)) return RunOptionsForm(argc, argv);
  const Args args = ParseArgs(argc, argv);
  switch (args.command) {
    case Command::kFormat:
      // The filter still reads the terminal (a user may paste a document),
      // but says where the document was expected.
      if (platform::StdinIsTerminal()) platform::WriteStderr(kFilterHint);
      return FormatStream(args.cfg);
    case Command::kVersion:
      return ShowVersion();
    case Command::kHelp:
      return ShowHelp();
    case Command::kUsage:
      break;
  }
  // Status 2 even after the banner: an editor that reads success would put
  // the banner in place of the user's text.
  platform::WriteStdout(Banner(platform::LocaleIsUtf8(), QUILLON_HOMEPAGE));
  if (LooksLikeFilesForm(argc, argv)) platform::WriteStderr(kFilterHint);
  if (platform::MayWaitForKey()) platform::WaitForKeyPress();
  return kExitUsage;
}
}  // namespace

int main(int argc, char** argv) {
  // Memory runs out on a long enough line (each line is held whole); that
  // ends the run like any other failure, with a message and status 1.
  try {
    return RunMain(argc, argv);
  } catch (const std::bad_alloc&) {
    return FailOutOfMemory();
  }
}
