// Reading and replacing files on POSIX systems.
//
// A replacement is a temporary file next to the original, renamed over it
// only once its bytes and everything else about the original are on it, so
// a reader, a crash or a full disk sees either the old file or the new one,
// never a mix. Every step after a file is found goes through the handle of
// its folder (openat, fstatat, renameat): a path is resolved at most once,
// when the user named it. What can still go wrong is a temporary file left
// behind when the process is stopped while one is open; the table below
// lets a signal handler remove them.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "cli/files.h"
#include "cli/platform_posix.h"

namespace quillon {

namespace {

std::string Reason(int nErrno) { return std::generic_category().message(nErrno); }

constexpr const char* kLeftAsItIs = "; left as it is";

// A temporary file as the signal handler removes it: its folder's handle
// and its name there, both fixed before the file is made.
struct TempFile {
  int fdFolder = -1;
  char szName[NAME_MAX + 1] = {};
};

// The temporary files being written, for the signal handler. A signal
// handler can reach nothing but globals, so this is the one piece of mutable
// global state in the program; it holds pointers only, set and cleared
// atomically, so the handler never sees half an entry. Each writing thread
// holds at most one slot; the options form starts no more threads than this.
constexpr size_t kTempSlots = 1024;
std::atomic<const TempFile*> tempFiles[kTempSlots];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveTempFilesAndDie(int nSignal) {
  for (std::atomic<const TempFile*>& slot : tempFiles) {
    const TempFile* pTemp = slot.load();
    if (pTemp != nullptr) unlinkat(pTemp->fdFolder, pTemp->szName, 0);
  }
  // End as the signal asks, so the parent sees what stopped us.
  signal(nSignal, SIG_DFL);
  raise(nSignal);
}

// Registers a temporary file while it exists. It is registered before the
// file is made, so no moment passes where the file exists and the handler
// does not know it; removing a name not yet made is harmless.
class TempRegistration {
 public:
  TempRegistration() = default;
  void Register(const TempFile* pTemp) {
    for (;;) {
      for (std::atomic<const TempFile*>& slot : tempFiles) {
        const TempFile* pExpected = nullptr;
        if (slot.compare_exchange_strong(pExpected, pTemp)) {
          pSlot_ = &slot;
          return;
        }
      }
    }
  }
  void Unregister() {
    if (pSlot_ != nullptr) pSlot_->store(nullptr);
    pSlot_ = nullptr;
  }
  ~TempRegistration() { Unregister(); }
  TempRegistration(const TempRegistration&) = delete;
  TempRegistration& operator=(const TempRegistration&) = delete;

