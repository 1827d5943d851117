// The Process page commands of the main window: the crop box, cropping,
// resampling, the Gaussian, unsharp-mask, median and mean filters, intensity
// normalisation, voxel size and origin. Each handler reads the page, calls one
// function of ImageProcessing.h and hands the result to the display. Results
// are computed before anything is replaced, or (the Gaussian, sharpen, median
// and mean of the grey volume where the undo step holds it) in place and put
// back from that step, so a failure leaves the image set as it was and is
// reported in the output pane.

#include "Vexalo.h"

#include "DisplayHelpers.h"
#include "FileGrid.h"
#include "HistologyPanel.h"
#include "ImageProcessing.h"
#include "InfoPanel.h"
#include "Messages.h"
#include "MyClasses.h"
#include "ProcessCommandSteps.h"
#include "ProcessState.h"
#include "QCTPanel.h"
#include "Settings.h"
#include "TextNumbers.h"
#include "UndoStack.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <itkMacro.h>
#include <vnl/vnl_inverse.h>

#include <wx/richtext/richtextctrl.h>
#include <wx/spinctrl.h>

#include <cmath>
#include <iostream>
#include <new>

using namespace processing;

namespace {

// The "Direction:" text of the settings page "Process"; its start value without the window.
std::string DirectionText(const MyFrame& f)
{
  if (f.settings != nullptr && f.settings->qctPanel != nullptr && f.settings->qctPanel->direction != nullptr)
    return f.settings->qctPanel->direction->GetValue().ToStdString();
  return "3D";
}

void SetShowBoxToggles(MyFrame& f, bool pressed)
{
  if (f.processPanel != nullptr && f.processPanel->showBoxToggle != nullptr)
    f.processPanel->showBoxToggle->SetValue(pressed);
  if (f.viewPanel != nullptr && f.viewPanel->showBoxToggle != nullptr)
    f.viewPanel->showBoxToggle->SetValue(pressed);
}

void RemoveBoxOutlines(MyFrame& f)
{
  if (!f.boxActor[3])
    return;
  for (int v = 0; v < 4; ++v)
    if (f.boxActor[v] && f.renderer[v])
      f.renderer[v]->RemoveActor(f.boxActor[v]);
}

// Every frame of a series through `filterFrame` (frame in, new frame out or
// null to refuse); false leaves the series as it was.
template <typename TSeries, typename TFrame, typename TFilter>
bool FilterSeries(typename TSeries::Pointer& series, TFilter filterFrame)
{
  if (!series)
    return true;
  const auto region = series->GetLargestPossibleRegion();
  auto out = TSeries::New();
  out->SetRegions(region);
  out->SetSpacing(series->GetSpacing());
  out->SetOrigin(series->GetOrigin());
  out->SetDirection(series->GetDirection());
  out->Allocate();
  for (long t = 0; t < static_cast<long>(region.GetSize(3)); ++t) {
    auto frame = improc::ExtractFrame<TSeries, TFrame>(series, t);
    typename TFrame::Pointer result = filterFrame(frame.GetPointer());
    if (!result)
      return false;
    improc::InsertFrame<TSeries, TFrame>(out, result, t);
  }
  series = out;
  return true;
}

std::array<std::size_t, 3> SizeOf(const itk::ImageBase<3>* image)
{
  const auto size = image->GetLargestPossibleRegion().GetSize();
  return {{size[0], size[1], size[2]}};
}

const wxString kTooThin = "Image dimensions insufficient for operation";

// The image's bounds as the display reports them: first to last voxel centre.
bool ShownBounds(MyFrame& f, std::array<double, 6>& bounds)
{
  vtkImageData* data = f.colorImage ? (f.connectorRGB ? f.connectorRGB->GetOutput() : nullptr)
                                    : (f.connector ? f.connector->GetOutput() : nullptr);
  if (data == nullptr)
    return false;
  data->GetBounds(bounds.data());
  return true;
}

// World box of a voxel bounding box: edges on the outermost voxel centres,
// direction not applied.
void SetBoxFromVoxels(MyFrame& f, const itk::ImageBase<3>* image, const std::array<long, 6>& voxels)
{
  for (int d = 0; d < 3; ++d) {
    const double s = image->GetSpacing()[d], o = image->GetOrigin()[d];
    f.cropBox[2 * d] = static_cast<double>(voxels[2 * d]) * s + o;
    f.cropBox[2 * d + 1] = static_cast<double>(voxels[2 * d + 1]) * s + o;
  }
  f.cropBoxEdit = f.cropBox;
  wxStreamToRichTextRedirector redirect(f.outputPane, std::cout);
  for (double v : f.cropBox)
    std::cout << v << " ";
  std::cout << std::endl;
}

// Shows the fitted box: both toggles pressed, outlines drawn.
void ShowFittedBox(MyFrame& f)
{
  SetShowBoxToggles(f, true);
  f.SetBox();
  f.Render();
}

}  // namespace

void MyFrame::ProcessStateDeleter::operator()(ProcessState* state) const
{
  delete state;
}

