// The display pipeline of the main window: the grey, colour and mask rebuilds,
// window/level, rendering, the 3D planes, slice position, zoom and fit.
//
// The pipelines are demand-driven: the colour maps and blends run on the slab
// that a reslice mapper asks for (the mappers stream), so showing or changing
// a large volume costs one slice per view, never a coloured copy of the volume.

#include "CommandGateWindow.h"
#include "CrossSection.h"
#include "DisplayGeometry.h"
#include "DisplayHelpers.h"
#include "FileGrid.h"
#include "Orientation.h"
#include "FieldSizes.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "InfoPanel.h"
#include "KnownScalarRange.h"
#include "LookupTables.h"
#include "MeasurePanel.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "QCTPanel.h"
#include "RegionSizeFields.h"
#include "SegmentPanel.h"
#include "SegmentationState.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "TextNumbers.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "Utils.h"
#include "View3DState.h"
#include "ViewPanel.h"
#include "VoxelPieces.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkAlgorithm.h>
#include <vtkAlgorithmOutput.h>
#include <vtkCallbackCommand.h>
#include <vtkImageData.h>
#include <vtkImageStack.h>
#include <vtkMath.h>
#include <vtkOutlineFilter.h>
#include <vtkPointData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRendererCollection.h>

#include <wx/bmpcbox.h>
#include <wx/clrpicker.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>

