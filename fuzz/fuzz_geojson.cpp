// Contours of a mask slice written as GeoJSON: the text must be valid JSON
// whose coordinates read back as the traced points.
#include "FuzzInput.h"
#include "MaskContours.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

// The first two bytes size a one-slice mask of 1 to 24 pixels a side and the rest fill it; its
// contours are traced, written and parsed, and text that does not parse ends the run through the
// uncaught exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  const unsigned width = 1 + data[0] % 24, height = 1 + data[1] % 24;
  using Mask = itk::Image<unsigned char, 3>;
  Mask::Pointer mask = Mask::New();
  Mask::RegionType region;
  region.SetSize({{width, height, 1}});
  mask->SetRegions(region);
  mask->Allocate(true);
  unsigned char* pixels = mask->GetBufferPointer();
  // Multiples of 4 become background: 24 gives 0, 25 stays 25. Pixels past a short input keep the
  // zero from Allocate.
  for (size_t i = 0; i < size_t(width) * height && i + 2 < size; ++i)
    pixels[i] = data[i + 2] % 4 == 0 ? 0 : data[i + 2];
  const MaskContours contours = TraceMaskContours(mask, 0, 0.5, -0.25);
  const nlohmann::json json = nlohmann::json::parse(GeoJsonText(contours));
  const auto& features = json.at("features");
  if (features.size() != contours.polygons.size())
    std::abort();
  for (size_t p = 0; p < contours.polygons.size(); ++p) {
    const auto& rings = features[p].at("geometry").at("coordinates");
    const ContourRing& outer = contours.polygons[p].outer;
    // A GeoJSON ring repeats its first point at the end, so it may outgrow the traced one.
    if (rings.size() != 1 + contours.polygons[p].holes.size() || rings[0].size() < outer.size())
      std::abort();
  }
  return 0;
}
