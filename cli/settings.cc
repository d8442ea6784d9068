#include "cli/settings.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <system_error>
#include <vector>

#ifdef QUILLON_HAVE_EDITORCONFIG
#include <editorconfig/editorconfig.h>
#endif

#include "cli/platform.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;

// The widest unit a settings file may ask for. Wider than any style guide's,
// and well below kUnitTab, the number that means a tab.
constexpr int kMaxUnit = 16;

// What the settings files set for one file; empty where they say nothing.
struct FileSettings {
  std::optional<int> nUnit;
  std::optional<Layout> layout;
  std::optional<std::string> szIndentTags;
  std::optional<std::string> szLineTags;
  std::optional<std::string> szPreTags;
  std::optional<int> nWidth;
  std::optional<bool> bRemoveComments;
  std::optional<bool> bRemoveCode;
  std::optional<int> nTemplates;
};

// The extension of a path's file name, without its dot; empty for none.
std::string_view ExtensionOf(std::string_view szPath) {
  const size_t nSlash = szPath.find_last_of("/\\");
  const std::string_view szName =
      nSlash == std::string_view::npos ? szPath : szPath.substr(nSlash + 1);
  const size_t nDot = szName.rfind('.');
  return nDot == std::string_view::npos || nDot == 0 ? std::string_view() : szName.substr(nDot + 1);
}

FormatConfig Resolve(const FileSettings& file, const SettingsOverrides& overrides,
                     std::string_view szPath) {
  FormatConfig cfg;
  const Layout layout = overrides.layout.value_or(file.layout.value_or(Layout::kHtml));
  cfg.bHtml = layout == Layout::kHtml;
  // Each layout has its own lists: HTML's sets under html, the specified
  // defaults under classic.
  const std::string szDefault = cfg.bHtml ? "H" : "D";
  auto list = [&](const std::optional<std::string>& szOverride,
                  const std::optional<std::string>& szFile, TagList nList) {
    return ExpandTagList(szOverride.value_or(szFile.value_or(szDefault)), nList);
  };
  cfg.szIndentTags = list(overrides.szIndentTags, file.szIndentTags, TagList::kIndent);
  cfg.szLineTags = list(overrides.szLineTags, file.szLineTags, TagList::kLine);
  cfg.szPreTags = list(overrides.szPreTags, file.szPreTags, TagList::kPre);
  cfg.nUnit = overrides.nUnit.value_or(file.nUnit.value_or(2));
  cfg.nWidth = overrides.nWidth.value_or(file.nWidth.value_or(kDefaultWidth));
  if (overrides.bRemoveComments || file.bRemoveComments.value_or(false)) {
    cfg.nRemove |= kRemoveComments;
  }
  if (overrides.bRemoveCode || file.bRemoveCode.value_or(false)) cfg.nRemove |= kRemoveCode;
  // Template blocks are levels of the html layout; a template file's
  // extension names its dialect, and an .html file's comes from the options.
  if (cfg.bHtml) {
    cfg.nTemplates = overrides.nTemplates.value_or(
        file.nTemplates.value_or(TemplateDialectForExtension(ExtensionOf(szPath))));
  }
  return cfg;
}

#ifdef QUILLON_HAVE_EDITORCONFIG

std::string_view Trim(std::string_view sz) {
  const size_t nStart = sz.find_first_not_of(" \t\r");
  if (nStart == std::string_view::npos) return {};
  return sz.substr(nStart, sz.find_last_not_of(" \t\r") - nStart + 1);
}

std::optional<int> ParseSmallNumber(std::string_view sz) {
  if (sz.empty() || sz.size() > 2) return std::nullopt;
  int n = 0;
  for (char c : sz) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A settings file as a message names it: below the current folder, from
// there, as the user sees the tree.
std::string ShownPath(const fs::path& file) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return file.string();
  const fs::path relative = file.lexically_relative(cwd);
  if (relative.empty() || *relative.begin() == "..") return file.string();
  return relative.string();
}

// Where one settings file sets szKey: the last line that sets it, and the
// last that sets it to szValue (0: none); and whether it is the root.
struct SettingLines {
  size_t nKeyLine = 0;
  size_t nValueLine = 0;
  bool bRoot = false;
};

