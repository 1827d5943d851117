#include "NiftiPlacement.h"

#include "FileDispatch.h"
#include "NiftiHeader.h"

#include <vnl/algo/vnl_svd.h>
#include <vnl/vnl_matrix.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

bool EndsWithText(const std::string& text, const std::string& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::array<double, 3> Apply(const NiftiAffine& a, const std::array<double, 3>& index)
{
  std::array<double, 3> p = a.offset;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      p[r] += a.matrix[r][c] * index[c];
  return p;
}

double ColumnLength(const NiftiAffine& a, unsigned c)
{
  return std::sqrt(a.matrix[0][c] * a.matrix[0][c] + a.matrix[1][c] * a.matrix[1][c] + a.matrix[2][c] * a.matrix[2][c]);
}

// Columns at right angles to each other, within what a float header keeps.
bool Orthogonal(const NiftiAffine& a)
{
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned d = c + 1; d < 3; ++d) {
      double dot = 0;
      for (unsigned r = 0; r < 3; ++r)
        dot += a.matrix[r][c] * a.matrix[r][d];
      const double lengths = ColumnLength(a, c) * ColumnLength(a, d);
      if (!(lengths > 0) || std::fabs(dot) > 1e-4 * lengths)
        return false;
    }
  return true;
}

// Columns that span a volume: none of them of no length, nor one of them
// (nearly) in the plane of the other two. Such a matrix has no nearest
// rotation to place the image on.
bool SpansAVolume(const NiftiAffine& a)
{
  double unit[3][3];
  for (unsigned c = 0; c < 3; ++c) {
    const double length = ColumnLength(a, c);
    if (!(length > 0) || !std::isfinite(length))
      return false;
    for (unsigned r = 0; r < 3; ++r)
      unit[r][c] = a.matrix[r][c] / length;
  }
  const double det = unit[0][0] * (unit[1][1] * unit[2][2] - unit[1][2] * unit[2][1]) -
                     unit[0][1] * (unit[1][0] * unit[2][2] - unit[1][2] * unit[2][0]) +
                     unit[0][2] * (unit[1][0] * unit[2][1] - unit[1][1] * unit[2][0]);
  return std::fabs(det) > 1e-6;
}

// The placement `a` (RAS) as the toolkit holds it: LPS origin, voxel sizes
// (the lengths of the columns) and unit direction columns. Columns square
// to the precision of a float header (and of the toolkit's own tolerance
// for directions) are taken as they are, as the toolkit takes them from any
// file. Columns only nearly square, or sheared, are replaced by the nearest
// orthonormal ones, the rotation (or rotation and mirror) of their polar
// decomposition, so that no direction the program holds is off square by
// more than that precision. `a` spans a volume.
void TakeFrame(const NiftiAffine& a, NiftiPlacement& p)
{
  vnl_matrix<double> m(3, 3);
  for (unsigned c = 0; c < 3; ++c) {
    const double length = ColumnLength(a, c);
    p.spacing[c] = length;
    for (unsigned r = 0; r < 3; ++r)
      m(r, c) = a.matrix[r][c] / length;
  }
  double offSquare = 0;
  for (unsigned c = 0; c < 3; ++c)
    for (unsigned d = c + 1; d < 3; ++d)
      offSquare = std::max(offSquare, std::fabs(m(0, c) * m(0, d) + m(1, c) * m(1, d) + m(2, c) * m(2, d)));
  if (offSquare > 1e-6) {
    vnl_svd<double> svd(m);
    m = svd.U() * svd.V().transpose();
  }
  // RAS to LPS: the first two rows change sign.
  for (unsigned r = 0; r < 3; ++r) {
    const double sign = r < 2 ? -1.0 : 1.0;
    p.origin[r] = sign * a.offset[r];
    for (unsigned c = 0; c < 3; ++c)
      p.direction[r][c] = sign * m(r, c);
  }
}

std::string Millimetres(double value)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

const char* CodeName(int code)
{
  switch (code) {
  case 1: return "scanner";
  case 2: return "aligned";
  case 3: return "Talairach";
  case 4: return "MNI";
  default: return "unknown";
  }
}

}  // namespace

NiftiAffine SformAffine(const NiftiHeader& h)
{
  NiftiAffine a;
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c)
      a.matrix[r][c] = h.Float(280 + 16 * r + 4 * c);
    a.offset[r] = h.Float(280 + 16 * r + 12);
  }
  return a;
}

NiftiAffine QformAffine(const NiftiHeader& h)
{
  double b = h.Float(256), c = h.Float(260), d = h.Float(264);
  double w = 1.0 - (b * b + c * c + d * d);
  double a = 0;
  if (w < 1e-7) {  // a 180-degree turn: the three given parts are normalised
    const double n = std::sqrt(b * b + c * c + d * d);
    if (n > 0) {
      b /= n;
      c /= n;
      d /= n;
    }
  } else {
    a = std::sqrt(w);
  }
  const double R[3][3] = {{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
                          {2 * (b * c + a * d), a * a + c * c - b * b - d * d, 2 * (c * d - a * b)},
                          {2 * (b * d - a * c), 2 * (c * d + a * b), a * a + d * d - c * c - b * b}};
  const float qfac = h.Float(76) < 0 ? -1.0f : 1.0f;
  double size[3];
  for (unsigned i = 0; i < 3; ++i) {
    const double s = std::fabs(h.Float(80 + 4 * i));
    size[i] = s > 0 ? s : 1.0;
  }
  size[2] *= qfac;
  NiftiAffine q;
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned k = 0; k < 3; ++k)
      q.matrix[r][k] = R[r][k] * size[k];
    q.offset[r] = h.Float(268 + 4 * r);
  }
  return q;
}

