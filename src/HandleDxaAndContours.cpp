// The DXA scan open command and the export of the mask's outlines as GeoJSON.
#include "Vexalo.h"

#include "DataLoader.h"
#include "DxaScan.h"
#include "Identifiers.h"
#include "LoadIMGPanel.h"
#include "MaskContours.h"
#include "Messages.h"
#include "MyClasses.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "WindowYield.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <algorithm>
#include <iostream>

void MyFrame::OnOpenDXA(wxCommandEvent& /*event*/)
{
  StopScrollSlices();
  const wxString path =
      ChooseFile("Open File", "", "img Files (*.img)|*.img|VTK Files (*.vtk)|*.vtk|", false);
  if (path.empty())
    return;
  lastDialogPath = path;
  if (wxFileName(path).GetExt() != "img") {
    Refresh();
    return;
  }

  auto* dialog = new LoadIMGPanel("");
  dialog->ShowModal();
  const wxString scanType = dialog->scanTypeBox->GetValue();
  const wxString modality = dialog->modalityBox->GetValue();
  const bool done = dialog->done;
  dialog->Destroy();
  if (!done)
    return;
  // The scan-type box takes typed text; a name the factor table does not know
  // would give values without meaning, so nothing is opened.
  const std::optional<float> factor = DxaScaleFactor(scanType, modality);
  if (!factor) {
    ShowErrorBox("Error", "Unknown scan type \"" + scanType + "\": choose one of the listed scan types.");
    return;
  }
  Print("", "", "Opening DXA image " + path, -1);
  OpenDXAFile(path, *factor);
  Refresh();
}

bool MyFrame::OpenDXAFile(wxString path, float factor)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  // The scan is read before anything is released, so that a broken file
  // leaves the shown image and its mask as they were.
  ReadIMG reader;
  reader.outputPane = outputPane;
  if (!reader.Read(path, factor)) {
    ReportFileError("Cannot open " + path + ": " + wxString::FromUTF8(reader.error));
    return false;
  }

  // The scan is the x-z plane of a volume one voxel deep, so that the coronal
  // view shows all of it.
  const auto scanSize = reader.image->GetLargestPossibleRegion().GetSize();
  auto volume = ImageType::New();
  volume->SetRegions(ImageType::RegionType(ImageType::SizeType{{scanSize[0], 1, scanSize[1]}}));
  const double spacing[3] = {reader.image->GetSpacing()[0], 1.0, reader.image->GetSpacing()[1]};
  volume->SetSpacing(spacing);
  volume->Allocate();
  const float* scan = reader.image->GetBufferPointer();
  std::copy(scan, scan + scanSize[0] * scanSize[1], volume->GetBufferPointer());

  YieldBetweenSteps(true);
  PrepareForNewImage();
  OpenedVolume opened;
  opened.grey = volume;
  if (!InstallVolume(std::move(opened), path))
    return false;
  ClearUndo();
  Print(path, "", "Done", -1);
  return true;
}

void MyFrame::OnSaveContourMask(wxCommandEvent& /*event*/)
{
  const wxString path = ChooseFile("Save Mask as Contour", "",
                                   "GeoJSON Files (*.geojson)|*.geojson|All Files (*.*)|*.*", true);
  if (!path.empty())
    SaveContourMask(path);
}

bool MyFrame::SaveContourMask(const wxString& path)
{
  if (!mask) {
    ReportFileError("No mask to save as contours.");
    return false;
  }
  wxBusyCursor busy;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  // The offsets place the outlines in a larger picture, in its pixels.
  double offsetX = 0.0, offsetY = 0.0;
  if (settings != nullptr && settings->segPanel != nullptr) {
    if (settings->segPanel->offsetX != nullptr)
      offsetX = SettingDecimal(settings->segPanel->offsetX->GetValue());
    if (settings->segPanel->offsetY != nullptr)
      offsetY = SettingDecimal(settings->segPanel->offsetY->GetValue());
  }
  if (sliceScrollBar[2] != nullptr)
    slice[2] = sliceScrollBar[2]->GetThumbPositionInverse();
  const MaskContours contours =
      TraceMaskContours(mask, static_cast<unsigned>(std::max(0, slice[2])), offsetX, offsetY);
  std::cout << "Found " << contours.outlineCount << " contours." << std::endl;
  std::string error;
  if (!WriteGeoJson(NarrowPath(path), contours, error)) {
    ReportFileError(path + ": " + wxString::FromUTF8(error));
    return false;
  }
  std::cout << "GeoJSON written successfully." << std::endl;
  return true;
}
