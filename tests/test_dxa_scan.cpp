// Reading DXA scan files written by the tests: the header fields, the
// samples' placement and scaling, and the refusal of broken files.
#include "DxaScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A scan file held as its fields, which Bytes() lays out for the reader. The defaults make a file
// that is accepted, so a test that changes one field tests just that field. The sample count has
// to match the two dimensions: 2 lines of 3 need 6 samples.
struct DxaFile {
  std::string description = "phantom";
  std::uint16_t numLines = 2, lineSize = 3;
  std::int16_t multiplier = 1;
  float sampleX = 0.5f, sampleY = 1.2f;
  std::vector<std::int16_t> samples{1, 2, 3, 4, 5, 6};

  // Overwrites sizeof(T) bytes in place, so T alone decides how wide a field is. The field has to
  // end within the string, because replace() would otherwise lengthen it and move the samples.
  template <typename T>
  static void Put(std::string& bytes, std::size_t at, T value)
  {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));  // the test machine is little-endian, like the files
    bytes.replace(at, sizeof(T), reinterpret_cast<const char*>(raw), sizeof(T));
  }

  std::string Bytes() const
  {
    // The header is 516 zero bytes and the samples follow directly. Fields that are not set below
    // therefore read as 0, like the "Version 0" that the log test expects.
    std::string bytes(516, '\0');
    // The count replaced equals the length of the cut text, so the header keeps its 516 bytes and
    // a long description stops before the field at 252.
    bytes.replace(0, std::min<std::size_t>(description.size(), 252), description.substr(0, 252));
    // The type is spelled out because a plain 0 is an int and would cover fewer than the eight
    // bytes.
    Put<std::int64_t>(bytes, 252, 0);
    Put(bytes, 262, numLines);
    Put(bytes, 264, lineSize);
    Put(bytes, 426, multiplier);
    Put(bytes, 430, sampleX);
    Put(bytes, 434, sampleY);
    for (std::int16_t s : samples) {
      // Low byte first. The cast to unsigned keeps sign bits out of the shift: -32766 is 0x8002
      // and is stored as 02, then 80.
      bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xff));
      bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
    }
    return bytes;
  }
};

// Runs the reader on bytes in memory. The log is handed over before the result is returned, so it
// is filled for refused files too.
bool Read(const std::string& bytes, float factor, DxaScanImages& out, std::string& error, std::string* log = nullptr)
{
  std::istringstream in(bytes);
  std::ostringstream printed;
  const bool ok = ReadDxaScan(in, factor, printed, out, error);
  if (log != nullptr)
    *log = printed.str();
  return ok;
}

float Value(const DxaScanImages& scan, long x, long y) { return scan.values->GetPixel({{x, y}}); }

}  // namespace

TEST(DxaScan, SamplesAreTheFileRasterTurnedHalfWayWithTheFilesSpacing)
{
  DxaScanImages scan;
  std::string error, log;
  ASSERT_TRUE(Read(DxaFile().Bytes(), 1.0f, scan, error, &log)) << error;
  const auto size = scan.values->GetLargestPossibleRegion().GetSize();
  EXPECT_EQ(size[0], 3u);
  EXPECT_EQ(size[1], 2u);
  // The half turn reverses the whole sequence: file sample i lands on pixel 5 - i, counted row by
  // row, so the first sample, 1, ends up at x 2, y 1.
  const float rows[2][3] = {{6, 5, 4}, {3, 2, 1}};
  for (long y = 0; y < 2; ++y)
    for (long x = 0; x < 3; ++x)
      EXPECT_EQ(Value(scan, x, y), rows[y][x]) << x << "," << y;
  // The expected spacing is the float widened to double, since 1.2f widened is not the double 1.2.
  EXPECT_DOUBLE_EQ(scan.values->GetSpacing()[0], static_cast<double>(0.5f));
  EXPECT_DOUBLE_EQ(scan.values->GetSpacing()[1], static_cast<double>(1.2f));
  EXPECT_EQ(scan.values->GetOrigin()[0], 0.0);
  EXPECT_EQ(scan.noData->GetLargestPossibleRegion().GetSize(), size);

  // 18 single fields, 4 arrays of 16, "Read" and the two image sizes.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 85);
  EXPECT_NE(log.find("description phantom\n"), std::string::npos);
  EXPECT_NE(log.find("sMultiplier 1\nVersion 0\nSampleX 0.5\nSampleY 1.2\n"), std::string::npos);
  EXPECT_NE(log.find("imageSizeDXA[0] 3\nimageSizeDXA[1] 2\n"), std::string::npos);
}

TEST(DxaScan, NoDataCodesAndScaling)
{
  DxaFile file;
  file.numLines = 1;
  file.lineSize = 4;
  file.multiplier = 100;
  file.samples = {250, -32766, -32767, -32768};  // reversed: x 3, 2, 1, 0
  DxaScanImages scan;
  std::string error;
  ASSERT_TRUE(Read(file.Bytes(), 1.104f, scan, error)) << error;
  // The comparison is exact, so the expected value repeats the float arithmetic in order: divide
  // by the multiplier, then apply the factor, about 2.76 here.
  EXPECT_EQ(Value(scan, 3, 0), 250.0f / 100.0f * 1.104f);
  // -32766 lies next to the no-data codes but is an ordinary sample and gets scaled. Only -32767
  // and -32768 become 0.
  EXPECT_EQ(Value(scan, 2, 0), -32766.0f / 100.0f * 1.104f);
  EXPECT_EQ(Value(scan, 1, 0), 0.0f);
  EXPECT_EQ(Value(scan, 0, 0), 0.0f);
  const unsigned char* missing = scan.noData->GetBufferPointer();
  // The mask holds 1 where the sample is missing. The 0 in the values cannot tell this, as a
  // measured 0 looks the same.
  EXPECT_EQ(std::vector<unsigned char>(missing, missing + 4), (std::vector<unsigned char>{1, 1, 0, 0}));

  // A description that fills its 252 bytes prints all of them and no more.
  file.description = std::string(260, 'd');
  std::string log;
  ASSERT_TRUE(Read(file.Bytes(), 1.0f, scan, error, &log));
  EXPECT_NE(log.find("description " + std::string(252, 'd') + "\ntime "), std::string::npos);
}

