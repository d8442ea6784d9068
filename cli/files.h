// Files and folders for the options form: which files a command line names,
// formatting one as it is read, and replacing one so that a failure at any
// point leaves the original whole and no temporary file behind.
//
// A file a walk or a pattern finds is reached through the handle of the
// folder that listed it, from the listing to the rename of its new version:
// nothing resolves its path again, so a tree that changes under a run (a
// file or folder swapped for a link) cannot lead a write outside it.
#ifndef QUILLON_CLI_FILES_H_
#define QUILLON_CLI_FILES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace quillon {

// What tells two names of one file apart from two files: device and inode
// (volume and file index on Windows). Returns false when szPath cannot be
// examined; a link is followed.
struct FileId {
  uint64_t nDevice = 0;
  uint64_t nFile = 0;
  bool operator<(const FileId& o) const {
    return nDevice != o.nDevice ? nDevice < o.nDevice : nFile < o.nFile;
  }
};
[[nodiscard]] bool IdentifyFile(const std::string& szPath, FileId& id);

// One open folder of a walk. A child is opened through its parent's handle,
// so a walk costs the same at every depth, and never through a link.
class Folder {
 public:
  enum class Type { kFolder, kFile, kLink, kOther };
  struct Entry {
    std::string szName;
    Type type = Type::kOther;
    // A file's identity as the listing gives it (the folder's device and the
    // entry's inode on POSIX systems), which spares the walk a look at every
    // file; empty where the listing does not say. A file mounted over an
    // entry shows the entry's identity here, not its own: it is then only
    // not known as the same file when it is also reached by another name.
    std::optional<FileId> id;
  };

  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens szPath (following a link: it was named) when pParent is null, else
  // the folder szName inside pParent (not following a link). On failure
  // returns false and sets szError to the system's reason.
  [[nodiscard]] bool Open(const Folder* pParent, const std::string& szPath, std::string& szError);
  // Reads every entry but "." and "..", in the system's order. On failure
  // returns false and sets szError.
  [[nodiscard]] bool List(std::vector<Entry>& entries, std::string& szError) const;
  // The entry szName, looked at without following a link; false when there
  // is none (or it cannot be looked at).
  [[nodiscard]] bool Find(const std::string& szName, Entry& entry) const;
  // The open folder's own identity: two handles of one folder have the same.
  [[nodiscard]] FileId Id() const;

 private:
  friend class SourceFile;
  friend class Replacement;
  struct Impl;
  std::unique_ptr<Impl> pImpl_;
};

// One item of work, in the order the command line gives.
struct FileItem {
  enum Kind { kFile, kStdin, kError };
  FileItem() = default;
  FileItem(Kind k, std::string szP, std::string szE = {})
      : kind(k), szPath(std::move(szP)), szError(std::move(szE)) {}

  Kind kind = kFile;
  std::string szPath;
  std::string szError;  // kError: why the path could not be listed
  // A file a walk or a pattern met: the folder that listed it, its name in
  // it, and the identity the listing gave. Null for a path named on the
  // command line, which is opened by its path, through a link if it is one.
  std::shared_ptr<const Folder> pFolder;
  std::string szName;
  std::optional<FileId> id;
};

// Expands the paths in order: "-" is standard input; a folder is walked in
// byte order of names for files whose extension (lowered) is in extensions,
// skipping files and folders whose names begin with '.' and every symbolic
// link (a walk stays inside the folders it was given); anything else is
// taken as a file, whatever its name, and fails later if it cannot be read.
// A named link is taken, as a file or walked as a folder. A file met twice
// (the same device and inode: a folder given twice, a file given and inside
// a given folder, a second hard link) is listed once, where first met. The
// walk holds one open folder per level and costs time linear in the names
// it meets, however deep it goes.
//
// A path that names nothing and holds a glob character (HasGlobChars) is a
// pattern: its segments before the first wildcard name the folder it starts
// from, which is opened as a named folder; below it the pattern is matched
// as a walk goes, through folder handles and never through a link, skipping
// what a walk skips (a name beginning with '.' is matched only by a segment
// that begins with '.'). Each folder is looked at once for each segment of
// the pattern, however many "**" the pattern holds. Its matches come in byte
// order, a folder walked as a named one. A pattern that matches nothing is
// taken as a file, and fails as a missing one. A ".." segment after the
// first wildcard is refused as an item of kError.
//
// skip, when given, is asked about each file and folder a walk or a
// pattern's wildcard meets (never about a path given in paths), with the
// folder the walk or the pattern started from; what it skips is left out, a
// folder with all it holds.
using WalkFilter =
    std::function<bool(const std::string& szRoot, const std::string& szPath, bool bFolder)>;
[[nodiscard]] std::vector<FileItem> CollectFiles(const std::vector<std::string>& paths,
                                                 const std::vector<std::string>& extensions,
                                                 const WalkFilter& skip = nullptr);

// What a file is to be formatted for.
enum class FileAction {
  kPrint,  // the formatted text is returned in FileResult::szFormatted
  kCheck,  // only whether it would change, and where
  kWrite,  // replaced in place when it changes
  kDiff,   // as kPrint, and the file's text too, in FileResult::szOriginal
};

// What became of one file.
struct FileResult {
  bool bFailed = false;
  bool bChanged = false;
  std::string szError;  // bFailed: why, without the path
  // The 1-based number of the first input line whose output differs; 0 when none.
  uint64_t nFirstChangedLine = 0;
  std::string szFormatted;  // FileAction::kPrint and kDiff only
  std::string szOriginal;   // FileAction::kDiff only
};