SettingLines ScanSettingsFile(std::istream& in, std::string_view szKey, std::string_view szValue) {
  SettingLines lines;
  std::string szLine;
  size_t nLine = 0;
  bool bInSection = false;
  while (std::getline(in, szLine)) {
    ++nLine;
    const std::string_view szTrimmed = Trim(szLine);
    if (!szTrimmed.empty() && szTrimmed.front() == '[') bInSection = true;
    const size_t nEq = szTrimmed.find_first_of("=:");
    if (nEq == std::string_view::npos) continue;
    const std::string_view szName = Trim(szTrimmed.substr(0, nEq));
    const std::string_view szSet = Trim(szTrimmed.substr(nEq + 1));
    if (!bInSection && SameIgnoringAsciiCase(szName, "root")) {
      lines.bRoot = SameIgnoringAsciiCase(szSet, "true");
    }
    if (!SameIgnoringAsciiCase(szName, szKey)) continue;
    lines.nKeyLine = nLine;
    if (szSet == szValue) lines.nValueLine = nLine;
  }
  return lines;
}

// The library names the file of a syntax error but not where a value it
// accepted came from, so an error message finds the line itself: the
// nearest settings file above szFile with a line setting szKey (to szValue,
// when one does) is the one whose setting won. Only for messages; the
// library decides what the settings are.
std::string LocateSetting(const fs::path& file, std::string_view szKey, std::string_view szValue) {
  std::string szKeyOnly;
  for (fs::path dir = file.parent_path();; dir = dir.parent_path()) {
    const fs::path conf = dir / ".editorconfig";
    std::ifstream in(conf, std::ios::binary);
    if (in) {
      const SettingLines lines = ScanSettingsFile(in, szKey, szValue);
      const std::string szConf = ShownPath(conf);
      if (lines.nValueLine != 0) return szConf + ":" + std::to_string(lines.nValueLine);
      if (lines.nKeyLine != 0 && szKeyOnly.empty()) {
        szKeyOnly = szConf + ":" + std::to_string(lines.nKeyLine);
      }
      if (lines.bRoot) break;
    }
    if (dir == dir.parent_path()) break;
  }
  return szKeyOnly.empty() ? std::string(".editorconfig") : szKeyOnly;
}

// Checks every settings file the library would read for file, from its
// folder up to the first that declares itself the root: each must be a
// regular file of bounded size that can be read. The library opens each
// with fopen and reads it to its end, so a named pipe there would hang the
// run and a link to /dev/zero exhaust it, and one it cannot open it passes
// over in silence, leaving files to be written with settings their owners
// did not choose.
// Checks the settings file in folder, if there is one. Returns false with
// szError when it must not be read; sets bRoot when it declares itself the
// root, where the library stops.
bool CheckSettingsFile(const fs::path& folder, bool& bRoot, std::string& szError) {
  bRoot = false;
  const fs::path conf = folder / ".editorconfig";
  std::error_code ec;
  if (fs::symlink_status(conf, ec).type() == fs::file_type::not_found || ec) return true;
  std::string szText;
  std::string szWhy;
  if (!platform::ReadSmallFile(conf.string(), platform::kSettingsFileMax, szText, szWhy)) {
    szError = ShownPath(conf) + ": " + szWhy;
    return false;
  }
  std::istringstream in(szText);
  bRoot = ScanSettingsFile(in, "root", "").bRoot;
  return true;
}

bool CheckSettingsFiles(const fs::path& file, std::string& szError) {
  for (fs::path dir = file.parent_path();; dir = dir.parent_path()) {
    bool bRoot = false;
    if (!CheckSettingsFile(dir, bRoot, szError)) return false;
    if (bRoot || dir == dir.parent_path()) return true;
  }
}

// Says that szKey = szValue is not one of szWant; returns false.
bool Expected(std::string_view szKey, std::string_view szValue, std::string_view szWant,
              std::string& szError) {
  szError = std::string(szKey) + " = " + std::string(szValue) + ": expected " + std::string(szWant);
  return false;
}

// The tag list a quillon_*_tags property sets, or nullptr.
std::optional<std::string>* TagListOf(std::string_view szKey, FileSettings& file) {
  if (szKey == "quillon_indent_tags") return &file.szIndentTags;
  if (szKey == "quillon_line_tags") return &file.szLineTags;
  if (szKey == "quillon_pre_tags") return &file.szPreTags;
  return nullptr;
}

// The removal a quillon_remove_* property turns on or off, or nullptr.
std::optional<bool>* RemovalOf(std::string_view szKey, FileSettings& file) {
  if (szKey == "quillon_remove_comments") return &file.bRemoveComments;
  if (szKey == "quillon_remove_code") return &file.bRemoveCode;
  return nullptr;
}

// true or false, in any case; nothing for another value.
std::optional<bool> FlagFromText(std::string_view szValue) {
  if (SameIgnoringAsciiCase(szValue, "true")) return true;
  if (SameIgnoringAsciiCase(szValue, "false")) return false;
  return std::nullopt;
}

