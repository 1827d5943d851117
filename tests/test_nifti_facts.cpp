// NIfTI files as other tools write them: the placement the format's rule
// picks from the sform and the qform, and saves that keep the file's voxel
// type, codes and units. The fixtures are written and read back here by a
// plain header writer and parser, not by the program's own code.
#include "DataLoader.h"
#include "FileReplacement.h"
#include "FilterAbort.h"
#include "ImageWriters.h"
#include "Orientation.h"
#include "SourceFacts.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

using Rows = std::array<std::array<double, 4>, 3>;  // RAS affine rows

struct NiftiFixture {
  std::array<short, 4> size{{4, 5, 6, 1}};
  short datatype = 2, bitpix = 8;
  std::array<float, 4> pixdim{{1, 1, 1, 1}};  // dx, dy, dz, dt
  float qfac = 1;
  short qformCode = 0, sformCode = 0;
  std::array<float, 3> quaternion{};  // b, c, d
  std::array<float, 3> qoffset{};
  Rows srow{};
  unsigned char units = 2;  // millimetres
};

template <typename T>
void Put(std::string& h, size_t at, T value)
{
  std::memcpy(&h[at], &value, sizeof value);
}

std::string HeaderBytes(const NiftiFixture& n)
{
  std::string h(352, '\0');
  Put<int>(h, 0, 348);
  const short axes = n.size[3] > 1 ? 4 : 3;
  const short dim[8] = {axes, n.size[0], n.size[1], n.size[2], n.size[3], 1, 1, 1};
  std::memcpy(&h[40], dim, sizeof dim);
  Put(h, 70, n.datatype);
  Put(h, 72, n.bitpix);
  const float pixdim[8] = {n.qfac, n.pixdim[0], n.pixdim[1], n.pixdim[2], n.pixdim[3], 1, 1, 1};
  std::memcpy(&h[76], pixdim, sizeof pixdim);
  Put<float>(h, 108, 352);
  Put<float>(h, 112, 1);  // scl_slope
  h[123] = static_cast<char>(n.units);
  Put(h, 252, n.qformCode);
  Put(h, 254, n.sformCode);
  for (unsigned i = 0; i < 3; ++i) {
    Put(h, 256 + 4 * i, n.quaternion[i]);
    Put(h, 268 + 4 * i, n.qoffset[i]);
  }
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 4; ++c)
      Put(h, 280 + 16 * r + 4 * c, static_cast<float>(n.srow[r][c]));
  std::memcpy(&h[344], "n+1", 4);
  return h;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    gzclose(out);
  } else {
    std::ofstream(path, std::ios::binary) << bytes;
  }
}

// Voxel i holds `value(i)`, stored as the fixture's datatype.
template <typename T>
std::string VoxelBytes(size_t count, double (*value)(size_t))
{
  std::string v(count * sizeof(T), '\0');
  for (size_t i = 0; i < count; ++i) {
    const T x = static_cast<T>(value(i));
    std::memcpy(&v[i * sizeof(T)], &x, sizeof(T));
  }
  return v;
}

// What a NIfTI reader finds in a written file: header fields and voxels.
struct NiftiRead {
  bool read = false;
  std::vector<short> dims;
  short datatype = 0, bitpix = 0, qformCode = 0, sformCode = 0;
  unsigned char units = 0;
  Rows srow{};
  std::vector<double> voxels;
};

