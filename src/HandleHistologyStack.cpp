// Histology page commands on the whole stack: spacing presets, the work
// folder, the colour-to-grey vector, grey conversion and up-sampling. They
// act on the histology page's controls whichever page's button fired them.

#include "Vexalo.h"

#include "DeformableUpsampling.h"
#include "HistologyPanel.h"
#include "Messages.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "SectionLoading.h"
#include "Settings.h"
#include "TextNumbers.h"
#include "TilingPanel.h"
#include "WindowYield.h"

#include <wx/dirdlg.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/utils.h>

#include <cmath>
#include <iostream>

namespace {

int SliceCount(const MyFrame::RGBImageType* volume)
{
  return volume == nullptr ? 0 : static_cast<int>(volume->GetLargestPossibleRegion().GetSize()[2]);
}

void WriteVectorFields(HistologyPanel* page, double polar, double azimuth)
{
  const float v[3] = {static_cast<float>(std::sin(polar) * std::cos(azimuth)),
                      static_cast<float>(std::sin(polar) * std::sin(azimuth)), static_cast<float>(std::cos(polar))};
  wxTextCtrl* fields[3] = {page->vectorRedText, page->vectorGreenText, page->vectorBlueText};
  for (int i = 0; i < 3; ++i)
    fields[i]->SetValue(wxString::Format("%0.4f", v[i]));
}

// A grey volume on the colour volume's grid, unless the current one already
// lies on it (as many voxels in another order is another grid).
void MatchGreyToColour(MyFrame& f)
{
  const auto& region = f.imageRGB->GetLargestPossibleRegion();
  if (f.image && f.image->GetLargestPossibleRegion() == region && f.image->GetBufferedRegion() == region &&
      f.image->GetSpacing() == f.imageRGB->GetSpacing() && f.image->GetOrigin() == f.imageRGB->GetOrigin())
    return;
  auto grey = MyFrame::ImageType::New();
  grey->SetRegions(region);
  grey->SetSpacing(f.imageRGB->GetSpacing());
  grey->SetOrigin(f.imageRGB->GetOrigin());
  grey->SetDirection(f.imageRGB->GetDirection());
  grey->Allocate(true);
  f.image = grey;
}

}  // namespace

void MyFrame::OnDefaultInputSpacing(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  histologyPanel->ApplySpacingPreset(histologyPanel->spacingPresetCombo->GetValue());
}

void MyFrame::OnSetWorkingFolder(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  const auto redirect = RedirectOutputTo(histologyPanel->logTarget);
  // The process's working directory stays where it is: relative paths keep their meaning.
  wxDirDialog chooser(this, "Select Directory", "", wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (chooser.ShowModal() != wxID_OK)
    return;
  const wxString path = chooser.GetPath();
  histologyPanel->workFolderText->SetValue(path);
  std::string folder = Utf8Of(path);
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  registrationOutputFolder = folder;
  registrationInputFolder = folder;
  histologyPanel->workFolderText->SetToolTip(wxGetTranslation(path));
  WriteInit();
}

void MyFrame::OnManualVectorAdjustment(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  if (!vectorAdjustMode) {
    histologyPanel->vectorTheta0 = histologyPanel->vectorTheta;
    histologyPanel->vectorPhi0 = histologyPanel->vectorPhi;
    vectorAdjustMode = true;
    Render();
  } else {
    EndVectorAdjustment();
  }
}

void MyFrame::EndVectorAdjustment()
{
  vectorAdjustMode = false;
  // Both pages carry an "Adjust" toggle for this one mode; neither stays pressed.
  for (wxToggleButton* toggle : {histologyPanel != nullptr ? histologyPanel->vectorAdjustToggle : nullptr,
                                 tilingPanel != nullptr ? tilingPanel->vectorAdjustToggle : nullptr})
    if (toggle != nullptr)
      toggle->SetValue(false);
  // Without a colour volume on display there is nothing to show again.
  if (imageRGB && connectorRGB) {
    OpenImageRGB(Rebuild::DropSurfaces);
    colorImage = true;
  }
  Render();
}

void MyFrame::OnResetVector(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  HistologyPanel* page = histologyPanel;
  page->vectorRedText->SetValue("0.2126");
  page->vectorGreenText->SetValue("0.7152");
  page->vectorBlueText->SetValue("0.0722");
  const ColourToGreyDirection direction = page->VectorFieldDirection();
  page->vectorPhi = direction.phi;
  page->vectorTheta = direction.theta;
  if (vectorAdjustMode)
    Render();
}

void MyFrame::OnOptimizeVector(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  if (SliceCount(imageRGB) < 1) {
    Print("", "", "No colour volume to take the vector from", -1);
    return;
  }
  wxBusyCursor busy;
  const int section = sliceScrollBar[2] != nullptr ? sliceScrollBar[2]->GetThumbPositionInverse() : 0;
  HistologyPanel* page = histologyPanel;
  page->FindOptimalVector(imageRGB, section, page->vectorTheta, page->vectorPhi);
  WriteVectorFields(page, page->vectorTheta, page->vectorPhi);
  if (vectorAdjustMode)
    Render();
}

void MyFrame::OnConvertToGray(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr || !colorImage || !imageRGB)
    return;
  wxBusyCursor busy;
  MatchGreyToColour(*this);
  switch (histologyPanel->ConvertToGray(imageRGB, image)) {
  case GreyConversionResult::ZeroVector:
    wxMessageBox("The colour-to-grey vector has length 0.", "Grey conversion", wxOK | wxICON_WARNING, this);
    return;
  case GreyConversionResult::Failed:
    wxMessageBox("The principal components could not be computed.", "Grey conversion", wxOK | wxICON_WARNING,
                 this);
    return;
  case GreyConversionResult::SizeMismatch:
    Print("", "", "The grey volume does not match the colour volume", -1);
    return;
  case GreyConversionResult::Done:
  case GreyConversionResult::UnknownMethod:
    break;
  }
  connector.reset();
  PointGreyConnectorAt(image);
  colorImage = false;
  {
    OpenImage(Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces | Rebuild::NewGreyWindow);
  }
  Refresh();
  colorImage = false;
  Render();
}