MyFrame::ProcessState& MyFrame::Process()
{
  if (!processState)
    processState.reset(new ProcessState);
  return *processState;
}

// ---------------------------------------------------------------------------
// Crop box

void MyFrame::OnSetBox(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this)) {
    SetShowBoxToggles(*this, false);
    return;
  }
  wxBusyCursor busy;
  StopRotateAndScroll();
  StopPaint();
  ShowBox();
  Render();
}

void MyFrame::OnResetBox(wxCommandEvent& /*event*/)
{
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  if (!AnyImage(*this)) {
    SetShowBoxToggles(*this, false);
    return;
  }
  StopPaint();
  std::array<double, 6> bounds;
  if (ShownBounds(*this, bounds))
    cropBox = cropBoxEdit = bounds;
  SetBox();
}

void MyFrame::OnFitBoxToMask(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this) || !ValidMask(*this)) {
    SetShowBoxToggles(*this, false);
    return;
  }
  wxBusyCursor busy;
  StopRotateAndScroll();
  StopPaint();
  std::array<long, 6> voxels{};
  if (!improc::LabelledBounds(mask, voxels)) {
    Print("", "", "The mask holds no labelled voxel; the box is unchanged.", -1);
    return;
  }
  SetBoxFromVoxels(*this, mask, voxels);
  ShowFittedBox(*this);
}

void MyFrame::OnFitBox(wxCommandEvent& /*event*/)
{
  if (!imageShown) {
    SetShowBoxToggles(*this, false);
    return;
  }
  wxBusyCursor busy;
  StopRotateAndScroll();
  StopPaint();
  const bool colour = ColourTarget(*this);
  if (!colour && !GreyTarget(*this))
    return;
  std::array<long, 6> voxels{};
  bool found = false;
  const bool ran = Guarded(*this, "Fitting the box failed", [&] {
    improc::FloatImage::Pointer input = colour ? improc::LightnessOf(imageRGB) : improc::FloatImage::Pointer(image);
    found = improc::TissueBounds(input, voxels);
  });
  if (!ran)
    return;
  if (!found) {
    Print("", "", "No voxel lies above the tissue threshold; the box is unchanged.", -1);
    return;
  }
  SetBoxFromVoxels(*this, colour ? static_cast<itk::ImageBase<3>*>(imageRGB) : image.GetPointer(), voxels);
  ShowFittedBox(*this);
}

void MyFrame::OnAllowExpand(wxCommandEvent& event)
{
  allowBoxExpand = event.IsChecked();
  if (processPanel != nullptr && processPanel->expandableCheck != nullptr)
    processPanel->expandableCheck->SetValue(allowBoxExpand);
}

void MyFrame::OnFixSize(wxCommandEvent& event)
{
  fixRegionSize = event.IsChecked();
  if (processPanel != nullptr && processPanel->fixedSizeCheck != nullptr)
    processPanel->fixedSizeCheck->SetValue(fixRegionSize);
}

void MyFrame::OnFitOuterBox(wxCommandEvent& /*event*/)
{
  StopPaint();
  FitOuterBox();
}

void MyFrame::FitOuterBox()
{
  std::array<double, 6> bounds;
  if (!ShownBounds(*this, bounds))
    return;
  cropBox = bounds;
  if (histologyPanel != nullptr) {
    // The sections' extent in x and y; left as the volume's when no section is placed.
    float outer[4] = {static_cast<float>(bounds[0]), static_cast<float>(bounds[1]), static_cast<float>(bounds[2]),
                      static_cast<float>(bounds[3])};
    histologyPanel->getBounds(outer);
    for (int k = 0; k < 4; ++k)
      cropBox[k] = outer[k];
  }
  cropBoxEdit = cropBox;
  {
    wxStreamToRichTextRedirector redirect(outputPane, std::cout);
    for (double v : cropBox)
      std::cout << v << " ";
    std::cout << std::endl;
  }
  SetBox();
}

void MyFrame::OnAutoFit(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this))
    return;
  // No control holds the threshold: its text reads as empty, so as 0.
  AutoFit(1, static_cast<float>(ReadDecimal("")));
}

// ---------------------------------------------------------------------------
// Cropping

void MyFrame::OnCrop(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this)) {
    SetShowBoxToggles(*this, false);
    return;
  }
  StopPaint();
  Print("", "Cropping...", "Cropping to region...", -1);
  if (histologyLoaded)
    CropHist();
  else
    Crop();
  RemoveBoxOutlines(*this);
  Render();
  SetShowBoxToggles(*this, false);
  Print("", " ", "Done", -1);
}