// One property, checked and stored; returns false with szError on a value
// Quillon cannot use. Properties of other tools are theirs to judge. A
// dispatch on the key (complexity 12): one branch a kind of property.
bool TakeProperty(std::string_view szKey, std::string_view szValue, FileSettings& file,
                  std::string& szError) {
  // EditorConfig's way to take back a setting of a file further up.
  if (SameIgnoringAsciiCase(szValue, "unset")) return true;
  if (szKey == "quillon_layout") {
    file.layout = LayoutFromName(szValue);
    return file.layout.has_value() || Expected(szKey, szValue, "html or classic", szError);
  }
  if (szKey == "max_line_length") {
    // Other tools read it too, and each judges its values: one that is not
    // a width leaves the width as it was, as EditorConfig's readers ignore
    // a value they cannot use.
    if (const std::optional<int> nWidth = WidthFromText(szValue)) file.nWidth = nWidth;
    return true;
  }
  if (std::optional<std::string>* pList = TagListOf(szKey, file)) {
    *pList = std::string(szValue);
    return true;
  }
  if (std::optional<bool>* pRemoval = RemovalOf(szKey, file)) {
    const std::optional<bool> bFlag = FlagFromText(szValue);
    if (!bFlag) return Expected(szKey, szValue, "true or false", szError);
    *pRemoval = bFlag;
    return true;
  }
  if (szKey == "quillon_templates") {
    const int nDialect = TemplateDialectFromName(szValue);
    if (nDialect < 0) return Expected(szKey, szValue, kTemplateNames, szError);
    file.nTemplates = nDialect;
    return true;
  }
  if (szKey.substr(0, 8) == "quillon_") {
    szError = "unknown property " + std::string(szKey);
    return false;
  }
  return true;
}

// An indent_style that leaves the unit to indent_size: space, or none.
bool LeavesUnitToSize(std::string_view szStyle) {
  return szStyle.empty() || szStyle == "space" || szStyle == "unset";
}

// indent_style, indent_size and tab_width together give the unit; the
// library has already filled in the ones that follow from the others. The
// three are read as one rule (complexity 11): each decides what the next
// one means.
bool TakeUnit(std::string_view szStyle, std::string_view szSize, std::string_view szTabWidth,
              FileSettings& file, std::string& szError, std::string& szKey) {
  if (szStyle == "tab") {
    file.nUnit = kUnitTab;
    return true;
  }
  if (!LeavesUnitToSize(szStyle)) {
    szKey = "indent_style";
    return Expected(szKey, szStyle, "tab or space", szError);
  }
  // indent_size = tab means a level is as wide as a tab.
  const bool bSizeIsTab = szSize == "tab";
  const std::string_view szWidth = bSizeIsTab ? szTabWidth : szSize;
  if (szWidth.empty() || szWidth == "unset") {
    if (bSizeIsTab) file.nUnit = kUnitTab;
    return true;
  }
  const std::optional<int> nWidth = ParseSmallNumber(szWidth);
  if (!nWidth || *nWidth > kMaxUnit) {
    szKey = bSizeIsTab ? "tab_width" : "indent_size";
    return Expected(
        szKey, szWidth,
        "a number from 0 to " + std::to_string(kMaxUnit) + (bSizeIsTab ? "" : ", or tab"), szError);
  }
  file.nUnit = *nWidth;
  return true;
}

// The library's reason for a parse that failed: the line it could not read,
// or its own message. Lack of memory is thrown, as everywhere else.
std::string ParseFailure(editorconfig_handle handle, int nParsed) {
  const char* szFile = editorconfig_handle_get_err_file(handle);
  const std::string szWhere = szFile != nullptr ? ShownPath(szFile) : ".editorconfig";
  if (nParsed > 0) {
    return szWhere + ":" + std::to_string(nParsed) + ": not a section, property or comment";
  }
  if (nParsed == EDITORCONFIG_PARSE_MEMORY_ERROR) throw std::bad_alloc();
  return szWhere + ": " + editorconfig_get_error_msg(nParsed);
}

// Takes every property the library found for the file at absolute, the
// unit's three last. Returns false with szError, which names the line that
// set a value Quillon cannot use.
bool TakeProperties(editorconfig_handle handle, const fs::path& absolute, FileSettings& file,
                    std::string& szError) {
  std::string_view szStyle;
  std::string_view szSize;
  std::string_view szTabWidth;
  const int nCount = editorconfig_handle_get_name_value_count(handle);
  for (int i = 0; i < nCount; ++i) {
    const char* szName = nullptr;
    const char* szValue = nullptr;
    editorconfig_handle_get_name_value(handle, i, &szName, &szValue);
    const std::string_view szKey = szName;
    if (szKey == "indent_style") szStyle = szValue;
    if (szKey == "indent_size") szSize = szValue;
    if (szKey == "tab_width") szTabWidth = szValue;
    std::string szWhat;
    if (!TakeProperty(szKey, szValue, file, szWhat)) {
      szError = LocateSetting(absolute, szKey, szValue) + ": " + szWhat;
      return false;
    }
  }
  std::string szWhat;
  std::string szKey;
  if (!TakeUnit(szStyle, szSize, szTabWidth, file, szWhat, szKey)) {
    const std::string_view szValue = szKey == "indent_style" ? szStyle
                                     : szKey == "tab_width"  ? szTabWidth
                                                             : szSize;
    szError = LocateSetting(absolute, szKey, szValue) + ": " + szWhat;
    return false;
  }
  return true;
}

