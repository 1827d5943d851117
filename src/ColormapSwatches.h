#pragma once
// Swatches of the grey image's colour schemes: small pictures of a colour
// table's ramp for the View page's colormap list. The tables themselves are
// those of ColorMaps.h, which the slice views' grey lookup table reads too.

#include <wx/image.h>

// Table entry shown by column `column` of a swatch `width` columns wide:
// column * (entries - 1) / (width - 1), rounded down. A swatch one column wide
// shows entry 0.
int ColormapEntryForColumn(int column, int entries, int width);

// A 0..1 channel as a byte: times 255 in single precision, rounded half away
// from zero; values outside 0..1 are limited to 0..255.
unsigned char ColourChannelToByte(float channel);

// Grey of column `column` of a ramp `width` columns wide: column / (width - 1)
// * 255 in single precision, division first, rounded; 0 for a ramp of one column.
unsigned char GreyRampValue(int column, int width);

// Pictures of a table and of the grey ramp: every row the same, column x as
// above. A width or height below 1, or no table, gives an invalid image.
wxImage MakeColormapImage(const float table[][3], int entries, int width, int height);
wxImage MakeGrayscaleImage(int width, int height);
