#pragma once
// Where a NIfTI-1 file places its voxels, chosen as the format's own rule
// and the common tools choose it: the sform when its code is above 0, else
// the qform when its code is above 0, else neither (the reader's own
// default then stands). The toolkit's reader prefers the qform in some cases
// and refuses an sform it finds not square: one that holds a shear and, for
// voxels a few hundredths of a millimetre wide, many a plain one too. So the
// program makes the choice and places the image itself.

#include <array>
#include <string>

class NiftiHeader;

// The affine of one placement: RAS millimetres = matrix * (i, j, k) + offset.
struct NiftiAffine {
  std::array<std::array<double, 3>, 3> matrix{};
  std::array<double, 3> offset{};
};

struct NiftiPlacement {
  enum class Source { None, Sform, Qform };
  bool nifti = false;  // a NIfTI-1 header was read
  int qformCode = 0, sformCode = 0;
  int units = 0;  // xyzt_units as stored: space units in bits 0-2, time units in bits 3-5
  Source chosen = Source::None;
  // The frame the image is placed on, in the toolkit's LPS convention, with
  // direction columns orthonormal to the precision of a float header; only
  // meaningful when `chosen` is not None.
  std::array<double, 3> spacing{{1, 1, 1}}, origin{};
  std::array<std::array<double, 3>, 3> direction{};  // direction[row][column]
  // Both placements given and further apart somewhere on the grid than the
  // largest voxel edge: by `apart` millimetres at most.
  bool disagree = false;
  double apart = 0;
  // The sform holds a shear, so the image lies on the nearest orthonormal frame.
  bool sheared = false;
  // The sentence for the output pane, empty when there is nothing to say. An
  // sform that spans no volume (a column of no length, or the three in one
  // plane) places nothing: the qform does, else no placement is chosen, and
  // the note says so.
  std::string note;
};

// The affine of each placement of `header` (the sform's three rows; the
// qform's quaternion, offset, voxel sizes and qfac).
NiftiAffine SformAffine(const NiftiHeader& header);
NiftiAffine QformAffine(const NiftiHeader& header);

// The placement of the header, with the grid's sizes taken from it.
NiftiPlacement PlacementOf(const NiftiHeader& header);

// The file that holds the header of `path`: the file itself, or for an
// ".img" or ".img.gz" the ".hdr" (".HDR", ".hdr.gz") beside it.
std::string NiftiHeaderPathOf(const std::string& path);

// The same for a file: the header of a ".nii", ".nii.gz", ".hdr" or ".hdr.gz"
// file, or the ".hdr" beside an ".img"; `nifti` false for any other file.
NiftiPlacement NiftiPlacementOfFile(const std::string& path);

// Whether `path` names a NIfTI or Analyze file by its extension.
bool IsNiftiName(const std::string& path);
