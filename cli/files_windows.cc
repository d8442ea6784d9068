// Reading and replacing files on Windows. The same promise as on POSIX
// systems: a temporary file next to the original, flushed, then moved over
// it in one step, so the original is whole whatever fails. Files are read
// and written as bytes: a CR LF file keeps its CR bytes.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "cli/files.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;

// On Windows the system category reads Win32 codes, so a GetLastError value goes in unchanged. An
// errno value such as EISDIR needs generic_category instead.
std::string SystemReason(DWORD nError) {
  return std::system_category().message(static_cast<int>(nError));
}

bool WriteAll(HANDLE h, std::string_view szData) {
  while (!szData.empty()) {
    // WriteFile counts in 32 bits, so a larger text goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes pieces of 1, 1 and 0.5. Empty text makes no call and succeeds.
    const DWORD nChunk = static_cast<DWORD>(std::min<size_t>(szData.size(), 1u << 30));
    DWORD nWritten = 0;
    if (!WriteFile(h, szData.data(), nChunk, &nWritten, nullptr)) return false;
    szData.remove_prefix(nWritten);
  }
  return true;
}

bool Identify(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileInformationByHandle(h, &info) != 0;
}

// Whether the file is still the one that was read: the same file, size and
// last write.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  // The volume serial number and the file index together name a file whatever its path. A save
  // that puts a new file in place shows in the index, a save into the same file in its size or
  // time.
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh &&
         a.nFileSizeLow == b.nFileSizeLow &&
         a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
         a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime;
}

}  // namespace

// --- SourceFile --------------------------------------------------------------

struct Folder::Impl {
  fs::path path;
  FileId id;
};

