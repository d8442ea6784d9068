// Glob matching is our own: fnmatch(3) and glob(3) know no "**", and the
// Windows C library has neither, while Windows is where Quillon itself has
// to expand the patterns (cmd.exe passes them as typed).
#include "cli/ignore.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "cli/platform.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> SplitSegments(std::string_view sz) {
  std::vector<std::string_view> segments;
  size_t nStart = 0;
  for (;;) {
    const size_t nSlash = sz.find('/', nStart);
    if (nSlash == std::string_view::npos) {
      segments.push_back(sz.substr(nStart));
      return segments;
    }
    segments.push_back(sz.substr(nStart, nSlash - nStart));
    nStart = nSlash + 1;
  }
}

// One member of a set at szPattern[j]: a byte (a backslash escapes it) or
// a range "a-z" of them. Sets cLow and cHigh; returns where its last byte
// stands.
size_t ReadSetMember(std::string_view szPattern, size_t j, char& cLow, char& cHigh) {
  cLow = szPattern[j];
  if (cLow == '\\' && j + 1 < szPattern.size()) cLow = szPattern[++j];
  cHigh = cLow;
  if (j + 2 < szPattern.size() && szPattern[j + 1] == '-' && szPattern[j + 2] != ']') {
    j += 2;
    if (szPattern[j] == '\\' && j + 1 < szPattern.size()) ++j;
    cHigh = szPattern[j];
  }
  return j;
}

// Matches "[...]" at szPattern[i] (just past the '[') against c; sets
// nEnd past the ']'. A '[' without its ']' is an ordinary byte.
bool MatchSet(std::string_view szPattern, size_t i, char c, size_t& nEnd, bool& bIsSet) {
  size_t j = i;
  const bool bNegated = j < szPattern.size() && (szPattern[j] == '!' || szPattern[j] == '^');
  if (bNegated) ++j;
  bool bHit = false;
  // A ']' first in the set is a member.
  for (const size_t nFirst = j; j < szPattern.size() && (szPattern[j] != ']' || j == nFirst); ++j) {
    char cLow = 0;
    char cHigh = 0;
    j = ReadSetMember(szPattern, j, cLow, cHigh);
    const auto u = static_cast<unsigned char>(c);
    bHit =
        bHit || (u >= static_cast<unsigned char>(cLow) && u <= static_cast<unsigned char>(cHigh));
  }
  bIsSet = j < szPattern.size();
  nEnd = j + 1;
  return bHit != bNegated;
}

// Whether the pattern's element at szPattern[p] (not a '*') matches the
// byte c: '?', a set, a '[' without its ']' as itself, or a byte (a
// backslash escapes it). Moves p past the element when it does.
bool MatchOne(std::string_view szPattern, size_t& p, char c) {
  const char cPattern = szPattern[p];
  if (cPattern == '?') {
    ++p;
    return true;
  }
  if (cPattern == '[') {
    size_t nEnd = p + 1;
    bool bIsSet = false;
    const bool bHit = MatchSet(szPattern, p + 1, c, nEnd, bIsSet);
    if (!bIsSet) nEnd = p + 1;
    if (bIsSet ? !bHit : c != '[') return false;
    p = nEnd;
    return true;
  }
  const bool bEscaped = cPattern == '\\' && p + 1 < szPattern.size();
  if (c != (bEscaped ? szPattern[p + 1] : cPattern)) return false;
  p += bEscaped ? 2 : 1;
  return true;
}

// One segment: no '/' on either side. A '*' remembers where it was, and a
// later mismatch goes back there for one more byte, so the match is linear
// in the text for each star.
bool MatchSegment(std::string_view szPattern, std::string_view szText) {
  size_t p = 0;
  size_t t = 0;
  size_t nStarP = std::string_view::npos;
  size_t nStarT = 0;
  while (t < szText.size()) {
    if (p < szPattern.size() && szPattern[p] == '*') {
      nStarP = ++p;
      nStarT = t;
    } else if (p < szPattern.size() && MatchOne(szPattern, p, szText[t])) {
      ++t;
    } else if (nStarP != std::string_view::npos) {
      p = nStarP;
      t = ++nStarT;
    } else {
      return false;
    }
  }
  while (p < szPattern.size() && szPattern[p] == '*') ++p;
  return p == szPattern.size();
}

// Whether pattern[p..] matches text[t..]. Every way "**" may split the text
// is tried, so a pair (p, t) that failed once is written in failed
// (pattern rows of text + 1) and not tried again: the work is bounded by
// pattern times text segments, where it was exponential in the stars.
bool MatchSegments(const std::vector<std::string_view>& pattern, size_t p,
                   const std::vector<std::string_view>& text, size_t t, std::vector<char>& failed) {
  if (p == pattern.size()) return t == text.size();
  char& bFailed = failed[p * (text.size() + 1) + t];
  if (bFailed) return false;
  const bool bMatch = pattern[p] == "**"
                          ? MatchSegments(pattern, p + 1, text, t, failed) ||
                                (t < text.size() && MatchSegments(pattern, p, text, t + 1, failed))
                          : t < text.size() && MatchSegment(pattern[p], text[t]) &&
                                MatchSegments(pattern, p + 1, text, t + 1, failed);
  bFailed = !bMatch;
  return bMatch;
}

