// Main-window commands of the histology page: loading the section table into
// the colour volume, and the corrections of single sections by hand.

#include "Vexalo.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "QCTPanel.h"
#include "SectionLoading.h"
#include "StackPictureMirror.h"
#include "TextNumbers.h"
#include "TilingPanel.h"

#include <itkRGBToLuminanceImageFilter.h>

#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>

namespace {

float FieldNumber(const wxTextCtrl* field)
{
  return field == nullptr ? 0.0f : static_cast<float>(ReadDecimal(std::string(field->GetValue().mb_str())));
}

// A stack is there to correct: a colour volume with one slice per table row
// and one transform per slice.
bool StackReady(MyFrame& f)
{
  HistologyPanel* page = f.histologyPanel;
  if (page == nullptr || !f.imageRGB || !f.histologyLoaded)
    return false;
  const auto depth = static_cast<int>(f.imageRGB->GetLargestPossibleRegion().GetSize(2));
  return depth > 0 && depth <= page->sectionGrid->GetNumberRows() &&
         depth <= static_cast<int>(page->sectionTransforms.size());
}

bool SectionReady(MyFrame& f, int section)
{
  if (!StackReady(f)) {
    f.Print("", "", "No histology stack is loaded", -1);
    return false;
  }
  const auto depth = static_cast<int>(f.imageRGB->GetLargestPossibleRegion().GetSize(2));
  if (section < 0 || section >= depth || !f.histologyPanel->sectionTransforms[static_cast<size_t>(section)]) {
    f.Print("", "", wxString::Format("Slice %d holds no section of the table", section), -1);
    return false;
  }
  return true;
}

void NewColourConnector(MyFrame& f)
{
  f.connectorRGB = std::make_unique<ImageConnector<MyFrame::RGBImageType>>();
  f.connectorRGB->SetInput(f.imageRGB);
  f.connectorRGB->Update();
}

void NewMaskConnector(MyFrame& f)
{
  f.connectorMask.reset();
  f.PointMaskConnectorAtMask();
}

void ResetClipping(MyFrame& f)
{
  for (auto& r : f.renderer)
    if (r)
      r->ResetCameraClippingRange();
}

void EnableStackSaves(MyFrame& f, bool sectionsToo)
{
  if (f.fileMenu == nullptr)
    return;
  f.fileMenu->Enable(ID_SAVE_VOLUME, true);
  if (sectionsToo) {
    f.fileMenu->Enable(ID_SAVE_HISTOLOGY_SECTIONS, true);
    f.fileMenu->Enable(ID_SAVE_IMAGE_SEQUENCE, true);
  }
}

// The float grey copy is larger than the colour stack itself; without the
// memory for it the stack is still shown, and the grey tools find no image.
void MakeGreyCopy(MyFrame& f)
{
  try {
    f.image = RescaledLuminance(f.imageRGB);
  } catch (const std::bad_alloc&) {
    f.image = MyFrame::ImageType::New();
    f.Print("", "", "Not enough memory for the grey copy of the stack; the grey tools see no image", -1);
  }
}

// The selector reaches every section of the stack, and at least the first 201.
void FitSectionSelector(MyFrame& f)
{
  wxSpinCtrl* spin = f.histologyPanel != nullptr ? f.histologyPanel->sectionSpin : nullptr;
  if (spin == nullptr || !f.imageRGB)
    return;
  const auto depth = static_cast<int>(f.imageRGB->GetLargestPossibleRegion().GetSize(2));
  const int last = std::max(kSectionSelectorMaximum, depth - 1);
  if (spin->GetMax() != last)
    spin->SetRange(0, last);
}

}  // namespace

int MyFrame::CurrentSection()
{
  return sliceScrollBar[2] != nullptr ? sliceScrollBar[2]->GetThumbPositionInverse() : 0;
}

