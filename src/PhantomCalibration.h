#pragma once
// Calibration phantoms scanned with a CT volume: finding the five rods of the
// quantitative-CT phantom, drawing them into a label mask, and fitting the
// grey values against the known densities of the rods (five rods found by the
// detection, or seven micro-CT rods labelled 1 to 7 in a mask). Plain
// functions on the toolkit's images; the main window reads its controls,
// calls these and shows the result.

#include <itkImage.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace phantom {

using Volume = itk::Image<float, 3>;
using Labels = itk::Image<unsigned char, 3>;

// Voxel indices (x, y, z) of a point on the axis of a rod. An x or y of 0
// counts as unset.
using Landmark = std::array<int, 3>;
// Rods 1 to 5; entry 0 is not used.
using Landmarks = std::array<Landmark, 6>;

// ---------------------------------------------------------------------------
// Detection

struct SearchSettings {
  long sigma = 0;      // Gaussian smoothing of the search box in physical units; 0 for none
  long minRadius = 0;  // circle radii searched, in pixels of a slice
  long maxRadius = 0;
};

// A circle centre in pixels of the search box.
struct Pixel {
  int x = 0;
  int y = 0;
};

// The five rods of one slice, in rod order, from the centres the circle
// finder returned in its own order: `bright` on the slice (rods 1, 2, 3) and
// `dark` on the inverted slice (rod 5 first, then rod 4). The slice counts
// only when all five came back and the four distances along the chain rod 1 -
// rod 2 - ... - rod 5 differ by less than 5 pixels from one to the next.
std::optional<std::array<Pixel, 5>> RodsOfSlice(const std::vector<Pixel>& bright, const std::vector<Pixel>& dark);

struct AcceptedSlice {
  int z = 0;
  std::array<Pixel, 5> rods;
};

// Rod k's landmark from the accepted slices: each coordinate on its own is
// the element n / 2 of its sorted list (the upper middle one for even n),
// shifted by the box's first voxel (x0, y0). Needs at least one slice.
Landmarks MedianLandmarks(const std::vector<AcceptedSlice>& slices, int x0, int y0);

struct Detection {
  bool found = false;     // both passes accepted a slice; start and end hold the rods
  Landmarks start{}, end{};
  int startSlices = 0;    // slices accepted by the pass from the first slice
  int endSlices = 0;      // and by the pass from the last slice
  std::string message;    // why nothing was found
};

// Searches the rods in a box 300 mm wide around the middle column and 100 mm
// high just above the lowest row that holds tissue (a value above 0) in the
// middle slice, clipped to the volume. The first pass walks up from slice 0,
// the second down from the last slice to slice 1; each ends after five
// accepted slices. Toolkit errors (a box too thin to smooth) are thrown.
Detection DetectRods(const Volume* volume, const SearchSettings& settings);

// ---------------------------------------------------------------------------
// Display and readout

// Every rod has both landmarks set and starts on a lower slice than it ends.
bool RodsComplete(const Landmarks& start, const Landmarks& end);

// Writes `label` into the discs of `diameter` voxels around each rod's axis on
// every slice from its start to its end (the axis interpolated between the
// two landmarks). Voxels outside the mask are skipped. False, and nothing
// written, when the rods are not complete.
bool PaintRods(Labels* mask, const Landmarks& start, const Landmarks& end, long diameter, unsigned char label);

// "Start k" or "End k" for k = 1 to 5: that landmark; any other text: none.
std::optional<Landmark> LandmarkOfItem(const std::string& item, const Landmarks& start, const Landmarks& end);

// ---------------------------------------------------------------------------
// Calibration

struct LineStatistics {
  float determination = 0;
  float correlation = 0;
  float standardError = 0;
};

// Five-rod calibration: the line through (reference value, rod mean - offset)
// of the five rods, and from it the map v -> (v - intercept) / slope onto the
// reference scale.
struct FiveRodFit {
  bool ok = false;
  std::string message;           // why there is no fit
  std::array<float, 6> means{};  // rods 1 to 5
  float a = 0, b = 0;            // the fitted line y = a + b x
  float slope = 0, intercept = 0;
  LineStatistics statistics;
};

// Rod means over a disc of radius 4.5 voxels around each start landmark: rod 1
// over its slices from start to end, rods 2 to 5 over every slice. Only voxels
// inside the volume count; a rod without any refuses the fit, as do unset
// landmarks and a slope of (nearly) zero.
FiveRodFit FitFiveRods(const Volume* volume, const Landmarks& start, const Landmarks& end);

// Micro-CT calibration: the seven rods' mean grey values, ranked, against the
// known densities 200, 300, ..., 800. Density = slope * grey value + intercept.
struct SevenRodFit {
  bool ok = false;
  std::string message;
  std::array<float, 7> means{};  // ascending
  double slope = 0, intercept = 0;
  LineStatistics statistics;
};

// Labels 1 to 7 of `mask` mark the rods; every other value is ignored. Refused
// when the mask and the volume differ in size, when a label has no voxel, or
// when all seven means are equal.
SevenRodFit FitLabelledRods(const Volume* volume, const Labels* mask);

// Replaces every value v by v * scale + shift, computed in double precision.
void ConvertValues(Volume* volume, double scale, double shift);

}  // namespace phantom
