// The walk and the formatting of one file, the same on every system; the
// system calls behind them (folders, reading, replacing) are in
// files_posix.cc and files_windows.cc.
#include "cli/files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <system_error>

#include "cli/ignore.h"
#include "cli/line_reader.h"
#include "cli/platform.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char kSeparator = '\\';
bool EndsInSeparator(std::string_view sz) {
  return !sz.empty() && (sz.back() == '/' || sz.back() == '\\');
}
#else
constexpr char kSeparator = '/';
bool EndsInSeparator(std::string_view sz) { return !sz.empty() && sz.back() == '/'; }
#endif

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
    std::error_code ec;
    if (HasGlobChars(szPath) && !fs::exists(fs::symlink_status(fs::path(szPath), ec))) {
      AddPattern(szPath);
      return;
    }
    // A folder named on the command line is walked even through a symbolic
    // link: the user asked for it by name. Only links met inside are not.
    if (fs::is_directory(fs::path(szPath), ec)) {
      szRoot_ = szPath;
      szPath_ = szPath;
      Walk(OpenLevel(nullptr, szPath));
    } else {
      AddNamedFile(szPath);
    }
  }

  std::vector<FileItem> Take() { return std::move(items_); }

 private:
  // One folder of the walk in progress: its handle, its entries in byte
  // order, and how much of the path buffer names it.
  struct Level {
    std::shared_ptr<Folder> pFolder;
    std::vector<Folder::Entry> entries;
    size_t iNext = 0;
    size_t nPathLen = 0;
  };

  // Whether the file id was met before; a file met twice is listed once.
  bool SeenBefore(const FileId& id) { return !seenIds_.insert(id).second; }

  void AddNamedFile(const std::string& szPath) {
    FileId id;
    if (IdentifyFile(szPath, id)) {
      if (SeenBefore(id)) return;
    } else {
      // Not there (or not readable): it fails when it is read; the same
      // spelling twice still fails once.
      std::error_code ec;
      fs::path absolute = fs::absolute(fs::path(szPath), ec);
      const std::string szKey = ec ? szPath : absolute.lexically_normal().string();
      if (!seenNames_.insert(szKey).second) return;
    }
    items_.push_back({FileItem::kFile, szPath, {}});
  }

  // A file a walk or a pattern listed in pFolder: reached through it later.
  void AddListedFile(const std::string& szPath, const std::shared_ptr<Folder>& pFolder,
                     const Folder::Entry& entry) {
    if (entry.id && SeenBefore(*entry.id)) return;
    FileItem item(FileItem::kFile, szPath);
    item.pFolder = pFolder;
    item.szName = entry.szName;
    item.id = entry.id;
    items_.push_back(std::move(item));
  }

  bool Wanted(std::string_view szName) const {
    const std::string szExt = LoweredExtension(szName);
    return !szExt.empty() &&
           std::find(extensions_.begin(), extensions_.end(), szExt) != extensions_.end();
  }

  // Opens a folder of the walk, the path buffer naming it, and lists it;
  // reports a failure as an item of its own.
  std::unique_ptr<Level> OpenLevel(const Folder* pParent, const std::string& szName) {
    auto pFolder = std::make_shared<Folder>();
    std::string szError;
    if (!pFolder->Open(pParent, pParent ? szName : szPath_, szError)) {
      items_.push_back({FileItem::kError, szPath_, std::move(szError)});
      return nullptr;
    }
    return ListLevel(std::move(pFolder));
  }

  std::unique_ptr<Level> ListLevel(std::shared_ptr<Folder> pFolder) {
    auto pLevel = std::make_unique<Level>();
    pLevel->pFolder = std::move(pFolder);
    std::string szError;
    if (!pLevel->pFolder->List(pLevel->entries, szError)) {
      items_.push_back({FileItem::kError, szPath_, std::move(szError)});
      return nullptr;
    }
    // Hidden names are skipped, files too: a hidden page is someone's
    // backup or a leftover of an interrupted editor, not part of the site.
    // Links are skipped, to files as to folders: what a walk writes stays
    // inside the folders it was given.
    std::erase_if(pLevel->entries, [&](const Folder::Entry& entry) {
      const bool bFolder = entry.type == Folder::Type::kFolder;
      if (entry.szName.front() == '.' || entry.type == Folder::Type::kLink ||
          (!bFolder && !Wanted(entry.szName))) {
        return true;
      }
      return skip_ && skip_(szRoot_, JoinedPath(entry.szName), bFolder);
    });
    // Byte order of names, so the output is the same whatever order the
    // file system lists them in.
    std::sort(pLevel->entries.begin(), pLevel->entries.end(),
              [](const Folder::Entry& a, const Folder::Entry& b) { return a.szName < b.szName; });
    pLevel->nPathLen = szPath_.size();
    return pLevel;
  }

  std::string JoinedPath(const std::string& szName) const {
    std::string szJoined = szPath_;
    if (!EndsInSeparator(szJoined)) szJoined += kSeparator;
    return szJoined + szName;
  }

  // Depth first without recursion, one path buffer grown and cut back as
  // the walk goes down and up: each folder costs its own names, not its
  // depth, however deep the tree. szPath_ names the root's folder.
  void Walk(std::unique_ptr<Level> pRoot) {
    std::vector<std::unique_ptr<Level>> stack;
    if (pRoot) stack.push_back(std::move(pRoot));
    while (!stack.empty()) {
      Level& level = *stack.back();
      if (level.iNext == level.entries.size()) {
        stack.pop_back();
        continue;
      }
      const Folder::Entry& entry = level.entries[level.iNext++];
      szPath_.resize(level.nPathLen);
      if (!EndsInSeparator(szPath_)) szPath_ += kSeparator;
      szPath_ += entry.szName;
      if (entry.type == Folder::Type::kFolder) {
        if (auto pChild = OpenLevel(level.pFolder.get(), entry.szName)) {
          stack.push_back(std::move(pChild));
        }
      } else {
        AddListedFile(szPath_, level.pFolder, entry);
      }
    }
  }

  // --- patterns ---

  // What a pattern matched: a file in its folder, or a folder, opened.
  struct Match {
    std::shared_ptr<Folder> pFolder;  // the file's folder, or the folder matched
    Folder::Entry entry;              // the file; unused for a folder
    bool bFolder = false;
  };

  void AddPattern(const std::string& szArg) {
    const std::vector<std::string> segments = PatternSegments(szArg);
    // The segments before the first wildcard are a folder to start from,
    // taken as a named one.
    size_t nFixed = 0;
    std::string szStart;
    while (nFixed + 1 < segments.size() && !HasGlobChars(segments[nFixed])) {
      szStart = nFixed == 0 && segments[0].empty() ? "/" : JoinPattern(szStart, segments[nFixed]);
      ++nFixed;
    }
    if (!TakePatternBelow(segments, nFixed)) {
      items_.push_back(
          {FileItem::kError, szArg, "a pattern cannot reach above the folder it starts from"});
      return;
    }
    szPatternRoot_ = szStart.empty() ? "." : szStart;
    auto pStart = std::make_shared<Folder>();
    std::string szError;
    matches_.clear();
    visited_.clear();
    if (pStart->Open(nullptr, szPatternRoot_, szError)) Expand(pStart, szStart, 0);
    if (matches_.empty()) {
      AddNamedFile(szArg);
      return;
    }
    AddMatches();
  }

  // The pattern's segments between its slashes (on Windows, backslashes too).
  static std::vector<std::string> PatternSegments(const std::string& szArg) {
    std::string szPattern = szArg;
#ifdef _WIN32
    std::replace(szPattern.begin(), szPattern.end(), '\\', '/');
#endif
    std::vector<std::string> segments;
    for (size_t nStart = 0;;) {
      const size_t nSlash = szPattern.find('/', nStart);
      segments.push_back(szPattern.substr(nStart, nSlash - nStart));
      if (nSlash == std::string::npos) return segments;
      nStart = nSlash + 1;
    }
  }

  // Sets pattern_ to the segments from nFixed on; false when one is "..".
  bool TakePatternBelow(const std::vector<std::string>& segments, size_t nFixed) {
    pattern_.clear();
    for (size_t i = nFixed; i < segments.size(); ++i) {
      if (segments[i] == "..") return false;
      // "**/**" matches what "**" does; collapsed, it costs what "**" does.
      if (segments[i] == "**" && !pattern_.empty() && pattern_.back() == "**") continue;
      pattern_.push_back(segments[i]);
    }
    return true;
  }

  // Lists what the pattern matched: files, and the walks of folders.
  void AddMatches() {
    // Taken from the member first: walking a matched folder may come back
    // here for nothing, but the walk's own state is in szPath_ and szRoot_.
    std::map<std::string, Match> matches = std::move(matches_);
    for (auto& [szPath, match] : matches) {
      if (match.bFolder) {
        szRoot_ = szPath;
        szPath_ = szPath;
        Walk(ListLevel(std::move(match.pFolder)));
      } else {
        AddListedFile(szPath, match.pFolder, match.entry);
      }
    }
  }

  static std::string JoinPattern(const std::string& szFolder, std::string_view szName) {
    if (szFolder.empty()) return std::string(szName);
    if (szFolder.back() == '/') return szFolder + std::string(szName);
    return szFolder + "/" + std::string(szName);
  }

  void AddMatch(const std::shared_ptr<Folder>& pFolder, const std::string& szPath,
                const Folder::Entry& entry) {
    if (entry.type != Folder::Type::kFolder) {
      matches_.emplace(szPath, Match{pFolder, entry, false});
      return;
    }
    auto pChild = std::make_shared<Folder>();
    std::string szError;
    if (pChild->Open(pFolder.get(), entry.szName, szError)) {
      matches_.emplace(szPath, Match{std::move(pChild), {}, true});
    }
  }

  // Matches pattern_ from its segment i on in the folder pFolder, which
  // szFolder names as the pattern wrote it (empty: the current folder). A
  // folder and a segment are looked at once: many "**" in one pattern reach
  // the same folder at the same segment along many paths, and the second
  // visit can find nothing the first did not.
  void Expand(const std::shared_ptr<Folder>& pFolder, const std::string& szFolder, size_t i) {
    if (!visited_.insert({pFolder->Id(), i}).second) return;
    // Past the pattern's end the folder is a match; so it is at a last "**",
    // as the folder's walk takes every folder below it.
    if (i == pattern_.size() || (i + 1 == pattern_.size() && pattern_[i] == "**")) {
      if (!szFolder.empty()) matches_.emplace(szFolder, Match{pFolder, {}, true});
      return;
    }
    const std::string& szSegment = pattern_[i];
    if (szSegment == "." || szSegment.empty()) {
      Expand(pFolder, szFolder, i + 1);
    } else if (!HasGlobChars(szSegment)) {
      ExpandNamed(pFolder, szFolder, i);
    } else {
      ExpandListed(pFolder, szFolder, i);
    }
  }

  // Segment i names an entry without wildcards: named in the pattern, so
  // neither hidden nor ignored, but never a link.
  void ExpandNamed(const std::shared_ptr<Folder>& pFolder, const std::string& szFolder, size_t i) {
    Folder::Entry entry;
    if (!pFolder->Find(pattern_[i], entry) || entry.type == Folder::Type::kLink) return;
    TakeEntry(pFolder, JoinPattern(szFolder, entry.szName), entry, i);
  }

  // Segment i has wildcards: the folder's entries it matches, or with "**"
  // the folder itself and every folder below.
  void ExpandListed(const std::shared_ptr<Folder>& pFolder, const std::string& szFolder, size_t i) {
    const std::string& szSegment = pattern_[i];
    std::vector<Folder::Entry> entries;
    std::string szError;
    if (!pFolder->List(entries, szError)) return;
    const bool bStars = szSegment == "**";
    if (bStars) Expand(pFolder, szFolder, i + 1);
    for (const Folder::Entry& entry : entries) {
      if (!MayMatch(entry, szSegment)) continue;
      const bool bFolder = entry.type == Folder::Type::kFolder;
      const std::string szPath = JoinPattern(szFolder, entry.szName);
      if (skip_ && skip_(szPatternRoot_, szPath, bFolder)) continue;
      if (bStars) {
        if (bFolder) ExpandChild(pFolder, szPath, entry.szName, i);
      } else if (MatchGlob(szSegment, entry.szName)) {
        TakeEntry(pFolder, szPath, entry, i);
      }
    }
  }

  // Whether a listed entry may match szSegment at all: never a link, and as
  // in a shell, a leading dot only where the segment has one.
  static bool MayMatch(const Folder::Entry& entry, const std::string& szSegment) {
    return entry.type != Folder::Type::kLink &&
           (entry.szName.front() != '.' || szSegment.front() == '.');
  }

  // An entry segment i matched, at szPath: a match when the segment is the
  // pattern's last, else a folder the next segment is matched in.
  void TakeEntry(const std::shared_ptr<Folder>& pFolder, const std::string& szPath,
                 const Folder::Entry& entry, size_t i) {
    if (i + 1 == pattern_.size()) {
      AddMatch(pFolder, szPath, entry);
    } else if (entry.type == Folder::Type::kFolder) {
      ExpandChild(pFolder, szPath, entry.szName, i + 1);
    }
  }

  void ExpandChild(const std::shared_ptr<Folder>& pFolder, const std::string& szPath,
                   const std::string& szName, size_t i) {
    auto pChild = std::make_shared<Folder>();
    std::string szError;
    if (pChild->Open(pFolder.get(), szName, szError)) Expand(pChild, szPath, i);
  }

  const std::vector<std::string>& extensions_;
  const WalkFilter& skip_;
  std::string szRoot_;  // the folder argument being walked
  std::vector<FileItem> items_;
  std::set<FileId> seenIds_;
  std::set<std::string> seenNames_;
  std::string szPath_;
  // The pattern being expanded: its segments below its fixed folder, which
  // is its root for the ignore rules, what it matched, and where it went.
  std::vector<std::string> pattern_;
  std::string szPatternRoot_;
  std::map<std::string, Match> matches_;
  std::set<std::pair<FileId, size_t>> visited_;
};

