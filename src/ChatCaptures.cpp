// Pictures of the views for the assistant: read back a render window and turn
// VTK's bottom-up pixels into a top-down RGB picture.
#include "Vexalo.h"

#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkWindowToImageFilter.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Never returns null: without a window the picture is empty, which VtkToWxImage turns into an
// invalid wxImage.
vtkSmartPointer<vtkImageData> MyFrame::RenderWindowToImageData(vtkRenderWindow* window)
{
  vtkSmartPointer<vtkImageData> copy = vtkSmartPointer<vtkImageData>::New();
  if (window == nullptr)
    return copy;
  vtkNew<vtkWindowToImageFilter> filter;
  filter->SetInput(window);
  filter->SetInputBufferTypeToRGB();
  filter->ReadFrontBufferOff();
  filter->Update();
  // The filter ends with this function; the deep copy gives the result pixels of its own.
  copy->DeepCopy(filter->GetOutput());
  return copy;
}

// Takes 8-bit unsigned data with at least one component and returns an invalid image for anything
// else. One or two components become grey, three or more are read as RGB.
wxImage MyFrame::VtkToWxImage(vtkImageData* data)
{
  if (data == nullptr)
    return wxImage();
  int extent[6];
  data->GetExtent(extent);
  const int w = extent[1] - extent[0] + 1;
  const int h = extent[3] - extent[2] + 1;
  const int c = data->GetNumberOfScalarComponents();
  if (w <= 0 || h <= 0 || c < 1 || data->GetPointData() == nullptr || data->GetPointData()->GetScalars() == nullptr ||
      data->GetScalarType() != VTK_UNSIGNED_CHAR)
    return wxImage();
  // Allocated with malloc because wxImage releases the buffer it is given with free.
  unsigned char* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * h * 3));
  if (out == nullptr)
    return wxImage();
  // The lowest slice comes first in the scalar array.
  const unsigned char* src = static_cast<const unsigned char*>(data->GetScalarPointer());
  const size_t rowBytes = static_cast<size_t>(w) * c;
  for (int r = 0; r < h; ++r) {
    // Flips the rows: with a height of 3, output row 0 reads source row 2.
    const unsigned char* row = src + static_cast<size_t>(h - 1 - r) * rowBytes;
    unsigned char* dst = out + static_cast<size_t>(r) * w * 3;
    for (int x = 0; x < w; ++x, row += c, dst += 3) {
      if (c >= 3) {
        dst[0] = row[0];
        dst[1] = row[1];
        dst[2] = row[2];
      } else {
        // A second component (alpha of grey-alpha data) is dropped like any beyond the third.
        dst[0] = dst[1] = dst[2] = row[0];
      }
    }
  }
  return wxImage(w, h, out);  // the picture owns the buffer from here on
}

// Centres the source without scaling, cropping or padding each axis by itself. A 100x50 source in
// 80x60 loses 10 columns on each side (srcX 10, dstX 0) and gets 5 background rows above and below
// (dstY 5, srcY 0).
wxImage MyFrame::PadToWH(const wxImage& source, int width, int height, unsigned char r, unsigned char g,
                         unsigned char b)
{
  if (!source.IsOk() || width <= 0 || height <= 0)
    return wxImage();
  unsigned char* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * height * 3));
  if (out == nullptr)
    return wxImage();
  // The background fills the whole picture first; the copy below then overwrites the middle.
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    out[i * 3] = r;
    out[i * 3 + 1] = g;
    out[i * 3 + 2] = b;
  }
  const int sw = source.GetWidth(), sh = source.GetHeight();
  const int n = std::min(sh, height), m = std::min(sw, width);
  const int dstX = (width - m) / 2, dstY = (height - n) / 2;
  const int srcX = (sw - m) / 2, srcY = (sh - n) / 2;
  const unsigned char* src = source.GetData();
  for (int y = 0; y < n; ++y)
    std::memcpy(out + (static_cast<size_t>(dstY + y) * width + dstX) * 3,
                src + (static_cast<size_t>(srcY + y) * sw + srcX) * 3, static_cast<size_t>(m) * 3);
  return wxImage(width, height, out);
}

// The top left picture sets the tile size; the others are centred in it, padded with black or
// cropped. One invalid picture makes the whole result invalid.
wxImage MyFrame::ComposeFourWx(const wxImage& topLeft, const wxImage& topRight, const wxImage& bottomLeft,
                               const wxImage& bottomRight)
{
  if (!topLeft.IsOk() || !topRight.IsOk() || !bottomLeft.IsOk() || !bottomRight.IsOk())
    return wxImage();
  const int w = topLeft.GetWidth(), h = topLeft.GetHeight();
  const wxImage tiles[4] = {PadToWH(topLeft, w, h, 0, 0, 0), PadToWH(topRight, w, h, 0, 0, 0),
                            PadToWH(bottomLeft, w, h, 0, 0, 0), PadToWH(bottomRight, w, h, 0, 0, 0)};
  for (const wxImage& t : tiles)
    if (!t.IsOk())
      return wxImage();
  // Lines of 2 pixels run around and between the tiles: 2 + w + 2 + w + 2. For w = 100 the picture
  // is 206 wide and the right tiles start at 104.
  const int cw = 2 * w + 6, ch = 2 * h + 6;
  // Zeroed memory makes those lines black, as the loop below writes nothing but the tiles.
  unsigned char* out = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(cw) * ch, 3));
  if (out == nullptr)
    return wxImage();
  const int corners[4][2] = {{2, 2}, {w + 4, 2}, {2, h + 4}, {w + 4, h + 4}};
  for (int t = 0; t < 4; ++t) {
    const unsigned char* src = tiles[t].GetData();
    for (int y = 0; y < h; ++y)
      std::memcpy(out + (static_cast<size_t>(corners[t][1] + y) * cw + corners[t][0]) * 3,
                  src + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w) * 3);
  }
  return wxImage(cw, ch, out);
}
