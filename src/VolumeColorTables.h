#pragma once
// Colour table of the volume-rendering preset "Spectrum" (red, green, blue in
// 0..1), from light blue through purple, magenta, red, orange and yellow to
// green. The preset and its thumbnail in the View page's preset list read the
// same table; the "Rainbow" table is rainbow_srgb_floats of ColorMaps.h.

extern const float spectrum_srgb_floats[256][3];