namespace {

// A crop or a resampling keeps the way back into the file's own grid, so
// that saving the result writes the file's axis order and direction.
void FollowFileGrids(MyFrame& f, bool colour, const itk::ImageBase<3>* grey, const itk::ImageBase<3>* rgb,
                     const itk::ImageBase<4>* series, const itk::ImageBase<4>* colourSeries)
{
  if (colour)
    f.sourceGrid = SourceGridFollowing<3>(f.sourceGrid, f.imageRGB.GetPointer(), rgb);
  else
    f.sourceGrid = SourceGridFollowing<3>(f.sourceGrid, f.image.GetPointer(), grey);
  if (series != nullptr && series != f.image4D.GetPointer())
    f.seriesSourceGrid = SourceGridFollowing<4>(f.seriesSourceGrid, f.image4D.GetPointer(), series);
  else if (colourSeries != nullptr && colourSeries != f.imageRGB4D.GetPointer())
    f.seriesSourceGrid = SourceGridFollowing<4>(f.seriesSourceGrid, f.imageRGB4D.GetPointer(), colourSeries);
}

}  // namespace

void MyFrame::LeaveCropBox()
{
  StopRotateAndScroll();
  ResetSliceViewMode();
  cropBoxShown = false;
  for (int v = 0; v < 3; ++v)
    if (viewWindow[v] != nullptr)
      viewWindow[v]->SetCursor(wxCursor(wxCURSOR_ARROW));
}