NiftiRead ReadNifti(const std::string& path)
{
  NiftiRead r;
  gzFile in = gzopen(path.c_str(), "rb");  // reads plain files as they are
  if (in == nullptr)
    return r;
  std::string bytes;
  char buffer[65536];
  int got = 0;
  while ((got = gzread(in, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  gzclose(in);
  if (bytes.size() < 352)
    return r;
  auto get = [&bytes](size_t at, auto& value) { std::memcpy(&value, &bytes[at], sizeof value); };
  short dim[8];
  get(40, dim);
  r.dims.assign(dim + 1, dim + 1 + dim[0]);
  get(70, r.datatype);
  get(72, r.bitpix);
  get(252, r.qformCode);
  get(254, r.sformCode);
  r.units = static_cast<unsigned char>(bytes[123]);
  for (unsigned row = 0; row < 3; ++row)
    for (unsigned c = 0; c < 4; ++c) {
      float v = 0;
      get(280 + 16 * row + 4 * c, v);
      r.srow[row][c] = v;
    }
  float offset = 0;
  get(108, offset);
  const size_t size = static_cast<size_t>(r.bitpix / 8);
  for (size_t at = static_cast<size_t>(offset); size > 0 && at + size <= bytes.size(); at += size) {
    const char* p = &bytes[at];
    double v = 0;
    switch (r.datatype) {
    case 2: v = static_cast<unsigned char>(*p); break;
    case 256: v = static_cast<signed char>(*p); break;
    case 4: { short x; std::memcpy(&x, p, 2); v = x; } break;
    case 512: { unsigned short x; std::memcpy(&x, p, 2); v = x; } break;
    case 8: { int x; std::memcpy(&x, p, 4); v = x; } break;
    case 768: { unsigned x; std::memcpy(&x, p, 4); v = x; } break;
    case 16: { float x; std::memcpy(&x, p, 4); v = x; } break;
    case 64: { double x; std::memcpy(&x, p, 8); v = x; } break;
    default: return r;
    }
    r.voxels.push_back(v);
  }
  r.read = true;
  return r;
}

std::string Folder()
{
  const std::string folder = (std::filesystem::temp_directory_path() / "vexalo-nifti-facts").string();
  std::filesystem::create_directories(folder);
  return folder;
}

// An affine given as a rotation about z by `degrees`, voxel sizes and an offset (RAS).
Rows Turned(double degrees, std::array<double, 3> size, std::array<double, 3> offset)
{
  const double t = degrees * kPi / 180, c = std::cos(t), s = std::sin(t);
  const double r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  Rows rows{};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j)
      rows[i][j] = r[i][j] * size[j];
    rows[i][3] = offset[i];
  }
  return rows;
}

// The LPS point of voxel `index` by the RAS affine `a`.
std::array<double, 3> LpsPoint(const Rows& a, const std::array<double, 3>& index)
{
  std::array<double, 3> p{};
  for (unsigned r = 0; r < 3; ++r) {
    p[r] = a[r][3];
    for (unsigned c = 0; c < 3; ++c)
      p[r] += a[r][c] * index[c];
  }
  p[0] = -p[0];
  p[1] = -p[1];
  return p;
}

double VoxelNumber(size_t i) { return static_cast<double>(i % 200); }

struct PlacementCase {
  const char* name;
  NiftiFixture file;
  Rows expected;         // where the voxels must lie (RAS), on an orthonormal frame
  const char* noteWith;  // a word the pane line holds; empty for no line
};

std::vector<PlacementCase> PlacementCases()
{
  std::vector<PlacementCase> cases;
  // As the atlas of the report holds it: both code 2, the qform's offset
  // (90, 0, 0), the sform's (90, -126, -72); stored right to left. The
  // qform's x mirror is its rotation by 180 degrees about y with qfac -1.
  NiftiFixture apart;
  apart.qformCode = apart.sformCode = 2;
  apart.qfac = -1;
  apart.quaternion = {{0, 1, 0}};
  apart.qoffset = {{90, 0, 0}};
  apart.srow = {{{{-1, 0, 0, 90}}, {{0, 1, 0, -126}}, {{0, 0, 1, -72}}}};
  cases.push_back({"apart", apart, apart.srow, "apart"});
  PlacementCase gz = cases.back();
  gz.name = "apart.gz";
  cases.push_back(gz);

  // Both given, a third of a voxel apart: the sform, without a word.
  NiftiFixture near = apart;
  near.qoffset = {{90, -126.3f, -72}};
  cases.push_back({"near", near, apart.srow, ""});

  // Only a qform, tilted by 10 degrees about z, voxels 1.5 x 2 x 3.
  NiftiFixture qonly;
  qonly.qformCode = 1;
  qonly.pixdim = {{1.5f, 2, 3, 1}};
  qonly.quaternion = {{0, 0, static_cast<float>(std::sin(5 * kPi / 180))}};
  qonly.qoffset = {{-20, 30, 7}};
  cases.push_back({"qform only", qonly, Turned(10, {{1.5, 2, 3}}, {{-20, 30, 7}}), ""});

  // A sheared sform beside a qform: the qform.
  NiftiFixture shearedWithQform = qonly;
  shearedWithQform.sformCode = 1;
  shearedWithQform.srow = {{{{2, 0.3, 0, 10}}, {{0, 2, 0, -20}}, {{0, 0, 2.5, 5}}}};
  cases.push_back({"sheared, qform", shearedWithQform, Turned(10, {{1.5, 2, 3}}, {{-20, 30, 7}}), "shear"});

  // A sheared sform alone: its polar rotation, which for a shear within the
  // x-y plane is a turn about z by atan2(-a, 1 + b), where (a, b) is the
  // second column made of unit length; its origin and column lengths.
  NiftiFixture shearedAlone;
  shearedAlone.sformCode = 1;
  shearedAlone.srow = shearedWithQform.srow;
  const double length = std::sqrt(0.3 * 0.3 + 2 * 2), a = 0.3 / length, b = 2 / length;
  const double turn = std::atan2(-a, 1 + b) * 180 / kPi;
  cases.push_back({"sheared alone", shearedAlone, Turned(turn, {{2, length, 2.5}}, {{10, -20, 5}}), "shear"});
  PlacementCase shearedGz = cases.back();
  shearedGz.name = "sheared alone.gz";
  cases.push_back(shearedGz);

  // An sform whose first two columns lie along one line spans no volume: the
  // qform places the file; without one the voxel sizes alone do, as they
  // place a file without placement codes: on the toolkit's own axes (x and
  // y of RAS reversed), at the origin.
  NiftiFixture flatWithQform = qonly;
  flatWithQform.sformCode = 2;
  flatWithQform.srow = {{{{2, 2, 0, 10}}, {{0, 0, 0, -20}}, {{0, 0, 2.5, 5}}}};
  cases.push_back({"flat sform, qform", flatWithQform, Turned(10, {{1.5, 2, 3}}, {{-20, 30, 7}}), "volume"});
  NiftiFixture flatAlone = flatWithQform;
  flatAlone.qformCode = 0;
  cases.push_back({"flat sform alone", flatAlone, Turned(180, {{1.5, 2, 3}}, {{0, 0, 0}}), "volume"});
  return cases;
}

}  // namespace

