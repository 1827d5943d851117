// Loading sections from pyramid BMP files into the colour volume, the manual
// corrections of a section transform, and slice moves.

#include "SectionLoading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

itk::RGBPixel<unsigned char> Rgb(unsigned char r, unsigned char g, unsigned char b)
{
  itk::RGBPixel<unsigned char> p;
  p[0] = r;
  p[1] = g;
  p[2] = b;
  return p;
}

// Spacing and origin keep ITK's defaults of 1 and 0 unless a test sets them. A size of 0 x 0 is
// allowed and gives a picture without pixels.
SectionPicture::Pointer Picture(int w, int h, itk::RGBPixel<unsigned char> fill)
{
  auto p = SectionPicture::New();
  SectionPicture::RegionType region;
  region.SetSize(0, w);
  region.SetSize(1, h);
  p->SetRegions(region);
  p->Allocate();
  p->FillBuffer(fill);
  return p;
}

// A picture whose every pixel has its own colour.
SectionPicture::Pointer Gradient(int w, int h)
{
  auto p = Picture(w, h, Rgb(0, 0, 0));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      SectionPicture::IndexType idx;
      idx[0] = i;
      idx[1] = j;
      // Red tells the column and green the row. The values fit a byte up to 13 columns (20 * 12 +
      // 5 = 245) and 9 rows (30 * 8 + 7 = 247); a larger picture would wrap round and repeat
      // colours.
      p->SetPixel(idx, Rgb(static_cast<unsigned char>(20 * i + 5), static_cast<unsigned char>(30 * j + 7), 99));
    }
  return p;
}

class SectionFiles : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The test's own name is part of the path, so tests of this class do not meet in one folder.
    folder = fs::temp_directory_path() /
             ("vexalo-sections-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Writes the picture as a pyramid file with square pixels and returns its full path. The check
  // is an EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  std::string Write(const std::string& name, SectionPicture::Pointer picture, float pixelSize)
  {
    const std::string path = (folder / name).string();
    PyramidBMP writer;
    EXPECT_TRUE(writer.WriteBMP(path.c_str(), picture, pixelSize, pixelSize));
    return path;
  }

  // Reads a file back as the reference for comparisons. Tests that compare with this picture
  // instead of the one they wrote do not depend on how storing may alter colours.
  static SectionPicture::Pointer ReadLevel0(const std::string& path)
  {
    auto p = SectionPicture::New();
    PyramidBMP reader;
    EXPECT_TRUE(reader.ReadBMP(path.c_str(), p));
    return p;
  }

  fs::path folder;
};

// GetPixel does not check the index, so callers must stay inside the volume. The same holds for
// the two helpers that follow.
itk::RGBPixel<unsigned char> Voxel(const SectionColourVolume* v, int x, int y, int z)
{
  SectionColourVolume::IndexType i;
  i[0] = x;
  i[1] = y;
  i[2] = z;
  return v->GetPixel(i);
}

// In the mask 0 marks a voxel covered by the section's picture and 1 marks one that is not.
unsigned char MaskAt(const SectionMaskVolume* v, int x, int y, int z)
{
  SectionMaskVolume::IndexType i;
  i[0] = x;
  i[1] = y;
  i[2] = z;
  return v->GetPixel(i);
}

itk::RGBPixel<unsigned char> PixelAt(const SectionPicture* p, int i, int j)
{
  SectionPicture::IndexType idx;
  idx[0] = i;
  idx[1] = j;
  return p->GetPixel(idx);
}

// The largest pixel size and the largest pixel count are found separately for each axis,
// multiplied, and divided by the voxel size. In the first case the width is 8 * 1200 / 8 = 1200,
// although the 1200 pixels belong to the level with pixel size 5. Fractions are dropped, so 100 /
// 3 gives 33, and an empty list gives a plane of 0 x 0.
TEST(SectionLoading, PlaneSizeTakesEachMaximumOnItsOwn)
{
  struct Case {
    std::vector<SectionLevel> levels;
    float sx, sy;
    unsigned long nx, ny;
  };
  const Case cases[] = {
      {{{8, 8, 1000, 800}, {5, 5, 1200, 600}}, 8, 8, 1200, 800},
      {{{1, 1, 100, 60}}, 3, 3, 33, 20},
      {{{2.24f, 2.24f, 2000, 1500}}, 2.24f, 2.24f, 2000, 1500},
      {{}, 8, 8, 0, 0},
  };
  for (const Case& c : cases) {
    const auto size = StackPlaneSize(c.levels, c.sx, c.sy);
    EXPECT_EQ(size[0], c.nx);
    EXPECT_EQ(size[1], c.ny);
  }
  // The count is 5,000,000,000 voxels at 8 bytes each. The voxel count alone is already beyond 32
  // bits, so the product has to be formed in a 64-bit type.
  EXPECT_EQ(StackBytes(1000, 1000000, 5), 40000000000ull);
}

