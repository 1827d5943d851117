// Opening and saving images, colour volumes, masks and time series from the
// main window: the File menu, dropped files and the command-line file.
//
// Every opener reads into locals first and replaces the image set only after
// the file has been read, so a cancelled dialog or an unreadable file leaves
// the shown image and its mask in place. A failure never ends in "Done".

#include "Vexalo.h"

#include "ChildProcess.h"
#include "DataLoader.h"
#include "DicomFrames.h"
#include "DicomSegmentation.h"
#include "DisplayHelpers.h"
#include "FileChoices.h"
#include "FileDispatch.h"
#include "FileReplacement.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "ImageProcessing.h"
#include "FilterAbort.h"
#include "ImageWriters.h"
#include "ImagesLetGo.h"
#include "SaveWithCancel.h"
#include "LabelFilters.h"
#include "LabelSurface.h"
#include "UndoStack.h"
#include "LoadMaskPanel.h"
#include "MaskImport.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "OpenRoom.h"
#include "Orientation.h"
#include "PageControls.h"
#include "ProcessCommandSteps.h"
#include "PyramidBMP.h"
#include "SegmentPanel.h"
#include "SystemMemory.h"
#include "WindowYield.h"

#include <wx/choicdlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <optional>
#include <type_traits>

namespace {

const char* const kOpenVolumeWildcard =
    "All Files (*.*)|*.*|DICOM Files (*.dcm)|*.dcm|MetaImage Files (*.mha;*.mhd)|*.mha;*.mhd|VTK Files "
    "(*.vtk)|*.vtk|NIfTI Files (*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|NRRD/NHDR Files (*.nrrd;*.nhdr)|*.nrrd;*.nhdr|"
    "TIFF Files (*.tif;*.tiff)|*.tif;*.tiff|PNG Files (*.png)|*.png|JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|BMP Files "
    "(*.bmp)|*.bmp|GZ Files (*.gz)|*.gz|Whole-slide Images (*.svs;*.vms;*.vmu;*.ndpi;*.scn;*.mrxs;*.svslide)|*.svs;"
    "*.vms;*.vmu;*.ndpi;*.scn;*.mrxs;*.svslide|Video Files (*.avi;*.mp4;*.mpeg;*.mpg;*.wmv;*.mov)|*.avi;*.mp4;*.mpeg;"
    "*.mpg;*.wmv;*.mov";

const char* const kOpenColourWildcard =
    "All Files (*.*)|*.*|Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files "
    "(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|GZ Files "
    "(*.gz)|*.gz|Tiff Files (*.tif;*.tiff)|*.tif;*.tiff|PNG Files (*.png)|*.png|JPEG Files (*.jpg;*.jpeg)|*.jpg;"
    "*.jpeg|BMP Files (*.bmp)|*.bmp|DICOM Files (*.dcm) | *.dcm|Aperio Files (*.svs) | *.svs|Hamamatsu Files "
    "(*.vms;*.vmu;*.ndpi) | *.vms;*.vmu;*.ndpi|Leica Files (*.scn) | *.scn|MIRAX Files (*.mrxs) | *.mrxs|Sakura "
    "Files (*.svslide) | *.svslide|Audio Video Interleave Files (*.avi) | *.avi|MPEG-4 Video Files (*.mp4) | "
    "*.mp4|Moving Picture Experts Group Video Files (*.mpeg;*.mpg)|*.mpeg;*.mpg|Windows Media Video Files (*.wmv) | "
    "*.wmv|QuickTime Video Files (*.mov) | *.mov|";

const char* const kOpenMaskWildcard =
    "All Files (*.*)|*.*|Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files "
    "(*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files "
    "(*.tif;*.tiff)|*.tif;*.tiff|PNG Files (*.png)|*.png|JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|BMP Files "
    "(*.bmp)|*.bmp|GZ Files (*.gz)|*.gz|DICOM Segmentation Files (*.dcm)|*.dcm";

const char* const kVolumeFilters =
    "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files (*.nii;*.hdr;*.img)|"
    "*.nii;*.hdr;*.img|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files (*.tif;*.tiff)|*.tif;*.tiff|"
    "NIfTI Compressed Files (*.nii.gz)|*.nii.gz|All Files (*.*)|*.*";

// A single mask may also go into a DICOM Segmentation file.
wxString MaskSaveFilters()
{
  wxString filters(kVolumeFilters);
  filters.Replace("All Files (*.*)|*.*", "DICOM Segmentation Files (*.dcm)|*.dcm|All Files (*.*)|*.*");
  return filters;
}

// A ".dcm" name (any case) asks for a DICOM file.
bool NamesDicomFile(const std::string& path)
{
  return LowerCaseBytes(ExtensionOrWholePath(path)) == "dcm";
}

const char* const kSeriesFilters =
    "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|NIfTI Files (*.nii;*.hdr;*.img)|*.nii;*.hdr;*.img|NRRD Files "
    "(*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|NIfTI Compressed Files (*.nii.gz)|*.nii.gz|All Files (*.*)|*.*";

const char* const kResampledFilters =
    "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files (*.nii;*.hdr;*.img)|"
    "*.nii;*.hdr;*.img|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files (*.tif;*.tiff)|*.tif;*.tiff|"
    "All Files (*.*)|*.*";

// The filter list that offers the last used extension first, or `fallback`.
wxString FiltersLastExtensionFirst(const std::string& extension, const wxString& fallback)
{
  struct Entry {
    const char* key;
    const char* filters;
  };
  static const Entry entries[] = {
      {"vtk", "VTK Files (*.vtk)|*.vtk|Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|NIfTI Files (*.nii)|*.nii|"
              "NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files (*.tif;*.tiff)|*.tif;*.tiff"},
      {"mha", "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files (*.nii)|*.nii|"
              "NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files (*.tif;*.tiff)|*.tif;*.tiff"},
      {"mhd", "Meta Files (*.mhd)|*.mhd|Meta Files (*.mha)|*.mha|VTK Files (*.vtk)|*.vtk|NIfTI Files (*.nii)|*.nii|"
              "NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files (*.tif;*.tiff)|*.tif;*.tiff"},
      {"nii", "NIfTI Files (*.nii)|*.nii|VTK Files (*.vtk)|*.vtk|Meta Files (*.mha)|*.mha|Meta Files (*.mhd)|*.mhd|"
              "NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Tiff Files (*.tif;*.tiff)|*.tif;*.tiff"},
      {"tif", "Tiff Files (*.tif;*.tiff)|*.tif;*.tiff|VTK Files (*.vtk)|*.vtk|Meta Files (*.mha)|*.mha|Meta Files "
              "(*.mhd)|*.mhd|NIfTI Files (*.nii)|*.nii|NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr"},
      {"nrrd", "NRRD Files (*.nrrd)|*.nrrd|NHDR Files (*.nhdr)|*.nhdr|Meta Files (*.mha)|*.mha|Meta Files "
               "(*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files (*.nii)|*.nii|Tiff Files (*.tif;*.tiff)|*.tif;"
               "*.tiff|All Files (*.*)|*.*"},
      {"nhdr", "NHDR Files (*.nhdr)|*.nhdr|NRRD Files (*.nrrd)|*.nrrd|Meta Files (*.mha)|*.mha|Meta Files "
               "(*.mhd)|*.mhd|VTK Files (*.vtk)|*.vtk|NIfTI Files (*.nii)|*.nii|Tiff Files (*.tif;*.tiff)|*.tif;"
               "*.tiff|All Files (*.*)|*.*"},
  };
  for (const Entry& e : entries)
    if (extension == e.key)
      return e.filters;
  return fallback;
}

bool HasVoxels(const itk::ImageBase<3>* volume)
{
  return volume != nullptr && volume->GetBufferedRegion().GetNumberOfPixels() > 0;
}

bool HasVoxels(const itk::ImageBase<4>* series)
{
  return series != nullptr && series->GetBufferedRegion().GetNumberOfPixels() > 0;
}

// The image set's 4D reference: the colour series when one is loaded, else the grey series.
const itk::ImageBase<4>* ReferenceSeries(const MyFrame& f)
{
  if (f.isRGB4D && f.imageRGB4D)
    return f.imageRGB4D.GetPointer();
  if (f.is4D && f.image4D)
    return f.image4D.GetPointer();
  return nullptr;
}

}  // namespace

wxString ReadFailureText(const wxString& path, const std::string& error)
{
  if (IsCancelledReadText(error))
    return wxString::FromUTF8(error);
  // A missing file is said as such, not as whatever a reader made of it.
  const std::string reason =
      wxFileExists(path) || wxDirExists(path) ? PlainReadError(error) : std::string("there is no such file");
  return "Cannot read " + path + ": " + wxString::FromUTF8(reason) + ".";
}

bool FolderHoldsDicomFiles(const std::string& folder)
{
  namespace fs = std::filesystem;
  std::error_code failed;
  for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed)) {
    if (!entry->is_regular_file(failed))
      continue;
    const std::string name = LowerCaseBytes(entry->path().filename().string());
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dcm") == 0)
      return true;
    char mark[132] = {};
    std::ifstream file(entry->path(), std::ios::binary);
    if (file.read(mark, sizeof mark) && std::memcmp(mark + 128, "DICM", 4) == 0)
      return true;
  }
  return false;
}

