// Orientation correction: permuting and mirroring onto the identity direction
// keeps every voxel at its physical position.
#include "Orientation.h"

#include "FileGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Volume = itk::Image<float, 3>;
using Labels = itk::Image<unsigned char, 3>;
using Colour = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using Matrix = itk::Matrix<double, 3, 3>;

Matrix Rows(std::array<std::array<double, 3>, 3> rows)
{
  Matrix m;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      m[r][c] = rows[r][c];
  return m;
}

// A 4 x 3 x 2 volume whose voxel values code their own index.
template <typename TImage>
typename TImage::Pointer MakeVolume(const Matrix& direction, std::array<unsigned, 3> size = {{4, 3, 2}})
{
  auto image = TImage::New();
  typename TImage::SizeType s;
  for (unsigned d = 0; d < 3; ++d)
    s[d] = size[d];
  image->SetRegions(typename TImage::RegionType(s));
  typename TImage::SpacingType spacing;
  spacing[0] = 0.5;
  spacing[1] = 2.0;
  spacing[2] = 3.0;
  image->SetSpacing(spacing);
  typename TImage::PointType origin;
  origin[0] = 10;
  origin[1] = 20;
  origin[2] = 30;
  image->SetOrigin(origin);
  image->SetDirection(direction);
  image->Allocate();
  auto* p = image->GetBufferPointer();
  const size_t n = image->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<typename TImage::PixelType>(i);
  return image;
}

// Every result voxel stands where the input voxel with the same value stood.
template <typename TImage>
void ExpectSamePhysicalPositions(const TImage* input, const TImage* result)
{
  const auto inSize = input->GetLargestPossibleRegion().GetSize();
  const auto outRegion = result->GetLargestPossibleRegion();
  ASSERT_EQ(outRegion.GetNumberOfPixels(), input->GetLargestPossibleRegion().GetNumberOfPixels());
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_EQ(result->GetDirection()[r][c], r == c ? 1.0 : 0.0);
  const auto* values = result->GetBufferPointer();
  for (size_t i = 0; i < outRegion.GetNumberOfPixels(); ++i) {
    const size_t code = static_cast<size_t>(values[i]);
    typename TImage::IndexType in;
    in[0] = static_cast<long>(code % inSize[0]);
    in[1] = static_cast<long>((code / inSize[0]) % inSize[1]);
    in[2] = static_cast<long>(code / (inSize[0] * inSize[1]));
    const auto out = result->ComputeIndex(static_cast<typename TImage::OffsetValueType>(i));
    typename TImage::PointType before, after;
    input->TransformIndexToPhysicalPoint(in, before);
    result->TransformIndexToPhysicalPoint(out, after);
    for (unsigned d = 0; d < 3; ++d)
      ASSERT_NEAR(after[d], before[d], 1e-9) << "voxel " << i << " axis " << d;
  }
}

}  // namespace

TEST(Orientation, IdentityComesBackAsTheSameObject)
{
  Matrix identity;
  identity.SetIdentity();
  Volume::Pointer input = MakeVolume<Volume>(identity);
  Volume::Pointer result = OrientToIdentity<Volume>(input);
  EXPECT_EQ(result.GetPointer(), input.GetPointer());
  EXPECT_TRUE(PlanOrientation(identity).identity);
}