// In the plane the origin is half a voxel, 8 / 2 = 4 and 6 / 2 = 3, which puts the outer edge of
// the first voxel at 0. Along the stack the origin is 0. The fill value goes to the colours only;
// the mask starts at 1, uncovered, whichever fill is used.
TEST(SectionLoading, AllocatedStackGeometryAndFill)
{
  for (unsigned char fill : {255, 0}) {
    auto colour = SectionColourVolume::New();
    auto mask = SectionMaskVolume::New();
    AllocateStack(colour, mask, 4, 3, 2, 8.0f, 6.0f, 10.0f, fill);
    EXPECT_EQ(colour->GetLargestPossibleRegion().GetSize(2), 2u);
    EXPECT_DOUBLE_EQ(colour->GetOrigin()[0], 4.0);
    EXPECT_DOUBLE_EQ(colour->GetOrigin()[1], 3.0);
    EXPECT_DOUBLE_EQ(colour->GetOrigin()[2], 0.0);
    EXPECT_DOUBLE_EQ(colour->GetSpacing()[2], 10.0);
    EXPECT_EQ(mask->GetLargestPossibleRegion(), colour->GetLargestPossibleRegion());
    EXPECT_EQ(Voxel(colour, 3, 2, 1), Rgb(fill, fill, fill));
    EXPECT_EQ(MaskAt(mask, 0, 0, 0), 1);
  }
}

// A mask on the stack's region is kept with its labels; a missing one, or one
// of another size (a stack loaded again larger), gives way to ones on the
// stack's grid.
TEST(SectionLoading, TheMaskIsFittedToTheStack)
{
  auto colour = SectionColourVolume::New();
  auto fitting = SectionMaskVolume::New();
  AllocateStack(colour, fitting, 4, 3, 2, 8.0f, 6.0f, 10.0f, 0);
  fitting->FillBuffer(7);
  // The very same object must come back, not an equal copy, so labels already drawn in it survive.
  EXPECT_EQ(MaskFittingStack(fitting, colour), fitting);
  EXPECT_EQ(MaskAt(fitting, 3, 2, 1), 7);

  auto smaller = SectionMaskVolume::New();
  // This mask matches in the plane and is one slice short, so the depth has to be compared too. It
  // is filled with 0, so the 1s expected below can only come from a newly made mask.
  smaller->SetRegions(SectionMaskVolume::RegionType(SectionMaskVolume::SizeType{{4, 3, 1}}));
  smaller->Allocate(true);
  for (const SectionMaskVolume::Pointer& old : {smaller, SectionMaskVolume::Pointer()}) {
    const SectionMaskVolume::Pointer fitted = MaskFittingStack(old, colour);
    ASSERT_TRUE(fitted);
    EXPECT_NE(fitted, old);
    EXPECT_EQ(fitted->GetLargestPossibleRegion(), colour->GetLargestPossibleRegion());
    EXPECT_DOUBLE_EQ(fitted->GetOrigin()[0], 4.0);
    EXPECT_DOUBLE_EQ(fitted->GetSpacing()[2], 10.0);
    EXPECT_EQ(MaskAt(fitted, 0, 0, 0), 1);
    EXPECT_EQ(MaskAt(fitted, 3, 2, 1), 1);
  }
}

// Only the outermost pixels count, each of them once, even where a picture is so thin that its
// edges coincide. A picture without pixels gives black instead of a division by zero.
TEST(SectionLoading, BackgroundIsTheMeanOfTheFrame)
{
  EXPECT_EQ(SectionBackgroundColor(Picture(5, 4, Rgb(255, 255, 255))), Rgb(255, 255, 255));
  EXPECT_EQ(SectionBackgroundColor(Picture(0, 0, Rgb(9, 9, 9))), Rgb(0, 0, 0));
  // 3 x 3: the eight frame pixels are 10, the centre 250 does not count.
  auto p = Picture(3, 3, Rgb(10, 20, 30));
  SectionPicture::IndexType centre;
  centre[0] = 1;
  centre[1] = 1;
  p->SetPixel(centre, Rgb(250, 250, 250));
  EXPECT_EQ(SectionBackgroundColor(p), Rgb(10, 20, 30));
  // One row: every pixel is on the frame once. (0 + 3 + 6) / 3 = 3.
  auto row = Picture(3, 1, Rgb(0, 0, 0));
  for (int i = 0; i < 3; ++i)
    row->SetPixel(SectionPicture::IndexType{{i, 0}}, Rgb(static_cast<unsigned char>(3 * i), 0, 0));
  EXPECT_EQ(SectionBackgroundColor(row), Rgb(3, 0, 0));
}

