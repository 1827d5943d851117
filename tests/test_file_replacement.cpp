// Writing through a temporary folder beside the file: a Cancel or a failing
// writer leaves the file that was there byte for byte and no other file; a
// finished write replaces it, with every file a format writes.
#include "DetachedThread.h"
#include "FileReplacement.h"
#include "FilterAbort.h"
#include "ImageWriters.h"

#include <itkImageFileReader.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FileReplacement : public ::testing::Test {
protected:
  void SetUp() override
  {
    folder = fs::temp_directory_path() / ("vexalo_file_replacement_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Path(const std::string& name) const { return (folder / name).string(); }

  static void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  static std::string Bytes(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<std::string> Names() const
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder;
};

// A writer that writes half, waits a while (so that the caller asks several
// times), then writes the rest; `fail` makes it give up after the half.
std::function<bool(const std::string&, std::string&)> SlowWriter(const std::string& content, bool fail = false)
{
  return [content, fail](const std::string& path, std::string& error) {
    std::ofstream out(path, std::ios::binary);
    out << content.substr(0, content.size() / 2) << std::flush;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (fail) {
      error = "the disk is full";
      return false;
    }
    out << content.substr(content.size() / 2);
    return true;
  };
}

TEST_F(FileReplacement, ACancelOrAFailureLeavesWhatWasThere)
{
  struct Case {
    const char* name;
    bool existing;
    int stopAt;  // the ask that says stop; 0: never
    bool fail;
    WriteOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"cancel before the write, over a file", true, 1, false, WriteOutcome::Cancelled},
      {"cancel while writing, over a file", true, 2, false, WriteOutcome::Cancelled},
      {"cancel while writing, new file", false, 2, false, WriteOutcome::Cancelled},
      {"failing writer, over a file", true, 0, true, WriteOutcome::Failed},
      {"failing writer, new file", false, 0, true, WriteOutcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = Path("labels.nii");
    if (c.existing)
      Put(path, "the old labels");
    int asked = 0;
    std::string error;
    const WriteOutcome outcome = WriteThroughTemporary(
        path, SlowWriter("new labels, written whole", c.fail),
        [&](double share) {
          EXPECT_GE(share, 0.0);
          EXPECT_LE(share, 1.0);
          return ++asked != c.stopAt;
        },
        26, error);
    EXPECT_EQ(outcome, c.outcome);
    // A Cancel before the write ends the asking; one while the writer runs
    // does not, so that the caller's window stays alive until the writer ends.
    if (c.stopAt == 1)
      EXPECT_EQ(asked, 1);
    else if (c.stopAt > 1)
      EXPECT_GT(asked, c.stopAt);
    if (c.fail)
      EXPECT_EQ(error, "the disk is full");
    if (c.existing) {
      EXPECT_EQ(Bytes(path), "the old labels");
      EXPECT_EQ(Names(), std::vector<std::string>{"labels.nii"});
    } else {
      EXPECT_TRUE(Names().empty());
    }
  }
}

// A writer of many files that asks between them (as the picture, frame and
// DICOM series writers do) stops at the first question after a Cancel,
// and none of its files stays.
TEST_F(FileReplacement, AWriterThatAsksBetweenItsFilesStopsAtACancel)
{
  const std::string path = Path("0000.jpg");
  Put(path, "an old picture");
  constexpr int kFiles = 40;
  std::atomic<int> started{0};
  const auto pictures = [&](const std::string& to, std::string&) {
    const fs::path at = fs::path(to).parent_path();
    for (int k = 0; k < kFiles; ++k) {
      filterabort::Check(static_cast<double>(k) / kFiles);
      ++started;
      Put((at / (std::to_string(k) + ".jpg")).string(), "picture");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  int asked = 0;
  std::string error;
  EXPECT_EQ(WriteThroughTemporary(path, pictures, [&](double) { return ++asked < 3; }, 0, error),
            WriteOutcome::Cancelled);
  EXPECT_LT(started, kFiles) << "the writer went on after the Cancel";
  EXPECT_EQ(Bytes(path), "an old picture");
  EXPECT_EQ(Names(), std::vector<std::string>{"0000.jpg"});
  // Without a Cancel it writes them all.
  started = 0;
  EXPECT_EQ(WriteThroughTemporary(path, pictures, [](double) { return true; }, 0, error), WriteOutcome::Written);
  EXPECT_EQ(started, kFiles);
  EXPECT_EQ(Names().size(), static_cast<size_t>(kFiles) + 1);  // and the old picture, which no file replaced
}

// The bar follows what a writer of many files says between them, even when
// the caller could not tell how many bytes were to come.
TEST_F(FileReplacement, TheShareWrittenIsWhatTheWriterSays)
{
  const auto pictures = [](const std::string& to, std::string&) {
    const fs::path at = fs::path(to).parent_path();
    for (int k = 0; k < 4; ++k) {
      filterabort::Check(k / 4.0);
      Put((at / (std::to_string(k) + ".jpg")).string(), "picture");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
  };
  std::vector<double> shares;
  std::string error;
  EXPECT_EQ(WriteThroughTemporary(Path("0.jpg"), pictures, [&](double share) { return shares.push_back(share), true; },
                                  0, error),
            WriteOutcome::Written);
  for (double said : {0.25, 0.5, 0.75})
    EXPECT_NE(std::find(shares.begin(), shares.end(), said), shares.end()) << said;
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
}

TEST_F(FileReplacement, AFinishedWriteReplacesTheFile)
{
  const std::string path = Path("labels.nii");
  Put(path, "the old labels, longer than the new ones");
  int asked = 0;
  std::string error;
  EXPECT_EQ(WriteThroughTemporary(path, SlowWriter("new labels"), [&](double) { return ++asked, true; }, 10, error),
            WriteOutcome::Written);
  EXPECT_GE(asked, 2);  // asked before the write and while it waited
  EXPECT_EQ(Bytes(path), "new labels");
  EXPECT_EQ(Names(), std::vector<std::string>{"labels.nii"});
}

// When the system refuses the writer's thread, the write runs on the caller's
// thread and still replaces the file, and a writer that throws is a failure
// that leaves the old file.
TEST_F(FileReplacement, AWriteRunsWhenNoThreadCanBeStarted)
{
  ThreadStartRefusal() = [] { return true; };
  const std::string path = Path("labels.nii");
  Put(path, "the old labels");
  std::string error;
  EXPECT_EQ(WriteThroughTemporary(path, SlowWriter("new labels"), [](double) { return true; }, 10, error),
            WriteOutcome::Written);
  EXPECT_EQ(Bytes(path), "new labels");
  ThreadStartRefusal() = nullptr;
  const auto throwing = [](const std::string& to, std::string&) -> bool {
    Put(to, "half");
    throw std::runtime_error("the writer gave up");
  };
  EXPECT_EQ(WriteThroughTemporary(path, throwing, [](double) { return true; }, 10, error), WriteOutcome::Failed);
  EXPECT_EQ(error, "the writer gave up");
  EXPECT_EQ(Bytes(path), "new labels");
  EXPECT_EQ(Names(), std::vector<std::string>{"labels.nii"});
}

// A header and its data file come out of the temporary folder together, and
// the header still finds its data.
TEST_F(FileReplacement, AHeaderAndItsDataFileAreMovedTogether)
{
  using Mask = itk::Image<unsigned char, 3>;
  auto mask = Mask::New();
  Mask::RegionType region;
  region.SetSize({{4, 3, 2}});
  mask->SetRegions(region);
  mask->Allocate(true);
  mask->SetPixel({{3, 2, 1}}, 7);
  mask->SetPixel({{1, 0, 0}}, 2);
  const std::string path = Path("labels.mhd");
  Put(path, "an old header");
  Put(Path("labels.raw"), "old data");
  std::string error;
  const WriteOutcome outcome = WriteThroughTemporary(
      path, [&](const std::string& p, std::string& e) { return WriteImageFile<Mask>(mask, p, false, e); },
      [](double) { return true; }, 24, error);
  ASSERT_EQ(outcome, WriteOutcome::Written) << error;
  EXPECT_EQ(Names(), (std::vector<std::string>{"labels.mhd", "labels.raw"}));
  auto reader = itk::ImageFileReader<Mask>::New();
  reader->SetFileName(path);
  ASSERT_NO_THROW(reader->Update());
  const Mask* back = reader->GetOutput();
  EXPECT_EQ(back->GetLargestPossibleRegion().GetSize(), region.GetSize());
  EXPECT_EQ(back->GetPixel({{3, 2, 1}}), 7);
  EXPECT_EQ(back->GetPixel({{1, 0, 0}}), 2);
  EXPECT_EQ(back->GetPixel({{0, 0, 0}}), 0);
}

// A writer of a tree of folders (pictures under "images", labels under "2")
// adds to the folders of those names that are there, replacing only the files
// it writes; a folder that is not there arrives whole. A Cancel adds nothing.
TEST_F(FileReplacement, AWriterOfFoldersJoinsTheFoldersThere)
{
  fs::create_directories(folder / "images");
  Put(Path("images/1.jpg"), "an old picture");
  Put(Path("images/notes.txt"), "the user's notes");
  const auto tree = [](const std::string& to, std::string&) {
    const fs::path at = fs::path(to).parent_path();
    fs::create_directories(at / "images");
    fs::create_directories(at / "2");
    Put((at / "images" / "1.jpg").string(), "picture 1");
    Put((at / "images" / "3.jpg").string(), "picture 3");
    Put((at / "2" / "1.png").string(), "label 2 of 1");
    return true;
  };
  const auto files = [this] {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      found.push_back(fs::relative(entry.path(), folder).string() +
                      (entry.is_directory() ? "/" : " = " + Bytes(entry.path().string())));
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto before = files();
  std::string error;
  EXPECT_EQ(WriteThroughTemporary(Path("images"), tree, [](double) { return false; }, 0, error),
            WriteOutcome::Cancelled);
  EXPECT_EQ(files(), before);
  ASSERT_EQ(WriteThroughTemporary(Path("images"), tree, [](double) { return true; }, 0, error), WriteOutcome::Written)
      << error;
  EXPECT_EQ(files(), (std::vector<std::string>{"2/", "2/1.png = label 2 of 1", "images/", "images/1.jpg = picture 1",
                                               "images/3.jpg = picture 3", "images/notes.txt = the user's notes"}));
}

// A writer of several files that fails names a file of its temporary folder;
// the message the caller gets names that file in the user's folder.
TEST_F(FileReplacement, AFailedWriteNamesTheUsersFolder)
{
  const auto series = [](const std::string& to, std::string& error) {
    const fs::path at = fs::path(to).parent_path();
    Put(to, "slice 0");
    error = "cannot write " + (at / "image003.dcm").string() + " after " + to;
    return false;
  };
  std::string error;
  EXPECT_EQ(WriteThroughTemporary(Path("image000.dcm"), series, [](double) { return true; }, 0, error),
            WriteOutcome::Failed);
  EXPECT_EQ(error, "cannot write " + Path("image003.dcm") + " after " + Path("image000.dcm"));
  EXPECT_TRUE(Names().empty());
}

TEST_F(FileReplacement, AFolderThatCannotBeWrittenIsAFailure)
{
  std::string error;
  int asked = 0;
  EXPECT_EQ(WriteThroughTemporary(Path("missing/labels.nii"), SlowWriter("x"), [&](double) { return ++asked, true; },
                                  1, error),
            WriteOutcome::Failed);
  EXPECT_EQ(asked, 0);
  EXPECT_NE(error.find("missing"), std::string::npos);
}

}  // namespace