// Every section and tile edit ends here, whatever it changed: a grey copy
// left stale after a reload or a flip, or put on another scale after a
// remove than after a turn, would give the grey tools values that depend on
// which edit ran last.
void MyFrame::ShowChangedStack(bool enableSectionSave, bool rebuildMask, int changedSlice)
{
  NewColourConnector(*this);
  {
    OpenImageRGB(Rebuild::DropMask | Rebuild::DropSurfaces);
  }
  // The display starts from an empty grey volume; the grey copy of the stack
  // follows the colour volume for the tools that read it. After a one-section
  // edit only that slice is worked out again, which needs no second volume.
  if (changedSlice < 0 || !image || !UpdateLuminanceSlice(imageRGB, image, changedSlice))
    MakeGreyCopy(*this);
  if (rebuildMask) {
    NewMaskConnector(*this);
    OpenImageMask();
  }
  ResetClipping(*this);
  EnableStackSaves(*this, enableSectionSave);
  histologyLoaded = true;
  FitSectionSelector(*this);
  SetAllSlices();
}

// ---------------------------------------------------------------------------
// Loading

bool MyFrame::LoadHistologyImages()
{
  if (histologyPanel == nullptr)
    return false;
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  auto colour = RGBImageType::New();
  auto newMask = MaskType::New();
  if (histologyPanel->LoadHistologyImages(colour, newMask) != 0) {
    Print("", "", "The sections were not loaded", -1);
    return false;
  }
  histologyPanel->ReformatHistologyImages(colour, newMask);
  auto connectorForColour = std::make_unique<ImageConnector<RGBImageType>>();
  try {
    connectorForColour->SetInput(colour);
    connectorForColour->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << "Error: " << e.GetDescription() << std::endl;
    return false;
  }
  if (!ReleaseImageSet())
    return false;
  ShowTimePanel(0);
  ResetSliceViewMode();
  colorImage = true;
  imageRGB = colour;
  mask = newMask;
  connectorRGB = std::move(connectorForColour);
  {
    OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  }
  MakeGreyCopy(*this);
  NewMaskConnector(*this);
  OpenImageMask();
  ResetClipping(*this);
  EnableStackSaves(*this, false);
  histologyLoaded = true;
  FitSectionSelector(*this);
  return true;
}

void MyFrame::ReloadAll()
{
  if (histologyPanel == nullptr || !imageRGB)
    return;
  const auto depth = static_cast<int>(imageRGB->GetLargestPossibleRegion().GetSize(2));
  const int rows = histologyPanel->sectionGrid->GetNumberRows();
  // Rows added since the last full load have neither a slice nor a transform.
  if (depth == 0 || rows != depth) {
    Print("", "", "The section table no longer matches the loaded stack; load the images again", -1);
    return;
  }
  while (static_cast<int>(histologyPanel->sectionTransforms.size()) < rows)
    histologyPanel->sectionTransforms.push_back(HistologyPanel::TransformType::New());
  mask = StackMaskOfOnes(imageRGB);
  for (int r = 0; r < rows; ++r) {
    Print("", "", "", static_cast<float>(r) * 100.0f / static_cast<float>(depth));
    histologyPanel->LoadHistologySlice(imageRGB, mask, r);
  }
  Print("", "", "", 0);
  ShowChangedStack(false, true);
  if (histologyPanel->sectionSpin != nullptr)
    histologyPanel->sectionSpin->SetValue(CurrentSection());
}

bool MyFrame::ReformatHistologyStack()
{
  if (!StackReady(*this) ||
      static_cast<int>(imageRGB->GetLargestPossibleRegion().GetSize(2)) != histologyPanel->sectionGrid->GetNumberRows()) {
    Print("", "", "The section table no longer matches the loaded stack; load the images again to see the transforms",
          -1);
    return false;
  }
  mask = MaskFittingStack(mask, imageRGB);
  histologyPanel->ReformatHistologyImages(imageRGB, mask);
  ShowChangedStack(false, true);
  return true;
}