 private:
  std::atomic<const TempFile*>* pSlot_ = nullptr;
};

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether st still describes the file that was read as stRead: an edit,
// a replacement or a change of its attributes in between all show here.
bool SameFile(const struct stat& stRead, const struct stat& st) {
  return st.st_dev == stRead.st_dev && st.st_ino == stRead.st_ino && st.st_size == stRead.st_size &&
         SameTime(st.st_mtim, stRead.st_mtim) && SameTime(st.st_ctim, stRead.st_ctim);
}

// "." + name + ".quillon-" + six letters or digits, the name cut so that the
// whole fits in a file name: hidden, and named after the file, so a leftover
// from a power cut is easy to place; walks skip it for its dot. The letters
// only have to differ between tries: O_EXCL decides.
void MakeTempName(std::string_view szName, unsigned nTry, char (&szTemp)[NAME_MAX + 1]) {
  constexpr std::string_view kSuffix = ".quillon-";
  constexpr size_t kRandom = 6;
  const size_t nRoom = NAME_MAX - 1 - kSuffix.size() - kRandom;
  std::string sz = ".";
  sz.append(szName.substr(0, nRoom));
  sz.append(kSuffix);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t nSeed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                   (reinterpret_cast<uintptr_t>(&now) >> 4) ^
                   (uint64_t{nTry} * 0x9E3779B97F4A7C15u);
  constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (size_t i = 0; i < kRandom; ++i) {
    nSeed = nSeed * 6364136223846793005u + 1442695040888963407u;
    sz += kLetters[(nSeed >> 33) % kLetters.size()];
  }
  std::memcpy(szTemp, sz.c_str(), sz.size() + 1);
}

// The names of fd's extended attributes, each ending in a zero byte. Returns
// 0 or an errno value; a file system without them has none.
int ListAttributes(int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t nSize = flistxattr(fd, nullptr, 0);
    if (nSize < 0) return (errno == ENOTSUP || errno == ENOSYS) ? 0 : errno;
    names.resize(static_cast<size_t>(nSize));
    if (nSize == 0) return 0;
    const ssize_t n = flistxattr(fd, names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      return 0;
    }
    if (errno != ERANGE) return errno;  // ERANGE: one was added meanwhile
  }
}

// Reads the value of fd's attribute szName into value. Returns its size, or
// -1 with errno.
ssize_t ReadAttribute(int fd, const std::string& szName, std::vector<char>& value) {
  for (;;) {
    const ssize_t nSize = fgetxattr(fd, szName.c_str(), nullptr, 0);
    if (nSize < 0) return nSize;
    value.resize(static_cast<size_t>(nSize));
    const ssize_t n = fgetxattr(fd, szName.c_str(), value.data(), value.size());
    if (n >= 0 || errno != ERANGE) return n;  // ERANGE: it grew meanwhile
  }
}

// Copies every extended attribute of fdFrom to fdTo: user attributes, access
// control lists (system.posix_acl_access), security labels. Returns 0 or an
// errno value, with the attribute's name in szName.
int CopyAttributes(int fdFrom, int fdTo, std::string& szName) {
  std::vector<char> names;
  if (const int nError = ListAttributes(fdFrom, names)) return nError;
  std::vector<char> value;
  for (size_t i = 0; i < names.size();) {
    szName.assign(names.data() + i);
    i += szName.size() + 1;
    const ssize_t n = ReadAttribute(fdFrom, szName, value);
    if (n < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return errno;
    }
    if (fsetxattr(fdTo, szName.c_str(), value.data(), static_cast<size_t>(n), 0) != 0) return errno;
  }
  return 0;
}

// A tree's files keep their folders open until they are formatted, one
// handle per folder that holds a file: on a large tree that can pass the
// soft limit of open files, which the hard limit allows to raise.
bool RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Opens with openat, raising the limit of open files once when it is
// reached.
int OpenAt(int fdFolder, const char* szName, int nFlags, mode_t nMode = 0) {
  for (;;) {
    const int fd = openat(fdFolder, szName, nFlags, nMode);
    if (fd >= 0 || errno != EMFILE || !RaiseOpenFileLimit()) return fd;
  }
}

}  // namespace

// --- Folder ------------------------------------------------------------------

struct Folder::Impl {
  int fd = -1;
  struct stat st = {};
  ~Impl() {
    if (fd >= 0) close(fd);
  }
};

Folder::Folder() : pImpl_(std::make_unique<Impl>()) {}
Folder::~Folder() = default;

bool Folder::Open(const Folder* pParent, const std::string& szPath, std::string& szError) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  pImpl_->fd = pParent == nullptr
                   ? OpenAt(AT_FDCWD, szPath.c_str(), kFlags)
                   : OpenAt(pParent->pImpl_->fd, szPath.c_str(), kFlags | O_NOFOLLOW);
  if (pImpl_->fd < 0) {
    // A folder that has become a link since its parent was listed.
    szError = pParent != nullptr && errno == ELOOP
                  ? std::string("changed since it was listed (now a symbolic link)") + kLeftAsItIs
                  : Reason(errno);
    return false;
  }
  if (fstat(pImpl_->fd, &pImpl_->st) != 0) {
    szError = Reason(errno);
    close(pImpl_->fd);
    pImpl_->fd = -1;
    return false;
  }
  return true;
}

FileId Folder::Id() const {
  return {static_cast<uint64_t>(pImpl_->st.st_dev), static_cast<uint64_t>(pImpl_->st.st_ino)};
}

namespace {

Folder::Type TypeOfMode(mode_t nMode) {
  if (S_ISDIR(nMode)) return Folder::Type::kFolder;
  if (S_ISREG(nMode)) return Folder::Type::kFile;
  if (S_ISLNK(nMode)) return Folder::Type::kLink;
  return Folder::Type::kOther;
}

// The type of a listed entry of the folder fdFolder, as the listing says it
// or, where the file system does not say, as the entry itself does (without
// following a link).
Folder::Type TypeOfEntry(int fdFolder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return Folder::Type::kFolder;
    case DT_REG:
      return Folder::Type::kFile;
    case DT_LNK:
      return Folder::Type::kLink;
    case DT_UNKNOWN: {
      struct stat st;
      if (fstatat(fdFolder, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return TypeOfMode(st.st_mode);
      }
      return Folder::Type::kOther;
    }
    default:
      return Folder::Type::kOther;
  }
}

}  // namespace

