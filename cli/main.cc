// quillon: re-indents HTML from standard input to standard output, or files
// in place. This file only picks the form and answers --help and --version.
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/args.h"
#include "cli/options.h"
#include "cli/platform.h"
#include "cli/report.h"
#include "cli/stream.h"

#ifndef QUILLON_VERSION
#define QUILLON_VERSION "0.0.0"
#endif
#ifndef QUILLON_HOMEPAGE
#define QUILLON_HOMEPAGE "https://example.org/quillon"
#endif

namespace {

using namespace quillon;

// Closes standard output, checked: some write errors are reported only at
// close. Returns false after saying so.
bool CloseOutput() {
  if (platform::CloseStdout()) return true;
  ReportSystemError("write error");
  return false;
}

// The status of a run whose output was all written, or not.
int Finish(bool bWritten) {
  if (!bWritten) {
    ReportWriteError();
    return kExitFailure;
  }
  return CloseOutput() ? kExitOk : kExitFailure;
}

// --help and --version say the same whichever form asked.
int ShowHelp() {
  return Finish(
      platform::WriteStdout(Banner(platform::LocaleIsUtf8(), QUILLON_HOMEPAGE) + OptionsHelp()));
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
  return kExitFilesFailed;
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
      ReportUsageError(opts.szError);
      return kExitFilesFailed;
  }
  if (opts.paths.empty() && platform::StdinIsTerminal()) return RefuseTerminalInput();
  const int nStatus = RunOptions(opts);
  return CloseOutput() ? nStatus : kExitFilesFailed;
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
      if (!StreamStdin(args.cfg)) return kExitFailure;
      return CloseOutput() ? kExitOk : kExitFailure;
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
    ReportOutOfMemory();
    return kExitFailure;
  }
}
