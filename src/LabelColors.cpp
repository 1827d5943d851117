/*
 * Converts lookup table entries to toolkit colours and draws the framed swatches that show them.
 */
#include "LabelColors.h"

#include <vtkLookupTable.h>

unsigned char LabelComponentToByte(double component)
{
  if (!(component == component))  // NaN
    return 0;
  // 0.5 gives 127 and 1.0 gives 255; beyond that the mask wraps instead of saturating, so 257
  // becomes 1.
  const long long truncated = static_cast<long long>(255.0 * component);
  return static_cast<unsigned char>(truncated & 0xFF);
}

wxColour LabelColourFromTable(vtkLookupTable* table, int label)
{
  if (table == nullptr || label < 0 || label >= table->GetNumberOfTableValues())
    return wxColour(0, 0, 0);
  double rgba[4] = {0, 0, 0, 1};
  table->GetTableValue(label, rgba);
  return wxColour(LabelComponentToByte(rgba[0]), LabelComponentToByte(rgba[1]),
                  LabelComponentToByte(rgba[2]));
}

wxImage MakeLabelSwatchImage(const wxColour& fill, const wxColour& frame)
{
  const int n = kLabelSwatchSize;
  // The pixels start uncleared, which is fine because the loops write each one.
  wxImage image(n, n, false);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const bool edge = x == 0 || y == 0 || x == n - 1 || y == n - 1;
      const wxColour& c = edge ? frame : fill;
      image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
    }
  }
  return image;
}