// Each file opens where the format's rule and the tools that keep it place
// its voxels, says so when its two placements disagree or its sform cannot
// be held, and tells its codes, units and voxel type.
TEST(NiftiPlacement, FilesOpenWhereTheirHeaderRuleAndOtherToolsPlaceThem)
{
  const std::string folder = Folder();
  for (const PlacementCase& c : PlacementCases()) {
    const std::string name = c.name;
    const bool gz = name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
    std::string stem = name;
    for (char& ch : stem)
      if (ch == ' ' || ch == ',' || ch == '.')
        ch = '-';
    const std::string path = folder + "/" + stem + (gz ? ".nii.gz" : ".nii");
    const size_t count = 4 * 5 * 6;
    WriteFile(path, HeaderBytes(c.file) + VoxelBytes<unsigned char>(count, VoxelNumber));
    std::string error;
    SourceFacts facts;
    const FloatVolume::Pointer v = ReadImageFile<FloatVolume>(path, error, &facts);
    ASSERT_TRUE(v) << name << ": " << error;

    // Every corner and one voxel inside lie where the expected affine puts them.
    for (const std::array<double, 3> index :
         {std::array<double, 3>{{0, 0, 0}}, {{3, 0, 0}}, {{0, 4, 0}}, {{0, 0, 5}}, {{3, 4, 5}}, {{1, 2, 3}}}) {
      FloatVolume::PointType p;
      v->TransformIndexToPhysicalPoint(
          FloatVolume::IndexType{{static_cast<long>(index[0]), static_cast<long>(index[1]), static_cast<long>(index[2])}},
          p);
      const auto expected = LpsPoint(c.expected, index);
      for (unsigned d = 0; d < 3; ++d)
        EXPECT_NEAR(p[d], expected[d], 1e-4) << name << " voxel " << index[0] << "," << index[1] << "," << index[2];
    }
    // The frame is one the views can hold: unit columns at right angles.
    const auto& m = v->GetDirection();
    for (unsigned i = 0; i < 3; ++i)
      for (unsigned j = 0; j < 3; ++j) {
        double dot = 0;
        for (unsigned r = 0; r < 3; ++r)
          dot += m[r][i] * m[r][j];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-6) << name;
      }
    EXPECT_FLOAT_EQ(v->GetPixel({{1, 2, 3}}), static_cast<float>(VoxelNumber(1 + 2 * 4 + 3 * 20))) << name;

    EXPECT_TRUE(facts.nifti) << name;
    EXPECT_EQ(facts.type, StoredType::UInt8) << name;
    EXPECT_EQ(facts.qformCode, c.file.qformCode) << name;
    EXPECT_EQ(facts.sformCode, c.file.sformCode) << name;
    EXPECT_EQ(facts.units, c.file.units) << name;
    if (std::string(c.noteWith).empty()) {
      EXPECT_TRUE(facts.note.empty()) << name << ": " << facts.note;
    } else {
      EXPECT_NE(facts.note.find(c.noteWith), std::string::npos) << name << ": " << facts.note;
      EXPECT_TRUE(facts.note.back() == '.' && facts.note.find(". ") == std::string::npos)
          << name << ": one sentence: " << facts.note;
    }
  }
}

namespace {

// A plain 3 x 3 product, for the fixtures' rotations.
using Matrix3 = std::array<std::array<double, 3>, 3>;

Matrix3 Times(const Matrix3& a, const Matrix3& b)
{
  Matrix3 m{};
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      for (unsigned k = 0; k < 3; ++k)
        m[r][c] += a[r][k] * b[k][c];
  return m;
}

Matrix3 TurnAbout(unsigned axis, double degrees)
{
  const double t = degrees * kPi / 180, c = std::cos(t), s = std::sin(t);
  const unsigned i = (axis + 1) % 3, j = (axis + 2) % 3;
  Matrix3 m{};
  m[axis][axis] = 1;
  m[i][i] = c;
  m[i][j] = -s;
  m[j][i] = s;
  m[j][j] = c;
  return m;
}

// The quaternion (b, c, d) of a rotation, with a >= 0, worked from the
// largest of its four parts so that a half turn comes out whole.
std::array<float, 3> QuaternionOf(const Matrix3& r)
{
  const double trace = r[0][0] + r[1][1] + r[2][2];
  double a = 0, b = 0, c = 0, d = 0;
  if (trace > 0) {
    a = 0.5 * std::sqrt(1 + trace);
    b = (r[2][1] - r[1][2]) / (4 * a);
    c = (r[0][2] - r[2][0]) / (4 * a);
    d = (r[1][0] - r[0][1]) / (4 * a);
  } else if (r[0][0] >= r[1][1] && r[0][0] >= r[2][2]) {
    b = 0.5 * std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]);
    a = (r[2][1] - r[1][2]) / (4 * b);
    c = (r[0][1] + r[1][0]) / (4 * b);
    d = (r[0][2] + r[2][0]) / (4 * b);
  } else if (r[1][1] >= r[2][2]) {
    c = 0.5 * std::sqrt(1 - r[0][0] + r[1][1] - r[2][2]);
    a = (r[0][2] - r[2][0]) / (4 * c);
    b = (r[0][1] + r[1][0]) / (4 * c);
    d = (r[1][2] + r[2][1]) / (4 * c);
  } else {
    d = 0.5 * std::sqrt(1 - r[0][0] - r[1][1] + r[2][2]);
    a = (r[1][0] - r[0][1]) / (4 * d);
    b = (r[0][2] + r[2][0]) / (4 * d);
    c = (r[1][2] + r[2][1]) / (4 * d);
  }
  const double sign = a < 0 ? -1 : 1;
  return {{static_cast<float>(sign * b), static_cast<float>(sign * c), static_cast<float>(sign * d)}};
}

// A micro-CT scan as nibabel writes one from an affine: the sform (code 2,
// "aligned") holds the affine in floats, the qform code is 0 while its
// fields still hold the affine's rotation (with qfac -1 for a mirrored one),
// pixdim the columns' lengths, no units. The grid is left to right (x
// mirrored), turned by `turn` degrees about z and tilted by `tilt` about x,
// of voxels 0.02 x 0.02 x 0.025 mm.
NiftiFixture MicroCtFixture(double turnDegrees, double tiltDegrees)
{
  const Matrix3 mirror{{{{-1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}}};
  const Matrix3 turn = Times(TurnAbout(2, turnDegrees), TurnAbout(0, tiltDegrees));
  const std::array<double, 3> size{{0.02, 0.02, 0.025}}, offset{{1.5, -2.25, 0.75}};
  NiftiFixture n;
  n.size = {{6, 5, 4, 1}};
  n.pixdim = {{0.02f, 0.02f, 0.025f, 1}};
  n.units = 0;
  n.sformCode = 2;
  const Matrix3 m = Times(mirror, turn);
  // The rows as the header holds them, in floats. They go through a float
  // array: GCC 12 at -O2 vectorises a float cast stored straight back into
  // a double and drops the rounding.
  float stored[3][3];
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      stored[r][c] = static_cast<float>(m[r][c] * size[c]);
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c)
      n.srow[r][c] = stored[r][c];
    n.srow[r][3] = offset[r];
  }
  // m times a mirror of z is a rotation: the qform's, with qfac -1.
  n.qfac = -1;
  n.quaternion = QuaternionOf(Times(m, Matrix3{{{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, -1}}}}));
  n.qoffset = {{1.5f, -2.25f, 0.75f}};
  return n;
}