// Follows the whole loading path: the header gives pixel size and dimensions, these give the plane
// size, the stack is allocated, and the section is pasted into it. With pixels and voxels both of
// size 1 the plane is 8 x 6 like the picture, so voxel (x, y) must equal pixel (x, y).
TEST_F(SectionFiles, IdentitySectionTakesEveryVoxelFromThePicture)
{
  const std::string path = Write("cut0.p.bmp", Gradient(8, 6), 1.0f);
  float px = 0, py = 0;
  int w = 0, h = 0;
  PyramidBMP reader;
  ASSERT_TRUE(reader.ReadHeader(path.c_str(), 1.0f, 1.0f, px, py, w, h));
  const auto plane = StackPlaneSize({{px, py, w, h}}, 1.0f, 1.0f);
  ASSERT_EQ(plane[0], 8u);
  ASSERT_EQ(plane[1], 6u);
  auto colour = SectionColourVolume::New();
  auto mask = SectionMaskVolume::New();
  AllocateStack(colour, mask, plane[0], plane[1], 1, 1.0f, 1.0f, 4.0f, 255);
  auto identity = SectionTransformType::New();
  std::ostringstream out;
  ASSERT_TRUE(AddSectionFromFile(path, colour, mask, 0, identity, out));
  EXPECT_EQ(out.str(), "Reading " + path + "\n");
  const auto read = ReadLevel0(path);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(Voxel(colour, x, y, 0), PixelAt(read, x, y)) << x << "," << y;
      EXPECT_EQ(MaskAt(mask, x, y, 0), 0);
    }
}

TEST_F(SectionFiles, ShiftedSectionLeavesBackgroundAndClearsOldCoverage)
{
  // White but for a patch in its left half, which the shifted footprint
  // leaves out, so both reads have a white background.
  auto picture = Picture(8, 4, Rgb(255, 255, 255));
  for (int j = 1; j < 3; ++j)
    for (int i = 1; i < 4; ++i)
      picture->SetPixel(SectionPicture::IndexType{{i, j}}, Rgb(10, 100, 50));
  const std::string path = Write("cut1.p.bmp", picture, 1.0f);
  auto colour = SectionColourVolume::New();
  auto mask = SectionMaskVolume::New();
  // The volume is filled with black, so white voxels in slice 1 can only come from the picture or
  // its background colour, not from the fill.
  AllocateStack(colour, mask, 8, 4, 2, 1.0f, 1.0f, 1.0f, 0);
  std::ostringstream out;
  auto identity = SectionTransformType::New();
  // This first load covers the whole slice and sets its mask to 0. The second load must therefore
  // set the right half back to 1 and not merely leave it alone.
  ASSERT_TRUE(AddSectionFromFile(path, colour, mask, 1, identity, out));
  EXPECT_EQ(MaskAt(mask, 7, 2, 1), 0);
  EXPECT_EQ(Voxel(colour, 1, 1, 1), Rgb(10, 100, 50));

  // Half the volume width on the picture's side: the right half of the slice
  // maps beyond the picture.
  auto half = SectionTransformType::New();
  // The arguments are centre x and y, angle, then shift x and y. The transform leads from the
  // slice to the picture, so slice column x reads picture column x + 4: columns 0 to 3 read 4 to
  // 7, and columns 4 to 7 fall outside.
  PlaceTransform(half, 0, 0, 0, 4, 0);
  ASSERT_TRUE(AddSectionFromFile(path, colour, mask, 1, half, out));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      if (x < 4) {
        EXPECT_EQ(MaskAt(mask, x, y, 1), 0) << x << "," << y;
      } else {
        EXPECT_EQ(MaskAt(mask, x, y, 1), 1) << x << "," << y;
        EXPECT_EQ(Voxel(colour, x, y, 1), Rgb(255, 255, 255));
      }
    }
  EXPECT_EQ(Voxel(colour, 1, 1, 1), Rgb(255, 255, 255));  // picture column 5
  // The other slice keeps the fill value.
  EXPECT_EQ(Voxel(colour, 2, 2, 0), Rgb(0, 0, 0));
  EXPECT_EQ(MaskAt(mask, 2, 2, 0), 1);
}