bool ReadSettingsFiles(const std::string& szPath, bool bFilesChecked, FileSettings& file,
                       std::string& szError) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(szPath), ec);
  if (ec) {
    szError = szPath + ": " + ec.message();
    return false;
  }
  absolute = absolute.lexically_normal();
  const std::string szAbsolute = absolute.string();

  if (!bFilesChecked && !CheckSettingsFiles(absolute, szError)) return false;

  const editorconfig_handle handle = editorconfig_handle_init();
  if (handle == nullptr) throw std::bad_alloc();
  struct Release {
    editorconfig_handle h;
    ~Release() { editorconfig_handle_destroy(h); }
  } release{handle};

  const int nParsed = editorconfig_parse(szAbsolute.c_str(), handle);
  if (nParsed != 0) {
    szError = ParseFailure(handle, nParsed);
    return false;
  }
  return TakeProperties(handle, absolute, file, szError);
}

#else  // !QUILLON_HAVE_EDITORCONFIG

bool ReadSettingsFiles(const std::string&, bool, FileSettings&, std::string&) { return true; }

#endif

}  // namespace

bool ReadsSettingsFiles() {
#ifdef QUILLON_HAVE_EDITORCONFIG
  return true;
#else
  return false;
#endif
}

std::optional<int> WidthFromText(std::string_view szText) {
  if (SameIgnoringAsciiCase(szText, "off")) return 0;
  if (szText.empty() || szText.size() > 9) return std::nullopt;
  int n = 0;
  for (const char c : szText) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<Layout> LayoutFromName(std::string_view szName) {
  if (szName == "html") return Layout::kHtml;
  if (szName == "classic") return Layout::kClassic;
  return std::nullopt;
}

FormatConfig SettingsWithoutFiles(const SettingsOverrides& overrides, std::string_view szPath) {
  return Resolve(FileSettings(), overrides, szPath);
}

bool SettingsFilesAbove::AnyFor(const std::string& szPath) {
  if (!ReadsSettingsFiles()) return false;
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(szPath), ec);
  if (ec) return true;
  return AnyIn(absolute.lexically_normal().parent_path().string());
}

bool SettingsFilesAbove::AnyIn(const std::string& szFolder) {
  if (const auto it = known_.find(szFolder); it != known_.end()) return it->second;
  const fs::path folder(szFolder);
  std::error_code ec;
  // Anything there, even what cannot be read, is checked when it is read.
  bool bAny = fs::symlink_status(folder / ".editorconfig", ec).type() != fs::file_type::not_found;
  if (!bAny && folder.has_parent_path() && folder.parent_path() != folder) {
    bAny = AnyIn(folder.parent_path().string());
  }
  known_.emplace(szFolder, bAny);
  return bAny;
}

bool SettingsFilesAbove::Check(const std::string& szPath, std::string& szError) {
  if (!ReadsSettingsFiles()) return true;
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(szPath), ec);
  if (ec) return true;  // SettingsForPath reports it
  szError = CheckIn(absolute.lexically_normal().parent_path().string());
  return szError.empty();
}

const std::string& SettingsFilesAbove::CheckIn(const std::string& szFolder) {
  if (const auto it = checked_.find(szFolder); it != checked_.end()) return it->second;
  std::string szError;
#ifdef QUILLON_HAVE_EDITORCONFIG
  const fs::path folder(szFolder);
  bool bRoot = false;
  if (CheckSettingsFile(folder, bRoot, szError) && !bRoot && folder.has_parent_path() &&
      folder.parent_path() != folder) {
    szError = CheckIn(folder.parent_path().string());
  }
#endif
  return checked_.emplace(szFolder, std::move(szError)).first->second;
}

bool SettingsForPath(const std::string& szPath, const SettingsOverrides& overrides,
                     FormatConfig& cfg, std::string& szError, bool bFilesChecked) {
  FileSettings file;
  if (!ReadSettingsFiles(szPath, bFilesChecked, file, szError)) return false;
  cfg = Resolve(file, overrides, szPath);
  return true;
}

}  // namespace quillon
