#pragma once
// Small computations behind the Process page commands that need no image
// filter: filter modes, resampling sizes, histogram level matching, the
// scale list of the vesselness filter, colour lightness and the rotation
// between two directions. Plain functions, testable without a display.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// How a filter covers the volume: slice by slice in one plane (named by its
// two axes), the whole volume, or not at all because the volume is too thin.
enum class FilterMode { YZ, XZ, XY, Volume, Refused };

// The mode of the Gaussian and unsharp-mask filters for a volume of this size
// and the settings' "Direction:" text (compared exactly). An axis of at most 3
// voxels is thin: two thin axes refuse; one thin axis forces the plane
// perpendicular to it, also when the direction named a plane that contains it,
// because the recursive Gaussian needs four voxels along every axis it smooths.
FilterMode ChooseFilterMode(const std::array<std::size_t, 3>& size, const std::string& direction);

// Whether the mode smooths axis 0, 1 or 2.
std::array<bool, 3> SmoothedAxes(FilterMode mode);

// Box radius of the median filter for radius r and the "Direction:" text:
// "X-Y" (r, r, 0), "X-Z" (r, 0, r), "Y-Z" (0, r, r), anything else (r, r, r).
std::array<unsigned, 3> MedianRadius(unsigned r, const std::string& direction);

// New voxel count along an axis of n voxels of spacing s resampled to s2:
// n * s / s2 with the last partial voxel dropped. A result that falls short of
// a whole number by rounding only (43 x 0.1 / 0.1) counts as that number.
std::size_t ResampledSize(std::size_t n, double s, double s2);

// Linear map of [inMin, inMax] onto [outMin, outMax] as the toolkit's rescale
// filter computes it: value * scale + shift. A flat input maps to outMin.
struct LinearMap {
  double scale = 1.0;
  double shift = 0.0;
  float operator()(float v) const { return static_cast<float>(v * scale + shift); }
};
LinearMap RescaleMap(double inMin, double inMax, double outMin, double outMax);

// Cumulative histogram of `levels` levels of one slice whose values lie in
// [0, levels - 1] (truncated toward zero; values outside are clamped to the
// first or last level). Entry k is the fraction of values at or below level k.
// A value that is not finite has no level: it is not counted.
std::vector<double> CumulativeHistogram(const float* values, std::size_t count, int levels);

// Replaces each value by its level's entry of the level map (levels as for
// CumulativeHistogram); a value that is not finite has no level and stays.
void ApplyLevelMap(float* values, std::size_t count, const std::vector<std::int32_t>& levelMap);

// Level map that matches the slice cumulative histogram onto the reference
// one: each level goes to the lowest reference level whose cumulative share
// reaches the level's own. Matching a histogram to itself leaves every
// occupied level where it is.
std::vector<std::int32_t> MatchLevels(const std::vector<double>& slice, const std::vector<double>& reference);

// Removes the blanks (code 32 only) at both ends.
std::string trim(const std::string& text);

// The comma-separated sigmas of the vesselness filter, in text order. Empty
// pieces are skipped; a piece without a leading number, or one out of the
// range of double, is skipped and reported on `errors` ("Invalid argument: stod"
// or "Out of range: stod", one line each).
std::vector<double> parseSigmaValues(const std::wstring& text, std::string* errors = nullptr);

// HSL of a colour with channels 0 to 255, as RGB2HSL (ColourHSL.h) gives it:
// hue in turns (pure red has hue 1), saturation and lightness 0 to 1.
void RGBToHSL(float red, float green, float blue, float& hue, float& saturation, float& lightness);
// HSL lightness of an 8-bit colour: (largest + smallest channel) / 2 / 255.
float ColourLightness(unsigned char red, unsigned char green, unsigned char blue);
// One colour voxel with its lightness replaced by `lightness` (clamped to
// [0, 1]), hue and saturation kept; channels truncated toward zero.
std::array<unsigned char, 3> WithLightness(const std::array<unsigned char, 3>& colour, float lightness);

// Row-major 3 x 3 rotation that turns direction `from` onto direction `to`
// about the axis perpendicular to both; parallel, opposite or zero vectors
// give the identity.
std::array<double, 9> RotationBetween(const std::array<double, 3>& from, const std::array<double, 3>& to);
