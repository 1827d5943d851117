// The "Save slice" buttons of the slice views: the slice a view shows, cut out
// of the shown volume and, when a mask is shown, out of the mask, for the
// slice writer window.

#include "Vexalo.h"

#include "MyClasses.h"
#include "SliceCuts.h"
#include "SliceWriter.h"
#include "ToolWindows.h"

MyFrame::ViewSlices MyFrame::CutViewSlices(int v)
{
  ViewSlices slices;
  if (v < 0 || v > 2 || sliceScrollBar[v] == nullptr)
    return slices;
  const int s = sliceScrollBar[v]->GetThumbPositionInverse();
  if (colorImage)
    slices.colour = CutViewSlice<RGBPixelType>(imageRGB.GetPointer(), v, s);
  else
    slices.grey = CutViewSlice<float>(image.GetPointer(), v, s);
  if (maskPresent && mask)
    slices.mask = CutViewSlice<unsigned char>(mask.GetPointer(), v, s);
  return slices;
}

void MyFrame::OnShowSliceWriter1(wxCommandEvent& /*event*/) { ShowSliceWriterOf(0); }
void MyFrame::OnShowSliceWriter2(wxCommandEvent& /*event*/) { ShowSliceWriterOf(1); }
void MyFrame::OnShowSliceWriter3(wxCommandEvent& /*event*/) { ShowSliceWriterOf(2); }

void MyFrame::ShowSliceWriterOf(int v)
{
  if ((!imageShown && !colorImage) || sliceWriter == nullptr)
    return;
  const bool withMask = maskPresent && mask;
  if (withMask)
    BringToolWindowForward(sliceWriter);
  // The slices are copies: what is written is what the view showed now.
  const ViewSlices slices = CutViewSlices(v);
  sliceWriter->slice = slices.grey;
  sliceWriter->sliceRGB = slices.colour;
  sliceWriter->sliceMask = slices.mask;
  sliceWriter->level = colorLevel;
  sliceWriter->window = colorWindow;
  if (!withMask)
    sliceWriter->SaveImage();
}
