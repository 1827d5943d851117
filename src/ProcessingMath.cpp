#include "ProcessingMath.h"

#include "LevelMatching.h"

#include "ColourHSL.h"
#include "LookupTables.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

FilterMode ChooseFilterMode(const std::array<std::size_t, 3>& size, const std::string& direction)
{
  std::array<bool, 3> thin{};
  int thinCount = 0;
  for (int d = 0; d < 3; ++d) {
    thin[d] = size[d] <= 3;
    thinCount += thin[d] ? 1 : 0;
  }
  if (thinCount >= 2)
    return FilterMode::Refused;
  FilterMode mode = FilterMode::Volume;
  if (thin[0] || direction == "Y-Z")
    mode = FilterMode::YZ;
  else if (thin[1] || direction == "X-Z")
    mode = FilterMode::XZ;
  else if (thin[2] || direction == "X-Y")
    mode = FilterMode::XY;
  if (thinCount == 1) {
    const std::array<bool, 3> axes = SmoothedAxes(mode);
    for (int d = 0; d < 3; ++d)
      if (thin[d] && axes[d])
        mode = d == 0 ? FilterMode::YZ : (d == 1 ? FilterMode::XZ : FilterMode::XY);
  }
  return mode;
}

std::array<bool, 3> SmoothedAxes(FilterMode mode)
{
  switch (mode) {
  case FilterMode::YZ: return {{false, true, true}};
  case FilterMode::XZ: return {{true, false, true}};
  case FilterMode::XY: return {{true, true, false}};
  case FilterMode::Volume: return {{true, true, true}};
  case FilterMode::Refused: break;
  }
  return {{false, false, false}};
}

std::array<unsigned, 3> MedianRadius(unsigned r, const std::string& direction)
{
  if (direction == "X-Y")
    return {{r, r, 0}};
  if (direction == "X-Z")
    return {{r, 0, r}};
  if (direction == "Y-Z")
    return {{0, r, r}};
  return {{r, r, r}};
}

std::size_t ResampledSize(std::size_t n, double s, double s2)
{
  if (!(s2 > 0.0) || !std::isfinite(s2) || !std::isfinite(s))
    return 0;
  const double exact = static_cast<double>(n) * s / s2;
  if (!(exact > 0.0))
    return 0;
  const double nearest = std::round(exact);
  if (std::fabs(exact - nearest) <= 1e-6 * std::max(1.0, exact))
    return static_cast<std::size_t>(nearest);
  return static_cast<std::size_t>(std::floor(exact));
}

LinearMap RescaleMap(double inMin, double inMax, double outMin, double outMax)
{
  LinearMap map;
  if (inMin != inMax)
    map.scale = (outMax - outMin) / (inMax - inMin);
  else if (inMax != 0.0)
    map.scale = (outMax - outMin) / inMax;
  else
    map.scale = 0.0;
  map.shift = outMin - inMin * map.scale;
  return map;
}

namespace {

// The level of a value among `levels`, truncated toward zero and clamped; -1
// for a value that is not finite (or no levels), whose cast would be undefined.
long LevelOf(float value, int levels)
{
  if (!std::isfinite(value) || levels <= 0)
    return -1;
  const float clamped = std::min(std::max(value, 0.0f), static_cast<float>(levels - 1));
  return static_cast<long>(clamped);
}

}  // namespace

std::vector<double> CumulativeHistogram(const float* values, std::size_t count, int levels)
{
  std::vector<double> histogram(static_cast<std::size_t>(std::max(levels, 0)), 0.0);
  if (levels <= 0 || count == 0)
    return histogram;
  std::size_t counted = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (const long level = LevelOf(values[i], levels); level >= 0) {
      histogram[static_cast<std::size_t>(level)] += 1.0;
      ++counted;
    }
  if (counted == 0)
    return histogram;
  double sum = 0.0;
  for (double& entry : histogram) {
    sum += entry / static_cast<double>(counted);
    entry = sum;
  }
  return histogram;
}

void ApplyLevelMap(float* values, std::size_t count, const std::vector<std::int32_t>& levelMap)
{
  const int levels = static_cast<int>(levelMap.size());
  for (std::size_t i = 0; i < count; ++i)
    if (const long level = LevelOf(values[i], levels); level >= 0)
      values[i] = static_cast<float>(levelMap[static_cast<std::size_t>(level)]);
}

