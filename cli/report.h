// How a run ends: the exit statuses of both forms, and the messages on
// standard error, each one line that begins with the program's name.
#ifndef QUILLON_CLI_REPORT_H_
#define QUILLON_CLI_REPORT_H_

#include <string_view>

namespace quillon {

// The exit statuses, with the values scripts and editors already rely on.
// The forms agree on 0 and differ on failure: the filter fails with 1, as
// filters do, while the files form's 1 says that --check found files that
// would change, as the check modes of formatters say it, so its failures are
// 2. The manual page has them in one table.
enum ExitStatus {
  kExitOk = 0,
  // The filter form.
  kExitFailure = 1,  // reading or writing failed, or a line did not fit in memory
  kExitUsage = 2,    // fewer than four arguments
  // The files form.
  kExitWouldChange = 1,  // --check found a file to format
  kExitFilesFailed = 2,  // a usage error, or a path that could not be read or written
};

// Writes "quillon: szWhat" and a line feed to standard error, in one write,
// so that messages of a run never interleave mid-line.
void Report(std::string_view szWhat);

// Report of szWhat with the system's reason for the last failure behind it.
void ReportSystemError(std::string_view szWhat);

// A write to standard output failed: says so, unless the reader went away
// (a closed pipe wants no more output and no complaint).
void ReportWriteError();

// Said without building a string: there may be no memory left for one.
void ReportOutOfMemory();

// A command line or settings file the files form cannot run: what is wrong,
// and where to look.
void ReportUsageError(std::string_view szWhat);

}  // namespace quillon

#endif  // QUILLON_CLI_REPORT_H_