FolderDialogSetup FolderDialogFor(const wxString& lastFolder, bool save)
{
  FolderDialogSetup setup;
  // Started in a folder, the dialog takes a typed path; without one it shows
  // recent files, where it does not.
  setup.start = !lastFolder.empty() && wxDirExists(lastFolder) ? lastFolder : wxGetCwd();
  if (save) {
    std::filesystem::path start(NarrowPath(setup.start));
    while (start.has_parent_path() && start != start.parent_path() && FolderHoldsDicomFiles(start.string()))
      start = start.parent_path();
    setup.start = wxString(start.string().c_str(), wxConvLibc);
  }
  // Without wxDD_DIR_MUST_EXIST the dialog lets the user make a new folder.
  setup.style = save ? wxDD_DEFAULT_STYLE : wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST;
  return setup;
}

// ---------------------------------------------------------------------------
// Questions and messages

wxString MyFrame::ChooseFile(const wxString& title, const wxString& defaultName, const wxString& wildcard, bool save)
{
  wxString chosen;
  if (fileQuestions.file) {
    chosen = fileQuestions.file(title, defaultName, wildcard, save);
  } else {
    const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // A full path proposed as the name opens the dialog in its folder.
    const wxFileName proposed(defaultName);
    wxFileDialog dialog(this, title, proposed.GetPath(), proposed.GetFullName(), wildcard, style);
    // The filter shown is the one of the name proposed, not the first of the list.
    if (save && !defaultName.empty())
      dialog.SetFilterIndex(FilterIndexForName(std::string(wildcard.utf8_str()), NarrowPath(proposed.GetFullName())));
    if (dialog.ShowModal() == wxID_OK)
      chosen = dialog.GetPath();
  }
  // A typed name that already ends in the filter's extension does not get it twice.
  if (save && !chosen.empty())
    chosen = wxString(WithoutDoubledExtension(NarrowPath(chosen)).c_str(), wxConvLibc);
  return chosen;
}

wxString MyFrame::ChooseFolder(const wxString& title, bool save)
{
  wxString chosen;
  if (fileQuestions.folder) {
    chosen = fileQuestions.folder(title);
  } else {
    const FolderDialogSetup setup = FolderDialogFor(lastFolder, save);
    wxDirDialog dialog(this, title, setup.start, setup.style);
    if (dialog.ShowModal() == wxID_OK)
      chosen = dialog.GetPath();
  }
  if (!chosen.empty())
    lastFolder = chosen;
  return chosen;
}

int MyFrame::AskChoice(const wxString& caption, const wxString& message, const wxArrayString& choices)
{
  if (fileQuestions.choice)
    return fileQuestions.choice(caption, message, choices);
  wxSingleChoiceDialog dialog(this, message, caption, choices);
  return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
}

bool MyFrame::AskConfirm(const wxString& caption, const wxString& message, long style)
{
  if (fileQuestions.confirm)
    return fileQuestions.confirm(caption, message);
  wxMessageDialog dialog(nullptr, message, caption, style);
  const int answer = dialog.ShowModal();
  return answer == wxID_OK || answer == wxID_YES;
}

void MyFrame::ShowErrorBox(const wxString& caption, const wxString& message)
{
  Print("", "", message, -1);
  if (fileQuestions.notify) {
    fileQuestions.notify(caption, message);
    return;
  }
  wxMessageDialog dialog(this, message, caption, wxOK | wxICON_ERROR);
  dialog.ShowModal();
}

MaskCombine MyFrame::AskMaskCombine()
{
  if (fileQuestions.combine)
    return fileQuestions.combine();
  auto* dialog = new LoadMaskPanel("Combine masks");
  const int answer = dialog->ShowModal();
  MaskCombine mode = MaskCombine::Cancel;
  // Closing the dialog without "Done" keeps the current mask.
  if (answer == wxID_OK) {
    if (dialog->addRadio->GetValue())
      mode = MaskCombine::Add;
    else if (dialog->overwriteRadio->GetValue())
      mode = MaskCombine::Overwrite;
    else
      mode = MaskCombine::Replace;
  }
  dialog->Destroy();
  return mode;
}

void MyFrame::ReportFileError(const wxString& message)
{
  // A command the user gave says why it failed where it cannot be missed;
  // a read the user cancelled is no failure, and is only noted.
  if (userCommands > 0 && !IsCancelledReadText(std::string(message.utf8_str()))) {
    ShowErrorBox("Error", message);
    return;
  }
  Print("", "", message + "\n", -1);
}

// ---------------------------------------------------------------------------
// Shared steps of the openers

bool MyFrame::ReleaseImageSet()
{
  if (!MayDiscardUnsaved())
    return false;
  // What was not saved goes with the images.
  unsavedImage = unsavedMask = false;
  sourceGrid = seriesSourceGrid = SourceGrid();
  sourceFacts = SourceFacts();
  imageFrameOfReference.clear();
  imageDicomFiles.clear();
  imageStudyUid.clear();
  imagePatientAndStudy.clear();
  madeUpFrameOfReference.clear();
  is4D = isRGB4D = false;
  image = ImageType::New();
  imageRGB = RGBImageType::New();
  mask = nullptr;
  image4D = nullptr;
  imageRGB4D = nullptr;
  mask4D = nullptr;
  maskTimepoint = -1;
  currentTimepoint = 0;
  timepointMeshes.clear();
  // The read-out of a voxel of the images that go goes with them.
  if (statusBar != nullptr)
    statusBar->SetStatusText("", 1);
  // Whatever comes next is no section stack until the stack loader says so.
  histologyLoaded = false;
  return true;
}

void MyFrame::ResetSliceViewMode()
{
  obliqueMode = 0;
  if (obliqueButton != nullptr) {
    obliqueButton->SetBitmap(bmpReslice);
    obliqueButton->SetBitmapPosition(wxLEFT);
    obliqueButton->SetToolTip(wxGetTranslation("Oblique view"));
  }
}

// The time panel and the two series exports follow what was opened: shown
// and enabled for a series of `frames` time points, hidden for a single volume (0).
void MyFrame::ShowTimePanel(int frames)
{
  if (fileMenu != nullptr) {
    fileMenu->Enable(ID_SAVE_TIME_SEQUENCE, frames > 0);
    // The masks only once there is a mask (the mask saves enable it then).
    fileMenu->Enable(ID_SAVE_TIME_SEQUENCE_MASK, frames > 0 && maskPresent && mask);
  }
  if (frames > 0 && timeScrollBar != nullptr) {
    timeScrollBar->SetScrollbar(0, 1, frames, std::min(10, frames));
    timeScrollBar->SetToolTip(wxString::Format("%d of %d", 1, timeScrollBar->GetRange()));
  }
  // Only a change of the strip moves the views; refreshing them otherwise
  // drew the scene being replaced in every view before the new one.
  if (timeStrip != nullptr && timeStrip->IsShown() != (frames > 0)) {
    timeStrip->Show(frames > 0);
    Refresh();
  }
}

void MyFrame::PrepareForNewImage()
{
  // Landmarks and the legend belong to the image being replaced.
  if (colorLegend && renderer[3])
    renderer[3]->RemoveActor2D(colorLegend);
  landmarks.clear();
}

MyFrame::ImageType::Pointer MyFrame::CorrectOrientation(ImageType::Pointer volume)
{
  // The toolkit's warnings go to standard output; the user sees them in the pane.
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  return OrientToIdentity<ImageType>(std::move(volume));
}

SecondScan MyFrame::CorrectOrientation(SecondScan volume)
{
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  return SecondScanOnIdentity(std::move(volume));
}

MyFrame::MaskType::Pointer MyFrame::CorrectOrientation(MaskType::Pointer volume)
{
  return OrientToIdentity<MaskType>(std::move(volume));
}

MyFrame::RGBImageType::Pointer MyFrame::CorrectOrientation(RGBImageType::Pointer volume)
{
  return OrientToIdentity<RGBImageType>(std::move(volume));
}

// ---------------------------------------------------------------------------
// Volume openers

namespace {

// False (reported) when the volume cannot be turned to the identity
// direction; `grid` receives the grid it was read in.
template <typename TPointer>
bool OrientOrReport(MyFrame& f, TPointer& volume, const wxString& path, SourceGrid& grid)
{
  try {
    grid = SourceGridOf<3>(volume.GetPointer());
    volume = f.CorrectOrientation(std::move(volume));
  } catch (const std::exception& e) {
    f.ReportFileError("Cannot open " + path + ": " + wxString::FromUTF8(e.what()));
    return false;
  }
  return true;
}

// The same for a time series, whose frames are turned alike.
template <typename TSeries>
bool OrientSeriesOrReport(MyFrame& f, typename TSeries::Pointer& series, const wxString& path, SourceGrid& grid)
{
  try {
    grid = SourceGridOf<4>(series.GetPointer());
    series = OrientSeriesToIdentity<TSeries>(std::move(series));
  } catch (const std::exception& e) {
    f.ReportFileError("Cannot open " + path + ": " + wxString::FromUTF8(e.what()));
    return false;
  }
  return true;
}

}  // namespace

