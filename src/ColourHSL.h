#pragma once
#include <vector>

// The program's conversion of a colour to hue, saturation and lightness.
// Channels are 0 to 255 (floats, not rounded); the results are fractions:
// hue in turns from 0 to 1, where pure red gives 1 (red sits at 0 and at 1
// alike), yellow 1/6, green 1/3, cyan 1/2, blue 2/3 and magenta 5/6.
// Black, white and every grey give hue and saturation 0.
void RGB2HSL(float r, float g, float b, float& h, float& s, float& l);

// The hue and lightness that RGB2HSL gives each 8-bit colour, worked out once
// for all 2^24 colours (64 MB of hues; the lightness of a colour depends on
// its largest and smallest channels only, 256 KB) and kept for the run. The
// passes over a colour volume look its voxels up here instead of holding two
// float images of the volume's size (2.7 times the colour volume's bytes),
// and give bit for bit the values of RGB2HSL, so a range selects the same
// voxels. The first Get builds the tables on the toolkit's threads (about a
// tenth of a second) and is safe from any thread; a pass takes the table
// before it starts, not from within its blocks, which run on those threads.
class ColourHSLTable {
public:
  static const ColourHSLTable& Get();
  float Hue(unsigned char r, unsigned char g, unsigned char b) const
  {
    return hue[(static_cast<unsigned>(r) << 16) | (static_cast<unsigned>(g) << 8) | b];
  }
  float Lightness(unsigned char r, unsigned char g, unsigned char b) const
  {
    const unsigned char M = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const unsigned char m = r < g ? (r < b ? r : b) : (g < b ? g : b);
    return lightness[(static_cast<unsigned>(M) << 8) | m];
  }

private:
  ColourHSLTable();
  std::vector<float> hue, lightness;
};