NiftiPlacement PlacementOf(const NiftiHeader& h)
{
  NiftiPlacement p;
  if (!h.Nifti())
    return p;
  p.nifti = true;
  p.qformCode = h.Short(252);
  p.sformCode = h.Short(254);
  p.units = h.Byte(123);
  const bool hasSform = p.sformCode > 0, hasQform = p.qformCode > 0;
  if (!hasSform && !hasQform)
    return p;
  const NiftiAffine s = SformAffine(h), q = QformAffine(h);
  if (hasSform && hasQform) {
    // The corners of the grid are where two affine placements lie furthest apart.
    std::array<double, 3> last{};
    for (unsigned d = 0; d < 3; ++d) {
      const int axes = h.Short(40);
      const int n = static_cast<int>(d) + 1 <= axes ? h.Short(42 + 2 * static_cast<int>(d)) : 1;
      last[d] = n > 1 ? n - 1 : 0;
    }
    for (unsigned corner = 0; corner < 8; ++corner) {
      const std::array<double, 3> index{{corner & 1 ? last[0] : 0, corner & 2 ? last[1] : 0, corner & 4 ? last[2] : 0}};
      const auto a = Apply(s, index), b = Apply(q, index);
      p.apart = std::max(p.apart, std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                            (a[2] - b[2]) * (a[2] - b[2])));
    }
    double voxel = 0;
    for (unsigned c = 0; c < 3; ++c)
      voxel = std::max(voxel, ColumnLength(s, c));
    p.disagree = p.apart > voxel;
  }
  p.sheared = hasSform && !Orthogonal(s);
  if (hasSform && !SpansAVolume(s)) {
    // No frame can be made of it: the next placement the format has stands.
    p.disagree = false;
    if (hasQform) {
      p.chosen = NiftiPlacement::Source::Qform;
      TakeFrame(q, p);
      p.note = "The file's sform gives its voxels no volume (an axis of no length, or all three in one plane): "
               "it is placed by its qform.";
    } else {
      p.note = "The file's sform gives its voxels no volume (an axis of no length, or all three in one plane) "
               "and it has no qform: it is placed by its voxel sizes alone, as a file without a placement is.";
    }
    return p;
  }
  if (hasSform) {
    p.chosen = NiftiPlacement::Source::Sform;
    if (p.sheared && hasQform) {
      p.chosen = NiftiPlacement::Source::Qform;
      TakeFrame(q, p);
      p.note = "The file's sform holds a shear, which an image grid cannot: it is placed by its qform, the nearest "
               "frame with square axes the file gives.";
      return p;
    }
    TakeFrame(s, p);
    if (p.sheared)
      p.note = "The file's sform holds a shear, which an image grid cannot: it is placed on the sform's nearest "
               "rotation, with the sform's origin and voxel sizes.";
    else if (p.disagree)
      p.note = "The file's sform (" + std::string(CodeName(p.sformCode)) + ") and qform (" + CodeName(p.qformCode) +
               ") place the image up to " + Millimetres(p.apart) +
               " mm apart: it is placed by the sform, as the NIfTI standard and other tools read it.";
    return p;
  }
  p.chosen = NiftiPlacement::Source::Qform;
  TakeFrame(q, p);
  return p;
}

bool IsNiftiName(const std::string& path)
{
  const std::string name = LowerCaseBytes(path);
  for (const char* end : {".nii", ".nii.gz", ".hdr", ".hdr.gz", ".img", ".img.gz"})
    if (EndsWithText(name, end))
      return true;
  return false;
}

std::string NiftiHeaderPathOf(const std::string& path)
{
  std::string header = path;
  const std::string name = LowerCaseBytes(path);
  for (const char* image : {".img", ".img.gz"})
    if (EndsWithText(name, image)) {
      const size_t stem = path.size() - std::string(image).size();
      header = path.substr(0, stem) + ".hdr";
      for (const char* end : {".hdr", ".HDR", ".hdr.gz"}) {
        std::error_code failed;
        if (std::filesystem::exists(path.substr(0, stem) + end, failed)) {
          header = path.substr(0, stem) + end;
          break;
        }
      }
    }
  return header;
}

NiftiPlacement NiftiPlacementOfFile(const std::string& path)
{
  if (!IsNiftiName(path))
    return NiftiPlacement();
  const NiftiHeader h(NiftiHeaderPathOf(path));
  if (!h.Read())
    return NiftiPlacement();
  return PlacementOf(h);
}