void MyFrame::Crop()
{
  wxBusyCursor busy;
  LeaveCropBox();
  const bool withMask = ValidMask(*this);

  const bool colour = ColourTarget(*this);
  if (!colour && !GreyTarget(*this))
    return;
  const itk::ImageBase<3>* reference = colour ? static_cast<const itk::ImageBase<3>*>(imageRGB) : image.GetPointer();
  const improc::VoxelBox region = improc::CropRegionFromBox(reference, cropBox);

  RGBImageType::Pointer newColour;
  ImageType::Pointer newGrey;
  Image4DType::Pointer newSeries;
  RGBImage4DType::Pointer newColourSeries;
  Mask4DType::Pointer newMaskSeries;
  MaskType::Pointer newMask;
  if (!Guarded(*this, "Cropping failed", [&] {
        if (colour)
          newColour = improc::CropToRegion(imageRGB.GetPointer(), region);
        else
          newGrey = improc::CropToRegion(image.GetPointer(), region);
        if (image4D)
          newSeries = improc::CropToRegion(image4D.GetPointer(), region);
        if (imageRGB4D)
          newColourSeries = improc::CropToRegion(imageRGB4D.GetPointer(), region);
        if (mask4D)
          newMaskSeries = improc::CropToRegion(mask4D.GetPointer(), region);
        if (withMask)
          newMask = improc::CropToRegion(mask.GetPointer(), region);
      }))
    return;

  SaveForUndo(!colour, colour, withMask, false, false);
  FollowFileGrids(*this, colour, newGrey.GetPointer(), newColour.GetPointer(), newSeries.GetPointer(),
                  newColourSeries.GetPointer());
  if (withMask)
    mask = newMask;
  if (colour) {
    imageRGB = newColour;
    ShowColour(*this, Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  } else {
    image = newGrey;
    ShowGrey(*this, Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  }
  if (newSeries)
    image4D = newSeries;
  if (newColourSeries)
    imageRGB4D = newColourSeries;
  if (newMaskSeries)
    mask4D = newMaskSeries;
  ReshowMask(*this);
  Render();
  if (infoPanel != nullptr)
    infoPanel->UpdateInfo(nullptr, image, shapePresent ? shape.GetPointer() : nullptr, imageRGB, colorImage, image4D,
                          imageRGB4D, sourceGrid);
}

void MyFrame::OnCropHist(wxCommandEvent& /*event*/)
{
  StopRotateAndScroll();
  StopPaint();
  CropHist();
  RemoveBoxOutlines(*this);
}

void MyFrame::CropHist()
{
  wxBusyCursor busy;
  LeaveCropBox();
  const bool withMask = ValidMask(*this);
  if (!imageRGB || imageRGB->GetBufferPointer() == nullptr)
    return;
  // The corners are ordered, so a box dragged inside out still gives its region.
  const improc::VoxelBox region = improc::CropRegionFromBox(imageRGB, cropBox);
  RGBImageType::Pointer newColour;
  MaskType::Pointer newMask;
  if (!Guarded(*this, "Cropping failed", [&] {
        newColour = improc::CropToRegion(imageRGB.GetPointer(), region);
        if (withMask) {
          newMask = improc::CropToRegion(mask.GetPointer(), region);
        } else {
          newMask = MaskType::New();
          newMask->SetRegions(newColour->GetLargestPossibleRegion());
          newMask->SetSpacing(newColour->GetSpacing());
          newMask->SetOrigin(newColour->GetOrigin());
          newMask->Allocate();
          newMask->FillBuffer(0);
        }
      }))
    return;
  // Unlike the stack crop of old, one undo step brings the stack back.
  SaveForUndo(false, true, withMask, false, false);
  imageRGB = newColour;
  mask = newMask;
  if (processPanel != nullptr && processPanel->reloadOriginalCheck != nullptr &&
      processPanel->reloadOriginalCheck->GetValue() && histologyPanel != nullptr)
    histologyPanel->ReformatHistologyImages(imageRGB, mask);
  ShowColour(*this, Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  connectorMask.reset();
  PointMaskConnectorAtMask();
  OpenImageMask();
  for (auto& r : renderer)
    if (r)
      r->ResetCameraClippingRange();
}

// ---------------------------------------------------------------------------
// Resampling

void MyFrame::OnResample(wxCommandEvent& /*event*/)
{
  if (!AnyImage(*this))
    return;
  Print("", "", "Resampling the volume to the specified spacing...", -1);
  // A resample that was refused, cancelled or failed leaves the volume shown
  // as it was and has said why: no "Done" follows it.
  const void* before[2] = {image.GetPointer(), imageRGB.GetPointer()};
  Resample();
  if (image.GetPointer() != before[0] || imageRGB.GetPointer() != before[1])
    Print("", "", "Done", -1);
}

void MyFrame::Resample()
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  if (processPanel == nullptr)
    return;
  const bool colour = ColourTarget(*this);
  if (!colour && !GreyTarget(*this))
    return;
  const bool withMask = ValidMask(*this);
  const itk::ImageBase<3>* main = colour ? static_cast<const itk::ImageBase<3>*>(imageRGB) : image.GetPointer();
  // Read once: every image of the set goes onto the same spacing. A field
  // left as it was written reads as the volume's own spacing.
  wxTextCtrl* const fields[3] = {processPanel->resampleSpacingXText, processPanel->resampleSpacingYText,
                                 processPanel->resampleSpacingZText};
  std::array<double, 3> spacingWanted{};
  for (int d = 0; d < 3; ++d)
    spacingWanted[d] = main != nullptr ? ReadShownDecimal(TextOf(fields[d]), main->GetSpacing()[d])
                                       : ReadDecimal(TextOf(fields[d]));
  // The current spacing would only re-interpolate every voxel onto the grid it
  // is on and fill an undo slot.
  if (main != nullptr && main->GetSpacing()[0] == spacingWanted[0] && main->GetSpacing()[1] == spacingWanted[1] &&
      main->GetSpacing()[2] == spacingWanted[2]) {
    Print("", "", "The volume already has this spacing; nothing was resampled.", -1);
    return;
  }
  improc::Grid grid, maskGrid;
  if (!improc::ResampleGridOf(main, spacingWanted, grid) ||
      (withMask && !improc::ResampleGridOf(mask, spacingWanted, maskGrid))) {
    Print("", "", "The new spacing must be three positive numbers that leave at least one voxel on each axis.", -1);
    return;
  }
  const int item = processPanel->interpolatorCombo != nullptr ? processPanel->interpolatorCombo->GetSelection() : 1;
  const improc::Interpolation interpolation = improc::InterpolationOfItem(item);

  RGBImageType::Pointer newColour;
  ImageType::Pointer newGrey;
  MaskType::Pointer newMask;
  Image4DType::Pointer newSeries = image4D;
  RGBImage4DType::Pointer newColourSeries = imageRGB4D;
  Mask4DType::Pointer newMaskSeries = withMask ? mask4D : Mask4DType::Pointer();
  bool seriesOk = true;
  const auto resample = [&] {
    if (withMask)
      newMask = improc::ResampleMask(mask, maskGrid);
    if (colour)
      newColour = improc::ResampleColour(imageRGB, grid, interpolation);
    else
      newGrey = improc::ResampleGrey(image, grid, interpolation);
    seriesOk = improc::ResampleSeries(newSeries, spacingWanted) &&
               improc::ResampleSeries(newColourSeries, spacingWanted) &&
               improc::ResampleSeries(newMaskSeries, spacingWanted);
    // Integer voxels come back in their own type, as the file had them.
    RoundIntoType(sourceFacts.type, newGrey.GetPointer());
    if (newSeries != image4D)
      RoundIntoType(sourceFacts.type, newSeries.GetPointer());
  };
  // The resample and the undo step of the grey volume it replaces share a
  // progress window: each is a pass over the whole volume beside the window.
  constexpr int kResampling = 70;
  CancelProgress window(this, "Resampling", "Resampling", 100);
  bool finished = false;
  if (!Guarded(*this, "Resampling failed", [&] { finished = window.RunBeside(resample, 0, kResampling); }))
    return;
  if (finished && !seriesOk) {
    Print("", "", "The new spacing leaves no voxel in the time series.", -1);
    return;
  }
  if (finished) {
    if (colour)
      SaveForUndo(false, true, withMask, false, false);
    else
      finished = SaveGreyForUndoBeside(window, kResampling, 100, withMask);
  }
  if (!finished) {
    Print("", " ", "Resampling cancelled; nothing was changed.", -1);
    return;
  }

  // The volumes replaced, and what the views made of them, go beside the window.
  ImagesLetGo old(*this);
  FollowFileGrids(*this, colour, newGrey.GetPointer(), newColour.GetPointer(), newSeries.GetPointer(),
                  newColourSeries.GetPointer());
  if (withMask) {
    mask = newMask;
    connectorMask.reset();
    PointMaskConnectorAtMask();
  }
  {
    // The rebuild's steps each ask for the views to be drawn: they are drawn
    // once, below, a view per turn of the main loop.
    const RenderBatch batch;
    if (colour) {
      imageRGB = newColour;
      ShowColour(*this, Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropSurfaces);
    } else {
      image = newGrey;
      ShowGrey(*this, Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
    }
    image4D = newSeries;
    imageRGB4D = newColourSeries;
    if (withMask)
      mask4D = newMaskSeries;
    ReshowMask(*this);
  }
  RenderViewsInTurns(*this);
  old.Free();
}

// ---------------------------------------------------------------------------
// Gaussian and unsharp-mask filters

namespace {

// After a grey filter was cancelled or failed: the volume it changed in place
// put back from the step, which goes with the change; the unsaved mark as it
// was before the step otherwise.
void UndoCancelledGreyFilter(MyFrame& f, bool inPlace, bool wasUnsaved)
{
  if (inPlace && !f.RestoreFromNewestStep(MyFrame::InPlacePart::Grey)) {
    f.Print("", "The image could not be put back",
            "The image could not be put back from its undo step: it is part filtered; Undo may still bring it back",
            -1);
    return;
  }
  f.unsavedImage = wasUnsaved;
  // Older steps that the undo budget dropped for the memory of this one's are
  // gone all the same (the oldest of a full list comes back with the volume).
  const int dropped = f.undoStack ? f.undoStack->DroppedForLast() : 0;
  if (dropped > 0)
    f.Print("", " ",
            wxString::Format("The %d oldest undo step%s, dropped to make room for this change's undo step, cannot "
                             "come back.", dropped, dropped == 1 ? "" : "s"),
            -1);
}

// The run shared by the Gaussian and the unsharp-mask filter: size test,
// snapshot, the displayed volume, then every time point of the series.
// `filter(volume, sigma, mode)` takes a grey and a colour volume alike and
// gives a new one; `inPlace(volume, sigma, mode, before)` changes the grey
// volume where it lies, `before` being the undo step's copy of it. The grey
// volume's undo step is taken first: where it holds the volume, the volume is
// filtered in place and a Cancel or a failure puts it back from the step,
// which is then dropped; else (no room for the step, or a colour volume) the
// result is made beside it. False when it was refused, cancelled or failed.
template <typename TFilter, typename TInPlace>
bool RunSmoothingFilter(MyFrame& f, wxTextCtrl* sigmaField, TFilter filter, TInPlace inPlace)
{
  wxBusyCursor busy;
  f.StopRotateAndScroll();
  const float sigma = static_cast<float>(ReadDecimal(TextOf(sigmaField)));
  const std::string direction = DirectionText(f);
  if (!(sigma > 0.0f) || !std::isfinite(sigma)) {
    f.Print("", "", "Sigma must be a positive number.", -1);
    return false;
  }
  const bool colour = ColourTarget(f);
  if (!colour && !GreyTarget(f))
    return false;
  const itk::ImageBase<3>* target = colour ? static_cast<const itk::ImageBase<3>*>(f.imageRGB) : f.image.GetPointer();
  const FilterMode mode = ChooseFilterMode(SizeOf(target), direction);
  if (mode == FilterMode::Refused) {
    f.Print("", "", kTooThin, -1);
    return false;
  }
  // Time points: each is tested on its own; a refusal ends the pass, and the
  // series being filtered keeps its old data.
  bool refused = false;
  auto eachFrame = [&](const auto* frame) -> decltype(filter(frame, sigma, mode)) {
    const FilterMode m = ChooseFilterMode(SizeOf(frame), direction);
    if (m == FilterMode::Refused) {
      refused = true;
      return nullptr;
    }
    return filter(frame, sigma, m);
  };
  const bool wasUnsaved = f.unsavedImage;
  bool filterInPlace = false;
  // A copy of the step's chunk list: the chunks themselves are shared.
  PackedVolume before;
  MyFrame::RGBImageType::Pointer newColour;
  MyFrame::ImageType::Pointer newGrey;
  // The series are filtered under the same Cancel, into series of their own.
  MyFrame::Image4DType::Pointer greySeries = f.image4D;
  MyFrame::RGBImage4DType::Pointer colourSeries = f.imageRGB4D;
  bool seriesFiltered = true;
  if (!GuardedGreyFilter(f, "Filtering failed", "Filtering", !colour, filterInPlace, [&] {
        if (filterInPlace)
          before = f.undoStack->Newest().grey;
        if (colour)
          newColour = filter(f.imageRGB.GetPointer(), sigma, mode);
        else if (filterInPlace)
          inPlace(f.image.GetPointer(), sigma, mode, before);
        else
          newGrey = filter(f.image.GetPointer(), sigma, mode);
        seriesFiltered = FilterSeries<MyFrame::Image4DType, MyFrame::ImageType>(greySeries, eachFrame) &&
                         FilterSeries<MyFrame::RGBImage4DType, MyFrame::RGBImageType>(colourSeries, eachFrame);
      })) {
    if (!colour)
      UndoCancelledGreyFilter(f, filterInPlace, wasUnsaved);
    return false;
  }
  if (colour)
    f.SaveForUndo(false, true, false, false, false);
  f.image4D = greySeries;
  f.imageRGB4D = colourSeries;
  InstallFiltered(f, colour, newColour, filterInPlace ? f.image : newGrey);
  if (!seriesFiltered && refused)
    f.Print("", "", kTooThin, -1);
  return true;
}

// Voxels of the grey volume as its undo step holds them.
improc::OriginalVoxels VoxelsOf(const PackedVolume& step)
{
  return [&step](std::size_t first, std::size_t count, float* out) {
    return UnpackRange(step, first * sizeof(float), count * sizeof(float), reinterpret_cast<unsigned char*>(out));
  };
}

}  // namespace

void MyFrame::OnGaussianFilter(wxCommandEvent& /*event*/)
{
  RunFilterCommand(*this, "Applying gaussian filter...", "Applying gaussian filter...", &MyFrame::GaussianFilter);
}

bool MyFrame::GaussianFilter()
{
  return RunSmoothingFilter(
      *this, processPanel != nullptr ? processPanel->gaussianSigmaText : nullptr,
      [](const auto* v, float s, FilterMode m) { return improc::GaussianSmooth(v, s, m); },
      [](ImageType* v, float s, FilterMode m, const PackedVolume&) { improc::GaussianSmoothInPlace(v, s, m); });
}

void MyFrame::OnSharpenFilter(wxCommandEvent& /*event*/)
{
  RunFilterCommand(*this, "Applying sharpen filter...", "Applying sharpen filter...", &MyFrame::SharpenFilter);
}

bool MyFrame::SharpenFilter()
{
  return RunSmoothingFilter(
      *this, processPanel != nullptr ? processPanel->sharpenSigmaText : nullptr,
      [](const auto* v, float s, FilterMode m) { return improc::UnsharpMask(v, s, m); },
      [](ImageType* v, float s, FilterMode m, const PackedVolume& before) {
        improc::UnsharpMaskInPlace(v, s, m, VoxelsOf(before));
      });
}

// ---------------------------------------------------------------------------
// Median and mean filters

void MyFrame::OnMedianFilter(wxCommandEvent& /*event*/)
{
  RunFilterCommand(*this, "Applying median filter...", "Applying median filter...", &MyFrame::MedianFilter);
}

bool MyFrame::MedianFilter()
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  const int r = processPanel != nullptr && processPanel->medianRadiusSpin != nullptr
                    ? processPanel->medianRadiusSpin->GetValue()
                    : 1;
  const std::array<unsigned, 3> radius = MedianRadius(static_cast<unsigned>(std::max(r, 0)), DirectionText(*this));
  const bool colour = ColourTarget(*this);
  if (!colour && !GreyTarget(*this))
    return false;
  RGBImageType::Pointer newColour;
  ImageType::Pointer newGrey;
  // The series are filtered under the same Cancel, into series of their own.
  Image4DType::Pointer greySeries = image4D;
  RGBImage4DType::Pointer colourSeries = imageRGB4D;
  const bool wasUnsaved = unsavedImage;
  bool inPlace = false;
  if (!GuardedGreyFilter(*this, "Filtering failed", "Median filter", !colour, inPlace, [&] {
        if (colour)
          newColour = improc::Median(imageRGB.GetPointer(), radius);
        else if (inPlace)
          improc::MedianInPlace(image.GetPointer(), radius);
        else
          newGrey = improc::Median(image.GetPointer(), radius);
        FilterSeries<Image4DType, ImageType>(greySeries, [&](const ImageType* v) { return improc::Median(v, radius); });
        FilterSeries<RGBImage4DType, RGBImageType>(colourSeries,
                                                   [&](const RGBImageType* v) { return improc::Median(v, radius); });
      })) {
    if (!colour)
      UndoCancelledGreyFilter(*this, inPlace, wasUnsaved);
    return false;
  }
  if (colour)
    SaveForUndo(false, true, false, false, false);
  image4D = greySeries;
  imageRGB4D = colourSeries;
  InstallFiltered(*this, colour, newColour, inPlace ? image : newGrey);
  return true;
}

void MyFrame::OnMeanFilter(wxCommandEvent& /*event*/)
{
  RunFilterCommand(*this, "Applying mean filter...", "Applying mean filter...", &MyFrame::MeanFilter);
}

bool MyFrame::MeanFilter()
{
  StopRotateAndScroll();
  if (colorImage || !GreyTarget(*this))
    return false;
  // The page offers no radius control for the mean filter; without one there is nothing to run.
  if (processPanel == nullptr || processPanel->meanRadiusSpin == nullptr)
    return false;
  const unsigned r = static_cast<unsigned>(std::max(processPanel->meanRadiusSpin->GetValue(), 0));
  ImageType::Pointer newGrey;
  const bool wasUnsaved = unsavedImage;
  bool inPlace = false;
  const auto mean = [&] {
    if (inPlace)
      improc::MeanInPlace(image.GetPointer(), r);
    else
      newGrey = improc::Mean(image.GetPointer(), r);
  };
  if (!GuardedGreyFilter(*this, "Filtering failed", "Mean filter", true, inPlace, mean)) {
    UndoCancelledGreyFilter(*this, inPlace, wasUnsaved);
    return false;
  }
  InstallGrey(*this, inPlace ? image : newGrey, Rebuild::NewScrollBars | Rebuild::DropSurfaces);
  return true;
}

// ---------------------------------------------------------------------------
// Intensity normalisation

void MyFrame::OnNormalizeFilter(wxCommandEvent& /*event*/)
{
  RunFilterCommand(*this, "Normalizing...", "Normalizing values to range...", &MyFrame::NormalizeFilter);
}

bool MyFrame::NormalizeFilter()
{
  if (colorImage || !GreyTarget(*this) || processPanel == nullptr)
    return false;
  StopRotateAndScroll();
  const float lower = static_cast<float>(ReadDecimal(TextOf(processPanel->normalizeLowerText)));
  const float upper = static_cast<float>(ReadDecimal(TextOf(processPanel->normalizeUpperText)));
  ImageType::Pointer newGrey;
  Image4DType::Pointer newSeries;
  if (!GuardedWithCancel(*this, "Normalizing failed", "Normalizing", [&] {
        // With a series, the shown frame takes the series' mapping, so that
        // it stays equal to its frame of the series.
        const auto range = image4D ? improc::ValueRange(image4D.GetPointer()) : improc::ValueRange(image.GetPointer());
        const LinearMap map = RescaleMap(range[0], range[1], lower, upper);
        newGrey = improc::ApplyLinearMap(image.GetPointer(), map);
        if (image4D)
          newSeries = improc::ApplyLinearMap(image4D.GetPointer(), map);
      }, StepRuns::BesideTheWindow))
    return false;
  SaveForUndo(true, false, false, false, false);
  if (newSeries)
    image4D = newSeries;
  InstallGrey(*this, newGrey, Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
  return true;
}

// ---------------------------------------------------------------------------
// Voxel size and origin

namespace {

// Gives the image set new geometry: spacing (`origin` false) or origin. One
// snapshot of the volume and the mask is taken before anything changes, so
// one undo restores both together.
void SetGeometry(MyFrame& f, const std::array<double, 3>& typed, bool origin)
{
  const bool colour = ColourTarget(f);
  const bool grey = !colour && GreyTarget(f);
  const bool withMask = ValidMask(f);
  // An origin is stored in single precision, except a component that still
  // reads as the volume's own value: the field was not edited, and it stays
  // exactly as it was.
  std::array<double, 3> values = typed;
  if (origin) {
    const itk::ImageBase<3>* volume = colour ? static_cast<const itk::ImageBase<3>*>(f.imageRGB) : f.image.GetPointer();
    for (int d = 0; d < 3; ++d)
      if (volume == nullptr || typed[d] != volume->GetOrigin()[d])
        values[d] = static_cast<float>(typed[d]);
  }
  f.SaveForUndo(grey, colour, withMask, false, false);
  auto apply3 = [&](itk::ImageBase<3>* image) {
    if (origin) {
      itk::Point<double, 3> o;
      for (int d = 0; d < 3; ++d)
        o[d] = values[d];
      image->SetOrigin(o);
    } else {
      itk::Vector<double, 3> s;
      for (int d = 0; d < 3; ++d)
        s[d] = values[d];
      image->SetSpacing(s);
    }
  };
  auto apply4 = [&](itk::ImageBase<4>* series) {
    if (origin) {
      // The time origin is never typed, so it keeps its value.
      auto o = series->GetOrigin();
      for (int d = 0; d < 3; ++d)
        o[d] = values[d];
      series->SetOrigin(o);
    } else {
      auto s = series->GetSpacing();
      for (int d = 0; d < 3; ++d)
        s[d] = values[d];
      series->SetSpacing(s);
    }
  };
  if (withMask) {
    apply3(f.mask);
    f.connectorMask.reset();
    f.PointMaskConnectorAtMask();
  }
  if (colour) {
    apply3(f.imageRGB);
    ShowColour(f, Rebuild::DropSurfaces);
  } else if (grey) {
    apply3(f.image);
    ShowGrey(f, Rebuild::NewScrollBars | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
  }
  // The series take the values as typed, not as the rebuilt fields print them.
  if (f.image4D)
    apply4(f.image4D);
  if (f.imageRGB4D)
    apply4(f.imageRGB4D);
  ReshowMask(f);
}

}  // namespace

namespace {

// The voxel size or origin command: the three fields read and checked, the
// geometry set and the views fitted; false when nothing was changed.
bool RunGeometryCommand(MyFrame& f, bool origin)
{
  if (!AnyImage(f) || f.processPanel == nullptr)
    return false;
  wxBusyCursor busy;
  f.Print("", "", origin ? "Setting the volume origin..." : "Setting the voxel spacing...", -1);
  f.StopRotateAndScroll();
  const QCTPanel* page = f.processPanel;
  std::array<double, 3> values =
      origin ? std::array<double, 3>{{ReadDecimal(TextOf(page->originXText)), ReadDecimal(TextOf(page->originYText)),
                                      ReadDecimal(TextOf(page->originZText))}}
             : std::array<double, 3>{{ReadDecimal(TextOf(page->voxelSizeXText)),
                                      ReadDecimal(TextOf(page->voxelSizeYText)),
                                      ReadDecimal(TextOf(page->voxelSizeZText))}};
  if (!origin) {
    // A field left as it was written reads as the volume's own voxel size.
    const itk::ImageBase<3>* volume = ColourTarget(f) ? static_cast<const itk::ImageBase<3>*>(f.imageRGB)
                                                      : f.image.GetPointer();
    wxTextCtrl* const fields[3] = {page->voxelSizeXText, page->voxelSizeYText, page->voxelSizeZText};
    if (volume != nullptr)
      for (int d = 0; d < 3; ++d)
        values[d] = ReadShownDecimal(TextOf(fields[d]), volume->GetSpacing()[d]);
  }
  for (double v : values)
    if (!std::isfinite(v) || (!origin && v == 0.0)) {
      f.Print("", "",
              origin ? "The origin must be a number on every axis."
                     : "The voxel size must be a non-zero number on every axis.",
              -1);
      return false;
    }
  if (!origin) {
    SetGeometry(f, values, origin);
    f.FitAll();
    return true;
  }
  // The fields show the origin of the image's file, as the Info page does
  // (its first stored voxel, in the file's axis order): a file not stored as
  // the views show it moves by the change typed, carried into the views' space.
  const itk::ImageBase<3>* shown = ColourTarget(f) ? static_cast<const itk::ImageBase<3>*>(f.imageRGB)
                                                   : f.image.GetPointer();
  const bool onFileGrid = OnCorrectedGrid<3>(shown, f.sourceGrid);
  const bool seriesOnFileGrid = OnCorrectedGrid<4>(f.image4D ? static_cast<const itk::ImageBase<4>*>(f.image4D)
                                                             : f.imageRGB4D.GetPointer(),
                                                   f.seriesSourceGrid);
  std::array<double, 3> before{};
  if (onFileGrid) {
    const FileSpaceMap map = CorrectedToFileSpace(f.sourceGrid);
    const vnl_matrix_fixed<double, 3, 3> back = vnl_inverse(map.matrix.GetVnlMatrix());
    for (unsigned r = 0; r < 3; ++r) {
      before[r] = shown->GetOrigin()[r];
      double moved = 0;
      for (unsigned c = 0; c < 3; ++c)
        moved += back[r][c] * (values[c] - f.sourceGrid.origin[c]);
      values[r] = before[r] + moved;
    }
  }
  SetGeometry(f, values, origin);
  if (onFileGrid) {
    const itk::ImageBase<3>* now = ColourTarget(f) ? static_cast<const itk::ImageBase<3>*>(f.imageRGB)
                                                   : f.image.GetPointer();
    const FileSpaceMap map = CorrectedToFileSpace(f.sourceGrid);
    std::array<double, 3> shift{};
    for (unsigned r = 0; r < 3; ++r)
      for (unsigned c = 0; c < 3; ++c)
        shift[r] += map.matrix[r][c] * (now->GetOrigin()[c] - before[c]);
    for (SourceGrid* grid : {&f.sourceGrid, seriesOnFileGrid ? &f.seriesSourceGrid : nullptr})
      if (grid != nullptr)
        for (unsigned d = 0; d < 3; ++d) {
          grid->origin[d] += shift[d];
          grid->correctedOrigin[d] = now->GetOrigin()[d];
        }
    // The rebuild wrote the fields before the grid followed: they are written again, as the Info page has it.
    wxTextCtrl* fields[3] = {page->originXText, page->originYText, page->originZText};
    for (unsigned d = 0; d < 3; ++d)
      if (fields[d] != nullptr)
        fields[d]->ChangeValue(ExactDecimalText(f.sourceGrid.origin[d], true));
  }
  f.FitAll();
  return true;
}

}  // namespace

void MyFrame::OnSetVoxelSize(wxCommandEvent& /*event*/)
{
  if (!RunGeometryCommand(*this, false))
    return;
  Render();
  Print("", "", "Done", -1);
}

void MyFrame::OnSetOrigin(wxCommandEvent& /*event*/)
{
  if (!RunGeometryCommand(*this, true))
    return;
  if (infoPanel != nullptr)
    infoPanel->UpdateInfo(nullptr, image, shapePresent ? shape.GetPointer() : nullptr, imageRGB, colorImage, image4D,
                          imageRGB4D, sourceGrid);
  Render();
  Print("", "", "Done", -1);
}
