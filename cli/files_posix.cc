// Reading and replacing files on POSIX systems.
//
// A replacement is a temporary file next to the original, renamed over it
// only once its bytes and everything else about the original are on it, so
// a reader, a crash or a full disk sees either the old file or the new one,
// never a mix. What can still go wrong is a temporary file left behind when
// the process is stopped while one is open; the table below lets a signal
// handler remove them.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>
#include <vector>

#include "cli/files.h"

namespace quillon {

namespace {

std::string Reason(int nErrno) { return std::generic_category().message(nErrno); }

// The temporary files being written, for the signal handler. A signal
// handler can reach nothing but globals, so this is the one piece of mutable
// global state in the program; it holds pointers only, set and cleared
// atomically, so the handler never sees half an entry. Each writing thread
// holds at most one slot; the options form starts no more threads than this.
constexpr size_t kTempSlots = 1024;
std::atomic<const char*> tempPaths[kTempSlots];

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveTempFilesAndDie(int nSignal) {
  for (std::atomic<const char*>& slot : tempPaths) {
    const char* szPath = slot.load();
    if (szPath != nullptr) unlink(szPath);
  }
  // End as the signal asks, so the parent sees what stopped us.
  signal(nSignal, SIG_DFL);
  raise(nSignal);
}

// Registers a temporary file's name while it exists. The name is registered
// before the file is made, so no moment passes where the file exists and the
// handler does not know it; removing a name not yet made is harmless.
class TempRegistration {
 public:
  TempRegistration() = default;
  void Register(const char* szPath) {
    for (;;) {
      for (std::atomic<const char*>& slot : tempPaths) {
        const char* pExpected = nullptr;
        if (slot.compare_exchange_strong(pExpected, szPath)) {
          pSlot_ = &slot;
          return;
        }
      }
    }
  }
  ~TempRegistration() {
    if (pSlot_ != nullptr) pSlot_->store(nullptr);
  }
  TempRegistration(const TempRegistration&) = delete;
  TempRegistration& operator=(const TempRegistration&) = delete;