// --- formatting one file -----------------------------------------------------

// Formats a file while comparing its output, byte for byte, with the file
// itself: output that matches is dropped, so nothing is held or written
// unless the file changes. Output is compared at the offset where it would
// stand in the file; it is mostly the line just read, held in memory, and
// otherwise read again from the file, a piece at a time.
class FileFormatter {
 public:
  // pFile: the file source reads, for a replacement; null for standard input.
  FileFormatter(InputSource& source, SourceFile* pFile, FileAction action, FileResult& result)
      : source_(source), pFile_(pFile), action_(action), result_(result) {}

  void Run(FormatRun& run) {
    FormatState st;
    Output out(TakeOutput, this);
    // A small file needs no more than its size; a large one starts at the
    // reader's usual size and grows with its longest line.
    const size_t nInitial =
        static_cast<size_t>(std::min<uint64_t>(source_.SizeHint() + 1, LineReader::kInitialSize));
    LineReader reader(ReadSource, this, nInitial);
    std::string_view szLine;
    while (!out.Failed() && reader.Next(szLine)) {
      ++nLine_;
      szLine_ = szLine;
      nLineStart_ = nHandedOut_;
      nHandedOut_ += szLine.size();
      Process(szLine.data(), szLine.data() + szLine.size(), run, st, out);
      // Compared line by line while the two agree, so that the line in
      // memory is the one its output is compared with; once they differ,
      // the output goes out in large pieces.
      if (state_ == State::kSame) out.Flush();
      // Nothing before the line in hand or the output's place in the input
      // is looked at again.
      source_.Release(std::min(nOut_, nLineStart_));
    }
    if (!out.Failed() && reader.Why() == LineReader::Failure::kNone) EndDocument(run, st, out);
    if (!out.Failed()) out.Flush();
    if (!bStopped_) Finish(reader.Why());
  }

