#include "cli/options.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>

#include "cli/args.h"
#include "cli/diff.h"
#include "cli/files.h"
#include "cli/ignore.h"
#include "cli/jobs.h"
#include "cli/platform.h"
#include "cli/report.h"
#include "cli/stream.h"

namespace quillon {

namespace {

// More threads than this buy nothing on any machine we know, and the
// signal-safe table of temporary files has this many places.
constexpr unsigned kMaxJobs = 1024;

// Files formatted ahead of the one being printed, per thread. Enough that a
// slow file rarely stalls the threads behind it; few enough that printing
// a tree of large files holds only a handful in memory.
constexpr size_t kWindowPerJob = 4;

// "D" forms as in the other lists; the dots a user may type are dropped.
std::vector<std::string> SplitExtensions(std::string_view szArg) {
  const std::string szList = ExpandList(szArg, kDefaultExtensions);
  std::vector<std::string> extensions;
  AnyListItem(szList, [&extensions](std::string_view szItem) {
    std::string szExt(szItem.substr(std::min(szItem.find_first_not_of('.'), szItem.size())));
    for (char& c : szExt) c = AsciiLower(c);
    if (!szExt.empty()) extensions.push_back(std::move(szExt));
    return false;
  });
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

std::string SetMode(Options& opts, FilesMode mode) {
  if (opts.mode != FilesMode::kPrint && opts.mode != mode) {
    return "--check, --write and --diff exclude each other";
  }
  opts.mode = mode;
  return {};
}

// One option of the options form, written once: its name, what its value is
// called (empty: it takes none), its line in --help ('\n' continues it), and
// what it does. apply returns what is wrong with the value, or nothing.
struct OptionEntry {
  std::string_view szName;
  std::string_view szValueName;
  std::string_view szHelp;
  std::string (*apply)(Options& opts, std::string_view szValue);
};

// What an option says of a value it does not take.
std::string NotTaken(std::string_view szOption, std::string_view szTakes,
                     std::string_view szValue) {
  return std::string(szOption) + " takes " + std::string(szTakes) + ", not '" +
         std::string(szValue) + "'";
}

// The options that set one field to a value of their own, or to the text
// they are given: apply functions for the table, one per field.
template <auto pField, auto kValue>
std::string SetOption(Options& opts, std::string_view) {
  opts.*pField = kValue;
  return {};
}
template <auto pField, auto kValue>
std::string SetOverride(Options& opts, std::string_view) {
  opts.overrides.*pField = kValue;
  return {};
}
template <auto pField>
std::string TakeOverrideText(Options& opts, std::string_view szValue) {
  opts.overrides.*pField = std::string(szValue);
  return {};
}

const OptionEntry kOptions[] = {
    {"--check", "", "write nothing; name each file that would change",
     [](Options& opts, std::string_view) { return SetMode(opts, FilesMode::kCheck); }},
    {"--write", "",
     "replace each file that changes, atomically\n"
     "(neither: formatted files go to standard output)",
     [](Options& opts, std::string_view) { return SetMode(opts, FilesMode::kWrite); }},
    {"--diff", "",
     "write nothing; print a unified diff of what --write\nwould change (for patch -p0); "
     "status as --check",
     [](Options& opts, std::string_view) { return SetMode(opts, FilesMode::kDiff); }},
    {"--quiet", "", "--check names the paths alone, without a summary",
     SetOption<&Options::bQuiet, true>},
    {"--jobs", "N", "files formatted in parallel (default: one per core)",
     [](Options& opts, std::string_view szValue) {
       if (ParseJobs(szValue, opts.nJobs)) return std::string();
       return NotTaken("--jobs", "a number from 1 to " + std::to_string(kMaxJobs), szValue);
     }},
    {"--ext", "LIST", "extensions a folder walk takes (default html,htm;\nD,php adds php)",
     [](Options& opts, std::string_view szValue) {
       opts.extensions = SplitExtensions(szValue);
       if (opts.extensions.empty()) return std::string("--ext needs at least one extension");
       return std::string();
     }},
    {"--exclude", "PATTERN",
     "a walk skips what PATTERN matches (gitignore's syntax,\nfrom the current folder); "
     "repeatable",
     [](Options& opts, std::string_view szValue) {
       if (ReachesAbove(szValue)) {
         return "--exclude " + std::string(szValue) + ": " + std::string(kReachesAbove);
       }
       opts.excludes.emplace_back(szValue);
       return std::string();
     }},
    {"--no-gitignore", "",
     "walks and patterns take what .gitignore files and\n.git/info/exclude name",
     SetOption<&Options::bGitignore, false>},
    {"--stdin-filepath", "PATH",
     "standard input gets the settings of PATH, and is\npassed through unchanged if a walk "
     "would skip PATH",
     [](Options& opts, std::string_view szValue) {
       if (szValue.empty()) return std::string("--stdin-filepath needs a path");
       opts.szStdinFilepath = std::string(szValue);
       return std::string();
     }},
    {"--layout", "NAME",
     "html (the default): HTML's own lists, and what a\nbrowser shows is kept; "
     "classic: the D lists and\nthe editor form's layout",
     [](Options& opts, std::string_view szValue) {
       opts.overrides.layout = LayoutFromName(szValue);
       return opts.overrides.layout ? std::string()
                                    : NotTaken("--layout", "html or classic", szValue);
     }},
    {"--html", "", "the same as --layout html",
     SetOverride<&SettingsOverrides::layout, Layout::kHtml>},
    {"--templates", "NAME",
     "template blocks as levels: django, jinja, twig,\nnunjucks, handlebars, mustache, go, or "
     "none\n"
     "(default: from the extension; .html has none)",
     [](Options& opts, std::string_view szValue) {
       const int nDialect = TemplateDialectFromName(szValue);
       if (nDialect < 0) return NotTaken("--templates", kTemplateNames, szValue);
       opts.overrides.nTemplates = nDialect;
       return std::string();
     }},
    {"--unit", "U", "t or a digit, as UNIT above (default 2)",
     [](Options& opts, std::string_view szValue) {
       // As the first positional argument, but whole: "12" there means one
       // space, which nobody typing --unit 12 would want.
       const bool bDigit = szValue.size() == 1 && szValue[0] >= '0' && szValue[0] <= '9';
       if (szValue != "t" && !bDigit) {
         return NotTaken("--unit", "t (one tab per level) or a digit (spaces)", szValue);
       }
       opts.overrides.nUnit = UnitFromArg(szValue);
       return std::string();
     }},
    {"--width", "N",
     "html layout: an element that would stay whole is laid\nout over lines when its line "
     "would pass N bytes;\noff for none (default 120)",
     [](Options& opts, std::string_view szValue) {
       opts.overrides.nWidth = WidthFromText(szValue);
       return opts.overrides.nWidth ? std::string()
                                    : NotTaken("--width", "a number or off", szValue);
     }},
    {"--indent-tags", "LIST", "as INDENT-TAGS (default: the layout's, H or D)",
     TakeOverrideText<&SettingsOverrides::szIndentTags>},
    {"--line-tags", "LIST", "as LINE-TAGS (likewise)",
     TakeOverrideText<&SettingsOverrides::szLineTags>},
    {"--pre-tags", "LIST", "as PRE-TAGS (likewise)",
     TakeOverrideText<&SettingsOverrides::szPreTags>},
    {"--remove-comments", "", "as rcmt", SetOverride<&SettingsOverrides::bRemoveComments, true>},
    {"--remove-code", "", "as rcode", SetOverride<&SettingsOverrides::bRemoveCode, true>},
    {"--help", "", "", SetOption<&Options::command, OptionsCommand::kHelp>},
    {"-h", "", "", SetOption<&Options::command, OptionsCommand::kHelp>},
    {"--version", "", "", SetOption<&Options::command, OptionsCommand::kVersion>},
};

const OptionEntry* FindOption(std::string_view szName) {
  for (const OptionEntry& option : kOptions) {
    if (option.szName == szName) return &option;
  }
  return nullptr;
}

// Applies the option argv[i], "--name=value" or "--name value" (then i moves
// to the value). Returns what is wrong, or nothing.
std::string TakeOption(int argc, const char* const* argv, int& i, Options& opts) {
  const std::string_view szArg = argv[i];
  const size_t nEq = szArg.find('=');
  const std::string_view szName = szArg.substr(0, nEq);
  const OptionEntry* pOption = FindOption(szName);
  if (pOption == nullptr) return "unknown option '" + std::string(szArg) + "'";
  const bool bTakesValue = !pOption->szValueName.empty();
  std::string_view szValue;
  if (nEq != std::string_view::npos) {
    if (!bTakesValue) return std::string(szName) + " takes no value";
    szValue = szArg.substr(nEq + 1);
  } else if (bTakesValue) {
    if (i + 1 >= argc) return std::string(szName) + " needs a value";
    szValue = argv[++i];
  }
  return pOption->apply(opts, szValue);
}

// What is wrong with the options taken together, or nothing.
std::string CheckTogether(const Options& opts) {
  if (opts.szStdinFilepath && !opts.paths.empty()) {
    return "--stdin-filepath formats standard input: give no PATH with it";
  }
  // Its formatted text would go where the names of written files go.
  if (opts.mode == FilesMode::kWrite &&
      (opts.paths.empty() ||
       std::find(opts.paths.begin(), opts.paths.end(), "-") != opts.paths.end())) {
    return "--write replaces files; it takes no standard input (-), and needs a path";
  }
  return {};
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
  std::string szMessage = PrintablePath(szPath);
  szMessage += ": ";
  szMessage.append(szWhat);
  Report(szMessage);
}

FileAction ActionFor(FilesMode mode) {
  switch (mode) {
    case FilesMode::kPrint:
      return FileAction::kPrint;
    case FilesMode::kCheck:
      return FileAction::kCheck;
    case FilesMode::kDiff:
      return FileAction::kDiff;
    case FilesMode::kWrite:
      break;
  }
  return FileAction::kWrite;
}

// Reads standard input to its end, keeping none of it.
bool DrainStdin() {
  char buf[64 * 1024];
  for (;;) {
    const long n = platform::ReadStdin(buf, sizeof buf);
    if (n < 0) {
      ReportPath("-", "read error: " + platform::LastError());
      return false;
    }
    if (n == 0) return true;
  }
}

// Standard input named as a file a walk would skip: an editor that formats
// every buffer gets this one back as it was.
int PassStdinThrough(FilesMode mode) {
  if (mode == FilesMode::kCheck || mode == FilesMode::kDiff) {
    return DrainStdin() ? kExitOk : kExitFilesFailed;
  }
  char buf[64 * 1024];
  for (;;) {
    const long n = platform::ReadStdin(buf, sizeof buf);
    if (n < 0) {
      ReportPath("-", "read error: " + platform::LastError());
      return kExitFilesFailed;
    }
    if (n == 0) return kExitOk;
    if (!platform::WriteStdout(std::string_view(buf, static_cast<size_t>(n)))) {
      if (!platform::LastErrorWasBrokenPipe()) {
        ReportPath("standard output", "write error: " + platform::LastError());
      }
      return kExitFilesFailed;
    }
  }
}

// Whether standard input, named by --stdin-filepath, lies where a walk
// would not go. Returns false with szError when an ignore file cannot be
// read.
bool FindWhetherStdinIsSkipped(const Options& opts, bool& bSkipped, std::string& szError) {
  bSkipped = false;
  if (!opts.szStdinFilepath) return true;
  IgnoreRules rules;
  if (!rules.Load(RootForLoosePath(*opts.szStdinFilepath), opts.excludes, szError,
                  opts.bGitignore)) {
    return false;
  }
  bSkipped = rules.SkipsWithAncestors(*opts.szStdinFilepath);
  return true;
}

// The files the command line names, patterns expanded and walks filtered
// by the ignore rules of the folder each walk starts from. An ignore file
// that cannot be read sets szError (the first such): its rules are missing,
// and a write would reach the files they leave out.
std::vector<FileItem> CollectNamedFiles(const Options& opts, std::string& szError) {
  if (opts.paths.empty()) return {FileItem{FileItem::kStdin, "-"}};
  std::map<std::string, IgnoreRules> rulesByRoot;
  auto skip = [&](const std::string& szRoot, const std::string& szPath, bool bFolder) {
    auto [it, bNew] = rulesByRoot.try_emplace(szRoot);
    if (bNew) {
      std::string szWhy;
      if (!it->second.Load(szRoot, opts.excludes, szWhy, opts.bGitignore) && szError.empty()) {
        szError = szWhy;
      }
    }
    return it->second.Skips(szPath, bFolder);
  };
  return CollectFiles(opts.paths, opts.extensions, skip);
}

// The path an item's settings belong to: a file's own, standard input's
// --stdin-filepath; nullptr for none.
const std::string* PathOfItem(const FileItem& item, const Options& opts) {
  if (item.kind == FileItem::kFile) return &item.szPath;
  if (item.kind == FileItem::kStdin && opts.szStdinFilepath) return &*opts.szStdinFilepath;
  return nullptr;
}

// Each file's settings, found before any file is formatted: a settings file
// with a bad value is a usage error, and stops the run before --write has
// replaced anything. Reading the settings files is most of the cost, and
// the library keeps no state between calls, so the threads share it.
bool FindSettings(const std::vector<FileItem>& items, const Options& opts, unsigned nJobs,
                  std::vector<FormatConfig>& configs) {
  configs.resize(items.size());
  std::vector<std::string> errors(items.size());
  // The path whose settings each item takes, when a settings file may apply.
  std::vector<const std::string*> settingsPaths(items.size(), nullptr);
  // The path whose extension may name a template dialect.
  std::vector<std::string_view> namedPaths(items.size());
  SettingsFilesAbove filesAbove;
  size_t nToRead = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string* pPath = PathOfItem(items[i], opts);
    if (pPath != nullptr) namedPaths[i] = *pPath;
    if (pPath != nullptr && filesAbove.AnyFor(*pPath)) {
      // Before any thread reads them: a settings file that must not be
      // read stops the run here.
      std::string szError;
      if (!filesAbove.Check(*pPath, szError)) {
        ReportUsageError(szError);
        return false;
      }
      settingsPaths[i] = pPath;
      ++nToRead;
    }
  }
  auto work = [&](size_t i, unsigned) {
    if (settingsPaths[i] != nullptr) {
      (void)SettingsForPath(*settingsPaths[i], opts.overrides, configs[i], errors[i],
                            /*bFilesChecked=*/true);
    } else {
      configs[i] = SettingsWithoutFiles(opts.overrides, namedPaths[i]);
    }
  };
  // Without settings files to read there is nothing worth a thread.
  if (nToRead == 0) nJobs = 1;
  std::string szFirstError;
  auto emit = [&](size_t i) {
    if (szFirstError.empty()) szFirstError = std::move(errors[i]);
  };
  RunInOrder(items.size(), nJobs, kWindowPerJob * nJobs, work, emit);
  if (szFirstError.empty()) return true;
  ReportUsageError(szFirstError);
  return false;
}

// What --check, --write and --diff say when the paths held no file to take.
std::string NothingFound(const Options& opts) {
  std::string szWhat = "no files found in";
  for (size_t i = 0; i < opts.paths.size(); ++i) {
    szWhat += i == 0 ? " " : ", ";
    szWhat += PrintablePath(opts.paths[i]);
  }
  szWhat += " (extensions looked for: ";
  for (size_t i = 0; i < opts.extensions.size(); ++i) {
    if (i != 0) szWhat += ',';
    szWhat += opts.extensions[i];
  }
  szWhat += "; a walk skips names beginning with '.', node_modules, links and ignored paths)";
  return szWhat;
}

// One line per file, "path:LINE: would re-indent" as compilers and CI
// annotations write a place; nLine 0 names the file alone.
std::string CheckLine(std::string_view szPath, size_t nLine, bool bQuiet) {
  std::string szLine(szPath);
  if (!bQuiet) {
    // Two appends: g++ 12 warns (-Wrestrict) on the inlined ":" + to_string.
    if (nLine != 0) {
      szLine += ':';
      szLine += std::to_string(nLine);
    }
    szLine += ": would re-indent";
  }
  szLine += '\n';
  return szLine;
}

// --write is suggested only where it can fix what was found: it takes no
// standard input.
std::string CheckSummary(size_t nChanged, size_t nChecked, bool bSuggestWrite) {
  return std::to_string(nChanged) + " of " + std::to_string(nChecked) +
         (nChecked == 1 ? " file" : " files") + " would change" +
         (bSuggestWrite ? "; run quillon --write to fix\n" : "\n");
}

// Standard input whole, for --diff, which shows it beside its formatted
// text. Returns false after saying why.
bool ReadAllStdin(std::string& szData) {
  char buf[64 * 1024];
  for (;;) {
    const long n = platform::ReadStdin(buf, sizeof buf);
    if (n < 0) {
      ReportPath("-", "read error: " + platform::LastError());
      return false;
    }
    if (n == 0) return true;
    szData.append(buf, static_cast<size_t>(n));
  }
}

// The files form's output: each item's turn in the order of the paths, on
// the calling thread, and the tally that makes the status.
//
// The names of the files that would change are gathered and written 64 KiB
// at a time, or a line at a time to a terminal: a write per name was a third
// of the system time of --check on a tree where every file changes. Anything
// else that goes out (a message on standard error, standard input's text)
// first hands over what is gathered, so that the order stays.
class ResultPrinter {
 public:
  ResultPrinter(const Options& opts, bool bStdinSkipped)
      : opts_(opts), bStdinSkipped_(bStdinSkipped), bLineByLine_(platform::StdoutIsTerminal()) {}

