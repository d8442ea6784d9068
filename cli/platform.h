// Everything the front end needs from the operating system, in one place, so
// that the rest of the program is the same on every system.
#ifndef QUILLON_CLI_PLATFORM_H_
#define QUILLON_CLI_PLATFORM_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon::platform {

// Puts the standard streams in the modes the filter expects, and makes a
// reader that closed the pipe or a file size limit a failed write rather
// than a signal that ends the process. Call first.
void PrepareStreams();

// Reads up to nMax bytes of standard input into p. Returns the count, 0 at the
// end of the input, -1 on failure (see LastError).
long ReadStdin(char* p, size_t nMax);

// Asks the system to give [p, p + nLen) its memory now, in one call, rather
// than a page fault at a time as a read first writes it. Only a hint, for
// large new buffers: where the system cannot do it, nothing happens.
void PrefaultForWriting(char* p, size_t nLen);

// Whether a read of standard input would have to wait for its writer now:
// false when bytes or the end of the input are there to be read (a file, a
// pipe that holds data or was closed), and when the check itself fails, so
// that the read reports the failure. Never waits.
bool StdinWouldWait();

// Writes all of szData to standard output. Returns false on failure.
bool WriteStdout(std::string_view szData);

// Writes szData to standard error, ignoring failure: there is nowhere left
// to report it.
void WriteStderr(std::string_view szData);

// Closes standard output so that a failure reported only at close is seen.
bool CloseStdout();

// The system's reason for the last failure, and whether it was a broken pipe.
std::string LastError();
bool LastErrorWasBrokenPipe();

// Whether standard input is a terminal (a console on Windows), where a
// read waits for someone to type a document.
bool StdinIsTerminal();

// Whether standard output is a terminal (a console on Windows), where lines
// are shown as they come rather than gathered.
bool StdoutIsTerminal();

// Whether the usage banner may wait for a key: standard input and output are
// both the terminal, and the process is in the terminal's foreground.
bool MayWaitForKey();

// The largest settings or ignore file read: a thousand times any written by
// hand, and small enough to hold.
inline constexpr size_t kSettingsFileMax = 1 << 20;

// Reads the whole of the settings or ignore file szPath (through a link,
// the file it names) into szText, if it is a regular file of at most nMax
// bytes. Anything else fails at once with the reason in szError, "not a
// regular file" for a named pipe or a device (never waiting on one), "larger
// than ..." past nMax: a file in a tree someone else wrote must not hang or
// exhaust the run.
[[nodiscard]] bool ReadSmallFile(const std::string& szPath, size_t nMax, std::string& szText,
                                 std::string& szError);

// Whether the user's locale writes text in UTF-8.
bool LocaleIsUtf8();

// Shows "Press any key to continue . . ." and waits for one key on the
// terminal, without echo and without waiting for Enter. The terminal's modes
// come back when the key comes, and on SIGINT, SIGTERM and SIGHUP, which then
// end the program as they would have.
void WaitForKeyPress();

}  // namespace quillon::platform

#endif  // QUILLON_CLI_PLATFORM_H_