void MyFrame::FlattenHistologyImages()
{
  if (histologyPanel == nullptr || !imageRGB)
    return;
  const auto depth = static_cast<int>(imageRGB->GetLargestPossibleRegion().GetSize(2));
  int sliceRange[2] = {0, depth - 1};
  // The option lives on the tiling page, whose buttons share these commands.
  const bool blend = tilingPanel != nullptr && tilingPanel->blendTilesCheck != nullptr &&
                     tilingPanel->blendTilesCheck->GetValue();
  mask = MaskFittingStack(mask, imageRGB);
  if (blend)
    histologyPanel->BlendTiles(imageRGB, mask, sliceRange, false);
  else
    histologyPanel->ReformatHistologyImages(imageRGB, mask);
  NewColourConnector(*this);
  {
    OpenImageRGB(Rebuild::DropMask | Rebuild::DropSurfaces);
  }
  // Plain luminance here, not rescaled: the mosaic keeps its byte range.
  auto luminance = itk::RGBToLuminanceImageFilter<RGBImageType, ImageType>::New();
  luminance->SetInput(imageRGB);
  luminance->Update();
  image = luminance->GetOutput();
  image->DisconnectPipeline();
  ResetClipping(*this);
  EnableStackSaves(*this, false);
  histologyLoaded = true;
}

void MyFrame::OnLoadHistologyImages(wxCommandEvent& /*event*/)
{
  // Asked before the mask goes, so that a No keeps it.
  const OpenAgreement agreement(*this);
  if (!agreement)
    return;
  wxBusyCursor busy;
  RemoveMaskAndActors();
  LoadHistologyImages();
  if (histologyLoaded && histologyPanel != nullptr && histologyPanel->sectionSpin != nullptr)
    histologyPanel->sectionSpin->SetValue(CurrentSection());
}

void MyFrame::OnReloadInVolume(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  if (!imageRGB || histologyPanel == nullptr || !histologyLoaded) {
    Print("", "", "No histology stack is loaded", -1);
    return;
  }
  colorImage = true;
  ReloadAll();
}

void MyFrame::OnReloadSlice(wxCommandEvent& /*event*/)
{
  const int z = CurrentSection();
  if (!SectionReady(*this, z))
    return;
  colorImage = true;
  mask = MaskFittingStack(mask, imageRGB);
  histologyPanel->LoadHistologySlice(imageRGB, mask, z);
  ShowChangedStack(true, false, z);
}

// ---------------------------------------------------------------------------
// Shifting and turning one section

void MyFrame::TranslateSlice(float dx, float dy)
{
  const int z = CurrentSection();
  if (!SectionReady(*this, z))
    return;
  colorImage = true;
  auto& entry = histologyPanel->sectionTransforms[static_cast<size_t>(z)];
  entry = ShiftedTransform(entry, StackCentre(imageRGB), dx, dy);
  mask = MaskFittingStack(mask, imageRGB);
  histologyPanel->AddHistologyImagesToVolume(imageRGB, mask, z);
  ShowChangedStack(false, false, z);
  histologyPanel->SetTransformation(z);
}

void MyFrame::OnReloadSliceRight(wxCommandEvent& /*event*/)
{
  TranslateSlice(-FieldNumber(histologyPanel->translateStepText), 0.0f);
}

void MyFrame::OnReloadSliceLeft(wxCommandEvent& /*event*/)
{
  TranslateSlice(FieldNumber(histologyPanel->translateStepText), 0.0f);
}

void MyFrame::OnReloadSliceUp(wxCommandEvent& /*event*/)
{
  TranslateSlice(0.0f, FieldNumber(histologyPanel->translateStepText));
}

void MyFrame::OnReloadSliceDown(wxCommandEvent& /*event*/)
{
  TranslateSlice(0.0f, -FieldNumber(histologyPanel->translateStepText));
}

namespace {

constexpr double kRadiansPerDegree = 0.0174533;

void TurnCurrentSection(MyFrame& f, double sign)
{
  const int c = f.CurrentSection();
  if (!SectionReady(f, c))
    return;
  f.colorImage = true;
  const double angle = sign * static_cast<double>(FieldNumber(f.histologyPanel->rotateStepText)) * kRadiansPerDegree;
  auto& entry = f.histologyPanel->sectionTransforms[static_cast<size_t>(c)];
  entry = TurnedTransform(entry, StackCentre(f.imageRGB), angle);
  f.mask = MaskFittingStack(f.mask, f.imageRGB);
  f.histologyPanel->AddHistologyImagesToVolume(f.imageRGB, f.mask, c);
  f.ShowChangedStack(true, false, c);
  f.histologyPanel->SetTransformation(c);
}

}  // namespace