bool MyFrame::InstallVolume(OpenedVolume opened, const wxString& path)
{
  const bool grey = opened.kind == VolumeKind::Grey;
  if (!opened.oriented) {
    const bool turned = grey ? OrientOrReport(*this, opened.grey, path, opened.grid) &&
                                   (!opened.greySeries || OrientSeriesOrReport<Image4DType>(
                                                              *this, opened.greySeries, path, opened.seriesGrid))
                             : OrientOrReport(*this, opened.colour, path, opened.grid) &&
                                   (!opened.colourSeries || OrientSeriesOrReport<RGBImage4DType>(
                                                                *this, opened.colourSeries, path, opened.seriesGrid));
    if (!turned)
      return false;
  }
  // The image set that goes is let go of beside the window once the new one is shown.
  ImagesLetGo old(*this);
  if (!ReleaseImageSet())
    return false;
  PrepareForNewImage();
  sourceGrid = opened.grid;
  seriesSourceGrid = opened.seriesGrid;
  sourceFacts = opened.facts;
  if (!sourceFacts.note.empty())
    Print("", "", wxString::FromUTF8(sourceFacts.note), -1);
  const itk::ImageBase<4>* series = grey ? static_cast<const itk::ImageBase<4>*>(opened.greySeries.GetPointer())
                                         : static_cast<const itk::ImageBase<4>*>(opened.colourSeries.GetPointer());
  const int frames = series != nullptr ? static_cast<int>(series->GetLargestPossibleRegion().GetSize(3)) : 0;
  if (grey) {
    image = opened.grey;
    image4D = opened.greySeries;
    is4D = frames > 0;
  } else {
    imageRGB = opened.colour;
    imageRGB4D = opened.colourSeries;
    isRGB4D = frames > 0;
  }
  timepointMeshes.assign(static_cast<size_t>(frames), {});
  {
    // The steps of the rebuild each ask for the views to be drawn; drawn
    // once, below, the window stands still for one drawing instead of five.
    const RenderBatch batch;
    ResetSliceViewMode();
    ShowTimePanel(frames);
    if (grey) {
      processing::ShowGrey(*this, Rebuild::NewImage);
    } else {
      processing::ShowColour(*this,
                             Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
      // A colour image can always be saved.
      if (fileMenu != nullptr)
        fileMenu->Enable(ID_SAVE_VOLUME, true);
    }
  }
  RenderViewsInTurns(*this);
  old.Free();
  return true;
}

bool MyFrame::OpenFile(wxString path)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  std::string extension, error;
  // Read onto the identity direction, so that the volume is never held twice.
  OpenedVolume opened;
  opened.grey = DataLoader::LoadImage(path, extension, &error, &opened.facts, &opened.grid);
  if (!opened.grey) {
    ReportFileError(ReadFailureText(path, error));
    return false;
  }
  opened.oriented = true;
  return InstallVolume(std::move(opened), path);
}

// Reads a time series and its first frame (pictures get unit spacing), both
// turned to the identity direction; a failure is reported and leaves both
// pointers null.
template <typename TSeries, typename TFrame>
bool MyFrame::ReadSeriesAndFirstFrame(const wxString& path, typename TSeries::Pointer& series,
                                      typename TFrame::Pointer& first, SourceGrid& grid, SourceFacts* facts)
{
  const std::string narrow = NarrowPath(path);
  std::string error;
  series = ReadImageFile<TSeries>(narrow, error, facts);
  if (series) {
    lastFileExtension = ExtensionOrWholePath(narrow);
    if (IsPictureExtension(lastFileExtension)) {
      typename TSeries::SpacingType unit;
      unit.Fill(1.0);
      series->SetSpacing(unit);
    }
    // The frames are shown like the same volume opened alone: on the identity direction.
    if (!OrientSeriesOrReport<TSeries>(*this, series, path, grid)) {
      series = nullptr;
      return false;
    }
    first = improc::ExtractFrame<TSeries, TFrame>(series, 0);
    if (!first)
      error = "the file holds no time point";
  }
  if (!first) {
    series = nullptr;
    ReportFileError(ReadFailureText(path, error));
    return false;
  }
  return true;
}

bool MyFrame::OpenFile4D(wxString path)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  Print(path, "", "", -1);
  OpenedVolume opened;
  if (!ReadSeriesAndFirstFrame<Image4DType, ImageType>(path, opened.greySeries, opened.grey, opened.seriesGrid,
                                                        &opened.facts))
    return false;
  opened.grid = FrameGridOf(opened.seriesGrid);
  opened.oriented = true;
  return InstallVolume(std::move(opened), path);
}

bool MyFrame::OpenColorFile(wxString path)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  const std::string narrow = NarrowPath(path);
  std::string error;
  RGBImageType::Pointer loaded;
  ImageFileInfo info;
  std::string probeError;
  // A colour NIfTI file's codes and units go back into the file it is saved to.
  SourceFacts facts;
  if (ProbeImageFile(narrow, info, probeError) == ProbeResult::Ok && IsThreePlaneColourFile(info)) {
    if (MaskType::Pointer planes = ReadImageFile<MaskType>(narrow, error))
      loaded = ColourSliceFromPlanes(planes);
  } else {
    loaded = ReadImageFile<RGBImageType>(narrow, error, &facts);
  }
  if (!loaded) {
    ReportFileError(ReadFailureText(path, error));
    return false;
  }
  lastFileExtension = ExtensionOrWholePath(narrow);
  if (IsPictureExtension(lastFileExtension)) {
    RGBImageType::SpacingType unit;
    unit.Fill(1.0);
    loaded->SetSpacing(unit);
  }
  OpenedVolume opened;
  opened.kind = VolumeKind::Colour;
  opened.colour = loaded;
  opened.facts = facts;
  return InstallVolume(std::move(opened), path);
}

bool MyFrame::OpenColorFile4D(wxString path)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  OpenedVolume opened;
  opened.kind = VolumeKind::Colour;
  if (!ReadSeriesAndFirstFrame<RGBImage4DType, RGBImageType>(path, opened.colourSeries, opened.colour,
                                                            opened.seriesGrid, &opened.facts))
    return false;
  opened.grid = FrameGridOf(opened.seriesGrid);
  opened.oriented = true;
  return InstallVolume(std::move(opened), path);
}

namespace {

// A file of four axes whose fourth holds the colour channels, read with
// values of `TChannels`' type and shown as the colour volume; a file that
// cannot be read or has too few channels is reported and replaces nothing.
template <typename TChannels>
bool OpenChannelsAsColour(MyFrame& f, const wxString& path)
{
  const MyFrame::OpenAgreement agreement(f);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  wxStreamToRichTextRedirector redirect(f.outputPane, std::cout);
  std::string error;
  MyFrame::RGBImageType::Pointer colour;
  if (typename TChannels::Pointer channels = ReadImageFile<TChannels>(NarrowPath(path), error)) {
    colour = ColourVolumeFromChannels(channels.GetPointer());
    if (!colour)
      error = "the fourth axis holds fewer than three colour channels";
  }
  if (!colour) {
    f.ReportFileError(ReadFailureText(path, error));
    return false;
  }
  MyFrame::OpenedVolume opened;
  opened.kind = MyFrame::VolumeKind::Colour;
  opened.colour = colour;
  return f.InstallVolume(std::move(opened), path);
}

// Whether a file from outside is a DICOM Segmentation, asked of the reader.
// A reader that cannot tell (it could not start, died or stalled on the file,
// or the user cancelled) ends the open, told as any refused read is.
enum class SegmentationProbe { Yes, No, Refused };
SegmentationProbe ProbeSegmentation(MyFrame& f, const wxString& path)
{
  ChildFailure failure;
  if (IsDicomSegmentationInReader(NarrowPath(path), failure))
    return SegmentationProbe::Yes;
  if (failure.text.empty())
    return SegmentationProbe::No;
  f.ReportFileError(ReadFailureText(path, failure.text));
  return SegmentationProbe::Refused;
}

}  // namespace

bool MyFrame::OpenAsRGB(wxString path)
{
  return OpenChannelsAsColour<Mask4DType>(*this, path);
}

bool MyFrame::OpenFloatAsRGB(wxString path)
{
  return OpenChannelsAsColour<Image4DType>(*this, path);
}

bool MyFrame::OpenImageFromFile(wxString path, ShortImageType* target)
{
  wxBusyCursor busy;
  std::string error;
  // The read volume lies in the reader's block, so the one copy made is the
  // copy into the target, which keeps its identity and its direction.
  ShortImageType::Pointer read = ReadImageFile<ShortImageType>(NarrowPath(path), error);
  if (!read) {
    std::cerr << "ExceptionObject caught !" << std::endl << error << std::endl;
    ReportFileError(ReadFailureText(path, error));
    return false;
  }
  DeepCopy<ShortImageType>(read, target);
  return true;
}

// ---------------------------------------------------------------------------
// Masks