// Formats the regular file of item with run's settings, the base from the
// file's first line, exactly as FormatDocument would; run may have formatted
// other files before. A named file (no folder) is opened by its path,
// through a link the file it names, which is resolved once; a listed one
// through its folder's handle, and is left as it is with a message when its
// name has become a link, a folder or another file since the listing. The
// file is read a line at a time and compared with its own output as it
// goes: kCheck stops at the first difference and holds no output; kWrite
// starts the temporary file at the first difference and writes it as it
// formats, so memory is bounded by the longest line, not by the file or its
// output. A file that would not change is not touched.
//
// kWrite replaces only a file the user could write in place (its
// permissions, the file system's) and whose owner and group the writer can
// give the new version; it keeps all mode bits, extended attributes and
// access control lists; and replaces it only if it is still the file that
// was read (device, inode, size, modification and change time) just before
// the rename. Otherwise it fails, the original stays as it is and no
// temporary file is left (or the message names the one that could not be
// removed). Call PrepareForReplacing first.
[[nodiscard]] FileResult FormatFile(const FileItem& item, FormatRun& run, FileAction action);
// The same for a file named by szPath.
[[nodiscard]] FileResult FormatFile(const std::string& szPath, FormatRun& run, FileAction action);

// Checks standard input as FormatFile checks a file (kCheck), reading it as
// it streams in: memory is bounded by the longest line, and what has been
// compared is let go. Standard input is read to its end.
[[nodiscard]] FileResult CheckStdin(FormatRun& run);

// szPath as it can be printed on a line of its own: unchanged unless it holds
// a control byte (a line feed would forge a second path), a backslash or
// begins with a double quote; then in double quotes, with \" \\ \n \t \r and
// \ooo escapes for the rest, so that every printed path is one line and reads
// back unambiguously.
[[nodiscard]] std::string PrintablePath(std::string_view szPath);

// Makes FormatFile's replacements safe against the process ending: an
// interrupt, hang-up, quit or termination removes the temporary files being
// written before the process ends as the signal asks (a signal ignored when
// the process started stays ignored). Call once, before the first FormatFile
// with kWrite.
void PrepareForReplacing();

// --- the system's half, in files_posix.cc and files_windows.cc --------------

// Where a file's bytes come from while it is compared with its output: a
// file, or standard input held back only as far as the comparison needs.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Reads on from where the last read ended. Returns the count, 0 at the
  // end, -1 on failure (Error() says why).
  virtual long Read(char* p, size_t nMax) = 0;
  // Reads at nOffset without moving the position Read uses; as Read returns.
  virtual long ReadAt(uint64_t nOffset, char* p, size_t nMax) = 0;
  // Offsets below nOffset will not be read again.
  virtual void Release(uint64_t nOffset) { (void)nOffset; }
  // A hint for the first buffer: the size, where it is known.
  virtual uint64_t SizeHint() const = 0;
  const std::string& Error() const { return szError_; }

 protected:
  std::string szError_;
};

// A file opened for reading, and the identity it had then.
class SourceFile : public InputSource {
 public:
  SourceFile();
  ~SourceFile() override;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Opens szPath for reading, through a link the file it names; fails with
  // the reason on anything but a regular file, without waiting on a named
  // pipe.
  [[nodiscard]] bool Open(const std::string& szPath, std::string& szError);
  // Opens the entry szName of pFolder without following a link, as Open
  // does; fails, leaving it as it is, when the entry has become a link, a
  // folder or (when id is given) another file than the listing saw.
  [[nodiscard]] bool OpenListed(const std::shared_ptr<const Folder>& pFolder,
                                const std::string& szName, const std::optional<FileId>& id,
                                std::string& szError);
  long Read(char* p, size_t nMax) override;
  long ReadAt(uint64_t nOffset, char* p, size_t nMax) override;
  // The size it had when it was opened.
  uint64_t SizeHint() const override;

 private:
  friend class Replacement;
  struct Impl;
  std::unique_ptr<Impl> pImpl_;
};

// A new version of a SourceFile's file, written to a temporary file in the
// same folder (through the folder's handle) and renamed over it by Commit.
// Destroyed uncommitted, it removes the temporary file.
class Replacement {
 public:
  explicit Replacement(SourceFile& source);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Refuses a file the user could not write in place, makes the temporary
  // file and gives it the original's owner and group, refusing when they
  // cannot be kept. On failure returns false and sets szError.
  [[nodiscard]] bool Begin(std::string& szError);
  // Appends szData; on failure returns false and sets the reason Commit reports.
  [[nodiscard]] bool Write(std::string_view szData);
  // Gives the temporary file everything else of the original's that
  // FormatFile promises to keep, flushes it to disk, checks that the
  // original is still the file that was read, and renames it over the
  // original. On failure returns false, sets szError and removes the
  // temporary file.
  [[nodiscard]] bool Commit(std::string& szError);
  // Removes the temporary file of a replacement that will not be committed;
  // when it cannot be removed, says so at the end of szError, naming it.
  void Abandon(std::string& szError);

 private:
  struct Impl;
  std::unique_ptr<Impl> pImpl_;
};

}  // namespace quillon

#endif  // QUILLON_CLI_FILES_H_
