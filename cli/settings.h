// The settings each file of the options form gets: the layout's defaults,
// then what the .editorconfig files found upward from the file set for it,
// then the command line. The files are read by the distribution's
// EditorConfig library, so sections, globs and `root = true` mean what they
// mean to every other tool that reads them.
#ifndef QUILLON_CLI_SETTINGS_H_
#define QUILLON_CLI_SETTINGS_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/engine.h"

namespace quillon {

// The html layout with HTML's own lists keeps what a browser shows; the
// classic one is the positional form's default ("2 D D D").
enum class Layout { kHtml, kClassic };

// What the command line set. A field left empty comes from the settings
// files, then from the layout.
struct SettingsOverrides {
  std::optional<int> nUnit;
  std::optional<Layout> layout;
  std::optional<std::string> szIndentTags;  // as typed: "D,b", "H", "p,li"
  std::optional<std::string> szLineTags;
  std::optional<std::string> szPreTags;
  std::optional<int> nWidth;      // 0: none
  std::optional<int> nTemplates;  // TemplateDialect: --templates
  bool bRemoveComments = false;   // the command line can only add removals
  bool bRemoveCode = false;
};

// The names --templates and quillon_templates take, for messages.
inline constexpr std::string_view kTemplateNames =
    "django, jinja, twig, nunjucks, handlebars, mustache, go or none";

// Whether this build reads .editorconfig files: false where it was built
// without libeditorconfig (the Windows cross-build).
[[nodiscard]] bool ReadsSettingsFiles();

// The html layout's width when nothing sets it, as wide as common style
// guides' lines.
inline constexpr int kDefaultWidth = 120;

// Reads a width, as --width and max_line_length give it: a number of bytes
// (up to nine digits) or "off" (in any case), which is 0, no width.
[[nodiscard]] std::optional<int> WidthFromText(std::string_view szText);

// Reads a layout's name, "html" or "classic".
[[nodiscard]] std::optional<Layout> LayoutFromName(std::string_view szName);

// The settings from the command line and the defaults alone, for standard
// input that no path names, or a file no settings file applies to: szPath's
// extension may still name a template dialect (.twig, .hbs, ...).
[[nodiscard]] FormatConfig SettingsWithoutFiles(const SettingsOverrides& overrides,
                                                std::string_view szPath = {});

// The settings the file at szPath gets (it need not exist: an editor's
// unsaved buffer has a name before it has a file). Returns false and sets
// szError to "FILE:LINE: what is wrong" when a settings file cannot be read
// or sets a quillon_ property that does not exist or a value Quillon cannot
// use. szBase is left to the document. Every settings file the library
// will read is first checked to be a regular file of at most
// platform::kSettingsFileMax bytes that can be read ("FILE: why" otherwise),
// unless bFilesChecked says SettingsFilesAbove::Check has done it.
[[nodiscard]] bool SettingsForPath(const std::string& szPath, const SettingsOverrides& overrides,
                                   FormatConfig& cfg, std::string& szError,
                                   bool bFilesChecked = false);

// Which folders hold a settings file, in them or in a folder above them,
// remembered folder by folder. A file with none above it has nothing to
// read, and the library would still try to open one in every folder up to
// the root, for every file: on a tree of 2,000 pages that was most of the
// files form's system time.
class SettingsFilesAbove {
 public:
  // Whether a settings file may apply to the file at szPath (true when its
  // folders cannot be told).
  [[nodiscard]] bool AnyFor(const std::string& szPath);
  // Checks the settings files SettingsForPath would read for szPath, as it
  // would, remembering each folder's verdict: on a tree of 2,000 pages the
  // check of each file's own took a third of the run. Returns false and
  // sets szError ("FILE: why") on one that must not be read.
  [[nodiscard]] bool Check(const std::string& szPath, std::string& szError);

 private:
  bool AnyIn(const std::string& szFolder);
  const std::string& CheckIn(const std::string& szFolder);

  std::unordered_map<std::string, bool> known_;
  std::unordered_map<std::string, std::string> checked_;  // folder: "" or the error
};

}  // namespace quillon

#endif  // QUILLON_CLI_SETTINGS_H_