TEST(DxaScan, BrokenAndHostileFilesAreRefusedWithAReason)
{
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  auto with = [](auto change) {
    DxaFile file;
    change(file);
    return file.Bytes();
  };
  const std::string valid = DxaFile().Bytes();
  // Each reason is a piece of text the error has to contain. The header cut at 430 ends just
  // before sampleX, and the cut of 3 bytes removes one and a half samples. NaN needs its own case
  // because a test such as "x <= 0" is false for it. The huge case announces 65535 * 65535
  // samples, more than 32 bits of signed range can count, while the file holds six.
  const std::vector<Case> cases = {
      {"empty file", "", "header"},
      {"cut in the header", valid.substr(0, 430), "header"},
      {"cut in the samples", valid.substr(0, valid.size() - 3), "samples"},
      {"no lines", with([](DxaFile& f) { f.numLines = 0; }), "no samples"},
      {"no samples per line", with([](DxaFile& f) { f.lineSize = 0; }), "no samples"},
      {"zero sample size", with([](DxaFile& f) { f.sampleX = 0; }), "sample sizes"},
      {"negative sample size", with([](DxaFile& f) { f.sampleY = -1; }), "sample sizes"},
      {"sample size not a number", with([](DxaFile& f) { f.sampleX = std::numeric_limits<float>::quiet_NaN(); }), "sample sizes"},
      {"zero multiplier", with([](DxaFile& f) { f.multiplier = 0; }), "multiplier"},
      {"huge dimensions", with([](DxaFile& f) { f.numLines = f.lineSize = 65535; }), "samples"},
  };
  for (const Case& c : cases) {
    DxaScanImages scan;
    std::string error;
    EXPECT_FALSE(Read(c.bytes, 1.0f, scan, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    // A refusal leaves both images null, so a caller never sees a half-read scan.
    EXPECT_FALSE(scan.values) << c.name;
    EXPECT_FALSE(scan.noData) << c.name;
  }
}

TEST(DxaScan, ReaderOfAFile)
{
  ReadIMG reader;
  EXPECT_FALSE(reader.Read("/nonexistent/scan.img", 1.0f));
  EXPECT_FALSE(reader.error.empty());
  EXPECT_FALSE(reader.image);

  const std::string path = ::testing::TempDir() + "dxa_reader_test.img";
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // the reader opens the file.
  std::ofstream(path, std::ios::binary) << DxaFile().Bytes() << "trailing bytes are not read";
  ASSERT_TRUE(reader.Read(path, 2.0f)) << reader.error;
  // Pixel (0, 0) holds the last sample, 6, times the factor 2. Had the trailing bytes counted as
  // samples, another value would stand here.
  EXPECT_EQ(reader.image->GetPixel({{0, 0}}), 12.0f);
  EXPECT_EQ(reader.noDataMask->GetPixel({{0, 0}}), 0);
  std::remove(path.c_str());
}

TEST(DxaScan, ScaleFactorOfScanTypeAndModality)
{
  struct Case {
    const char* scanType;
    const char* modality;
    std::optional<float> factor;
  };
  // Only the exact modality "Bone Mineral Density" looks at the scan type, and an unknown type
  // then has no factor. Other modality texts give 1 whatever the type.
  const Case cases[] = {
      {"iDXA AP Spine", "Bone Mineral Density", 1.104f},
      {"iDXA femur", "Bone Mineral Density", 1.11f},
      {"iDXA Lateral Spine", "Bone Mineral Density", 1.13f},
      {"iDXA Total Body", "Bone Mineral Density", 1.111f},
      {"Prodigy AP Spine", "Bone Mineral Density", 1.13f},
      {"Prodigy Femur", "Bone Mineral Density", 1.14f},
      {"Prodigy Forearm", "Bone Mineral Density", 1.11f},
      {"Prodigy Total Body", "Bone Mineral Density", 1.2568f},
      {"iDXA Femur", "Bone Mineral Density", std::nullopt},  // letter case counts
      {"anything", "Bone Mineral Density", std::nullopt},
      {"Prodigy Total Body", "Attenuation coefficient", 1.0f},
      {"anything", "Attenuation coefficient", 1.0f},
      {"iDXA AP Spine", "bone mineral density", 1.0f},
  };
  for (const Case& c : cases) {
    const std::optional<float> factor = DxaScaleFactor(c.scanType, c.modality);
    // Has to stop the test on a mismatch, because *c.factor is read below.
    ASSERT_EQ(factor.has_value(), c.factor.has_value()) << c.scanType << " / " << c.modality;
    if (factor)
      EXPECT_EQ(*factor, *c.factor) << c.scanType << " / " << c.modality;
  }
}