 private:
  enum class State { kSame, kDiffers };

  static constexpr size_t kChunk = 64 * 1024;

  static long ReadSource(void* pContext, char* p, size_t nMax) {
    FileFormatter& self = *static_cast<FileFormatter*>(pContext);
    const long n = self.source_.Read(p, nMax);
    if (n > 0) self.nRead_ += static_cast<uint64_t>(n);
    if (n > 0 && self.action_ == FileAction::kDiff) {
      self.result_.szOriginal.append(p, static_cast<size_t>(n));
    }
    return n;
  }

  static bool TakeOutput(void* pContext, std::string_view szData) {
    return static_cast<FileFormatter*>(pContext)->Take(szData);
  }

  // After the last line: the failure that stopped the reading, if one did;
  // else the end of the file the output did not reach, and the replacement.
  void Finish(LineReader::Failure nWhy) {
    if (nWhy == LineReader::Failure::kRead) return Fail(source_.Error());
    if (nWhy == LineReader::Failure::kOutOfMemory) return Fail("a line too long to hold in memory");
    if (!szError_.empty()) return Fail(szError_);
    if (state_ == State::kSame && nOut_ != nRead_) {
      // The output stopped short of the file: it is its beginning.
      NoteDifference(nOut_);
      if (action_ == FileAction::kWrite && !StartReplacement(nOut_)) return Fail(szError_);
    }
    if (pReplacement_ && !pReplacement_->Commit(szError_)) return Fail(szError_);
  }