  // An item's turn: its failure reported, standard input formatted, or what
  // the mode prints for a file.
  void Emit(const FileItem& item, const FormatConfig& cfg, FileOutcome outcome) {
    if (item.kind == FileItem::kError) {
      Flush();
      ReportPath(item.szPath, item.szError);
      bAnyFailed_ = true;
      return;
    }
    std::string_view szShownPath = item.szPath;
    if (item.kind == FileItem::kStdin) {
      Flush();
      if (bStdoutFailed_) return;
      if (opts_.szStdinFilepath) szShownPath = *opts_.szStdinFilepath;
      if (!TakeStdin(cfg, outcome)) return;
    } else if (outcome.bFailed) {
      Flush();
      ReportPath(item.szPath, outcome.szError);
      bAnyFailed_ = true;
      return;
    }
    Count(szShownPath, outcome);
  }

  // After the last item: --check's summary, and the status of the run.
  int Finish() {
    Flush();
    const bool bReports = opts_.mode == FilesMode::kCheck || opts_.mode == FilesMode::kDiff;
    if (bReports && !opts_.bQuiet && nChanged_ > 0) {
      platform::WriteStderr(CheckSummary(nChanged_, nChecked_, !bStdinChanged_));
    }
    if (bAnyFailed_ || bStdoutFailed_) return kExitFilesFailed;
    if (bReports && nChanged_ > 0) return kExitWouldChange;
    return kExitOk;
  }

