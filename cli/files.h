// Files and folders for the options form: which files a command line names,
// reading one whole, and replacing one so that a failure at any point leaves
// the original whole and no temporary file behind.
#ifndef QUILLON_CLI_FILES_H_
#define QUILLON_CLI_FILES_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

// One item of work, in the order the command line gives.
struct FileItem {
  enum Kind { kFile, kStdin, kError };
  Kind kind = kFile;
  std::string szPath;
  std::string szError;  // kError: why the path could not be listed
};

// Expands the paths in order: "-" is standard input; a folder is walked in
// byte order of names for files whose extension (lowered) is in extensions,
// skipping files and folders whose names begin with '.' and not following
// symbolic links to folders; anything else is taken as a file, whatever its name, and
// fails later if it cannot be read. A file met twice (a folder given twice,
// a file given and inside a given folder) is listed once, where first met.
//
// skip, when given, is asked about each file and folder a walk meets (never
// about a path given in paths), with the folder the walk started from; what
// it skips is left out, a folder with all it holds.
using WalkFilter =
    std::function<bool(const std::string& szRoot, const std::string& szPath, bool bFolder)>;
[[nodiscard]] std::vector<FileItem> CollectFiles(const std::vector<std::string>& paths,
                                                 const std::vector<std::string>& extensions,
                                                 const WalkFilter& skip = nullptr);

// Reads the regular file szPath whole into szData. On failure returns false
// and sets szError to the system's reason.
[[nodiscard]] bool ReadWholeFile(const std::string& szPath, std::string& szData,
                                 std::string& szError);

// Replaces the file szPath (through a symbolic link, the file it names) with
// szData: a temporary file in the same folder, written, given the original's
// permission bits (and owner, where allowed), flushed to disk, then renamed
// over the original. On failure returns false, sets szError, and has removed
// the temporary file; the original is as it was.
[[nodiscard]] bool ReplaceWholeFile(const std::string& szPath, std::string_view szData,
                                    std::string& szError);

// Makes ReplaceWholeFile safe against the process ending: a file size limit turns
// into a failed write instead of killing the process, and an interrupt,
// hang-up or termination removes the temporary files being written before
// the process ends as the signal asks. Call once, before any ReplaceWholeFile.
void PrepareForReplacing();

}  // namespace quillon

#endif  // QUILLON_CLI_FILES_H_