TEST(Orientation, PlansFollowTheLargestEntryOfEachRow)
{
  struct Case {
    const char* name;
    Matrix direction;
    std::array<unsigned, 3> order;
    std::array<bool, 3> flip;
  };
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  const Case cases[] = {
      {"mirrored x and y", Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), {{0, 1, 2}}, {{true, true, false}}},
      {"swapped x and y", Rows({{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}}), {{1, 0, 2}}, {{false, false, false}}},
      {"30 degrees about z", Rows({{{c30, -s30, 0}, {s30, c30, 0}, {0, 0, 1}}}), {{0, 1, 2}}, {{false, false, false}}},
      {"rounding", Rows({{{0.9999999, 0, 0}, {0, 1, 0}, {0, 0, 1}}}), {{0, 1, 2}}, {{false, false, false}}},
      // Off-diagonal entries that tie and beat the diagonal: the diagonal wins.
      {"tie", Rows({{{0.2, 0.6, 0.6}, {0, 1, 0}, {0, 0, 1}}}), {{0, 1, 2}}, {{false, false, false}}},
      // Rows 0 and 1 both pick column 1: order reset, flips kept.
      {"same column twice", Rows({{{0, -1, 0}, {0, 1, 0}, {0, 0, 1}}}), {{0, 1, 2}}, {{true, false, false}}},
      {"axial as coronal", Rows({{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}}), {{0, 2, 1}}, {{false, true, false}}},
  };
  for (const Case& c : cases) {
    const OrientationPlan plan = PlanOrientation(c.direction);
    EXPECT_FALSE(plan.identity) << c.name;
    EXPECT_EQ(plan.order, c.order) << c.name;
    EXPECT_EQ(plan.flip, c.flip) << c.name;
  }
}

TEST(Orientation, MirroredAxesKeepEveryVoxelInPlace)
{
  const Matrix direction = Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});
  Volume::Pointer input = MakeVolume<Volume>(direction);
  Volume::Pointer result = OrientToIdentity<Volume>(input);
  ASSERT_NE(result.GetPointer(), input.GetPointer());
  ExpectSamePhysicalPositions<Volume>(input, result);
  // The new origin is the physical point of the new first voxel: ox - sx (nx - 1), ...
  EXPECT_NEAR(result->GetOrigin()[0], 10 - 0.5 * 3, 1e-12);
  EXPECT_NEAR(result->GetOrigin()[1], 20 - 2.0 * 2, 1e-12);
  EXPECT_NEAR(result->GetOrigin()[2], 30, 1e-12);
  // The shared input is not touched.
  EXPECT_EQ(input->GetBufferPointer()[0], 0.0f);
  EXPECT_EQ(input->GetDirection()[0][0], -1.0);
}

TEST(Orientation, SoleOwnerIsMirroredInPlaceWithTheSameResult)
{
  for (const Matrix& direction : {Rows({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}), Rows({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}),
                                  Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}})}) {
    Volume::Pointer reference = MakeVolume<Volume>(direction, {{5, 3, 3}});
    Volume::Pointer copy = OrientToIdentity<Volume>(reference);
    Volume::Pointer owned = MakeVolume<Volume>(direction, {{5, 3, 3}});
    const Volume* object = owned.GetPointer();
    Volume::Pointer inPlace = OrientToIdentity<Volume>(std::move(owned));
    EXPECT_EQ(inPlace.GetPointer(), object);
    ExpectSamePhysicalPositions<Volume>(reference, inPlace);
    for (size_t i = 0; i < 45; ++i)
      EXPECT_EQ(inPlace->GetBufferPointer()[i], copy->GetBufferPointer()[i]);
  }
}

