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
#include "PlaybackFrames.h"
#include "WindowYield.h"

#include <cstring>
#include <iostream>
#include <optional>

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

// Runs a frame's copy beside the window, or on the window's thread with no
// turn of its loop meanwhile.
void CopyFrame(bool besideWindow, const std::function<void()>& copy)
{
  if (besideWindow)
    WorkBesideWindow(copy);
  else
    copy();
}

// The shown mask back into frame t of its series.
void PutMaskIntoSeries(MyFrame& f, int t, bool besideWindow)
{
  if (!f.mask4D || !f.mask || f.mask->GetBufferPointer() == nullptr || !(f.is4D || f.isRGB4D))
    return;
  const auto frames = static_cast<int>(f.mask4D->GetLargestPossibleRegion().GetSize(3));
  if (t < 0 || t >= frames || !SameSpatialSize(f.mask4D, f.mask)) {
    // A mask that no longer fits its series is kept as it is, and so is the series.
    std::cout << "The mask does not fit frame " << t << " of the mask series; the series is kept unchanged"
              << std::endl;
    return;
  }
  const size_t voxels = f.mask->GetLargestPossibleRegion().GetNumberOfPixels();
  // The shown mask is only read; the series is shown by no view.
  unsigned char* into = f.mask4D->GetBufferPointer() + voxels * static_cast<size_t>(t);
  const unsigned char* from = f.mask->GetBufferPointer();
  CopyFrame(besideWindow, [into, from, voxels] { std::memcpy(into, from, voxels); });
}

// Frame t of the mask series shown as the mask.
void ShowMaskOfFrame(MyFrame& f, int t, bool besideWindow)
{
  if (!f.mask4D || !(f.is4D || f.isRGB4D))
    return;
  const itk::ImageBase<4>* series =
      f.is4D && f.image4D ? static_cast<const itk::ImageBase<4>*>(f.image4D.GetPointer())
                          : static_cast<const itk::ImageBase<4>*>(f.imageRGB4D.GetPointer());
  if (series != nullptr &&
      series->GetLargestPossibleRegion().GetSize() != f.mask4D->GetLargestPossibleRegion().GetSize()) {
    std::cout << "The mask series does not match the image series; the mask is kept" << std::endl;
    return;
  }
  TakeFrame<MyFrame::Mask4DType, MyFrame::MaskType>(f.mask4D, t, f.mask, besideWindow);
  f.maskTimepoint = t;
  if (!f.connectorMask)
    f.connectorMask = std::make_unique<ImageConnector<MyFrame::MaskType>>();
  f.connectorMask->SetInput(f.mask);
  f.connectorMask->Update();
  if (f.maskColorMap)
    f.maskColorMap->Modified();
}

// Frame `next` in the views, the mask and the meshes; with `beside` the
// frames are copied beside the window.
void SwitchFrameViews(MyFrame& f, int previous, int next, bool beside)
{
  if (f.timeScrollBar != nullptr)
    f.timeScrollBar->SetToolTip(wxString::Format("%d of %d", next + 1, f.timeScrollBar->GetRange()));
  // The volume rendering shows the same frame of its 8-bit and RGBA copies of the series.
  if (f.view3D) {
    using View3DState = MyFrame::View3DState;
    View3DState& v = *f.view3D;
    if (v.volumeImage4D && f.is4D && !v.volumeFromMask) {
      TakeFrame<View3DState::ByteVolume4D, View3DState::ByteVolume>(v.volumeImage4D, next, v.volumeImage);
      if (v.volumeConnector) {
        v.volumeConnector->SetInput(v.volumeImage);
        v.volumeConnector->Update();
      }
    }
    if (v.rgbaVolume4D && f.isRGB4D) {
      TakeFrame<View3DState::RGBAVolume4D, View3DState::RGBAVolume>(v.rgbaVolume4D, next, v.rgbaVolume);
      if (v.rgbaConnector) {
        v.rgbaConnector->SetInput(v.rgbaVolume);
        v.rgbaConnector->Update();
      }
    }
  }
  if (f.image4D && f.is4D) {
    TakeFrame<MyFrame::Image4DType, MyFrame::ImageType>(f.image4D, next, f.image, beside);
    if (f.connector) {
      f.connector->SetInput(f.image);
      f.connector->Update();
    }
    if (f.greyColorMap)
      f.greyColorMap->Modified();
  } else if (f.imageRGB4D && f.isRGB4D) {
    TakeFrame<MyFrame::RGBImage4DType, MyFrame::RGBImageType>(f.imageRGB4D, next, f.imageRGB, beside);
    if (f.connectorRGB) {
      f.connectorRGB->SetInput(f.imageRGB);
      f.connectorRGB->Update();
    }
  }
  if (f.mask) {
    // The mask goes back into the frame it came from, which after switches
    // that skipped the mask need not be `previous`.
    PutMaskIntoSeries(f, f.maskTimepoint >= 0 ? f.maskTimepoint : previous, beside);
    ShowMaskOfFrame(f, next, beside);
  }
  if (f.sliceBlend)
    f.sliceBlend->Modified();
  {
    RenderBatch batch;
    f.RenderPoints();
    f.RenderRectangles();
  }
  const int frames = static_cast<int>(f.timepointMeshes.size());
  if (frames > 0 && next >= 0 && next < frames) {
    for (int label = 0; label < 256; ++label) {
      const auto& source = f.timepointMeshes[next][label];
      if (source) {
        f.labelMesh[label] = vtkSmartPointer<vtkPolyData>::New();
        f.labelMesh[label]->DeepCopy(source);
      } else {
        f.labelMesh[label] = nullptr;
      }
    }
    f.GenerateMesh();
  }
  if (f.painting)
    f.MaskToPaintPlaneAll(false);
  f.Render();
}

// Frame `next` of the series on show. A switch the user asks for copies its
// frames beside the window under the command gate: no tick of the playback
// may start another switch meanwhile, and what the user presses then is no
// answer to the frame. A frame of playback copies on the window's thread,
// with no turn of the loop and so no hold: the Stop, Escape or menu the user
// presses meanwhile waits in the queue and acts once the frame is shown.
void SwitchFrame(MyFrame& f, int previous, int next, bool playing)
{
  std::optional<MyFrame::BusyOperation> switching;
  if (!playing)
    switching.emplace(f);
  SwitchFrameViews(f, previous, next, !playing);
}

}  // namespace

void ShowPlaybackFrame(MyFrame& f, int previous, int next)
{
  SwitchFrame(f, previous, next, true);
}

void MyFrame::SetTimepoint(int previous, int next)
{
  SwitchFrame(*this, previous, next, false);
}

void MyFrame::SetMaskInTimepoint(int t)
{
  PutMaskIntoSeries(*this, t, true);
}

void MyFrame::SetTimepointMask(int t)
{
  ShowMaskOfFrame(*this, t, true);
}