 private:
  // Standard input's turn. Returns true when it was checked, to be counted
  // and named as a file is; false when it went to standard output, passed
  // through unchanged or formatted.
  bool TakeStdin(const FormatConfig& cfg, FileOutcome& outcome) {
    if (bStdinSkipped_) {
      if (PassStdinThrough(opts_.mode) != kExitOk) bAnyFailed_ = true;
      return false;
    }
    if (opts_.mode == FilesMode::kPrint) {
      if (!StreamStdin(cfg)) {
        bAnyFailed_ = true;
        // Said here, once, as for files: the filter is silent about it.
        if (platform::LastErrorWasBrokenPipe()) {
          bStdoutFailed_ = true;
          ReportPath("standard output", "write error: " + platform::LastError());
        }
      }
      return false;
    }
    if (opts_.mode == FilesMode::kDiff) {
      if (!ReadAllStdin(outcome.szOriginal)) {
        bAnyFailed_ = true;
        return false;
      }
      outcome.szFormatted = FormatDocument(outcome.szOriginal, cfg);
      outcome.bChanged = outcome.szFormatted != outcome.szOriginal;
      bStdinChanged_ = outcome.bChanged;
      return true;
    }
    // Checked as files are, by the same comparison, as it streams in.
    FormatRun run(cfg);
    outcome = CheckStdin(run);
    bStdinChanged_ = outcome.bChanged;
    if (outcome.bFailed) {
      ReportPath("-", outcome.szError);
      bAnyFailed_ = true;
      return false;
    }
    return true;
  }