bool MyFrame::AddMask(wxString path)
{
  const std::string narrow = NarrowPath(path);
  if (NamesDicomFile(narrow)) {
    const SegmentationProbe segmentation = ProbeSegmentation(*this, path);
    if (segmentation == SegmentationProbe::Refused)
      return false;
    if (segmentation == SegmentationProbe::Yes)
      return OpenDicomSegmentation(path);
  }
  ImageFileInfo info;
  std::string error;
  const ProbeResult probe = ProbeImageFile(narrow, info, error);
  if (probe == ProbeResult::NoReader) {
    std::cerr << "Could not create an ImageIO" << std::endl;
    Print("", "", "Could not create an ImageIO", -1);
    return false;
  }
  if (probe == ProbeResult::Failed) {
    ReportFileError(ReadFailureText(path, error));
    return false;
  }

  const itk::ImageBase<4>* reference = ReferenceSeries(*this);
  if (info.dimensions == 4 && reference != nullptr) {
    Mask4DType::Pointer series = ReadImageFile<Mask4DType>(narrow, error);
    if (!series) {
      ReportFileError(ReadFailureText(path, error));
      return false;
    }
    // Turned like the image series, so that both run the same way.
    SourceGrid grid;
    if (!OrientSeriesOrReport<Mask4DType>(*this, series, path, grid))
      return false;
    // The whole series is compared before anything is replaced.
    if (series->GetLargestPossibleRegion().GetSize() != reference->GetLargestPossibleRegion().GetSize()) {
      ReportFileError("The mask series " + path + " does not have the size of the image series; the mask is kept.");
      return false;
    }
    series->SetOrigin(reference->GetOrigin());
    series->SetSpacing(reference->GetSpacing());
    series->SetDirection(reference->GetDirection());
    mask4D = series;
    const int t = timeScrollBar != nullptr ? timeScrollBar->GetThumbPosition() : currentTimepoint;
    SetTimepointMask(t);
    connectorMask.reset();
    PointMaskConnectorAtMask();
    OpenImageMask();
    Render();
    return true;
  }

  SourceFacts facts;
  MaskType::Pointer read = ReadImageFile<MaskType>(narrow, error, &facts);
  if (!read) {
    std::cerr << "ExceptionObject caught !" << std::endl << error << std::endl;
    ReportFileError(ReadFailureText(path, error));
    return false;
  }
  // The mask is placed as its header says; a header of two placements says which.
  if (!facts.note.empty())
    Print("", "", wxString::FromUTF8(facts.note), -1);
  return InstallMask(std::move(read));
}

bool MyFrame::FeedMask(MaskType::Pointer newMask)
{
  if (!newMask)
    return false;
  return InstallMask(std::move(newMask));
}

bool MyFrame::InstallMask(MaskType::Pointer newMask)
{
  const itk::ImageBase<3>* reference = colorImage ? static_cast<const itk::ImageBase<3>*>(imageRGB.GetPointer())
                                                  : static_cast<const itk::ImageBase<3>*>(image.GetPointer());
  if (!imageShown || !HasVoxels(reference)) {
    ReportFileError("A mask needs an image to lie on; open the image first.");
    return false;
  }
  try {
    // Turning a large mask onto the image's grid (a mirror or a resampling
    // of every voxel) goes beside the window; the mask is nobody else's yet.
    WorkBesideWindow([&] {
      newMask = CorrectOrientation(std::move(newMask));
      newMask = PlaceMaskOnGrid(std::move(newMask), reference);
    });
  } catch (const std::exception& e) {
    ReportFileError("Cannot place the mask on the image: " + wxString::FromUTF8(e.what()));
    return false;
  }

  const bool maskOnGrid =
      mask && mask->GetLargestPossibleRegion().GetSize() == newMask->GetLargestPossibleRegion().GetSize();
  // The new mask takes the place of one shown, unless it is combined into it.
  bool replacesShownMask = maskPresent;
  if (maskPresent && maskOnGrid) {
    const MaskCombine mode = AskMaskCombine();
    if (mode == MaskCombine::Cancel)
      return false;
    replacesShownMask = mode == MaskCombine::Replace;
    SaveForUndo(false, false, true, false, false);
    if (mode != MaskCombine::Replace) {
      // Combined into the new mask, beside the window: the shown one is only read.
      wxBusyCursor busy;
      const MaskType* current = mask.GetPointer();
      MaskType* incoming = newMask.GetPointer();
      WorkBesideWindow([current, incoming, mode] { CombineMasks(current, incoming, mode); });
    }
  }
  mask = newMask;

  if (const itk::ImageBase<4>* series = ReferenceSeries(*this)) {
    if (!mask4D) {
      mask4D = Mask4DType::New();
      mask4D->SetRegions(series->GetLargestPossibleRegion());
      mask4D->SetOrigin(series->GetOrigin());
      mask4D->SetSpacing(series->GetSpacing());
      mask4D->SetDirection(series->GetDirection());
      mask4D->Allocate(true);
    }
    const int t = timeScrollBar != nullptr ? timeScrollBar->GetThumbPosition() : currentTimepoint;
    SetMaskInTimepoint(t);
    maskTimepoint = t;
  }
  connectorMask.reset();
  PointMaskConnectorAtMask();
  // The label list offers at least every label the mask holds. A mask that
  // replaced the one shown brings its own labels: the list ends at its
  // highest, so that the labels of the mask before (and a selection among
  // them) do not stay; an empty one leaves the list as it is.
  if (segmentPanel != nullptr && mask && mask->GetBufferPointer() != nullptr) {
    const MaskType* opened = mask.GetPointer();
    const int highest = ResultBesideWindow([opened] { return HighestLabel(opened); });
    if (replacesShownMask ? highest > 0 && highest != segmentPanel->numberOfLabels
                          : segmentPanel->numberOfLabels < highest)
      SetNumberOfLabels(highest);
  }
  // The overlay's rebuild takes a good part of a tenth of a second on a large
  // volume before its first draw: the window turns before it, the work so far
  // counted, and the rebuild draws each view once.
  YieldBeforeLongStep();
  OpenImageMask();
  return true;
}

// ---------------------------------------------------------------------------
// Dispatch: File > Open Image, dropped files and the command line

namespace {

// Slides, OME-TIFF files, videos and pictures have openers of their own
// outside the imaging toolkit; each reports its own failures.
bool OpenOutsideToolkit(MyFrame& f, FileRoute route, const wxString& path)
{
  switch (route) {
  case FileRoute::Slide: return f.OpenSlide(path);
  case FileRoute::OmeTiff: f.OpenOMETIF(path); return false;
  case FileRoute::Picture: return f.OpenCVImage(path);
  case FileRoute::Video: return f.OpenVideo(path);
  default: break;
  }
  f.ReportFileError("Files of this kind cannot be opened: " + path);
  return false;
}

}  // namespace

namespace {

bool OpenWith(MyFrame& f, VolumeOpener opener, const wxString& path)
{
  switch (opener) {
  case VolumeOpener::File: return f.OpenFile(path);
  case VolumeOpener::File4D: return f.OpenFile4D(path);
  case VolumeOpener::ColorFile: return f.OpenColorFile(path);
  case VolumeOpener::ColorFile4D: return f.OpenColorFile4D(path);
  case VolumeOpener::None: break;
  }
  f.ReportFileError("Cannot open " + path + ": images of this pixel type or number of axes are not supported.");
  return false;
}

// Reads the header of an image file; false (reported) when no reader takes it or it cannot be read.
bool ProbeForOpening(MyFrame& f, const wxString& path, ImageFileInfo& info)
{
  std::string error;
  switch (ProbeImageFile(NarrowPath(path), info, error)) {
  case ProbeResult::Ok: return true;
  case ProbeResult::NoReader:
    f.ReportFileError(ReadFailureText(path, "no image reader knows this kind of file"));
    return false;
  case ProbeResult::Failed:
    f.ReportFileError(ReadFailureText(path, error));
    return false;
  }
  return false;
}

bool RefuseTooLarge(MyFrame& f, const ImageFileInfo& info)
{
  if (!ExceedsImageSizeLimit(info))
    return false;
  f.ReportFileError("Image too large to fit in a continuous memory block.");
  return true;
}

// The memory a volume opened from a file of `info` takes: once shown, its
// floats (colours); while it is read, unless the reader turns its voxels slab
// by slab, the file's voxels beside them as well.
BytesToOpen BytesToOpenFile(const wxString& path, const ImageFileInfo& info, bool asColour)
{
  std::uint64_t voxels = 1;
  for (std::uint64_t size : info.sizes)
    voxels = size > 0 && voxels > UINT64_MAX / size ? UINT64_MAX : voxels * size;
  const bool colour = asColour || ChooseVolumeOpener(info) == VolumeOpener::ColorFile ||
                      ChooseVolumeOpener(info) == VolumeOpener::ColorFile4D;
  const std::uint64_t shown = voxels > UINT64_MAX / 4 ? UINT64_MAX : voxels * (colour ? 3 : 4);
  const std::string name = LowerCaseBytes(NarrowPath(path));
  const bool slabs = !colour && info.dimensions == 3 && info.components == 1 &&
                     (name.size() > 4 && (name.compare(name.size() - 4, 4, ".nii") == 0 ||
                                          (name.size() > 7 && name.compare(name.size() - 7, 7, ".nii.gz") == 0)));
  const std::uint64_t beside = slabs ? std::uint64_t(64) << 20 : ImageByteCount(info);
  return {shown > UINT64_MAX - beside ? UINT64_MAX : shown + beside, shown};
}

// The bytes of the images shown, which go when another volume replaces them.
std::uint64_t BytesShown(const MyFrame& f)
{
  std::uint64_t held = BufferBytes(f.image.GetPointer()) + BufferBytes(f.imageRGB.GetPointer()) +
                       BufferBytes(f.mask.GetPointer()) + BufferBytes(f.image4D.GetPointer()) +
                       BufferBytes(f.imageRGB4D.GetPointer()) + BufferBytes(f.mask4D.GetPointer());
  held += f.imageSecond.Bytes();
  for (const auto* compare : {f.imageResampled.GetPointer(), f.imageCheckerBoard.GetPointer(),
                              f.imageDifference.GetPointer(), f.imageMerged.GetPointer()})
    held += BufferBytes(compare);
  return held;
}

}  // namespace

