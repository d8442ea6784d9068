#include "cli/options.h"

#include <algorithm>
#include <memory>
#include <new>

#include "cli/args.h"
#include "cli/files.h"
#include "cli/jobs.h"
#include "cli/platform.h"

namespace quillon {

namespace {

// More threads than this buy nothing on any machine we know, and the
// signal-safe table of temporary files has this many places.
constexpr unsigned kMaxJobs = 1024;

// Files formatted ahead of the one being printed, per thread. Enough that a
// slow file rarely stalls the threads behind it; few enough that printing
// a tree of large files holds only a handful in memory.
constexpr size_t kWindowPerJob = 4;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// "D" forms as in the other lists; the dots a user may type are dropped.
std::vector<std::string> SplitExtensions(std::string_view szArg) {
  const std::string szList = ExpandList(szArg, kDefaultExtensions);
  std::vector<std::string> extensions;
  size_t nStart = 0;
  while (nStart <= szList.size()) {
    size_t nComma = szList.find(',', nStart);
    if (nComma == std::string::npos) nComma = szList.size();
    std::string szExt = szList.substr(nStart, nComma - nStart);
    szExt.erase(0, std::min(szExt.find_first_not_of('.'), szExt.size()));
    for (char& c : szExt) c = AsciiLower(c);
    if (!szExt.empty()) extensions.push_back(std::move(szExt));
    nStart = nComma + 1;
  }
  return extensions;
}

bool ParseJobs(std::string_view szArg, unsigned& nJobs) {
  if (szArg.empty() || szArg.size() > 4) return false;
  unsigned n = 0;
  for (char c : szArg) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > kMaxJobs) return false;
  nJobs = n;
  return true;
}

Options UsageError(std::string szWhat) {
  Options opts;
  opts.command = OptionsCommand::kUsage;
  opts.szError = std::move(szWhat);
  return opts;
}

// --- running ---------------------------------------------------------------

// What became of one file, held from its worker until its turn to be
// reported.
using FileOutcome = FileResult;

void ReportPath(std::string_view szPath, std::string_view szWhat) {
  std::string szMessage = "quillon: ";
  szMessage += PrintablePath(szPath);
  szMessage += ": ";
  szMessage.append(szWhat);
  szMessage += '\n';
  platform::WriteStderr(szMessage);
}

FileAction ActionFor(FilesMode mode) {
  switch (mode) {
    case FilesMode::kPrint:
      return FileAction::kPrint;
    case FilesMode::kCheck:
      return FileAction::kCheck;
    case FilesMode::kWrite:
      break;
  }
  return FileAction::kWrite;
}

// Standard input in --check: read whole and compared.
int CheckOrWriteStdin(const Options& opts, bool& bChanged) {
  std::string szOriginal;
  char buf[64 * 1024];
  for (;;) {
    const long n = platform::ReadStdin(buf, sizeof buf);
    if (n < 0) {
      ReportPath("-", "read error: " + platform::LastError());
      return kFilesFailed;
    }
    if (n == 0) break;
    szOriginal.append(buf, static_cast<size_t>(n));
  }
  const std::string szFormatted = FormatDocument(szOriginal, opts.cfg);
  bChanged = szFormatted != szOriginal;
  return kFilesOk;
}

}  // namespace

bool IsOptionsForm(int argc, const char* const* argv) {
  if (argc < 2) return false;
  const std::string_view szFirst = argv[1];
  if (szFirst.substr(0, 2) != "--") return false;
  return !(argc == 2 && (szFirst == "--help" || szFirst == "--version"));
}

