// The walk, in std::filesystem so that it is the same on every system; the
// reading and replacing, which need each system's own guarantees, are in
// files_posix.cc and files_windows.cc.
#include "cli/files.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace quillon {

namespace {

namespace fs = std::filesystem;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text after the last '.' of szName, lowered; empty when there is none.
std::string LoweredExtension(std::string_view szName) {
  const size_t nDot = szName.rfind('.');
  if (nDot == std::string_view::npos || nDot == 0) return {};
  std::string szExt(szName.substr(nDot + 1));
  for (char& c : szExt) c = AsciiLower(c);
  return szExt;
}

class Collector {
 public:
  Collector(const std::vector<std::string>& extensions, const WalkFilter& skip)
      : extensions_(extensions), skip_(skip) {}

  void AddArgument(const std::string& szPath) {
    if (szPath == "-") {
      items_.push_back({FileItem::kStdin, szPath, {}});
      return;
    }
    // A folder named on the command line is walked even through a symbolic
    // link: the user asked for it by name. Only links met inside are not.
    std::error_code ec;
    if (fs::is_directory(fs::path(szPath), ec)) {
      szRoot_ = szPath;
      Walk(fs::path(szPath));
    } else {
      AddFile(szPath);
    }
  }

  std::vector<FileItem> Take() { return std::move(items_); }

 private:
  void AddFile(const std::string& szPath) {
    std::error_code ec;
    fs::path absolute = fs::absolute(fs::path(szPath), ec);
    const std::string szKey = ec ? szPath : absolute.lexically_normal().string();
    if (!seen_.insert(szKey).second) return;
    items_.push_back({FileItem::kFile, szPath, {}});
  }

  bool Wanted(std::string_view szName) const {
    const std::string szExt = LoweredExtension(szName);
    return !szExt.empty() &&
           std::find(extensions_.begin(), extensions_.end(), szExt) != extensions_.end();
  }

  void Walk(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
      items_.push_back({FileItem::kError, dir.string(), ec.message()});
      return;
    }
    struct Entry {
      std::string szName;
      fs::path path;
      bool bFolder;
    };
    std::vector<Entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& entry = *it;
      std::string szName = entry.path().filename().string();
      std::error_code ecType;
      // symlink_status: a link to a folder is not a folder to walk.
      const bool bFolder = entry.is_directory(ecType) && !entry.is_symlink(ecType);
      // Hidden names are skipped, files too: a hidden page is someone's
      // backup or a leftover of an interrupted editor, not part of the site.
      if (szName.front() == '.' || (!bFolder && !Wanted(szName))) continue;
      if (!bFolder && entry.is_symlink(ecType) && entry.is_directory(ecType)) continue;
      if (skip_ && skip_(szRoot_, entry.path().string(), bFolder)) continue;
      entries.push_back({std::move(szName), entry.path(), bFolder});
    }
    if (ec) {
      items_.push_back({FileItem::kError, dir.string(), ec.message()});
      return;
    }
    // Byte order of names, so the output is the same whatever order the
    // file system lists them in.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.szName < b.szName; });
    for (const Entry& entry : entries) {
      if (entry.bFolder) {
        Walk(entry.path);
      } else {
        AddFile(entry.path.string());
      }
    }
  }

  const std::vector<std::string>& extensions_;
  const WalkFilter& skip_;
  std::string szRoot_;  // the folder argument being walked
  std::vector<FileItem> items_;
  std::set<std::string> seen_;
};

}  // namespace

std::vector<FileItem> CollectFiles(const std::vector<std::string>& paths,
                                   const std::vector<std::string>& extensions,
                                   const WalkFilter& skip) {
  Collector collector(extensions, skip);
  for (const std::string& szPath : paths) collector.AddArgument(szPath);
  return collector.Take();
}

}  // namespace quillon
