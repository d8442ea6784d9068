#include "cli/platform_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "cli/platform.h"

namespace quillon::platform {

namespace {

int nLastErrno = 0;

// Some editors and job runners hand over their pipes in non-blocking mode,
// where a read or write that would wait fails with EAGAIN instead. The filter
// waits for the descriptor then, as it would have waited in the call.
// Returns false when the wait itself fails.
bool WaitUntilReady(int fd, short nEvents) {
  pollfd pfd{fd, nEvents, 0};
  for (;;) {
    // POLLHUP, POLLERR and POLLNVAL end the wait too: the next call then
    // reports the end or the failure.
    if (poll(&pfd, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool WouldWait(int nError) { return nError == EAGAIN || nError == EWOULDBLOCK; }

bool WriteAll(int fd, std::string_view szData) {
  const int nError = WriteAllToFd(fd, szData);
  if (nError != 0) nLastErrno = nError;
  return nError == 0;
}

// The terminal's modes while the banner waits for a key, for the signal
// handler to put back: a signal handler can reach nothing else.
termios savedTerminal;

void RestoreTerminalAndDie(int nSignal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  signal(nSignal, SIG_DFL);
  raise(nSignal);
}

}  // namespace

int WriteAllToFd(int fd, std::string_view szData) {
  while (!szData.empty()) {
    const ssize_t n = write(fd, szData.data(), szData.size());
    if (n >= 0) {
      szData.remove_prefix(static_cast<size_t>(n));
    } else if (errno != EINTR && !(WouldWait(errno) && WaitUntilReady(fd, POLLOUT))) {
      return errno;
    }
  }
  return 0;
}

void PrepareStreams() {
  // A reader that closes the pipe early, and a file size limit, become
  // failed writes, which both forms report with their status (a closed pipe
  // without a message), instead of signals that end the process wherever it
  // is: in the files form, between a temporary file and its rename.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

long ReadStdin(char* p, size_t nMax) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, p, nMax);
    if (n >= 0) return static_cast<long>(n);
    if (WouldWait(errno) && WaitUntilReady(STDIN_FILENO, POLLIN)) continue;
    if (errno != EINTR) {
      nLastErrno = errno;
      return -1;
    }
  }
}

void PrefaultForWriting(char* p, size_t nLen) {
#if defined(MADV_POPULATE_WRITE)
  // A line of megabytes is read into fresh pages. Faulting them in one by one
  // was a third of the time on an 8 MB line where page faults are dear (a
  // virtual machine); one call backs them all. Kernels before 5.14 refuse
  // the advice, which changes nothing.
  const auto nPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t nFirst = (reinterpret_cast<uintptr_t>(p) + nPage - 1) & ~(nPage - 1);
  const uintptr_t nLast = (reinterpret_cast<uintptr_t>(p) + nLen) & ~(nPage - 1);
  const int nSavedErrno = errno;
  if (nLast > nFirst)
    (void)madvise(reinterpret_cast<void*>(nFirst), nLast - nFirst, MADV_POPULATE_WRITE);
  errno = nSavedErrno;
#else
  (void)p;
  (void)nLen;
#endif
}

bool StdinWouldWait() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    // A zero timeout: a question, not a wait. POLLHUP, POLLERR and POLLNVAL
    // count as ready, since the read then returns at once with the end or
    // the failure.
    const int n = poll(&fd, 1, 0);
    if (n >= 0) return n == 0;
    if (errno != EINTR) return false;
  }
}

bool WriteStdout(std::string_view szData) { return WriteAll(STDOUT_FILENO, szData); }

void WriteStderr(std::string_view szData) { (void)WriteAll(STDERR_FILENO, szData); }

bool CloseStdout() {
  if (close(STDOUT_FILENO) == 0 || errno == EINTR) return true;
  nLastErrno = errno;
  return false;
}

std::string LastError() { return std::strerror(nLastErrno); }

bool LastErrorWasBrokenPipe() { return nLastErrno == EPIPE; }

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool MayWaitForKey() {
  // Output going to a file or pipe would swallow the prompt, and a job in the
  // background would be stopped by the terminal for touching it.
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1 &&
         tcgetpgrp(STDIN_FILENO) == getpgrp();
}

bool ReadSmallFile(const std::string& szPath, size_t nMax, std::string& szText,
                   std::string& szError) {
  // Non-blocking until the type is known: a named pipe would wait for a
  // writer that may never come.
  const int fd = open(szPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    szError = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool bOk = false;
  if (fstat(fd, &st) != 0) {
    szError = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    szError = std::strerror(EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    szError = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > nMax) {
    szError = "larger than " + std::to_string(nMax) + " bytes";
  } else {
    // One byte more than allowed, to see a file that grew since fstat.
    szText.resize(nMax + 1);
    size_t nHave = 0;
    for (;;) {
      const ssize_t n = read(fd, szText.data() + nHave, szText.size() - nHave);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        szError = std::strerror(errno);
        break;
      }
      nHave += static_cast<size_t>(n);
      if (n == 0 || nHave == szText.size()) {
        bOk = nHave <= nMax;
        if (!bOk) szError = "larger than " + std::to_string(nMax) + " bytes";
        break;
      }
    }
    szText.resize(bOk ? nHave : 0);
  }
  close(fd);
  return bOk;
}

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* szCodeset = nl_langinfo(CODESET);
  return szCodeset != nullptr &&
         (std::strcmp(szCodeset, "UTF-8") == 0 || std::strcmp(szCodeset, "utf8") == 0);
}

void WaitForKeyPress() {
  WriteStdout("Press any key to continue . . . ");
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
  // Ctrl-C (or a kill) at the prompt must not leave the shell without echo:
  // dash, for one, does not put the modes back.
  // A signal the program was started to ignore stays ignored.
  const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old[std::size(kSignals)];
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    sigaction(kSignals[i], nullptr, &old[i]);
    if (old[i].sa_handler == SIG_IGN) continue;
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&restore.sa_mask);
    sigaction(kSignals[i], &restore, nullptr);
  }
  termios raw = savedTerminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char c;
  while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old[i], nullptr);
  WriteStdout("\n");
}

}  // namespace quillon::platform