// One path holds a file that is no pyramid and the other does not exist. In both cases the fill
// colour and the mask value 1 must survive, so a slice may be cleared only after its file has been
// read.
TEST_F(SectionFiles, UnreadableSectionLeavesTheSliceUntouched)
{
  const std::string jpeg = (folder / "photo.jpg").string();
  std::ofstream(jpeg) << "\xff\xd8\xff\xe0 not a pyramid";
  auto colour = SectionColourVolume::New();
  auto mask = SectionMaskVolume::New();
  AllocateStack(colour, mask, 3, 3, 1, 1.0f, 1.0f, 1.0f, 255);
  std::ostringstream out;
  auto identity = SectionTransformType::New();
  for (const std::string& path : {jpeg, (folder / "missing.p.bmp").string()}) {
    EXPECT_FALSE(AddSectionFromFile(path, colour, mask, 0, identity, out));
    EXPECT_EQ(Voxel(colour, 1, 1, 0), Rgb(255, 255, 255));
    EXPECT_EQ(MaskAt(mask, 1, 1, 0), 1);
  }
}

// The result holds the x and y of the shifted plane origin, then width and height. The origin is
// half a voxel, 1, so x is 1 - 3 = -2 and y is 1 + 7 = 8; the size is 10 * 2 = 20 by 5 * 2 = 10.
TEST(SectionLoading, FootprintOfTheSlicePlane)
{
  auto colour = SectionColourVolume::New();
  auto mask = SectionMaskVolume::New();
  AllocateStack(colour, mask, 10, 5, 1, 2.0f, 2.0f, 1.0f, 0);
  auto t = SectionTransformType::New();
  PlaceTransform(t, 0, 0, 0, -3, 7);
  const auto f = SectionFootprint(colour, t);
  EXPECT_FLOAT_EQ(f[0], 1.0f - 3.0f);
  EXPECT_FLOAT_EQ(f[1], 1.0f + 7.0f);
  EXPECT_FLOAT_EQ(f[2], 20.0f);
  EXPECT_FLOAT_EQ(f[3], 10.0f);
}

TEST(SectionLoading, PasteCoversExactlyThePixelsThatReachTheTurnedPicture)
{
  // A turned, shifted picture of one colour on a larger plane: a plane pixel
  // takes it, and its mask 0, exactly when the picture index nearest to its
  // mapped centre lies inside the picture; the rest keeps what it had (or,
  // for a section slice, takes the background with mask 1).
  auto picture = Picture(12, 7, Rgb(40, 90, 160));
  // Unequal pixel sizes make a mix-up of the two axes visible.
  const double spacing[2] = {0.75, 1.25};
  picture->SetSpacing(spacing);
  auto t = SectionTransformType::New();
  PlaceTransform(t, 6, 4, 0.6, -9.5, -6.25);
  for (bool keepUncovered : {true, false}) {
    auto colour = SectionColourVolume::New();
    auto mask = SectionMaskVolume::New();
    AllocateStack(colour, mask, 40, 30, 2, 0.5f, 0.5f, 1.0f, 7);
    PasteSection(colour, mask, 1, picture, t, keepUncovered);
    int covered = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        // The plane pixel's centre, mapped into the picture and rounded to its nearest index.
        const double px = 0.25 + 0.5 * x, py = 0.25 + 0.5 * y;
        const double c = std::cos(0.6), s = std::sin(0.6);
        // The test works out the mapping by itself: turn about the centre (6, 4), then add the
        // shift (-9.5, -6.25). The 0.25 above is half of the 0.5 voxel size.
        const double qx = c * (px - 6) - s * (py - 4) + 6 - 9.5;
        const double qy = s * (px - 6) + c * (py - 4) + 4 - 6.25;
        // Rounding has to use floor because positions left of or above the picture are negative.
        // For qx = -0.6 the sum is -0.8 + 0.5 = -0.3, and floor gives -1, outside; a plain cast
        // would give 0 and count the pixel as covered.
        const long i = static_cast<long>(std::floor(qx / 0.75 + 0.5));
        const long j = static_cast<long>(std::floor(qy / 1.25 + 0.5));
        const bool inside = i >= 0 && i < 12 && j >= 0 && j < 7;
        covered += inside;
        // Without keepUncovered the rest takes the background, the mean of the picture's frame.
        // The picture has a single colour, so that equals the picture's own, and only the mask
        // tells the two areas apart.
        const auto expected = inside ? Rgb(40, 90, 160) : keepUncovered ? Rgb(7, 7, 7) : Rgb(40, 90, 160);
        const unsigned char expectedMask = inside ? 0 : 1;
        ASSERT_EQ(Voxel(colour, x, y, 1), expected) << x << ", " << y << " keep " << keepUncovered;
        ASSERT_EQ(MaskAt(mask, x, y, 1), expectedMask) << x << ", " << y;
        // The paste goes to slice 1, so slice 0 must keep its fill value of 7.
        ASSERT_EQ(Voxel(colour, x, y, 0), Rgb(7, 7, 7));
      }
    // Both areas must hold more than 100 of the 1200 plane pixels; otherwise the loop could pass
    // with hardly anything covered or left out.
    EXPECT_GT(covered, 100);
    EXPECT_LT(covered, 40 * 30 - 100);
  }
}

