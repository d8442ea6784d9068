#include <errno.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string_view>

#include "cli/platform.h"

namespace quillon::platform {

namespace {

int nLastErrno = 0;

bool WriteAll(int fd, std::string_view szData) {
  while (!szData.empty()) {
    const ssize_t n = write(fd, szData.data(), szData.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      nLastErrno = errno;
      return false;
    }
    szData.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

void PrepareStreams() {}

long ReadStdin(char* p, size_t nMax) {
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, p, nMax);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      nLastErrno = errno;
      return -1;
    }
  }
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

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* szCodeset = nl_langinfo(CODESET);
  return szCodeset != nullptr &&
         (std::strcmp(szCodeset, "UTF-8") == 0 || std::strcmp(szCodeset, "utf8") == 0);
}

void WaitForKeyPress() {
  WriteStdout("Press any key to continue . . . ");
  termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char c;
  while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  WriteStdout("\n");
}

}  // namespace quillon::platform
