#pragma once
// Label colours as the Segment page's label lists and label colour picker show
// them. The colours come from the main window's mask lookup table (see
// BuildMaskLookupTable in LookupTables.h).

#include <wx/colour.h>
#include <wx/image.h>

class vtkLookupTable;

// A table component as a byte: 255 times the component, truncated toward
// zero, low 8 bits kept.
unsigned char LabelComponentToByte(double component);

// Entry `label` of `table` as an opaque colour (components as above); black
// for a null table or an entry outside it.
wxColour LabelColourFromTable(vtkLookupTable* table, int label);

// Side of the square label swatches, in pixels.
constexpr int kLabelSwatchSize = 15;

// A swatch: the square filled with `fill` inside a one-pixel frame of `frame`.
wxImage MakeLabelSwatchImage(const wxColour& fill, const wxColour& frame);
