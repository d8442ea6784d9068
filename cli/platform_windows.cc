// Windows: the C runtime's file descriptors, so that standard output keeps
// the runtime's text mode (each LF leaves as CR LF, which is what an editor on
// Windows expects back), and the console for the banner's pause.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "cli/crlf_reader.h"
#include "cli/platform.h"

namespace quillon::platform {

namespace {

constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr int kStderr = 2;

// _read and _write count in unsigned int; a larger request is cut to this.
constexpr size_t kMaxIo = 1u << 30;

// The runtime's errno and the system's own code behind it, from the last
// failure: a closed pipe shows as either, depending on where it was seen.
int nLastErrno = 0;
unsigned long nLastSystemError = 0;

void RememberFailure() {
  nLastErrno = errno;
  nLastSystemError = _doserrno;
}

void ForgetSystemError() {
  errno = 0;
  _doserrno = 0;
}

bool StdinIsConsole() {
  DWORD nMode;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &nMode) != 0;
}

bool WriteAll(int fd, std::string_view szData) {
  while (!szData.empty()) {
    const unsigned nChunk = static_cast<unsigned>(std::min(szData.size(), kMaxIo));
    ForgetSystemError();
    // In text mode the count is of the bytes given, not of the CR LFs made.
    const int n = _write(fd, szData.data(), nChunk);
    if (n < 0) {
      RememberFailure();
      return false;
    }
    szData.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

long ReadRaw(void*, char* p, size_t nMax) {
  ForgetSystemError();
  const int n = _read(kStdin, p, static_cast<unsigned>(std::min(nMax, kMaxIo)));
  if (n < 0) RememberFailure();
  return n;
}

// Standard input arrives in binary mode, CR LF and all; this joins the pairs.
CrLfReader stdinReader(ReadRaw, nullptr);

}  // namespace

void PrepareStreams() {
  // Someone typing at the console ends the input with Ctrl-Z, and text mode
  // is what understands that. A pipe or file carries a document, where a
  // Ctrl-Z byte is text, so that is read in binary mode.
  if (!StdinIsConsole()) _setmode(kStdin, _O_BINARY);
  _setmode(kStdout, _O_TEXT);
  _setmode(kStderr, _O_TEXT);
}

long ReadStdin(char* p, size_t nMax) { return stdinReader.Read(p, nMax); }

// Windows backs a heap block's pages as they are first written, and has no
// call that backs them all up front without committing more than asked.
void PrefaultForWriting(char*, size_t) {}

// Asks about the handle under the CR LF reader. A read that brings a lone CR
// makes that reader read again for its follower without asking; only a
// writer that splits a CR LF and then waits for output would notice.
bool StdinWouldWait() {
  const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
  switch (GetFileType(hIn)) {
    case FILE_TYPE_DISK:
      return false;
    case FILE_TYPE_PIPE: {
      DWORD nAvailable = 0;
      if (PeekNamedPipe(hIn, nullptr, 0, nullptr, &nAvailable, nullptr)) return nAvailable == 0;
      // A writer that has closed its end: the read sees the end at once. Any
      // other failure (Wine answers ERROR_NOT_SUPPORTED for a Unix pipe)
      // leaves the question open, and handing over too often is the safe way.
      return GetLastError() != ERROR_BROKEN_PIPE;
    }
    case FILE_TYPE_CHAR:
      // The console hands over a line only when Enter is pressed, and the
      // key events waiting in its queue do not tell whether one is complete;
      // someone typing is slow, so each read counts as a wait. Other
      // character devices (NUL) answer at once.
      return StdinIsConsole();
    default:
      return true;
  }
}

bool WriteStdout(std::string_view szData) { return WriteAll(kStdout, szData); }

void WriteStderr(std::string_view szData) { (void)WriteAll(kStderr, szData); }

bool CloseStdout() {
  ForgetSystemError();
  if (_close(kStdout) == 0) return true;
  RememberFailure();
  return false;
}

std::string LastError() { return std::strerror(nLastErrno); }

// Windows reports a reader that has gone as ERROR_NO_DATA ("the pipe is being
// closed") and Wine as ERROR_PIPE_NOT_CONNECTED, which the runtime need not map
// to EPIPE (Wine's gives EINVAL), so the system's code is asked as well.
bool LastErrorWasBrokenPipe() {
  return nLastErrno == EPIPE || nLastSystemError == ERROR_NO_DATA ||
         nLastSystemError == ERROR_BROKEN_PIPE || nLastSystemError == ERROR_PIPE_NOT_CONNECTED;
}

bool StdinIsTerminal() { return StdinIsConsole(); }

bool StdoutIsTerminal() {
  DWORD nMode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &nMode) != 0;
}

bool MayWaitForKey() {
  DWORD nMode;
  return StdinIsConsole() && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &nMode) != 0;
}

// The console shows the rule's UTF-8 box-drawing characters only when it
// decodes UTF-8; otherwise the rule keeps its two-byte code page 949 form.
bool ReadSmallFile(const std::string& szPath, size_t nMax, std::string& szText,
                   std::string& szError) {
  std::error_code ec;
  const std::filesystem::path path(szPath);
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec) {
    szError = ec.message();
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    szError = std::strerror(EISDIR);
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    szError = "not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    szError = std::strerror(errno);
    return false;
  }
  szText.resize(nMax + 1);
  in.read(szText.data(), static_cast<std::streamsize>(szText.size()));
  const size_t nHave = static_cast<size_t>(in.gcount());
  if (nHave > nMax) {
    szError = "larger than " + std::to_string(nMax) + " bytes";
    szText.clear();
    return false;
  }
  szText.resize(nHave);
  return true;
}

bool LocaleIsUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

void WaitForKeyPress() {
  // What the system's own pause command shows, and one key from the console
  // without echo; no shell is started for it.
  WriteStdout("Press any key to continue . . . ");
  (void)_getch();
  WriteStdout("\n");
}

}  // namespace quillon::platform