namespace {

// Settings are read from the settings window's fields each time; without the
// window the fields' start values apply.
float SettingNumber(const MyFrame& f, wxTextCtrl* VolPanel::*field, float fallback)
{
  if (f.settings == nullptr || f.settings->volPanel == nullptr || f.settings->volPanel->*field == nullptr)
    return fallback;
  return static_cast<float>(SettingDecimal((f.settings->volPanel->*field)->GetValue()));
}

void WriteSetting(const MyFrame& f, wxTextCtrl* VolPanel::*field, const wxString& text)
{
  if (f.settings != nullptr && f.settings->volPanel != nullptr && f.settings->volPanel->*field != nullptr)
    (f.settings->volPanel->*field)->ChangeValue(text);
}

wxString ColorMapName(const MyFrame& f)
{
  if (f.viewPanel != nullptr && f.viewPanel->colormapCombo != nullptr)
    return f.viewPanel->colormapCombo->GetValue();
  return "Grayscale";
}

bool Checked(const wxCheckBox* box)
{
  return box != nullptr && box->GetValue();
}

bool Pressed(wxToggleButtonBase* toggle, bool fallback)
{
  return toggle != nullptr ? toggle->GetValue() : fallback;
}

// The oblique section: the shown volume cut at the oblique plane. A grey volume
// gets the grey table on the section's own property, so only the cut is
// coloured, never a copy of the whole volume.
void ShowObliqueSection(MyFrame& f)
{
  if (!f.crossSection || !f.renderer[3])
    return;
  vtkSmartPointer<vtkImageData> section;
  if (f.colorImage)
    section = f.connectorRGB ? f.connectorRGB->GetOutput() : nullptr;
  else
    section = f.obliqueImage;
  if (!section || section->GetPointData()->GetScalars() == nullptr)
    return;
  const std::array<double, 3>& p = f.obliquePoint;
  const std::array<double, 3>& n = f.obliqueNormal;
  // Before the first cut facing the camera there is no plane to cut along.
  if (n[0] == 0 && n[1] == 0 && n[2] == 0)
    return;
  f.crossSection->Show(section, p[0], p[1], p[2], n[0], n[1], n[2], f.renderer[3], f.lookupTable);
  if (f.colorImage || !f.lookupTable)
    return;
  vtkImageStack* stack = f.crossSection->CurrentStack();
  if (vtkImageSlice* cut = stack != nullptr ? stack->GetActiveImage() : nullptr) {
    cut->GetProperty()->SetLookupTable(f.lookupTable);
    cut->GetProperty()->UseLookupTableScalarRangeOn();
  }
}

void RemoveObliqueSection(MyFrame& f)
{
  if (f.crossSection && f.renderer[3])
    if (vtkImageStack* stack = f.crossSection->CurrentStack())
      f.renderer[3]->RemoveViewProp(stack);
}

// The row of the section shown in view 3 is the highlighted row of the histology table.
void HighlightSectionRow(MyFrame& f, int row)
{
  if (f.histologyPanel == nullptr || f.histologyPanel->sectionGrid == nullptr)
    return;
  MyGrid* grid = f.histologyPanel->sectionGrid;
  const int rows = std::min(f.histologyPanel->sectionCount, grid->GetNumberRows());
  const int cols = grid->GetNumberCols();
  grid->BeginBatch();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      grid->SetCellBackgroundColour(r, c, *wxWHITE);
  if (row >= 0 && row < grid->GetNumberRows())
    for (int c = 0; c < cols; ++c)
      grid->SetCellBackgroundColour(row, c, *wxLIGHT_GREY);
  grid->EndBatch();
  grid->ForceRefresh();
}

// The Measure page's bone and mineralized contours belong to one axial slice.
void RemoveMeasureContours(MyFrame& f)
{
  if (f.measurePanel == nullptr || !f.renderer[2])
    return;
  MeasurePanel* page = f.measurePanel;
  for (vtkActor* actor : {page->boneContourActor.GetPointer(), page->mineralizedContourActor.GetPointer()})
    if (actor != nullptr)
      f.renderer[2]->RemoveViewProp(actor);
}

void WriteField(wxTextCtrl* field, double value)
{
  if (field != nullptr)
    field->ChangeValue(DefaultFormat(value));
}

wxColour OutlineColour(const MyFrame& f)
{
  if (f.viewPanel != nullptr && f.viewPanel->outlineColorPicker != nullptr)
    return f.viewPanel->outlineColorPicker->GetColour();
  return *wxBLACK;
}

// Without screen-pixel resampling a reslice mapper sizes its slice texture by
// the spacing held in its input's data object. Until the filter behind that
// input has run, the object holds the default spacing 1 and origin 0, so the
// first draw would cut one texture pixel per world unit: billions of pixels
// for voxels of a thousand units, a single pixel for voxels of a thousandth.
// Copying the filter's geometry onto its output, without running it, keeps
// the texture at one pixel per voxel and the slices demand-driven.
void GiveOutputItsGeometry(vtkAlgorithmOutput* port)
{
  if (port == nullptr || port->GetProducer() == nullptr)
    return;
  vtkAlgorithm* producer = port->GetProducer();
  const int index = port->GetIndex();
  producer->UpdateInformation();
  if (auto* image = vtkImageData::SafeDownCast(producer->GetOutputDataObject(index)))
    image->CopyInformationFromPipeline(producer->GetOutputInformation(index));
}

// Builds the slice and plane props of the three views around `colours` (the
// image colours) and `blend` (image and mask); mask toggle i chooses between them.
void BuildSliceProps(MyFrame& f, vtkAlgorithmOutput* colours, vtkAlgorithmOutput* blend)
{
  const bool interpolate = Checked(f.viewPanel->interpolationCheck);
  const itk::ImageBase<3>* volume = ViewedVolume(f);
  const auto point = WorldOfIndex(volume, f.slice[1], f.slice[0], f.slice[2]);
  f.crosshairPoint = point;

  f.sliceInterpolator = vtkSmartPointer<vtkImageInterpolator>::New();
  if (interpolate)
    f.sliceInterpolator->SetInterpolationModeToLinear();
  else
    f.sliceInterpolator->SetInterpolationModeToNearest();
  f.sliceInterpolator->SlidingWindowOn();

  const double normals[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  for (int v : {2, 0, 1}) {
    f.slicePlane[v] = vtkSmartPointer<vtkPlane>::New();
    f.slicePlane[v]->SetOrigin(point.data());
    f.slicePlane[v]->SetNormal(normals[v][0], normals[v][1], normals[v][2]);
    f.sliceProperty[v] = vtkSmartPointer<vtkImageProperty>::New();
    if (interpolate)
      f.sliceProperty[v]->SetInterpolationTypeToLinear();
    else
      f.sliceProperty[v]->SetInterpolationTypeToNearest();
  }
  for (int v : {2, 0, 1}) {
    const bool showMask = blend != nullptr && Pressed(f.maskToggle[v], true);
    // Passes the slab through without cropping; its output keeps the last slab
    // asked for, and is what the mappers take their texture geometry from.
    f.sliceSlab[v] = vtkSmartPointer<vtkImageClip>::New();
    f.sliceSlab[v]->SetInputConnection(showMask ? blend : colours);
    GiveOutputItsGeometry(f.sliceSlab[v]->GetOutputPort());
    for (auto* mapper : {&f.sliceMapper[v], &f.planeMapper[v]}) {
      *mapper = vtkSmartPointer<vtkImageResliceMapper>::New();
      (*mapper)->SetInterpolator(f.sliceInterpolator);
      (*mapper)->SetInputConnection(f.sliceSlab[v]->GetOutputPort());
      (*mapper)->SetSlicePlane(f.slicePlane[v]);
      (*mapper)->SetResampleToScreenPixels(interpolate);
      (*mapper)->StreamingOn();
      // Whole edge voxels: without the border the slice ends at the centres of
      // the outermost voxels, and a label there shows at half its size.
      (*mapper)->BorderOn();
    }
    f.sliceActor[v] = vtkSmartPointer<vtkImageSlice>::New();
    f.sliceActor[v]->SetMapper(f.sliceMapper[v]);
    f.sliceActor[v]->SetProperty(f.sliceProperty[v]);
    f.planeActor[v] = vtkSmartPointer<vtkImageSlice>::New();
    f.planeActor[v]->SetMapper(f.planeMapper[v]);
    f.planeActor[v]->SetProperty(f.sliceProperty[v]);
  }
}

void RemoveSliceProps(MyFrame& f)
{
  for (int v : {2, 0, 1})
    if (f.sliceActor[v])
      f.renderer[v]->RemoveViewProp(f.sliceActor[v]);
  for (int v : {2, 0, 1})
    if (f.planeActor[v])
      f.renderer[3]->RemoveViewProp(f.planeActor[v]);
}

// The cameras of the slice views and the one zoom S that fits every slice (view 3's aspect).
void PlaceSliceCameras(MyFrame& f, vtkImageData* data, bool newViews)
{
  int* size = f.renderer[2]->GetSize();
  const double aspect = size[0] > 0 ? static_cast<double>(size[1]) / size[0] : 1.0;
  const double scale = CommonSliceScale(aspect, f.dimensions[0] * f.spacing[0], f.dimensions[1] * f.spacing[1],
                                        f.dimensions[2] * f.spacing[2]);
  double bounds[6];
  data->GetBounds(bounds);
  const std::array<double, 3> c{{0.5 * (bounds[0] + bounds[1]), 0.5 * (bounds[2] + bounds[3]),
                                 0.5 * (bounds[4] + bounds[5])}};
  const double viewUp[3][3] = {{0, 0, 1}, {0, 0, 1}, {0, -1, 0}};
  for (int v : {2, 0, 1}) {
    if (newViews || !f.sliceCamera[v]) {
      f.sliceCamera[v] = vtkSmartPointer<vtkCamera>::New();
      f.sliceCamera[v]->SetViewUp(viewUp[v][0], viewUp[v][1], viewUp[v][2]);
      PlaceSliceCamera(f, f.sliceCamera[v], v, c);
      f.sliceCamera[v]->ComputeViewPlaneNormal();
      f.sliceCamera[v]->ParallelProjectionOn();
      f.viewCenter[v] = c;
      f.renderer[v]->AddViewProp(f.sliceActor[v]);
      f.renderer[v]->SetActiveCamera(f.sliceCamera[v]);
      f.renderer[v]->ResetCameraClippingRange();
      f.sliceCamera[v]->SetParallelScale(0.5 * scale);
      f.parallelScale[v] = 0.5 * scale;
    } else {
      f.renderer[v]->AddViewProp(f.sliceActor[v]);
    }
  }
}

void BuildOutline(MyFrame& f, vtkImageData* data)
{
  auto outline = vtkSmartPointer<vtkOutlineFilter>::New();
  outline->SetInputData(data);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(outline->GetOutputPort());
  f.outlineActor = vtkSmartPointer<vtkActor>::New();
  f.outlineActor->SetMapper(mapper);
  const wxColour colour = OutlineColour(f);
  const double r = colour.Red() / 255.0, g = colour.Green() / 255.0, b = colour.Blue() / 255.0;
  f.outlineActor->GetProperty()->SetColor(r, g, b);
  // The textured box of the oblique modes draws its edges in the same colour.
  if (f.histologyPanel != nullptr)
    f.histologyPanel->texturedBox.SetOutlineColor(r, g, b);
  f.outlineActor->GetProperty()->SetLineWidth(f.axisLineWidth);
  f.renderer[3]->AddActor(f.outlineActor);
  f.outlineActor->SetVisibility(Pressed(f.outlineToggle, false));
}

bool MaskExists(const MyFrame& f)
{
  return f.mask && f.mask->GetBufferPointer() != nullptr && f.connectorMask;
}

// The mask's labels belong to the main image's voxels: over a volume of
// another grid (a second scan on the Secondary page) they would mark the wrong
// places, so the views show that volume alone.
bool MaskFitsViewedVolume(const MyFrame& f)
{
  return MaskExists(f) && ViewedGridIsMain(f);
}

void ReleaseShowBoxToggles(MyFrame& f)
{
  if (f.processPanel != nullptr && f.processPanel->showBoxToggle != nullptr)
    f.processPanel->showBoxToggle->SetValue(false);
  if (f.viewPanel->showBoxToggle != nullptr)
    f.viewPanel->showBoxToggle->SetValue(false);
}

void HideCropBox(MyFrame& f)
{
  if (f.boxActor[3]) {
    f.boxActor[3]->SetVisibility(false);
    f.renderer[3]->RemoveActor(f.boxActor[3]);
  }
  for (int v : {2, 0, 1})
    if (f.boxActor[v])
      f.renderer[v]->RemoveActor(f.boxActor[v]);
  f.cropBoxShown = false;
}

void TakeGeometry(MyFrame& f, vtkImageData* data, const itk::ImageBase<3>* volume)
{
  double bounds[6];
  data->GetBounds(bounds);
  for (int i = 0; i < 6; ++i)
    f.cropBox[i] = f.cropBoxEdit[i] = f.imageBounds[i] = bounds[i];
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  for (int d = 0; d < 3; ++d) {
    f.dimensions[d] = static_cast<double>(size[d]);
    f.spacing[d] = volume->GetSpacing()[d];
  }
}

void ResetScrollBars(MyFrame& f)
{
  const int ranges[3] = {static_cast<int>(f.dimensions[1]), static_cast<int>(f.dimensions[0]),
                         static_cast<int>(f.dimensions[2])};
  for (int v = 0; v < 3; ++v) {
    MyScrollBar* bar = f.sliceScrollBar[v];
    bar->SetScrollbar(bar->GetThumbPosition(), 1, bar->GetRange(), bar->GetPageSize());
    f.SetScrollbarRange(bar, ranges[v]);
  }
  for (int v : {1, 2, 0})
    f.sliceScrollBar[v]->SetThumbPositionInverse(static_cast<int>(0.5 * ranges[v]));
}

void ReadSliceIndices(MyFrame& f)
{
  for (int v = 0; v < 3; ++v)
    f.slice[v] = std::max(0, f.sliceScrollBar[v]->GetThumbPositionInverse());
}

void SetBackgrounds(MyFrame& f)
{
  const wxColour background = f.viewPanel->backgroundColorPicker->GetColour();
  for (int v : {1, 0, 3, 2})
    f.renderer[v]->SetBackground(background.Red() / 255.0, background.Green() / 255.0, background.Blue() / 255.0);
}

void ResetSlider(wxSliderFloat* slider, float lo, float hi)
{
  if (slider == nullptr)
    return;
  slider->SetFloatMin(lo);
  slider->SetFloatMax(hi);
  slider->Reset();
}

void ShowThreshold(wxTextCtrl* field, float value)
{
  if (field == nullptr)
    return;
  field->ChangeValue(fix(value, 0));
  field->Refresh();
}

void ResetGreyThresholds(MyFrame& f, double minValue, double maxValue)
{
  const float lo = std::floor(static_cast<float>(minValue)), hi = std::ceil(static_cast<float>(maxValue));
  const float m = (lo + hi) * 0.5f;
  f.greyLower.fill(m);
  f.greyUpper.fill(m);
  f.thresholdSet.fill(0);
  if (f.thresholds != nullptr) {
    ResetSlider(f.thresholds->lowerSlider, lo, hi);
    ResetSlider(f.thresholds->upperSlider, lo, hi);
    ShowThreshold(f.thresholds->upperText, m);
    ShowThreshold(f.thresholds->lowerText, m);
  }
}

void ResetColourThresholds(MyFrame& f)
{
  f.hueLower.fill(0.5f);
  f.hueUpper.fill(0.5f);
  f.lightLower.fill(0.5f);
  f.lightUpper.fill(0.5f);
  f.thresholdSet.fill(0);
  if (ThresholdsRGB* w = f.thresholdsRGB) {
    for (wxSliderFloat* slider : {w->lightnessLowerSlider, w->lightnessUpperSlider, w->hueLowerSlider, w->hueUpperSlider})
      ResetSlider(slider, 0, 1);
    for (wxTextCtrl* field : {w->lightnessLowerText, w->lightnessUpperText, w->hueLowerText, w->hueUpperText})
      ShowThreshold(field, 0.5f);
  }
}

// A new image ends the drawing tools: no idle painting, and their toggles up.
void SwitchToolModesOff(MyFrame& f)
{
  f.Unbind(wxEVT_IDLE, &MyFrame::OnIdle, &f);
  f.painting = f.delineating = f.adjustingThresholds = f.floodFilling = false;
  if (f.segmentPanel != nullptr)
    for (wxToggleButtonBase* toggle : std::initializer_list<wxToggleButtonBase*>{
             f.segmentPanel->paintButton, f.segmentPanel->delineateButton, f.segmentPanel->floodFillButton})
      if (toggle != nullptr)
        toggle->SetValue(false);
}

// Shared end of both rebuilds.
// `greyRange`: the grey volume's range, when the rebuild has it already.
void FinishRebuild(MyFrame& f, vtkImageData* data, bool newViews, const std::array<float, 2>* greyRange = nullptr)
{
  BuildOutline(f, data);
  PlaceSliceCameras(f, data, newViews);
  if (newViews)
    f.renderer[3]->ResetCamera();
  f.imageShown = true;
  ShowRegionSize(f);
  SwitchToolModesOff(f);
  if (f.planes)
    f.SetPlanes();
  else
    f.ClearPlanes();
  f.picker = vtkSmartPointer<vtkWorldPointPicker>::New();
  if (f.infoPanel != nullptr)
    f.infoPanel->UpdateInfo(nullptr, f.image, f.shapePresent ? f.shape.GetPointer() : nullptr, f.imageRGB,
                            f.colorImage, f.image4D, f.imageRGB4D, f.sourceGrid, greyRange);

  const itk::ImageBase<3>* volume = ShownVolume(f);
  if (f.processPanel != nullptr) {
    // A spacing or origin read from a file is mostly a float: it shows as the
    // float's shortest text ("0.02", not the double's 0.019999999552965164).
    // The commands read a field left as it was as the value it was given
    // (ReadShownDecimal), so that pressing one without editing a field leaves
    // that value as it is.
    wxTextCtrl* voxel[3] = {f.processPanel->voxelSizeXText, f.processPanel->voxelSizeYText,
                            f.processPanel->voxelSizeZText};
    wxTextCtrl* resample[3] = {f.processPanel->resampleSpacingXText, f.processPanel->resampleSpacingYText,
                               f.processPanel->resampleSpacingZText};
    wxTextCtrl* origin[3] = {f.processPanel->originXText, f.processPanel->originYText, f.processPanel->originZText};
    const auto write = [](wxTextCtrl* field, const wxString& text) {
      if (field == nullptr)
        return;
      field->ChangeValue(text);
      WidenForText(field, text);  // "-56.5" must not read "-56"
    };
    for (int d = 0; d < 3; ++d) {
      write(voxel[d], ExactDecimalText(volume->GetSpacing()[d], true));
      write(resample[d], ExactDecimalText(volume->GetSpacing()[d], true));
      // The origin the Info page gives: the file's, while the image lies as it was read.
      write(origin[d], ExactDecimalText(OnCorrectedGrid<3>(volume, f.sourceGrid) ? f.sourceGrid.origin[d]
                                                                                 : volume->GetOrigin()[d],
                                        true));
    }
  }
  if (Checked(f.viewPanel->scaleLegendCheck))
    f.SetScaleLegend();
  SetBackgrounds(f);
  // A new image has no volume yet: its presets, and lights placed for its camera.
  if (!f.colorImage)
    f.ClearVolumeRendering();
  f.UpdateVolumeRenderingTypes();
  f.SetLights();
}

void ForgetPicksOnNewView(MyFrame& f, bool newViews)
{
  if (newViews) {
    f.lastMouseX = f.lastMouseY = -1;
    f.RemoveAllPoints();
    f.RemoveAllRectangles();
  }
}

// Both display rebuilds (grey and colour) clear the same state before they
// build the slice pipeline again; `forgetMask` drops the mask, `hideMask`
// only its label meshes.
void ClearForRebuild(MyFrame& f, bool forgetMask, bool hideMask)
{
  // What was asked of a server for the image until now is not written into this one.
  ++f.imageGeneration;
  {
    // Its draw would show the scene being replaced, the old meshes included:
    // the rebuild's caller draws the new one.
    const RenderBatch batch;
    f.StopSAM();
  }
  if (f.volumeToggle != nullptr)
    f.volumeToggle->SetValue(false);
  f.volumeRendering = false;
  f.RemoveMeasurements();
  f.RemoveAllActors();
  if (forgetMask)
    f.maskPresent = false;
  if (forgetMask || hideMask)
    for (auto& m : f.labelMesh)
      m = vtkSmartPointer<vtkPolyData>::New();
  if (f.axisShown) {
    f.MakeAxis2D();
    f.MakeAxis3D();
  }
  if (f.shadowPlaneActor)
    f.renderer[3]->RemoveActor(f.shadowPlaneActor);
}

void RemoveShapeSurfaces(MyFrame& f)
{
  for (auto& a : f.shapeActor)
    if (a)
      f.renderer[3]->RemoveActor(a);
  for (int v : {2, 0, 1})
    if (f.shapeOutline[v])
      f.renderer[v]->RemoveActor(f.shapeOutline[v]);
  f.shapePresent = false;
}

// Starts a fresh slice blend; the caller has added the image layer as input 0.
void BlendMaskOverImage(MyFrame& f, bool withMask)
{
  f.sliceBlend->SetOpacity(0, 1.0);
  if (withMask) {
    f.maskColorMap = vtkSmartPointer<vtkImageMapToColors>::New();
    f.maskColorMap->SetInputData(f.connectorMask->GetOutput());
    f.maskColorMap->SetLookupTable(f.lookupTableMask);
    f.maskColorMap->SetOutputFormatToRGBA();
    f.sliceBlend->AddInputConnection(f.maskColorMap->GetOutputPort());
    f.sliceBlend->SetOpacity(1, 1.0);
  }
}

void ResetDefault3DCamera(MyFrame& f)
{
  f.camera3D = vtkSmartPointer<vtkCamera>::New();
  BuildDefault3DCamera(f, f.camera3D);
  f.renderer[3]->SetActiveCamera(f.camera3D);
  f.renderer[3]->ResetCameraClippingRange();
  f.renderer[3]->ResetCamera();
  f.standardViewIndex = 0;
}

void OutlineShapeInAllViews(MyFrame& f)
{
  for (int v = 0; v < 3; ++v)
    f.ShapeOutlineOf(v, f.shape);
}

// Takes the grey image's value range as the full range and shows all of it:
// a fresh grey table and transfer function, and the window set to the range.
void ResetGreyWindow(MyFrame& f, const double range[2])
{
  f.fullRange = {{static_cast<float>(range[0]), static_cast<float>(range[1])}};
  f.GenerateLookUpTableBW();
  f.greyTransferFunction = vtkSmartPointer<vtkColorTransferFunction>::New();
  f.greyTransferFunction->SetColorSpaceToRGB();
  f.windowBounds = f.windowStored = f.fullRange;
  f.SetWindowLevel(f.fullRange[0], f.fullRange[1]);
}

}  // namespace

void BuildDefault3DCamera(const MyFrame& f, vtkCamera* camera)
{
  const float angle = SettingNumber(f, &VolPanel::viewAngle, 30.0f);
  const float t = std::tan(angle * 3.14159265359f / 180.0f);
  camera->SetPosition(1, -1, t);
  camera->SetFocalPoint(0, 0, 0);
  camera->ComputeViewPlaneNormal();
  camera->Dolly(1.5);
  SetViewUpTowardsZ(camera);
  camera->Modified();
}

void PlaceSliceCamera(const MyFrame& f, vtkCamera* camera, int view, const std::array<double, 3>& focal)
{
  double bounds[6] = {0, 0, 0, 0, 0, 0};
  vtkImageData* data = f.colorImage ? (f.connectorRGB ? f.connectorRGB->GetOutput() : nullptr)
                                    : (f.connector ? f.connector->GetOutput() : nullptr);
  if (data != nullptr)
    data->GetBounds(bounds);
  const double distance = SliceCameraDistance(bounds);
  camera->SetFocalPoint(focal[0], focal[1], focal[2]);
  switch (view) {
  case 0: camera->SetPosition(focal[0], focal[1] - distance, focal[2]); break;
  case 1: camera->SetPosition(focal[0] + distance, focal[1], focal[2]); break;
  default: camera->SetPosition(focal[0], focal[1], focal[2] - distance); break;
  }
}

void RenderView(MyFrame& f, int v)
{
  // A draw asked for now also gives the one that waited for a later turn.
  if (v >= 0 && v < 4 && f.view3D)
    f.view3D->drawQueued[static_cast<size_t>(v)] = false;
  if (f.renderer[v])
    f.renderer[v]->ResetCameraClippingRange();
  if (f.viewWindow[v] != nullptr)
    f.viewWindow[v]->Render();
  f.viewsChanged = true;
}

void RenderViewsInTurns(MyFrame& f)
{
  if (RenderBatch::Active())
    return;
  if (f.viewLayout != 5) {
    f.Render();
    return;
  }
  // The rebuild that comes before (a new image, a new mask) is a step of its
  // own: after a long one, the main loop turns before the first draw too.
  // The scene is whole now: a view drawn during one of the yields below (a
  // paint the windowing system asks for, a waiting draw turn) shows it
  // already and is not drawn again.
  struct Seen {
    std::array<vtkSmartPointer<vtkRenderWindow>, 4> windows;
    std::array<unsigned long, 4> tags{};
    std::array<bool, 4> drawn{};
  } seen;
  vtkNew<vtkCallbackCommand> drawing;
  drawing->SetClientData(&seen);
  drawing->SetCallback([](vtkObject* caller, unsigned long, void* data, void*) {
    auto& s = *static_cast<Seen*>(data);
    for (std::size_t v = 0; v < 4; ++v)
      if (caller == s.windows[v].GetPointer())
        s.drawn[v] = true;
  });
  for (std::size_t v = 0; v < 4; ++v)
    if ((seen.windows[v] = f.renderWindow[v]))
      seen.tags[v] = seen.windows[v]->AddObserver(vtkCommand::StartEvent, drawing);
  YieldBeforeLongStep();
  for (int v = 0; v < 4; ++v) {
    // Each draw is a long step of its own: a slice across the rows of a
    // 1024^3 volume takes 0.06-0.15 s on two cores, and two such draws
    // without a turn between them held the window beyond a fifth of a second.
    // The work before the first draw counts too.
    YieldBeforeLongStep();
    if (!seen.drawn[static_cast<std::size_t>(v)] || f.renderWindow[v] != seen.windows[static_cast<std::size_t>(v)])
      RenderView(f, v);
  }
  for (std::size_t v = 0; v < 4; ++v)
    if (seen.windows[v])
      seen.windows[v]->RemoveObserver(seen.tags[v]);
}

namespace {
// Draws the first view still waiting for its draw, and leaves the others to
// the turns that follow. Within a batch of changes it waits: the batch ends
// with the views drawn, or with its own draws left for later.
void DrawNextQueuedView(MyFrame& f)
{
  MyFrame::View3DState& s = f.View3D();
  if (RenderBatch::Active()) {
    s.drawTurn->StartOnce(10);
    return;
  }
  const auto next = std::find(s.drawQueued.begin(), s.drawQueued.end(), true);
  if (next == s.drawQueued.end())
    return;
  RenderView(f, static_cast<int>(next - s.drawQueued.begin()));
  if (std::find(s.drawQueued.begin(), s.drawQueued.end(), true) != s.drawQueued.end())
    s.drawTurn->StartOnce(0);
}
}  // namespace

void RenderViewLater(MyFrame& f, int v)
{
  if (v < 0 || v > 3)
    return;
  MyFrame::View3DState& s = f.View3D();
  s.drawQueued[static_cast<size_t>(v)] = true;
  if (!s.drawTurn) {
    struct Turn : wxTimer {
      MyFrame* frame;
      explicit Turn(MyFrame* owner) : frame(owner) {}
      void Notify() override { DrawNextQueuedView(*frame); }
    };
    s.drawTurn = std::make_unique<Turn>(&f);
  }
  if (!s.drawTurn->IsRunning())
    s.drawTurn->StartOnce(0);
}

// ---------------------------------------------------------------------------
// Rendering

void MyFrame::Render()
{
  if (RenderBatch::Active())
    return;
  if (viewLayout >= 1 && viewLayout <= 4)
    RenderView(*this, viewLayout - 1);
  else if (viewLayout == 5)
    for (int v = 0; v < 4; ++v)
      RenderView(*this, v);
  viewsChanged = true;
}

void RenderThreeDViewLater(MyFrame& f)
{
  MyFrame::View3DState& s = f.View3D();
  if (s.renderQueued)
    return;
  s.renderQueued = true;
  f.CallAfter([&f] {
    f.View3D().renderQueued = false;
    if (f.renderer[3])
      f.renderer[3]->ResetCameraClippingRange();
    if (f.viewWindow[3] != nullptr)
      f.viewWindow[3]->Render();
  });
}

namespace {
// Whether the 3D view shows something that a slice step moves. Meshes and an
// unclipped volume stay where they are, and drawing a large mesh again can
// take seconds on a software renderer.
bool ThreeDViewFollowsSlices(const MyFrame& f)
{
  if (!f.renderer[3])
    return false;
  for (int v = 0; v < 3; ++v)
    if (f.planeActor[v] && f.renderer[3]->HasViewProp(f.planeActor[v]))
      return true;
  const bool oblique = f.obliqueMode == 1 || f.obliqueMode == 2;
  return (oblique && f.planes) || (f.volumeRendering && f.ClipsVolumeAtObliqueCut());
}
}  // namespace

void RenderSliceStep(MyFrame& f, int moved)
{
  if (RenderBatch::Active())
    return;
  if (f.viewLayout != 5) {
    f.Render();
    return;
  }
  const int first = moved >= 0 && moved < 3 ? moved : 0;
  RenderView(f, first);
  for (int v = 0; v < 3; ++v)
    if (v != first)
      RenderViewLater(f, v);
  if (ThreeDViewFollowsSlices(f))
    RenderThreeDViewLater(f);
}

namespace {
// Whether the 3D view shows voxels through the grey lookup table: the slice
// planes or the oblique cut (image props), or the volume rendering.
bool ThreeDViewShowsGrey(const MyFrame& f)
{
  if (!f.renderer[3])
    return false;
  if (f.volumeRendering || ThreeDViewFollowsSlices(f))
    return true;
  vtkPropCollection* props = f.renderer[3]->GetViewProps();
  props->InitTraversal();
  while (vtkProp* prop = props->GetNextProp())
    if (prop->GetVisibility() && prop->IsA("vtkImageSlice"))
      return true;
  return false;
}
}  // namespace

void RenderGreyWindowChange(MyFrame& f)
{
  if (RenderBatch::Active())
    return;
  if (f.viewLayout != 5) {
    f.Render();
    return;
  }
  RenderView(f, 0);
  RenderViewLater(f, 1);
  RenderViewLater(f, 2);
  // After the slice views: a large mesh beside the grey planes is drawn in
  // pieces at the turns after that, which would otherwise share a turn with them.
  if (ThreeDViewShowsGrey(f))
    RenderViewLater(f, 3);
}

void MyFrame::Refresh()
{
  if (viewArea == nullptr)
    return;
  // A view's paint shows its last frame again unless the view itself was
  // refreshed: callers come here after changing what the views show.
  for (auto* w : viewWindow)
    if (w != nullptr)
      w->Refresh(false);
  viewArea->Layout();
  viewArea->wxWindow::Refresh(true);
  ClampVolumeCostToWindow();
  // Within a batch of changes the views are drawn once it ends, or by their
  // paint in a later turn, not now: a paint forced here drew every view on the
  // way (after a Clear with its graphics resources made anew, a tenth of a
  // second on two cores), only for the batch's end to draw it again.
  if (!RenderBatch::Active())
    viewArea->Update();
}

void MyFrame::SetPlanes()
{
  if (!imageShown || obliqueMode != 0)
    return;
  for (int v : {2, 0, 1})
    if (planeActor[v])
      renderer[3]->RemoveViewProp(planeActor[v]);
  for (int v : {2, 0, 1})
    if (planeActor[v])
      renderer[3]->AddViewProp(planeActor[v]);
}

void MyFrame::ClearPlanes()
{
  for (int v : {2, 0, 1})
    if (planeActor[v])
      renderer[3]->RemoveViewProp(planeActor[v]);
  RemoveObliqueSection(*this);
  RemoveTexturedBox(!(volumeRendering && (obliqueMode == 0 || obliqueMode == 1)));
  Render();
}

namespace {

void ShowOutline(MyFrame& f, bool shown)
{
  if (!f.imageShown)
    return;
  if (f.outlineActor)
    f.outlineActor->SetVisibility(shown);
  f.Render();
}

}  // namespace

void MyFrame::SetOutline() { ShowOutline(*this, true); }

void MyFrame::ClearOutline() { ShowOutline(*this, false); }

void MyFrame::Reslice()
{
  if (!renderer[3])
    return;
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  double focal[3], position[3];
  camera->GetFocalPoint(focal);
  camera->GetPosition(position);
  if (obliqueMode == 1) {
    double n[3] = {focal[0] - position[0], focal[1] - position[1], focal[2] - position[2]};
    if (vtkMath::Norm(n) > 0) {
      vtkMath::Normalize(n);
      obliqueNormal = {{n[0], n[1], n[2]}};
    }
  }
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  if (volume != nullptr)
    crosshairPoint = WorldOfIndex(volume, slice[1], slice[0], slice[2]);
  obliquePoint = crosshairPoint;
  if (obliqueMode == 1)
    camera->SetFocalPoint(obliquePoint.data());
  obliquePlane = vtkSmartPointer<vtkPlane>::New();
  obliquePlane->SetOrigin(obliquePoint.data());
  obliquePlane->SetNormal(obliqueNormal.data());
  CutTexturedBox();
  if (planes && (obliqueMode == 1 || obliqueMode == 2))
    ShowObliqueSection(*this);
  Render();
  RecordScreenFrame();
}

void MyFrame::HideShowMask()
{
  wxScrollBar* bar = viewPanel->maskOpacityBar;
  if (maskOpacity == 0.0f) {
    maskOpacity = savedMaskOpacity;
    if (bar != nullptr)
      bar->SetThumbPosition(static_cast<int>(savedMaskOpacity * 100.0f));
  } else {
    savedMaskOpacity = maskOpacity;
    maskOpacity = 0.0f;
    if (bar != nullptr)
      bar->SetThumbPosition(0);
  }
  UpdateMaskAlpha();
}

void MyFrame::UpdateMaskAlpha()
{
  GenerateLookUpTableMaskAlpha();
  if (!MaskExists(*this))
    return;
  // The mask colour maps hold the one table, so marking it changed is enough:
  // the views re-colour the slices they show.
  lookupTableMask->Modified();
  Render();
}

void MyFrame::RemoveAllActors()
{
  auto remove = [](vtkRenderer* r, vtkProp* p) {
    if (r != nullptr && p != nullptr)
      r->RemoveViewProp(p);
  };
  for (int v : {2, 0, 1})
    remove(renderer[v], shapeOutline[v]);
  for (auto& a : shapeActor)
    remove(renderer[3], a);
  remove(renderer[3], volumeProp);
  for (auto& a : measureActor3D)
    remove(renderer[3], a);
  remove(renderer[3], outlineActor);
  for (int v : {1, 0, 2})
    remove(renderer[v], texturedBoxSlice[v]);
  for (int v : {2, 3, 0, 1})
    remove(renderer[v], boxActor[v]);
  RemoveTexturedBox(true);
  RemoveObliqueSection(*this);
  for (int v = 0; v < 3; ++v)
    remove(renderer[v], crosshairActor[v]);
  remove(renderer[3], colorLegend);
  remove(renderer[3], scaleBar);
  remove(renderer[3], scaleText);
  for (int v = 0; v < 3; ++v)
    remove(renderer[v], alignCenterCircle[v]);
  RemoveMeasureContours(*this);
  for (int v : {2, 0, 1})
    remove(renderer[3], planeActor[v]);
  for (int v = 0; v < 3; ++v)
    remove(renderer[v], sliceActor[v]);
  for (int v = 0; v < 3; ++v) {
    remove(renderer[3], paintPlaneActor[v]);
    remove(renderer[v], paintPlaneActor[v]);
  }
  for (int list = 0; list < 3; ++list)
    for (int slot = 0; slot < 10; ++slot) {
      remove(renderer[3], landmarkSphere[list][slot]);
      for (int v = 0; v < 3; ++v)
        remove(renderer[v], landmarkCircle[list][v][slot]);
    }
}

// ---------------------------------------------------------------------------
// Lookup tables and window/level

void MyFrame::GenerateLookUpTableBW()
{
  lookupTable = BuildGreyLookupTable(ColorMapName(*this).ToStdString());
}

void MyFrame::GenerateLookUpTableMask()
{
  lookupTableMask = BuildMaskLookupTable(maskOpacity);
}

void MyFrame::GenerateLookUpTableMaskAlpha()
{
  if (!lookupTableMask)
    GenerateLookUpTableMask();
  SetLabelOpacity(lookupTableMask, maskOpacity);
}

void MyFrame::GenerateLookUpTable(double* range)
{
  lookupTableMesh = BuildMeshScalarLookupTable(range[0], range[1]);
}

void MyFrame::GenerateLookUpTableHue()
{
  lookupTableMesh = BuildBoneLookupTable();
}

void MyFrame::GenerateLookUpTableModel()
{
  lookupTableModel = BuildModelLookupTable();
}

void MyFrame::SetWindowLevel(float lower, float upper)
{
  if (!lookupTable)
    GenerateLookUpTableBW();
  lookupTable->SetTableRange(lower, upper);
  const float width = std::fabs(upper - lower);
  const float level = lower + 0.5f * width;
  WriteField(viewPanel->windowLevelText, level);
  WriteField(viewPanel->windowWidthText, width);
}

void MyFrame::SetWindowLevelDXA(float lower, float upper)
{
  if (lower > upper)
    return;
  if (!lookupTableDXA)
    lookupTableDXA = vtkSmartPointer<vtkLookupTable>::New();
  lookupTableDXA->SetTableRange(lower, upper);
  const float width = std::fabs(upper - lower);
  const float level = lower + 0.5f * width;
  WriteField(dxaLevelText, HundredthsOf(level));
  WriteField(dxaWidthText, HundredthsOf(width));
}

void MyFrame::RefreshImage(bool resetWindowLevel)
{
  if (!connector || !greyColorMap)
    return;
  if (resetWindowLevel) {
    double range[2];
    connector->GetOutput()->GetScalarRange(range);
    ResetGreyWindow(*this, range);
  }
  greyColorMap->SetLookupTable(lookupTable);
  if (obliqueMode == 1 || obliqueMode == 2) {
    obliqueImage = vtkSmartPointer<vtkImageData>::New();
    obliqueImage->ShallowCopy(connector->GetOutput());
    if (planes) {
      BuildTexturedBox();  // the faces take the new window and colours
      Reslice();
    }
  }
  Render();
}

bool MyFrame::ClipsVolumeAtObliqueCut() const
{
  return (obliqueMode == 1 || obliqueMode == 2) && settings != nullptr && settings->volPanel != nullptr &&
         Checked(settings->volPanel->clipOblique);
}

// ---------------------------------------------------------------------------
// The grey display rebuild

void MyFrame::OpenImage(Rebuild options)
{
  const bool newViews = Renews(options, Rebuild::NewViews);
  const bool dropMask = Renews(options, Rebuild::DropMask), hideMask = Renews(options, Rebuild::HideMask);
  const bool removeSurfaces = Renews(options, Rebuild::DropSurfaces);
  if (!connector || connector->Shown() == nullptr || !connector->HasVoxels())
    return;
  EnsureVTKWindowsPrimed();
  wxBusyCursor busy;
  const CommandGate::Scoped replacing(TheCommandGate(), "replace", CommandGate::Scope::MainWindow,
                                      "an image is being replaced");
  vtkImageData* data = connector->GetOutput();
  // The range reads every voxel: beside the window, from the values the
  // display wraps, and before any of the display changes, so that the views
  // the window repaints meanwhile are the whole old ones.
  const ScalarRangePass pass(data);
  std::array<float, 2> known{{0.0f, 0.0f}};
  const bool rangeKnown = pass.Applies() && ResultBesideWindow([&pass, &known] { return pass(known); });
  if (rangeKnown)
    NoteScalarRange(data, known);
  ForgetPicksOnNewView(*this, newViews);
  connectorRGB.reset();
  imageRGB = RGBImageType::New();
  colorImage = false;
  ClearForRebuild(*this, dropMask, hideMask);
  if (viewPanel->shadowCheck != nullptr)
    viewPanel->shadowCheck->SetValue(false);
  if (removeSurfaces)
    RemoveShapeSurfaces(*this);
  ReleaseShowBoxToggles(*this);
  HideCropBox(*this);

  TakeGeometry(*this, data, ViewedVolume(*this));
  double range[2];
  data->GetScalarRange(range);
  WriteSetting(*this, &VolPanel::rangeMin, DefaultFormat(std::floor(range[0])));
  WriteSetting(*this, &VolPanel::rangeMax, DefaultFormat(std::ceil(range[1])));

  if (Renews(options, Rebuild::NewGreyWindow) || !lookupTable) {
    ResetGreyWindow(*this, range);
  }
  greyColorMap = vtkSmartPointer<vtkImageMapToColors>::New();
  greyColorMap->SetInputData(data);
  greyColorMap->SetLookupTable(lookupTable);
  greyColorMap->SetOutputFormatToRGBA();

  if (Renews(options, Rebuild::NewScrollBars))
    ResetScrollBars(*this);
  if (newViews)
    ResetDefault3DCamera(*this);
  ReadSliceIndices(*this);
  SetScrollbarToolTips(false);

  const bool withMask = !dropMask && !hideMask && maskPresent && MaskFitsViewedVolume(*this);
  sliceBlend = vtkSmartPointer<vtkImageBlend>::New();
  sliceBlend->AddInputConnection(greyColorMap->GetOutputPort());
  BlendMaskOverImage(*this, withMask);
  RemoveSliceProps(*this);
  BuildSliceProps(*this, greyColorMap->GetOutputPort(), withMask ? sliceBlend->GetOutputPort() : nullptr);
  if (!removeSurfaces && shapePresent && shape) {
    RenderBatch batch;
    OutlineShapeInAllViews(*this);
  }
  // The Info page's range is that of the volume just read when the display shows it.
  FinishRebuild(*this, data, newViews, pass.Applies() && connector->GetInput() == image.GetPointer() ? &known : nullptr);
  const float spacingSum = static_cast<float>(spacing[0]) + static_cast<float>(spacing[1]) + static_cast<float>(spacing[2]);
  WriteSetting(*this, &VolPanel::opacityUnitDistance, wxString::Format("%f", spacingSum * 0.1 / 3));
  if (statusBar != nullptr)
    statusBar->ShowMemoryUsage();
  // The views' own draws put the new frames on screen: a repaint of the
  // whole area would only copy each frame again.
  if (viewArea != nullptr)
    viewArea->Layout();
  renderer[3]->ResetCamera();
  if (fileMenu != nullptr)
    for (int id : {ID_SAVE_VOLUME, ID_SAVE_DICOM, ID_OPEN_MESH})
      fileMenu->Enable(id, true);
  InstallWindowModifiedObserver();
  if (newViews) {
    colorWindow = 255.0f;
    colorLevel = 127.5f;
  }
  DrawCrosshairs();
  if (newViews)
    ResetGreyThresholds(*this, range[0], range[1]);
  // The smallest grey value is what "Replace masked voxels" writes unless the user says otherwise.
  if (settings != nullptr && settings->qctPanel != nullptr && settings->qctPanel->replacementValue != nullptr)
    settings->qctPanel->replacementValue->ChangeValue(wxString::FromCDouble(range[0], 6));
  SetColorLegend();
  if (obliqueMode == 1 || obliqueMode == 2) {
    ClearPlanes();
    obliqueImage = vtkSmartPointer<vtkImageData>::New();
    obliqueImage->ShallowCopy(data);
    if (planes)
      Reslice();
  }
  PointMovieMakerAtView(newViews);
}

// ---------------------------------------------------------------------------
// The colour display rebuild

void MyFrame::OpenImageRGB(Rebuild options)
{
  const bool newViews = Renews(options, Rebuild::NewViews);
  const bool dropMask = Renews(options, Rebuild::DropMask), hideMask = Renews(options, Rebuild::HideMask);
  const bool removeSurfaces = Renews(options, Rebuild::DropSurfaces);
  if (!connectorRGB || connectorRGB->GetInput() == nullptr)
    return;
  wxBusyCursor busy;
  const CommandGate::Scoped replacing(TheCommandGate(), "replace", CommandGate::Scope::MainWindow,
                                      "an image is being replaced");
  ForgetPicksOnNewView(*this, newViews);
  connector.reset();
  image = ImageType::New();
  colorImage = true;
  ClearForRebuild(*this, dropMask, hideMask);
  if (removeSurfaces)
    RemoveShapeSurfaces(*this);
  ReleaseShowBoxToggles(*this);
  if (viewPanel->shadingCheck != nullptr)
    viewPanel->shadingCheck->SetValue(false);
  if (viewPanel->cinematicCheck != nullptr)
    viewPanel->cinematicCheck->SetValue(false);
  HideCropBox(*this);

  vtkImageData* data = connectorRGB->GetOutput();
  TakeGeometry(*this, data, imageRGB);

  const bool withMask = !dropMask && !hideMask && maskPresent && MaskExists(*this);
  sliceBlend = vtkSmartPointer<vtkImageBlend>::New();
  sliceBlend->AddInputData(data);
  BlendMaskOverImage(*this, withMask);
  RemoveSliceProps(*this);

  if (Renews(options, Rebuild::NewScrollBars))
    ResetScrollBars(*this);
  if (newViews)
    ResetDefault3DCamera(*this);
  ReadSliceIndices(*this);
  SetScrollbarToolTips(false);

  // The colour volume is shown with its own colours: its image data is the image layer.
  colorSource = vtkSmartPointer<vtkTrivialProducer>::New();
  colorSource->SetOutput(data);
  BuildSliceProps(*this, colorSource->GetOutputPort(), withMask ? sliceBlend->GetOutputPort() : nullptr);
  if (!removeSurfaces && shapePresent && shape) {
    RenderBatch batch;
    OutlineShapeInAllViews(*this);
  }
  FinishRebuild(*this, data, newViews);
  if (newViews) {
    WriteSetting(*this, &VolPanel::rangeMin, "0");
    WriteSetting(*this, &VolPanel::rangeMax, "1");
  }
  colorImage = true;
  Refresh();
  if (statusBar != nullptr)
    statusBar->ShowMemoryUsage();
  if (fileMenu != nullptr) {
    fileMenu->Enable(ID_SAVE_VOLUME, true);
    fileMenu->Enable(ID_OPEN_MESH, true);
    fileMenu->Enable(ID_SAVE_DICOM, false);
  }
  InstallWindowModifiedObserver();
  if (newViews) {
    colorWindow = static_cast<float>(sliceProperty[2]->GetColorWindow());
    colorLevel = static_cast<float>(sliceProperty[2]->GetColorLevel());
    WriteField(viewPanel->windowWidthText, colorWindow);
    WriteField(viewPanel->windowLevelText, colorLevel);
  }
  DrawCrosshairs();
  if (newViews)
    ResetGreyThresholds(*this, 0.0, 1.0);
  ResetColourThresholds(*this);
  PointMovieMakerAtView(newViews);
}

void MyFrame::SetRBGImage()
{
  if (!imageRGB || imageRGB->GetBufferPointer() == nullptr)
    return;
  connectorRGB = std::make_unique<ImageConnector<RGBImageType>>();
  connectorRGB->SetInput(imageRGB);
  connectorRGB->Update();
  OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  // The windows take their final size over the first frames after a rebuild.
  for (int pass = 0; pass < 3; ++pass) {
    Render();
    Refresh();
  }
}

// ---------------------------------------------------------------------------
// The mask overlay rebuild

void MyFrame::OpenImageMask()
{
  if (!imageShown || !MaskExists(*this))
    return;
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  for (int d = 0; d < 3; ++d)
    dimensions[d] = static_cast<double>(size[d]);

  maskColorMap = vtkSmartPointer<vtkImageMapToColors>::New();
  maskColorMap->SetInputData(connectorMask->GetOutput());
  maskColorMap->SetLookupTable(lookupTableMask);
  maskColorMap->SetOutputFormatToRGBA();
  if (!maskPresent)
    maskPresent = true;
  if (!MaskFitsViewedVolume(*this)) {
    // The mask is kept, and shown again over the image it belongs to.
    EnableMaskSaves(*this);
    return;
  }

  vtkAlgorithmOutput* colours = nullptr;
  if (colorImage) {
    if (!colorSource)
      return;
    colours = colorSource->GetOutputPort();
  } else {
    if (!greyColorMap)
      return;
    colours = greyColorMap->GetOutputPort();
  }
  sliceBlend = vtkSmartPointer<vtkImageBlend>::New();
  sliceBlend->AddInputConnection(colours);
  sliceBlend->AddInputConnection(maskColorMap->GetOutputPort());
  sliceBlend->SetOpacity(0, 1.0);
  sliceBlend->SetOpacity(1, 1.0);

  RemoveSliceProps(*this);
  for (int v : {2, 0, 1})
    if (paintPlaneActor[v])
      renderer[v]->RemoveViewProp(paintPlaneActor[v]);
  for (int v : {2, 0, 1})
    if (paintPlaneActor[v])
      renderer[3]->RemoveViewProp(paintPlaneActor[v]);

  BuildSliceProps(*this, colours, sliceBlend->GetOutputPort());
  ++Segmentation().maskOverlayBuilds;
  if (colorImage) {
    colorLevel = 127.5f;
    colorWindow = 255.0f;
    if (viewPanel->windowLevelText != nullptr)
      colorLevel = static_cast<float>(SettingDecimal(viewPanel->windowLevelText->GetValue()));
    if (viewPanel->windowWidthText != nullptr)
      colorWindow = static_cast<float>(SettingDecimal(viewPanel->windowWidthText->GetValue()));
    for (int v : {2, 0, 1}) {
      sliceProperty[v]->SetColorLevel(colorLevel);
      sliceProperty[v]->SetColorWindow(colorWindow);
    }
  }
  for (int v : {2, 0, 1})
    renderer[v]->AddViewProp(sliceActor[v]);
  if (planes)
    SetPlanes();
  else
    ClearPlanes();
  for (int v = 0; v < 3; ++v)
    renderer[v]->ResetCameraClippingRange();
  UpdateMaskVolumeRendering();
  UpdateVolumeRenderingTypes();
  // One draw of each view: the overlay changes nothing in the layout, and a
  // Refresh here would paint every view a second time. A view of a large
  // volume takes a tenth of a second or more on two cores: one per turn.
  ClampVolumeCostToWindow();
  constexpr itk::SizeValueType kVoxelsDrawnInTurns = itk::SizeValueType{1} << 24;
  if (volume->GetLargestPossibleRegion().GetNumberOfPixels() >= kVoxelsDrawnInTurns)
    RenderViewsInTurns(*this);
  else
    Render();
  EnableMaskSaves(*this);
}

void MyFrame::OnHideMask1(wxCommandEvent&) { ShowMaskInView(0); }
void MyFrame::OnHideMask2(wxCommandEvent&) { ShowMaskInView(1); }
void MyFrame::OnHideMask3(wxCommandEvent&) { ShowMaskInView(2); }

void MyFrame::ShowMaskInView(int v)
{
  if (!imageShown || !sliceSlab[v])
    return;
  vtkAlgorithmOutput* colours = colorImage ? (colorSource ? colorSource->GetOutputPort() : nullptr)
                                           : (greyColorMap ? greyColorMap->GetOutputPort() : nullptr);
  if (colours == nullptr)
    return;
  const bool withMask = Pressed(maskToggle[v], true) && !painting && sliceBlend &&
                        sliceBlend->GetNumberOfInputConnections(0) > 1;
  vtkAlgorithmOutput* input = withMask ? sliceBlend->GetOutputPort() : colours;
  // The render pulls the shown slice through the new input; the actors need
  // no update of their own beforehand.
  sliceSlab[v]->SetInputConnection(input);
  Render();
}

// ---------------------------------------------------------------------------
// The observer that keeps view 3's axis marker at its top edge

namespace {
void WindowModifiedCallback(vtkObject*, unsigned long, void* clientData, void*)
{
  auto* frame = static_cast<MyFrame*>(clientData);
  if (frame->axisShown)
    frame->UpdateAxis();
}
}  // namespace

void MyFrame::InstallWindowModifiedObserver()
{
  if (windowModifiedObserver)
    return;
  windowModifiedObserver = vtkSmartPointer<vtkCallbackCommand>::New();
  windowModifiedObserver->SetCallback(WindowModifiedCallback);
  windowModifiedObserver->SetClientData(this);
  renderer[1]->AddObserver(vtkCommand::ModifiedEvent, windowModifiedObserver);
}

// ---------------------------------------------------------------------------
// Slice position

void MyFrame::SetScrollbarRange(MyScrollBar* bar, int range)
{
  bar->SetScrollbar(bar->GetThumbPosition(), bar->GetThumbSize(), range, bar->GetPageSize());
  bar->Enable(range > 1);
}

void MyFrame::SetScrollbarToolTips(bool alsoViews)
{
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  if (volume == nullptr)
    return;
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  ReadSliceIndices(*this);
  const unsigned long counts[3] = {static_cast<unsigned long>(size[1]), static_cast<unsigned long>(size[0]),
                                   static_cast<unsigned long>(size[2])};
  // The counters count in the file's own grid, as the read-out does: a file
  // stored in the other sense along an axis counts its slices from the other end.
  const itk::Index<3> at = {{slice[1], slice[0], slice[2]}};
  const bool inFile = volume->GetLargestPossibleRegion().IsInside(at) && OnCorrectedGrid<3>(volume, sourceGrid);
  const FileVoxel voxel = inFile ? FileVoxelOf(sourceGrid, volume, at) : FileVoxel{};
  const int axisOfView[3] = {1, 0, 2};
  for (int v = 0; v < 3; ++v) {
    const int number =
        inFile ? static_cast<int>(voxel.index[sourceGrid.plan.order[axisOfView[v]]]) : slice[v];
    const wxString tip = SliceToolTip(number, counts[v]);
    sliceScrollBar[v]->SetToolTip(tip);
    if (alsoViews && viewWindow[v] != nullptr)
      viewWindow[v]->SetToolTip(tip);
  }
}

void MyFrame::SetAllSlices()
{
  ReadSliceIndices(*this);
  RemoveMeasureContours(*this);
  if (!colorImage && !connector)
    return;
  if (painting)
    MaskToPaintPlaneAll(false);
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  crosshairPoint = WorldOfIndex(volume, slice[1], slice[0], slice[2]);
  for (int v : {2, 0, 1}) {
    if (!slicePlane[v])
      continue;
    slicePlane[v]->SetOrigin(crosshairPoint.data());
    if (sliceMapper[v])
      sliceMapper[v]->SetSlicePlane(slicePlane[v]);
  }
  {
    RenderBatch batch;
    if (shapePresent && shape) {
      OutlineShapeInAllViews(*this);
    }
    if ((planes || volumeRendering) && (obliqueMode == 1 || obliqueMode == 2))
      Reslice();
    DrawCrosshairs();
    DrawLandmarks();
    RenderPoints();
    RenderRectangles();
  }
  if (histologyLoaded)
    HighlightSectionRow(*this, slice[2]);
  Render();
  RecordScreenFrame();
  SetScrollbarToolTips(false);
}

void MyFrame::SetSlicesOf(int v)
{
  slice[v] = std::max(0, sliceScrollBar[v]->GetThumbPositionInverse());
  // The Measure page's contours lie in view 3 on the axial slice they were drawn for.
  if (v == 2)
    RemoveMeasureContours(*this);
  if (painting || adjustingThresholds || delineating)
    MaskToPaintPlaneAll(false);
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  if (slicePlane[v] && volume != nullptr) {
    std::array<double, 3> index{{0, 0, 0}};
    index[v == 0 ? 1 : (v == 1 ? 0 : 2)] = slice[v];
    const auto point = WorldOfIndex(volume, index[0], index[1], index[2]);
    double current[3];
    slicePlane[v]->GetOrigin(current);
    if (current[0] != point[0] || current[1] != point[1] || current[2] != point[2])
      slicePlane[v]->SetOrigin(point.data());
    const double normals[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    double normal[3];
    slicePlane[v]->GetNormal(normal);
    if (normal[0] != normals[v][0] || normal[1] != normals[v][1] || normal[2] != normals[v][2])
      slicePlane[v]->SetNormal(normals[v][0], normals[v][1], normals[v][2]);
  }
  if (volume != nullptr)
    crosshairPoint = WorldOfIndex(volume, slice[1], slice[0], slice[2]);
  RenderBatch batch;
  if (shapePresent && shape)
    ShapeOutlineOf(v, shape);
  if (planes && (obliqueMode == 1 || obliqueMode == 2)) {
    Reslice();
    // Only a volume clipped at the cut has to follow the slice.
    if (volumeRendering && ClipsVolumeAtObliqueCut())
      ResetVolumeRendering();
  }
  DrawCrosshairs();
  DrawLandmarks();
  RenderPoints();
  RenderRectangles();
  if (histologyLoaded)
    HighlightSectionRow(*this, slice[2]);
  RecordScreenFrame();
}

void MyFrame::SetSlices1() { SetSlicesOf(0); }
void MyFrame::SetSlices2() { SetSlicesOf(1); }
void MyFrame::SetSlices3() { SetSlicesOf(2); }

void MyFrame::ScrollOf(int v)
{
  SetSlicesOf(v);
  // The crop-box overlay of the view is redrawn first, so that the view renders once.
  if (cropBoxShown) {
    RenderBatch batch;
    if (v == 0)
      DrawBoxTopLeft();
    else if (v == 1)
      DrawBoxTopRight();
    else
      DrawBoxBottomLeft();
  }
  renderer[v]->ResetCameraClippingRange();
  viewWindow[v]->Render();
  // The views whose cross lines follow the slice are drawn at the turns
  // after, one a turn: three views of a large image drawn at once hold the
  // window for a large part of a second on a software renderer.
  for (int other = 0; other < 3; ++other)
    if (other != v && crosshair[other])
      RenderViewLater(*this, other);
  if (!volumeRendering && ThreeDViewFollowsSlices(*this))
    RenderThreeDViewLater(*this);
  viewsChanged = true;
}

void MyFrame::Scroll1() { ScrollOf(0); }
void MyFrame::Scroll2() { ScrollOf(1); }
void MyFrame::Scroll3() { ScrollOf(2); }

void MyFrame::OnScrollOf(int v)
{
  if (!imageShown && !colorImage)
    return;
  // Scrolling ends the vector drag and releases its "Adjust" toggle.
  if (vectorAdjustMode && colorImage)
    EndVectorAdjustment();
  // Leaving the textured-box display of the histology stack comes with that display.
  // The prompts of view 3 were redrawn with the slice, so they need no second pass here.
  ScrollOf(v);
  SetScrollbarToolTips(false);
  // The histology page's section number follows the axial slice.
  if (v == 2 && histologyLoaded && histologyPanel != nullptr && histologyPanel->sectionSpin != nullptr)
    histologyPanel->sectionSpin->SetValue(slice[2]);
}

void MyFrame::OnScroll1(wxScrollEvent&) { OnScrollOf(0); }
void MyFrame::OnScroll2(wxScrollEvent&) { OnScrollOf(1); }
void MyFrame::OnScroll3(wxScrollEvent&) { OnScrollOf(2); }

void MyFrame::OnScrollChanged(wxScrollEvent&)
{
  // The planes of the 3D view moved with the slice.
  if (viewWindow[3] != nullptr && ThreeDViewFollowsSlices(*this))
    RenderThreeDViewLater(*this);
}

void MyFrame::StopScrollSlices()
{
  EndAnimation(*this, Animation::SlicePlayback);
  EndAnimation(*this, Animation::TimePlayback);
}

void MyFrame::StopRotateAndScroll()
{
  // A timed recording is no view animation: it goes on to its limit.
  EndAnimation(*this, Animation::Rotation);
  EndAnimation(*this, Animation::SlicePlayback);
  EndAnimation(*this, Animation::TimePlayback);
}

// ---------------------------------------------------------------------------
// Zoom and fit

namespace {
// In-plane axes of the slice views: view 1 x and z, view 2 y and z, view 3 x and y.
constexpr int kAcross[3] = {0, 1, 0};
constexpr int kUp[3] = {2, 2, 1};
}  // namespace

void MyFrame::ZoomView(int v, float steps)
{
  if (!imageShown && !colorImage)
    return;
  vtkImageData* data = colorImage ? (connectorRGB ? connectorRGB->GetOutput() : nullptr)
                                  : (connector ? connector->GetOutput() : nullptr);
  if (data == nullptr || !sliceCamera[v])
    return;
  double bounds[6];
  data->GetBounds(bounds);
  const float a = static_cast<float>((bounds[2 * kAcross[v] + 1] - bounds[2 * kAcross[v]]) / dimensions[kAcross[v]]);
  const float b = static_cast<float>((bounds[2 * kUp[v] + 1] - bounds[2 * kUp[v]]) / dimensions[kUp[v]]);
  const double minScale = std::min(a, b);
  parallelScale[v] = ZoomedScale(parallelScale[v], SettingNumber(*this, &VolPanel::zoomSpeed, 20.0f), steps, minScale);

  double p0[3], p1[3];
  MouseWorldPosition(v, p0);
  sliceCamera[v]->SetParallelScale(parallelScale[v]);
  MouseWorldPosition(v, p1);
  viewCenter[v][kAcross[v]] += p0[kAcross[v]] - p1[kAcross[v]];
  viewCenter[v][kUp[v]] += p0[kUp[v]] - p1[kUp[v]];
  PlaceSliceCamera(*this, sliceCamera[v], v, viewCenter[v]);
  {
    RenderBatch batch;
    DrawCrosshairs();
    DrawLandmarks();
    if (v == 2) {
      RenderPoints();
      RenderRectangles();
    }
  }
  SetPaintRadius();
  renderer[v]->ResetCameraClippingRange();
  viewWindow[v]->Render();
  viewsChanged = true;
}

void MyFrame::Zoom1(float steps) { ZoomView(0, steps); }
void MyFrame::Zoom2(float steps) { ZoomView(1, steps); }
void MyFrame::Zoom3(float steps) { ZoomView(2, steps); }

void MyFrame::FitView(int v)
{
  int* size = renderer[v]->GetSize();
  const double aspect = size[0] > 0 ? static_cast<double>(size[1]) / size[0] : 1.0;
  const double extent[3] = {dimensions[0] * spacing[0], dimensions[1] * spacing[1], dimensions[2] * spacing[2]};
  parallelScale[v] = FitScale(aspect, extent[kAcross[v]], extent[kUp[v]]);
  if (sliceCamera[v])
    sliceCamera[v]->SetParallelScale(parallelScale[v]);
  vtkImageData* data = colorImage ? (connectorRGB ? connectorRGB->GetOutput() : nullptr)
                                  : (connector ? connector->GetOutput() : nullptr);
  if (data == nullptr || !sliceCamera[v])
    return;
  double bounds[6];
  data->GetBounds(bounds);
  viewCenter[v] = {{0.5 * (bounds[0] + bounds[1]), 0.5 * (bounds[2] + bounds[3]), 0.5 * (bounds[4] + bounds[5])}};
  PlaceSliceCamera(*this, sliceCamera[v], v, viewCenter[v]);
  renderer[v]->ResetCameraClippingRange();
  viewWindow[v]->Render();
}

void MyFrame::Fit2() { FitView(0); }
void MyFrame::Fit3() { FitView(1); }
void MyFrame::Fit4() { FitView(2); }

void MyFrame::FitAll()
{
  int* size = renderer[1]->GetSize();
  const double aspect = size[0] > 0 ? static_cast<double>(size[1]) / size[0] : 1.0;
  const double scale = FitAllScale(aspect, dimensions[0] * spacing[0], dimensions[1] * spacing[1],
                                   dimensions[2] * spacing[2]);
  for (int v = 0; v < 3; ++v) {
    parallelScale[v] = scale;
    if (sliceCamera[v])
      sliceCamera[v]->SetParallelScale(scale);
  }
  vtkImageData* data = colorImage ? (connectorRGB ? connectorRGB->GetOutput() : nullptr)
                                  : (connector ? connector->GetOutput() : nullptr);
  if (data == nullptr)
    return;
  double bounds[6];
  data->GetBounds(bounds);
  for (int v = 0; v < 3; ++v) {
    viewCenter[v] = {{0.5 * (bounds[0] + bounds[1]), 0.5 * (bounds[2] + bounds[3]), 0.5 * (bounds[4] + bounds[5])}};
    if (sliceCamera[v])
      PlaceSliceCamera(*this, sliceCamera[v], v, viewCenter[v]);
  }
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  BuildDefault3DCamera(*this, camera);
  renderer[3]->ResetCameraClippingRange();
  renderer[3]->ResetCamera();
  standardViewIndex = 0;
  const int ranges[3] = {static_cast<int>(dimensions[1]), static_cast<int>(dimensions[0]),
                         static_cast<int>(dimensions[2])};
  for (int v = 0; v < 3; ++v) {
    MyScrollBar* bar = sliceScrollBar[v];
    bar->SetScrollbar(bar->GetThumbPosition(), 1, bar->GetRange(), bar->GetPageSize());
    SetScrollbarRange(bar, ranges[v]);
  }
  for (int v : {1, 2, 0})
    sliceScrollBar[v]->SetThumbPositionInverse(static_cast<int>(0.5 * ranges[v]));
  SetAllSlices();
  for (auto& r : renderer)
    r->ResetCameraClippingRange();
  RenderMeasurements();
  Render();
}

void MyFrame::AutoFit(int /*mode*/, float threshold)
{
  if (!imageShown || colorImage || !image || image->GetBufferPointer() == nullptr)
    return;
  const auto size = image->GetLargestPossibleRegion().GetSize();
  const long nx = static_cast<long>(size[0]), ny = static_cast<long>(size[1]), nz = static_cast<long>(size[2]);
  // One pass in memory order finds the first foreground row and the column range together.
  long firstY = ny, firstX = nx, lastX = -1;
  const float* voxel = image->GetBufferPointer();
  for (long z = 0; z < nz; ++z)
    for (long y = 0; y < ny; ++y)
      for (long x = 0; x < nx; ++x, ++voxel) {
        const float value = *voxel;
        if (value > threshold && value != 31744.0f) {
          firstY = std::min(firstY, y);
          firstX = std::min(firstX, x);
          lastX = std::max(lastX, x);
        }
      }
  if (lastX < 0)
    firstY = firstX = lastX = 0;
  const long xmin = std::max(firstX - 10, 0L);
  long xmax = lastX + 10;
  if (xmax >= nx)
    xmax = nx - 1;
  const long ymin = std::max(firstY - 10, 0L);
  long ymax = firstY + static_cast<long>(150 * image->GetSpacing()[1]);
  if (ymax >= ny)
    ymax = ny - 1;
  const auto p1 = WorldOfIndex(image, xmin, ymin, nz - 1);
  const auto p2 = WorldOfIndex(image, xmax, ymax, 0);
  for (int v : {2, 3, 0, 1})
    if (boxActor[v])
      renderer[v]->RemoveActor(boxActor[v]);
  cropBox[0] = p1[0];
  cropBox[1] = p2[0];
  cropBox[2] = p1[1];
  cropBox[3] = p2[1];
  cropBoxEdit = cropBox;
  DrawBoxTopLeft();
  DrawBoxTopRight();
  DrawBoxBottomLeft();
  DrawBoxBottomRight();
  Render();
  Refresh();
}

void MyFrame::ViewCenter()
{
  const itk::ImageBase<3>* volume = ViewedVolume(*this);
  if (volume == nullptr || !renderer[3])
    return;
  crosshairPoint = WorldOfIndex(volume, slice[1], slice[0], slice[2]);
  obliquePoint = crosshairPoint;
  renderer[3]->GetActiveCamera()->SetFocalPoint(crosshairPoint.data());
}

// MyFrame::ClampVolumeCostToWindow, the ray budget of the volume rendering, is in HandleVolumeRendering.cpp.

void MyFrame::MouseWorldPosition(int v, double* world)
{
  MouseWorldPosition(v, wxGetMousePosition(), world);
}

void MyFrame::MouseWorldPosition(int v, const wxPoint& screen, double* world)
{
  world[0] = world[1] = world[2] = 0;
  if (viewWindow[v] == nullptr || !renderer[v])
    return;
  int* size = renderer[v]->GetSize();
  // The toolkit measures the pointer in logical pixels, the renderer in device pixels.
  const wxPoint mouse = screen - viewWindow[v]->GetScreenPosition();
  // The slice cameras are parallel and axis-aligned, so the point follows from
  // the camera directly, without reading the depth buffer.
  vtkCamera* camera = renderer[v]->GetActiveCamera();
  ParallelView view;
  camera->GetFocalPoint(view.focal.data());
  camera->GetViewUp(view.up.data());
  camera->GetDirectionOfProjection(view.projection.data());
  view.parallelScale = camera->GetParallelScale();
  view.width = size[0];
  view.height = size[1];
  const auto point = ParallelViewPoint(view, mouse.x, mouse.y, viewWindow[v]->GetContentScaleFactor());
  for (int i = 0; i < 3; ++i)
    world[i] = point[i];
}

void MyFrame::getMouseWorldPosTopLeft(double* world) { MouseWorldPosition(0, world); }
void MyFrame::getMouseWorldPosTopRight(double* world) { MouseWorldPosition(1, world); }
void MyFrame::getMouseWorldPosBottomLeft(double* world) { MouseWorldPosition(2, world); }