std::vector<std::int32_t> MatchLevels(const std::vector<double>& slice, const std::vector<double>& reference)
{
  return MatchCumulativeLevels(slice.data(), reference.data(),
                               static_cast<int>(std::min(slice.size(), reference.size())));
}

std::string trim(const std::string& text)
{
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return std::string();
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::vector<double> parseSigmaValues(const std::wstring& text, std::string* errors)
{
  std::string narrow;
  {
    std::mbstate_t state{};
    const wchar_t* source = text.c_str();
    const std::size_t length = std::wcsrtombs(nullptr, &source, 0, &state);
    if (length != static_cast<std::size_t>(-1)) {
      narrow.resize(length);
      source = text.c_str();
      state = std::mbstate_t{};
      std::wcsrtombs(&narrow[0], &source, length, &state);
    } else {
      // Characters the current locale cannot represent: keep the plain ones.
      for (wchar_t c : text)
        narrow.push_back(c < 128 ? static_cast<char>(c) : '?');
    }
  }
  auto report = [errors](const std::string& line) {
    if (errors != nullptr)
      *errors += line + "\n";
    else
      std::cerr << line << std::endl;
  };
  std::vector<double> values;
  std::size_t start = 0;
  while (start < narrow.size()) {
    std::size_t comma = narrow.find(',', start);
    if (comma == std::string::npos)
      comma = narrow.size();
    const std::string piece = trim(narrow.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty())
      continue;
    try {
      values.push_back(std::stod(piece));
    } catch (const std::invalid_argument& e) {
      report(std::string("Invalid argument: ") + e.what());
    } catch (const std::out_of_range& e) {
      report(std::string("Out of range: ") + e.what());
    }
  }
  return values;
}

void RGBToHSL(float red, float green, float blue, float& hue, float& saturation, float& lightness)
{
  RGB2HSL(red, green, blue, hue, saturation, lightness);
}

// HSL lightness alone, without the hue and saturation that RGB2HSL also works
// out: it runs once per voxel of a colour volume.
float ColourLightness(unsigned char red, unsigned char green, unsigned char blue)
{
  const int M = std::max<int>(red, std::max<int>(green, blue));
  const int m = std::min<int>(red, std::min<int>(green, blue));
  return static_cast<float>(M + m) / 2.0f / 255.0f;
}

std::array<unsigned char, 3> WithLightness(const std::array<unsigned char, 3>& colour, float lightness)
{
  float h = 0, s = 0, l = 0;
  RGB2HSL(colour[0], colour[1], colour[2], h, s, l);
  l = std::min(1.0f, std::max(0.0f, lightness));
  if (std::isnan(lightness))
    l = 0.0f;
  float rgb[3];
  HSLToRGB(h, s, l, rgb[0], rgb[1], rgb[2]);
  std::array<unsigned char, 3> out{};
  for (int c = 0; c < 3; ++c)
    out[c] = static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, rgb[c])));
  return out;
}

std::array<double, 9> RotationBetween(const std::array<double, 3>& from, const std::array<double, 3>& to)
{
  const double c[3] = {from[1] * to[2] - from[2] * to[1], from[2] * to[0] - from[0] * to[2],
                       from[0] * to[1] - from[1] * to[0]};
  const double s = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  const double d = from[0] * to[0] + from[1] * to[1] + from[2] * to[2];
  const double theta = std::atan2(s, d);
  double a[3] = {c[0], c[1], c[2]};
  if (s != 0.0)
    for (double& v : a)
      v /= s;
  const double w = std::cos(theta / 2), sh = std::sin(theta / 2);
  const double x = a[0] * sh, y = a[1] * sh, z = a[2] * sh;
  const double n = w * w + x * x + y * y + z * z;
  const double t = 2.0 / n;
  const double b = (w * w - x * x - y * y - z * z) / n;
  return {{x * x * t + b, (x * y - w * z) * t, (x * z + w * y) * t,
           (x * y + w * z) * t, y * y * t + b, (y * z - w * x) * t,
           (x * z - w * y) * t, (y * z + w * x) * t, z * z * t + b}};
}
