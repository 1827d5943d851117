#pragma once
// Doubling the slices of a section stack: section j becomes slice 2j and
// slice 2k+1 is synthesised from sections k and k+1, each warped half-way
// towards the other through the displacement fields of the work folder.
//
// Work-folder fields (MetaImage, 2-D, vectors of two floats, physical units):
//   "deformationF<i>M<j>.mha"    pair field, section i's frame -> section j's frame
//   "deformationF<j>.mha"        section j's frame -> the stack's common deformed frame
//   "deformationF<j>Inverse.mha" the common deformed frame -> section j's frame

#include <itkEuler2DTransform.h>
#include <itkImage.h>
#include <itkRGBPixel.h>
#include <itkTransform.h>

#include <array>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using UpsampleColourVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using UpsampleMaskVolume = itk::Image<unsigned char, 3>;
using UpsamplePicture = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using DisplacementField2D = itk::Image<itk::Vector<float, 2>, 2>;
using DoubleField2D = itk::Image<itk::Vector<double, 2>, 2>;
using PlaneTransform = itk::Transform<double, 2, 2>;
// Transforms applied to a grid point in list order: entry 0 acts first.
using SectionWarpChain = std::vector<PlaneTransform::Pointer>;

std::string PairFieldPath(const std::string& folder, int fixedSection, int movingSection);
std::string SectionFieldPath(const std::string& folder, int section);
std::string InverseSectionFieldPath(const std::string& folder, int section);

// ---- Warping one section onto a slice grid through the work folder's fields ----

// The in-plane grid that the fields and warped sections of one slice lie on.
struct SliceGrid {
  DoubleField2D::SizeType size;
  DoubleField2D::SpacingType spacing;
  DoubleField2D::PointType origin;
};

// The stack's in-plane size, spacing and origin; with `wholeOrigin` each
// origin coordinate is cut toward zero to a whole number (12.7 -> 12, -3.5 -> -3).
SliceGrid StackSliceGrid(const UpsampleColourVolume* stack, bool wholeOrigin);

// A field or picture that cannot be read; the message names the file.
struct SectionReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a field file (any vector component type, stored as float) by the
// guarded read that the File menu uses, so that a damaged file is refused
// instead of ending the program; any thread may call it. With `announce`,
// prints "reading <path>" first. Throws SectionReadError.
DisplacementField2D::Pointer ReadDisplacementField(const std::string& path, std::ostream& out, bool announce);
DoubleField2D::Pointer ToDoubleField(const DisplacementField2D* field);
// p -> p + field(p), linear in the field, the identity outside it.
PlaneTransform::Pointer FieldTransformOf(DoubleField2D* field);

// The fixed-point inverse (10 iterations) of half the displacement of
// field(to) o pair(from, to) o inverse field(from), sampled on the grid. Reads
// and announces, in this order, the inverse field of `from`, the pair field
// and the field of `to`. Throws SectionReadError.
DoubleField2D::Pointer HalfWayInverse(const std::string& folder, int from, int to, const SliceGrid& grid,
                                      std::ostream& out, bool announce = true);

// A section picture at the pyramid level fitting the grid's pixel size, placed
// as the stack loader places it. Prints "reading <file>". Throws SectionReadError.
UpsamplePicture::Pointer ReadPyramidSection(const std::string& file, const SliceGrid& grid, std::ostream& out);
// A section picture read whole as a plain image, given the pixel size
// (pixelX, pixelY) and origin (0, 0) whatever the file says. Prints
// "reading <file>". Throws SectionReadError.
UpsamplePicture::Pointer ReadPlainSection(const std::string& file, double pixelX, double pixelY, std::ostream& out);

// `picture` resampled onto the grid: each grid point goes through `chain`
// (entry 0 first) and is sampled there, linearly per channel; points that
// leave the picture take `background`.
UpsamplePicture::Pointer WarpSectionThrough(const UpsamplePicture* picture, const SectionWarpChain& chain,
                                            const SliceGrid& grid, const itk::RGBPixel<unsigned char>& background);

struct UpsamplingSettings {
  std::string workFolder;                 // the "Work folder:" text, without a trailing "/"
  std::vector<std::string> sectionFiles;  // "Filename" of every table row, row order
  std::vector<itk::Euler2DTransform<double>::Pointer> sectionTransforms;
  bool outerNeighbours = false;           // four-neighbour merge where both outer sections exist
  std::string measure = "RGB median";     // merge rule of the four-neighbour mode
  std::array<double, 3> vector{{0.2126, 0.7152, 0.0722}};  // for "Color value median"
  // The grid's origin cut to whole numbers instead of the stack's own.
  bool wholeGridOrigin = false;
  // Sections read whole as plain pictures of pixel size (pixelX, pixelY) and
  // origin (0, 0) instead of from the pyramid level that fits the grid.
  bool plainPictures = false;
  double pixelX = 1.0, pixelY = 1.0;
  // Each half reads its three fields and then its section, instead of the
  // fields of both halves first.
  bool interleavedReads = false;
};

// Same origin and in-plane grid, slice spacing halved, 2n - 1 slices, white.
UpsampleColourVolume::Pointer NewUpsampledVolume(const UpsampleColourVolume* input);

// A mask for the up-sampled stack: slice 2j is slice j, slice 2k+1 the
// voxel-wise larger value of slices k and k+1.
UpsampleMaskVolume::Pointer UpsampleMask(const UpsampleMaskVolume* mask);

// Mean colour of a picture's border pixels, each channel truncated to a byte.
itk::RGBPixel<unsigned char> SectionBackgroundColour(const UpsamplePicture* picture);

// Fills `output` (2n - 1 slices, the input's in-plane size, prepared by the
// caller). Prints the measure name (when it is one), "z <k>" before and
// "reading <file>" before every read; calls `beforeSlice` once per
// interpolated slice. Returns false with `error` set when a field or picture
// cannot be read, when the work folder is no folder, or when the table or the
// transform list is shorter than the stack; `output` is then partly written.
bool UpsampleDeformable(const UpsampleColourVolume* input, UpsampleColourVolume* output,
                        const UpsamplingSettings& settings, std::ostream& out, std::string& error,
                        const std::function<void()>& beforeSlice = {});
