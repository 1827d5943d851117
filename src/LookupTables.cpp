/*
 * Fills VTK lookup tables, either entry by entry from formulas and fixed colours or, for plain
 * grey, by ranges from which VTK makes the entries. Each builder returns a new table that the
 * caller shares through a smart pointer. VTK takes colour parts from 0 to 1, so results of the 0
 * to 255 hue conversion are divided before they are stored. The label colours also depend on the
 * process-wide state of the C random generator, which their builder resets.
 */
#include "LookupTables.h"

#include "ColorMaps.h"

#include <vtkColorTransferFunction.h>

#include <cmath>
#include <cstdlib>

// Computes the colour at full strength for its sector, then shifts all parts by the same amount to
// reach the lightness. Hue 0.25 with saturation 1 and lightness 0.5 gives hh = 1.5, c = 1 and x =
// 0.5, hence 127.5, 255, 0. Without saturation the hue is ignored and the result is grey.
void HSLToRGB(float h, float s, float l, float& r, float& g, float& b)
{
  if (s <= 0.0f) {
    r = g = b = l * 255.0f;
    return;
  }
  const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
  float hh = h * 6.0f;
  // Hue 1 is the same red as hue 0; without the wrap it would fall into the default sector.
  if (hh >= 6.0f)
    hh -= 6.0f;
  const float x = c * (1.0f - std::fabs(std::fmod(hh, 2.0f) - 1.0f));
  float rr = 0, gg = 0, bb = 0;
  switch (static_cast<int>(hh)) {
  case 0: rr = c; gg = x; break;
  case 1: rr = x; gg = c; break;
  case 2: gg = c; bb = x; break;
  case 3: gg = x; bb = c; break;
  case 4: rr = x; bb = c; break;
  default: rr = c; bb = x; break;
  }
  const float m = l - 0.5f * c;
  r = (rr + m) * 255.0f;
  g = (gg + m) * 255.0f;
  b = (bb + m) * 255.0f;
}

namespace {

const double kFixedLabelColours[24][3] = {
    {0.95, 0, 0},
    {0, 0.8, 0.2},
    {0, 0.5, 0.9},
    {0.98, 0.54, 0},
    {0.5, 0, 0.9},
    {250 / 255.0, 232 / 255.0, 11 / 255.0},
    {0, 175 / 255.0, 190 / 255.0},
    {0.9, 0.5, 0.75},
    {0.95, 0.9, 0.8},
    {107 / 255.0, 48 / 255.0, 13 / 255.0},
    {26 / 255.0, 186 / 255.0, 1},
    {177 / 255.0, 5 / 255.0, 66 / 255.0},
    {181 / 255.0, 230 / 255.0, 29 / 255.0},
    {233 / 255.0, 7 / 255.0, 233 / 255.0},
    {1, 201 / 255.0, 14 / 255.0},
    {3 / 255.0, 239 / 255.0, 216 / 255.0},
    {250 / 255.0, 69 / 255.0, 16 / 255.0},
    {89 / 255.0, 0, 1},
    {230 / 255.0, 1, 0},
    {1, 0, 164 / 255.0},
    {200 / 255.0, 191 / 255.0, 231 / 255.0},
    {0, 1, 133 / 255.0},
    {86 / 255.0, 138 / 255.0, 216 / 255.0},
    {163 / 255.0, 73 / 255.0, 164 / 255.0},
};

// Where rand reaches 2147483647, the largest draw rounds to exactly 1 as a float, so the range
// includes 1.
float DrawHue()
{
  return static_cast<float>(std::rand()) * (1.0f / 2147483648.0f);
}

// Hues lie on a circle, so the shorter way round counts: 0.95 and 0.05 are 0.1 apart, not 0.9. The
// result is at most 0.5 for hues from 0 to 1.
float HueDistance(float a, float b)
{
  const float d = std::fabs(a - b);
  return std::fmin(d, 1.0f - d);
}

void SetSampledTable(vtkLookupTable* table, const float rows[256][3])
{
  table->SetNumberOfTableValues(256);
  table->SetTableRange(0, 255);
  for (int i = 0; i < 256; ++i)
    table->SetTableValue(i, rows[i][0], rows[i][1], rows[i][2], 1.0);
}

// Samples the function at the whole numbers 0 to 255, so its nodes have to be placed on that
// scale.
void SetTransferTable(vtkLookupTable* table, vtkColorTransferFunction* f)
{
  table->SetNumberOfTableValues(256);
  table->SetTableRange(0, 255);
  for (int i = 0; i < 256; ++i) {
    double rgb[3];
    f->GetColor(i, rgb);
    table->SetTableValue(i, static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]), 1.0);
  }
}

}  // namespace