bool RoomToOpenFile::Make(const ImageFileInfo& info, bool asColour)
{
  return Make(BytesToOpenFile(path, info, asColour));
}

bool RoomToOpenFile::Make(const BytesToOpen& bytes)
{
  const std::uint64_t held = BytesShown(f), available = AvailableMemoryBytes();
  switch (RoomToOpen(bytes.needed, bytes.kept, held, available)) {
  case OpenRoom::BesideShown: return true;
  case OpenRoom::None:
    f.ReportFileError(
        wxString::FromUTF8(NoRoomToOpenText(std::string(path.utf8_str()), bytes.needed, held, available)));
    return false;
  case OpenRoom::AfterShownGo: break;
  }
  const MyFrame::OpenAgreement agreement(f);
  if (!agreement)
    return false;
  f.Print("", "", "The image shown is closed first, with its undo steps, to make room for " + path + ".", -1);
  f.Minimalclear();
  shownWent = true;
  return true;
}

void RoomToOpenFile::Failed() const
{
  if (!shownWent)
    return;
  const wxString text = "The previous image was closed to make room for " + path +
                        ", which could not be opened; its undo steps are gone.";
  f.Print(text, "", text, -1);
}

namespace {

// The "Loading" line of an open says that the open goes ahead, so it never
// comes before a No to the question about unsaved edits: with nothing
// unsaved, or the question already answered, it is printed at once, before
// any read; otherwise once the question has been answered Yes, or where the
// open turns out to replace nothing.
class LoadingLine {
public:
  LoadingLine(MyFrame& f, const wxString& path) : f(f), path(path)
  {
    if (f.discardAgreed || !f.UnsavedChanges())
      Print();
  }
  void Print()
  {
    if (!printed)
      f.Print("", "", "Loading " + path, -1);
    printed = true;
  }

private:
  MyFrame& f;
  const wxString path;
  bool printed = false;
};

// A ".dcm" file is an RT structure set drawn into the current mask, or an image.
bool OpenDicomFilePath(MyFrame& f, const wxString& path, LoadingLine& loading)
{
  // A probe the user cancelled, or whose reader died on the file, ends the
  // open there: the reads after it would wait, or die, on the same file.
  ChildFailure failure;
  auto probeFailed = [&] {
    if (!failure.cancelled && !failure.crashed)
      return false;
    f.ReportFileError(ReadFailureText(path, failure.text));
    return true;
  };
  const SegmentationProbe segmentation = ProbeSegmentation(f, path);
  if (segmentation == SegmentationProbe::Refused)
    return false;
  // A Segmentation or a structure set is drawn into the mask: it lets no edit go.
  if (segmentation == SegmentationProbe::Yes) {
    loading.Print();
    return f.OpenDicomSegmentation(path);
  }
  if (f.checkDICOMisRTStruct(path, &failure)) {
    loading.Print();
    return f.OpenRTSTRUCTFile(path);
  }
  if (probeFailed())
    return false;
  // Colour files open in colour, as colour files of the other formats do.
  const bool colour = IsColourDicomFile(NarrowPath(path), &failure);
  if (probeFailed())
    return false;
  const MyFrame::OpenAgreement agreement(f);
  if (!agreement)
    return false;
  loading.Print();
  // A file whose header the imaging toolkit reads finds its room as any image
  // file does; one it does not read is left to the DICOM reader's own checks.
  RoomToOpenFile room(f, path);
  ImageFileInfo info;
  std::string probeError;
  if (ProbeImageFile(NarrowPath(path), info, probeError) == ProbeResult::Ok &&
      (RefuseTooLarge(f, info) || !room.Make(info, colour)))
    return false;
  if (!(colour ? f.OpenColorFile(path) : f.OpenDICOMFile(path))) {
    room.Failed();
    return false;
  }
  f.ClearUndo();
  f.Print(path, "", "", -1);
  return true;
}

// Every open command leaves the painting modes and stops the slice scrolling
// before asking for the file.
wxString ChooseFileToOpen(MyFrame& f, const wxString& title, const wxString& wildcard)
{
  if (f.painting || f.delineating || f.adjustingThresholds)
    f.StopPaint();
  f.StopScrollSlices();
  return f.ChooseFile(title, "", wildcard, false);
}

}  // namespace

void MyFrame::OnOpen(wxCommandEvent& /*event*/)
{
  const UserCommand command(*this);
  const wxString path = ChooseFileToOpen(*this, "Open Volume", kOpenVolumeWildcard);
  if (!path.empty())
    OpenImagePath(path);
}

bool MyFrame::OpenImagePath(const wxString& path)
{
  lastImagePath = path;
  const std::string narrow = NarrowPath(path);
  lastFileExtension = ExtensionAfterLastDot(narrow);
  const FileRoute route = RouteForOpenCommand(narrow);
  if (route == FileRoute::Unrecognized) {
    ShowErrorBox("Error", "Unrecognized file extension");
    return false;
  }
  LoadingLine loading(*this, path);
  if (route == FileRoute::Dicom)
    return OpenDicomFilePath(*this, path, loading);
  // Asked before even the header is read: a No reads nothing. An OME-TIFF
  // file is not opened, so it lets no edit go.
  std::optional<OpenAgreement> agreement;
  if (route != FileRoute::OmeTiff) {
    agreement.emplace(*this);
    if (!*agreement)
      return false;
  }
  loading.Print();
  if (route != FileRoute::ProbeImage) {
    if (!OpenOutsideToolkit(*this, route, path))
      return false;
    ClearUndo();
    Print(path, "", "Done", -1);
    return true;
  }
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  ImageFileInfo info;
  RoomToOpenFile room(*this, path);
  if (!ProbeForOpening(*this, path, info) || RefuseTooLarge(*this, info) || !room.Make(info))
    return false;
  const VolumeOpener opener = ChooseVolumeOpener(info);
  if (!OpenWith(*this, opener, path)) {
    room.Failed();
    return false;
  }
  ClearUndo();
  Print(path, "", "Done", -1);
  return true;
}

void MyFrame::OnDropFiles(wxDropFilesEvent& event)
{
  const UserCommand command(*this);
  if (painting || delineating || adjustingThresholds)
    StopPaint();
  StopScrollSlices();
  if (event.GetNumberOfFiles() > 0)
    LoadFile(event.GetFiles()[0]);
}

void MyFrame::LoadFile(const wxString& path)
{
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  const bool shown = imageShown || colorImage;
  const wxArrayString kinds = [] {
    wxArrayString k;
    k.Add("Image");
    k.Add("Mask");
    return k;
  }();

  if (wxDirExists(path)) {
    Print("", "", "Attempting to load " + path + " as DICOM directory", -1);
    if (painting || delineating || adjustingThresholds)
      StopPaint();
    const int answer = shown ? AskChoice("File type selection", "Load file as", kinds) : 0;
    if (answer < 0)
      return;
    bool opened = false;
    if (answer == 1) {
      Print("", "", "Opening DICOM mask " + path, -1);
      opened = OpenDICOMMask(path);
    } else {
      const OpenAgreement agreement(*this);
      if (!agreement)
        return;
      Print("", "", "Opening DICOM " + path, -1);
      opened = OpenDICOM(path);
    }
    if (!opened)
      return;
    ClearUndo();
    Print(path, "", "Done", -1);
    return;
  }
  if (!wxFileExists(path))
    return;

  const std::string narrow = NarrowPath(path);
  const FileRoute route = RouteForDroppedFile(narrow);
  if (route == FileRoute::Ignore)
    return;
  if (route == FileRoute::Mesh) {
    lastDialogPath = path;
    Print("", "", "Loading mesh...", -1);
    const bool opened = OpenMesh(path);
    if (renderer[3])
      renderer[3]->ResetCamera();
    Render();
    if (opened)
      Print(lastDialogPath, "", "Done", -1);
    return;
  }

  lastImagePath = path;
  lastFileExtension = ExtensionAfterLastDot(narrow);
  LoadingLine loading(*this, path);
  if (route == FileRoute::Dicom) {
    OpenDicomFilePath(*this, path, loading);
    return;
  }
  if (route != FileRoute::ProbeImage) {
    std::optional<OpenAgreement> agreement;
    if (route != FileRoute::OmeTiff) {
      agreement.emplace(*this);
      if (!*agreement)
        return;
    }
    loading.Print();
    if (OpenOutsideToolkit(*this, route, path)) {
      ClearUndo();
      Print(path, "", "", -1);
    }
    return;
  }

  ImageFileInfo info;
  if (!ProbeForOpening(*this, path, info))
    return;
  bool asMask = false;
  if (shown && !OpensAsImageWithoutAsking(info)) {
    const int answer = AskChoice("File type selection", "Load file as", kinds);
    if (answer < 0)
      return;
    asMask = answer == 1;
  }

  if (!asMask) {
    const OpenAgreement agreement(*this);
    if (!agreement)
      return;
    loading.Print();
    RoomToOpenFile room(*this, path);
    if (RefuseTooLarge(*this, info) || !room.Make(info))
      return;
    const VolumeOpener opener = ChooseVolumeOpener(info);
    if (!OpenWith(*this, opener, path)) {
      room.Failed();
      return;
    }
    ClearUndo();
    Print(path, "", "Done", -1);
    return;
  }

  Print("", "", "Opening mask...", -1);
  lastMaskPath = path;
  lastFileExtension = ExtensionAfterLastDot(narrow);
  if (!imageShown && !colorImage && !OpenFile(path))
    return;
  if (!AddMask(path))
    return;
  Print(lastMaskPath, "", "Done", -1);
}

