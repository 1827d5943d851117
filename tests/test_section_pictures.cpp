// The section picture writer: names, content and refused or failed writes.
#include "SectionPictures.h"

#include <itkImageFileReader.h>
#include <itkJPEGImageIO.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Picture = itk::Image<itk::RGBPixel<unsigned char>, 2>;

SectionPictureVolume::Pointer TwoSlices()
{
  auto v = SectionPictureVolume::New();
  v->SetRegions(SectionPictureVolume::SizeType{{16, 8, 2}});
  v->Allocate();
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 0; y < 8; ++y)
      for (unsigned x = 0; x < 16; ++x) {
        itk::RGBPixel<unsigned char> p;
        // Slice 0: bright top half; slice 1: dark top half.
        const unsigned char level = (y < 4) == (z == 0) ? 220 : 30;
        p.Fill(level);
        v->SetPixel({{x, y, z}}, p);
      }
  return v;
}

struct Folder {
  fs::path path;
  explicit Folder(const std::string& name) : path(fs::temp_directory_path() / ("vexalo_sections_" + name + "_" + std::to_string(::getpid())))
  {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
};

}  // namespace

TEST(SectionPictures, NamesFromTheFilenameCells)
{
  const struct {
    const char* cell;
    const char* name;
  } cases[] = {
      {"a/s1.p.bmp", "s1.jpg"},       {"C:\\data\\s3.jpg", "s3.jpg"}, {"plain", "plain.jpg"},
      {"x/.bashrc", "bashrc.jpg"},    {"dir/..", ""},                 {"", ""},
      {"/data/scan.v2.tif", "scan.v2.jpg"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SectionPictureName(c.cell), c.name) << c.cell;
  EXPECT_EQ(SectionPicturePaths({"a/s1.p.bmp", "", "b/s2.p.bmp"}, 0, 2, "/out"),
            (std::vector<std::string>{"/out/s1.jpg", "", "/out/s2.jpg"}));
}

TEST(SectionPictures, WritesEverySectionAsJpeg)
{
  Folder out("write");
  std::ostringstream log;
  std::string error;
  ASSERT_TRUE(WriteSectionPictures(TwoSlices(), 0, 1, {"a/s1.p.bmp", "a/s2.p.bmp"}, out.path.string(), false, log,
                                   error))
      << error;
  EXPECT_EQ(log.str(), "WriteSections\nwriting 0\nwriting 1\n");
  for (int i = 0; i < 2; ++i) {
    const fs::path file = out.path / ("s" + std::to_string(i + 1) + ".jpg");
    ASSERT_TRUE(fs::exists(file));
    auto io = itk::JPEGImageIO::New();
    EXPECT_TRUE(io->CanReadFile(file.c_str()));
    auto reader = itk::ImageFileReader<Picture>::New();
    reader->SetFileName(file.string());
    reader->Update();
    const Picture* picture = reader->GetOutput();
    EXPECT_EQ(picture->GetLargestPossibleRegion().GetSize(), (Picture::SizeType{{16, 8}}));
    // Row 0 of the slice is the picture's top row; JPEG keeps levels within a few steps.
    const int top = picture->GetPixel({{8, 1}})[0], bottom = picture->GetPixel({{8, 6}})[0];
    EXPECT_NEAR(top, i == 0 ? 220 : 30, 12);
    EXPECT_NEAR(bottom, i == 0 ? 30 : 220, 12);
  }

  // Nothing before a full load: only the title line.
  std::ostringstream none;
  EXPECT_TRUE(WriteSectionPictures(TwoSlices(), 0, -1, {}, out.path.string(), false, none, error));
  EXPECT_EQ(none.str(), "WriteSections\n");
}

TEST(SectionPictures, RefusedAndFailedWritesAreReported)
{
  Folder out("refuse");
  std::ostringstream log;
  std::string error;
  // An existing picture is kept unless replacing was allowed.
  const fs::path existing = out.path / "s1.jpg";
  std::ofstream(existing) << "keep";
  EXPECT_FALSE(WriteSectionPictures(TwoSlices(), 0, 1, {"s1.p.bmp", "s2.p.bmp"}, out.path.string(), false, log,
                                    error));
  EXPECT_NE(error.find("exists"), std::string::npos);
  EXPECT_EQ(fs::file_size(existing), 4u);

  // A section whose source is the target itself is never replaced.
  const std::string source = existing.string();
  EXPECT_FALSE(WriteSectionPictures(TwoSlices(), 0, 0, {source}, out.path.string(), true, log, error));
  EXPECT_NE(error.find("source"), std::string::npos);
  EXPECT_EQ(fs::file_size(existing), 4u);

  // A folder that does not exist: the write fails, reported, no exception.
  EXPECT_FALSE(WriteSectionPictures(TwoSlices(), 0, 1, {"s1.p.bmp", "s2.p.bmp"},
                                    (out.path / "missing").string(), true, log, error));
  EXPECT_NE(error.find("Cannot write"), std::string::npos) << error;

  // A row without a name stops the command at that section.
  EXPECT_FALSE(WriteSectionPictures(TwoSlices(), 0, 1, {"t1.p.bmp", ""}, out.path.string(), true, log, error));
  EXPECT_TRUE(fs::exists(out.path / "t1.jpg"));
  EXPECT_NE(error.find("Section 1"), std::string::npos);
}
