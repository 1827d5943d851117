#pragma once
// Gradient structure tensor of a grey volume: per voxel the outer product of
// the 5 x 5 x 5 Sobel gradient with itself, smoothed, normalised by its trace
// and decomposed into eigenvalues and eigenvectors.

#include <itkImage.h>

#include <array>
#include <cstdint>
#include <vector>

namespace gst {

using ImageType = itk::Image<float, 3>;

// The six products of the gradient components, one image each, on the
// input's grid (unsmoothed): xx, yy, zz, xy, xz, yz.
std::array<ImageType::Pointer, 6> GradientProducts(const ImageType* input);

// One line of the glyph set: through a voxel along its main gradient
// direction, coloured by the direction's components (x red, y green, z blue).
struct Glyph {
  std::array<double, 3> from{}, to{};
  std::array<unsigned char, 3> colour{};
};

// Fractional anisotropy of three eigenvalues: 0 when they are equal, 1 when
// only one is non-zero; 0 when all are 0.
double FractionalAnisotropy(const std::array<double, 3>& eigenvalues);

struct TensorResult {
  std::int64_t voxels = 0;              // voxels whose smoothed tensor has a trace other than 0
  std::array<double, 3> eigenvalues{};  // of the mean normalised tensor, largest first
  std::array<double, 3> direction{};    // world unit eigenvector of the largest of them: the main gradient direction
  double anisotropy = 0;                // fractional anisotropy of the mean normalised tensor
  std::vector<Glyph> glyphs;
};

// Writes into `output` (on the input's grid) the fractional anisotropy of each
// voxel's normalised tensor, 0 where the tensor is 0 (a flat neighbourhood).
// The tensor components are smoothed with a Gaussian of variance 10 voxels.
// A glyph is drawn at every `glyphStep`-th voxel along each axis. The volume
// is streamed through in axial slices on the toolkit's threads, so only a
// few slices of tensor components are held at a time.
TensorResult StructureTensor(const ImageType* input, ImageType* output, int glyphStep);

// A glyph step that gives at most about 16 glyphs along the longest axis.
int DefaultGlyphStep(const ImageType* input);

}  // namespace gst