// The frame a reader must give the sform `a`, computed plainly: voxel sizes
// the columns' lengths, direction the unit columns, origin the offset, each
// in LPS (x and y of RAS negated).
struct Frame {
  std::array<double, 3> spacing{}, origin{};
  Matrix3 direction{};
};

Frame FrameOf(const Rows& a)
{
  Frame f;
  for (unsigned c = 0; c < 3; ++c) {
    const double x = a[0][c], y = a[1][c], z = a[2][c];
    f.spacing[c] = std::sqrt(x * x + y * y + z * z);
    f.direction[0][c] = -x / f.spacing[c];
    f.direction[1][c] = -y / f.spacing[c];
    f.direction[2][c] = z / f.spacing[c];
  }
  f.origin = {{-a[0][3], -a[1][3], a[2][3]}};
  return f;
}

// `image` lies on the frame of `a` (whose entries are floats, as a header
// holds them), each voxel where `a` puts it, and holds
// voxel (i, j, k) of the file as `stored(i + nx j + nx ny k)`.
template <typename TImage>
void ExpectPlacedAsTheSform(const TImage* image, const Rows& a, const std::array<short, 4>& n,
                            double (*stored)(size_t))
{
  ASSERT_NE(image, nullptr);
  const Frame f = FrameOf(a);
  const auto size = image->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; ++d) {
    EXPECT_EQ(size[d], static_cast<size_t>(n[d])) << "axis " << d;
    EXPECT_NEAR(image->GetSpacing()[d], f.spacing[d], 1e-9) << "axis " << d;
    EXPECT_NEAR(image->GetOrigin()[d], f.origin[d], 1e-9) << "axis " << d;
    for (unsigned e = 0; e < 3; ++e)
      EXPECT_NEAR(image->GetDirection()[d][e], f.direction[d][e], 1e-9) << "direction " << d << "," << e;
  }
  for (long k = 0; k < n[2]; ++k)
    for (long j = 0; j < n[1]; ++j)
      for (long i = 0; i < n[0]; ++i) {
        typename TImage::PointType p;
        image->TransformIndexToPhysicalPoint({{i, j, k}}, p);
        const auto expected = LpsPoint(a, {{double(i), double(j), double(k)}});
        for (unsigned d = 0; d < 3; ++d)
          ASSERT_NEAR(p[d], expected[d], 1e-9) << "voxel " << i << "," << j << "," << k;
        ASSERT_EQ(static_cast<double>(image->GetPixel({{i, j, k}})), stored(size_t(i + n[0] * (j + n[1] * k))))
            << "voxel " << i << "," << j << "," << k;
      }
}

}  // namespace

