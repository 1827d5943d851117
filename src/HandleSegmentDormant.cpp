// Segmentation commands that no control carries: the regional-minima preview
// and what follows it, local thresholding and two neighbourhood clean-ups of
// labels. Their values, which no page shows, live in the segmentation state.
#include "SegmentationState.h"

#include "LabelFilters.h"
#include "MaskImport.h"
#include "SegmentPanel.h"
#include "TextNumbers.h"
#include "Thresholds.h"
#include "WindowYield.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <wx/textctrl.h>

#include <cstdio>

using namespace segment;

namespace {

// A preview of the regional minima from their lowest value up to `upper`,
// labelled with the current label; the overlay shows it instead of the mask.
void ShowMinimaPreview(MyFrame& f, float upper)
{
  MyFrame::SegmentationState& state = f.Segmentation();
  if (!state.localMinima)
    return;
  // Beside the window: the minima are shown by no view, the preview is new.
  const MyFrame::ImageType* minima = state.localMinima.GetPointer();
  const float lower = state.minimaMinimum;
  const auto label = static_cast<unsigned char>(std::max(0, std::min(255, SelectedLabel(f))));
  state.minimaPreview = ResultBesideWindow([minima, lower, upper, label] {
    auto threshold = itk::BinaryThresholdImageFilter<MyFrame::ImageType, MyFrame::MaskType>::New();
    threshold->SetInput(minima);
    threshold->SetLowerThreshold(lower);
    threshold->SetUpperThreshold(std::max(upper, lower));
    threshold->SetInsideValue(label);
    threshold->SetOutsideValue(0);
    threshold->Update();
    MyFrame::MaskType::Pointer preview = threshold->GetOutput();
    preview->DisconnectPipeline();
    return preview;
  });
  if (!f.connectorMask)
    f.PointMaskConnectorAtMask();
  f.connectorMask->SetInput(state.minimaPreview);
  f.connectorMask->Update();
  f.OpenImageMask();
}

void FindRegionalMinima(MyFrame& f, bool maxima)
{
  wxBusyCursor busy;
  f.StopRotateAndScroll();
  f.StopPaint();
  if (!f.image || f.image->GetBufferPointer() == nullptr)
    return;
  if (!f.mask || !f.maskPresent)
    f.MakeEmptyMask();
  MyFrame::SegmentationState& state = f.Segmentation();
  // Slice after slice over the whole volume, beside the window: the grey
  // volume is only read, and the minima are new.
  const MyFrame::ImageType* grey = f.image.GetPointer();
  MyFrame::ImageType::Pointer minima;
  float lowest = 0, highest = 0;
  WorkBesideWindow([grey, maxima, &minima, &lowest, &highest] {
    minima = RegionalMinimaBySlice(grey, maxima);
    auto range = itk::MinimumMaximumImageCalculator<MyFrame::ImageType>::New();
    range->SetImage(minima);
    range->Compute();
    lowest = range->GetMinimum();
    highest = range->GetMaximum();
  });
  state.localMinima = minima;
  state.minimaMinimum = lowest;
  state.minimaMaximum = highest;
  const float mid = (state.minimaMinimum + state.minimaMaximum) * 0.5f;
  state.minimaValueText = wxString::Format("%f", static_cast<double>(mid)).ToStdString();
  ShowMinimaPreview(f, mid);
}

}  // namespace

void MyFrame::OnFindLocalMinima(wxCommandEvent&)
{
  FindRegionalMinima(*this, false);
}

void MyFrame::OnFindLocalMaxima(wxCommandEvent&)
{
  FindRegionalMinima(*this, true);
}

void MyFrame::OnThresholdLocalMinimaEntered(wxCommandEvent&)
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  SegmentationState& state = Segmentation();
  if (!state.localMinima)
    return;
  ShowMinimaPreview(*this, static_cast<float>(ReadDecimal(state.minimaValueText)));
  Render();
}