// Every exchange and mirroring of axes, on sizes that differ along each axis
// (and one of a single row and a single slice): the volume handed over is
// turned in place into the voxels, size, spacing and origin of the copy, and
// every voxel stands where it stood.
TEST(Orientation, SoleOwnerIsTurnedInPlaceForEveryExchangeOfAxes)
{
  const std::array<std::array<unsigned, 3>, 6> orders{
      {{{0, 1, 2}}, {{1, 0, 2}}, {{0, 2, 1}}, {{2, 1, 0}}, {{1, 2, 0}}, {{2, 0, 1}}}};
  for (const std::array<unsigned, 3>& size :
       {std::array<unsigned, 3>{{5, 3, 4}}, std::array<unsigned, 3>{{4, 6, 7}}, std::array<unsigned, 3>{{3, 1, 5}}})
    for (const auto& order : orders)
      for (unsigned signs = 0; signs < 8; ++signs) {
        // Physical axis r runs along index axis order[r].
        Matrix direction;
        direction.Fill(0);
        for (unsigned r = 0; r < 3; ++r)
          direction[r][order[r]] = (signs >> r) & 1 ? -1 : 1;
        if (PlanOrientation(direction).identity)
          continue;
        const std::string what = std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" +
                                 std::to_string(size[2]) + " order " + std::to_string(order[0]) +
                                 std::to_string(order[1]) + std::to_string(order[2]) + " signs " +
                                 std::to_string(signs);
        Volume::Pointer reference = MakeVolume<Volume>(direction, size);
        Volume::Pointer copy = OrientToIdentity<Volume>(reference);
        ASSERT_NE(copy.GetPointer(), reference.GetPointer()) << what;
        Volume::Pointer owned = MakeVolume<Volume>(direction, size);
        const Volume* object = owned.GetPointer();
        Volume::Pointer inPlace = OrientToIdentity<Volume>(std::move(owned));
        ASSERT_EQ(inPlace.GetPointer(), object) << what;
        ExpectSamePhysicalPositions<Volume>(reference, inPlace);
        EXPECT_EQ(inPlace->GetLargestPossibleRegion(), copy->GetLargestPossibleRegion()) << what;
        EXPECT_EQ(inPlace->GetBufferedRegion(), copy->GetBufferedRegion()) << what;
        EXPECT_EQ(inPlace->GetSpacing(), copy->GetSpacing()) << what;
        EXPECT_EQ(inPlace->GetOrigin(), copy->GetOrigin()) << what;
        EXPECT_EQ(inPlace->GetDirection(), copy->GetDirection()) << what;
        const size_t n = size_t(size[0]) * size[1] * size[2];
        EXPECT_TRUE(std::equal(copy->GetBufferPointer(), copy->GetBufferPointer() + n, inPlace->GetBufferPointer()))
            << what;
        Labels::Pointer labels = MakeVolume<Labels>(direction, size);
        Labels::Pointer labelsCopy = OrientToIdentity<Labels>(labels);
        Labels::Pointer labelsInPlace = OrientToIdentity<Labels>(MakeVolume<Labels>(direction, size));
        EXPECT_TRUE(std::equal(labelsCopy->GetBufferPointer(), labelsCopy->GetBufferPointer() + n,
                               labelsInPlace->GetBufferPointer()))
            << what;
      }
}

// A series handed over is turned frame by frame where it lies, into the
// voxels and grid of the copy a series still held elsewhere gets, for mirrored
// and for exchanged axes, of grey values and of colours.
TEST(Orientation, SeriesHandedOverIsTurnedWhereItLies)
{
  using Series = itk::Image<float, 4>;
  using ColourSeries = itk::Image<itk::RGBPixel<unsigned char>, 4>;
  const Matrix directions[] = {Rows({{{{-1, 0, 0}}, {{0, -1, 0}}, {{0, 0, 1}}}}),
                               Rows({{{{0, 0, -1}}, {{1, 0, 0}}, {{0, -1, 0}}}})};
  auto make = [](auto series, const Matrix& direction) {
    using S = typename decltype(series)::ObjectType;
    series->SetRegions(typename S::RegionType(typename S::SizeType{{5, 3, 4, 3}}));
    typename S::DirectionType d4;
    d4.SetIdentity();
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 3; ++c)
        d4[r][c] = direction[r][c];
    series->SetDirection(d4);
    const double origin[4] = {10, 20, 30, 5}, spacing[4] = {0.5, 0.75, 2, 1.5};
    series->SetOrigin(origin);
    series->SetSpacing(spacing);
    series->Allocate();
    for (size_t i = 0; i < 180; ++i)
      series->GetBufferPointer()[i] = typename S::PixelType(static_cast<unsigned char>(i));
    return series;
  };
  auto check = [&](auto kind, const Matrix& direction, const std::string& what) {
    using S = typename decltype(kind)::ObjectType;
    typename S::Pointer kept = make(S::New(), direction);
    const typename S::Pointer copy = OrientSeriesToIdentity<S>(kept);
    ASSERT_NE(copy.GetPointer(), kept.GetPointer()) << what;
    typename S::Pointer handed = make(S::New(), direction);
    const S* object = handed.GetPointer();
    const auto* voxels = handed->GetBufferPointer();
    const typename S::Pointer turned = OrientSeriesToIdentity<S>(std::move(handed));
    ASSERT_EQ(turned.GetPointer(), object) << what;
    EXPECT_EQ(turned->GetBufferPointer(), voxels) << what;
    EXPECT_EQ(turned->GetLargestPossibleRegion(), copy->GetLargestPossibleRegion()) << what;
    EXPECT_EQ(turned->GetBufferedRegion(), copy->GetBufferedRegion()) << what;
    EXPECT_EQ(turned->GetSpacing(), copy->GetSpacing()) << what;
    EXPECT_EQ(turned->GetOrigin(), copy->GetOrigin()) << what;
    EXPECT_EQ(turned->GetDirection(), copy->GetDirection()) << what;
    EXPECT_TRUE(std::equal(copy->GetBufferPointer(), copy->GetBufferPointer() + 180, turned->GetBufferPointer()))
        << what;
  };
  for (const Matrix& direction : directions) {
    const std::string what = "direction " + std::to_string(&direction - directions);
    check(Series::Pointer(), direction, what + ", grey");
    check(ColourSeries::Pointer(), direction, what + ", colour");
  }
}