  void Count(std::string_view szShownPath, const FileOutcome& outcome) {
    ++nChecked_;
    if (outcome.bChanged) ++nChanged_;
    if (bStdoutFailed_) return;
    if (opts_.mode == FilesMode::kPrint) {
      if (Flush() && !platform::WriteStdout(outcome.szFormatted)) NoteStdoutFailed();
      return;
    }
    if (!outcome.bChanged) return;
    AppendChanged(PrintablePath(szShownPath), outcome);
    if (bLineByLine_ || szPending_.size() >= kGatherBytes) Flush();
  }

  // What --diff, --check and --write say of a file that changed, named
  // szPrinted: one line per file (but for the diff), so that a script can
  // read the list back.
  void AppendChanged(const std::string& szPrinted, const FileOutcome& outcome) {
    if (opts_.mode == FilesMode::kDiff) {
      // git apply refuses a name that begins with "./"; patch reads both.
      std::string_view szName = szPrinted;
      while (szName.size() > 2 && szName.substr(0, 2) == "./") szName.remove_prefix(2);
      szPending_ += UnifiedDiff(outcome.szOriginal, outcome.szFormatted, szName);
    } else if (opts_.mode == FilesMode::kCheck) {
      szPending_ +=
          CheckLine(szPrinted, static_cast<size_t>(outcome.nFirstChangedLine), opts_.bQuiet);
    } else {
      szPending_ += szPrinted;
      szPending_ += '\n';
    }
  }