void MyFrame::OnThresholdLocalMinima(wxScrollEvent& event)
{
  wxBusyCursor busy;
  StopRotateAndScroll();
  SegmentationState& state = Segmentation();
  state.minimaSliderPosition = std::max(0, std::min(100, event.GetPosition()));
  if (!state.localMinima)
    return;
  const float v =
      state.minimaMinimum + (state.minimaMaximum - state.minimaMinimum) * (state.minimaSliderPosition / 100.0f);
  state.minimaValueText = wxString::Format("%g", static_cast<double>(v)).ToStdString();
  ShowMinimaPreview(*this, static_cast<float>(ReadDecimal(state.minimaValueText)));
  Render();
}

void MyFrame::OnApplySizeConstraint(wxCommandEvent&)
{
  StopRotateAndScroll();
  StopPaint();
  SegmentationState& state = Segmentation();
  if (!state.minimaPreview)
    return;  // no preview yet
  const float upper = static_cast<float>(ReadDecimal(state.sizeUpperLimitText));
  const float lower = static_cast<float>(ReadDecimal(state.sizeLowerLimitText));
  const int label = SelectedLabel(*this);
  if (label >= 0 && label <= 255)
    ApplySizeConstraint(state.minimaPreview, static_cast<unsigned char>(label), upper, lower);
  connectorMask->SetInput(state.minimaPreview);
  connectorMask->Update();
  OpenImageMask();
  Render();
  Refresh();
}

void MyFrame::OnMergeWithMask(wxCommandEvent&)
{
  StopRotateAndScroll();
  StopPaint();
  SegmentationState& state = Segmentation();
  if (!state.minimaPreview || !mask ||
      state.minimaPreview->GetLargestPossibleRegion().GetSize() != mask->GetLargestPossibleRegion().GetSize())
    return;
  // The preview's labels over the mask, worked out beside the window in a
  // new mask on the mask's grid: the shown mask and the preview are only read.
  const MaskType* preview = state.minimaPreview.GetPointer();
  const MaskType* current = mask.GetPointer();
  mask = ResultBesideWindow([preview, current] {
    auto merged = MaskType::New();
    DeepCopy(preview, merged.GetPointer());
    merged->CopyInformation(current);
    CombineMasks(current, merged, MaskCombine::Overwrite);
    return merged;
  });
  RedisplayMask(*this);
  Render();
  Refresh();
}

void MyFrame::OnClearLocalMinima(wxCommandEvent&)
{
  StopRotateAndScroll();
  StopPaint();
  Segmentation().minimaPreview = nullptr;
  RedisplayMask(*this);
  Render();
  Refresh();
}

void MyFrame::OnLocalThreshold(wxCommandEvent&)
{
  StopPaint();
  wxBusyCursor busy;
  if (!image || image->GetBufferPointer() == nullptr || segmentPanel == nullptr || thresholds == nullptr)
    return;
  segmentPanel->outputPane = outputPane;
  const float upper = static_cast<float>(ReadDecimal(thresholds->upperText->GetValue().ToStdString()));
  const float lower = static_cast<float>(ReadDecimal(thresholds->lowerText->GetValue().ToStdString()));
  auto threshold = itk::BinaryThresholdImageFilter<ImageType, MaskType>::New();
  threshold->SetInput(image);
  threshold->SetLowerThreshold(std::min(lower, upper));
  threshold->SetUpperThreshold(std::max(lower, upper));
  threshold->SetInsideValue(1);
  threshold->SetOutsideValue(0);
  threshold->Update();
  MaskType::Pointer candidate = threshold->GetOutput();
  candidate->DisconnectPipeline();
  // The result replaces every label, so the mask as it was can be taken back.
  if (!segmentPanel->LocalThresholdFilter(image, candidate))
    return;
  if (mask)
    SaveForUndo(false, false, true, false, false);
  mask = candidate;
  RedisplayMask(*this);
}

void MyFrame::OnCleanSlice(wxCommandEvent&)
{
  if (!(imageShown || colorImage) || !mask || !image)
    return;
  wxBusyCursor busy;
  if (!CleanLabelsByGrey(mask, image, static_cast<float>(ReadDecimal(Segmentation().cleanUpThresholdText))))
    return;
  RedisplayMask(*this);
}

void MyFrame::OnMultiLabelSmooth(wxCommandEvent&)
{
  if (!(imageShown || colorImage) || !mask)
    return;
  StopPaint();
  NeighbourVote(mask, static_cast<int>(ReadInteger(Segmentation().voteCountText)));
  RedisplayMask(*this);
  Render();
}
