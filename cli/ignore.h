// What a folder walk leaves out, and glob patterns among the paths.
//
// A walk skips node_modules and folders whose names begin with '.', then
// what the repository's .git/info/exclude, and the .gitignore and
// .quillonignore files (gitignore's syntax) at its root and in the folders
// above it, up to the repository's top, say, then the --exclude patterns.
// Outside a repository no .gitignore is read: git would not read it. Paths named on the command
// line are never skipped: the user asked for them by name.
#ifndef QUILLON_CLI_IGNORE_H_
#define QUILLON_CLI_IGNORE_H_

#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// The names of the ignore files a walk reads; in one folder, the second's
// lines come after the first's, and so can take a path back.
inline constexpr std::string_view kIgnoreFileName = ".quillonignore";
inline constexpr std::string_view kGitignoreFileName = ".gitignore";

// Whether szText matches the glob szPattern: '*' and '?' within one path
// segment, "[...]" one byte of a set ("[!...]" or "[^...]" outside it, "a-z"
// a range), "**" as a whole segment any number of segments, '\' quoting the
// next byte. Both are '/'-separated. Time is linear in the pattern's segments
// times the text's, however many "**" the pattern holds.
[[nodiscard]] bool MatchGlob(std::string_view szPattern, std::string_view szText);

// Whether the gitignore pattern szPattern holds a ".." segment: it would
// name a path above its base, which no match can reach, and the file the
// user meant to leave out would be formatted. Such a pattern is refused.
[[nodiscard]] bool ReachesAbove(std::string_view szPattern);
inline constexpr std::string_view kReachesAbove = "an exclude pattern cannot reach above its base";

// Whether szArg holds a byte that makes it a glob pattern.
[[nodiscard]] bool HasGlobChars(std::string_view szArg);

// The ignore rules of one walk, in gitignore's order: a later rule that
// matches decides, and "!pattern" takes a path back.
class IgnoreRules {
 public:
  // Rules for a walk from the folder szRoot: the defaults, the ignore files
  // from the repository's top (the nearest folder at or above szRoot that
  // holds .git; without one, szRoot alone) down to szRoot, then excludes,
  // gitignore lines based at the current folder. bGitignore false leaves
  // out .gitignore and .git/info/exclude. Returns false and sets szError
  // ("FILE: why") when an ignore file exists but cannot be read, or is not
  // a regular file of at most platform::kSettingsFileMax bytes, or when a
  // .quillonignore line ReachesAbove.
  bool Load(const std::string& szRoot, const std::vector<std::string>& excludes,
            std::string& szError, bool bGitignore = true);

  // Whether a walk leaves out szPath, a file or (bFolder) a folder met in
  // it. Its ancestors are not looked at: the walk has not entered a skipped
  // folder.
  [[nodiscard]] bool Skips(const std::string& szPath, bool bFolder) const;

  // Whether the file szPath lies where a walk from the root would not go:
  // it, or a folder between the root and it, is skipped.
  [[nodiscard]] bool SkipsWithAncestors(const std::string& szPath) const;

 private:
  struct Rule {
    std::string szBase;     // absolute folder, '/'-separated, no trailing '/'; empty: anywhere
    std::string szPattern;  // without '!', the leading '/' and a trailing '/'
    bool bNegated = false;
    bool bFolderOnly = false;
    bool bAnchored = false;  // matched against the path below szBase, not the name
  };
  // Returns false, adding nothing, for a pattern that ReachesAbove.
  bool AddLine(std::string_view szLine, const std::string& szBase);
  // Adds the lines of the ignore file szFolder/szName, based at szBase.
  void AddFile(const std::string& szBase, const std::string& szFolder, std::string_view szName,
               bool& bOk, std::string& szError);
  std::string ShownPath(const std::string& szAbsolute) const;

  std::string szRoot_;
  std::string szCwd_;
  std::vector<Rule> rules_;
};

// The folder a walk for the file szPath starts from when no walk names it
// (standard input with --stdin-filepath): the repository's top above it, or
// else the current folder when szPath is below it, or else its own folder.
[[nodiscard]] std::string RootForLoosePath(const std::string& szPath);

}  // namespace quillon

#endif  // QUILLON_CLI_IGNORE_H_