void MyFrame::OnReloadSliceCW(wxCommandEvent& /*event*/)
{
  TurnCurrentSection(*this, -1.0);
}

void MyFrame::OnReloadSliceCCW(wxCommandEvent& /*event*/)
{
  TurnCurrentSection(*this, 1.0);
}

// ---------------------------------------------------------------------------
// Mirroring a section's picture file

bool MirrorPictureFileAsked(MyFrame& f, const wxString& file, const wxString& what, bool acrossX)
{
  std::error_code ignored;
  const auto real = std::filesystem::weakly_canonical(std::string(file.utf8_str()), ignored);
  const wxString shown = real.empty() ? file : wxString::FromUTF8(real.string());
  if (!f.AskConfirm(acrossX ? "Flip X" : "Flip Y",
                    "The " + what + "'s picture file is rewritten mirrored:\n" + shown +
                        "\nThe first flip keeps the original as " +
                        wxString::FromUTF8(MirrorBackupPath(std::string(shown.utf8_str()))) + "\nGo on?")) {
    f.Print("", "", "The picture was not flipped", -1);
    return false;
  }
  // The file rewritten is the one the question named, also when `file` is a link to it.
  f.Print("", "", (acrossX ? "Flipping in X-axis " : "Flipping in Y-axis ") + shown, -1);
  std::string error;
  if (!MirrorPyramidFile(Utf8Of(shown), acrossX, error)) {
    f.Print("", "", wxString::FromUTF8(error) + "; the picture is unchanged", -1);
    return false;
  }
  return true;
}

namespace {

void MirrorCurrentSection(MyFrame& f, bool acrossX)
{
  wxBusyCursor busy;
  const int z = f.CurrentSection();
  if (!SectionReady(f, z))
    return;
  // The file is the scanned section itself.
  if (!MirrorPictureFileAsked(f, f.histologyPanel->sectionGrid->GetCellValue(z, 1), "section", acrossX))
    return;
  f.mask = MaskFittingStack(f.mask, f.imageRGB);
  f.histologyPanel->LoadHistologySlice(f.imageRGB, f.mask, z);
  f.ShowChangedStack(false, false, z);
}

}  // namespace

void MyFrame::OnFlipX(wxCommandEvent& /*event*/)
{
  MirrorCurrentSection(*this, true);
}

void MyFrame::OnFlipY(wxCommandEvent& /*event*/)
{
  MirrorCurrentSection(*this, false);
}

// ---------------------------------------------------------------------------
// Moving, deleting and inserting sections

namespace {

// Exchanges the current section with its neighbour one step up (-1) or down
// (+1) the stack; the view follows the moved section.
void MoveCurrentSection(MyFrame& f, int step)
{
  const int z = f.CurrentSection();
  if (!SectionReady(f, z))
    return;
  const auto depth = static_cast<int>(f.imageRGB->GetLargestPossibleRegion().GetSize(2));
  if (z + step < 0 || z + step >= depth)
    return;
  f.mask = MaskFittingStack(f.mask, f.imageRGB);
  if (step < 0)
    f.histologyPanel->MoveSliceUp(z, f.imageRGB, f.mask);
  else
    f.histologyPanel->MoveSliceDown(z, f.imageRGB, f.mask);
  f.ShowChangedStack(false);
  if (f.maskPresent) {
    NewMaskConnector(f);
    f.OpenImageMask();
  }
  f.sliceScrollBar[2]->SetThumbPositionInverse(z + step);
  f.SetAllSlices();
}

}  // namespace

void MyFrame::OnMoveSliceUp(wxCommandEvent& /*event*/)
{
  MoveCurrentSection(*this, -1);
}

void MyFrame::OnMoveSliceDown(wxCommandEvent& /*event*/)
{
  MoveCurrentSection(*this, +1);
}