// ---------------------------------------------------------------------------
// File > Open Mask and the colour-volume command

void MyFrame::OnOpenMask(wxCommandEvent& /*event*/)
{
  const UserCommand command(*this);
  const wxString path = ChooseFileToOpen(*this, "Open Mask File", kOpenMaskWildcard);
  if (!path.empty())
    OpenMaskPath(path);
}

bool MyFrame::OpenMaskPath(const wxString& path)
{
  lastMaskPath = path;
  const std::string narrow = NarrowPath(path);
  lastFileExtension = ExtensionOrWholePath(narrow);
  // A Segmentation is drawn on the image already shown.
  const SegmentationProbe segmentation = NamesDicomFile(narrow) || !IsMaskExtension(lastFileExtension)
                                             ? ProbeSegmentation(*this, path)
                                             : SegmentationProbe::No;
  if (segmentation == SegmentationProbe::Refused)
    return false;
  if (segmentation == SegmentationProbe::Yes) {
    Print("", "", "Opening mask " + path + "...", -1);
    if (!OpenDicomSegmentation(path))
      return false;
    Print(path, "", "Done", -1);
    return true;
  }
  if (!IsMaskExtension(lastFileExtension)) {
    ShowErrorBox("Error", "Unrecognized file extension");
    return false;
  }
  // A mask needs a grid: without an image the same file becomes the image first.
  if (!imageShown && !colorImage && !OpenFile(path))
    return false;
  Print("", "", "Opening mask " + path + "...", -1);
  if (!AddMask(path))
    return false;
  Print(path, "", "Done", -1);
  return true;
}

void MyFrame::OnOpenColorVolume(wxCommandEvent& /*event*/)
{
  const UserCommand command(*this);
  const wxString path = ChooseFileToOpen(*this, "Open Volume", kOpenColourWildcard);
  if (!path.empty())
    OpenColorVolumePath(path);
}

bool MyFrame::OpenColorVolumePath(const wxString& path)
{
  lastDialogPath = path;
  lastFileExtension = ExtensionOrWholePath(NarrowPath(path));
  if (!IsColourVolumeExtension(lastFileExtension)) {
    ShowErrorBox("Error", "Unrecognized file extension");
    return false;
  }
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  Print("", "", "Opening color image/volume " + path, -1);
  // As File > Open Image does, where the file's header tells its size.
  RoomToOpenFile room(*this, path);
  ImageFileInfo info;
  std::string probeError;
  if (ProbeImageFile(NarrowPath(path), info, probeError) == ProbeResult::Ok &&
      (RefuseTooLarge(*this, info) || !room.Make(info, true)))
    return false;
  if (!OpenColorFile(path)) {
    room.Failed();
    return false;
  }
  ClearUndo();
  Print(path, "", "Done", -1);
  return true;
}

void MyFrame::OnOpenImage(wxCommandEvent& /*event*/)
{
  const wxString path = ChooseFileToOpen(
      *this, "Open Image",
      "JPEG Files (*.jpg;*.jpeg)|*.jpg;*.jpeg|BMP Files (*.bmp)|*.bmp|PNG Files (*.png)|*.png|TIFF Files "
      "(*.tif;*.tiff)|*.tif;*.tiff|All Files (* )|*");
  if (path.empty() || histologyPanel == nullptr)
    return;
  lastDialogPath = path;
  lastFileExtension = LowerCaseBytes(ExtensionOrWholePath(Utf8Of(path)));
  if (painting)
    StopPaint();
  // The stack loader reads pyramid BMP files only; anything else is refused
  // before the section table is touched.
  {
    PyramidBMP pyramid;
    float px = 0, py = 0;
    int w = 0, h = 0;
    // The stack reads the table's paths as UTF-8, as the page writes them.
    if (!pyramid.ReadHeader(Utf8Of(path).c_str(), 2.24f, 2.24f, px, py, w, h)) {
      Print("", "", path + " is not a pyramid BMP picture; it was not opened", -1);
      return;
    }
  }
  MyGrid* grid = histologyPanel->sectionGrid;
  histologyPanel->sectionCount = 1;
  grid->ClearGrid();
  if (grid->GetNumberRows() == 0)
    grid->AppendRows(1);
  grid->SetCellValue(0, 0, wxString::Format("%i", 0));
  grid->SetCellValue(0, 1, path);
  grid->SetCellValue(0, 2, wxEmptyString);
  if (grid->GetNumberRows() > 1)
    grid->DeleteRows(1, grid->GetNumberRows() - 1);
  histologyPanel->resizeColumn(1);
  // One picture is shown at 2.24 units per pixel; the page's own output sizes,
  // which the settings file keeps, stay as the user set them.
  wxTextCtrl* sizeFields[2] = {histologyPanel->outputPixelSizeXText, histologyPanel->outputPixelSizeYText};
  const wxString userSizes[2] = {sizeFields[0]->GetValue(), sizeFields[1]->GetValue()};
  for (wxTextCtrl* field : sizeFields)
    field->ChangeValue("2.24");
  Print("", "", "Loading images", -1);
  LoadHistologyImages();
  for (int i = 0; i < 2; ++i)
    sizeFields[i]->ChangeValue(userSizes[i]);
  ClearUndo();
  Print(path, "", "", -1);
}

// Writes every section of the stack into a chosen folder as a JPEG picture
// named after the section's source file.
void MyFrame::OnSaveHistologySections(wxCommandEvent& /*event*/)
{
  if (histologyPanel == nullptr || !imageRGB || !histologyLoaded) {
    Print("", "", "No histology stack loaded", -1);
    return;
  }
  const wxString folder = ChooseFolder("Save To Directory", true);
  if (folder.empty())
    return;
  std::string error;
  const auto replace = [this](const wxString& question) { return AskConfirm("Save sections", question); };
  if (!histologyPanel->WriteSections(imageRGB, folder, error, replace) && !error.empty())
    Print("", "", wxString::FromUTF8(error), -1);
}

// ---------------------------------------------------------------------------
// Save commands

namespace {

// Remembers the chosen file as the last one used and says what is being saved.
void AnnounceSave(MyFrame& f, const wxString& path, const wxString& what)
{
  f.lastDialogPath = path;
  f.Print("", "", "Saving " + what + " as " + f.lastDialogPath, -1);
}

// The extension the next save dialog offers first: that of a file just written, never one no writer took.
bool RememberExtensionIfSaved(MyFrame& f, bool saved)
{
  if (saved)
    f.lastFileExtension = ExtensionOrWholePath(NarrowPath(f.lastDialogPath));
  return saved;
}

}  // namespace

void MyFrame::OnSaveVolume(wxCommandEvent& /*event*/)
{
  const bool series = (is4D && image4D) || (isRGB4D && imageRGB4D);
  const std::string filters = series ? kSeriesFilters : kVolumeFilters;
  // The file the image was opened from is proposed, so that the dialog opens
  // in its folder with its kind chosen (an overwrite is asked about); a
  // folder, or a kind that no filter names, proposes nothing.
  wxString proposed;
  if (!lastImagePath.empty() && wxFileExists(lastImagePath) &&
      FilterIndexForName(filters, NarrowPath(lastImagePath)) != FilterIndexForName(filters, ""))
    proposed = lastImagePath;
  const wxString path = ChooseFile("Save Volume", proposed, wxString::FromUTF8(filters), true);
  if (path.empty())
    return;
  wxBusyCursor busy;
  AnnounceSave(*this, path, colorImage ? "color image/volume" : "image/volume");
  const bool saved = colorImage ? SaveColorVolume(lastDialogPath)
                                 : SaveVolume(image, is4D ? image4D.GetPointer() : nullptr, lastDialogPath);
  if (RememberExtensionIfSaved(*this, saved))
    unsavedImage = false;
}