// Windows paths arrive with '\'; the rules and patterns speak '/'.
std::string Generic(std::string sz) {
#ifdef _WIN32
  std::replace(sz.begin(), sz.end(), '\\', '/');
#endif
  return sz;
}

std::string AbsoluteGeneric(const std::string& szPath, const std::string& szCwd) {
  fs::path path(szPath);
  if (!path.is_absolute()) path = fs::path(szCwd) / path;
  std::string sz = path.lexically_normal().generic_string();
  if (sz.size() > 1 && sz.back() == '/') sz.pop_back();
  return sz;
}

std::string CurrentFolder() {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return ec ? std::string(".") : cwd.generic_string();
}

// The path below szBase, or empty when szPath is not below it.
std::string_view Below(std::string_view szPath, std::string_view szBase) {
  if (szBase == "/") return szPath.size() > 1 ? szPath.substr(1) : std::string_view();
  if (szPath.size() <= szBase.size() + 1 || szPath.substr(0, szBase.size()) != szBase ||
      szPath[szBase.size()] != '/') {
    return {};
  }
  return szPath.substr(szBase.size() + 1);
}

std::string_view BaseName(std::string_view szPath) {
  const size_t nSlash = szPath.rfind('/');
  return nSlash == std::string_view::npos ? szPath : szPath.substr(nSlash + 1);
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The nearest folder at or above szFolder (absolute) that holds .git.
std::string RepositoryTop(const std::string& szFolder) {
  for (fs::path dir(szFolder);; dir = dir.parent_path()) {
    if (Exists(dir / ".git")) return dir.generic_string();
    if (dir == dir.parent_path()) return {};
  }
}

std::string JoinPath(const std::string& szFolder, std::string_view szName) {
  if (szFolder.empty()) return std::string(szName);
  if (szFolder.back() == '/') return szFolder + std::string(szName);
  return szFolder + "/" + std::string(szName);
}

}  // namespace

bool MatchGlob(std::string_view szPattern, std::string_view szText) {
  std::vector<std::string_view> pattern = SplitSegments(szPattern);
  // "**/**" matches what "**" does.
  pattern.erase(
      std::unique(pattern.begin(), pattern.end(),
                  [](std::string_view a, std::string_view b) { return a == "**" && b == "**"; }),
      pattern.end());
  const std::vector<std::string_view> text = SplitSegments(szText);
  std::vector<char> failed(pattern.size() * (text.size() + 1), 0);
  return MatchSegments(pattern, 0, text, 0, failed);
}

bool ReachesAbove(std::string_view szPattern) {
  for (std::string_view szSegment : SplitSegments(szPattern)) {
    if (szSegment == "..") return true;
  }
  return false;
}

namespace {

// Removes c from the start (the end) of sz when it stands there; returns
// whether it did.
bool CutFirst(std::string_view& sz, char c) {
  if (sz.empty() || sz.front() != c) return false;
  sz.remove_prefix(1);
  return true;
}
bool CutLast(std::string_view& sz, char c) {
  if (sz.empty() || sz.back() != c) return false;
  sz.remove_suffix(1);
  return true;
}

// A rule's line without its trailing blanks, unless a backslash keeps the
// last one.
std::string_view WithoutTrailingBlanks(std::string_view szLine) {
  while (!szLine.empty() && (szLine.back() == ' ' || szLine.back() == '\t')) {
    if (szLine.size() >= 2 && szLine[szLine.size() - 2] == '\\') break;
    szLine.remove_suffix(1);
  }
  return szLine;
}

}  // namespace

bool HasGlobChars(std::string_view szArg) {
  return szArg.find_first_of("*?[") != std::string_view::npos;
}

bool IgnoreRules::AddLine(std::string_view szLine, const std::string& szBase) {
  CutLast(szLine, '\r');
  if (szLine.empty() || szLine.front() == '#') return true;
  szLine = WithoutTrailingBlanks(szLine);
  Rule rule;
  rule.szBase = szBase;
  rule.bNegated = CutFirst(szLine, '!');
  rule.bFolderOnly = CutLast(szLine, '/');
  rule.bAnchored = szLine.find('/') != std::string_view::npos;
  CutFirst(szLine, '/');
  if (szLine.empty()) return true;
  if (ReachesAbove(szLine)) return false;
  rule.szPattern = std::string(szLine);
  rules_.push_back(std::move(rule));
  return true;
}