void MyFrame::OnRemoveTile(wxCommandEvent& /*event*/)
{
  if (!StackReady(*this) || histologyPanel->sectionSpin == nullptr)
    return;
  const int d = histologyPanel->sectionSpin->GetValue();
  const auto depth = static_cast<int>(imageRGB->GetLargestPossibleRegion().GetSize(2));
  if (d < 0 || d >= depth) {
    Print("", "", wxString::Format("Section %d does not exist; nothing was deleted", d), -1);
    return;
  }
  if (depth == 1) {
    Print("", "", "The only section of the stack is not deleted", -1);
    return;
  }
  histologyPanel->RemoveSection(d);
  // The mask loses the same slice before the sizes are compared, so the other
  // sections keep their mask slices.
  if (mask && mask->GetLargestPossibleRegion().GetSize(2) == static_cast<itk::SizeValueType>(depth))
    mask = WithoutSlice(mask.GetPointer(), d);
  imageRGB = WithoutSlice(imageRGB.GetPointer(), d);
  mask = MaskFittingStack(mask, imageRGB);
  const int rows = histologyPanel->sectionGrid->GetNumberRows();
  SetScrollbarRange(sliceScrollBar[2], rows);
  sliceScrollBar[2]->SetThumbPositionInverse(d < rows ? d : d - 1);
  ShowChangedStack(false);
  if (maskPresent) {
    NewMaskConnector(*this);
    OpenImageMask();
  }
}

void MyFrame::OnAddSlice(wxCommandEvent& /*event*/)
{
  const int s = CurrentSection();
  if (!SectionReady(*this, s))
    return;
  const auto depth = static_cast<int>(imageRGB->GetLargestPossibleRegion().GetSize(2));
  Print("", "", "", 0);
  RGBImageType::PixelType white;
  white.Fill(255);
  imageRGB = WithSliceAfter(imageRGB.GetPointer(), s, white);
  Print("", "", "", 50);
  // The new slice gets a table row and a transform of its own, so that slice
  // k stays row k for every later command; its empty file name keeps it white.
  histologyPanel->InsertEmptySection(s);
  if (mask && mask->GetLargestPossibleRegion().GetSize(2) == static_cast<itk::SizeValueType>(depth))
    mask = WithSliceAfter(mask.GetPointer(), s, static_cast<unsigned char>(0));
  mask = MaskFittingStack(mask, imageRGB);
  Print("", "", "", 0);
  NewColourConnector(*this);
  OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  MakeGreyCopy(*this);
  if (maskPresent) {
    NewMaskConnector(*this);
    OpenImageMask();
  }
  FitSectionSelector(*this);
  Render();
  Refresh();
}

void MyFrame::OnClearHistologyTransforms(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  wxBusyCursor busy;
  Print("", "", "Clearing all transformations...", -1);
  histologyPanel->ClearAllTransforms();
  if (histologyLoaded && colorImage && imageRGB &&
      static_cast<int>(imageRGB->GetLargestPossibleRegion().GetSize(2)) == histologyPanel->sectionCount)
    ReloadAll();
}

// ---------------------------------------------------------------------------
// Selection highlight and reference slice

void MyFrame::OnShowSelected(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr || !histologyLoaded || !imageRGB || histologyPanel->sectionSpin == nullptr)
    return;
  ImageConnector<RGBImageType>* colourShown = colorImage ? connectorRGB.get() : nullptr;
  if (!colorImage && !connector)
    return;
  vtkImageData* data = colourShown != nullptr ? colourShown->GetOutput() : connector->GetOutput();
  if (data == nullptr)
    return;
  const int n = histologyPanel->sectionSpin->GetValue();
  // The histology page has no box of its own; the tiling page's box, which
  // fires this command too, decides for both.
  const wxCheckBox* box = tilingPanel != nullptr ? tilingPanel->showSelectedCheck : nullptr;
  if (box != nullptr && box->GetValue()) {
    double bounds[6];
    data->GetBounds(bounds);
    float section[6] = {1000000, 0, 1000000, 0, 0, 0};
    histologyPanel->getBounds(section, n);
    // Without a tile picture for the row the bounds stay at their start values.
    if (section[0] > section[1] || section[2] > section[3])
      return;
    for (int i = 0; i < 4; ++i)
      imageBounds[static_cast<size_t>(i)] = cropBox[static_cast<size_t>(i)] = section[i];
    cropBox[4] = bounds[4];
    cropBox[5] = bounds[5];
    cropBoxEdit = cropBox;
    {
      wxStreamToRichTextRedirector redirect(outputPane, std::cout);
      for (double v : cropBox)
        std::cout << v << " ";
      std::cout << std::endl;
    }
    SetBox();
  } else if (cropBoxShown) {
    ShowBox();  // switches the box off and gives it the whole image again
  } else {
    double bounds[6];
    data->GetBounds(bounds);
    for (int i = 0; i < 6; ++i)
      imageBounds[static_cast<size_t>(i)] = cropBox[static_cast<size_t>(i)] = cropBoxEdit[static_cast<size_t>(i)] =
          bounds[i];
  }
  MyGrid* grid = histologyPanel->sectionGrid;
  const int cols = grid->GetNumberCols();
  for (int r = 0; r < histologyPanel->sectionCount && r < grid->GetNumberRows(); ++r)
    for (int c = 0; c < cols; ++c)
      grid->SetCellBackgroundColour(r, c, *wxWHITE);
  grid->ForceRefresh();
  if (n >= 0 && n < grid->GetNumberRows())
    for (int c = 0; c < cols; ++c)
      grid->SetCellBackgroundColour(n, c, *wxLIGHT_GREY);
  grid->ForceRefresh();
}