SectionTransformType::InputPointType Point(double x, double y)
{
  SectionTransformType::InputPointType p;
  p[0] = x;
  p[1] = y;
  return p;
}

// The result is a new transform centred on the given point. Without a rotation the centre has no
// effect on the mapping, so the translation is exactly the step.
TEST(SectionCorrection, ShiftFromTheIdentityRecentresOnTheVolume)
{
  auto section = SectionTransformType::New();
  const auto c = Point(41, 31);
  auto n = ShiftedTransform(section, c, -10, 0);
  EXPECT_DOUBLE_EQ(n->GetCenter()[0], 41);
  EXPECT_DOUBLE_EQ(n->GetCenter()[1], 31);
  EXPECT_NEAR(n->GetAngle(), 0, 1e-12);
  EXPECT_NEAR(n->GetTranslation()[0], -10, 1e-9);
  EXPECT_NEAR(n->GetTranslation()[1], 0, 1e-9);
}

// The step is added after the section's own mapping, so it is not turned by the section's angle.
// Moving the centre from k to c without changing the mapping means the translation must also take
// up (k - c) - R(k - c), where R is the rotation. Comparing mapped points checks this without
// fixing the individual parameters.
TEST(SectionCorrection, ShiftAddsTheStepOnThePictureSide)
{
  struct Case {
    double angle, cx, cy, tx, ty;
  };
  const Case cases[] = {{0.4, 3, -2, 5, 1}, {7.0, 10, 10, 0, 0}, {-2.5, 0, 0, -4, 8}};
  const auto c = Point(20, 12);
  for (const Case& k : cases) {
    auto s = SectionTransformType::New();
    PlaceTransform(s, k.cx, k.cy, k.angle, k.tx, k.ty);
    auto n = ShiftedTransform(s, c, 2.5, -6);
    EXPECT_DOUBLE_EQ(n->GetCenter()[0], 20);
    // The angle is the same rotation, brought into -pi .. pi.
    EXPECT_NEAR(std::remainder(n->GetAngle() - k.angle, 2 * M_PI), 0, 1e-9);
    EXPECT_LE(std::fabs(n->GetAngle()), M_PI + 1e-12);
    for (const auto& p : {Point(0, 0), Point(13, -7), Point(100, 50)}) {
      const auto a = n->TransformPoint(p), b = s->TransformPoint(p);
      EXPECT_NEAR(a[0], b[0] + 2.5, 1e-9);
      EXPECT_NEAR(a[1], b[1] - 6, 1e-9);
    }
    // The opposite step restores the mapping.
    auto back = ShiftedTransform(n, c, -2.5, 6);
    const auto a = back->TransformPoint(Point(9, 4)), b = s->TransformPoint(Point(9, 4));
    EXPECT_NEAR(a[0], b[0], 1e-9);
    EXPECT_NEAR(a[1], b[1], 1e-9);
  }
  auto seven = SectionTransformType::New();
  PlaceTransform(seven, 0, 0, 7.0, 0, 0);
  // 7 radians is more than a full turn, so the angle comes back as 7 - 6.2832 = 0.7168.
  EXPECT_NEAR(ShiftedTransform(seven, c, 1, 1)->GetAngle(), 7.0 - 2 * M_PI, 1e-9);
}

TEST(SectionCorrection, TurnRotatesTheSectionMappingAboutTheCentre)
{
  auto s = SectionTransformType::New();
  PlaceTransform(s, 4, 4, 0.3, 1, -2);
  const auto c = Point(10, 8);
  // Minus five degrees in radians, about -0.0873, so the new angle is about 0.2127.
  const double alpha = -5 * 0.0174533;
  auto n = TurnedTransform(s, c, alpha);
  EXPECT_NEAR(n->GetAngle(), 0.3 + alpha, 1e-9);
  for (const auto& p : {Point(0, 0), Point(13, -7)}) {
    const auto q = s->TransformPoint(p);
    const double dx = q[0] - c[0], dy = q[1] - c[1];
    // The turn acts on the point that the section's transform has already mapped, about c in the
    // picture's coordinates. The angles simply add up, but the translation changes as well,
    // because the old centre (4, 4) is not c.
    const auto got = n->TransformPoint(p);
    EXPECT_NEAR(got[0], std::cos(alpha) * dx - std::sin(alpha) * dy + c[0], 1e-9);
    EXPECT_NEAR(got[1], std::sin(alpha) * dx + std::cos(alpha) * dy + c[1], 1e-9);
  }
}

