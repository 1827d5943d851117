// The label mask and label list, the paint planes of the slice views, brush
// painting, brush geometry and tool cursors, and leaving the tool modes.

#include "Vexalo.h"

#include "BrushGeometry.h"
#include "DisplayHelpers.h"
#include "HandleMouse.h"
#include "ImageProcessing.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkImageData.h>
#include <vtkImageInterpolator.h>
#include <vtkImageMapToColors.h>
#include <vtkImageProperty.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkPlane.h>
#include <vtkRenderer.h>

#include <wx/bmpcbox.h>
#include <wx/dcmemory.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

#include <cstring>

namespace {

// Shown volume as an image with its geometry (colour volume in colour mode).
struct ShownGeometry {
  long long size[3] = {0, 0, 0};
  double spacing[3] = {1, 1, 1};
  double origin[3] = {0, 0, 0};
  // Stays false when no volume is shown or when one of the sizes is 0. SliceIn and the plane
  // copies need sizes of at least 1, so the callers test this first.
  bool valid = false;
};

// Reads the geometry anew at each call, so it follows a switch between the grey and the colour
// volume. With no volume it returns the defaults above, with valid false.
ShownGeometry GeometryOf(const MyFrame& f)
{
  ShownGeometry g;
  const itk::ImageBase<3>* volume = ShownVolume(f);
  if (volume == nullptr)
    return g;
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  for (int d = 0; d < 3; ++d) {
    g.size[d] = static_cast<long long>(size[d]);
    g.spacing[d] = volume->GetSpacing()[d];
    g.origin[d] = volume->GetOrigin()[d];
  }
  g.valid = g.size[0] > 0 && g.size[1] > 0 && g.size[2] > 0;
  return g;
}

// The mask and the shown image have the same voxel grid; every plane copy relies on it.
bool MaskFitsImage(const MyFrame& f, const ShownGeometry& g)
{
  if (!g.valid || !f.mask || f.mask->GetBufferPointer() == nullptr)
    return false;
  const auto size = f.mask->GetLargestPossibleRegion().GetSize();
  return static_cast<long long>(size[0]) == g.size[0] && static_cast<long long>(size[1]) == g.size[1] &&
         static_cast<long long>(size[2]) == g.size[2];
}

// Gives the slice that view v shows, held inside the volume: view 0 cuts across y, view 1 across x
// and view 2 across z, and extent is the size along that axis. With an extent of 10, a slice of 12
// becomes 9 and a slice of -1 becomes 0. The extent must be at least 1, or the result would be -1.
int SliceIn(const MyFrame& f, int v, long long extent)
{
  const int s = f.slice[v];
  if (s < 0)
    return 0;
  return static_cast<int>(std::min<long long>(s, extent - 1));
}

// Makes a plane one voxel thick with one byte, the label, for each voxel. AllocateScalars does not
// clear the bytes, so the caller has to fill the whole plane.
vtkSmartPointer<vtkImageData> NewPlane(int nx, int ny, int nz, const double* spacing, double ox, double oy, double oz)
{
  auto plane = vtkSmartPointer<vtkImageData>::New();
  plane->SetDimensions(nx, ny, nz);
  plane->SetSpacing(spacing[0], spacing[1], spacing[2]);
  plane->SetOrigin(ox, oy, oz);
  plane->AllocateScalars(VTK_UNSIGNED_CHAR, 1);
  return plane;
}

// Falls back to 2 while the settings window, its segmentation page or the control does not exist,
// so cursors can be made before the settings are opened.
int LineThickness(const MyFrame& f)
{
  if (f.settings != nullptr && f.settings->segPanel != nullptr && f.settings->segPanel->lineThickness != nullptr)
    return f.settings->segPanel->lineThickness->GetValue();
  return 2;
}

// Takes the colour of the selected label from the mask's lookup table, and plain red while there
// is no table or label list. List position 0 is label 1, hence the + 1; with nothing selected the
// position is -1 and table entry 0 is read. Fractions are cut off: a component of 0.5 becomes 127.
std::array<int, 3> LabelColour(const MyFrame& f)
{
  std::array<int, 3> c{{255, 0, 0}};
  if (!f.lookupTableMask || f.segmentPanel == nullptr || f.segmentPanel->labelCombo == nullptr)
    return c;
  const int label = f.segmentPanel->labelCombo->GetSelection() + 1;
  double rgba[4];
  f.lookupTableMask->GetTableValue(std::max(0, std::min(255, label)), rgba);
  for (int k = 0; k < 3; ++k)
    c[k] = static_cast<int>(255.0 * rgba[k]);
  return c;
}

// Recolours a source picture: pure red becomes the label colour, white stays,
// every other visible pixel turns black.
wxImage RecolourPicture(const wxBitmap& picture, const std::array<int, 3>& c, unsigned char alpha, bool addAlpha)
{
  wxImage source = picture.IsOk() ? picture.ConvertToImage() : wxImage(1, 1);
  // InitAlpha turns a mask of the picture into alpha 0 at the masked pixels. Without it those
  // pixels would count as visible below and come out in a solid colour.
  if (addAlpha && !source.HasAlpha())
    source.InitAlpha();
  const int w = source.GetWidth(), h = source.GetHeight();
  wxImage out(w, h);
  out.SetRGB(wxRect(0, 0, w, h), 0, 0, 0);
  out.InitAlpha();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each pixel starts out transparent, so the ones skipped next stay invisible; the pixels
      // that are drawn get their alpha at the end of the loop.
      out.SetAlpha(x, y, 0);
      if (source.HasAlpha() && source.GetAlpha(x, y) == 0)
        continue;
      const unsigned char r = source.GetRed(x, y), g = source.GetGreen(x, y), b = source.GetBlue(x, y);
      if (r == 255 && g == 0 && b == 0)
        out.SetRGB(x, y, c[0], c[1], c[2]);
      else if (r == 255 && g == 255 && b == 255)
        out.SetRGB(x, y, 255, 255, 255);
      else
        out.SetRGB(x, y, 0, 0, 0);
      out.SetAlpha(x, y, alpha);
    }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Label mask and label list

void MyFrame::MakeEmptyMask(MaskType::Pointer zeros)
{
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  if (volume == nullptr)
    return;
  // A volume passed in becomes the mask as it is, neither cleared nor compared with the shown
  // volume in size. Only a missing one is made here, on the grid of the shown volume and filled
  // with 0, the value for no label.
  if (!zeros) {
    zeros = improc::NewLike<MaskType>(volume);
    zeros->FillBuffer(0);
  }
  mask = zeros;

  auto makeSeries = [this](const itk::ImageBase<4>* series) {
    auto m = improc::NewLike<Mask4DType>(series);
    m->FillBuffer(0);
    mask4D = m;
  };
  // A time series gets a mask series of its own, with all frames empty. The colour series comes
  // second, so its mask series is the one that stays if both hold voxels. With no series at all,
  // mask4D is left as it was.
  if (image4D && image4D->GetLargestPossibleRegion().GetNumberOfPixels() > 0)
    makeSeries(image4D);
  if (imageRGB4D && imageRGB4D->GetLargestPossibleRegion().GetNumberOfPixels() > 0)
    makeSeries(imageRGB4D);
  // The new mask is the shown frame's: saves and exports put it back there.
  if (mask4D && (is4D || isRGB4D))
    maskTimepoint = currentTimepoint;
  // The mask is another object from here on, so the connector has to be pointed at it again, or it
  // would still refer to the former one.
  PointMaskConnectorAtMask();
}

// Sets how many labels the list offers, held to 1 to 255 because the mask stores a label in one
// byte and 0 means none. The selection is read before the list is refilled. With label 5 selected
// (position 4) and n = 3, position 2 is selected and currentLabel becomes 3.
void MyFrame::SetNumberOfLabels(int n)
{
  if (segmentPanel == nullptr || segmentPanel->labelCombo == nullptr)
    return;
  wxBitmapComboBox* list = segmentPanel->labelCombo;
  const int s = list->GetSelection();
  segmentPanel->numberOfLabels = std::max(1, std::min(255, n));
  if (!lookupTableMask)
    GenerateLookUpTableMask();
  segmentPanel->SetLabels(lookupTableMask);
  if (s >= segmentPanel->numberOfLabels)
    list->SetSelection(segmentPanel->numberOfLabels - 1);
  list->Refresh();
  list->Update();
  segmentPanel->UpdateLabelColor(lookupTableMask);
  currentLabel = list->GetSelection() + 1;
}

// Moves to the next label and lengthens the list when the last one is selected. Here n is both the
// number of the selected label and the list position of the next. With 3 labels and label 3
// selected, n is 3, the count grows to 4, position 3 is selected and currentLabel becomes 4.
void MyFrame::NextLabel()
{
  if (segmentPanel == nullptr || segmentPanel->labelCombo == nullptr)
    return;
  wxBitmapComboBox* list = segmentPanel->labelCombo;
  const int n = list->GetSelection() + 1;  // wxNOT_FOUND gives 0
  // Position 254 is label 255, the highest value that fits in a mask byte, so there is no next
  // label beyond it.
  if (n > 254)
    return;
  if (!lookupTableMask)
    GenerateLookUpTableMask();
  if (segmentPanel->numberOfLabels <= n) {
    segmentPanel->numberOfLabels = n + 1;
    segmentPanel->AddLabel(lookupTableMask);
  }
  list->SetSelection(n);
  list->Refresh();
  list->Update();
  segmentPanel->UpdateLabelColor(lookupTableMask);
  currentLabel = list->GetSelection() + 1;
  // The label colour is drawn into the cursor pictures, so they are made again after currentLabel
  // and the selection have changed. SetCursor then hands the new ones to the windows, which would
  // otherwise keep the old colour.
  MakeCursors();
  SetCursor();
}

// Moves to the label before and leaves the length of the list alone. On the first label, or with
// nothing selected, n is negative and nothing changes.
void MyFrame::PreviousLabel()
{
  if (segmentPanel == nullptr || segmentPanel->labelCombo == nullptr)
    return;
  wxBitmapComboBox* list = segmentPanel->labelCombo;
  const int n = list->GetSelection() - 1;
  if (n < 0)
    return;
  if (!lookupTableMask)
    GenerateLookUpTableMask();
  list->SetSelection(n);
  segmentPanel->UpdateLabelColor(lookupTableMask);
  list->Refresh();
  list->Update();
  currentLabel = list->GetSelection() + 1;
  MakeCursors();
  SetCursor();
}

// ---------------------------------------------------------------------------
// Paint planes

void MyFrame::MaskToPaintPlaneAll(bool)
{
  // Builds the three paint planes, their colour maps and their actors anew from the mask. What was
  // painted into the former planes and not yet copied back by the PaintPlaneToMask methods is
  // lost, so those have to run first.
  const ShownGeometry g = GeometryOf(*this);
  if (!MaskFitsImage(*this, g) || !lookupTableMask)
    return;
  const long long X = g.size[0], Y = g.size[1], Z = g.size[2];
  const int s1 = SliceIn(*this, 0, Y), s2 = SliceIn(*this, 1, X), s3 = SliceIn(*this, 2, Z);
  const unsigned char* m = mask->GetBufferPointer();

  paintPlane[0] = NewPlane(static_cast<int>(X), 1, static_cast<int>(Z), g.spacing, g.origin[0], g.origin[1], g.origin[2]);
  auto* p1 = static_cast<unsigned char*>(paintPlane[0]->GetScalarPointer());
  // The mask runs x fastest, then y, then z, so voxel (x, y, z) lies at (z * Y + y) * X + x. With
  // X = 4, Y = 3 and s1 = 2, the plane's x = 1, z = 1 reads mask byte (3 + 2) * 4 + 1 = 21 into
  // plane byte 5.
  for (long long z = 0; z < Z; ++z)
    for (long long x = 0; x < X; ++x)
      p1[z * X + x] = m[(z * Y + s1) * X + x];

  // This plane lies at x = origin + X * spacing, one voxel step past the centre of the last voxel,
  // whichever slice is shown. The slice plane of the mapper further down uses the same x; if only
  // one of the two moved, the mapper would cut beside the plane and show no labels.
  paintPlane[1] = NewPlane(1, static_cast<int>(Y), static_cast<int>(Z), g.spacing,
                           g.origin[0] + static_cast<double>(X) * g.spacing[0], g.origin[1], g.origin[2]);
  auto* p2 = static_cast<unsigned char*>(paintPlane[1]->GetScalarPointer());
  for (long long z = 0; z < Z; ++z)
    for (long long y = 0; y < Y; ++y)
      p2[z * Y + y] = m[(z * Y + y) * X + s2];

  paintPlane[2] = NewPlane(static_cast<int>(X), static_cast<int>(Y), 1, g.spacing, g.origin[0], g.origin[1], g.origin[2]);
  // A z slice is one unbroken run of X * Y bytes in the mask, so a single copy does it.
  std::memcpy(paintPlane[2]->GetScalarPointer(), m + X * Y * static_cast<long long>(s3), static_cast<size_t>(X * Y));

  for (int v = 0; v < 3; ++v) {
    // The maps turn label bytes into RGBA with the alpha of the lookup table, so the table also
    // decides how far the image shows through a label.
    paintColorMap[v] = vtkSmartPointer<vtkImageMapToColors>::New();
    paintColorMap[v]->SetInputData(paintPlane[v]);
    paintColorMap[v]->SetLookupTable(lookupTableMask);
    paintColorMap[v]->PassAlphaToOutputOn();
    paintColorMap[v]->SetOutputFormatToRGBA();
    paintColorMap[v]->Update();
  }

  // The old actors leave the renderers before their pointers are overwritten below. Otherwise each
  // renderer would keep drawing the former plane beneath the new one, with no pointer left here to
  // remove it.
  for (int v : {2, 0, 1})
    if (paintPlaneActor[v] && renderer[v])
      renderer[v]->RemoveViewProp(paintPlaneActor[v]);
  // One interpolator is made once and shared by the three mappers. It takes the nearest voxel,
  // since a blend of two label colours would show a colour that belongs to no label.
  if (!paintInterpolator) {
    paintInterpolator = vtkSmartPointer<vtkImageInterpolator>::New();
    paintInterpolator->SetInterpolationModeToNearest();
    paintInterpolator->SlidingWindowOn();
  }
  // One point serves all three slice planes, because each plane counts only the component along
  // its normal: y of the origin for view 0, px for view 1 and z of the origin for view 2. These
  // are the places where the paint planes were put above.
  const double px = g.origin[0] + static_cast<double>(X) * g.spacing[0];
  const double normals[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  for (int v : {2, 0, 1}) {
    auto mapper = vtkSmartPointer<vtkImageResliceMapper>::New();
    mapper->SetInputConnection(paintColorMap[v]->GetOutputPort());
    mapper->ResampleToScreenPixelsOff();
    mapper->BorderOn();  // edge voxels whole, as in the image slices beneath
    mapper->SetInterpolator(paintInterpolator);
    auto plane = vtkSmartPointer<vtkPlane>::New();
    plane->SetOrigin(px, g.origin[1], g.origin[2]);
    plane->SetNormal(normals[v][0], normals[v][1], normals[v][2]);
    mapper->SetSlicePlane(plane);
    auto property = vtkSmartPointer<vtkImageProperty>::New();
    property->SetInterpolationTypeToNearest();
    auto actor = vtkSmartPointer<vtkImageSlice>::New();
    actor->SetMapper(mapper);
    actor->SetProperty(property);
    paintPlaneActor[v] = actor;
    if (v == 2)
      paintMapper3 = mapper;
    if (renderer[v])
      renderer[v]->AddViewProp(actor);
  }

  if (sliceBlend) {
    sliceBlend->RemoveAllInputs();
    if (colorImage && colorSource)
      sliceBlend->AddInputConnection(colorSource->GetOutputPort());
    else if (greyColorMap)
      sliceBlend->AddInputConnection(greyColorMap->GetOutputPort());
    // No update of the whole blend here: the slice views pull the slices
    // they show. Updated whole, it would colour every voxel of the volume
    // into a new volume as large as a float copy of the image.
    sliceBlend->Modified();
  }
  for (int v = 0; v < 3; ++v) {
    if (renderer[v])
      renderer[v]->ResetCameraClippingRange();
    if (viewWindow[v] != nullptr && !RenderBatch::Active())
      viewWindow[v]->Render();
  }
  // The preview slices are copies of the slices shown, so while thresholds are being adjusted they
  // have to follow the views.
  if (adjustingThresholds)
    UpdatePreviewSlices();
}

// Writes the plane of view 0 back into the mask, the reverse of the copy in MaskToPaintPlaneAll.
// It goes to slice[0] as that stands now, so it must run before the slice changes, or the labels
// land in another slice.
void MyFrame::PaintPlaneToMask1(bool)
{
  if (!mask || mask->GetBufferPointer() == nullptr || !paintPlane[0])
    return;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const long long X = size[0], Y = size[1], Z = size[2];
  int dims[3];
  paintPlane[0]->GetDimensions(dims);
  // The slice is not clamped here as it is for reading: a number out of range would put the labels
  // into a slice that is not theirs, so nothing is written. The same holds for a plane made for a
  // mask of another size.
  if (dims[0] != X || dims[2] != Z || slice[0] < 0 || slice[0] >= Y)
    return;
  const auto* p = static_cast<const unsigned char*>(paintPlane[0]->GetScalarPointer());
  unsigned char* m = mask->GetBufferPointer();
  for (long long z = 0; z < Z; ++z)
    for (long long x = 0; x < X; ++x)
      m[(z * Y + slice[0]) * X + x] = p[z * X + x];
  // The bytes were written through a raw pointer, which ITK does not notice. Without this call,
  // filters fed by the mask would take it as unchanged and keep their old output.
  mask->Modified();
}

// The same for view 1, whose plane holds y and z at a fixed x, so neighbours in the plane lie X
// bytes apart in the mask. With X = 4, Y = 3 and slice[1] = 2, plane byte 4 (y = 1, z = 1) goes to
// mask byte (3 + 1) * 4 + 2 = 18.
void MyFrame::PaintPlaneToMask2(bool)
{
  if (!mask || mask->GetBufferPointer() == nullptr || !paintPlane[1])
    return;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const long long X = size[0], Y = size[1], Z = size[2];
  int dims[3];
  paintPlane[1]->GetDimensions(dims);
  if (dims[1] != Y || dims[2] != Z || slice[1] < 0 || slice[1] >= X)
    return;
  const auto* p = static_cast<const unsigned char*>(paintPlane[1]->GetScalarPointer());
  unsigned char* m = mask->GetBufferPointer();
  for (long long z = 0; z < Z; ++z)
    for (long long y = 0; y < Y; ++y)
      m[(z * Y + y) * X + slice[1]] = p[z * Y + y];
  mask->Modified();
}

// The same for view 2. The size check also guards the copy, which takes X * Y bytes from the plane
// whatever its real size.
void MyFrame::PaintPlaneToMask3(bool)
{
  if (!mask || mask->GetBufferPointer() == nullptr || !paintPlane[2])
    return;
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  const long long X = size[0], Y = size[1], Z = size[2];
  int dims[3];
  paintPlane[2]->GetDimensions(dims);
  if (dims[0] != X || dims[1] != Y || slice[2] < 0 || slice[2] >= Z)
    return;
  std::memcpy(mask->GetBufferPointer() + X * Y * static_cast<long long>(slice[2]), paintPlane[2]->GetScalarPointer(),
              static_cast<size_t>(X * Y));
  mask->Modified();
}

// Cuts the three shown slices out of the image as separate 2D images, in grey or in colour. The
// slice numbers are clamped as in MaskToPaintPlaneAll, so previews and paint planes show the same
// slices.
void MyFrame::UpdatePreviewSlices()
{
  const ShownGeometry g = GeometryOf(*this);
  if (!g.valid)
    return;
  const long long X = g.size[0], Y = g.size[1], Z = g.size[2];
  const int s1 = SliceIn(*this, 0, Y), s2 = SliceIn(*this, 1, X), s3 = SliceIn(*this, 2, Z);
  // Axes of preview slice v: (first, second) voxel axes and the fixed one.
  const int axisA[3] = {0, 1, 0}, axisB[3] = {2, 2, 1}, fixedAxis[3] = {1, 0, 2};
  const int fixedIndex[3] = {s1, s2, s3};
  // Copies one slice by strides: a step along x, y or z moves 1, X or X * Y voxels. For view 1
  // with X = 4, Y = 3 and s2 = 2, the pixel a = 1, b = 1 reads voxel 4 + 12 + 2 = 18. The target
  // gets a new image each time, so a holder of the former one keeps the old slice.
  auto fill = [&](auto source, auto& target, int v) {
    using Slice = typename std::remove_reference_t<decltype(target)>::ObjectType;
    auto out = Slice::New();
    typename Slice::SizeType size;
    size[0] = g.size[axisA[v]];
    size[1] = g.size[axisB[v]];
    out->SetRegions(size);
    const double sp[2] = {g.spacing[axisA[v]], g.spacing[axisB[v]]};
    const double og[2] = {g.origin[axisA[v]], g.origin[axisB[v]]};
    out->SetSpacing(sp);
    out->SetOrigin(og);
    out->Allocate();
    const auto* in = source->GetBufferPointer();
    auto* o = out->GetBufferPointer();
    long long stride[3] = {1, X, X * Y};
    for (long long b = 0; b < static_cast<long long>(size[1]); ++b)
      for (long long a = 0; a < static_cast<long long>(size[0]); ++a)
        o[b * size[0] + a] = in[a * stride[axisA[v]] + b * stride[axisB[v]] + fixedIndex[v] * stride[fixedAxis[v]]];
    target = out;
  };
  for (int v = 0; v < 3; ++v) {
    // Only one kind of preview slice is kept for a view. The other is set to null, so that a slice
    // from before a change between grey and colour is not taken for the current one.
    if (colorImage && imageRGB && imageRGB->GetBufferPointer() != nullptr) {
      fill(imageRGB, previewSliceRGB[v], v);
      previewSlice[v] = nullptr;
    } else if (image && image->GetBufferPointer() != nullptr) {
      fill(image, previewSlice[v], v);
      previewSliceRGB[v] = nullptr;
    }
  }
}

// ---------------------------------------------------------------------------
// Brush painting

float MyFrame::pDistance(float px, float py, float x1, float y1, float x2, float y2)
{
  return SegmentDistance(px, py, x1, y1, x2, y2);
}

// Paints at the pointer's present place on the screen. Shift, Ctrl or Alt held down stops the
// painting for as long as the key is down.
void MyFrame::Paint()
{
  if (snapshotInProgress)
    return;
  if (painting && !wxGetKeyState(WXK_SHIFT) && !wxGetKeyState(WXK_CONTROL) && !wxGetKeyState(WXK_ALT))
    PaintAt(wxGetMousePosition());
}

// Painting is driven from idle time: the pointer is looked up here instead of being taken from
// mouse events. StopPaint unbinds this handler. Skip leaves the idle event to other handlers as
// well.
void MyFrame::OnIdle(wxIdleEvent& event)
{
  if (!snapshotInProgress)
    Paint();
  event.Skip();
}

void MyFrame::PaintAt(wxPoint p)
{
  // The buttons as the slice-view handlers read them.
  PaintAt(p, Mouse().buttons());
}

// Works in two passes. The first finds the view under the pointer and whether it is painted or
// erased; the second moves the brush there and changes the paint plane. The point is in screen
// coordinates. The mask itself is not touched: the PaintPlaneToMask methods carry the result over.
void MyFrame::PaintAt(wxPoint p, const wxMouseState& mouse)
{
  std::array<bool, 3> paintMark{{false, false, false}}, eraseMark{{false, false, false}};
  for (int n = 0; n < 3; ++n) {
    // Between strokes the brush only follows the pointer: a button already
    // down for the next stroke paints once that stroke's press has begun it.
    if (!strokeInProgress || Mouse().strokeEnding)
      break;
    wxVTKRenderWindowInteractor* w = viewWindow[n];
    if (w == nullptr || !w->IsShownOnScreen() || !w->GetScreenRect().Contains(p))
      continue;
    if (mouse.LeftIsDown()) {
      paintMark[n] = true;
      // At most one view is marked for a button. If the rectangles of two views both contain the
      // point, the later view wins and the marks of the earlier ones are taken back.
      for (int k = 0; k < n; ++k)
        paintMark[k] = false;
    }
    if (mouse.RightIsDown()) {
      eraseMark[n] = true;
      for (int k = 0; k < n; ++k)
        eraseMark[k] = false;
    }
  }
  const ShownGeometry g = GeometryOf(*this);
  // The brush gets the size of the plane from the shown image, while the planes were cut from the
  // mask. Were the two to differ, it could write outside the plane's memory.
  if (!MaskFitsImage(*this, g))
    return;
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  // In-plane axes (a, b), the through-plane axis and the component that marks "none".
  const int axisA[3] = {0, 1, 0}, axisB[3] = {2, 2, 1}, through[3] = {1, 0, 2}, noneComponent[3] = {0, 1, 1};
  for (int n = 0; n < 3; ++n) {
    if (!strokeView[n] || !paintPlane[n])
      continue;
    // Within a stroke the brush's last place is where the stroke last
    // painted: the pointer seen with no button down (on its way to the next
    // stroke, before this one's release is handled) moves nothing.
    if (strokeInProgress && !paintMark[n] && !eraseMark[n])
      continue;
    double world[3] = {0, 0, 0};
    MouseWorldPosition(n, p, world);
    // This is a copy, because lastBrushIndex is overwritten just below. The old place is needed as
    // the start of the brush's path and to tell whether the brush has moved.
    const std::array<long long, 3> previous = lastBrushIndex;
    itk::Point<double, 3> point;
    for (int d = 0; d < 3; ++d)
      point[d] = world[d];
    // Index of the nearest voxel, inside the image or not.
    const itk::Index<3> index = volume->TransformPhysicalPointToIndex(point);
    for (int d = 0; d < 3; ++d)
      lastBrushIndex[d] = index[d];
    // The component across the view comes from the slice shown and not from the pointer. The paint
    // planes are drawn at a fixed depth that says nothing about the slice, and the comparison with
    // the previous place should not depend on it.
    lastBrushIndex[through[n]] = SliceIn(*this, n, g.size[through[n]]);

    bool changed = false;
    if (paintMark[n] || eraseMark[n]) {
      BrushPlane plane;
      plane.data = static_cast<unsigned char*>(paintPlane[n]->GetScalarPointer());
      plane.sizeA = g.size[axisA[n]];
      plane.sizeB = g.size[axisB[n]];
      BrushStroke s;
      s.centreA = lastBrushIndex[axisA[n]];
      s.centreB = lastBrushIndex[axisB[n]];
      // A value of -1 means that there is no earlier place to draw from. It is looked for on an
      // axis within the view, x for view 0 and y for views 1 and 2, because the component across
      // the view is a clamped slice number and never negative.
      s.hasPrevious = previous[noneComponent[n]] != -1;
      s.previousA = previous[axisA[n]];
      s.previousB = previous[axisB[n]];
      // The half extents and the radius are those of the last SetPaintRadius. They hold for one
      // zoom and one brushSize, so it has to run again after either changes.
      s.halfA = brushHalfExtent[n][0];
      s.halfB = brushHalfExtent[n][1];
      s.radius = paintRadius[n];
      s.spacingA = g.spacing[axisA[n]];
      s.spacingB = g.spacing[axisB[n]];
      // With both buttons down both marks are set, and erasing wins. heldErase makes the left
      // button erase too.
      s.erase = eraseMark[n] || heldErase;
      s.label = currentLabel;
      s.paintOver = paintOver;
      changed = ApplyBrush(plane, s) > 0;
    }
    // The brush writes straight into the plane's memory, so VTK has to be told before the colour
    // map is updated; otherwise the map would keep its old colours.
    paintPlane[n]->Modified();
    if (paintColorMap[n])
      paintColorMap[n]->Update();
    // Only a change or a moved brush needs a new picture of the view.
    if ((changed || previous != lastBrushIndex) && viewWindow[n] != nullptr)
      viewWindow[n]->Render();
  }
}

// ---------------------------------------------------------------------------
// Brush geometry and cursors

void MyFrame::SetPaintRadius()
{
  // Turns brushSize from screen pixels into lengths in the volume by mapping the display points
  // (0, 0) and (b, b) to world positions and taking the difference along each axis. With brushSize
  // 10 on a screen scaled by 2, b is 20; at 0.1 units for each device pixel the radius is 2.
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  if (volume == nullptr)
    return;
  const auto sp = volume->GetSpacing();
  for (int v = 0; v < 3; ++v) {
    vtkRenderer* r = renderer[v];
    if (r == nullptr)
      continue;
    // The brush is sized in screen pixels as the pointer moves; the renderer
    // counts device pixels, which a scaled screen has more of.
    const double scale = viewWindow[v] != nullptr ? viewWindow[v]->GetContentScaleFactor() : 1.0;
    const double b = static_cast<double>(brushSize) * (scale > 0.0 ? scale : 1.0);
    double w0[4], w1[4];
    r->SetDisplayPoint(0, 0, 0);
    r->DisplayToView();
    r->ViewToWorld();
    r->GetWorldPoint(w0);
    r->SetDisplayPoint(b, b, b);
    r->DisplayToView();
    r->ViewToWorld();
    r->GetWorldPoint(w1);
    // World points come back with a fourth, homogeneous component that the other three must be
    // divided by. A value of 1 changes nothing, and 0 cannot be divided by.
    for (double* w : {w0, w1})
      if (w[3] != 0.0 && w[3] != 1.0)
        for (int k = 0; k < 3; ++k)
          w[k] /= w[3];
    // The differences are taken without sign, since an axis may run right to left or top to bottom
    // on the screen. Each view uses just the two axes it shows: view 0 ignores dy, view 1 dx and
    // view 2 dz.
    const double dx = std::fabs(w0[0] - w1[0]), dy = std::fabs(w0[1] - w1[1]), dz = std::fabs(w0[2] - w1[2]);
    if (v == 0) {
      paintRadius[v] = static_cast<float>(dx);
      brushHalfExtent[v] = BrushHalfExtents(dx, dz, sp[0], sp[2]);
    } else if (v == 1) {
      paintRadius[v] = static_cast<float>(dy);
      brushHalfExtent[v] = BrushHalfExtents(dy, dz, sp[1], sp[2]);
    } else {
      paintRadius[v] = static_cast<float>(dx);
      brushHalfExtent[v] = BrushHalfExtents(dx, dy, sp[0], sp[1]);
    }
  }
}

// Only works out the brush's size in the volume again. The cursor pictures are made by
// MakeCursors.
void MyFrame::MakeSphereCursor()
{
  SetPaintRadius();
}

// Draws the outline, fill and brush cursors in the colour of the selected label. No window changes
// its cursor until SetCursor is called.
void MyFrame::MakeCursors()
{
  const std::array<int, 3> c = LabelColour(*this);

  wxImage outline = RecolourPicture(bmpPencilRed, c, 254, false);
  outline.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 0);
  outline.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 0);
  outlineCursor = wxCursor(outline);

