// The per-label threshold table in the main window: priority order, overlap
// removal, applying and previewing grey and colour ranges, colour ranges from
// selected voxels and the clicked-region labelling.

#include "Vexalo.h"

#include "CancelProgress.h"
#include "DisplayHelpers.h"
#include "ColourHSL.h"
#include "FilterAbort.h"
#include "HandleMouse.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "SegmentationState.h"
#include "ThresholdTable.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "Utils.h"
#include "VoxelPieces.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <wx/bmpcbox.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cmath>
#include <mutex>

using segment::SelectedLabel;

namespace {

ThresholdTable TableOf(MyFrame& f)
{
  return ThresholdTable{f.greyLower, f.greyUpper, f.lightLower, f.lightUpper, f.hueLower, f.hueUpper, f.thresholdSet};
}

// Minimum and maximum of the grey image as the display reports them.
std::array<double, 2> GreyValueRange(const MyFrame& f)
{
  std::array<double, 2> range{{0, 1}};
  if (f.connector && f.connector->GetOutput() != nullptr && f.connector->Shown() != nullptr) {
    double r[2];
    f.connector->GetOutput()->GetScalarRange(r);
    range = {{r[0], r[1]}};
  }
  return range;
}

void ShowText(wxTextCtrl* field, float value)
{
  if (field == nullptr)
    return;
  field->ChangeValue(fix(value, 4));
  field->Refresh();
  field->Update();
}

void ShowGreyRange(MyFrame& f, int label)
{
  if (f.thresholds == nullptr)
    return;
  const int e = EntryOf(label);
  ShowText(f.thresholds->upperText, f.greyUpper[e]);
  ShowText(f.thresholds->lowerText, f.greyLower[e]);
}

bool GreyImageReady(const MyFrame& f)
{
  return f.image && f.image->GetBufferPointer() != nullptr;
}

bool ColourImageReady(const MyFrame& f)
{
  return f.imageRGB && f.imageRGB->GetBufferPointer() != nullptr;
}

template <typename TImage>
MyFrame::MaskType::Pointer NewMaskOnGridOf(const TImage* source)
{
  auto m = MyFrame::MaskType::New();
  m->SetRegions(source->GetLargestPossibleRegion());
  m->SetOrigin(source->GetOrigin());
  m->SetSpacing(source->GetSpacing());
  m->Allocate();
  return m;
}

// The mask's voxels when it lies on `region`, else null: the voxels that the
// ranges leave as they are come from there.
const unsigned char* MaskOnGrid(const MyFrame& f, const itk::ImageRegion<3>& region)
{
  if (!f.mask || f.mask->GetBufferPointer() == nullptr || f.mask->GetLargestPossibleRegion() != region)
    return nullptr;
  return f.mask->GetBufferPointer();
}

// The mask's voxel under pixel i of paint plane v (laid out as the mask's
// slice through the shown slices), or -1 without a mask of n pixels there.
struct PlaneMask {
  const unsigned char* m = nullptr;
  long long X = 0, Y = 0, Z = 0;
  long long at[3] = {0, 0, 0};  // the slice of each view, held to the grid