Options ParseOptions(int argc, const char* const* argv) {
  Options opts;
  FormatConfig& cfg = opts.cfg;
  cfg.szIndentTags = kDefaultIndentTags;
  cfg.szLineTags = kDefaultLineTags;
  cfg.szPreTags = kDefaultPreTags;
  opts.extensions = SplitExtensions(kDefaultExtensions);
  bool bCheck = false;
  bool bWrite = false;
  bool bPathsOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view szArg = argv[i];
    if (bPathsOnly || szArg == "-" || szArg.substr(0, 1) != "-") {
      opts.paths.emplace_back(szArg);
      continue;
    }
    if (szArg == "--") {
      bPathsOnly = true;
      continue;
    }
    // "--name=value" and "--name value" both work for options with a value.
    std::string_view szName = szArg;
    std::string_view szValue;
    bool bInlineValue = false;
    if (const size_t nEq = szArg.find('='); nEq != std::string_view::npos) {
      szName = szArg.substr(0, nEq);
      szValue = szArg.substr(nEq + 1);
      bInlineValue = true;
    }
    const bool bTakesValue = szName == "--unit" || szName == "--indent-tags" ||
                             szName == "--line-tags" || szName == "--pre-tags" ||
                             szName == "--ext" || szName == "--jobs";
    if (bTakesValue && !bInlineValue) {
      if (i + 1 >= argc) return UsageError(std::string(szName) + " needs a value");
      szValue = argv[++i];
    } else if (!bTakesValue && bInlineValue) {
      return UsageError(std::string(szName) + " takes no value");
    }

    if (szName == "--help" || szName == "-h") {
      opts.command = OptionsCommand::kHelp;
      return opts;
    } else if (szName == "--version") {
      opts.command = OptionsCommand::kVersion;
      return opts;
    } else if (szName == "--unit") {
      // As the first positional argument, but whole: "12" there means one
      // space, which nobody typing --unit 12 would want.
      const bool bDigit = szValue.size() == 1 && szValue[0] >= '0' && szValue[0] <= '9';
      if (szValue != "t" && !bDigit) {
        return UsageError("--unit takes t (one tab per level) or a digit (spaces), not '" +
                          std::string(szValue) + "'");
      }
      cfg.nUnit = UnitFromArg(szValue);
    } else if (szName == "--indent-tags") {
      cfg.szIndentTags = ExpandList(szValue, kDefaultIndentTags);
    } else if (szName == "--line-tags") {
      cfg.szLineTags = ExpandList(szValue, kDefaultLineTags);
    } else if (szName == "--pre-tags") {
      cfg.szPreTags = ExpandList(szValue, kDefaultPreTags);
    } else if (szName == "--remove-comments") {
      cfg.nRemove |= kRemoveComments;
    } else if (szName == "--remove-code") {
      cfg.nRemove |= kRemoveCode;
    } else if (szName == "--html") {
      cfg.bHtml = true;
    } else if (szName == "--ext") {
      opts.extensions = SplitExtensions(szValue);
      if (opts.extensions.empty()) return UsageError("--ext needs at least one extension");
    } else if (szName == "--check") {
      bCheck = true;
    } else if (szName == "--write") {
      bWrite = true;
    } else if (szName == "--jobs") {
      if (!ParseJobs(szValue, opts.nJobs)) {
        return UsageError("--jobs takes a number from 1 to " + std::to_string(kMaxJobs) +
                          ", not '" + std::string(szValue) + "'");
      }
    } else {
      return UsageError("unknown option '" + std::string(szArg) + "'");
    }
  }
  if (bCheck && bWrite) return UsageError("--check and --write exclude each other");
  if (bCheck) opts.mode = FilesMode::kCheck;
  if (bWrite) opts.mode = FilesMode::kWrite;
  if (opts.paths.empty()) opts.paths.emplace_back("-");
  // Its formatted text would go where the names of written files go.
  if (bWrite && std::find(opts.paths.begin(), opts.paths.end(), "-") != opts.paths.end()) {
    return UsageError("--write replaces files; it takes no standard input (-), and needs a path");
  }
  return opts;
}

