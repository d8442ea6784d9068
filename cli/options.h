// The options form, `quillon [OPTIONS] [PATH ...]`: formatting files and
// folders, checking them in CI, replacing them in place. Each file is
// formatted exactly as the positional form formats it from standard input;
// this unit only reads the command line and runs the files through the
// engine, in parallel, reporting in the order of the paths.
#ifndef QUILLON_CLI_OPTIONS_H_
#define QUILLON_CLI_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/settings.h"
#include "engine/engine.h"

namespace quillon {

// The extensions a folder walk picks up when --ext is not given.
inline constexpr std::string_view kDefaultExtensions = "html,htm";

// What happens to each file once it is formatted.
enum class FilesMode {
  kPrint,  // the formatted text goes to standard output
  kCheck,  // nothing is written; files that would change are named
  kWrite,  // files that change are replaced in place
  kDiff,   // nothing is written; a unified diff of each file that would change
};

enum class OptionsCommand { kRun, kHelp, kVersion, kUsage };

struct Options {
  OptionsCommand command = OptionsCommand::kRun;
  std::string szError;          // for kUsage: what was wrong, without the program name
  SettingsOverrides overrides;  // each file's settings are these over its .editorconfig
  FilesMode mode = FilesMode::kPrint;
  bool bQuiet = false;                         // --check names paths only, with no summary
  bool bGitignore = true;                      // walks skip what .gitignore files name
  unsigned nJobs = 0;                          // 0: one per core
  std::vector<std::string> extensions;         // lowered, without the dot
  std::vector<std::string> excludes;           // --exclude, gitignore lines
  std::optional<std::string> szStdinFilepath;  // standard input is formatted as this file
  std::vector<std::string> paths;              // as given, patterns too; "-" is standard input
};

// Whether argv is in the options form: its first argument begins with "--"
// and is not a lone --help or --version (those keep their positional-form
// meaning).
[[nodiscard]] bool IsOptionsForm(int argc, const char* const* argv);

// Reads argv[1..argc) in the options form. What no option sets comes from
// each file's .editorconfig, then from the html layout.
[[nodiscard]] Options ParseOptions(int argc, const char* const* argv);

// The text --help shows after the banner: both forms, every option.
[[nodiscard]] std::string OptionsHelp();

// Runs the files form: expands patterns, collects the paths (a walk skips
// what the ignore rules say), finds each file's settings, formats every file
// on opts.nJobs threads, prints, checks or replaces, and reports each
// failure on standard error naming its path. A settings file with a bad
// value stops the run before any file is touched, with kExitFilesFailed.
// Returns kExitFilesFailed if any path could not be read or written (the
// others are still done), or when --check, --write or --diff found no file
// at all, else kExitWouldChange if --check or --diff found a file to
// format, else kExitOk (cli/report.h). opts.paths empty means standard input.
[[nodiscard]] int RunOptions(const Options& opts);

}  // namespace quillon

#endif  // QUILLON_CLI_OPTIONS_H_