  void Fail(const std::string& szWhy) {
    result_.bFailed = true;
    result_.szError = szWhy;
    if (pReplacement_) pReplacement_->Abandon(result_.szError);
  }

  bool Take(std::string_view szData) {
    if (action_ == FileAction::kPrint || action_ == FileAction::kDiff) {
      result_.szFormatted.append(szData);
    }
    if (state_ == State::kDiffers) {
      return action_ != FileAction::kWrite || pReplacement_->Write(szData);
    }
    size_t nSame = 0;
    if (!Compare(szData, nSame)) return false;
    if (nSame == szData.size()) {
      nOut_ += szData.size();
      return true;
    }
    NoteDifference(nOut_ + nSame);
    state_ = State::kDiffers;
    switch (action_) {
      case FileAction::kPrint:
      case FileAction::kDiff:
        return true;
      case FileAction::kCheck:
        // Nothing more to learn: the output is dropped from here on, and
        // the reading stops.
        bStopped_ = true;
        return false;
      case FileAction::kWrite:
        return StartReplacement(nOut_ + nSame) && pReplacement_->Write(szData.substr(nSame));
    }
    return false;
  }

  void NoteDifference(uint64_t nOffset) {
    result_.bChanged = true;
    result_.nFirstChangedLine = LineOf(nOffset);
  }