  wxImage fill = RecolourPicture(bmpFloodRed, c, 255, true);
  fill.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 0);
  fill.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 12);
  fillCursor = wxCursor(fill);

  wxBitmap ring(31, 31, 24);
  {
    wxMemoryDC dc(ring);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(c[0], c[1], c[2]), 1, wxPENSTYLE_SOLID));
    const int thickness = LineThickness(*this);
    for (int x = 0; x <= 30; ++x)
      for (int y = 0; y <= 30; ++y)
        if (BrushCursorRingPixel(x, y, brushSize, thickness))
          dc.DrawPoint(x, y);
    // The bitmap has to be released from the drawing context before it is given a mask and
    // converted, as wxWidgets does not allow its use while it is selected there.
    dc.SelectObject(wxNullBitmap);
  }
  // The black ground becomes the mask, and InitAlpha then makes it transparent, so that only the
  // ring is left to see.
  ring.SetMask(new wxMask(ring, *wxBLACK));
  wxImage brush = ring.ConvertToImage();
  if (!brush.HasAlpha())
    brush.InitAlpha();
  for (int y = 0; y < brush.GetHeight(); ++y)
    for (int x = 0; x < brush.GetWidth(); ++x)
      if (brush.GetAlpha(x, y) == 255)
        brush.SetAlpha(x, y, 254);
  // The picture runs from 0 to 30 in both directions, so pixel 15 is its centre and the ring
  // surrounds the point that is painted.
  brush.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 15);
  brush.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 15);
  brushCursor = wxCursor(brush);
}