// A micro-CT volume of voxels a few hundredths of a millimetre wide, placed
// by its sform alone as nibabel writes it, tilted a little or square to the
// axes, opens, plain, gzipped and as a header and image pair, on every road:
// the probe, the main window's open (turned onto the identity direction as
// it is read), the second image's and the mask's. Each lies where the sform
// puts it and keeps its voxels in the file's order; a save of the opened
// volume holds the sform again, to the float's precision, and opens where
// its own sform says. With a qform beside the sform that places the image
// elsewhere, the sform wins and the pane says so.
TEST(NiftiPlacement, SmallVoxelsPlacedByTheirSformOpenOnEveryRoad)
{
  const std::string folder = Folder();
  NiftiFixture apart = MicroCtFixture(7, 1);
  apart.qformCode = 1;  // scanner: turned the other way, and 2 mm aside
  apart.qfac = 1;
  apart.quaternion = {{0, 0, static_cast<float>(std::sin(-10 * kPi / 180))}};
  apart.qoffset = {{3.5f, -2.25f, 0.75f}};
  const struct {
    const char* name;
    NiftiFixture file;
    const char* noteWith;
  } cases[] = {{"micro-ct.nii", MicroCtFixture(7, 1), ""},
               {"micro-ct.nii.gz", MicroCtFixture(7, 1), ""},
               {"micro-ct-square.nii", MicroCtFixture(0, 0), ""},
               {"micro-ct-square.nii.gz", MicroCtFixture(0, 0), ""},
               {"micro-ct-apart.nii", apart, "apart"},
               {"micro-ct-apart.nii.gz", apart, "apart"},
               {"micro-ct-pair.hdr", MicroCtFixture(7, 1), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name;
    const std::array<short, 4> n = c.file.size;
    const size_t count = size_t(n[0]) * n[1] * n[2];
    const std::string name = c.name;
    const bool headerPair = name.compare(name.size() - 4, 4, ".hdr") == 0;
    const std::string stem = name.substr(0, name.find('.'));
    if (headerPair) {
      // A header and image pair: "ni1", its voxels from the image file's start.
      std::string header = HeaderBytes(c.file).substr(0, 348);
      std::memcpy(&header[344], "ni1", 4);
      Put<float>(header, 108, 0);
      WriteFile(path, header);
      WriteFile(folder + "/" + stem + ".img", VoxelBytes<unsigned char>(count, VoxelNumber));
    } else {
      WriteFile(path, HeaderBytes(c.file) + VoxelBytes<unsigned char>(count, VoxelNumber));
    }

    ImageFileInfo info;
    std::string error;
    ASSERT_EQ(ProbeImageFile(path, info, error), ProbeResult::Ok) << error;

    // The second image's road, and the mask's.
    SourceFacts facts;
    const FloatVolume::Pointer second = ReadImageFile<FloatVolume>(path, error, &facts);
    ASSERT_TRUE(second) << error;
    {
      SCOPED_TRACE("the second image's road");
      ExpectPlacedAsTheSform(second.GetPointer(), c.file.srow, n, VoxelNumber);
    }
    if (std::string(c.noteWith).empty())
      EXPECT_TRUE(facts.note.empty()) << facts.note;
    else
      EXPECT_NE(facts.note.find(c.noteWith), std::string::npos) << facts.note;
    const LabelVolume::Pointer mask = ReadImageFile<LabelVolume>(path, error);
    ASSERT_TRUE(mask) << error;
    {
      SCOPED_TRACE("the mask's road");
      ExpectPlacedAsTheSform(mask.GetPointer(), c.file.srow, n, VoxelNumber);
    }

    // The main window's road: the grid the file gives is the sform's, and
    // the voxels come onto the identity direction. The grid is turned by
    // little, so each axis stays itself, run backwards where the direction's
    // diagonal is negative.
    std::string extension;
    SourceGrid grid;
    SourceFacts shownFacts;
    const FloatVolume::Pointer shown = DataLoader::LoadImage(wxString(path), extension, &error, &shownFacts, &grid);
    ASSERT_TRUE(shown) << error;
    ASSERT_TRUE(grid.valid);
    const Frame f = FrameOf(c.file.srow);
    std::array<bool, 3> backwards{};
    for (unsigned d = 0; d < 3; ++d) {
      EXPECT_NEAR(grid.spacing[d], f.spacing[d], 1e-9);
      EXPECT_NEAR(grid.origin[d], f.origin[d], 1e-9);
      for (unsigned e = 0; e < 3; ++e)
        EXPECT_NEAR(grid.direction[3 * d + e], f.direction[d][e], 1e-9);
      ASSERT_GT(std::fabs(f.direction[d][d]), 0.9);
      backwards[d] = f.direction[d][d] < 0;
      EXPECT_NEAR(shown->GetSpacing()[d], f.spacing[d], 1e-9);
      for (unsigned e = 0; e < 3; ++e)
        EXPECT_EQ(shown->GetDirection()[d][e], d == e ? 1.0 : 0.0);
    }
    EXPECT_EQ(shownFacts.note, facts.note);
    const std::array<double, 3> first{{backwards[0] ? n[0] - 1.0 : 0, backwards[1] ? n[1] - 1.0 : 0,
                                       backwards[2] ? n[2] - 1.0 : 0}};
    const auto firstPoint = LpsPoint(c.file.srow, first);
    for (unsigned d = 0; d < 3; ++d)
      EXPECT_NEAR(shown->GetOrigin()[d], firstPoint[d], 1e-9);
    for (long k = 0; k < n[2]; ++k)
      for (long j = 0; j < n[1]; ++j)
        for (long i = 0; i < n[0]; ++i) {
          const long at[3] = {backwards[0] ? n[0] - 1 - i : i, backwards[1] ? n[1] - 1 - j : j,
                              backwards[2] ? n[2] - 1 - k : k};
          ASSERT_EQ(shown->GetPixel({{at[0], at[1], at[2]}}), VoxelNumber(size_t(i + n[0] * (j + n[1] * k))))
              << "voxel " << i << "," << j << "," << k;
        }

    // Saved as the window saves it: the sform and its codes again (to the
    // float's precision), and it opens where its own sform says.
    const std::string saved = folder + "/saved-" + (headerPair ? stem + ".nii" : name);
    ASSERT_TRUE(WriteVolumeFile(shown, grid, saved, shownFacts, error)) << error;
    const NiftiRead back = ReadNifti(saved);
    ASSERT_TRUE(back.read);
    EXPECT_EQ(back.sformCode, 2);
    EXPECT_EQ(back.qformCode, c.file.qformCode);
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned col = 0; col < 4; ++col)
        EXPECT_NEAR(back.srow[r][col], c.file.srow[r][col], 1e-7) << "srow " << r << "," << col;
    const FloatVolume::Pointer reopened = ReadImageFile<FloatVolume>(saved, error);
    ASSERT_TRUE(reopened) << error;
    SCOPED_TRACE("the saved file");
    ExpectPlacedAsTheSform(reopened.GetPointer(), back.srow, n, VoxelNumber);
  }
}

// The type a save writes: the source's where the values fit it, else what a
// volume made in the program is written as.
TEST(SavedTypes, TheSourceTypeIsWrittenWhereTheValuesFitIt)
{
  struct Case {
    StoredType source;
    std::vector<float> values;
    StoredType written;
  };
  const std::vector<Case> cases = {
      {StoredType::UInt8, {0, 17, 255}, StoredType::UInt8},
      {StoredType::UInt8, {0, 256}, StoredType::Int16},
      {StoredType::UInt8, {-1, 3}, StoredType::Int16},
      {StoredType::UInt8, {0.5f}, StoredType::Float32},
      {StoredType::Int8, {-128, 127}, StoredType::Int8},
      {StoredType::UInt16, {0, 40000, 65535}, StoredType::UInt16},
      {StoredType::UInt16, {-2, 40000}, StoredType::Float32},
      {StoredType::Int16, {-32768, 32767}, StoredType::Int16},
      {StoredType::Int32, {-100000, 7}, StoredType::Int32},
      {StoredType::UInt32, {3000000000.0f}, StoredType::UInt32},
      {StoredType::Float64, {0.25f}, StoredType::Float64},
      {StoredType::Float32, {1, 2}, StoredType::Float32},
      {StoredType::Unknown, {40000}, StoredType::Float32},
      {StoredType::Unknown, {-32767, 12}, StoredType::Int16},
      {StoredType::UInt8, {std::nanf("")}, StoredType::Float32},
  };
  for (const Case& c : cases) {
    SourceFacts facts;
    facts.type = c.source;
    EXPECT_EQ(WrittenType(facts, c.values.data(), c.values.size()), c.written)
        << StoredTypeText(c.source) << " holding " << c.values.front() << " ... " << c.values.back();
  }
}

