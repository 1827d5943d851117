// Time points: the 3D twins of the 4D images hold the frame on show.
//
// Frames of a 4D image lie one after the other in its buffer, so a frame is
// copied into its twin with one block copy, and the mask goes back into the
// frame it was loaded from the same way.

#include "DataLoader.h"
#include "ImageProcessing.h"
#include "View3DState.h"
#include "DisplayHelpers.h"
#include "MyClasses.h"
#include "WindowYield.h"

#include <cstring>
#include <iostream>

namespace {

// Puts frame t of a 4D image into its 3D twin; keeps the old twin and
// reports when t is not a frame of the series. `besideWindow`: the frame is
// copied on a worker while the window turns (the series is only read, and
// the twin a view shows is replaced once the copy is whole).
template <typename T4, typename T3>
void TakeFrame(const T4* series, int t, typename T3::Pointer& twin, bool besideWindow = false)
{
  const auto copy = [series, t] { return improc::ExtractFrame<T4, T3>(series, t); };
  typename T3::Pointer frame = besideWindow ? ResultBesideWindow(copy) : copy();
  if (!frame) {
    std::cout << "Error extracting the 3D image: frame " << t << " is not in the series" << std::endl;
    return;
  }
  twin = frame;
}

bool SameSpatialSize(const itk::ImageBase<4>* a, const itk::ImageBase<3>* b)
{
  for (unsigned d = 0; d < 3; ++d)
    if (a->GetLargestPossibleRegion().GetSize(d) != b->GetLargestPossibleRegion().GetSize(d))
      return false;
  return true;
}

}  // namespace

void MyFrame::SetTimepoint(int previous, int next)
{
  // The frames are copied beside the window: no tick of the playback may
  // start another switch meanwhile.
  const BusyOperation switching(*this);
  if (timeScrollBar != nullptr)
    timeScrollBar->SetToolTip(wxString::Format("%d of %d", next + 1, timeScrollBar->GetRange()));
  // The volume rendering shows the same frame of its 8-bit and RGBA copies of the series.
  if (view3D) {
    View3DState& v = *view3D;
    if (v.volumeImage4D && is4D && !v.volumeFromMask) {
      TakeFrame<View3DState::ByteVolume4D, View3DState::ByteVolume>(v.volumeImage4D, next, v.volumeImage);
      if (v.volumeConnector) {
        v.volumeConnector->SetInput(v.volumeImage);
        v.volumeConnector->Update();
      }
    }
    if (v.rgbaVolume4D && isRGB4D) {
      TakeFrame<View3DState::RGBAVolume4D, View3DState::RGBAVolume>(v.rgbaVolume4D, next, v.rgbaVolume);
      if (v.rgbaConnector) {
        v.rgbaConnector->SetInput(v.rgbaVolume);
        v.rgbaConnector->Update();
      }
    }
  }
  if (image4D && is4D) {
    TakeFrame<Image4DType, ImageType>(image4D, next, image, true);
    if (connector) {
      connector->SetInput(image);
      connector->Update();
    }
    if (greyColorMap)
      greyColorMap->Modified();
  } else if (imageRGB4D && isRGB4D) {
    TakeFrame<RGBImage4DType, RGBImageType>(imageRGB4D, next, imageRGB, true);
    if (connectorRGB) {
      connectorRGB->SetInput(imageRGB);
      connectorRGB->Update();
    }
  }
  if (mask) {
    // The mask goes back into the frame it came from, which after switches
    // that skipped the mask need not be `previous`.
    SetMaskInTimepoint(maskTimepoint >= 0 ? maskTimepoint : previous);
    SetTimepointMask(next);
  }
  if (sliceBlend)
    sliceBlend->Modified();
  {
    RenderBatch batch;
    RenderPoints();
    RenderRectangles();
  }
  const int frames = static_cast<int>(timepointMeshes.size());
  if (frames > 0 && next >= 0 && next < frames) {
    for (int label = 0; label < 256; ++label) {
      const auto& source = timepointMeshes[next][label];
      if (source) {
        labelMesh[label] = vtkSmartPointer<vtkPolyData>::New();
        labelMesh[label]->DeepCopy(source);
      } else {
        labelMesh[label] = nullptr;
      }
    }
    GenerateMesh();
  }
  if (painting)
    MaskToPaintPlaneAll(false);
  Render();
}

void MyFrame::SetMaskInTimepoint(int t)
{
  if (!mask4D || !mask || mask->GetBufferPointer() == nullptr || !(is4D || isRGB4D))
    return;
  const auto frames = static_cast<int>(mask4D->GetLargestPossibleRegion().GetSize(3));
  if (t < 0 || t >= frames || !SameSpatialSize(mask4D, mask)) {
    // A mask that no longer fits its series is kept as it is, and so is the series.
    std::cout << "The mask does not fit frame " << t << " of the mask series; the series is kept unchanged"
              << std::endl;
    return;
  }
  const size_t voxels = mask->GetLargestPossibleRegion().GetNumberOfPixels();
  // The shown mask is only read; the series is shown by no view.
  unsigned char* into = mask4D->GetBufferPointer() + voxels * static_cast<size_t>(t);
  const unsigned char* from = mask->GetBufferPointer();
  WorkBesideWindow([into, from, voxels] { std::memcpy(into, from, voxels); });
}

void MyFrame::SetTimepointMask(int t)
{
  if (!mask4D || !(is4D || isRGB4D))
    return;
  const itk::ImageBase<4>* series = is4D && image4D ? static_cast<const itk::ImageBase<4>*>(image4D.GetPointer())
                                                    : static_cast<const itk::ImageBase<4>*>(imageRGB4D.GetPointer());
  if (series != nullptr && series->GetLargestPossibleRegion().GetSize() != mask4D->GetLargestPossibleRegion().GetSize()) {
    std::cout << "The mask series does not match the image series; the mask is kept" << std::endl;
    return;
  }
  TakeFrame<Mask4DType, MaskType>(mask4D, t, mask, true);
  maskTimepoint = t;
  if (!connectorMask)
    connectorMask = std::make_unique<ImageConnector<MaskType>>();
  connectorMask->SetInput(mask);
  connectorMask->Update();
  if (maskColorMap)
    maskColorMap->Modified();
}
