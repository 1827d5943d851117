#pragma once
// Small DICOM series written by the program's own writer for the chooser,
// converter and second-image tests.

#include "DicomSeries.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fixtures {

// A volume of `size` voxels with value `first` + its linear index.
inline DicomVolume::Pointer CountingDicomVolume(std::array<unsigned, 3> size, float first,
                                                std::array<double, 3> spacing = {{1, 1, 1}},
                                                std::array<double, 3> origin = {{0, 0, 0}})
{
  auto v = DicomVolume::New();
  v->SetRegions(DicomVolume::RegionType(DicomVolume::SizeType{{size[0], size[1], size[2]}}));
  v->SetSpacing(spacing.data());
  v->SetOrigin(origin.data());
  v->Allocate();
  const size_t n = v->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    v->GetBufferPointer()[i] = first + static_cast<float>(i);
  return v;
}

// Two series in one folder, each written as its own series (so with its own
// Series Instance UID) and renamed "a_..." and "b_...": 4 x 3 x 3 voxels from
// 10 up, and 4 x 3 x 2 voxels from 100 up.
inline void WriteTwoDicomSeries(const std::string& folder)
{
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  const struct {
    const char* prefix;
    unsigned slices;
    float first;
  } series[] = {{"a_", 3, 10.0f}, {"b_", 2, 100.0f}};
  for (const auto& s : series) {
    const fs::path scratch = fs::path(folder) / (std::string(s.prefix) + "scratch");
    ASSERT_EQ(WriteDicomSeries(scratch.string(), CountingDicomVolume({4, 3, s.slices}, s.first).GetPointer()).error,
              "");
    for (const auto& file : fs::directory_iterator(scratch))
      fs::rename(file.path(), fs::path(folder) / (s.prefix + file.path().filename().string()));
    fs::remove(scratch);
  }
}

// The position in `list` of the series with `files` files.
inline size_t SeriesWithFiles(const DicomSeriesList& list, size_t files)
{
  for (size_t i = 0; i < list.files.size(); ++i)
    if (list.files[i].size() == files)
      return i;
  ADD_FAILURE() << "no series of " << files << " files";
  return 0;
}

// A fresh temporary folder with "two" (the series of WriteTwoDicomSeries) and
// "empty" (no files in it); removed with everything in it at the end.
struct TwoSeriesFolders {
  std::string root, two, empty;
  DicomSeriesList list;  // the series of "two" in the finder's order

  TwoSeriesFolders()
  {
    namespace fs = std::filesystem;
    root = (fs::temp_directory_path() / ("vexalo-two-series-" + std::to_string(::getpid()))).string();
    fs::remove_all(root);
    two = root + "/two";
    empty = root + "/empty";
    fs::create_directories(empty);
    WriteTwoDicomSeries(two);
    list = FindDicomSeries(two);
    EXPECT_EQ(list.uids.size(), 2u);
  }
  ~TwoSeriesFolders() { std::filesystem::remove_all(root); }
};

}  // namespace fixtures