namespace {

struct SaveCase {
  const char* name;
  short datatype, bitpix;
  double (*value)(size_t);
  short frames;
};

double Bytes(size_t i) { return static_cast<double>((i * 7) % 256); }
double SignedShorts(size_t i) { return static_cast<double>(static_cast<long>(i * 301) % 20000) - 9000; }
double HighShorts(size_t i) { return 32768.0 + static_cast<double>(i * 211 % 30000); }
double Floats(size_t i) { return static_cast<double>(i) * 0.25 - 3; }

template <typename T>
std::string StoredVoxels(size_t count, double (*value)(size_t))
{
  return VoxelBytes<T>(count, value);
}

}  // namespace

// A volume or series read from a NIfTI file of another tool and saved again
// keeps its voxel type, its qform and sform codes (an MNI sform stays MNI)
// and its space and time units, plain and gzipped.
TEST(SavedTypes, SavesKeepTheVoxelTypeCodesAndUnitsOfTheirSourceFile)
{
  const std::string folder = Folder();
  const std::vector<SaveCase> cases = {
      {"uint8", 2, 8, Bytes, 1},
      {"int16", 4, 16, SignedShorts, 1},
      {"uint16 above 32767", 512, 16, HighShorts, 1},
      {"float32", 16, 32, Floats, 1},
      {"uint8 series", 2, 8, Bytes, 3},
      {"uint16 series", 512, 16, HighShorts, 2},
  };
  for (const SaveCase& c : cases) {
    for (const char* extension : {".nii", ".nii.gz"}) {
      const std::string name = std::string(c.name) + extension;
      std::string stem = c.name;
      for (char& ch : stem)
        if (ch == ' ')
          ch = '-';
      NiftiFixture file;
      file.size = {{4, 5, 6, c.frames}};
      file.datatype = c.datatype;
      file.bitpix = c.bitpix;
      file.pixdim = {{2, 2, 2, 1.5f}};
      file.qformCode = 2;
      file.qfac = -1;
      file.quaternion = {{0, 1, 0}};
      file.qoffset = {{90, -126, -72}};
      file.sformCode = 4;  // MNI
      file.srow = {{{{-2, 0, 0, 90}}, {{0, 2, 0, -126}}, {{0, 0, 2, -72}}}};
      file.units = 2 | 16;  // millimetres and milliseconds
      const size_t count = size_t(4 * 5 * 6) * static_cast<size_t>(c.frames);
      std::string voxels;
      switch (c.datatype) {
      case 2: voxels = StoredVoxels<unsigned char>(count, c.value); break;
      case 4: voxels = StoredVoxels<short>(count, c.value); break;
      case 512: voxels = StoredVoxels<unsigned short>(count, c.value); break;
      default: voxels = StoredVoxels<float>(count, c.value); break;
      }
      const std::string source = folder + "/source-" + stem + extension;
      const std::string saved = folder + "/saved-" + stem + extension;
      WriteFile(source, HeaderBytes(file) + voxels);
      std::string error;
      SourceFacts facts;
      bool written = false;
      if (c.frames > 1) {
        const FloatSeries::Pointer series = ReadImageFile<FloatSeries>(source, error, &facts);
        ASSERT_TRUE(series) << name << ": " << error;
        written = WriteSeriesFile(series, saved, facts, false, error);
      } else {
        const FloatVolume::Pointer volume = ReadImageFile<FloatVolume>(source, error, &facts);
        ASSERT_TRUE(volume) << name << ": " << error;
        written = WriteVolumeFile(volume, saved, facts, error);
      }
      ASSERT_TRUE(written) << name << ": " << error;
      const NiftiRead back = ReadNifti(saved);
      ASSERT_TRUE(back.read) << name;
      EXPECT_EQ(back.datatype, c.datatype) << name;
      EXPECT_EQ(back.bitpix, c.bitpix) << name;
      EXPECT_EQ(back.qformCode, 2) << name;
      EXPECT_EQ(back.sformCode, 4) << name;
      EXPECT_EQ(back.units, 2 | 16) << name;
      for (unsigned r = 0; r < 3; ++r)
        for (unsigned col = 0; col < 4; ++col)
          EXPECT_NEAR(back.srow[r][col], file.srow[r][col], 1e-4) << name << " srow " << r << "," << col;
      ASSERT_EQ(back.voxels.size(), count) << name;
      for (size_t i = 0; i < count; ++i)
        if (std::fabs(back.voxels[i] - static_cast<float>(c.value(i))) > 1e-6) {
          ADD_FAILURE() << name << ": voxel " << i << " is " << back.voxels[i] << ", not " << c.value(i);
          break;
        }
    }
  }
}

// A 4-D mask saved on such a series keeps the series' codes and time unit.
TEST(SavedTypes, AMaskSeriesKeepsTheCodesAndTimeUnitOfItsImage)
{
  auto series = LabelSeries::New();
  LabelSeries::SizeType size = {{3, 4, 2, 3}};
  series->SetRegions(size);
  series->Allocate();
  series->FillBuffer(1);
  SourceFacts facts;
  facts.nifti = true;
  facts.qformCode = 1;
  facts.sformCode = 4;
  facts.units = 2 | 24;  // millimetres and microseconds
  for (const char* extension : {".nii", ".nii.gz"}) {
    const std::string path = Folder() + "/mask-series" + extension;
    std::string error;
    ASSERT_TRUE(WriteMaskSeriesFile(series, path, facts, error)) << error;
    const NiftiRead back = ReadNifti(path);
    ASSERT_TRUE(back.read) << extension;
    EXPECT_EQ(back.datatype, 2) << extension;
    EXPECT_EQ(back.dims, (std::vector<short>{3, 4, 2, 3})) << extension;
    EXPECT_EQ(back.qformCode, 1) << extension;
    EXPECT_EQ(back.sformCode, 4) << extension;
    EXPECT_EQ(back.units, 2 | 24) << extension;
    EXPECT_EQ(back.voxels, std::vector<double>(3 * 4 * 2 * 3, 1.0)) << extension;
  }
}