void MyFrame::OnSaveMask(wxCommandEvent& /*event*/)
{
  // A name of its own, so that one Return does not overwrite the mask opened last.
  const wxString image = !lastImagePath.empty() ? lastImagePath : lastMaskPath;
  const wxString proposed(ProposedMaskName(NarrowPath(image)).c_str(), wxConvLibc);
  const wxString path = ChooseFile("Save Mask", proposed, mask4D ? wxString(kSeriesFilters) : MaskSaveFilters(), true);
  if (path.empty())
    return;
  wxBusyCursor busy;
  AnnounceSave(*this, path, "mask");
  if (RememberExtensionIfSaved(*this, SaveMask(lastDialogPath)))
    unsavedMask = false;
}

void MyFrame::OnSaveResampledVolume(wxCommandEvent& /*event*/)
{
  const wxString path =
      ChooseFile("Save Resampled Volume", "", FiltersLastExtensionFirst(lastFileExtension, kResampledFilters), true);
  if (path.empty())
    return;
  wxBusyCursor busy;
  AnnounceSave(*this, path, "image/volume");
  // The resampled second image is always one volume; a loaded grey series is not it.
  RememberExtensionIfSaved(*this, SaveVolume(imageResampled, nullptr, lastDialogPath));
}

void MyFrame::OnSaveColorVolume(wxCommandEvent& /*event*/)
{
  const wxString path =
      ChooseFile("Save Color Volume", "", FiltersLastExtensionFirst(lastFileExtension, kVolumeFilters), true);
  if (path.empty())
    return;
  wxBusyCursor busy;
  AnnounceSave(*this, path, "color image/volume");
  if (RememberExtensionIfSaved(*this, SaveColorVolume(lastDialogPath)) && colorImage)
    unsavedImage = false;
}

void MyFrame::OnSaveImageSequence(wxCommandEvent& /*event*/)
{
  const wxString folder = ChooseFolder("Save to Directory", true);
  if (folder.empty())
    return;
  wxBusyCursor busy;
  Print("", "", "Saving image sequence in " + folder, -1);
  if (HasVoxels(imageRGB) && colorImage)
    SaveImageSequenceRGB(folder, imageRGB);
  else
    SaveImageSequence(folder, image);
}

// ---------------------------------------------------------------------------
// Writers

namespace {

void ReportWriteError(const std::string& error)
{
  wxLogError("Error: %s.", wxString::FromUTF8(PlainWriteError(error)));
}

// The end of every single-file save: the error, or "Done".
bool FinishSave(MyFrame& f, bool written, const std::string& error)
{
  if (!written) {
    ReportWriteError(error);
    return false;
  }
  f.Print("", "", "Done", -1);
  return true;
}

bool FinishSave(MyFrame& f, WriteOutcome outcome, const std::string& error)
{
  if (outcome == WriteOutcome::Cancelled) {
    f.Print("", " ", SaveCancelledText(SavedAs::File), -1);
    return false;
  }
  return FinishSave(f, outcome == WriteOutcome::Written, error);
}

// Writes `image` to `path` with `write(image, path, error)` under a progress
// window with Cancel, through a temporary folder beside the path, so that a
// Cancel or a failure leaves the file that was there.
template <typename TImage, typename TWrite>
WriteOutcome WriteWithCancel(MyFrame& f, const std::string& path, typename TImage::ConstPointer image, TWrite write,
                             std::string& error)
{
  return ::WriteWithCancel(
      &f, path, [image, write](const std::string& temporary, std::string& e) { return write(image.GetPointer(), temporary, e); },
      BufferBytes(image.GetPointer()), error);
}

// The folder of a file that a save's writer is given in its temporary folder.
std::string FolderOf(const std::string& temporaryPath)
{
  return std::filesystem::path(temporaryPath).parent_path().string();
}

// Writes a volume as numbered pictures in `folder`, naming each file on the
// output pane, under a progress window whose Cancel leaves the folder as it was.
template <typename TVolume>
bool SavePictureSequence(MyFrame& f, const wxString& folder, const TVolume* volume, const wxString& nothingToSave)
{
  wxBusyCursor busy;
  if (!HasVoxels(volume)) {
    f.ReportFileError(nothingToSave);
    return false;
  }
  const std::string narrow = NarrowPath(folder);
  constexpr bool colour = std::is_same<TVolume, MyFrame::RGBImageType>::value;
  std::vector<std::string> written;
  std::string error, temporaryFolder;
  const WriteOutcome outcome = ::WriteWithCancel(
      &f, SliceFileName(narrow, 0, colour ? ".tif" : ".jpg"),
      [&](const std::string& temporary, std::string& e) {
        temporaryFolder = FolderOf(temporary);
        return WriteSliceSequence(temporaryFolder, volume, nullptr, written, e);
      },
      BufferBytes(volume), error);
  if (outcome == WriteOutcome::Cancelled) {
    f.Print("", " ", SaveCancelledText(SavedAs::Folder), -1);
    return false;
  }
  if (outcome == WriteOutcome::Failed) {
    f.ReportFileError("Cannot write the picture sequence: " + wxString::FromUTF8(error));
    return false;
  }
  for (const std::string& name : written)
    std::cout << InFolder(name, temporaryFolder, narrow) << std::endl;
  f.Print("", "", "Done", 0);
  return true;
}

// Names the frame image type of a series for the export loop.
template <typename T>
struct FrameTag {
  using element_type = T;
};

}  // namespace

bool MyFrame::SaveVolume(ImageType* volume, Image4DType* series, wxString path)
{
  wxBusyCursor busy;
  const std::string narrow = NarrowPath(path);
  std::string error;
  // What came from a file goes back into that file's grid.
  if (series != nullptr) {
    const SourceFacts facts = sourceFacts;
    const WriteOutcome outcome = WriteWithCancel<Image4DType>(
        *this, narrow, Image4DType::ConstPointer(series),
        [facts, grid = seriesSourceGrid](const Image4DType* s, const std::string& p, std::string& e) {
          return WriteSeriesFile(s, grid, p, facts, true, e);
        },
        error);
    if (outcome != WriteOutcome::Written)
      return FinishSave(*this, outcome, error);
    return true;
  }
  if (!HasVoxels(volume)) {
    ReportWriteError("there is no image to save");
    return false;
  }
  // A volume handed in that is not the shown image (a resampled second
  // image) was made here, and has no file's type to keep. The writer takes
  // the volume back into its file's grid as it writes.
  const SourceFacts facts = volume == image.GetPointer() ? sourceFacts : SourceFacts();
  return FinishSave(*this,
                    WriteWithCancel<ImageType>(*this, narrow, ImageType::ConstPointer(volume),
                                               [facts, grid = sourceGrid](const ImageType* v, const std::string& p,
                                                                          std::string& e) {
                                                 return WriteVolumeFile(v, grid, p, facts, e);
                                               },
                                               error),
                    error);
}

bool MyFrame::SaveColorVolume(wxString path)
{
  wxBusyCursor busy;
  const std::string narrow = NarrowPath(path);
  std::string error;
  WriteOutcome written = WriteOutcome::Failed;
  // The writer takes the colours back into their file's grid as it writes,
  // with the file's codes and units.
  const SourceFacts facts = sourceFacts;
  if (imageRGB4D && isRGB4D) {
    written = WriteWithCancel<RGBImage4DType>(
        *this, narrow, RGBImage4DType::ConstPointer(imageRGB4D.GetPointer()),
        [facts, grid = seriesSourceGrid](const RGBImage4DType* s, const std::string& p, std::string& e) {
          return WriteColourSeriesFile(s, grid, p, facts, true, e);
        },
        error);
  } else if (HasVoxels(imageRGB)) {
    written = WriteWithCancel<RGBImageType>(
        *this, narrow, RGBImageType::ConstPointer(imageRGB.GetPointer()),
        [facts, grid = sourceGrid](const RGBImageType* v, const std::string& p, std::string& e) {
          return WriteColourFile(v, grid, p, facts, true, e);
        },
        error);
  } else {
    error = "there is no colour image to save";
  }
  return FinishSave(*this, written, error);
}

bool MyFrame::SaveMask(wxString path)
{
  wxBusyCursor busy;
  const std::string narrow = NarrowPath(path);
  if (NamesDicomFile(narrow))
    return SaveDicomSegmentation(path);
  std::string error;
  WriteOutcome written = WriteOutcome::Failed;
  if (mask4D) {
    // The frame on show goes into the series first, so the file holds the edits.
    if (mask && maskTimepoint >= 0)
      SetMaskInTimepoint(maskTimepoint);
    // The writer takes the masks back into their file's grid as it writes.
    const SourceFacts facts = sourceFacts;
    written = WriteWithCancel<Mask4DType>(
        *this, narrow, Mask4DType::ConstPointer(mask4D.GetPointer()),
        [facts, grid = seriesSourceGrid](const Mask4DType* m, const std::string& p, std::string& e) {
          return WriteMaskSeriesFile(m, grid, p, facts, e);
        },
        error);
  } else if (HasVoxels(mask)) {
    const SourceFacts facts = sourceFacts;
    written = WriteWithCancel<MaskType>(
        *this, narrow, MaskType::ConstPointer(mask.GetPointer()),
        [facts, grid = sourceGrid](const MaskType* m, const std::string& p, std::string& e) {
          return WriteMaskFile(m, grid, p, facts, e);
        },
        error);
  } else {
    error = "there is no mask to save";
  }
  return FinishSave(*this, written, error);
}