// Replacement keeps a reference to this state: Commit compares info with the file as it is by
// then, and closes h before the move.
struct SourceFile::Impl {
  HANDLE h = INVALID_HANDLE_VALUE;
  fs::path path;
  // Taken once, in Open, before anything is read, so a later change to the file shows against it.
  BY_HANDLE_FILE_INFORMATION info = {};
  ~Impl() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

SourceFile::SourceFile() : pImpl_(std::make_unique<Impl>()) {}
SourceFile::~SourceFile() = default;

bool SourceFile::Open(const std::string& szPath, std::string& szError) {
  Impl& impl = *pImpl_;
  impl.path = fs::path(szPath);
  std::error_code ec;
  // Asked first because CreateFileW, without backup semantics, refuses a folder with a mere
  // "access denied".
  if (fs::is_directory(impl.path, ec)) {
    szError = std::generic_category().message(EISDIR);
    return false;
  }
  // Others may still write to the file while it is open here, which is why Commit looks at it
  // again. They can't delete or rename it, as FILE_SHARE_DELETE is not given.
  impl.h = CreateFileW(impl.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (impl.h == INVALID_HANDLE_VALUE || !Identify(impl.h, impl.info)) {
    szError = SystemReason(GetLastError());
    return false;
  }
  // Pipes and the console open like files but have no stable size or identity to compare. The
  // handle stays in impl, whose destructor closes it.
  if (GetFileType(impl.h) != FILE_TYPE_DISK) {
    szError = "not a regular file";
    return false;
  }
  return true;
}

bool SourceFile::OpenListed(const std::shared_ptr<const Folder>& pFolder, const std::string& szName,
                            const std::optional<FileId>&, std::string& szError) {
  // The listing skipped links; a name that has become one since is left
  // alone here too, as on POSIX systems. A reparse point is what Windows
  // calls a link or a junction.
  const fs::path path = pFolder->pImpl_->path / fs::path(szName);
  const DWORD nAttributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
  // for a link. When the query fails, Open below gives the reason.
  if (nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    szError = "changed since it was listed (now a symbolic link); left as it is";
    return false;
  }
  return Open(path.string(), szError);
}

uint64_t SourceFile::SizeHint() const {
  // The cast comes before the shift, as a 32-bit value can't be shifted by 32. High 1 and low 5
  // give 4294967301.
  return (static_cast<uint64_t>(pImpl_->info.nFileSizeHigh) << 32) | pImpl_->info.nFileSizeLow;
}

// Returns the bytes read, 0 at the end of the file, or -1 with szError_ set. One call gives at
// most 1 GiB, which also fits the 32-bit long of Windows, so a caller has to loop.
long SourceFile::Read(char* p, size_t nMax) {
  DWORD nRead = 0;
  const DWORD nChunk = static_cast<DWORD>(std::min<size_t>(nMax, 1u << 30));
  if (!ReadFile(pImpl_->h, p, nChunk, &nRead, nullptr)) {
    szError_ = SystemReason(GetLastError());
    return -1;
  }
  return static_cast<long>(nRead);
}

long SourceFile::ReadAt(uint64_t nOffset, char* p, size_t nMax) {
  // A read with an offset moves the file's position on Windows; Read's is
  // put back after it.
  LARGE_INTEGER zero = {};
  LARGE_INTEGER position = {};
  // A move by zero from the current place changes nothing and reports the position.
  if (!SetFilePointerEx(pImpl_->h, zero, &position, FILE_CURRENT)) {
    szError_ = SystemReason(GetLastError());
    return -1;
  }
  OVERLAPPED at = {};
  // The offset is split into 32-bit halves: 5 GiB becomes OffsetHigh 1 and Offset 1073741824. The
  // handle was not opened for overlapped use, so the read still waits until it is done.
  at.Offset = static_cast<DWORD>(nOffset);
  at.OffsetHigh = static_cast<DWORD>(nOffset >> 32);
  DWORD nRead = 0;
  const DWORD nChunk = static_cast<DWORD>(std::min<size_t>(nMax, 1u << 30));
  const bool bRead = ReadFile(pImpl_->h, p, nChunk, &nRead, &at) != 0;
  // Saved at once, because the SetFilePointerEx below may overwrite it.
  const DWORD nError = GetLastError();
  SetFilePointerEx(pImpl_->h, position, nullptr, FILE_BEGIN);
  // With an OVERLAPPED, a read at or past the end fails with ERROR_HANDLE_EOF. It is turned into 0
  // bytes, as Read reports the end.
  if (!bRead && nError != ERROR_HANDLE_EOF) {
    szError_ = SystemReason(nError);
    return -1;
  }
  return static_cast<long>(bRead ? nRead : 0);
}

// --- Replacement -------------------------------------------------------------

struct Replacement::Impl {
  // Only a reference: the SourceFile must outlive the Replacement's use of it.
  SourceFile::Impl& source;
  // Empty until Begin has created the file, so cleanup can't delete a file that was already there
  // under that name.
  fs::path temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  // The first write error. It stays set, so later writes are refused and Commit fails with it, and
  // a text with a gap can't replace the original.
  DWORD nError = 0;
  bool bCommitted = false;

  explicit Impl(SourceFile::Impl& src) : source(src) {}
  ~Impl() {
    // Closed before the deletion: the handle shares nothing, so DeleteFileW would fail while it is
    // open.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!temp.empty() && !bCommitted) DeleteFileW(temp.c_str());
  }
};

Replacement::Replacement(SourceFile& source) : pImpl_(std::make_unique<Impl>(*source.pImpl_)) {}
Replacement::~Replacement() = default;

bool Replacement::Begin(std::string& szError) {
  Impl& impl = *pImpl_;
  fs::path temp = impl.source.path;
  // For a.cc in process 4120, thread 77, this gives a.cc.quillon-4120-77. Being in the same folder
  // keeps the move a rename within one volume.
  temp += L".quillon-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetCurrentThreadId());
  // CREATE_NEW fails when the name exists, so a file left there is not overwritten.
  impl.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  if (impl.h == INVALID_HANDLE_VALUE) {
    szError = SystemReason(GetLastError());
    return false;
  }
  impl.temp = std::move(temp);
  return true;
}

bool Replacement::Write(std::string_view szData) {
  Impl& impl = *pImpl_;
  if (impl.nError != 0) return false;
  if (!WriteAll(impl.h, szData)) {
    impl.nError = GetLastError();
    return false;
  }
  return true;
}

// Adds to szError rather than replacing it, so the reason the caller already has stays in front.
// Does no harm after a successful Commit or a failed Begin.
void Replacement::Abandon(std::string& szError) {
  Impl& impl = *pImpl_;
  if (impl.h != INVALID_HANDLE_VALUE) {
    CloseHandle(impl.h);
    impl.h = INVALID_HANDLE_VALUE;
  }
  if (impl.temp.empty() || impl.bCommitted) return;
  if (!DeleteFileW(impl.temp.c_str())) {
    szError += "; its temporary file " + impl.temp.filename().string() + " could not be removed (" +
               SystemReason(GetLastError()) + ")";
  }
  // Keeps the destructor from trying the deletion again.
  impl.temp.clear();
}

bool Replacement::Commit(std::string& szError) {
  Impl& impl = *pImpl_;
  DWORD nError = impl.nError;
  // The data must reach the disk before the move, or a crash could leave the new name on
  // incomplete contents.
  if (nError == 0 && !FlushFileBuffers(impl.h)) nError = GetLastError();
  CloseHandle(impl.h);
  impl.h = INVALID_HANDLE_VALUE;
  if (nError != 0) {
    szError = SystemReason(nError);
    return false;
  }
  // Someone may have saved the file while it was formatted: their text wins.
  const HANDLE hNow = CreateFileW(impl.source.path.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION now = {};
  const bool bSame =
      hNow != INVALID_HANDLE_VALUE && Identify(hNow, now) && SameFile(impl.source.info, now);
  if (hNow != INVALID_HANDLE_VALUE) CloseHandle(hNow);
  // A file that is gone or can't be opened counts as changed too. The temporary file is left for
  // Abandon or the destructor.
  if (!bSame) {
    szError = "changed while it was being formatted; left as it is";
    return false;
  }
  // The source is still open for reading, and shares no deletion: let go
  // of it first.
  CloseHandle(impl.source.h);
  impl.source.h = INVALID_HANDLE_VALUE;
  // Read before the move, which brings the temporary file's own attributes with it.
  const DWORD nAttributes = GetFileAttributesW(impl.source.path.c_str());
  // Without MOVEFILE_COPY_ALLOWED the move can't fall back to copying, which would not be one
  // step. MOVEFILE_WRITE_THROUGH waits until the move is on the disk.
  if (!MoveFileExW(impl.temp.c_str(), impl.source.path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    szError = SystemReason(GetLastError());
    return false;
  }
  impl.bCommitted = true;
  // The read-only flag is the part of the permissions a file carries here.
  if (nAttributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesW(impl.source.path.c_str(), nAttributes);
  }
  return true;
}

// --- Folder ------------------------------------------------------------------

Folder::Folder() : pImpl_(std::make_unique<Impl>()) {}
Folder::~Folder() = default;

bool Folder::Open(const Folder* pParent, const std::string& szPath, std::string& szError) {
  pImpl_->path = pParent == nullptr ? fs::path(szPath) : pParent->pImpl_->path / fs::path(szPath);
  std::error_code ec;
  // Only a folder found under a parent is refused as a link. A path opened without a parent may be
  // one and is followed.
  if (pParent != nullptr && fs::is_symlink(fs::symlink_status(pImpl_->path, ec))) {
    szError = "changed since it was listed (now a symbolic link); left as it is";
    return false;
  }
  if (!fs::is_directory(pImpl_->path, ec)) {
    // With ec clear the question was answered, and the answer is that this is no folder.
    szError = ec ? ec.message() : std::generic_category().message(ENOTDIR);
    return false;
  }
  // Without an identity, a folder is known by its path alone.
  if (!IdentifyFile(pImpl_->path.string(), pImpl_->id)) {
    pImpl_->id = FileId{0, std::hash<std::string>()(pImpl_->path.string())};
  }
  return true;
}

FileId Folder::Id() const { return pImpl_->id; }

bool Folder::Find(const std::string& szName, Entry& entry) const {
  std::error_code ec;
  const fs::path path = pImpl_->path / fs::path(szName);
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return false;
  entry.szName = szName;
  entry.type = fs::is_symlink(status)        ? Type::kLink
               : fs::is_directory(status)    ? Type::kFolder
               : fs::is_regular_file(status) ? Type::kFile
                                             : Type::kOther;
  // The caller may reuse entry, so an id from an earlier use must not remain.
  entry.id.reset();
  return true;
}

bool Folder::List(std::vector<Entry>& entries, std::string& szError) const {
  std::error_code ec;
  fs::directory_iterator it(pImpl_->path, ec);
  // A failed increment sets ec and ends the loop. List then returns false, with the entries
  // gathered so far still in the vector.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Separate from ec, so one entry whose type can't be read is listed as kOther and doesn't end
    // the listing.
    std::error_code ecType;
    const fs::file_status status = it->symlink_status(ecType);
    Type type = Type::kOther;
    if (fs::is_symlink(status)) {
      type = Type::kLink;
    } else if (fs::is_directory(status)) {
      type = Type::kFolder;
    } else if (fs::is_regular_file(status)) {
      type = Type::kFile;
    }
    // The listing gives no file index: the walk asks for it (IdentifyFile).
    entries.push_back({it->path().filename().string(), type, std::nullopt});
  }
  if (ec) {
    szError = ec.message();
    return false;
  }
  return true;
}

bool IdentifyFile(const std::string& szPath, FileId& id) {
  // Access 0 is enough to ask for the identity, and with full sharing it works on files others
  // hold open. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder.
  const HANDLE h = CreateFileW(fs::path(szPath).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool bOk = Identify(h, info);
  CloseHandle(h);
  if (!bOk) return false;
  id.nDevice = info.dwVolumeSerialNumber;
  id.nFile = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

void PrepareForReplacing() {}

}  // namespace quillon
