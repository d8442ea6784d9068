// The walk and the formatting of one file, the same on every system; the
// system calls behind them (folders, reading, replacing) are in
// files_posix.cc and files_windows.cc.
#include "cli/files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <system_error>

#include "cli/line_reader.h"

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
    // A folder named on the command line is walked even through a symbolic
    // link: the user asked for it by name. Only links met inside are not.
    std::error_code ec;
    if (fs::is_directory(fs::path(szPath), ec)) {
      szRoot_ = szPath;
      Walk(szPath);
    } else {
      AddFile(szPath);
    }
  }

  std::vector<FileItem> Take() { return std::move(items_); }

 private:
  // One folder of the walk in progress: its handle, its entries in byte
  // order, and how much of the path buffer names it.
  struct Level {
    Folder folder;
    std::vector<Folder::Entry> entries;
    size_t iNext = 0;
    size_t nPathLen = 0;
  };

  // id: the file's identity when the listing gave it; asked for otherwise.
  void AddFile(const std::string& szPath, std::optional<FileId> id = std::nullopt) {
    if (!id) {
      FileId asked;
      if (IdentifyFile(szPath, asked)) id = asked;
    }
    if (id) {
      if (!seenIds_.insert(*id).second) return;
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

  bool Wanted(std::string_view szName) const {
    const std::string szExt = LoweredExtension(szName);
    return !szExt.empty() &&
           std::find(extensions_.begin(), extensions_.end(), szExt) != extensions_.end();
  }

  // Opens and lists a folder of the walk, the path buffer naming it; reports
  // a failure as an item of its own.
  std::unique_ptr<Level> OpenLevel(const Folder* pParent, const std::string& szName) {
    auto pLevel = std::make_unique<Level>();
    std::string szError;
    if (!pLevel->folder.Open(pParent, pParent ? szName : szPath_, szError) ||
        !pLevel->folder.List(pLevel->entries, szError)) {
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
  // depth, however deep the tree.
  void Walk(const std::string& szRoot) {
    szPath_ = szRoot;
    std::vector<std::unique_ptr<Level>> stack;
    if (auto pRoot = OpenLevel(nullptr, szRoot)) stack.push_back(std::move(pRoot));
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
        if (auto pChild = OpenLevel(&level.folder, entry.szName)) stack.push_back(std::move(pChild));
      } else {
        AddFile(szPath_, entry.id);
      }
    }
  }

  const std::vector<std::string>& extensions_;
  const WalkFilter& skip_;
  std::string szRoot_;  // the folder argument being walked
  std::vector<FileItem> items_;
  std::set<FileId> seenIds_;
  std::set<std::string> seenNames_;
  std::string szPath_;
};

// --- formatting one file -----------------------------------------------------

// Formats a file while comparing its output, byte for byte, with the file
// itself: output that matches is dropped, so nothing is held or written
// unless the file changes. Output is compared at the offset where it would
// stand in the file; it is mostly the line just read, held in memory, and
// otherwise read again from the file, a piece at a time.
class FileFormatter {
 public:
  FileFormatter(SourceFile& source, FileAction action, FileResult& result)
      : source_(source), action_(action), result_(result) {}

  void Run(FormatRun& run) {
    FormatState st;
    Output out(TakeOutput, this);
    // A small file needs no more than its size; a large one starts at the
    // reader's usual size and grows with its longest line.
    const size_t nInitial = static_cast<size_t>(
        std::min<uint64_t>(source_.Size() + 1, LineReader::kInitialSize));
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
    }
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
  }

  bool Take(std::string_view szData) {
    if (action_ == FileAction::kPrint) result_.szFormatted.append(szData);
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
        nLen = std::min(szData.size() - nSame, static_cast<size_t>(nLineStart_ + szLine_.size() - nAt));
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
    pReplacement_ = std::make_unique<Replacement>(source_);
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

  SourceFile& source_;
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

FileResult FormatFile(const std::string& szPath, FormatRun& run, FileAction action) {
  FileResult result;
  SourceFile source;
  if (!source.Open(szPath, result.szError)) {
    result.bFailed = true;
    return result;
  }
  try {
    FileFormatter(source, action, result).Run(run);
  } catch (const std::bad_alloc&) {
    // The temporary file, if any, went with the formatter.
    result = FileResult();
    result.bFailed = true;
    result.szError = "a line too long to hold in memory";
  }
  return result;
}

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
  }
  szOut += '"';
  return szOut;
}

}  // namespace quillon