 private:
  std::atomic<const char*>* pSlot_ = nullptr;
};

bool WriteAll(int fd, std::string_view szData) {
  while (!szData.empty()) {
    const ssize_t n = write(fd, szData.data(), szData.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    szData.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Flushes the rename itself; a file system that cannot sync a folder still
// has the new file, so a failure here is not one of the replacement.
void SyncFolder(const std::string& szFolder) {
  const int fd = open(szFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether st still describes the file that was read as stRead: an edit,
// a replacement or a change of its attributes in between all show here.
bool SameFile(const struct stat& stRead, const struct stat& st) {
  return st.st_dev == stRead.st_dev && st.st_ino == stRead.st_ino &&
         st.st_size == stRead.st_size && SameTime(st.st_mtim, stRead.st_mtim) &&
         SameTime(st.st_ctim, stRead.st_ctim);
}

// "." + name + ".quillon-XXXXXX", the name cut so that the whole fits in a
// file name: hidden, and named after the file, so a leftover from a power
// cut is easy to place; walks skip it for its dot.
std::string TempName(std::string_view szName) {
  constexpr std::string_view kSuffix = ".quillon-XXXXXX";
  const size_t nRoom = NAME_MAX - 1 - kSuffix.size();
  std::string szTemp = ".";
  szTemp.append(szName.substr(0, nRoom));
  szTemp.append(kSuffix);
  return szTemp;
}

// Copies every extended attribute of fdFrom to fdTo: user attributes, access
// control lists (system.posix_acl_access), security labels. Returns 0 or an
// errno value, with the attribute's name in szName.
int CopyAttributes(int fdFrom, int fdTo, std::string& szName) {
  std::vector<char> names;
  for (;;) {
    const ssize_t nSize = flistxattr(fdFrom, nullptr, 0);
    if (nSize < 0) return (errno == ENOTSUP || errno == ENOSYS) ? 0 : errno;
    if (nSize == 0) return 0;
    names.resize(static_cast<size_t>(nSize));
    const ssize_t n = flistxattr(fdFrom, names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<size_t>(n));
      break;
    }
    if (errno != ERANGE) return errno;  // ERANGE: one was added meanwhile
  }
  std::vector<char> value;
  for (size_t i = 0; i < names.size();) {
    szName.assign(names.data() + i);
    i += szName.size() + 1;
    ssize_t n;
    for (;;) {
      n = fgetxattr(fdFrom, szName.c_str(), nullptr, 0);
      if (n < 0) break;
      value.resize(static_cast<size_t>(n));
      n = fgetxattr(fdFrom, szName.c_str(), value.data(), value.size());
      if (n >= 0 || errno != ERANGE) break;
    }
    if (n < 0) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return errno;
    }
    if (fsetxattr(fdTo, szName.c_str(), value.data(), static_cast<size_t>(n), 0) != 0) return errno;
  }
  return 0;
}

}  // namespace

// --- SourceFile --------------------------------------------------------------

struct SourceFile::Impl {
  int fd = -1;
  std::string szPath;
  struct stat st = {};
  ~Impl() {
    if (fd >= 0) close(fd);
  }
};

SourceFile::SourceFile() : pImpl_(std::make_unique<Impl>()) {}
SourceFile::~SourceFile() = default;

bool SourceFile::Open(const std::string& szPath, std::string& szError) {
  Impl& impl = *pImpl_;
  impl.szPath = szPath;
  // Non-blocking until the type is known: opening a named pipe would
  // otherwise wait for a writer that may never come.
  impl.fd = open(szPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  int nError = 0;
  if (impl.fd < 0) {
    nError = errno;
  } else if (fstat(impl.fd, &impl.st) != 0) {
    nError = errno;
  } else if (S_ISDIR(impl.st.st_mode)) {
    nError = EISDIR;
  } else if (!S_ISREG(impl.st.st_mode)) {
    // A pipe or a device would block or never end.
    szError = "not a regular file";
    return false;
  } else if (fcntl(impl.fd, F_SETFL, 0) != 0) {
    nError = errno;
  }
  if (nError != 0) {
    szError = Reason(nError);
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

uint64_t SourceFile::Size() const { return static_cast<uint64_t>(pImpl_->st.st_size); }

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
  std::string szTarget;  // the file itself, links resolved
  std::string szFolder;
  std::string szTemp;
  TempRegistration registration;
  int fd = -1;
  int nError = 0;  // the first failed Write's
  bool bCommitted = false;

  explicit Impl(SourceFile::Impl& src) : source(src) {}
  ~Impl() {
    if (fd >= 0) close(fd);
    if (!szTemp.empty() && !bCommitted) unlink(szTemp.c_str());
  }
};

Replacement::Replacement(SourceFile& source) : pImpl_(std::make_unique<Impl>(*source.pImpl_)) {}
Replacement::~Replacement() = default;

bool Replacement::Begin(std::string& szError) {
  Impl& impl = *pImpl_;
  // Through a link, the file it names is replaced and the link stays a link.
  char* szReal = realpath(impl.source.szPath.c_str(), nullptr);
  if (szReal == nullptr) {
    szError = Reason(errno);
    return false;
  }
  impl.szTarget = szReal;
  free(szReal);
  const size_t nSlash = impl.szTarget.rfind('/');
  impl.szFolder = nSlash == 0 ? "/" : impl.szTarget.substr(0, nSlash);
  std::string szTemp = impl.szTarget.substr(0, nSlash + 1) +
                       TempName(std::string_view(impl.szTarget).substr(nSlash + 1));
  // Registered before it exists; the registration holds the pointer, so the
  // string is not touched again until the registration ends.
  impl.szTemp = std::move(szTemp);
  impl.registration.Register(impl.szTemp.c_str());
  impl.fd = mkstemp(impl.szTemp.data());
  if (impl.fd < 0) {
    szError = Reason(errno);
    // mkstemp leaves the X's when it fails, and no file of that name exists.
    impl.szTemp.clear();
    return false;
  }
  return true;
}

bool Replacement::Write(std::string_view szData) {
  Impl& impl = *pImpl_;
  if (impl.nError != 0) return false;
  if (!WriteAll(impl.fd, szData)) {
    impl.nError = errno;
    return false;
  }
  return true;
}

bool Replacement::Commit(std::string& szError) {
  Impl& impl = *pImpl_;
  const struct stat& st = impl.source.st;
  auto fail = [&](std::string szWhy) {
    szError = std::move(szWhy);
    return false;
  };
  if (impl.nError != 0) return fail(Reason(impl.nError));
  // Owner, group and mode go on after the content: the kernel clears the
  // set-user-ID and set-group-ID bits at a write, and at a change of owner.
  // Only root may give a file away; others may still keep its group if they
  // belong to it.
  bool bOwnerKept = fchown(impl.fd, st.st_uid, st.st_gid) == 0;
  bool bGroupKept = bOwnerKept;
  if (!bOwnerKept) {
    bGroupKept = fchown(impl.fd, static_cast<uid_t>(-1), st.st_gid) == 0;
    struct stat stTemp;
    if (fstat(impl.fd, &stTemp) == 0) {
      bOwnerKept = stTemp.st_uid == st.st_uid;
      bGroupKept = stTemp.st_gid == st.st_gid;
    }
  }
  // Otherwise the new file is the writer's, as anything they write is; but
  // set-ID bits on it would lend the writer's rights to whoever runs it.
  if (((st.st_mode & S_ISUID) != 0 && !bOwnerKept) || ((st.st_mode & S_ISGID) != 0 && !bGroupKept)) {
    return fail("its owner and group cannot be kept, and it has set-ID bits; left as it is");
  }
  std::string szAttribute;
  if (const int nError = CopyAttributes(impl.source.fd, impl.fd, szAttribute); nError != 0) {
    return fail("its extended attribute " + szAttribute + " cannot be kept (" + Reason(nError) +
                "); left as it is");
  }
  // After the access control list: setting it rewrites the group bits.
  if (fchmod(impl.fd, st.st_mode & 07777) != 0) return fail(Reason(errno));
  if (fsync(impl.fd) != 0) return fail(Reason(errno));
  const int fd = impl.fd;
  impl.fd = -1;
  if (close(fd) != 0 && errno != EINTR) return fail(Reason(errno));
  // Someone may have saved the file while it was formatted: their text wins,
  // and the user is told. The window left is the one between this check and
  // the rename, a few system calls instead of the whole run.
  struct stat stNow;
  if (stat(impl.szTarget.c_str(), &stNow) != 0) return fail(Reason(errno));
  if (!SameFile(st, stNow)) return fail("changed while it was being formatted; left as it is");
  if (rename(impl.szTemp.c_str(), impl.szTarget.c_str()) != 0) return fail(Reason(errno));
  impl.bCommitted = true;
  SyncFolder(impl.szFolder);
  return true;
}

// --- Folder ------------------------------------------------------------------

struct Folder::Impl {
  int fd = -1;
  ~Impl() {
    if (fd >= 0) close(fd);
  }
};

Folder::Folder() : pImpl_(std::make_unique<Impl>()) {}
Folder::~Folder() = default;

bool Folder::Open(const Folder* pParent, const std::string& szPath, std::string& szError) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  pImpl_->fd = pParent == nullptr ? open(szPath.c_str(), kFlags)
                                  : openat(pParent->pImpl_->fd, szPath.c_str(), kFlags | O_NOFOLLOW);
  if (pImpl_->fd < 0) {
    szError = Reason(errno);
    return false;
  }
  return true;
}

bool Folder::List(std::vector<Entry>& entries, std::string& szError) {
  // The listing takes a descriptor of its own: closedir closes it, and this
  // one stays open for the children.
  const int fdList = dup(pImpl_->fd);
  DIR* pDir = fdList < 0 ? nullptr : fdopendir(fdList);
  if (pDir == nullptr) {
    szError = Reason(errno);
    if (fdList >= 0) close(fdList);
    return false;
  }
  struct stat stFolder;
  const bool bDeviceKnown = fstat(pImpl_->fd, &stFolder) == 0;
  for (;;) {
    errno = 0;
    const dirent* pEntry = readdir(pDir);
    if (pEntry == nullptr) break;
    const std::string_view szName = pEntry->d_name;
    if (szName == "." || szName == "..") continue;
    Type type = Type::kOther;
    unsigned char nType = pEntry->d_type;
    if (nType == DT_UNKNOWN) {
      // Some file systems do not say: ask, without following a link.
      struct stat st;
      if (fstatat(pImpl_->fd, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        nType = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG
                                           : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
      }
    }
    if (nType == DT_DIR) type = Type::kFolder;
    if (nType == DT_REG) type = Type::kFile;
    if (nType == DT_LNK) type = Type::kLink;
    std::optional<FileId> id;
    if (bDeviceKnown) {
      id = FileId{static_cast<uint64_t>(stFolder.st_dev), static_cast<uint64_t>(pEntry->d_ino)};
    }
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