void MyFrame::OnChangeRefSlice(wxCommandEvent& /*event*/)
{
  // The colour normalisation's reference slice is the Process page's field.
  if (processPanel != nullptr && processPanel->referenceSliceText != nullptr)
    processPanel->referenceSliceText->SetValue(wxString::Format("%d", CurrentSection()));
}

// ---------------------------------------------------------------------------
// Textured box of the oblique 3D display

void MyFrame::BuildTexturedBox()
{
  if (histologyPanel == nullptr || !renderer[3])
    return;
  TexturedBox& box = histologyPanel->texturedBox;
  if (colorImage && imageRGB && imageRGB->GetLargestPossibleRegion().GetNumberOfPixels() > 0) {
    for (int face = 1; face <= 6; ++face)
      box.Build(face, imageRGB, renderer[3]);
  } else if (!colorImage && image && lookupTable && image->GetLargestPossibleRegion().GetNumberOfPixels() > 0) {
    for (int face = 1; face <= 6; ++face)
      box.Build(face, image, lookupTable, renderer[3]);
  }
}

void MyFrame::CutTexturedBox()
{
  if (histologyPanel == nullptr || !renderer[3])
    return;
  const itk::ImageBase<3>* shown = nullptr;
  if (colorImage && imageRGB && imageRGB->GetLargestPossibleRegion().GetNumberOfPixels() > 0)
    shown = imageRGB;
  else if (!colorImage && image && image->GetLargestPossibleRegion().GetNumberOfPixels() > 0)
    shown = image;
  else
    return;
  TexturedBox& box = histologyPanel->texturedBox;
  for (int face = 1; face <= 6; ++face)
    box.Cut(face, shown, renderer[3], obliquePoint.data(), obliqueNormal.data());
  if (planes && (obliqueMode == 1 || obliqueMode == 2))
    for (int face = 1; face <= 6; ++face)
      if (vtkActor* actor = box.FaceActor(face))
        renderer[3]->AddActor(actor);
  if (outlineToggle != nullptr && outlineToggle->GetValue()) {
    ShowTexturedBoxOutlines(true);
    if (outlineActor)
      outlineActor->SetVisibility(false);
  }
}

void MyFrame::RemoveTexturedBox(bool outlinesToo)
{
  if (histologyPanel == nullptr || !renderer[3])
    return;
  for (int face = 1; face <= 6; ++face)
    if (vtkActor* actor = histologyPanel->texturedBox.FaceActor(face))
      renderer[3]->RemoveActor(actor);
  if (outlinesToo)
    ShowTexturedBoxOutlines(false);
}

void MyFrame::ShowTexturedBoxOutlines(bool shown)
{
  if (histologyPanel == nullptr || !renderer[3])
    return;
  for (int face = 1; face <= 6; ++face)
    if (vtkActor* outline = histologyPanel->texturedBox.OutlineActor(face)) {
      if (shown)
        renderer[3]->AddActor(outline);
      else
        renderer[3]->RemoveActor(outline);
    }
}
