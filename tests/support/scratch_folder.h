// A scratch folder per test, for the units that read real files and folders.
#ifndef QUILLON_TESTS_SUPPORT_SCRATCH_FOLDER_H_
#define QUILLON_TESTS_SUPPORT_SCRATCH_FOLDER_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillon::testing_support {

class ScratchFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    char szTemplate[] = "/tmp/quillon-scratch-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(szTemplate));
    root_ = szTemplate;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Writes szText to the file szName below the folder, making its folders.
  void Write(const std::string& szName, const std::string& szText) {
    const std::filesystem::path path = root_ / szName;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << szText;
  }
  std::string Read(const std::string& szName) const {
    std::ifstream in(root_ / szName, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string At(const std::string& szName) const { return (root_ / szName).string(); }

  std::filesystem::path root_;
};

}  // namespace quillon::testing_support

#endif  // QUILLON_TESTS_SUPPORT_SCRATCH_FOLDER_H_