  // Hands over the gathered names. Returns false when standard output has
  // failed, now or before.
  bool Flush() {
    if (bStdoutFailed_) return false;
    if (szPending_.empty()) return true;
    const bool bWritten = platform::WriteStdout(szPending_);
    szPending_.clear();
    if (!bWritten) NoteStdoutFailed();
    return bWritten;
  }

  void NoteStdoutFailed() {
    // A reader that went away is a failure too: it did not get the list.
    bStdoutFailed_ = true;
    ReportPath("standard output", "write error: " + platform::LastError());
  }

  static constexpr size_t kGatherBytes = 64 * 1024;

  const Options& opts_;
  const bool bStdinSkipped_;  // --stdin-filepath names a file a walk would skip
  bool bAnyFailed_ = false;
  const bool bLineByLine_;
  std::string szPending_;
  bool bStdoutFailed_ = false;
  bool bStdinChanged_ = false;
  size_t nChecked_ = 0;
  size_t nChanged_ = 0;
};

}  // namespace

bool IsOptionsForm(int argc, const char* const* argv) {
  if (argc < 2) return false;
  const std::string_view szFirst = argv[1];
  if (szFirst.substr(0, 2) != "--") return false;
  return !(argc == 2 && (szFirst == "--help" || szFirst == "--version"));
}

Options ParseOptions(int argc, const char* const* argv) {
  Options opts;
  opts.extensions = SplitExtensions(kDefaultExtensions);
  bool bPathsOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view szArg = argv[i];
    if (bPathsOnly || szArg == "-" || szArg.substr(0, 1) != "-") {
      opts.paths.emplace_back(szArg);
    } else if (szArg == "--") {
      bPathsOnly = true;
    } else if (std::string szWrong = TakeOption(argc, argv, i, opts); !szWrong.empty()) {
      return UsageError(std::move(szWrong));
    } else if (opts.command != OptionsCommand::kRun) {
      return opts;
    }
  }
  if (std::string szWrong = CheckTogether(opts); !szWrong.empty()) {
    return UsageError(std::move(szWrong));
  }
  return opts;
}

