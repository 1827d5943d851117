#pragma once
// Colour maps of the grey display, 256 rows of (red, green, blue) from 0 to 1 each.

extern const float turbo_srgb_floats[256][3];
extern const float viridis_srgb_floats[256][3];
extern const float cividis_srgb_floats[256][3];
extern const float inferno_srgb_floats[256][3];
// red = |2x - 0.5| (at most 1), green = sin(pi x), blue = cos(pi x / 2), x = row / 255.
extern const float rainbow_srgb_floats[256][3];
