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

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using UpsampleColourVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using UpsampleMaskVolume = itk::Image<unsigned char, 3>;
using UpsamplePicture = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using DisplacementField2D = itk::Image<itk::Vector<float, 2>, 2>;

std::string PairFieldPath(const std::string& folder, int fixedSection, int movingSection);
std::string SectionFieldPath(const std::string& folder, int section);
std::string InverseSectionFieldPath(const std::string& folder, int section);

struct UpsamplingSettings {
  std::string workFolder;                 // the "Work folder:" text, without a trailing "/"
  std::vector<std::string> sectionFiles;  // "Filename" of every table row, row order
  std::vector<itk::Euler2DTransform<double>::Pointer> sectionTransforms;
  bool outerNeighbours = false;           // four-neighbour merge where both outer sections exist
  std::string measure = "RGB median";     // merge rule of the four-neighbour mode
  std::array<double, 3> vector{{0.2126, 0.7152, 0.0722}};  // for "Color value median"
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