std::string OptionsHelp() {
  std::string szHelp = R"(
For an editor: standard input to standard output

  quillon UNIT INDENT-TAGS LINE-TAGS PRE-TAGS [rcmt,rcode,html]

  UNIT         t: one tab per level; a digit: that many spaces
  *-TAGS       comma lists; a leading D is the default list plus the rest
               (D,b = tr,td,div,ol,ul,li,b); H is HTML's own set
  rcmt, rcode  remove comments, remove <? ?> code
  html         the layout that keeps what a browser shows
  wN           with html: elements laid out over lines past N bytes (w120)
  django, jinja, twig, nunjucks, handlebars, mustache, gotemplate
               the html layout with that template language's blocks
               as levels

For files, folders and CI (the first argument begins with --)

  quillon [OPTIONS] [PATH ...]

  PATH is a file, a folder walked for *.html and *.htm, or a pattern (*, ?,
  [...], **). A walk skips names that begin with '.', node_modules, every
  symbolic link, and what .gitignore, .git/info/exclude and .quillonignore
  files (gitignore's syntax, in the folder walked and above it up to the
  repository's top) and --exclude name. --check, --write and --diff that
  find no file fail. No PATH, or -, is standard input to standard output
  (not with --write).
)";
  if (ReadsSettingsFiles()) {
    szHelp += R"(
  Settings come from .editorconfig files as other editors read them:
  indent_style and indent_size give the unit, max_line_length the
  width; quillon_layout, quillon_indent_tags, quillon_line_tags,
  quillon_pre_tags, quillon_remove_comments, quillon_remove_code and
  quillon_templates the rest. The options below override them.
)";
  } else {
    szHelp += R"(
  This build reads no settings files: .editorconfig is not read.
)";
  }
  szHelp += '\n';
  constexpr size_t kHelpColumn = 23;
  for (const OptionEntry& option : kOptions) {
    if (option.szHelp.empty()) continue;
    std::string szLine = "  ";
    szLine += option.szName;
    if (!option.szValueName.empty()) {
      szLine += ' ';
      szLine += option.szValueName;
    }
    szLine.resize(std::max(kHelpColumn, szLine.size() + 1), ' ');
    for (char c : option.szHelp) {
      szLine += c;
      if (c == '\n') szLine.append(kHelpColumn, ' ');
    }
    szHelp += szLine + '\n';
  }
  szHelp += R"(  --help, --version

  Status: 0 done; 1 --check or --diff found files to format; 2 a usage
  error (a bad option or settings file), no file found, or a path that could
  not be read or written
  (the other files are still done).
)";
  return szHelp;
}

