/*
 * Builds small wxImage colour bars for named rendering presets. MakeVolumePresetImage picks one of
 * three paths: fixed label stripes, a fading spectrum computed pixel by pixel, or a VTK colour
 * transfer function sampled once per column. On the last path AddPresetPoints both fills the
 * function and returns the value that the right edge stands for, so points and range have to be
 * changed together. The paths meet in ToByte and SetPixel, except that the label stripes are
 * already bytes. Nothing is kept between calls.
 */
#include "PresetThumbnails.h"

#include "ColorMaps.h"
#include "VolumeColorTables.h"

#include <vtkColorTransferFunction.h>
#include <vtkNew.h>

#include <algorithm>
#include <cmath>

namespace {

unsigned char ToByte(double component)
{
  const double scaled = 255.0 * component;
  // Written as a negated comparison so that NaN, for which every comparison is false, also gives 0
  // and never reaches lround. A component of 0.5 gives 127.5 and rounds to 128.
  if (!(scaled > 0.0))
    return 0;
  return static_cast<unsigned char>(std::min(255L, std::lround(scaled)));
}

void SetPixel(wxImage& image, int x, int y, unsigned char r, unsigned char g, unsigned char b)
{
  // Three bytes per pixel, row after row. Nothing checks the range, so x and y must lie inside the
  // image.
  unsigned char* p = image.GetData() + 3 * (static_cast<size_t>(y) * image.GetWidth() + x);
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

void AddTablePoints(vtkColorTransferFunction* function, const float table[256][3])
{
  // Entry i sits at i * 255 / 256, so the last one is at about 254.004; from there to 255 the
  // function holds its last colour, as VTK clamps by default.
  for (int i = 0; i < 256; ++i)
    function->AddRGBPoint(i * 255.0 / 256.0, table[i][0], table[i][1], table[i][2]);
}

// Fills `function` with the preset's colour points and returns the value at
// the right end of the bar.
double AddPresetPoints(vtkColorTransferFunction* function, const wxString& preset,
                       const PresetThumbnailColours& colours)
{
  if (preset == "Realistic CT") {
    function->AddRGBPoint(0, 0.62, 0.36, 0.18);
    // The two extra arguments are midpoint and sharpness, which shape the change towards the next
    // point. From 1 to 19 both ends have the same colour, so they show only between 19 and 20.
    function->AddRGBPoint(1, 0.93, 0.81, 0.75, 0.33, 0.45);
    function->AddRGBPoint(19, 0.93, 0.81, 0.75, 0.33, 0.45);
    function->AddRGBPoint(20, 0.929, 0.913, 0.631);
    function->AddRGBPoint(25, 0.929, 0.913, 0.631);
    function->AddRGBPoint(30, 0.9, 0.35, 0.3);
    function->AddRGBPoint(37, 0.721, 0.058, 0.074);
    function->AddRGBPoint(38, 0.545, 0.337, 0.721);
    function->AddRGBPoint(40, 0.803, 0.039, 0.223);
    function->AddRGBPoint(50, 0.72, 0.36, 0.28);
    function->AddRGBPoint(70, 0.69, 0.552, 0.427);
    function->AddRGBPoint(80, 0.85, 0.82, 0.76);
    function->AddRGBPoint(90, 0.7, 0.7, 1.0);
    function->AddRGBPoint(100, 0.592, 0.592, 0.949);
    // Equals the last point's position, so the bar ends exactly on that colour.
    return 100;
  }
  if (preset == "Alternative CT") {
    function->AddRGBPoint(0, 75 / 255.0, 30 / 255.0, 0);
    function->AddRGBPoint(12, 75 / 255.0, 30 / 255.0, 0);
    function->AddRGBPoint(13, 188 / 255.0, 130 / 255.0, 121 / 255.0);
    function->AddRGBPoint(20, 218 / 255.0, 173 / 255.0, 131 / 255.0);
    function->AddRGBPoint(28, 122 / 255.0, 15 / 255.0, 9 / 255.0);
    function->AddRGBPoint(43, 0.8, 0.2, 0);
    function->AddRGBPoint(48, 1, 0.93, 0);
    function->AddRGBPoint(55, 1, 1, 1);
    return 55;
  }
  if (preset == "Fossil") {
    function->AddRGBPoint(0, 183 / 255.0, 171 / 255.0, 158 / 255.0);
    function->AddRGBPoint(255, 85 / 255.0, 53 / 255.0, 25 / 255.0);
  } else if (preset == "Rainbow") {
    AddTablePoints(function, rainbow_srgb_floats);
  } else if (preset == "Spectrum") {
    AddTablePoints(function, spectrum_srgb_floats);
  } else if (preset == "Single color") {
    const auto& c = colours.color3;
    function->AddRGBPoint(0, c[0], c[1], c[2]);
    function->AddRGBPoint(255, c[0], c[1], c[2]);
  } else if (preset == "Two-tone") {
    function->AddRGBPoint(0, colours.color1[0], colours.color1[1], colours.color1[2]);
    function->AddRGBPoint(255, colours.color2[0], colours.color2[1], colours.color2[2]);
  } else if (preset == "Spectrum2") {
    // Affects only this preset, as the caller makes a new function for each picture.
    function->SetColorSpace(VTK_CTF_LAB_CIEDE2000);
    const double points[7][4] = {{0, 40, 182, 228},    {42.5, 92, 57, 151}, {85, 231, 50, 155},
                                 {127.5, 222, 64, 65}, {170, 241, 155, 72}, {212.5, 235, 227, 64},
                                 {255, 97, 209, 97}};
    for (const auto& p : points)
      function->AddRGBPoint(p[0], p[1] / 255.0, p[2] / 255.0, p[3] / 255.0);
  }
  // Also reached by an unknown name, which leaves the function without points.
  return 255;
}

// Eleven stripes of 5 columns: x / 5 runs from 0 to 10 across the 55 columns, so the width and the
// table's length depend on each other.
wxImage MaskThumbnail()
{
  static const unsigned char colours[11][3] = {
      {242, 0, 0},   {0, 204, 51},   {0, 127, 229},  {249, 137, 0},  {127, 0, 229}, {250, 232, 11},
      {0, 175, 190}, {229, 127, 191}, {242, 229, 204}, {107, 48, 13}, {26, 186, 255}};
  wxImage image(55, 15, false);
  for (int x = 0; x < 55; ++x)
    for (int y = 0; y < 15; ++y)
      SetPixel(image, x, y, colours[x / 5][0], colours[x / 5][1], colours[x / 5][2]);
  return image;
}

// Rows run through the spectrum; each row fades from white (bright field) or
// black (dark field) at the left to the row's colour at the right.
wxImage MicroscopyThumbnail(bool brightField, int width, int height)
{
  wxImage image(width, height, false);
  for (int k = 0; k < height; ++k) {
    int n = 0;
    // A single row keeps entry 0 and avoids dividing by zero. With 15 rows, row 7 gives 127.5 +
    // 0.5, entry 128.
    if (height > 1)
      n = std::clamp(static_cast<int>(static_cast<double>(k) / (height - 1) * 255.0 + 0.5), 0, 255);
    const float* c = spectrum_srgb_floats[n];
    for (int j = 0; j < width; ++j) {
      const double f = width > 1 ? static_cast<double>(j) / (width - 1) : 0.0;
      unsigned char rgb[3];
      for (int i = 0; i < 3; ++i)
        rgb[i] = ToByte(brightField ? c[i] * f + (1.0 - f) : c[i] * f);
      SetPixel(image, j, k, rgb[0], rgb[1], rgb[2]);
    }
  }
  return image;
}

}  // namespace

wxImage MakeVolumePresetImage(const wxString& preset, int width, int height,
                              const PresetThumbnailColours& colours)
{
  // Tested before the size check because this picture ignores the requested size, even one of 0.
  if (preset == "Mask")
    return MaskThumbnail();
  if (width < 1 || height < 1)
    return wxImage();
  if (preset == "Bright-field" || preset == "Dark-field")
    return MicroscopyThumbnail(preset == "Bright-field", width, height);

  vtkNew<vtkColorTransferFunction> function;
  const double range = AddPresetPoints(function, preset, colours);
  // The pixels start uncleared, so the loops below must write every one.
  wxImage image(width, height, false);
  for (int j = 0; j < width; ++j) {
    // For "Realistic CT" at width 101, column 50 samples value 50. A bar one pixel wide shows the
    // colour at 0.
    const double x = width > 1 ? static_cast<double>(j) / (width - 1) * range : 0.0;
    double rgb[3] = {0.0, 0.0, 0.0};
    // A function without points would report an error; such a bar stays black.
    if (function->GetSize() > 0)
      function->GetColor(x, rgb);
    for (int k = 0; k < height; ++k)
      SetPixel(image, j, k, ToByte(rgb[0]), ToByte(rgb[1]), ToByte(rgb[2]));
  }
  return image;
}
