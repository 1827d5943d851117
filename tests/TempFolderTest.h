#pragma once
// A test whose files go into a folder of its own, made before each test and
// removed with everything in it after.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TempFolderTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/vexalo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string Path(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
};