int RunOptions(const Options& opts) {
  // An ignore file that cannot be read stops the run before anything is
  // formatted, as a settings file does.
  std::string szError;
  const std::vector<FileItem> items = CollectNamedFiles(opts, szError);
  bool bStdinSkipped = false;
  if (szError.empty()) (void)FindWhetherStdinIsSkipped(opts, bStdinSkipped, szError);
  if (!szError.empty()) {
    ReportUsageError(szError);
    return kExitFilesFailed;
  }
  if (opts.mode != FilesMode::kPrint && items.empty()) {
    // A mistyped folder, an extension nothing has, a walk where everything
    // is excluded: passing would look like "all formatted".
    Report(NothingFound(opts));
    return kExitFilesFailed;
  }
  const unsigned nJobs = opts.nJobs != 0 ? opts.nJobs : CountCores();
  std::vector<FormatConfig> configs;
  if (!FindSettings(items, opts, nJobs, configs)) return kExitFilesFailed;
  if (opts.mode == FilesMode::kWrite) PrepareForReplacing();
  const FileAction action = ActionFor(opts.mode);

  std::vector<FileOutcome> outcomes(items.size());
  // One run per thread, whose memo of names serves every file it formats.
  std::vector<std::unique_ptr<FormatRun>> runs(nJobs);
  auto work = [&](size_t i, unsigned nWorker) {
    if (items[i].kind != FileItem::kFile) return;
    std::unique_ptr<FormatRun>& pRun = runs[nWorker];
    if (pRun) {
      pRun->Configure(configs[i]);
    } else {
      pRun = std::make_unique<FormatRun>(configs[i]);
    }
    outcomes[i] = FormatFile(items[i], *pRun, action);
  };
  ResultPrinter printer(opts, bStdinSkipped);
  auto emit = [&](size_t i) { printer.Emit(items[i], configs[i], std::move(outcomes[i])); };
  RunInOrder(items.size(), nJobs, kWindowPerJob * nJobs, work, emit);
  return printer.Finish();
}

}  // namespace quillon