bool Folder::Find(const std::string& szName, Entry& entry) const {
  struct stat st;
  if (szName.find('/') != std::string::npos ||
      fstatat(pImpl_->fd, szName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  entry.szName = szName;
  entry.type = TypeOfMode(st.st_mode);
  entry.id = FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

// Complexity 12: a descriptor of its own, the readdir loop and closing it
// on every way out belong together, as the directory stream's life.
bool Folder::List(std::vector<Entry>& entries, std::string& szError) const {
  // The listing takes a descriptor of its own: closedir closes it, and this
  // one stays open for the children.
  int fdList = dup(pImpl_->fd);
  if (fdList < 0 && errno == EMFILE && RaiseOpenFileLimit()) fdList = dup(pImpl_->fd);
  DIR* pDir = fdList < 0 ? nullptr : fdopendir(fdList);
  if (pDir == nullptr) {
    szError = Reason(errno);
    if (fdList >= 0) close(fdList);
    return false;
  }
  // A dup shares the position of the descriptor it was made from: a second
  // listing of the same folder starts where the first ended.
  rewinddir(pDir);
  const struct stat& stFolder = pImpl_->st;
  for (;;) {
    errno = 0;
    const dirent* pEntry = readdir(pDir);
    if (pEntry == nullptr) break;
    const std::string_view szName = pEntry->d_name;
    if (szName == "." || szName == "..") continue;
    const Type type = TypeOfEntry(pImpl_->fd, *pEntry);
    const FileId id{static_cast<uint64_t>(stFolder.st_dev), static_cast<uint64_t>(pEntry->d_ino)};
    entries.push_back({std::string(szName), type, id});
  }
  const int nError = errno;
  closedir(pDir);
  if (nError != 0) {
    szError = Reason(nError);
    return false;
  }
  return true;
}

// --- SourceFile --------------------------------------------------------------

struct SourceFile::Impl {
  int fd = -1;
  std::string szPath;                     // named files: as given, resolved once when replaced
  std::shared_ptr<const Folder> pFolder;  // listed files, and named ones once resolved
  std::string szName;                     // its name in pFolder
  struct stat st = {};
  ~Impl() {
    if (fd >= 0) close(fd);
  }
  int FolderFd() const { return pFolder->pImpl_->fd; }
};

SourceFile::SourceFile() : pImpl_(std::make_unique<Impl>()) {}
SourceFile::~SourceFile() = default;

namespace {

// Checks what fd, just opened, turned out to be. Returns 0, or an errno
// value; szError set for what no errno value names.
int CheckOpened(int fd, struct stat& st, std::string& szError) {
  if (fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) {
    // A pipe or a device would block or never end.
    szError = "not a regular file";
    return -1;
  }
  // Non-blocking only until the type was known.
  if (fcntl(fd, F_SETFL, 0) != 0) return errno;
  return 0;
}

}  // namespace

bool SourceFile::Open(const std::string& szPath, std::string& szError) {
  Impl& impl = *pImpl_;
  impl.szPath = szPath;
  // Non-blocking until the type is known: opening a named pipe would
  // otherwise wait for a writer that may never come.
  impl.fd = open(szPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  const int nError = impl.fd < 0 ? errno : CheckOpened(impl.fd, impl.st, szError);
  if (nError > 0) szError = Reason(nError);
  return nError == 0;
}

bool SourceFile::OpenListed(const std::shared_ptr<const Folder>& pFolder, const std::string& szName,
                            const std::optional<FileId>& id, std::string& szError) {
  Impl& impl = *pImpl_;
  impl.pFolder = pFolder;
  impl.szName = szName;
  impl.fd = OpenAt(impl.FolderFd(), szName.c_str(),
                   O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  const std::string kChanged = "changed since it was listed (now ";
  if (impl.fd < 0) {
    szError = errno == ELOOP ? kChanged + "a symbolic link)" + kLeftAsItIs : Reason(errno);
    return false;
  }
  const int nError = CheckOpened(impl.fd, impl.st, szError);
  if (nError == EISDIR) {
    szError = kChanged + "a folder)" + kLeftAsItIs;
    return false;
  }
  if (nError != 0) {
    if (nError > 0) szError = Reason(nError);
    return false;
  }
  // The listing's identity is the folder's device and the entry's inode: on
  // another device (a mount, a layered file system) the inodes do not
  // compare.
  if (id && id->nDevice == static_cast<uint64_t>(impl.st.st_dev) &&
      id->nFile != static_cast<uint64_t>(impl.st.st_ino)) {
    szError = kChanged + "another file)" + kLeftAsItIs;
    return false;
  }
  return true;
}

long SourceFile::Read(char* p, size_t nMax) {
  for (;;) {
    const ssize_t n = read(pImpl_->fd, p, nMax);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      szError_ = Reason(errno);
      return -1;
    }
  }
}

uint64_t SourceFile::SizeHint() const { return static_cast<uint64_t>(pImpl_->st.st_size); }

long SourceFile::ReadAt(uint64_t nOffset, char* p, size_t nMax) {
  for (;;) {
    const ssize_t n = pread(pImpl_->fd, p, nMax, static_cast<off_t>(nOffset));
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      szError_ = Reason(errno);
      return -1;
    }
  }
}

// --- Replacement -------------------------------------------------------------

struct Replacement::Impl {
  SourceFile::Impl& source;
  TempFile temp;
  TempRegistration registration;
  int fd = -1;
  int nError = 0;  // the first failed Write's
  bool bMade = false;
  bool bCommitted = false;

  explicit Impl(SourceFile::Impl& src) : source(src) {}
  ~Impl() {
    if (fd >= 0) close(fd);
    if (bMade && !bCommitted) unlinkat(temp.fdFolder, temp.szName, 0);
  }

  // A named file's folder and its name there, resolved once: through a
  // link, the file it names is replaced and the link stays a link. The name
  // found must still be the file that was opened.
  bool FindNamedFile(std::string& szError) {
    char* szReal = realpath(source.szPath.c_str(), nullptr);
    if (szReal == nullptr) {
      szError = Reason(errno);
      return false;
    }
    const std::string szTarget = szReal;
    free(szReal);
    const size_t nSlash = szTarget.rfind('/');
    auto pFolder = std::make_shared<Folder>();
    if (!pFolder->Open(nullptr, nSlash == 0 ? "/" : szTarget.substr(0, nSlash), szError)) {
      return false;
    }
    source.pFolder = std::move(pFolder);
    source.szName = szTarget.substr(nSlash + 1);
    struct stat st;
    if (fstatat(source.FolderFd(), source.szName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != source.st.st_dev || st.st_ino != source.st.st_ino) {
      szError = std::string("changed while it was being formatted") + kLeftAsItIs;
      return false;
    }
    return true;
  }

  // Makes the temporary file beside the file, under a name no file has.
  // Registered before it exists; the registration holds the pointer, so the
  // name is not touched again until the registration ends.
  bool MakeTemp(int fdFolder, std::string& szError) {
    temp.fdFolder = fdFolder;
    for (unsigned nTry = 0;; ++nTry) {
      MakeTempName(source.szName, nTry, temp.szName);
      registration.Register(&temp);
      fd = OpenAt(fdFolder, temp.szName,
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
      if (fd >= 0) break;
      const int nOpenError = errno;
      registration.Unregister();
      if (nOpenError != EEXIST || nTry == 100) {
        szError = Reason(nOpenError);
        return false;
      }
    }
    bMade = true;
    return true;
  }

  // The owner and group go on now: only root may give a file away, and
  // others may keep its group only if they belong to it. A file whose owner
  // or group would change is not replaced: it would become the writer's.
  bool KeepOwner(std::string& szError) {
    const struct stat& st = source.st;
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      (void)fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    struct stat stTemp;
    if (fstat(fd, &stTemp) != 0) {
      szError = Reason(errno);
      return false;
    }
    if (stTemp.st_uid != st.st_uid || stTemp.st_gid != st.st_gid) {
      szError = std::string(stTemp.st_uid != st.st_uid ? "its owner" : "its group") +
                " cannot be kept by this user" + kLeftAsItIs;
      return false;
    }
    return true;
  }
};

Replacement::Replacement(SourceFile& source) : pImpl_(std::make_unique<Impl>(*source.pImpl_)) {}
Replacement::~Replacement() = default;

bool Replacement::Begin(std::string& szError) {
  Impl& impl = *pImpl_;
  SourceFile::Impl& source = impl.source;
  if (!source.pFolder && !impl.FindNamedFile(szError)) return false;
  const int fdFolder = source.FolderFd();
  // Only what the user could have written in place: root may, as an editor
  // run as root would; a file without write permission for the user, on a
  // read-only file system or marked immutable is refused.
  if (faccessat(fdFolder, source.szName.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    szError = "cannot be written (" + Reason(errno) + ")" + kLeftAsItIs;
    return false;
  }
  if (!impl.MakeTemp(fdFolder, szError)) return false;
  if (!impl.KeepOwner(szError)) {
    Abandon(szError);
    return false;
  }
  return true;
}

bool Replacement::Write(std::string_view szData) {
  Impl& impl = *pImpl_;
  if (impl.nError != 0) return false;
  impl.nError = platform::WriteAllToFd(impl.fd, szData);
  return impl.nError == 0;
}

void Replacement::Abandon(std::string& szError) {
  Impl& impl = *pImpl_;
  if (impl.fd >= 0) {
    close(impl.fd);
    impl.fd = -1;
  }
  if (!impl.bMade || impl.bCommitted) return;
  impl.bMade = false;
  if (unlinkat(impl.temp.fdFolder, impl.temp.szName, 0) != 0 && errno != ENOENT) {
    szError += "; its temporary file ";
    szError += impl.temp.szName;
    szError += " could not be removed (" + Reason(errno) + ")";
  }
  impl.registration.Unregister();
}

bool Replacement::Commit(std::string& szError) {
  Impl& impl = *pImpl_;
  const SourceFile::Impl& source = impl.source;
  const struct stat& st = source.st;
  auto fail = [&](std::string szWhy) {
    szError = std::move(szWhy);
    Abandon(szError);
    return false;
  };
  if (impl.nError != 0) return fail(Reason(impl.nError));
  std::string szAttribute;
  if (const int nError = CopyAttributes(source.fd, impl.fd, szAttribute); nError != 0) {
    return fail("its extended attribute " + szAttribute + " cannot be kept (" + Reason(nError) +
                ")" + kLeftAsItIs);
  }
  // After the content, which clears the set-user-ID and set-group-ID bits
  // as it is written, and after the access control list, whose setting
  // rewrites the group bits.
  if (fchmod(impl.fd, st.st_mode & 07777) != 0) return fail(Reason(errno));
  if (fsync(impl.fd) != 0) return fail(Reason(errno));
  const int fd = impl.fd;
  impl.fd = -1;
  if (close(fd) != 0 && errno != EINTR) return fail(Reason(errno));
  // Someone may have saved the file while it was formatted: their text wins,
  // and the user is told. The window left is the one between this check and
  // the rename, a few system calls instead of the whole run.
  struct stat stNow;
  const int fdFolder = source.FolderFd();
  if (fstatat(fdFolder, source.szName.c_str(), &stNow, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(Reason(errno));
  }
  if (!SameFile(st, stNow)) {
    return fail(std::string("changed while it was being formatted") + kLeftAsItIs);
  }
  if (renameat(fdFolder, impl.temp.szName, fdFolder, source.szName.c_str()) != 0) {
    return fail(Reason(errno));
  }
  impl.bCommitted = true;
  impl.registration.Unregister();
  // Flushes the rename itself; a file system that cannot sync a folder still
  // has the new file, so a failure here is not one of the replacement.
  (void)fsync(fdFolder);
  return true;
}

bool IdentifyFile(const std::string& szPath, FileId& id) {
  struct stat st;
  if (stat(szPath.c_str(), &st) != 0) return false;
  id.nDevice = static_cast<uint64_t>(st.st_dev);
  id.nFile = static_cast<uint64_t>(st.st_ino);
  return true;
}

void PrepareForReplacing() {
  for (int nSignal : kCleanupSignals) {
    struct sigaction old;
    if (sigaction(nSignal, nullptr, &old) != 0) continue;
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = RemoveTempFilesAndDie;
    sigemptyset(&action.sa_mask);
    for (int nOther : kCleanupSignals) sigaddset(&action.sa_mask, nOther);
    sigaction(nSignal, &action, nullptr);
  }
}

}  // namespace quillon