vtkSmartPointer<vtkLookupTable> BuildMaskLookupTable(float opacity)
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(256);
  table->SetTableRange(0, 255);
  table->SetTableValue(0, 0, 0, 0, 0);
  for (int i = 0; i < 24; ++i)
    table->SetTableValue(i + 1, kFixedLabelColours[i][0], kFixedLabelColours[i][1], kFixedLabelColours[i][2], opacity);

  // Reseeding affects every user of rand in the process. The colours depend on the exact sequence
  // of draws, so one draw more or less changes the labels that follow.
  std::srand(0);
  float previous = DrawHue();
  for (int label = 25; label < 256; ++label) {
    float h = DrawHue();
    // Draws again until the hue is at least 0.1 from the previous one, so neighbouring generated
    // labels stay distinguishable. The first comparison is with the extra draw above, not with
    // label 24.
    while (HueDistance(h, previous) < 0.1f)
      h = DrawHue();
    previous = h;
    float r, g, b;
    HSLToRGB(h, 1.0f, 0.5f, r, g, b);
    table->SetTableValue(label, r / 255.0f, g / 255.0f, b / 255.0f, opacity);
  }
  // Build leaves entries set by hand alone; it would generate a ramp only for a table without
  // them.
  table->Build();
  return table;
}

void SetLabelOpacity(vtkLookupTable* table, float opacity)
{
  // Starts at 1 so that the background stays transparent, and expects a table of 256 entries.
  for (int i = 1; i < 256; ++i) {
    double rgba[4];
    table->GetTableValue(i, rgba);
    table->SetTableValue(i, rgba[0], rgba[1], rgba[2], opacity);
  }
}

vtkSmartPointer<vtkLookupTable> BuildGreyLookupTable(const std::string& scheme)
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  if (scheme == "Grayscale") {
    // Zero hue and saturation leave only the value ramp, from black to white.
    table->SetHueRange(0, 0);
    table->SetSaturationRange(0, 0);
    table->SetValueRange(0, 1);
    table->SetAlphaRange(1, 1);
  } else if (scheme == "Turbo") {
    SetSampledTable(table, turbo_srgb_floats);
  } else if (scheme == "Viridis") {
    SetSampledTable(table, viridis_srgb_floats);
  } else if (scheme == "Cividis") {
    SetSampledTable(table, cividis_srgb_floats);
  } else if (scheme == "Inferno") {
    SetSampledTable(table, inferno_srgb_floats);
  } else if (scheme == "Ice") {
    table->SetNumberOfTableValues(100);
    table->SetTableRange(0, 100);
    // Black to cyan over the first 75 entries, then cyan to white over 25: entry 30 is (0, 0.4,
    // 0.4) and entry 80 is (0.2, 1, 1).
    for (float i = 0; i < 75; ++i)
      table->SetTableValue(static_cast<int>(i), 0, i / 75, i / 75, 1);
    for (float i = 75; i < 100; ++i)
      table->SetTableValue(static_cast<int>(i), (i - 75) / 25, 1, 1, 1);
    table->UseAboveRangeColorOn();
    table->UseBelowRangeColorOn();
    table->SetAboveRangeColor(1, 1, 1, 1);
    table->SetBelowRangeColor(0, 0, 0, 1);
  } else if (scheme == "Cold" || scheme == "Hot" || scheme == "Realistic") {
    auto f = vtkSmartPointer<vtkColorTransferFunction>::New();
    f->RemoveAllPoints();
    if (scheme == "Cold") {
      f->AddRGBPoint(0, 0, 0, 0);
      f->AddRGBPoint(50, 0, 0, 1);
      f->AddRGBPoint(150, 0, 177 / 255.0, 190 / 255.0);
      f->AddRGBPoint(255, 1, 1, 1);
    } else if (scheme == "Hot") {
      f->AddRGBPoint(0, 0, 0, 0);
      f->AddRGBPoint(50, 69 / 255.0, 16 / 255.0, 119 / 255.0);
      f->AddRGBPoint(128, 184 / 255.0, 55 / 255.0, 121 / 255.0);
      f->AddRGBPoint(190, 252 / 255.0, 144 / 255.0, 101 / 255.0);
      f->AddRGBPoint(255, 252 / 255.0, 253 / 255.0, 191 / 255.0);
    } else {
      // Each row holds position, red, green, blue, midpoint and sharpness. The last two shape the
      // blend towards the next row; 0.5 and 0 mean a plain linear one.
      const double points[][6] = {
          {0, 0, 0, 0, 0, 0},           {1, 0, 0, 0, 0, 0},
          {19, 0.93, 0.81, 0.75, 0.33, 0.45}, {20, 0.929, 0.913, 0.631, 0.5, 0},
          {25, 0.929, 0.913, 0.631, 0.5, 0}, {30, 0.9, 0.35, 0.3, 0.5, 0},
          {37, 0.721, 0.058, 0.074, 0.5, 0}, {38, 0.545, 0.337, 0.721, 0.5, 0},
          {40, 0.803, 0.039, 0.223, 0.5, 0}, {50, 0.72, 0.36, 0.28, 0.5, 0},
          {70, 0.69, 0.552, 0.427, 0.5, 0},  {100, 0.85, 0.82, 0.76, 0.5, 0},
          {250, 0.7, 0.7, 1, 0.5, 0},        {255, 0.592, 0.592, 0.949, 0.5, 0},
      };
      for (const auto& p : points)
        f->AddRGBPoint(p[0], p[1], p[2], p[3], p[4], p[5]);
    }
    SetTransferTable(table, f);
  } else if (scheme == "Jet" || scheme == "Rainbow") {
    const bool jet = scheme == "Jet";
    table->SetNumberOfTableValues(1250);
    table->SetTableRange(0, 1250);
    // Five bands of 250 entries: the integer division picks the band and the remainder the place
    // in it. Entry 375 is band 1 with t = 0.5, so Jet gives (0, 0.5, 1) and Rainbow (0.5, 1, 0).
    for (int i = 0; i < 1250; ++i) {
      const float t = static_cast<float>(i % 250) / 250.0f;
      float r = 0, g = 0, b = 0;
      switch (i / 250) {
      case 0: if (jet) { r = 0.5f - 0.5f * t; b = 1; } else { r = 1; g = t; } break;
      case 1: if (jet) { g = t; b = 1; } else { r = 1 - t; g = 1; } break;
      case 2: if (jet) { g = 1; b = 1 - t; } else { g = 1; b = t; } break;
      case 3: if (jet) { r = t; g = 1; } else { g = 1 - t; b = 1; } break;
      default: if (jet) { r = 1; g = 1 - t; } else { r = 0.5f * t; b = 1; } break;
      }
      table->SetTableValue(i, r, g, b, 1);
    }
  }
  table->Modified();
  return table;
}

