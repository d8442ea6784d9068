// Reading and replacing files on Windows. The same promise as on POSIX
// systems: a temporary file next to the original, flushed, then moved over
// it in one step, so the original is whole whatever fails. Files are read
// and written as bytes: a CR LF file keeps its CR bytes.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/files.h"

namespace quillon {

namespace {

namespace fs = std::filesystem;

std::string SystemReason(DWORD nError) {
  return std::system_category().message(static_cast<int>(nError));
}

bool WriteAll(HANDLE h, std::string_view szData) {
  while (!szData.empty()) {
    const DWORD nChunk = static_cast<DWORD>(std::min<size_t>(szData.size(), 1u << 30));
    DWORD nWritten = 0;
    if (!WriteFile(h, szData.data(), nChunk, &nWritten, nullptr)) return false;
    szData.remove_prefix(nWritten);
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& szPath, std::string& szData, std::string& szError) {
  szData.clear();
  std::error_code ec;
  if (fs::is_directory(fs::path(szPath), ec)) {
    szError = std::generic_category().message(EISDIR);
    return false;
  }
  const HANDLE h = CreateFileW(fs::path(szPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    szError = SystemReason(GetLastError());
    return false;
  }
  char buf[64 * 1024];
  for (;;) {
    DWORD nRead = 0;
    if (!ReadFile(h, buf, sizeof buf, &nRead, nullptr)) {
      szError = SystemReason(GetLastError());
      CloseHandle(h);
      return false;
    }
    if (nRead == 0) break;
    szData.append(buf, nRead);
  }
  CloseHandle(h);
  return true;
}

bool ReplaceWholeFile(const std::string& szPath, std::string_view szData, std::string& szError) {
  const fs::path target(szPath);
  fs::path temp = target;
  temp += L".quillon-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetCurrentThreadId());
  const DWORD nAttributes = GetFileAttributesW(target.c_str());
  const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    szError = SystemReason(GetLastError());
    return false;
  }
  DWORD nError = 0;
  if (!WriteAll(h, szData) || !FlushFileBuffers(h)) nError = GetLastError();
  CloseHandle(h);
  if (nError == 0 && !MoveFileExW(temp.c_str(), target.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    nError = GetLastError();
  }
  if (nError != 0) {
    DeleteFileW(temp.c_str());
    szError = SystemReason(nError);
    return false;
  }
  // The read-only flag is the part of the permissions a file carries here.
  if (nAttributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(target.c_str(), nAttributes);
  return true;
}

void PrepareForReplacing() {}

}  // namespace quillon
