// The "Save slice" buttons of the slice views: the slice a view shows, cut out
// of the shown volume and, when a mask is shown, out of the mask, for the
// slice writer window.

#include "Vexalo.h"

#include "MyClasses.h"
#include "SliceCuts.h"
#include "SliceWriter.h"
#include "ToolWindows.h"

#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <vtkLookupTable.h>

namespace {

// Slice `s` of view `v` (0: y = s, 1: x = s, 2: z = s) as a volume one voxel
// thick, with the volume's spacing, direction and the slice's own origin.
itk::Image<float, 3>::Pointer SliceAsVolume(const itk::Image<float, 3>* volume, int v, int s)
{
  if (volume == nullptr || volume->GetBufferPointer() == nullptr)
    return nullptr;
  const unsigned axis = v == 0 ? 1 : v == 1 ? 0 : 2;
  auto region = volume->GetLargestPossibleRegion();
  if (s < 0 || static_cast<itk::SizeValueType>(s) >= region.GetSize(axis))
    return nullptr;
  region.SetIndex(axis, region.GetIndex(axis) + s);
  region.SetSize(axis, 1);
  auto slab = itk::Image<float, 3>::New();
  itk::Image<float, 3>::RegionType own(region.GetSize());
  slab->SetRegions(own);
  slab->SetSpacing(volume->GetSpacing());
  slab->SetDirection(volume->GetDirection());
  itk::Image<float, 3>::PointType origin;
  volume->TransformIndexToPhysicalPoint(region.GetIndex(), origin);
  slab->SetOrigin(origin);
  slab->Allocate();
  itk::ImageRegionConstIterator<itk::Image<float, 3>> from(volume, region);
  itk::ImageRegionIterator<itk::Image<float, 3>> to(slab, own);
  for (; !from.IsAtEnd(); ++from, ++to)
    to.Set(from.Get());
  return slab;
}

}  // namespace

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
  sliceWriter->sliceVolume = slices.grey ? SliceAsVolume(image.GetPointer(), v, sliceScrollBar[v]->GetThumbPositionInverse())
                                         : nullptr;
  sliceWriter->sliceRGB = slices.colour;
  sliceWriter->sliceMask = slices.mask;
  sliceWriter->level = colorLevel;
  sliceWriter->window = colorWindow;
  // A grey slice is shown through the grey table, whose range is its window.
  if (!colorImage && lookupTable) {
    double range[2] = {0, 255};
    lookupTable->GetTableRange(range);
    sliceWriter->level = 0.5 * (range[0] + range[1]);
    sliceWriter->window = range[1] - range[0];
  }
  if (!withMask)
    sliceWriter->SaveImage();
}
