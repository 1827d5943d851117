#pragma once
// Colour tables of the display: label colours of the mask, the grey window/level
// schemes and the colours of mesh scalars. Plain builders, testable without a display.

#include <vtkLookupTable.h>
#include <vtkSmartPointer.h>

#include <string>

// Hue, saturation and lightness from 0 to 1 to red, green and blue from 0 to 255
// (hue x 6 selects the colour sector).
void HSLToRGB(float h, float s, float l, float& r, float& g, float& b);

// The 256 label colours: entry 0 transparent, 1 to 24 fixed, 25 to 255 hues
// drawn from the C library generator reseeded with 0 (so every run agrees);
// alpha of the labels = opacity.
vtkSmartPointer<vtkLookupTable> BuildMaskLookupTable(float opacity);
// Alpha of entries 1 to 255 becomes opacity; colours and entry 0 stay.
void SetLabelOpacity(vtkLookupTable* table, float opacity);

// Grey table of the named scheme: "Grayscale", "Turbo", "Viridis", "Cividis",
// "Inferno", "Ice", "Cold", "Hot", "Jet", "Rainbow", "Realistic"; any other
// name gives the toolkit's default table.
vtkSmartPointer<vtkLookupTable> BuildGreyLookupTable(const std::string& scheme);

// 2000 colours over [lower, upper]: red, yellow, green, blue-green, blue, violet.
vtkSmartPointer<vtkLookupTable> BuildMeshScalarLookupTable(double lower, double upper);
// Two bone-coloured entries over [0, 1].
vtkSmartPointer<vtkLookupTable> BuildBoneLookupTable();
// 150 entries over [0, 150]: transparent 0, dark to light grey-green ramps.
vtkSmartPointer<vtkLookupTable> BuildModelLookupTable();
