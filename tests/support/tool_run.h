// What the end-to-end tests need to run the built executable through a shell
// and read back what it left.
#ifndef QUILLON_TESTS_SUPPORT_TOOL_RUN_H_
#define QUILLON_TESTS_SUPPORT_TOOL_RUN_H_

#include <fstream>
#include <sstream>
#include <string>

namespace quillon::testing_support {

struct Result {
  std::string szOut;
  std::string szErr;
  int nStatus = -1;
};

// sz quoted for a POSIX shell, whatever bytes it holds.
inline std::string Quote(const std::string& sz) {
  std::string szQuoted = "'";
  for (char c : sz) {
    if (c == '\'') {
      szQuoted += "'\\''";
    } else {
      szQuoted += c;
    }
  }
  return szQuoted + "'";
}

inline std::string ReadFile(const std::string& szPath) {
  std::ifstream in(szPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace quillon::testing_support

#endif  // QUILLON_TESTS_SUPPORT_TOOL_RUN_H_