// Slice z holds 10 * (z + 1) throughout, so the list of values shows the order of the slices. The
// value fits a byte up to a depth of 25.
SectionMaskVolume::Pointer Layers(int depth)
{
  auto v = SectionMaskVolume::New();
  SectionMaskVolume::RegionType region;
  region.SetSize(0, 2);
  region.SetSize(1, 3);
  region.SetSize(2, depth);
  v->SetRegions(region);
  v->Allocate();
  for (int z = 0; z < depth; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x)
        v->SetPixel({{x, y, z}}, static_cast<unsigned char>(10 * (z + 1)));
  return v;
}

// Reduces a volume to one number per slice, taken from its first voxel and compared with the one
// at (1, 2). The plane must therefore be at least 2 x 3, as Layers makes it.
std::vector<int> SliceValues(const SectionMaskVolume* v)
{
  std::vector<int> values;
  for (unsigned z = 0; z < v->GetLargestPossibleRegion().GetSize(2); ++z) {
    const int first = v->GetPixel({{0, 0, static_cast<long>(z)}});
    // Every voxel of a slice must agree.
    EXPECT_EQ(v->GetPixel({{1, 2, static_cast<long>(z)}}), first);
    values.push_back(first);
  }
  return values;
}

TEST(SectionSlices, SwapRemoveAndInsert)
{
  auto v = Layers(3);
  // The swap works in place and the order of the two indices does not matter, so the call with (1,
  // 0) undoes this one.
  SwapSlices(v.GetPointer(), 0, 1);
  EXPECT_EQ(SliceValues(v), (std::vector<int>{20, 10, 30}));
  SwapSlices(v.GetPointer(), 1, 0);
  EXPECT_EQ(SliceValues(v), (std::vector<int>{10, 20, 30}));
  SwapSlices(v.GetPointer(), 2, 3);  // outside: nothing
  EXPECT_EQ(SliceValues(v), (std::vector<int>{10, 20, 30}));

  // Removing and inserting return new volumes and leave v with its three slices, which is why the
  // calls that follow can all start from 10, 20, 30. An index outside the stack gives a null
  // pointer.
  EXPECT_EQ(SliceValues(WithoutSlice(v.GetPointer(), 1)), (std::vector<int>{10, 30}));
  EXPECT_EQ(SliceValues(WithoutSlice(v.GetPointer(), 2)), (std::vector<int>{10, 20}));
  EXPECT_FALSE(WithoutSlice(v.GetPointer(), 3));
  EXPECT_EQ(SliceValues(WithSliceAfter(v.GetPointer(), 0, static_cast<unsigned char>(255))),
            (std::vector<int>{10, 255, 20, 30}));
  // Inserting after the last index appends a slice at the end.
  EXPECT_EQ(SliceValues(WithSliceAfter(v.GetPointer(), 2, static_cast<unsigned char>(1))),
            (std::vector<int>{10, 20, 30, 1}));
  auto grown = WithSliceAfter(v.GetPointer(), 0, static_cast<unsigned char>(0));
  EXPECT_DOUBLE_EQ(grown->GetSpacing()[2], v->GetSpacing()[2]);
}

// The range is taken over the whole stack, not slice by slice: 10 becomes 0, 110 becomes 1000, and
// 35 becomes 1000 * (35 - 10) / 100 = 250. The pixels have equal channels, so their luminance is
// the level itself.
TEST(SectionSlices, LuminanceRescaledToThousand)
{
  auto colour = SectionColourVolume::New();
  auto mask = SectionMaskVolume::New();
  AllocateStack(colour, mask, 2, 1, 2, 1, 1, 1, 0);
  colour->SetPixel({{0, 0, 0}}, Rgb(10, 10, 10));
  colour->SetPixel({{1, 0, 0}}, Rgb(60, 60, 60));
  colour->SetPixel({{0, 0, 1}}, Rgb(110, 110, 110));
  colour->SetPixel({{1, 0, 1}}, Rgb(35, 35, 35));
  auto grey = RescaledLuminance(colour);
  EXPECT_NEAR(grey->GetPixel({{0, 0, 0}}), 0.0f, 1e-2);
  EXPECT_NEAR(grey->GetPixel({{0, 0, 1}}), 1000.0f, 1e-2);
  EXPECT_NEAR(grey->GetPixel({{1, 0, 1}}), 250.0f, 1e-1);
  EXPECT_EQ(grey->GetLargestPossibleRegion(), colour->GetLargestPossibleRegion());
}