void IgnoreRules::AddFile(const std::string& szBase, const std::string& szFolder,
                          std::string_view szName, bool& bOk, std::string& szError) {
  const std::string szFile = JoinPath(szFolder, szName);
  if (!Exists(szFile)) return;
  std::string szText;
  std::string szWhy;
  if (!platform::ReadSmallFile(szFile, platform::kSettingsFileMax, szText, szWhy)) {
    // The first failure is the one told.
    if (bOk) szError = ShownPath(szFile) + ": " + szWhy;
    bOk = false;
    return;
  }
  // A ".." line matches nothing in git either, which reads it in silence;
  // in Quillon's own file it is refused, as in --exclude.
  const bool bOurs = szName == kIgnoreFileName;
  size_t nLine = 0;
  for (size_t nStart = 0; nStart < szText.size();) {
    size_t nEnd = szText.find('\n', nStart);
    if (nEnd == std::string::npos) nEnd = szText.size();
    ++nLine;
    if (!AddLine(std::string_view(szText).substr(nStart, nEnd - nStart), szBase) && bOurs && bOk) {
      szError = ShownPath(szFile) + ":" + std::to_string(nLine) + ": " + std::string(kReachesAbove);
      bOk = false;
    }
    nStart = nEnd + 1;
  }
}

// szAbsolute as a message shows it: from the current folder when below it.
std::string IgnoreRules::ShownPath(const std::string& szAbsolute) const {
  const std::string_view szBelow = Below(szAbsolute, szCwd_);
  return szBelow.empty() ? szAbsolute : std::string(szBelow);
}

namespace {

// The folders from szRoot up to szTop, both included; szRoot alone when szTop
// is empty (no repository).
std::vector<std::string> FoldersUpTo(const std::string& szRoot, const std::string& szTop) {
  std::vector<std::string> folders;
  for (fs::path dir(szRoot);; dir = dir.parent_path()) {
    folders.push_back(dir.generic_string());
    if (szTop.empty() || folders.back() == szTop || dir == dir.parent_path()) return folders;
  }
}

}  // namespace

bool IgnoreRules::Load(const std::string& szRoot, const std::vector<std::string>& excludes,
                       std::string& szError, bool bGitignore) {
  szCwd_ = CurrentFolder();
  szRoot_ = AbsoluteGeneric(Generic(szRoot), szCwd_);
  rules_.clear();
  (void)AddLine("node_modules/", szRoot_);
  (void)AddLine(".*/", szRoot_);

  bool bOk = true;
  const std::string szTop = RepositoryTop(szRoot_);
  const std::vector<std::string> folders = FoldersUpTo(szRoot_, szTop);
  // Git's own order: the repository's exclude file first, then the files
  // from the top down, each folder's taking precedence over those above.
  // Only inside a repository: elsewhere git reads no .gitignore either.
  const bool bGit = bGitignore && !szTop.empty();
  if (bGit) AddFile(szTop, szTop + "/.git/info", "exclude", bOk, szError);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (bGit) AddFile(*it, *it, kGitignoreFileName, bOk, szError);
    AddFile(*it, *it, kIgnoreFileName, bOk, szError);
  }
  for (const std::string& szExclude : excludes) {
    const size_t nBefore = rules_.size();
    // Refused when the command line was read (ReachesAbove).
    (void)AddLine(szExclude, szCwd_);
    // A pattern without a '/' names files by their names wherever a walk
    // goes, as in an ignore file; only an anchored one is tied to the
    // current folder.
    if (rules_.size() > nBefore && !rules_.back().bAnchored) rules_.back().szBase.clear();
  }
  return bOk;
}

bool IgnoreRules::Skips(const std::string& szPath, bool bFolder) const {
  const std::string szAbsolute = AbsoluteGeneric(Generic(szPath), szCwd_);
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    const Rule& rule = *it;
    if (rule.bFolderOnly && !bFolder) continue;
    const std::string_view szBelow =
        rule.szBase.empty() ? std::string_view(szAbsolute) : Below(szAbsolute, rule.szBase);
    if (szBelow.empty()) continue;
    if (MatchGlob(rule.szPattern, rule.bAnchored ? szBelow : BaseName(szBelow))) {
      return !rule.bNegated;
    }
  }
  return false;
}

bool IgnoreRules::SkipsWithAncestors(const std::string& szPath) const {
  const std::string szAbsolute = AbsoluteGeneric(Generic(szPath), szCwd_);
  const std::string_view szBelow = Below(szAbsolute, szRoot_);
  for (size_t nSlash = szBelow.find('/'); nSlash != std::string_view::npos;
       nSlash = szBelow.find('/', nSlash + 1)) {
    if (Skips(JoinPath(szRoot_, szBelow.substr(0, nSlash)), true)) return true;
  }
  return Skips(szAbsolute, false);
}

std::string RootForLoosePath(const std::string& szPath) {
  const std::string szCwd = CurrentFolder();
  const std::string szAbsolute = AbsoluteGeneric(Generic(szPath), szCwd);
  const std::string szFolder = fs::path(szAbsolute).parent_path().generic_string();
  const std::string szTop = RepositoryTop(szFolder);
  if (!szTop.empty()) return szTop;
  if (!Below(szAbsolute, szCwd).empty()) return szCwd;
  return szFolder;
}

}  // namespace quillon