TEST(Orientation, PermutedAndMirroredAxesForEveryPixelType)
{
  const Matrix swapped = Rows({{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}});
  const Matrix mixed = Rows({{{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}});
  for (const Matrix& direction : {swapped, mixed}) {
    Volume::Pointer grey = MakeVolume<Volume>(direction);
    ExpectSamePhysicalPositions<Volume>(grey, OrientToIdentity<Volume>(grey));
    Labels::Pointer labels = MakeVolume<Labels>(direction);
    ExpectSamePhysicalPositions<Labels>(labels, OrientToIdentity<Labels>(labels));
  }
  Volume::Pointer grey = MakeVolume<Volume>(swapped);
  Volume::Pointer result = OrientToIdentity<Volume>(grey);
  EXPECT_EQ(result->GetLargestPossibleRegion().GetSize()[0], 3u);
  EXPECT_EQ(result->GetLargestPossibleRegion().GetSize()[1], 4u);
  EXPECT_DOUBLE_EQ(result->GetSpacing()[0], 2.0);
  EXPECT_DOUBLE_EQ(result->GetSpacing()[1], 0.5);
  EXPECT_DOUBLE_EQ(result->GetOrigin()[0], 10);  // no flip: the origin stays

  // Colour voxels move as one.
  Colour::Pointer colour = Colour::New();
  colour->SetRegions(Colour::RegionType(Colour::SizeType{{2, 2, 1}}));
  colour->SetDirection(Rows({{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
  colour->Allocate();
  for (unsigned i = 0; i < 4; ++i)
    colour->GetBufferPointer()[i].Set(static_cast<unsigned char>(i), 10, static_cast<unsigned char>(100 + i));
  Colour::Pointer turned = OrientToIdentity<Colour>(colour);
  EXPECT_EQ(turned->GetBufferPointer()[0][0], 1);
  EXPECT_EQ(turned->GetBufferPointer()[0][2], 101);
  EXPECT_EQ(turned->GetBufferPointer()[1][0], 0);
  EXPECT_DOUBLE_EQ(turned->GetOrigin()[0], -1.0);
}

TEST(Orientation, RotationAndRoundingKeepDataAndOrigin)
{
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  for (const Matrix& direction : {Rows({{{c30, -s30, 0}, {s30, c30, 0}, {0, 0, 1}}}),
                                  Rows({{{0.9999999, 0, 0}, {0, 1, 0}, {0, 0, 1}}})}) {
    Volume::Pointer input = MakeVolume<Volume>(direction);
    Volume::Pointer result = OrientToIdentity<Volume>(input);
    ASSERT_NE(result.GetPointer(), input.GetPointer());
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 3; ++c)
        EXPECT_EQ(result->GetDirection()[r][c], r == c ? 1.0 : 0.0);
    for (unsigned d = 0; d < 3; ++d)
      EXPECT_DOUBLE_EQ(result->GetOrigin()[d], input->GetOrigin()[d]);
    for (size_t i = 0; i < 24; ++i)
      EXPECT_EQ(result->GetBufferPointer()[i], input->GetBufferPointer()[i]);
  }
}

// What is saved from a corrected volume goes back into the grid of its file:
// the same direction, origin, spacing, size and voxel order as the source.
TEST(Orientation, CorrectedVolumesAndSeriesGoBackIntoTheirSourceGrid)
{
  const Matrix ras = Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});  // a NIfTI file stored from right to left
  const Matrix lps = Rows({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  const Matrix permuted = Rows({{{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}});
  const Matrix tilted = Rows({{{0.9999999, 0, 0}, {0, 1, 0}, {0, 0, 1}}});  // rounding in a header
  for (const Matrix& direction : {ras, lps, permuted, tilted}) {
    Labels::Pointer source = MakeVolume<Labels>(direction, {{4, 3, 5}});
    const SourceGrid grid = SourceGridOf<3>(source.GetPointer());
    Labels::Pointer copy = MakeVolume<Labels>(direction, {{4, 3, 5}});
    Labels::Pointer corrected = OrientToIdentity<Labels>(copy);
    Labels::ConstPointer back = InSourceGrid(corrected.GetPointer(), grid);
    if (direction == lps) {
      EXPECT_FALSE(grid.valid);
      EXPECT_EQ(back.GetPointer(), corrected.GetPointer());
      continue;
    }
    ASSERT_TRUE(grid.valid);
    EXPECT_EQ(back->GetLargestPossibleRegion().GetSize(), source->GetLargestPossibleRegion().GetSize());
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_EQ(back->GetSpacing()[d], source->GetSpacing()[d]);
      EXPECT_EQ(back->GetOrigin()[d], source->GetOrigin()[d]);
      for (unsigned e = 0; e < 3; ++e)
        EXPECT_EQ(back->GetDirection()[d][e], direction[d][e]);
    }
    for (size_t i = 0; i < 60; ++i)
      ASSERT_EQ(back->GetBufferPointer()[i], source->GetBufferPointer()[i]) << i;
  }

  // A volume on another grid (made in the program, cropped) is written as it is.
  Labels::Pointer copy = MakeVolume<Labels>(ras, {{4, 3, 5}});
  const SourceGrid grid = SourceGridOf<3>(copy.GetPointer());
  Labels::Pointer other = MakeVolume<Labels>(lps, {{4, 3, 5}});
  EXPECT_EQ(InSourceGrid(other.GetPointer(), grid).GetPointer(), other.GetPointer());

  // A series: every frame is turned like the volume, and comes back whole.
  using Series = itk::Image<unsigned char, 4>;
  auto series = Series::New();
  series->SetRegions(Series::RegionType(Series::SizeType{{4, 3, 2, 3}}));
  Series::DirectionType d4;
  d4.SetIdentity();
  d4[0][0] = d4[1][1] = -1;
  series->SetDirection(d4);
  const double origin[4] = {10, 20, 30, 0}, spacing[4] = {2, 2, 3, 1};
  series->SetOrigin(origin);
  series->SetSpacing(spacing);
  series->Allocate();
  for (size_t i = 0; i < 72; ++i)
    series->GetBufferPointer()[i] = static_cast<unsigned char>(i);
  const SourceGrid seriesGrid = SourceGridOf<4>(series.GetPointer());
  Series::Pointer turned = OrientSeriesToIdentity<Series>(series);
  ASSERT_NE(turned.GetPointer(), series.GetPointer());
  // Frame 1's first voxel was the last of the first row and column of that frame: (3, 2, 0, 1).
  EXPECT_EQ(turned->GetBufferPointer()[24], 24 + 3 + 4 * 2);
  EXPECT_DOUBLE_EQ(turned->GetOrigin()[0], 10 - 2 * 3);
  EXPECT_DOUBLE_EQ(turned->GetOrigin()[1], 20 - 2 * 2);
  EXPECT_DOUBLE_EQ(turned->GetOrigin()[3], 0);
  Series::ConstPointer seriesBack = InSourceGrid(turned.GetPointer(), seriesGrid);
  EXPECT_EQ(seriesBack->GetDirection(), d4);
  for (unsigned d = 0; d < 4; ++d)
    EXPECT_EQ(seriesBack->GetOrigin()[d], origin[d]);
  for (size_t i = 0; i < 72; ++i)
    ASSERT_EQ(seriesBack->GetBufferPointer()[i], i) << i;
  // One frame of the turned series goes back into the frame grid of the file.
  Labels::Pointer frame = Labels::New();
  frame->SetRegions(Labels::RegionType(Labels::SizeType{{4, 3, 2}}));
  const double frameOrigin[3] = {4, 16, 30}, frameSpacing[3] = {2, 2, 3};
  frame->SetOrigin(frameOrigin);
  frame->SetSpacing(frameSpacing);
  frame->Allocate();
  std::copy_n(turned->GetBufferPointer() + 24, 24, frame->GetBufferPointer());
  Labels::ConstPointer frameBack = InSourceGrid(frame.GetPointer(), FrameGridOf(seriesGrid));
  EXPECT_EQ(frameBack->GetDirection(), ras);
  EXPECT_EQ(frameBack->GetOrigin()[0], 10);
  for (size_t i = 0; i < 24; ++i)
    ASSERT_EQ(frameBack->GetBufferPointer()[i], 24 + i) << i;
}

// Saving needs a copy of a corrected volume; when no memory is left for it,
// the volume goes out as it is (its grid covers the same places) instead of
// the save failing with an exception that would end the program.
TEST(Orientation, AVolumeWithoutRoomForItsCopyIsWrittenAsItIs)
{
  const Matrix ras = Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});
  // 64 MiB, twice the largest block the allocator takes from its own heap,
  // so that the copy needs new address space.
  Volume::Pointer corrected = OrientToIdentity<Volume>(MakeVolume<Volume>(ras, {{256, 256, 256}}));
  const SourceGrid grid = SourceGridOf<3>(MakeVolume<Volume>(ras, {{256, 256, 256}}).GetPointer());
  ASSERT_TRUE(OnCorrectedGrid<3>(corrected.GetPointer(), grid));
  // The process's address space held to what it uses now and 4 MiB more.
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  ASSERT_GT(pages, 0);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
  rlimit tight = before;
  tight.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (4u << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  Volume::ConstPointer written;
  try {
    written = InSourceGrid(corrected.GetPointer(), grid);
  } catch (...) {
    setrlimit(RLIMIT_AS, &before);
    FAIL() << "the copy's missing memory ended the save";
  }
  setrlimit(RLIMIT_AS, &before);
  EXPECT_EQ(written.GetPointer(), corrected.GetPointer());
}

// The read-out of a voxel of a corrected volume names the file's own voxel
// and its true place, tilt included: for every shown voxel, the file voxel
// with the same value, and that voxel's physical point in the source.
TEST(Orientation, ShownVoxelsNameTheirFileVoxelAndItsTruePlace)
{
  const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);
  for (const Matrix& direction : {Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), Rows({{{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}}),
                                  Rows({{{c30, -s30, 0}, {s30, c30, 0}, {0, 0, 1}}}),
                                  Rows({{{-c30, 0, s30}, {0, -1, 0}, {s30, 0, c30}}})}) {
    Volume::Pointer source = MakeVolume<Volume>(direction);
    const SourceGrid grid = SourceGridOf<3>(source.GetPointer());
    Volume::Pointer shown = OrientToIdentity<Volume>(MakeVolume<Volume>(direction));
    const auto size = source->GetLargestPossibleRegion().GetSize();
    for (size_t i = 0; i < 24; ++i) {
      const auto at = shown->ComputeIndex(static_cast<Volume::OffsetValueType>(i));
      const FileVoxel v = FileVoxelOf(grid, shown.GetPointer(), at);
      const size_t code = static_cast<size_t>(shown->GetBufferPointer()[i]);
      const Volume::IndexType file = {{static_cast<long>(code % size[0]), static_cast<long>(code / size[0] % size[1]),
                                       static_cast<long>(code / (size[0] * size[1]))}};
      Volume::PointType truth;
      source->TransformIndexToPhysicalPoint(file, truth);
      for (unsigned d = 0; d < 3; ++d) {
        EXPECT_EQ(v.index[d], file[d]) << i;
        EXPECT_NEAR(v.point[d], truth[d], 1e-9) << i;
      }
    }
  }
}

// A crop of a corrected volume keeps the way back: saved, it is the file's
// own sub-box, in the file's direction and voxel order.
TEST(Orientation, ACropOfACorrectedVolumeGoesBackIntoTheFileGrid)
{
  const Matrix ras = Rows({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}});
  const Matrix permuted = Rows({{{0, 1, 0}, {0, 0, -1}, {1, 0, 0}}});
  for (const Matrix& direction : {ras, permuted}) {
    Labels::Pointer source = MakeVolume<Labels>(direction, {{4, 3, 5}});
    const SourceGrid grid = SourceGridOf<3>(source.GetPointer());
    Labels::Pointer shown = OrientToIdentity<Labels>(MakeVolume<Labels>(direction, {{4, 3, 5}}));
    // Crop the shown volume to its index box (1..2, 1..2, 0..1).
    auto crop = Labels::New();
    crop->SetRegions(Labels::RegionType(Labels::SizeType{{2, 2, 2}}));
    crop->SetSpacing(shown->GetSpacing());
    Labels::PointType origin;
    shown->TransformIndexToPhysicalPoint({{1, 1, 0}}, origin);
    crop->SetOrigin(origin);
    crop->Allocate();
    for (long z = 0; z < 2; ++z)
      for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 2; ++x)
          crop->SetPixel({{x, y, z}}, shown->GetPixel({{x + 1, y + 1, z}}));
    const SourceGrid followed = SourceGridFollowing<3>(grid, shown.GetPointer(), crop.GetPointer());
    Labels::ConstPointer back = InSourceGrid(crop.GetPointer(), followed);
    ASSERT_NE(back.GetPointer(), crop.GetPointer());
    // Plain reference: the source voxels whose values the crop holds, in the source's order.
    std::vector<long> lo = {1000, 1000, 1000}, hi = {-1, -1, -1};
    const auto size = source->GetLargestPossibleRegion().GetSize();
    for (size_t i = 0; i < 8; ++i) {
      const size_t code = crop->GetBufferPointer()[i];
      const long idx[3] = {static_cast<long>(code % size[0]), static_cast<long>(code / size[0] % size[1]),
                           static_cast<long>(code / (size[0] * size[1]))};
      for (unsigned d = 0; d < 3; ++d) {
        lo[d] = std::min(lo[d], idx[d]);
        hi[d] = std::max(hi[d], idx[d]);
      }
    }
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_EQ(back->GetLargestPossibleRegion().GetSize()[d], static_cast<size_t>(hi[d] - lo[d] + 1));
      for (unsigned e = 0; e < 3; ++e)
        EXPECT_EQ(back->GetDirection()[d][e], direction[d][e]);
    }
    Labels::PointType first;
    source->TransformIndexToPhysicalPoint({{lo[0], lo[1], lo[2]}}, first);
    for (unsigned d = 0; d < 3; ++d)
      EXPECT_NEAR(back->GetOrigin()[d], first[d], 1e-9);
    size_t i = 0;
    for (long z = lo[2]; z <= hi[2]; ++z)
      for (long y = lo[1]; y <= hi[1]; ++y)
        for (long x = lo[0]; x <= hi[0]; ++x, ++i)
          EXPECT_EQ(back->GetBufferPointer()[i], source->GetPixel({{x, y, z}}));
  }
}