std::string OptionsHelp() {
  return R"(
For an editor: standard input to standard output

  quillon UNIT INDENT-TAGS LINE-TAGS PRE-TAGS [rcmt,rcode,html]

  UNIT         t: one tab per level; a digit: that many spaces
  *-TAGS       comma lists; a leading D is the default list plus the rest
               (D,b = tr,td,div,ol,ul,li,b)
  rcmt, rcode  remove comments, remove <? ?> code
  html         the layout that keeps what a browser shows

For files, folders and CI (the first argument begins with --)

  quillon [OPTIONS] [PATH ...]

  PATH is a file, or a folder walked for *.html and *.htm (names that
  begin with '.' and every symbolic link met in a walk are skipped). No
  PATH, or -, is standard input to standard output (not with --write).

  --check              write nothing; name each file that would change
  --write              replace each file that changes, atomically
                       (neither: formatted files go to standard output)
  --jobs N             files formatted in parallel (default: one per core)
  --ext LIST           extensions a folder walk takes (default html,htm;
                       D,php adds php)
  --unit U             t or a digit, as UNIT above (default 2)
  --indent-tags LIST   as INDENT-TAGS (default D)
  --line-tags LIST     as LINE-TAGS (default D)
  --pre-tags LIST      as PRE-TAGS (default D)
  --remove-comments    as rcmt
  --remove-code        as rcode
  --html               the layout that keeps what a browser shows
  --help, --version

  Status: 0 done; 1 --check found files to format; 2 a usage error, or a
  path that could not be read or written (the other files are still done).
)";
}

int RunOptions(const Options& opts, StdinFormatter pfnFormatStdin) {
  const std::vector<FileItem> items = CollectFiles(opts.paths, opts.extensions);
  if (opts.mode == FilesMode::kWrite) PrepareForReplacing();
  const FileAction action = ActionFor(opts.mode);

  std::vector<FileOutcome> outcomes(items.size());
  bool bAnyFailed = false;
  bool bAnyChanged = false;
  bool bStdoutFailed = false;

  auto work = [&](size_t i) {
    if (items[i].kind != FileItem::kFile) return;
    outcomes[i] = FormatFile(items[i].szPath, opts.cfg, action);
  };
  auto emit = [&](size_t i) {
    const FileItem& item = items[i];
    FileOutcome outcome = std::move(outcomes[i]);
    if (item.kind == FileItem::kError) {
      ReportPath(item.szPath, item.szError);
      bAnyFailed = true;
      return;
    }
    if (item.kind == FileItem::kStdin) {
      if (bStdoutFailed) return;
      if (opts.mode == FilesMode::kPrint) {
        if (pfnFormatStdin(opts.cfg) != 0) {
          bAnyFailed = true;
          // Said here, once, as for files: the filter is silent about it.
          if (platform::LastErrorWasBrokenPipe()) {
            bStdoutFailed = true;
            ReportPath("standard output", "write error: " + platform::LastError());
          }
        }
        return;
      }
      if (CheckOrWriteStdin(opts, outcome.bChanged) != kFilesOk) bAnyFailed = true;
    } else if (outcome.bFailed) {
      ReportPath(item.szPath, outcome.szError);
      bAnyFailed = true;
      return;
    }
    bAnyChanged = bAnyChanged || outcome.bChanged;
    if (bStdoutFailed) return;
    bool bWritten = true;
    if (opts.mode == FilesMode::kPrint) {
      bWritten = platform::WriteStdout(outcome.szFormatted);
    } else if (outcome.bChanged) {
      // One line per file, so that a script can read the list back.
      bWritten = platform::WriteStdout(PrintablePath(item.szPath) + "\n");
    }
    if (!bWritten) {
      // A reader that went away is a failure too: it did not get the list.
      bStdoutFailed = true;
      ReportPath("standard output", "write error: " + platform::LastError());
    }
  };

  const unsigned nJobs = opts.nJobs != 0 ? opts.nJobs : CountCores();
  RunInOrder(items.size(), nJobs, kWindowPerJob * nJobs, work, emit);

  if (bAnyFailed || bStdoutFailed) return kFilesFailed;
  if (opts.mode == FilesMode::kCheck && bAnyChanged) return kFilesWouldChange;
  return kFilesOk;
}

}  // namespace quillon
