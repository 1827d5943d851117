#pragma once
// Colour volume to grey volume, voxel by voxel: one channel, one HSL
// component, a principal component, the projection onto the colour-to-grey
// vector, or the brightness rank of the voxel's k-means cluster. Also the
// search for the colour-to-grey direction that spreads one slice's grey
// histogram most evenly.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

using GreyColourVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using GreyValueVolume = itk::Image<float, 3>;

// The method names in the order the page lists them. "2-means" is not a
// clustering: it is the projection onto the colour-to-grey vector.
const std::vector<std::string>& GreyConversionMethods();

enum class GreyConversionResult {
  Done,
  UnknownMethod,  // nothing written
  SizeMismatch,   // the grey volume has not as many voxels as the colour volume
  ZeroVector,     // projection onto a vector of length 0
  Failed,         // the principal components could not be computed
};

// What a conversion leaves beside the grey volume: the mean colour of a
// principal-component conversion and the k-means centres, darkest first
// (red, green, blue in 0 to 255).
struct GreyConversionExtras {
  bool hasMean = false;
  std::array<double, 3> meanColour{};
  bool hasCentres = false;
  std::vector<std::array<double, 3>> orderedCentres;
};

// Fills `grey` by the method of that exact name (case counts). The vector is
// used by "2-means" only. `log` receives the "princomp" line of the PCA methods.
// `kmeansSeed` starts the clustering of "3-means" to "6-means" (see kmeans).
GreyConversionResult ConvertColourToGrey(const GreyColourVolume* colour, GreyValueVolume* grey,
                                         const std::string& method, const std::array<double, 3>& vector,
                                         std::ostream& log, GreyConversionExtras* extras = nullptr,
                                         unsigned kmeansSeed = 0);

// grey = (R vr + G vg + B vb) / (vr^2 + vg^2 + vb^2): the coefficient of the
// projection onto v, not scaled to 0..255 (white gives 255 (vr+vg+vb)/|v|^2).
GreyConversionResult ConvertToGreyProjection(const GreyColourVolume* colour, GreyValueVolume* grey,
                                             const std::array<double, 3>& vector);

// Score of every voxel's centred colour on principal component 1, 2 or 3
// (largest variance first). Each component's sign is chosen so that its
// weights sum to a positive number: brighter colours score higher.
GreyConversionResult ConvertToGreyPCA(const GreyColourVolume* colour, GreyValueVolume* grey, int component,
                                      std::ostream& log, GreyConversionExtras* extras = nullptr);

// Rank 0 (darkest) to k - 1 (brightest, by HSL lightness) of each voxel's
// nearest k-means centre. A `randomSeed` of 0 draws the starting centres from
// the process-wide rand() sequence; any other value makes the result repeatable.
GreyConversionResult ConvertToGreyKmeans(const GreyColourVolume* colour, GreyValueVolume* grey, int k,
                                         GreyConversionExtras* extras = nullptr, unsigned randomSeed = 0);

// ---- colour-to-grey direction search ----
struct VectorAngles {
  double polar = 0.0;    // from the blue axis
  double azimuth = 0.0;  // in the red-green plane, from the red axis
};
// Flatness of a 256-bin histogram of n pixels: sum |floor(n/256) - bin| / n.
float HistogramFlatness(const std::array<int, 256>& bins, long long pixels);
// Tries 21 x 21 angle pairs (steps of 0.6284 rad) and keeps the first pair of
// lowest flatness of the slice's projected grey histogram. A slice outside
// the volume gives (0, 0).
VectorAngles FindOptimalVectorAngles(const GreyColourVolume* colour, int slice);
