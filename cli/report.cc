/*
 * Puts each message together whole before one call writes it to standard error, taking failure
 * reasons from the platform layer's record.
 */
#include "cli/report.h"

#include <string>

#include "cli/platform.h"

namespace quillon {

void Report(std::string_view szWhat) {
  std::string szMessage = "quillon: ";
  szMessage.append(szWhat);
  szMessage += '\n';
  platform::WriteStderr(szMessage);
}

void ReportSystemError(std::string_view szWhat) {
  std::string szMessage(szWhat);
  szMessage += ": ";
  szMessage += platform::LastError();
  Report(szMessage);
}

// Call before any other platform write: one that fails, even to standard error, replaces the
// recorded failure tested here.
void ReportWriteError() {
  if (!platform::LastErrorWasBrokenPipe()) ReportSystemError("write error");
}

void ReportOutOfMemory() { platform::WriteStderr("quillon: out of memory\n"); }

void ReportUsageError(std::string_view szWhat) {
  std::string szMessage(szWhat);
  // Report prefixes only the first line, so this hint stands bare on the second.
  szMessage += "\nTry 'quillon --help'.";
  Report(szMessage);
}

}  // namespace quillon
