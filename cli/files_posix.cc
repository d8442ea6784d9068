// Reading and replacing files on POSIX systems.
//
// A replacement is a temporary file next to the original, renamed over it
// only once its bytes are on disk, so a reader, a crash or a full disk sees
// either the old file or the new one, never a mix. What can still go wrong
// is a temporary file left behind when the process is stopped while one is
// open; the table below lets a signal handler remove them.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>
#include <system_error>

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
  explicit TempRegistration(const char* szPath) {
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
  ~TempRegistration() { pSlot_->store(nullptr); }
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

// Makes, fills and closes the temporary file szTemp (a mkstemp template,
// filled in) for a file with the status st. Returns 0 or an errno value; the
// caller removes the file either way unless it is renamed.
int WriteTemp(std::string& szTemp, std::string_view szData, const struct stat& st) {
  const int fd = mkstemp(szTemp.data());
  if (fd < 0) return errno;
  int nError = 0;
  // Owner first: changing it clears the set-user-ID bits chmod then sets.
  // Only root may give a file away; others may still keep its group if they
  // belong to it.
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither: the new file is the writer's, as anything they write is.
  }
  if (fchmod(fd, st.st_mode & 07777) != 0) nError = errno;
  if (nError == 0 && !WriteAll(fd, szData)) nError = errno;
  if (nError == 0 && fsync(fd) != 0) nError = errno;
  if (close(fd) != 0 && nError == 0 && errno != EINTR) nError = errno;
  return nError;
}

// Flushes the rename itself; a file system that cannot sync a folder still
// has the new file, so a failure here is not one of the replacement.
void SyncFolder(const std::string& szFolder) {
  const int fd = open(szFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

}  // namespace

bool ReadWholeFile(const std::string& szPath, std::string& szData, std::string& szError) {
  szData.clear();
  // Non-blocking until the type is known: opening a named pipe would
  // otherwise wait for a writer that may never come.
  const int fd = open(szPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    szError = Reason(errno);
    return false;
  }
  struct stat st;
  int nError = 0;
  if (fstat(fd, &st) != 0) {
    nError = errno;
  } else if (S_ISDIR(st.st_mode)) {
    nError = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    // A pipe or a device would block or never end.
    szError = "not a regular file";
    close(fd);
    return false;
  }
  if (nError == 0 && fcntl(fd, F_SETFL, 0) != 0) nError = errno;
  if (nError == 0) {
    // The size is a hint: the file may grow or shrink while it is read.
    szData.resize(static_cast<size_t>(st.st_size) + 1);
    size_t nLen = 0;
    for (;;) {
      if (nLen == szData.size()) szData.resize(szData.size() * 2);
      const ssize_t n = read(fd, szData.data() + nLen, szData.size() - nLen);
      if (n < 0) {
        if (errno == EINTR) continue;
        nError = errno;
        break;
      }
      if (n == 0) break;
      nLen += static_cast<size_t>(n);
    }
    szData.resize(nLen);
  }
  close(fd);
  if (nError != 0) {
    szError = Reason(nError);
    return false;
  }
  return true;
}

bool ReplaceWholeFile(const std::string& szPath, std::string_view szData, std::string& szError) {
  // Through a link, the file it names is replaced and the link stays a link.
  char* szReal = realpath(szPath.c_str(), nullptr);
  if (szReal == nullptr) {
    szError = Reason(errno);
    return false;
  }
  const std::string szTarget = szReal;
  free(szReal);
  struct stat st;
  if (stat(szTarget.c_str(), &st) != 0) {
    szError = Reason(errno);
    return false;
  }
  const size_t nSlash = szTarget.rfind('/');
  const std::string szFolder = nSlash == 0 ? "/" : szTarget.substr(0, nSlash);
  // Hidden, and named after the file, so a leftover from a power cut is
  // easy to place; walks skip it for its extension.
  std::string szTemp = szTarget.substr(0, nSlash + 1);
  szTemp += '.';
  szTemp += szTarget.substr(nSlash + 1);
  szTemp += ".quillon-XXXXXX";

  TempRegistration registration(szTemp.c_str());
  int nError = WriteTemp(szTemp, szData, st);
  if (nError == 0 && rename(szTemp.c_str(), szTarget.c_str()) != 0) nError = errno;
  if (nError != 0) {
    // mkstemp leaves the X's when it fails, and no file of that name exists.
    unlink(szTemp.c_str());
    szError = Reason(nError);
    return false;
  }
  SyncFolder(szFolder);
  return true;
}

void PrepareForReplacing() {
  // Past a file size limit a write fails with EFBIG, reported like a full
  // disk, instead of the signal ending the process mid-file.
  signal(SIGXFSZ, SIG_IGN);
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