namespace {

// BitsPerSample and SampleFormat (1 unsigned, 2 signed, 3 float; 1 when
// absent) of the first directory of a little- or big-endian TIFF file.
std::array<unsigned, 2> TiffSampleKind(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 8)
    return {{0, 0}};
  const bool little = b[0] == 'I';
  auto number = [&](size_t at, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= unsigned(static_cast<unsigned char>(b[at + static_cast<size_t>(little ? i : bytes - 1 - i)])) << (8 * i);
    return v;
  };
  const size_t directory = number(4, 4);
  std::array<unsigned, 2> kind{{0, 1}};
  for (unsigned e = 0, n = number(directory, 2); e < n; ++e) {
    const size_t at = directory + 2 + 12 * e;
    const unsigned tag = number(at, 2), count = number(at + 4, 4);
    // One short, or the first of several stored elsewhere.
    const unsigned value = count <= 2 ? number(at + 8, 2) : number(number(at + 8, 4), 2);
    if (tag == 258)
      kind[0] = value;
    else if (tag == 339)
      kind[1] = value;
  }
  return kind;
}

}  // namespace

// A volume from an 8-bit or 16-bit file saved as a TIFF stack keeps its
// samples: 8 bits stay 8, unsigned 16 bits above 32767 stay unsigned 16.
TEST(SavedTypes, TiffSavesKeepTheSourceSamples)
{
  const struct {
    const char* name;
    short datatype, bitpix;
    double (*value)(size_t);
    std::array<unsigned, 2> samples;
  } cases[] = {
      {"uint8", 2, 8, Bytes, {{8, 1}}},
      {"uint16", 512, 16, HighShorts, {{16, 1}}},
      {"int16", 4, 16, SignedShorts, {{16, 2}}},
  };
  for (const auto& c : cases) {
    NiftiFixture file;
    file.datatype = c.datatype;
    file.bitpix = c.bitpix;
    file.sformCode = 1;
    file.srow = {{{{-1, 0, 0, 0}}, {{0, -1, 0, 0}}, {{0, 0, 1, 0}}}};
    const size_t count = 4 * 5 * 6;
    const std::string voxels = c.datatype == 2 ? StoredVoxels<unsigned char>(count, c.value)
                                               : c.datatype == 4 ? StoredVoxels<short>(count, c.value)
                                                                 : StoredVoxels<unsigned short>(count, c.value);
    const std::string source = Folder() + "/tiff-source-" + c.name + ".nii";
    WriteFile(source, HeaderBytes(file) + voxels);
    std::string error;
    SourceFacts facts;
    const FloatVolume::Pointer volume = ReadImageFile<FloatVolume>(source, error, &facts);
    ASSERT_TRUE(volume) << c.name << ": " << error;
    const std::string saved = Folder() + "/saved-" + c.name + ".tif";
    ASSERT_TRUE(WriteVolumeFile(volume, saved, facts, error)) << c.name << ": " << error;
    EXPECT_EQ(TiffSampleKind(saved), c.samples) << c.name;
  }
}

namespace {

double HighAndLowShorts(size_t i)
{
  return i == 0 ? 65535.0 : i == 1 ? 0.0 : 32768.0 + static_cast<double>(i * 211 % 30000);
}

// The files the window's saves are tried on: a right- and a left-anterior-
// superior grid.
struct SavedGrid {
  const char* name;
  double xSign;
};
const SavedGrid kSavedGrids[] = {{"right-anterior-superior", 1.0}, {"left-anterior-superior", -1.0}};

constexpr size_t kSavedCount = 6 * 5 * 4;

// Unsigned 16 bits on an anisotropic 6 x 5 x 4 grid, with MNI codes and
// millimetres and milliseconds for units.
NiftiFixture SavedGridFile(const SavedGrid& g)
{
  NiftiFixture file;
  file.size = {{6, 5, 4, 1}};
  file.datatype = 512;
  file.bitpix = 16;
  file.pixdim = {{0.5f, 0.8f, 1.25f, 1}};
  file.qformCode = 1;
  // The qform says what the sform says: the identity, or for x mirrored a
  // half turn about y (x and z mirrored) with qfac mirroring z back.
  file.qfac = g.xSign > 0 ? 1 : -1;
  file.quaternion = g.xSign > 0 ? std::array<float, 3>{{0, 0, 0}} : std::array<float, 3>{{0, 1, 0}};
  file.qoffset = {{static_cast<float>(g.xSign * 10), -20, 5}};
  file.sformCode = 4;  // MNI
  file.srow = {{{{g.xSign * 0.5, 0, 0, g.xSign * 10}}, {{0, 0.8, 0, -20}}, {{0, 0, 1.25, 5}}}};
  file.units = 2 | 16;  // millimetres and milliseconds
  return file;
}

// Writes `file` with HighAndLowShorts at `source` and opens it as the main
// window does: turned onto the identity direction as it is read.
void OpenAsTheWindowDoes(const std::string& source, const NiftiFixture& file, FloatVolume::Pointer& shown,
                         SourceFacts& facts, SourceGrid& grid)
{
  WriteFile(source, HeaderBytes(file) + VoxelBytes<unsigned short>(kSavedCount, HighAndLowShorts));
  std::string extensionRead, error;
  shown = DataLoader::LoadImage(wxString(source), extensionRead, &error, &facts, &grid);
  ASSERT_TRUE(shown) << error;
  ASSERT_TRUE(grid.valid) << "the volume was to be turned as it was read";
}

// Saves with `write` as the window's save runs it: first to `saved`, heard
// from this thread, with the file read as the last word of progress comes
// (`whenDone`), then through the temporary folder over the file just
// written, read back as `back`.
void SaveAsTheWindowDoes(const std::string& saved,
                         const std::function<bool(const std::string& path, std::string& error)>& write,
                         NiftiRead& whenDone, NiftiRead& back)
{
  std::string error;
  {
    const filterabort::Scope hearing([&](double share) {
      if (share >= 1.0)
        whenDone = ReadNifti(saved);
      return true;
    });
    ASSERT_TRUE(write(saved, error)) << error;
  }
  ASSERT_TRUE(whenDone.read) << "the file was not whole when the save said it was";
  const WriteOutcome outcome = WriteThroughTemporary(saved, write, [](double) { return true; }, 0, error);
  ASSERT_EQ(outcome, WriteOutcome::Written) << error;
  back = ReadNifti(saved);
  ASSERT_TRUE(back.read);
}

// A file read back lies where `file` lay: its axes, codes, units and
// placement.
void ExpectOnTheFilesGrid(const NiftiRead& back, const NiftiFixture& file)
{
  EXPECT_EQ(back.dims, (std::vector<short>{file.size[0], file.size[1], file.size[2]}));
  EXPECT_EQ(back.qformCode, file.qformCode);
  EXPECT_EQ(back.sformCode, file.sformCode);
  EXPECT_EQ(back.units, file.units);
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 4; ++c)
      EXPECT_NEAR(back.srow[r][c], file.srow[r][c], 1e-5) << "srow " << r << "," << c;
}

}  // namespace