bool MyFrame::ReadWrite(wxString dicomFolder, wxString firstMask, wxString secondMask, wxString volumeOut,
                        wxString maskOut)
{
  // Each step needs the one before: a failed read must not write stale or empty files.
  if (!(OpenDICOM(dicomFolder) && AddMask(firstMask) && AddMask(secondMask) &&
        SaveVolume(image, image4D, volumeOut) && SaveMask(maskOut)))
    return false;
  // Both are in their files now: the next conversion needs no question.
  unsavedImage = unsavedMask = false;
  return true;
}

bool MyFrame::SaveImageSequence(wxString folder, ImageType::Pointer volume)
{
  return SavePictureSequence(*this, folder, volume.GetPointer(), "There is no image to save as a picture sequence.");
}

bool MyFrame::SaveImageSequenceRGB(wxString folder, RGBImageType::Pointer volume)
{
  return SavePictureSequence(*this, folder, volume.GetPointer(), "There is no colour image to save as a picture sequence.");
}

// ---------------------------------------------------------------------------
// Time-series export

void MyFrame::OnSaveTimeSequence(wxCommandEvent& /*event*/)
{
  const wxString path = ChooseFile("Select Base Filename", "image.nii", kVolumeFilters, true);
  if (!path.empty())
    ExportTimeSeries(path, false);
}

void MyFrame::OnSaveTimeSequenceMask(wxCommandEvent& /*event*/)
{
  // Said before a file is asked for, not after.
  if (!maskPresent || !mask) {
    ShowErrorBox("Export Time Series Masks", "There is no mask to export; nothing was written.");
    return;
  }
  const wxString path = ChooseFile("Select Base Filename", "mask.nii", kVolumeFilters, true);
  if (!path.empty())
    ExportTimeSeries(path, true);
}

bool MyFrame::ExportTimeSeries(const wxString& basePath, bool masks)
{
  wxBusyCursor busy;
  const TimeSeriesNaming naming = SplitTimeSeriesBase(NarrowPath(basePath));
  const wxString folder = wxString(naming.folder.c_str(), wxConvLibc);
  const wxString base = wxString(naming.base.c_str(), wxConvLibc);
  const wxString extension = wxString(naming.extension.c_str(), wxConvLibc);
  const wxString opening = masks ? "The operation will write the mask of each image frame to the directory '"
                                 : "The operation will write each image frame to the directory '";
  // The user's names are concatenated, never used as a format.
  const wxString question = opening + folder + "' as a separate file. Filenames will follow the format \"" + base +
                            "_{timepoint}." + extension +
                            "\", where '{timepoint}' will be replaced by the actual number corresponding to each "
                            "image's timepoint. Do you wish to proceed?";
  if (!AskConfirm("Confirm Operation", question, wxOK | wxCANCEL | wxICON_WARNING))
    return false;
  Print("", "", "Saving time frames in " + folder, -1);
  return masks ? SaveTimeSequenceMask(folder, base, extension) : SaveTimeSequence(folder, base, extension);
}

bool MyFrame::SaveTimeSequence(wxString folder, wxString base, wxString extension)
{
  return ExportFrames(NarrowPath(folder), NarrowPath(base), NarrowPath(extension), false);
}

bool MyFrame::SaveTimeSequenceMask(wxString folder, wxString base, wxString extension)
{
  return ExportFrames(NarrowPath(folder), NarrowPath(base), NarrowPath(extension), true);
}

bool MyFrame::ExportFrames(const std::string& folder, const std::string& base, const std::string& extension,
                           bool masks)
{
  wxBusyCursor busy;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  const TimeSeriesNaming naming{folder, base, extension};
  auto framesOf = [](const itk::ImageBase<4>* series) {
    return series != nullptr ? static_cast<unsigned>(series->GetLargestPossibleRegion().GetSize(3)) : 0u;
  };
  const unsigned greyFrames = framesOf(image4D), colourFrames = framesOf(imageRGB4D);
  const unsigned tested = greyFrames + colourFrames;
  for (unsigned t = 0; t < tested; ++t) {
    if (wxFileExists(wxString(TimeFrameFileName(naming, t).c_str(), wxConvLibc))) {
      if (!AskConfirm("Confirm", "One or more files already exist. Proceeding will overwrite them."))
        return false;
      break;
    }
  }

  if (masks && mask4D && mask && maskTimepoint >= 0)
    SetMaskInTimepoint(maskTimepoint);
  if (masks && (!HasVoxels(mask4D.GetPointer()) || std::none_of(mask4D->GetBufferPointer(),
                                                    mask4D->GetBufferPointer() +
                                                        mask4D->GetBufferedRegion().GetNumberOfPixels(),
                                                    [](unsigned char v) { return v != 0; }))) {
    ShowErrorBox("Export Time Series Masks", "There is no mask to export; nothing was written.");
    return false;
  }
  // Every frame is written with the header its frame has in the series' file.
  const SourceGrid frameGrid = FrameGridOf(seriesSourceGrid);

  // Grey frames keep the series file's voxel type, and every frame its codes and units.
  const SourceFacts facts = sourceFacts;
  // Every frame is taken back into the frame's grid as it is written.
  auto WriteFrame = [&facts, &frameGrid](const auto* frame, const std::string& path, std::string& error) {
    using Frame = typename std::remove_const_t<std::remove_reference_t<decltype(*frame)>>;
    if constexpr (std::is_same<Frame, ImageType>::value)
      return WriteVolumeFile(frame, frameGrid, path, facts, error);
    else if constexpr (std::is_same<Frame, MaskType>::value)
      return WriteMaskFile(frame, frameGrid, path, facts, error);
    else
      return WriteColourFile(frame, frameGrid, path, facts, error);
  };
  unsigned failed = 0, attempted = 0;
  // Said on the output pane once the writer's thread has ended.
  std::vector<std::string> failures;
  const unsigned total = masks ? framesOf(mask4D.GetPointer()) : tested;
  auto writeAll = [&](auto* series, auto frameType, const TimeSeriesNaming& into) {
    using Series = std::remove_pointer_t<decltype(series)>;
    using Frame = typename decltype(frameType)::element_type;
    const unsigned frames = framesOf(series);
    for (unsigned t = 0; t < frames; ++t) {
      // A cancelled save stops between two frames, and between the slabs of
      // a frame, which says how far it is within its own share of the whole.
      const double share = static_cast<double>(attempted) / total;
      filterabort::Check(share);
      const filterabort::Part part(share, static_cast<double>(attempted + 1) / total);
      ++attempted;
      std::string error;
      typename Frame::Pointer frame = improc::ExtractFrame<Series, Frame>(series, t);
      if (!frame)
        error = "frame " + std::to_string(t) + " is not in the series";
      else if (WriteFrame(frame.GetPointer(), TimeFrameFileName(into, t), error))
        continue;
      failures.push_back(error);
      ++failed;
    }
  };
  // The frames are written into a folder of their own and moved in together,
  // so that a Cancel leaves the folder as it was.
  std::string temporaryFolder, error;
  const std::uint64_t bytes = masks ? BufferBytes(mask4D.GetPointer())
                                    : BufferBytes(image4D.GetPointer()) + BufferBytes(imageRGB4D.GetPointer());
  const WriteOutcome outcome = ::WriteWithCancel(
      this, TimeFrameFileName(naming, 0),
      [&](const std::string& temporary, std::string&) {
        temporaryFolder = FolderOf(temporary);
        const TimeSeriesNaming into{temporaryFolder, naming.base, naming.extension};
        if (masks) {
          if (mask4D)
            writeAll(mask4D.GetPointer(), FrameTag<MaskType>(), into);
        } else {
          if (image4D)
            writeAll(image4D.GetPointer(), FrameTag<ImageType>(), into);
          if (imageRGB4D)
            writeAll(imageRGB4D.GetPointer(), FrameTag<RGBImageType>(), into);
        }
        return true;
      },
      bytes, error);
  if (outcome == WriteOutcome::Cancelled) {
    Print("", " ", SaveCancelledText(SavedAs::Folder), -1);
    return false;
  }
  if (outcome == WriteOutcome::Failed) {
    ReportFileError("Cannot write the time frames: " + wxString::FromUTF8(error));
    return false;
  }
  for (const std::string& failure : failures)
    std::cout << "Error extracting the 3D image: " << InFolder(failure, temporaryFolder, folder) << std::endl;
  if (failed > 0) {
    std::cout << failed << " of " << attempted << " time frames could not be written." << std::endl;
    Print("", "", "", 0);
    return false;
  }
  Print("", "", "Done", 0);
  return true;
}