void MyFrame::OnRefineTile(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  HistologyPanel* page = histologyPanel;
  if (settings != nullptr && settings->hisPanel != nullptr) {
    arma::vec& vector = settings->hisPanel->colourVector;
    vector.zeros(3);
    vector[0] = ReadDecimal(Utf8Of(page->vectorRedText->GetValue()));
    vector[1] = ReadDecimal(Utf8Of(page->vectorGreenText->GetValue()));
    vector[2] = ReadDecimal(Utf8Of(page->vectorBlueText->GetValue()));
  }
  Print("", "", "", 0);
  page->SetAllTransformations();
}

void MyFrame::OnUpSample(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr)
    return;
  const int sections = SliceCount(imageRGB);
  if (sections < 1) {
    Print("", "", "No histology stack loaded", -1);
    return;
  }
  wxBusyCursor busy;
  RGBImageType::Pointer upsampled = NewUpsampledVolume(imageRGB);
  YieldBetweenSteps(true);
  std::string error;
  if (!histologyPanel->UpSampleDeformable(imageRGB, upsampled, error)) {
    // The stack stays as it was; the last "reading" line names the file.
    Print("", "", wxString::FromUTF8(error), -1);
    wxMessageBox(wxString::FromUTF8(error), "Up-sampling", wxOK | wxICON_WARNING, this);
    return;
  }
  imageRGB = upsampled;
  connectorRGB = std::make_unique<ImageConnector<RGBImageType>>();
  connectorRGB->SetInput(imageRGB);
  connectorRGB->Update();
  // The mask keeps covering the same sections.
  if (mask && static_cast<int>(mask->GetLargestPossibleRegion().GetSize()[2]) == sections &&
      mask->GetLargestPossibleRegion().GetSize()[0] == imageRGB->GetLargestPossibleRegion().GetSize()[0] &&
      mask->GetLargestPossibleRegion().GetSize()[1] == imageRGB->GetLargestPossibleRegion().GetSize()[1]) {
    mask = UpsampleMask(mask);
    PointMaskConnectorAtMask();
  }
  OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  // Showing the colour volume empties the grey side; the grey copy follows
  // onto the new grid, for the tools that pair it with the mask.
  image = RescaledLuminance(imageRGB);
  // Slice 2i is section i now: the per-section commands would act on the wrong sections.
  if (sections > 1) {
    histologyLoaded = false;
    Print("", "", "The up-sampled stack no longer matches the section table; load the sections again to edit them",
          -1);
  }
}

void MyFrame::OnUpsampleSimple(wxCommandEvent& /*event*/) {}

// Built on the page, these commands have nothing to do.
void MyFrame::OnApplyDeformations(wxCommandEvent& /*event*/) {}
void MyFrame::OnDenoiseHistology(wxCommandEvent& /*event*/) {}
void MyFrame::OnNormalizeColors(wxCommandEvent& /*event*/) {}
void MyFrame::OnNormalizeApply(wxCommandEvent& /*event*/) {}