  // Reads the file at nAt into the scratch buffer; returns the count, or -1
  // after noting the failure.
  long ReadBack(uint64_t nAt, size_t nMax) {
    if (!pScratch_) pScratch_ = std::make_unique<char[]>(kChunk);
    const long n = source_.ReadAt(nAt, pScratch_.get(), std::min(nMax, kChunk));
    if (n < 0) szError_ = source_.Error();
    return n;
  }

  // Sets nSame to how many bytes of szData match the file from offset nOut_.
  // Returns false on a read failure.
  bool Compare(std::string_view szData, size_t& nSame) {
    nSame = 0;
    while (nSame < szData.size()) {
      const uint64_t nAt = nOut_ + nSame;
      const char* pFile;
      size_t nLen;
      if (nAt >= nLineStart_ && nAt < nLineStart_ + szLine_.size()) {
        pFile = szLine_.data() + (nAt - nLineStart_);
        nLen = std::min(szData.size() - nSame,
                        static_cast<size_t>(nLineStart_ + szLine_.size() - nAt));
      } else {
        const long n = ReadBack(nAt, szData.size() - nSame);
        if (n < 0) return false;
        if (n == 0) return true;  // the file ends here, the output does not
        pFile = pScratch_.get();
        nLen = static_cast<size_t>(n);
      }
      const char* pOut = szData.data() + nSame;
      if (std::memcmp(pOut, pFile, nLen) != 0) {
        nSame += static_cast<size_t>(std::mismatch(pOut, pOut + nLen, pFile).first - pOut);
        return true;
      }
      nSame += nLen;
    }
    return true;
  }

