#pragma once
// Matching the colour distribution of every slice of a colour volume to one
// reference slice, channel by channel, through cumulative histograms.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <array>
#include <functional>
#include <ostream>

using NormalisedVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using NormalisedPicture = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using CumulativeHistogram = std::array<double, 256>;

// Entry j: the fraction of the slice's pixels whose channel value is at most j.
void SliceCumulativeHistogram(const NormalisedVolume* volume, int slice, int channel, double* histogram);

// Level map from source cumulative histogram S to reference R: level j goes to
// the lowest level k with R[k] >= S[j], so a slice matched to its own
// histograms keeps every value it contains.
std::array<unsigned char, 256> MatchLevels(const double* source, const double* reference);

// Remaps red, green and blue of one slice to the reference histograms.
void NormaliseSlice(NormalisedVolume* volume, int slice, const std::array<CumulativeHistogram, 3>& reference);

// Whether the three histograms were ever taken from a picture (a reference
// never taken is all 0 and would turn every level white).
bool HoldsReference(const std::array<CumulativeHistogram, 3>& reference);

// Remaps red, green and blue of a whole picture to the reference histograms.
void NormalisePicture(NormalisedPicture* picture, const std::array<CumulativeHistogram, 3>& reference);

// Takes the reference slice's three cumulative histograms into `reference`
// and matches every slice of the stack to them, the reference slice
// included; `progress` is told the percentage before each slice. Prints
// "Normalizing"; false, with a message and nothing changed, for a reference
// slice outside the stack.
bool NormaliseStack(NormalisedVolume* volume, int referenceSlice, std::array<CumulativeHistogram, 3>& reference,
                    const std::function<void(int percent)>& progress, std::ostream& log);