// The road of File > Save Image: a volume opened as the main window opens it
// (turned onto the identity direction as it is read) from a right- and a
// left-anterior-superior file of unsigned 16 bits above 32767 on an
// anisotropic grid, saved back through a temporary folder, plain and
// gzipped, is read back as the file it came from: its type, codes, units,
// placement and every voxel in the file's order. The save's last word of
// progress comes when the file is whole, the source's codes in it already:
// no second pass through the voxels follows that a Cancel could not stop.
TEST(SavedTypes, AVolumeSavedAsTheWindowSavesItIsReadBackAsItsFile)
{
  const std::string folder = Folder();
  for (const SavedGrid& g : kSavedGrids) {
    for (const char* extension : {".nii", ".nii.gz"}) {
      const std::string name = std::string(g.name) + extension;
      SCOPED_TRACE(name);
      const NiftiFixture file = SavedGridFile(g);
      const size_t count = kSavedCount;
      const std::string stem = std::string(g.xSign > 0 ? "ras" : "las") + "-window";
      const std::string source = folder + "/source-" + stem + extension;
      const std::string saved = folder + "/saved-" + stem + extension;
      std::filesystem::remove(saved);

      FloatVolume::Pointer shown;
      SourceFacts facts;
      SourceGrid grid;
      ASSERT_NO_FATAL_FAILURE(OpenAsTheWindowDoes(source, file, shown, facts, grid));
      EXPECT_EQ(facts.type, StoredType::UInt16);

      NiftiRead whenDone, back;
      ASSERT_NO_FATAL_FAILURE(SaveAsTheWindowDoes(
          saved, [&](const std::string& p, std::string& e) { return WriteVolumeFile(shown, grid, p, facts, e); },
          whenDone, back));
      EXPECT_EQ(whenDone.sformCode, 4);
      EXPECT_EQ(whenDone.units, 2 | 16);
      EXPECT_EQ(back.datatype, 512);
      EXPECT_EQ(back.bitpix, 16);
      ExpectOnTheFilesGrid(back, file);
      ASSERT_EQ(back.voxels.size(), count);
      for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(back.voxels[i], HighAndLowShorts(i)) << "voxel " << i;
      EXPECT_EQ(whenDone.voxels, back.voxels);
    }
  }
}

// The road of File > Save Mask: a mask drawn on a volume opened as the main
// window opens it (turned onto the identity direction as it is read), from a
// right- and a left-anterior-superior file on an anisotropic grid, saved
// plain and gzipped, through a temporary folder over the file saved before,
// is read back in the file's grid: unsigned 8-bit labels, each at its voxel
// of the file, with the file's codes, units and placement. The save's last
// word of progress comes when the file is whole, the codes in it already.
TEST(SavedTypes, AMaskSavedAsTheWindowSavesItLiesOnItsImagesFile)
{
  const std::string folder = Folder();
  // The label drawn where the image holds v.
  const auto labelOf = [](double v) { return static_cast<double>(static_cast<unsigned>(v) * 7 % 256); };
  for (const SavedGrid& g : kSavedGrids) {
    for (const char* extension : {".nii", ".nii.gz"}) {
      SCOPED_TRACE(std::string(g.name) + extension);
      const NiftiFixture file = SavedGridFile(g);
      const size_t count = kSavedCount;
      const std::string stem = std::string(g.xSign > 0 ? "ras" : "las") + "-mask";
      const std::string source = folder + "/source-" + stem + extension;
      const std::string saved = folder + "/saved-" + stem + extension;
      std::filesystem::remove(saved);

      FloatVolume::Pointer shown;
      SourceFacts facts;
      SourceGrid grid;
      ASSERT_NO_FATAL_FAILURE(OpenAsTheWindowDoes(source, file, shown, facts, grid));
      auto mask = LabelVolume::New();
      mask->CopyInformation(shown);
      mask->SetRegions(shown->GetLargestPossibleRegion());
      mask->Allocate();
      for (size_t i = 0; i < count; ++i)
        mask->GetBufferPointer()[i] = static_cast<unsigned char>(labelOf(shown->GetBufferPointer()[i]));

      NiftiRead whenDone, back;
      ASSERT_NO_FATAL_FAILURE(SaveAsTheWindowDoes(
          saved, [&](const std::string& p, std::string& e) { return WriteMaskFile(mask, grid, p, facts, e); },
          whenDone, back));
      EXPECT_EQ(whenDone.qformCode, 1);
      EXPECT_EQ(whenDone.sformCode, 4);
      EXPECT_EQ(whenDone.units, 2 | 16);
      EXPECT_EQ(back.datatype, 2);
      EXPECT_EQ(back.bitpix, 8);
      ExpectOnTheFilesGrid(back, file);
      ASSERT_EQ(back.voxels.size(), count);
      for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(back.voxels[i], labelOf(HighAndLowShorts(i))) << "voxel " << i;
      EXPECT_EQ(whenDone.voxels, back.voxels);
    }
  }
}