TEST(SectionSlices, OneSliceOfTheGreyCopyFollowsItsColourSlice)
{
  auto colour = SectionColourVolume::New();
  auto mask = SectionMaskVolume::New();
  AllocateStack(colour, mask, 2, 1, 3, 1, 1, 1, 0);
  // The stack runs from 10 to 110, with both ends outside slice 2. Editing that slice within the
  // range leaves the scale unchanged, so level 85 becomes 1000 * 75 / 100 = 750.
  const int values[3][2] = {{10, 60}, {110, 35}, {50, 50}};
  for (int z = 0; z < 3; ++z)
    for (int x = 0; x < 2; ++x)
      colour->SetPixel({{x, 0, z}}, Rgb(values[z][x], values[z][x], values[z][x]));
  auto grey = RescaledLuminance(colour);

  // Within the stack's range: the slice is redone in place, as a fresh copy has it.
  colour->SetPixel({{0, 0, 2}}, Rgb(85, 85, 85));
  ASSERT_TRUE(UpdateLuminanceSlice(colour, grey, 2));
  EXPECT_NEAR(grey->GetPixel({{0, 0, 2}}), 750.0f, 1e-2);
  auto fresh = RescaledLuminance(colour);
  for (int z = 0; z < 3; ++z)
    for (int x = 0; x < 2; ++x)
      EXPECT_NEAR(grey->GetPixel({{x, 0, z}}), fresh->GetPixel({{x, 0, z}}), 1e-3) << x << " " << z;

  // Beyond the range, another slice, a copy without its scale, another grid:
  // refused with the copy untouched, so the caller makes a new copy.
  colour->SetPixel({{1, 0, 2}}, Rgb(200, 200, 200));
  EXPECT_FALSE(UpdateLuminanceSlice(colour, grey, 2));
  EXPECT_NEAR(grey->GetPixel({{1, 0, 2}}), 400.0f, 1e-2);
  EXPECT_FALSE(UpdateLuminanceSlice(colour, grey, 3));
  auto unscaled = SectionGreyVolume::New();
  unscaled->SetRegions(colour->GetLargestPossibleRegion());
  unscaled->Allocate(true);
  EXPECT_FALSE(UpdateLuminanceSlice(colour, unscaled, 0));
  auto other = SectionColourVolume::New();
  // This stack of 1 x 2 x 3 has as many voxels as the one of 2 x 1 x 3, so comparing totals would
  // not be enough; the regions themselves must differ.
  AllocateStack(other, mask, 1, 2, 3, 1, 1, 1, 0);
  EXPECT_FALSE(UpdateLuminanceSlice(other, grey, 0));
  // A volume made from the copy carries its dictionary, but is no copy.
  auto derived = SectionGreyVolume::New();
  derived->SetRegions(grey->GetLargestPossibleRegion());
  derived->Allocate(true);
  derived->SetMetaDataDictionary(grey->GetMetaDataDictionary());
  // Level 50 brings the colours back into the range, so the refusal that follows can only be due
  // to the derived volume. The last call makes the same update on the real copy and succeeds.
  colour->SetPixel({{1, 0, 2}}, Rgb(50, 50, 50));
  EXPECT_FALSE(UpdateLuminanceSlice(colour, derived, 2));
  EXPECT_TRUE(UpdateLuminanceSlice(colour, grey, 2));
}