  // The 1-based number of the line of the file that holds offset nOffset,
  // counted from the line in hand, forward or back. At the file's end, its
  // last line.
  uint64_t LineOf(uint64_t nOffset) {
    uint64_t nLine = nLine_;
    uint64_t nFrom = std::min(nOffset, nLineStart_);
    const uint64_t nTo = std::max(nOffset, nLineStart_);
    const bool bForward = nOffset >= nLineStart_;
    bool bEndsInLineFeed = false;
    uint64_t nCount = 0;
    while (nFrom < nTo) {
      const long n = ReadBack(nFrom, static_cast<size_t>(std::min<uint64_t>(nTo - nFrom, kChunk)));
      if (n <= 0) break;
      const char* p = pScratch_.get();
      nCount += static_cast<uint64_t>(std::count(p, p + n, '\n'));
      bEndsInLineFeed = p[n - 1] == '\n';
      nFrom += static_cast<uint64_t>(n);
    }
    // At or past the end, the difference is output the file does not have,
    // behind its last line: no line begins after its last line feed.
    if (bForward && bEndsInLineFeed && nCount > 0 && (nFrom < nTo || ReadBack(nTo, 1) <= 0)) {
      --nCount;
    }
    szError_.clear();  // a failure here costs only the line's number
    nLine = bForward ? nLine + nCount : nLine - nCount;
    return std::max<uint64_t>(nLine, 1);
  }

  // Makes the temporary file and copies into it the first nPrefix bytes of
  // the file, which the output matched.
  bool StartReplacement(uint64_t nPrefix) {
    pReplacement_ = std::make_unique<Replacement>(*pFile_);
    if (!pReplacement_->Begin(szError_)) return false;
    for (uint64_t nAt = 0; nAt < nPrefix;) {
      const long n = ReadBack(nAt, static_cast<size_t>(std::min<uint64_t>(nPrefix - nAt, kChunk)));
      if (n < 0) return false;
      if (n == 0) {
        szError_ = "changed while it was being formatted; left as it is";
        return false;
      }
      if (!pReplacement_->Write(std::string_view(pScratch_.get(), static_cast<size_t>(n)))) {
        return true;  // Commit reports the write's failure
      }
      nAt += static_cast<uint64_t>(n);
    }
    return true;
  }

  InputSource& source_;
  SourceFile* const pFile_;
  const FileAction action_;
  FileResult& result_;
  State state_ = State::kSame;
  bool bStopped_ = false;
  std::string szError_;
  uint64_t nRead_ = 0;       // bytes read from the file so far
  uint64_t nHandedOut_ = 0;  // bytes of the lines handed out so far
  uint64_t nOut_ = 0;        // output bytes found equal to the file's
  uint64_t nLine_ = 0;       // the line in hand, 1-based
  uint64_t nLineStart_ = 0;  // its offset in the file
  std::string_view szLine_;
  std::unique_ptr<char[]> pScratch_;
  std::unique_ptr<Replacement> pReplacement_;
};

}  // namespace

std::vector<FileItem> CollectFiles(const std::vector<std::string>& paths,
                                   const std::vector<std::string>& extensions,
                                   const WalkFilter& skip) {
  Collector collector(extensions, skip);
  for (const std::string& szPath : paths) collector.AddArgument(szPath);
  return collector.Take();
}

