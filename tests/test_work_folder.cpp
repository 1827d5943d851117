/*
 * Checks which texts UsableWorkFolder accepts as a work folder, for writing and for reading,
 * against real folders on disk. Each test builds its own ScratchFolder first and makes its files
 * below that root. The expected result is either an empty string for a refusal or the path with
 * exactly one slash at its end.
 */
#include "WorkFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test programs running at the same time out of each other's
// folders.
struct ScratchFolder {
  fs::path root = fs::temp_directory_path() / ("vexalo_work_folder_" + std::to_string(getpid()));
  ScratchFolder() { fs::create_directories(root); }
  ~ScratchFolder()
  {
    // Only one test creates "readonly", so the permissions call can fail; the error code keeps
    // this destructor from throwing.
    std::error_code ignored;
    fs::permissions(root / "readonly", fs::perms::owner_all, ignored);
    fs::remove_all(root, ignored);
  }
};

}  // namespace

TEST(WorkFolder, OnlyAnExistingFolderIsUsableAndItsPathEndsInOneSlash)
{
  ScratchFolder scratch;
  const std::string dir = (scratch.root / "work").string();
  fs::create_directories(dir);
  const std::string file = (scratch.root / "plain.txt").string();
  // The temporary stream closes at the end of this statement, so the file exists before the
  // checks.
  std::ofstream(file) << "x";

  struct Case {
    std::string text;
    std::string expected;  // the same for a writing and a reading command
  };
  const Case cases[] = {
      {"", ""},                                          // would join to "/name"
      {(scratch.root / "missing").string(), ""},         // no such folder
      {file, ""},                                        // a file, not a folder
      {dir, dir + "/"},
      {dir + "/", dir + "/"},
      {dir + "///", dir + "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsableWorkFolder(c.text), c.expected) << "'" << c.text << "' for writing";
    EXPECT_EQ(UsableWorkFolder(c.text, WorkFolderUse::Read), c.expected) << "'" << c.text << "' for reading";
  }
  EXPECT_STREQ(WorkFolderRefusal(WorkFolderUse::Write), "Choose an existing, writable work folder first");
  EXPECT_STREQ(WorkFolderRefusal(WorkFolderUse::Read), "Choose an existing work folder first");
}

TEST(WorkFolder, AFolderThatCannotBeWrittenServesOnlyAReadingCommand)
{
  // Cleanup also runs after GTEST_SKIP, which returns from the test body.
  ScratchFolder scratch;
  const fs::path dir = scratch.root / "readonly";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  // A privileged user may write anywhere, so the folder is not read-only for it.
  if (access(dir.c_str(), W_OK) == 0)
    GTEST_SKIP() << "the folder stays writable for this user";
  // Without a second argument the call asks for writing.
  EXPECT_EQ(UsableWorkFolder(dir.string()), "");
  EXPECT_EQ(UsableWorkFolder(dir.string(), WorkFolderUse::Read), dir.string() + "/");
}