// After a one-section edit the grey copy must be what a reload makes: the
// luminance of every voxel scaled over the stack's range as it now is.
TEST(SectionSlices, GreyCopyAfterAnEditEqualsAFreshOne)
{
  struct Case {
    const char* what;
    int before[3][2];
    int slice;
    int after[2];
  };
  // The cases differ in whether the range changes. In the first it shrinks from 10..110 to 10..85,
  // so level 35 in the edited section must become 1000 * 25 / 75 = 333.3. In the fourth another
  // section still holds 110, so the range stays as it was.
  const Case cases[] = {
      {"the only brightest section dims", {{10, 60}, {110, 35}, {50, 50}}, 1, {85, 35}},
      {"the only darkest section brightens", {{10, 60}, {110, 35}, {50, 50}}, 0, {40, 60}},
      {"both ends leave with one section", {{10, 110}, {60, 35}, {50, 50}}, 0, {40, 70}},
      {"another section keeps the brightest", {{10, 110}, {110, 35}, {50, 50}}, 1, {85, 35}},
      {"an inner section changes", {{10, 60}, {110, 35}, {50, 50}}, 2, {20, 90}},
  };
  for (const auto& c : cases) {
    auto colour = SectionColourVolume::New();
    auto mask = SectionMaskVolume::New();
    AllocateStack(colour, mask, 2, 1, 3, 1, 1, 1, 0);
    for (int z = 0; z < 3; ++z)
      for (int x = 0; x < 2; ++x)
        colour->SetPixel({{x, 0, z}}, Rgb(c.before[z][x], c.before[z][x], c.before[z][x]));
    SectionGreyVolume::Pointer grey = RescaledLuminance(colour);
    // A plain copy of the levels after the edit, from which the expected range and values are
    // computed without the code under test.
    int levels[3][2];
    std::copy(&c.before[0][0], &c.before[0][0] + 6, &levels[0][0]);
    for (int x = 0; x < 2; ++x) {
      levels[c.slice][x] = c.after[x];
      colour->SetPixel({{x, 0, c.slice}}, Rgb(c.after[x], c.after[x], c.after[x]));
    }
    // As the window does: the slice alone when that suffices, else a new copy.
    if (!UpdateLuminanceSlice(colour, grey, c.slice))
      grey = RescaledLuminance(colour);
    const int lo = *std::min_element(&levels[0][0], &levels[0][0] + 6);
    const int hi = *std::max_element(&levels[0][0], &levels[0][0] + 6);
    for (int z = 0; z < 3; ++z)
      for (int x = 0; x < 2; ++x)
        EXPECT_NEAR(grey->GetPixel({{x, 0, z}}), 1000.0 * (levels[z][x] - lo) / (hi - lo), 0.05)
            << c.what << ": " << x << " " << z;
  }
}

// The flag true swaps columns, so column i takes column 4 - i, and false swaps rows, so row j
// takes row 2 - j. The file is rewritten four times and must match the first reading exactly, so
// no rewrite may cost any colour accuracy.
TEST_F(SectionFiles, MirrorsKeepThePixelSizeAndUndoThemselves)
{
  const std::string path = Write("cut2.p.bmp", Gradient(5, 3), 2.24f);
  const auto before = ReadLevel0(path);
  std::string error;
  ASSERT_TRUE(MirrorPyramidFile(path, true, error)) << error;
  auto across = ReadLevel0(path);
  EXPECT_FLOAT_EQ(static_cast<float>(across->GetSpacing()[0]), 2.24f);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(PixelAt(across, i, j), PixelAt(before, 4 - i, j)) << i << "," << j;
  // This second swap of columns undoes the first, so the next one is judged against the original
  // with only its rows swapped.
  ASSERT_TRUE(MirrorPyramidFile(path, true, error));
  ASSERT_TRUE(MirrorPyramidFile(path, false, error));
  auto down = ReadLevel0(path);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(PixelAt(down, i, j), PixelAt(before, i, 2 - j)) << i << "," << j;
  ASSERT_TRUE(MirrorPyramidFile(path, false, error));
  auto again = ReadLevel0(path);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(PixelAt(again, i, j), PixelAt(before, i, j));
  // The temporary file beside the original must be gone once a mirror has succeeded.
  EXPECT_FALSE(fs::exists(path + ".mirror-tmp"));
  // The scanned original stays beside it, untouched by the later mirrors.
  auto original = ReadLevel0(MirrorBackupPath(path));
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(PixelAt(original, i, j), PixelAt(before, i, j));
}

// Keeping the original comes before any rewriting, so when the copy fails the section file keeps
// its pixels and no temporary file is left behind.
TEST_F(SectionFiles, MirrorRefusesWhenTheOriginalCannotBeKept)
{
  const std::string path = Write("cut3.p.bmp", Gradient(5, 3), 2.24f);
  const auto before = ReadLevel0(path);
  // The copy's name is taken by a folder: nothing is rewritten.
  fs::create_directory(MirrorBackupPath(path));
  std::string error;
  EXPECT_FALSE(MirrorPyramidFile(path, true, error));
  EXPECT_NE(error.find("cannot keep a copy"), std::string::npos) << error;
  auto after = ReadLevel0(path);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(PixelAt(after, i, j), PixelAt(before, i, j));
  EXPECT_FALSE(fs::exists(path + ".mirror-tmp"));
}

// A file that is no pyramid must be refused with a message and its content left as it was. A
// missing file is refused as well.
TEST_F(SectionFiles, MirrorRefusesFilesItCannotRead)
{
  const std::string text = (folder / "notes.p.bmp").string();
  std::ofstream(text) << "plain text";
  std::string error;
  EXPECT_FALSE(MirrorPyramidFile(text, true, error));
  EXPECT_FALSE(error.empty());
  std::ifstream in(text);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "plain text");
  EXPECT_FALSE(MirrorPyramidFile((folder / "gone.p.bmp").string(), false, error));
}

}  // namespace