// Each entry covers a 2000th of the range: from 0 to 10 that is 0.005, and the value 5 falls on
// entry 1000, pure green. The square roots brighten the mixed colours between the main ones.
vtkSmartPointer<vtkLookupTable> BuildMeshScalarLookupTable(double lower, double upper)
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(2000);
  table->SetTableRange(lower, upper);
  for (int i = 0; i < 2000; ++i) {
    float r = 0, g = 0, b = 0;
    if (i == 0) {
      r = 1;
    } else if (i < 750) {
      r = 1;
      g = std::sqrt(static_cast<float>(i) / 750.0f);
    } else if (i < 1000) {
      r = std::sqrt(1.0f - static_cast<float>(i - 750) / 250.0f);
      g = 1;
    } else if (i < 1250) {
      const float t = static_cast<float>(i - 1000) / 500.0f;
      g = 1 - t;
      b = std::sqrt(t);
    } else if (i < 1500) {
      // Continues the previous band without a step: at entry 1250 both formulas give green 0.5 and
      // blue sqrt(0.5).
      const float u = static_cast<float>(i - 1250) / 500.0f;
      g = 0.5f - u;
      b = std::sqrt(0.5f + u);
    } else {
      r = std::sqrt(static_cast<float>(i - 1500) / 1500.0f);
      b = 1;
    }
    table->SetTableValue(i, r, g, b, 1);
  }
  table->Build();
  return table;
}

vtkSmartPointer<vtkLookupTable> BuildBoneLookupTable()
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(2);
  table->SetTableRange(0, 1);
  // Both entries are equal, so scalars 0 and 1 show the same colour.
  table->SetTableValue(0, 0.922, 0.906, 0.855, 1);
  table->SetTableValue(1, 0.922, 0.906, 0.855, 1);
  table->Build();
  return table;
}

vtkSmartPointer<vtkLookupTable> BuildModelLookupTable()
{
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->SetNumberOfTableValues(150);
  table->SetTableRange(0, 150);
  table->SetRampToLinear();
  table->SetTableValue(0, 0, 0, 0, 0);
  for (int i = 1; i < 150; ++i) {
    double r, gb;
    // The bands meet without a jump: grey rises to 0.25, red then falls to 0 while green and blue
    // rise to 1, and red climbs back until entry 100 is white. Entry 50 has k = 25, hence red
    // 0.125 and the others 0.625. The floating-point factors keep the divisions from being cut to
    // whole numbers.
    if (i < 25) {
      r = gb = 0.25 * i / 25;
    } else if (i < 75) {
      const int k = i - 25;
      r = 0.25 * (50 - k) / 50;
      gb = 0.25 + 0.75 * k / 50;
    } else if (i < 100) {
      r = (i - 75) / 25.0;
      gb = 1;
    } else {
      r = gb = 1;
    }
    table->SetTableValue(i, r, gb, gb, 1);
  }
  table->Build();
  return table;
}