// Picks the cursor by a fixed order, in which the first active mode wins: with painting and
// magnify both set, the brush is shown. With no mode active it is the arrow.
void MyFrame::SetCursor()
{
  wxCursor chosen = *wxSTANDARD_CURSOR;
  const bool seedSelection = segmentPanel != nullptr && segmentPanel->seedSelectionActive;
  if (delineating || seedSelection)
    chosen = outlineCursor;
  else if (floodFilling)
    chosen = fillCursor;
  else if (painting)
    chosen = brushCursor;
  else if (magnify)
    chosen = wxCursor(wxCURSOR_MAGNIFIER);
  else if (labelRegionMode)
    chosen = wxCursor(wxCURSOR_HAND);
  // The tool cursors are not valid until MakeCursors has run, and the arrow stands in for them
  // until then.
  if (!chosen.IsOk())
    chosen = *wxSTANDARD_CURSOR;
  wxSetCursor(chosen);
  for (int v = 0; v < 3; ++v)
    if (viewWindow[v] != nullptr)
      viewWindow[v]->SetCursor(chosen);
}

// ---------------------------------------------------------------------------
// Leaving the tool modes

void MyFrame::StopPaint()
{
  // The idle handler goes first, so that no idle event can paint while the modes are being ended
  // below.
  Unbind(wxEVT_IDLE, &MyFrame::OnIdle, this);
  StopRotateAndScroll();

  // Applied grey ranges come with the overlay rebuilt and the frame stored, which is
  // all the end of a mode needs below; a second rebuild would only repeat them.
  bool overlayRebuilt = false;
  // Thresholds still being adjusted are applied, not dropped. The colour branch leaves
  // overlayRebuilt false, so the overlay is still rebuilt and stored further down.
  if (adjustingThresholds) {
    if (colorImage) {
      ApplyThresholdsRGB();
      if (thresholdsRGB != nullptr)
        thresholdsRGB->Hide();
    } else {
      // The ranges go in as they stand: trimming the other labels' ranges
      // here would take their voxels on the trimmed side at this apply and
      // at every later one.
      overlayRebuilt = ApplyGreyRanges(*this);
      if (thresholds != nullptr)
        thresholds->Hide();
    }
  }

  // SetValue changes a toggle without sending its event, so the handlers of these buttons do not
  // run and start or end a mode once more.
  if (segmentPanel != nullptr)
    for (wxToggleButtonBase* toggle :
         std::initializer_list<wxToggleButtonBase*>{segmentPanel->floodFillButton, segmentPanel->delineateButton,
                                                    segmentPanel->paintButton, segmentPanel->switchLabelButton,
                                                    segmentPanel->thresholdControlsButton, segmentPanel->selectSeedButton})
      if (toggle != nullptr)
        toggle->SetValue(false);

  Print("", "", "", -1);

  magnify = false;
  if (viewPanel != nullptr && viewPanel->magnifierToggle != nullptr)
    viewPanel->magnifierToggle->SetValue(false);

  // The global cursor goes back to the arrow too, or a tool cursor would stay
  // on every window of the program.
  wxSetCursor(wxNullCursor);
  for (auto* w : viewWindow)
    if (w != nullptr)
      w->SetCursor(*wxSTANDARD_CURSOR);

  // The mode flags are read here for the last time, so they may only be cleared after this block.
  // Flood filling or label region mode alone does not lead to a rebuild.
  if ((painting || delineating || adjustingThresholds) && !overlayRebuilt) {
    OpenImageMask();
    SetMaskInTimepoint(currentTimepoint);
  }

  floodFilling = adjustingThresholds = painting = delineating = labelRegionMode = false;
  if (segmentPanel != nullptr)
    segmentPanel->seedSelectionActive = false;
}
