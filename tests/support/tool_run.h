// What the end-to-end tests need to run the built executable through a shell
// and read back what it left.
#ifndef QUILLON_TESTS_SUPPORT_TOOL_RUN_H_
#define QUILLON_TESTS_SUPPORT_TOOL_RUN_H_

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// A scratch folder per test, and runs of the tool (TOOL_PATH) in it with its
// standard streams in the files "in", "out" and "err".
class ToolTest : public testing::Test {
 protected:
  // A run still going after nTimeoutSeconds is killed and ends with status
  // 124, which no case expects.
  explicit ToolTest(int nTimeoutSeconds = 60) : nTimeoutSeconds_(nTimeoutSeconds) {}

  void SetUp() override {
    char szTemplate[] = "/tmp/quillon-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szTemplate));
    szDir_ = szTemplate;
  }
  void TearDown() override { std::system(("rm -rf " + Quote(szDir_)).c_str()); }

  std::string Path(const char* szName) const { return szDir_ + "/" + szName; }

  // In the process, not through a shell: some tests write a hundred files.
  void Write(const std::string& szName, const std::string& szText) {
    const std::filesystem::path path = Path(szName.c_str());
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << szText;
  }
  std::string Read(const std::string& szName) const { return ReadFile(Path(szName.c_str())); }

  // The start of a script that works in the folder szFolder of the scratch
  // folder, with "quillon" standing for the tool (and $Q, for a run whose
  // process id counts). The command goes behind it.
  std::string InFolderWithTool(const std::string& szFolder) const {
    return "cd " + Quote(Path(szFolder.c_str())) + " && Q=" + Quote(TOOL_PATH) +
           " && quillon() { \"$Q\" \"$@\"; } && ";
  }

  // Runs "quillon ARGS < in > out 2> err" with szIn as the input.
  Result Run(const std::vector<std::string>& args, const std::string& szIn) {
    std::ofstream(Path("in"), std::ios::binary) << szIn;
    std::string szCommand = Quote(TOOL_PATH);
    for (const std::string& szArg : args) szCommand.append(" ").append(Quote(szArg));
    szCommand.append(" < ").append(Quote(Path("in")));
    szCommand.append(" > ").append(Quote(Path("out")));
    szCommand.append(" 2> ").append(Quote(Path("err")));
    return RunShell(szCommand);
  }

  // Runs szCommand in bash and reads back "out" and "err". "out" is removed
  // afterwards: the large runs would otherwise pile up on disk.
  Result RunShell(const std::string& szCommand) {
    Result result;
    const std::string szTimed =
        "timeout -k 5 " + std::to_string(nTimeoutSeconds_) + " /bin/bash -c " + Quote(szCommand);
    const int nRaw = std::system(szTimed.c_str());
    result.nStatus = WIFEXITED(nRaw) ? WEXITSTATUS(nRaw) : -1;
    result.szOut = ReadFile(Path("out"));
    result.szErr = ReadFile(Path("err"));
    std::remove(Path("out").c_str());
    return result;
  }

 private:
  int nTimeoutSeconds_;
  std::string szDir_;
};

}  // namespace quillon::testing_support

#endif  // QUILLON_TESTS_SUPPORT_TOOL_RUN_H_