  explicit PlaneMask(const MyFrame& f)
  {
    if (!f.mask || f.mask->GetBufferPointer() == nullptr)
      return;
    const auto size = f.mask->GetLargestPossibleRegion().GetSize();
    X = static_cast<long long>(size[0]);
    Y = static_cast<long long>(size[1]);
    Z = static_cast<long long>(size[2]);
    const long long extent[3] = {Y, X, Z};
    for (int v = 0; v < 3; ++v)
      at[v] = std::max(0LL, std::min<long long>(f.slice[v], extent[v] - 1));
    m = f.mask->GetBufferPointer();
  }
  // Whether plane v has the mask's pixel count for that view.
  bool Fits(int v, size_t n) const
  {
    const long long pixels[3] = {X * Z, Y * Z, X * Y};
    return m != nullptr && static_cast<long long>(n) == pixels[v];
  }
  unsigned char Value(int v, size_t i) const
  {
    const auto k = static_cast<long long>(i);
    if (v == 0)
      return m[(k / X * Y + at[0]) * X + k % X];
    if (v == 1)
      return m[k * X + at[1]];
    return m[at[2] * X * Y + k];
  }
};

void RenderSliceViews(MyFrame& f)
{
  for (int v = 0; v < 3; ++v) {
    if (f.renderer[v])
      f.renderer[v]->ResetCameraClippingRange();
    if (f.viewWindow[v] != nullptr && !RenderBatch::Active())
      f.viewWindow[v]->Render();
  }
}

void RefreshPaintPlanes(MyFrame& f)
{
  for (int v = 0; v < 3; ++v) {
    if (!f.paintPlane[v])
      continue;
    f.paintPlane[v]->Modified();
    if (f.paintColorMap[v])
      f.paintColorMap[v]->Update();
  }
  RenderSliceViews(f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Priority order and overlap removal

void MyFrame::SetLabelOnTop(unsigned char label)
{
  PutLabelOnTop(labelOrder, label);
}

void MyFrame::OverwriteThresholds()
{
  const int c = SelectedLabel(*this);
  currentLabel = c;
  const auto range = GreyValueRange(*this);
  const float p = std::floor(static_cast<float>(range[0]));
  ThresholdTable table = TableOf(*this);
  const ImageType* grey = image.GetPointer();
  const auto countBetween = [grey](float a, float b) { return CountGreyBetween(grey, a, b); };
  TrimGreyRangesAgainst(table, c, p, countBetween);
}

void MyFrame::ConnectThresholds()
{
  const auto range = GreyValueRange(*this);
  const float p = (std::floor(static_cast<float>(range[0])) + std::ceil(static_cast<float>(range[1]))) * 0.5f;
  ThresholdTable table = TableOf(*this);
  ConnectGreyRanges(table, labelOrder, p);
  ShowGreyRange(*this, SelectedLabel(*this));
}

void MyFrame::ConnectThresholdsRGB()
{
  ThresholdTable table = TableOf(*this);
  ConnectHueArcs(table, labelOrder);
  if (thresholdsRGB != nullptr) {
    const int e = EntryOf(SelectedLabel(*this));
    ShowText(thresholdsRGB->lightnessUpperText, lightUpper[e]);
    ShowText(thresholdsRGB->lightnessLowerText, lightLower[e]);
    ShowText(thresholdsRGB->hueUpperText, hueUpper[e]);
    ShowText(thresholdsRGB->hueLowerText, hueLower[e]);
  }
}

// ---------------------------------------------------------------------------
// Grey ranges into the mask and into the preview

namespace {
// Rebuilds the mask on the grey image's grid with label(value, before) for every voxel, the current label on top,
// then its overlay and its frame of the mask series; false when no label has a range, no grey image is shown or
// Cancel stopped the pass (the mask is then as it was).
template <typename LabelFn>
bool RebuildGreyMask(MyFrame& f, LabelFn label)
{
  f.SetLabelOnTop(static_cast<unsigned char>(SelectedLabel(f)));
  const std::vector<RangedLabel> ranked = RangedLabelsTopFirst(TableOf(f), f.labelOrder);
  if (ranked.empty() || !GreyImageReady(f))
    return false;
  MyFrame::MaskType::Pointer result = NewMaskOnGridOf(f.image.GetPointer());
  const float* v = f.image->GetBufferPointer();
  unsigned char* m = result->GetBufferPointer();
  const size_t n = f.image->GetLargestPossibleRegion().GetNumberOfPixels();
  const unsigned char* before = MaskOnGrid(f, f.image->GetLargestPossibleRegion());
  const auto keep = UnrangedLabels(ranked);
  // A large volume takes seconds: the window repaints between the pieces, and
  // a Cancel there leaves the mask untouched, the labels going into a new one.
  const int pieces = static_cast<int>((n + kVoxelPiece - 1) / kVoxelPiece);
  CancelProgress window(&f, "Thresholds", "Applying the grey ranges", pieces);
  int done = 0;
  bool going = true;
  ForVoxelPieces(
      n,
      [&](size_t from, size_t to) {
        if (!going)
          return;
        for (size_t i = from; i < to; ++i)
          m[i] = label(v[i], before != nullptr ? before[i] : static_cast<unsigned char>(0), ranked, keep);
      },
      [&] { going = going && window.Step(++done); });
  if (!going) {
    f.Print("", " ", "Thresholds cancelled; the mask is as it was.", -1);
    return false;
  }
  f.mask = result;
  f.PointMaskConnectorAtMask();
  f.OpenImageMask();
  if (f.mask4D)
    f.SetMaskInTimepoint(f.currentTimepoint);
  return true;
}
}  // namespace

bool ApplyGreyRanges(MyFrame& f)
{
  wxBusyCursor busy;
  return RebuildGreyMask(f, [](float v, unsigned char before, const std::vector<RangedLabel>& ranked,
                               const std::array<bool, 256>& keep) { return keep[before] ? before : GreyLabelOf(v, ranked); });
}

void MyFrame::ApplyThresholds()
{
  ApplyGreyRanges(*this);
}

void ApplyCurrentGreyRange(MyFrame& f)
{
  wxBusyCursor busy;
  const int c = SelectedLabel(f);
  RebuildGreyMask(f, [c](float v, unsigned char before, const std::vector<RangedLabel>& ranked,
                         const std::array<bool, 256>& keep) { return GreyLabelAfterRangeOf(c, v, before, ranked, keep); });
}

void MyFrame::PaintThreshold()
{
  SetLabelOnTop(static_cast<unsigned char>(SelectedLabel(*this)));
  const std::vector<RangedLabel> ranked = RangedLabelsTopFirst(TableOf(*this), labelOrder);
  if (!previewSlice[0] || !previewSlice[1] || !previewSlice[2])
    UpdatePreviewSlices();
  const auto keep = UnrangedLabels(ranked);
  const PlaneMask shown(*this);
  for (int v = 0; v < 3; ++v) {
    if (!previewSlice[v] || !paintPlane[v])
      continue;
    const size_t n = previewSlice[v]->GetLargestPossibleRegion().GetNumberOfPixels();
    if (static_cast<size_t>(paintPlane[v]->GetNumberOfPoints()) != n)
      continue;
    const float* values = previewSlice[v]->GetBufferPointer();
    auto* plane = static_cast<unsigned char*>(paintPlane[v]->GetScalarPointer());
    const bool fits = shown.Fits(v, n);
    for (size_t i = 0; i < n; ++i) {
      const unsigned char before = fits ? shown.Value(v, i) : 0;
      plane[i] = keep[before] ? before : GreyLabelOf(values[i], ranked);
    }
  }
  RefreshPaintPlanes(*this);
}

void MyFrame::Thresholding(float lower, float upper, bool a, bool b, bool c)
{
  if (!maskDuplicator || !GreyImageReady(*this))
    return;
  MaskType* target = maskDuplicator->GetOutput();
  if (target == nullptr || target->GetBufferPointer() == nullptr ||
      target->GetLargestPossibleRegion().GetSize() != image->GetLargestPossibleRegion().GetSize())
    return;
  const unsigned char k = static_cast<unsigned char>(SelectedLabel(*this));
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const long long X = size[0], Y = size[1], Z = size[2];
  const float* v = image->GetBufferPointer();
  unsigned char* m = target->GetBufferPointer();
  auto set = [&](long long i) { m[i] = (lower <= v[i] && v[i] <= upper) ? k : 0; };
  if (a && slice[0] >= 0 && slice[0] < Y)
    for (long long z = 0; z < Z; ++z)
      for (long long x = 0; x < X; ++x)
        set((z * Y + slice[0]) * X + x);
  if (b && slice[1] >= 0 && slice[1] < X)
    for (long long z = 0; z < Z; ++z)
      for (long long y = 0; y < Y; ++y)
        set((z * Y + y) * X + slice[1]);
  if (c && slice[2] >= 0 && slice[2] < Z)
    for (long long i = X * Y * slice[2]; i < X * Y * (slice[2] + 1); ++i)
      set(i);
  target->Modified();
  // The labelled copy becomes the mask, so that what is shown is what is kept.
  mask = target;
  PointMaskConnectorAtMask();
  OpenImageMask();
}

// ---------------------------------------------------------------------------
// Colour ranges into the mask and into the preview

MyFrame::ImageType::Pointer MyFrame::MakeLightnessImage()
{
  if (!ColourImageReady(*this))
    return nullptr;
  auto light = ImageType::New();
  light->CopyInformation(imageRGB);
  light->SetRegions(imageRGB->GetLargestPossibleRegion());
  light->Allocate();
  const RGBPixelType* c = imageRGB->GetBufferPointer();
  float* l = light->GetBufferPointer();
  const size_t n = imageRGB->GetLargestPossibleRegion().GetNumberOfPixels();
  // Seconds of work on a large colour volume even on every core: the window
  // repaints meanwhile, and the gate keeps the colour volume as it is. Under
  // a progress window's scope each piece says how far the pass is, and a
  // Cancel stops it between pieces.
  WorkBesideWindow([&] {
    const ColourHSLTable& hsl = ColourHSLTable::Get();
    size_t done = 0;
    ForVoxelPieces(
        n,
        [&](size_t from, size_t to) {
          for (size_t i = from; i < to; ++i)
            l[i] = hsl.Lightness(c[i][0], c[i][1], c[i][2]);
        },
        [&] {
          done = std::min(n, done + kVoxelPiece);
          filterabort::Check(static_cast<double>(done) / static_cast<double>(n));
        });
  });
  return light;
}

namespace {
// Rebuilds the mask on the colour image's grid with label(hue, lightness, before) for every voxel, the current
// label on top; nothing changes when no label has a range or no colour image is shown.
template <typename LabelFn>
void RebuildColourMask(MyFrame& f, LabelFn label)
{
  wxBusyCursor busy;
  f.SetLabelOnTop(static_cast<unsigned char>(SelectedLabel(f)));
  const std::vector<RangedLabel> ranked = RangedLabelsTopFirst(TableOf(f), f.labelOrder);
  if (ranked.empty() || !ColourImageReady(f))
    return;
  MyFrame::MaskType::Pointer result = NewMaskOnGridOf(f.imageRGB.GetPointer());
  const MyFrame::RGBPixelType* c = f.imageRGB->GetBufferPointer();
  unsigned char* m = result->GetBufferPointer();
  const size_t n = f.imageRGB->GetLargestPossibleRegion().GetNumberOfPixels();
  const unsigned char* before = MaskOnGrid(f, f.imageRGB->GetLargestPossibleRegion());
  const auto keep = UnrangedLabels(ranked);
  WorkBesideWindow([&] {
    const ColourHSLTable& hsl = ColourHSLTable::Get();
    ForVoxelPieces(n, [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i)
        m[i] = label(hsl.Hue(c[i][0], c[i][1], c[i][2]), hsl.Lightness(c[i][0], c[i][1], c[i][2]),
                     before != nullptr ? before[i] : static_cast<unsigned char>(0), ranked, keep);
    });
  });
  f.mask = result;
  f.PointMaskConnectorAtMask();
}
}  // namespace

void MyFrame::ApplyThresholdsRGB()
{
  RebuildColourMask(*this, [](float h, float l, unsigned char before, const std::vector<RangedLabel>& ranked,
                              const std::array<bool, 256>& keep) {
    return keep[before] ? before : ColourLabelOf(h, l, ranked, EqualHueBounds::ExactHue);
  });
}

void ApplyCurrentColourRange(MyFrame& f)
{
  const int c = SelectedLabel(f);
  RebuildColourMask(f, [c](float h, float l, unsigned char before, const std::vector<RangedLabel>& ranked,
                           const std::array<bool, 256>& keep) {
    return ColourLabelAfterRangeOf(c, h, l, before, ranked, keep);
  });
}

void MyFrame::PaintThresholdRGB()
{
  SetLabelOnTop(static_cast<unsigned char>(SelectedLabel(*this)));
  const std::vector<RangedLabel> ranked = RangedLabelsTopFirst(TableOf(*this), labelOrder);
  if (!previewSliceRGB[0] || !previewSliceRGB[1] || !previewSliceRGB[2])
    UpdatePreviewSlices();
  const auto keep = UnrangedLabels(ranked);
  const PlaneMask shown(*this);
  for (int v = 0; v < 3; ++v) {
    if (!previewSliceRGB[v] || !paintPlane[v])
      continue;
    const size_t n = previewSliceRGB[v]->GetLargestPossibleRegion().GetNumberOfPixels();
    if (static_cast<size_t>(paintPlane[v]->GetNumberOfPoints()) != n)
      continue;
    const RGBPixelType* c = previewSliceRGB[v]->GetBufferPointer();
    auto* plane = static_cast<unsigned char*>(paintPlane[v]->GetScalarPointer());
    const bool fits = shown.Fits(v, n);
    for (size_t i = 0; i < n; ++i) {
      const unsigned char before = fits ? shown.Value(v, i) : 0;
      if (keep[before]) {
        plane[i] = before;
        continue;
      }
      float h, s, l;
      RGB2HSL(c[i][0], c[i][1], c[i][2], h, s, l);
      plane[i] = ColourLabelOf(h, l, ranked, EqualHueBounds::EveryHue);
    }
  }
  RefreshPaintPlanes(*this);
}

// ---------------------------------------------------------------------------
// Colour ranges from selected voxels

void MyFrame::UpdateHueLightnessRange(itk::Index<3> index, float& lightLow, float& lightHigh, float& hueLow,
                                      float& hueHigh)
{
  if (!ColourImageReady(*this) || !imageRGB->GetLargestPossibleRegion().IsInside(index))
    return;
  const RGBPixelType c = imageRGB->GetPixel(index);
  float h, s, l;
  RGB2HSL(c[0], c[1], c[2], h, s, l);
  const bool blackOrWhite = (c[0] == 0 && c[1] == 0 && c[2] == 0) || (c[0] == 255 && c[1] == 255 && c[2] == 255);
  TakeInColour(h, l, blackOrWhite, colorThresholdTolerance, lightLow, lightHigh, hueLow, hueHigh);
}

namespace {
// Counts the mask voxels of a label whose colour lies in each piece, in one
// pass on every core beside the window: a cut through several labels' boxes
// makes one such pass over a large colour volume for each label.
PieceCounter MaskPieceCounter(MyFrame& f)
{
  return [&f](int label, const std::vector<ColourBox>& pieces) {
    std::vector<long long> counts(pieces.size(), 0);
    if (!f.mask || f.mask->GetBufferPointer() == nullptr || !f.imageRGB || f.imageRGB->GetBufferPointer() == nullptr ||
        f.mask->GetLargestPossibleRegion().GetSize() != f.imageRGB->GetLargestPossibleRegion().GetSize())
      return counts;
    const unsigned char* m = f.mask->GetBufferPointer();
    const MyFrame::RGBPixelType* c = f.imageRGB->GetBufferPointer();
    const size_t n = f.mask->GetLargestPossibleRegion().GetNumberOfPixels();
    std::mutex merging;
    WorkBesideWindow([&] {
      const ColourHSLTable& hsl = ColourHSLTable::Get();
      ForVoxelPieces(n, [&](size_t from, size_t to) {
        std::vector<long long> block(pieces.size(), 0);
        for (size_t i = from; i < to; ++i) {
          if (m[i] != label)
            continue;
          const float h = hsl.Hue(c[i][0], c[i][1], c[i][2]), l = hsl.Lightness(c[i][0], c[i][1], c[i][2]);
          for (size_t k = 0; k < pieces.size(); ++k)
            if (ColourInBox(h, l, pieces[k]))
              ++block[k];
        }
        const std::lock_guard<std::mutex> hold(merging);
        for (size_t k = 0; k < pieces.size(); ++k)
          counts[k] += block[k];
      });
    });
    return counts;
  };
}
}  // namespace

void MyFrame::AddToRGBThresholds(int label, float hueLow, float hueHigh, float lightLow, float lightHigh)
{
  if (label < 1 || label > 255)
    return;
  ThresholdTable table = TableOf(*this);
  WidenColourBox(table, label, ColourBox{hueLow, hueHigh, lightLow, lightHigh}, colorThresholdTolerance);
}

void MyFrame::RemoveFromRGBThresholds(int label, float hueLow, float hueHigh, float lightLow, float lightHigh)
{
  if (label < 1 || label > 255)
    return;
  ThresholdTable table = TableOf(*this);
  CutColourBox(table, label, ColourBox{hueLow, hueHigh, lightLow, lightHigh}, colorThresholdTolerance,
               MaskPieceCounter(*this));
}

// ---------------------------------------------------------------------------
// Labelling a clicked threshold region

void MyFrame::OnSwitchLabel(wxCommandEvent&)
{
  wxToggleButtonBase* toggle = segmentPanel != nullptr ? segmentPanel->switchLabelButton : nullptr;
  if (!imageShown && !colorImage) {
    if (toggle != nullptr)
      toggle->SetValue(false);
    return;
  }
  StopRotateAndScroll();
  if (!labelRegionMode) {
    Print("", "Select region to give label", "", -1);
    StopPaint();
    Render();
    if (toggle != nullptr)
      toggle->SetValue(true);
    labelRegionMode = true;
  } else {
    Print("", " ", "", -1);
    StopPaint();
    Render();
    if (toggle != nullptr)
      toggle->SetValue(false);
    labelRegionMode = false;
  }
  SetCursor();
}

namespace {
void EnsureMaskForRegion(MyFrame& f)
{
  if (f.mask && f.mask->GetBufferPointer() != nullptr && f.maskPresent)
    return;
  f.MakeEmptyMask();
  if (!f.maskPresent) {
    f.maskPresent = true;
    f.UpdateVolumeRenderingTypes();
  }
}
}  // namespace

void MyFrame::SetLabelInRegion(float value)
{
  if (!imageShown || !GreyImageReady(*this))
    return;
  EnsureMaskForRegion(*this);
  SaveForUndo(false, false, true, false, false);
  const int c = SelectedLabel(*this);
  const auto range = GreyValueRange(*this);
  const float lo = std::floor(static_cast<float>(range[0])), hi = std::ceil(static_cast<float>(range[1]));
  ThresholdTable table = TableOf(*this);
  if (!TakeGreyRegion(table, c, value, lo, hi))
    return;
  ShowGreyRange(*this, c);
  // A rebuilt mask comes with its overlay drawn; a second rebuild would only draw it again.
  if (ApplyGreyRanges(*this))
    return;
  PointMaskConnectorAtMask();
  OpenImageMask();
}

void MyFrame::SetLabelInRegionRGB(RGBPixelType colour)
{
  if ((!imageShown && !colorImage) || !ColourImageReady(*this))
    return;
  EnsureMaskForRegion(*this);
  const int c = SelectedLabel(*this);
  float h, s, l;
  RGB2HSL(colour[0], colour[1], colour[2], h, s, l);
  ThresholdTable table = TableOf(*this);
  if (!TakeColourRegion(table, c, h, l))
    return;
  // The apply step rebuilds the whole mask, so the mask is kept for undo first.
  SaveForUndo(false, false, true, false, false);
  if (thresholdsRGB != nullptr) {
    const int e = EntryOf(c);
    ShowText(thresholdsRGB->lightnessLowerText, lightLower[e]);
    ShowText(thresholdsRGB->lightnessUpperText, lightUpper[e]);
    ShowText(thresholdsRGB->hueLowerText, hueLower[e]);
    ShowText(thresholdsRGB->hueUpperText, hueUpper[e]);
  }
  ApplyThresholdsRGB();
  PointMaskConnectorAtMask();
  OpenImageMask();
}
