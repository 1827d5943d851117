/*
 * Both swatches are drawn column by column: a column's colour is worked out once, then copied down
 * every row of the packed three-byte pixels. Table swatches look up an entry and the grey ramp
 * computes a fraction, and both become bytes through the same rounding.
 */
#include "ColormapSwatches.h"

#include <algorithm>
#include <cmath>

int ColormapEntryForColumn(int column, int entries, int width)
{
  if (width < 2 || entries < 1)
    return 0;
  // Widened before multiplying so the product cannot overflow int. With 256 entries and width 100,
  // column 50 gives 12750 / 99 = 128 and column 99 the last entry, 255.
  return static_cast<int>(static_cast<long long>(column) * (entries - 1) / (width - 1));
}

unsigned char ColourChannelToByte(float channel)
{
  const float scaled = channel * 255.0f;
  // Negated so that NaN, which fails the comparison, also gives 0.
  if (!(scaled > 0.0f))
    return 0;
  return static_cast<unsigned char>(std::min(255L, std::lround(scaled)));
}

unsigned char GreyRampValue(int column, int width)
{
  if (width < 2)
    return 0;
  // Column 1 of 3 gives 0.5, scaled to 127.5 and rounded to 128.
  const float fraction = static_cast<float>(column) / static_cast<float>(width - 1);
  return ColourChannelToByte(fraction);
}

wxImage MakeColormapImage(const float table[][3], int entries, int width, int height)
{
  if (width < 1 || height < 1 || table == nullptr || entries < 1)
    return wxImage();
  // Left uncleared, since the loops write every pixel.
  wxImage image(width, height, false);
  unsigned char* data = image.GetData();
  for (int x = 0; x < width; ++x) {
    const float* entry = table[ColormapEntryForColumn(x, entries, width)];
    const unsigned char rgb[3] = {ColourChannelToByte(entry[0]), ColourChannelToByte(entry[1]),
                                  ColourChannelToByte(entry[2])};
    for (int y = 0; y < height; ++y)
      std::copy(rgb, rgb + 3, data + 3 * (static_cast<size_t>(y) * width + x));
  }
  return image;
}

wxImage MakeGrayscaleImage(int width, int height)
{
  if (width < 1 || height < 1)
    return wxImage();
  wxImage image(width, height, false);
  unsigned char* data = image.GetData();
  for (int x = 0; x < width; ++x) {
    const unsigned char grey = GreyRampValue(x, width);
    for (int y = 0; y < height; ++y)
      std::fill_n(data + 3 * (static_cast<size_t>(y) * width + x), 3, grey);
  }
  return image;
}