namespace {

FileResult FormatSource(InputSource& source, SourceFile* pFile, FormatRun& run, FileAction action) {
  FileResult result;
  try {
    FileFormatter(source, pFile, action, result).Run(run);
  } catch (const std::bad_alloc&) {
    // The temporary file, if any, went with the formatter.
    result = FileResult();
    result.bFailed = true;
    result.szError = "a line too long to hold in memory";
  }
  return result;
}

// Standard input, held from the oldest offset the comparison may still look
// at to the newest byte read: about a line, since the output of a line
// comes as that line is formatted. A look past what was read reads on, and
// Read hands out those bytes first.
class StdinSource : public InputSource {
 public:
  long Read(char* p, size_t nMax) override {
    const uint64_t nHeldEnd = nBase_ + Held();
    if (nHandedOut_ < nHeldEnd) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(nMax, nHeldEnd - nHandedOut_));
      std::memcpy(p, szHeld_.data() + nSkip_ + (nHandedOut_ - nBase_), n);
      nHandedOut_ += n;
      return static_cast<long>(n);
    }
    const long n = ReadMore(p, nMax);
    if (n > 0) nHandedOut_ += static_cast<uint64_t>(n);
    return n;
  }

  long ReadAt(uint64_t nOffset, char* p, size_t nMax) override {
    if (nOffset < nBase_) {
      szError_ = "standard input: looked back past what was kept";
      return -1;
    }
    char buf[kChunk];
    while (nOffset >= nBase_ + Held()) {
      const long n = ReadMore(buf, sizeof buf);
      if (n <= 0) return n;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(nMax, nBase_ + Held() - nOffset));
    std::memcpy(p, szHeld_.data() + nSkip_ + (nOffset - nBase_), n);
    return static_cast<long>(n);
  }

  void Release(uint64_t nOffset) override {
    if (nOffset <= nBase_) return;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(nOffset - nBase_, Held()));
    nSkip_ += n;
    nBase_ += n;
    // Moved down once the dead front is as large as what is held, so each
    // byte is moved a bounded number of times.
    if (nSkip_ >= szHeld_.size() - nSkip_) {
      szHeld_.erase(0, nSkip_);
      nSkip_ = 0;
    }
  }

  uint64_t SizeHint() const override { return UINT64_MAX / 2; }

  // Reads what is left, keeping none of it.
  void Drain() {
    char buf[kChunk];
    while (!bEnd_ && platform::ReadStdin(buf, sizeof buf) > 0) {
    }
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;

  size_t Held() const { return szHeld_.size() - nSkip_; }

  // Reads from standard input into p and keeps a copy.
  long ReadMore(char* p, size_t nMax) {
    if (bEnd_) return 0;
    const long n = platform::ReadStdin(p, nMax);
    if (n < 0) {
      szError_ = "read error: " + platform::LastError();
      bEnd_ = true;
      return -1;
    }
    if (n == 0) bEnd_ = true;
    szHeld_.append(p, static_cast<size_t>(n));
    return n;
  }

  std::string szHeld_;  // from nSkip_ on: the input from offset nBase_
  size_t nSkip_ = 0;
  uint64_t nBase_ = 0;
  uint64_t nHandedOut_ = 0;  // what Read has handed out
  bool bEnd_ = false;
};

}  // namespace

FileResult FormatFile(const FileItem& item, FormatRun& run, FileAction action) {
  SourceFile source;
  FileResult result;
  const bool bOpened = item.pFolder
                           ? source.OpenListed(item.pFolder, item.szName, item.id, result.szError)
                           : source.Open(item.szPath, result.szError);
  if (!bOpened) {
    result.bFailed = true;
    return result;
  }
  return FormatSource(source, &source, run, action);
}

FileResult FormatFile(const std::string& szPath, FormatRun& run, FileAction action) {
  return FormatFile(FileItem{FileItem::kFile, szPath, {}}, run, action);
}

FileResult CheckStdin(FormatRun& run) {
  StdinSource source;
  FileResult result = FormatSource(source, nullptr, run, FileAction::kCheck);
  // A producer that wrote everything gets no broken pipe for it.
  if (!result.bFailed) source.Drain();
  return result;
}

// Complexity 11: the switch is a table of escapes, one a line.
std::string PrintablePath(std::string_view szPath) {
  // A backslash is quoted where it is no separator: it begins the escapes.
  const bool bPlain = std::none_of(szPath.begin(), szPath.end(),
                                   [](char c) {
                                     return static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
                                            (c == '\\' && kSeparator != '\\');
                                   }) &&
                      (szPath.empty() || szPath.front() != '"');
  if (bPlain) return std::string(szPath);
  std::string szOut = "\"";
  for (char c : szPath) {
    const unsigned char u = static_cast<unsigned char>(c);
    // One escape to a line reads as a table.
    // clang-format off
    switch (c) {
      case '"': szOut += "\\\""; break;
      case '\\': szOut += "\\\\"; break;
      case '\n': szOut += "\\n"; break;
      case '\t': szOut += "\\t"; break;
      case '\r': szOut += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7f) {
          szOut += '\\';
          szOut += static_cast<char>('0' + (u >> 6));
          szOut += static_cast<char>('0' + ((u >> 3) & 7));
          szOut += static_cast<char>('0' + (u & 7));
        } else {
          szOut += c;
        }
    }
    // clang-format on
  }
  szOut += '"';
  return szOut;
}

}  // namespace quillon
