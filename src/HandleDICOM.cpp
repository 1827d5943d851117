// DICOM folders and files, RT structure sets and DICOM series export: the
// File commands and the readers and writers they call.
#include "CancelProgress.h"
#include "DataLoader.h"
#include "DicomAssembly.h"
#include "DicomDictionary.h"
#include "DicomFrames.h"
#include "DicomRtStruct.h"
#include "DicomSafeRead.h"
#include "DicomSegmentation.h"
#include "DicomSeries.h"
#include "DicomText.h"
#include "DisplayHelpers.h"
#include "FileChoices.h"
#include "FileDispatch.h"
#include "FreedMemory.h"
#include "Identifiers.h"
#include "ImageProcessing.h"
#include "LabelColors.h"
#include "Messages.h"
#include "OpenRoom.h"
#include "Orientation.h"
#include "SaveWithCancel.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "UndoStack.h"
#include "Vexalo.h"
#include "WindowYield.h"

#include <itkObject.h>

#include <wx/busyinfo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

namespace {

void PrintLines(const std::vector<std::string>& lines)
{
  for (const std::string& line : lines)
    std::cout << line << std::endl;
}

// Lists the series of the folder and lets the user pick one when there are
// several; -1 when the folder holds none or the user cancelled.
int ChooseDicomSeries(MyFrame& f, const wxString& folder, const DicomSeriesList& list)
{
  if (list.uids.empty()) {
    f.ReportFileError("No DICOM images found in " + folder + ".");
    return -1;
  }
  std::cout << std::endl << "The directory: " << folder << " contains the following DICOM Series: " << std::endl;
  wxArrayString choices;
  for (size_t i = 0; i < list.uids.size(); ++i) {
    const size_t m = list.files[i].size();
    std::cout << list.uids[i] << std::endl;
    choices.Add(wxString::FromUTF8(list.uids[i]) + wxString::Format(m == 1 ? " (%zu slice)" : " (%zu slices)", m));
    std::cout << m << " slices" << std::endl;
  }
  if (list.uids.size() == 1)
    return 0;
  return f.AskChoice("DICOM reader", "Select DICOM series", choices);
}

// The reader's reason in one sentence naming what was read; a reader that
// died says itself which file it was reading.
void ReportDicomFailure(MyFrame& f, const wxString& path, const DicomReadFailure& failure)
{
  if (failure.cancelled) {
    f.ReportFileError(wxString::FromUTF8(failure.text));
    return;
  }
  const std::string reason = failure.crashed ? failure.text : PlainReadError(failure.text);
  const std::string narrow = NarrowPath(path);
  const bool named = failure.crashed || reason.compare(0, narrow.size(), narrow) == 0;
  wxString text = named ? wxString::FromUTF8(reason) : "Cannot read " + path + ": " + wxString::FromUTF8(reason);
  if (!text.EndsWith("."))
    text += ".";
  f.ReportFileError(text);
}

// What the readers share once the data is read: the listing, the frame
// counts and timing, the spacing, and the split into time points.
bool BuildDicomVolumes(MyFrame& f, DicomRead& read, DicomReadKind kind, DicomVolumes& out,
                       const DicomFrameGeometry* frames = nullptr)
{
  std::cout << "Metadata dictionary:" << std::endl;
  PrintLines(DicomMetadataLines(read.lastTags, f.dicomTags));
  if (const std::string dose = DoseUnitLine(read.lastTags); !dose.empty())
    std::cout << dose << std::endl;
  std::vector<std::string> lines;
  const bool built = AssembleDicomVolumes(read, kind, frames, out, lines);
  // From here the volumes alone hold the voxels.
  read.volume = nullptr;
  PrintLines(lines);
  return built;
}

// Lists the series of the folder, lets the user pick one and reads it into
// `out`, onto the identity direction where the reader can turn it as it
// reads (DicomVolumes::oriented); false when the folder holds none, the user
// cancelled or the read could not be used. Toolkit errors are thrown.
bool ReadDicomFolder(MyFrame& f, const wxString& folder, DicomReadKind kind, DicomVolumes& out,
                     std::vector<std::string>* files = nullptr, const DicomRoomCheck& room = {})
{
  if (f.dicomTags.empty())
    f.LoadDICOMTags();
  itk::Object::SetGlobalWarningDisplay(false);
  DicomFolderRead found;
  DicomReadFailure failure;
  auto choose = [&](const DicomSeriesList& list) {
    const int chosen = ChooseDicomSeries(f, folder, list);
    if (chosen >= 0)
      std::cout << "Reading series: " << list.uids[static_cast<size_t>(chosen)] << std::endl;
    return chosen;
  };
  if (!ReadDicomFolderSafely(NarrowPath(folder), choose, found, failure, true, room)) {
    if (!failure.text.empty())
      ReportDicomFailure(f, folder, failure);
    return false;
  }
  const std::vector<std::string>& chosen = found.list.files[static_cast<size_t>(found.chosen)];
  if (files != nullptr)
    *files = chosen;
  DicomRead& read = found.read;
  // A series of one multi-frame file is laid out like that file opened alone.
  if (chosen.size() == 1) {
    const DicomFrameGeometry frames = read.frames;
    return BuildDicomVolumes(f, read, kind, out, &frames);
  }
  return BuildDicomVolumes(f, read, kind, out);
}

// The modality of the DICOM image that brought the study `study`: it holds
// for the shown image while the image's study is still that one (opening
// another image gives it another study, or none).
struct StudyModality {
  std::string study, modality;
};
StudyModality& ShownStudyModality()
{
  static StudyModality shown;
  return shown;
}

// The volumes are handed over whole: held nowhere else, a volume that is
// not on the identity direction yet is turned in place.
bool InstallDicomVolumes(MyFrame& f, DicomVolumes volumes, const wxString& path, std::vector<std::string> files)
{
  MyFrame::OpenedVolume opened;
  opened.grey = std::move(volumes.volume);
  opened.greySeries = std::move(volumes.series);
  opened.facts.type = volumes.storedType;
  opened.oriented = volumes.oriented;
  opened.grid = volumes.grid;
  if (!f.InstallVolume(std::move(opened), path))
    return false;
  f.imageFrameOfReference = volumes.frameOfReference;
  f.imageDicomFiles = std::move(files);
  // A series without a study gets one now, which its saves join.
  f.imageStudyUid = volumes.study.empty() ? NewDicomUid() : volumes.study;
  ShownStudyModality() = {f.imageStudyUid, volumes.modality};
  f.imagePatientAndStudy = volumes.patientAndStudy;
  if (volumes.framesPerSecond && f.settings != nullptr && f.settings->volPanel != nullptr &&
      f.settings->volPanel->timeScrollSpeed != nullptr)
    f.settings->volPanel->timeScrollSpeed->SetValue(wxString::Format("%.2f", *volumes.framesPerSecond));
  if (f.fileMenu != nullptr)
    f.fileMenu->Enable(ID_SAVE_DICOM, true);
  return true;
}

}  // namespace

void MyFrame::LoadDICOMTags()
{
  wxBusyCursor busy;
  for (int i = 0; i + 2 < dicom_tags_list_size; i += 3)
    dicomTags.push_back({dicom_tags_list[i], dicom_tags_list[i + 1], dicom_tags_list[i + 2]});
}

double MyFrame::calculateAverageFPS(const std::string& frameTimeVector)
{
  return AverageFramesPerSecond(frameTimeVector);
}

bool MyFrame::OpenDICOM(wxString folder)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  Print("", "", "Reading DICOM", -1);
  // Once the series is chosen and its headers tell its size, the images
  // shown stay beside its read or go first, as for any image file; a size
  // the headers do not tell is left to the reader's own checks.
  RoomToOpenFile room(*this, folder);
  auto weigh = [&](const DicomSeriesSize& size) {
    return !size.Known() || room.Make(BytesToOpen{size.ReadBytes(), size.FloatBytes()});
  };
  // Everything is read into locals: unless the images shown went to make
  // room, the image set is replaced only by a complete read, so a cancelled
  // choice or a broken file keeps what is shown.
  try {
    DicomVolumes volumes;
    std::vector<std::string> files;
    if (ReadDicomFolder(*this, folder, DicomReadKind::Series, volumes, &files, weigh) &&
        InstallDicomVolumes(*this, std::move(volumes), folder, std::move(files)))
      return true;
  } catch (const itk::ExceptionObject& e) {
    ReportFileError(ReadFailureText(folder, e.GetDescription()));
  }
  room.Failed();
  return false;
}

MyFrame::ImageType::Pointer MyFrame::ReadDICOMVolume(wxString folder, SourceGrid& grid)
{
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  try {
    DicomVolumes volumes;
    if (ReadDicomFolder(*this, folder, DicomReadKind::Series, volumes)) {
      grid = volumes.oriented ? volumes.grid : SourceGridOf<3>(volumes.volume.GetPointer());
      return volumes.volume;
    }
  } catch (const itk::ExceptionObject& e) {
    ReportFileError(ReadFailureText(folder, e.GetDescription()));
  }
  return nullptr;
}

bool MyFrame::OpenDICOMFile(wxString path)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  Print("", "", "Reading DICOM File", -1);
  if (dicomTags.empty())
    LoadDICOMTags();
  try {
    const std::string narrow = NarrowPath(path);
    DicomRead read;
    DicomReadFailure failure;
    if (!ReadDicomSingleFileSafely(narrow, read, failure)) {
      ReportDicomFailure(*this, path, failure);
      return false;
    }
    const DicomFrameGeometry frames = read.frames;
    DicomVolumes volumes;
    if (!BuildDicomVolumes(*this, read, DicomReadKind::File, volumes, &frames) ||
        !InstallDicomVolumes(*this, std::move(volumes), path, {narrow}))
      return false;
    Print("", "", "Done", -1);
    return true;
  } catch (const itk::ExceptionObject& e) {
    ReportFileError(ReadFailureText(path, e.GetDescription()));
  }
  return false;
}

bool MyFrame::OpenDICOMMask(wxString folder)
{
  // A folder that holds Segmentations gives its mask from one of them.
  std::vector<std::string> segmentations;
  ChildFailure failure;
  if (!SegmentationFilesInReader(NarrowPath(folder), segmentations, failure)) {
    ReportFileError(ReadFailureText(folder, failure.text));
    return false;
  }
  if (!segmentations.empty()) {
    int chosen = 0;
    if (segmentations.size() > 1) {
      wxArrayString names;
      for (const std::string& path : segmentations)
        names.Add(wxString::FromUTF8(std::filesystem::path(path).filename().string()));
      chosen = AskChoice("DICOM reader", "Select DICOM Segmentation", names);
      if (chosen < 0)
        return false;
    }
    return OpenDicomSegmentation(wxString::FromUTF8(segmentations[static_cast<size_t>(chosen)]));
  }
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  Print("", "", "Reading DICOM as mask", -1);
  try {
    DicomVolumes volumes;
    if (!ReadDicomFolder(*this, folder, DicomReadKind::Mask, volumes))
      return false;
    wxBusyCursor busy;
    // The labels are placed on the shown image's grid like any imported mask.
    if (!InstallMask(LabelsFromDicomVolume(volumes.volume)))
      return false;
    if (fileMenu != nullptr)
      fileMenu->Enable(ID_SAVE_DICOM, true);
    Print("", "", "Done", -1);
    return true;
  } catch (const itk::ExceptionObject& e) {
    ReportFileError(ReadFailureText(folder, e.GetDescription()));
  }
  return false;
}

namespace {

namespace fs = std::filesystem;

// The identifiers the image's DICOM series share: its own study and frame of
// reference when it came from DICOM, else ones made up on its first save and kept.
DicomSeriesIdentity SeriesIdentity(MyFrame& f)
{
  if (f.imageStudyUid.empty())
    f.imageStudyUid = NewDicomUid();
  if (f.imageFrameOfReference.empty() && f.madeUpFrameOfReference.empty())
    f.madeUpFrameOfReference = NewDicomUid();
  DicomSeriesIdentity identity;
  identity.study = f.imageStudyUid;
  identity.frameOfReference = f.imageFrameOfReference.empty() ? f.madeUpFrameOfReference : f.imageFrameOfReference;
  if (ShownStudyModality().study == f.imageStudyUid)
    identity.modality = ShownStudyModality().modality;
  identity.patientAndStudy = f.imagePatientAndStudy;
  return identity;
}

// Says so when the series could not keep the image's modality.
void ReportWrittenModality(MyFrame& f, const DicomSeriesIdentity& identity, const DicomWriteReport& report)
{
  if (!identity.modality.empty() && report.error.empty() && report.modality != identity.modality)
    f.Print("", "",
            "The image's modality is " + wxString::FromUTF8(identity.modality) + "; the series was written as " +
                wxString::FromUTF8(report.modality) + " images, the kinds whose image modules are written here.",
            -1);
}

// Writes the volume as one DICOM series of the image's identity into the
// folder, saying when the series could not keep the image's modality. The
// files go in through a folder of their own beside them, under a progress
// window whose Cancel leaves the folder as it was (`cancelled` then).
template <typename TVolume>
DicomWriteReport WriteImageSeries(MyFrame& f, const wxString& folder, const TVolume* volume, bool& cancelled)
{
  f.Print("", "", "Writing DICOM", -1);
  DicomWriteReport report;
  if (volume == nullptr || volume->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    report.error = "there is nothing to save";
    return report;
  }
  const DicomSeriesIdentity identity = SeriesIdentity(f);
  // What came from a file goes back into that file's grid, as the other savers do.
  const auto written = InSourceGrid(volume, f.sourceGrid);
  const std::string narrow = NarrowPath(folder);
  std::error_code failed;
  const bool made = !fs::exists(narrow, failed) && fs::create_directories(narrow, failed);
  const size_t slices = written->GetLargestPossibleRegion().GetSize(2);
  std::string error;
  const WriteOutcome outcome = WriteWithCancel(
      &f, DicomSeriesFileNames(narrow, slices).front(),
      [&](const std::string& temporary, std::string& e) {
        report = WriteDicomSeries(fs::path(temporary).parent_path().string(), written.GetPointer(), identity);
        e = report.error;
        return report.error.empty();
      },
      BufferBytes(written.GetPointer()), error);
  cancelled = outcome == WriteOutcome::Cancelled;
  if (outcome != WriteOutcome::Written) {
    if (made)
      fs::remove(narrow, failed);  // only when still empty
    report.error = cancelled ? std::string() : error;
    return report;
  }
  ReportWrittenModality(f, identity, report);
  return report;
}

void ReportCancelledSeries(MyFrame& f)
{
  f.Print("", " ", SaveCancelledText(SavedAs::Folder), -1);
}

}  // namespace

void MyFrame::SaveDICOM(wxString folder, ImageType::Pointer volume)
{
  wxBusyCursor busy;
  bool cancelled = false;
  const DicomWriteReport report = WriteImageSeries(*this, folder, volume.GetPointer(), cancelled);
  if (cancelled)
    return ReportCancelledSeries(*this);
  if (report.clampedVoxels > 0)
    Print("", "",
          wxString::Format("%zu voxels were not finite numbers and were written as the nearest value the series "
                           "holds.",
                           report.clampedVoxels),
          -1);
  if (!report.rescaleSlope.empty())
    Print("", "",
          "The values do not fit 16-bit integers as they are; they were stored with Rescale Slope " +
              wxString::FromUTF8(report.rescaleSlope) + " and Rescale Intercept " +
              wxString::FromUTF8(report.rescaleIntercept) + ".",
          -1);
  if (!report.error.empty()) {
    ReportFileError("Could not write the DICOM series: " + wxString::FromUTF8(report.error));
    return;
  }
  // Only a faithful copy of the whole shown image counts as saving it.
  if (volume == image && !is4D && !colorImage && report.clampedVoxels == 0 && report.exactValues)
    unsavedImage = false;
  Print("", "", "Done", -1);
}

void MyFrame::SaveDICOMMask(wxString folder, MaskType::Pointer volume)
{
  wxBusyCursor busy;
  bool cancelled = false;
  const DicomWriteReport report = WriteImageSeries(*this, folder, volume.GetPointer(), cancelled);
  if (cancelled)
    return ReportCancelledSeries(*this);
  if (!report.error.empty()) {
    ReportFileError("Could not write the DICOM series: " + wxString::FromUTF8(report.error));
    return;
  }
  // The folder holds one volume: the other time points of a mask series are not in it.
  if (volume == mask && !mask4D)
    unsavedMask = false;
  Print("", "", "Done", -1);
}

namespace {

const char* const kStraightenedMaskText =
    "The image is tilted in its file and was cropped or resampled since it was opened, so the mask's place in the "
    "patient is no longer known; a DICOM Segmentation needs it. Save the mask as a NIfTI or MetaImage file instead.";

}  // namespace

bool MyFrame::SaveDicomSegmentation(wxString path)
{
  wxBusyCursor busy;
  if (mask4D) {
    ReportFileError("A DICOM Segmentation is written of one volume and this mask has time points; save it as a "
                    "NIfTI or MetaImage file.");
    return false;
  }
  if (!mask || mask->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    ReportFileError("There is no mask to save.");
    return false;
  }
  const bool onFileGrid = !sourceGrid.valid || OnCorrectedGrid<3>(mask.GetPointer(), sourceGrid);
  if (!onFileGrid && TiltedGrid(sourceGrid)) {
    ReportFileError(kStraightenedMaskText);
    return false;
  }
  // The frames lie where the image's files place their slices.
  const auto written = InSourceGrid(mask.GetPointer(), sourceGrid);
  SegmentationSource source;
  source.sourceFiles = imageDicomFiles;
  if (source.sourceFiles.empty())
    source.identity = SeriesIdentity(*this);
  std::vector<SegmentationLabel> labels;
  for (int label = 1; label < 256; ++label) {
    const wxColour colour = LabelColourFromTable(lookupTableMask, label);
    labels.push_back({label, SegmentationLabelName(label), {{colour.Red(), colour.Green(), colour.Blue()}}});
  }
  SegmentationWriteReport report;
  std::string error;
  const WriteOutcome outcome = WriteWithCancel(
      this, NarrowPath(path),
      [&](const std::string& temporary, std::string& e) {
        report = WriteDicomSegmentation(temporary, written.GetPointer(), labels, source);
        e = report.error;
        return report.error.empty();
      },
      BufferBytes(written.GetPointer()) / 4, error);
  if (outcome == WriteOutcome::Cancelled) {
    Print("", " ", SaveCancelledText(SavedAs::File), -1);
    return false;
  }
  if (outcome != WriteOutcome::Written) {
    ReportFileError("Could not write the DICOM Segmentation " + path + ": " + wxString::FromUTF8(error));
    return false;
  }
  Print("", "",
        wxString::Format("The DICOM Segmentation holds %zu segments, one per label, in %zu frames.", report.segments,
                         report.frames),
        -1);
  if (source.sourceFiles.empty())
    Print("", "",
          "The image did not come from a DICOM series: the Segmentation has a study and frame of reference of its "
          "own (those of the image's DICOM saves) and refers to no image.",
          -1);
  else if (report.referencedFrames < report.frames)
    Print("", "",
          wxString::Format("It refers to the series the image was read from; %zu of its frames lie where an image "
                           "of that series lies and refer to it.",
                           report.referencedFrames),
          -1);
  else
    Print("", "", "It refers to the series the image was read from, each frame to the image at its place.", -1);
  Print("", "", "Done", -1);
  return true;
}

bool MyFrame::OpenDicomSegmentation(wxString path)
{
  const itk::ImageBase<3>* reference = ShownVolume(*this);
  if (!imageShown || reference == nullptr || reference->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    ReportFileError(path + " is a DICOM Segmentation, which is drawn on an image: open its image first.");
    return false;
  }
  const bool onFileGrid = !sourceGrid.valid || OnCorrectedGrid<3>(reference, sourceGrid);
  if (!onFileGrid && TiltedGrid(sourceGrid)) {
    ReportFileError("The image is tilted in its file and was cropped or resampled since it was opened, so the "
                    "places of a Segmentation's frames cannot be found on it.");
    return false;
  }
  wxBusyCursor busy;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  Print("", "", "Reading DICOM Segmentation", -1);
  // Painted on the grid of the image's file, which holds the patient's coordinates,
  // then brought onto the shown grid as any opened mask.
  auto shownGrid = MaskType::New();
  shownGrid->SetRegions(reference->GetLargestPossibleRegion());
  shownGrid->CopyInformation(reference);
  shownGrid->Allocate(true);
  const auto fileGrid = InSourceGrid(shownGrid.GetPointer(), sourceGrid);
  auto labels = MaskType::New();
  labels->SetRegions(fileGrid->GetLargestPossibleRegion());
  labels->CopyInformation(fileGrid);
  labels->Allocate(true);
  shownGrid = nullptr;
  SegmentationReadReport report;
  ChildFailure failure;
  if (!PaintDicomSegmentationInReader(NarrowPath(path), labels.GetPointer(), report, failure)) {
    ReportFileError(failure.text.empty() ? "Cannot open " + path + ": " + wxString::FromUTF8(report.error) + "."
                                         : ReadFailureText(path, failure.text));
    return false;
  }
  std::string frameText;
  switch (MatchRtFrame(imageFrameOfReference, {report.frameOfReference}, frameText)) {
  case RtFrameMatch::Same: break;
  case RtFrameMatch::Different: ReportFileError(path + ": " + wxString::FromUTF8(frameText)); return false;
  case RtFrameMatch::Unknown:
    if (!AskConfirm("DICOM Segmentation", wxString::FromUTF8(frameText), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION)) {
      Print("", "", "The Segmentation " + path + " was not opened.", -1);
      return false;
    }
    break;
  }
  for (const SegmentationLabel& segment : report.segments)
    std::cout << "Segment " << segment.label << ": " << segment.name << std::endl;
  if (report.outsideVoxels > 0)
    Print("", "",
          wxString::Format("%zu pixels of the Segmentation's frames lie outside the image and were left out.",
                           report.outsideVoxels),
          -1);
  if (report.overlappingVoxels > 0)
    Print("", "",
          wxString::Format("%zu voxels belong to more than one segment; each keeps the highest segment number.",
                           report.overlappingVoxels),
          -1);
  if (report.unnumberedSegments > 0)
    Print("", "",
          wxString::Format("%zu segments are numbered above 255, more than a mask holds, and were left out.",
                           report.unnumberedSegments),
          -1);
  if (!InstallMask(labels))
    return false;
  Print("", "", "Done", -1);
  return true;
}

bool MyFrame::checkDICOMisRTStruct(wxString path, ChildFailure* failure)
{
  // A file that cannot be read is no structure set; the image read says why it cannot be opened.
  std::string error;
  return IsRtStructureSet(NarrowPath(path), error, failure);
}

std::function<void()> MyFrame::burningStructures;

bool MyFrame::OpenRTSTRUCTFile(wxString path)
{
  if (!imageShown && !colorImage) {
    ReportFileError(path + " is an RT structure set, which is drawn on an image: open its image first.");
    return false;
  }
  wxBusyCursor busy;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  RtStructureSet set;
  std::string error;
  if (!ReadRtStructureSet(NarrowPath(path), set, error)) {
    ReportFileError("Failed to load DICOM file: " + path + " (" + wxString::FromUTF8(error) + ")");
    return false;
  }
  std::string frameText;
  switch (MatchRtFrame(imageFrameOfReference, set.frames, frameText)) {
  case RtFrameMatch::Same: break;
  case RtFrameMatch::Different: ReportFileError(path + ": " + wxString::FromUTF8(frameText)); return false;
  case RtFrameMatch::Unknown:
    if (!AskConfirm("RT Structure Set", wxString::FromUTF8(frameText), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION)) {
      Print("", "", "The structure set " + path + " was not drawn.", -1);
      return false;
    }
    break;
  }
  PrintLines(set.listing);
  // Drawing the contours on a large image takes seconds: they are drawn
  // beside the window, apart from the mask as only the boxes they cover on
  // each slice (no second mask-sized volume beside the mask and its undo
  // step), under a progress window whose Cancel leaves the mask as it was,
  // and go into the mask once they are whole. Without a mask shown they go
  // into a new empty one.
  const bool fresh = !mask || !maskPresent;
  // Held: the drawing reads its geometry while the window turns.
  const itk::ImageBase<3>::ConstPointer grid =
      fresh ? ShownVolume(*this) : static_cast<const itk::ImageBase<3>*>(mask.GetPointer());
  if (!grid) {
    ReportFileError(path + " is an RT structure set, which is drawn on an image: open its image first.");
    return false;
  }
  std::vector<RtDrawnPiece> drawn;
  MaskType::Pointer zeros;
  RtBurnResult burnt;
  bool whole = false;
  wxString failure;
  try {
    CancelProgress window(this, "RT Structure Set", "Drawing the structures...", 100);
    whole = window.RunBeside([&] {
      if (burningStructures)
        burningStructures();
      burnt = DrawRtStructureSet(grid.GetPointer(), set.rois, drawn);
      if (fresh) {
        zeros = improc::NewLike<MaskType>(grid.GetPointer());
        zeros->FillBuffer(0);
      }
    });
  } catch (const std::bad_alloc&) {
    failure = "not enough memory";
  } catch (const itk::ExceptionObject& e) {
    failure = e.GetDescription();
  }
  // A large image's drawing takes a while to give back. Its pieces are
  // blocks of a slice each, which the allocator keeps unless asked.
  const auto letGo = [&] {
    WorkBesideWindow([&] {
      std::vector<RtDrawnPiece>().swap(drawn);
      zeros = nullptr;
      GiveBackFreedMemory();
    });
  };
  if (!failure.empty()) {
    letGo();
    ReportFileError("The structure set " + path + " could not be drawn (" + failure + "); the mask is as it was.");
    return false;
  }
  if (!whole) {
    letGo();
    Print("", " ", "Cancelled; the mask is as it was", -1);
    return false;
  }
  PrintLines(burnt.lines);
  if (fresh)
    MakeEmptyMask(zeros);
  zeros = nullptr;
  // The contours reach any number of axial slices, so the whole mask is kept for undo.
  SaveForUndo(false, false, true, false, false);
  // Each drawn voxel takes the place of the mask's, beside the window: the
  // mask keeps its voxels where there is no drawing.
  MaskType* into = mask.GetPointer();
  WorkBesideWindow([&drawn, into] {
    LayRtDrawing(drawn, into);
    std::vector<RtDrawnPiece>().swap(drawn);
    GiveBackFreedMemory();
  });
  if (segmentPanel != nullptr && burnt.highestLabel > segmentPanel->numberOfLabels)
    SetNumberOfLabels(burnt.highestLabel);
  connectorMask.reset();
  PointMaskConnectorAtMask();
  // The overlay's rebuild of a large volume takes a good part of a tenth of
  // a second, and it draws each view once: no Render or Refresh after it,
  // which would draw all four in one turn again.
  YieldBeforeLongStep();
  OpenImageMask();
  if (!set.hasContourSequence)
    Print("", "", "No ROI Contour Sequence found in file", -1);
  else
    Print(path, "", "", -1);
  return true;
}

// ---------------------------------------------------------------------------
// File commands

namespace {

template <typename TImage>
void SaveDicomFolderCommand(MyFrame& f, const wxString& title, const wxString& progress, TImage* volume,
                            bool askOverwrite, void (MyFrame::*writer)(wxString, typename TImage::Pointer))
{
  const wxString folder = f.ChooseFolder(title, true);
  if (folder.empty())
    return;
  if (volume == nullptr || volume->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    f.ReportFileError("There is nothing to save as DICOM.");
    return;
  }
  wxBusyCursor busy;
  const size_t slices = volume->GetLargestPossibleRegion().GetSize(2);
  // Replacing a series cannot be undone, so Enter at the question keeps the files.
  const bool replacing = FirstExistingDicomSlice(NarrowPath(folder), slices) >= 0;
  if (askOverwrite && replacing &&
      !f.AskConfirm(wxGetTranslation("Confirm Save As"),
                    "DICOM images already exist in this folder.\nDo you want to replace them?",
                    wxYES_NO | wxNO_DEFAULT | wxICON_WARNING))
    return;
  // Another series in the folder (the one read, most often) would be mixed
  // with the new one, which readers then take for one series.
  if (!replacing && FolderHoldsDicomFiles(NarrowPath(folder)) &&
      !f.AskConfirm(wxGetTranslation("Confirm Save As"),
                    "This folder already holds DICOM files of another series; the new series would be written "
                    "beside them.\nDo you want to write it there?",
                    wxYES_NO | wxNO_DEFAULT | wxICON_WARNING))
    return;
  f.Print("", "", progress + folder, -1);
  (f.*writer)(folder, volume);
}

}  // namespace

wxString MyFrame::ChooseDICOMFolder(const wxString& title)
{
  StopScrollSlices();
  const wxString folder = ChooseFolder(title);
  // Painting is left only once a folder was chosen, and delineation and
  // threshold editing not at all.
  if (!folder.empty() && painting)
    StopPaint();
  return folder;
}

// Opens a folder as the image, or (the mask command's identifier) as the mask,
// reading it as the image first when none is shown.
void MyFrame::OnOpenDICOM(wxCommandEvent& event)
{
  const UserCommand command(*this);
  const bool asMask = event.GetId() == ID_OPEN_DICOM_MASK;
  const wxString folder = ChooseDICOMFolder("Open Directory");
  if (folder.empty())
    return;
  // A mask needs an image: without one the folder is read as the image first.
  const bool asImage = !asMask || (!imageShown && !colorImage);
  if (asImage && !OpenDICOM(folder))
    return;
  if (asImage)
    lastImagePath = folder;
  const bool maskOpened = asMask && OpenDICOMMask(folder);
  // The undo history belongs to what was replaced: the image, or else the mask.
  if (!asImage && !maskOpened)
    return;
  ClearUndo();
  Print(folder, "", "", -1);
}

void MyFrame::OnOpenDICOMMask(wxCommandEvent& /*event*/)
{
  wxCommandEvent asMask(wxEVT_MENU, ID_OPEN_DICOM_MASK);
  OnOpenDICOM(asMask);
}

void MyFrame::OnSaveDICOM(wxCommandEvent& /*event*/)
{
  SaveDicomFolderCommand(*this, "Save to Directory", "Saving DICOM in ", image.GetPointer(), true,
                         &MyFrame::SaveDICOM);
}

void MyFrame::OnSaveDICOMMask(wxCommandEvent& /*event*/)
{
  SaveDicomFolderCommand(*this, "Save to Directory", "Saving DICOM mask in ", mask.GetPointer(), true,
                         &MyFrame::SaveDICOMMask);
}

void MyFrame::OnSaveResampledDICOM(wxCommandEvent& /*event*/)
{
  SaveDicomFolderCommand(*this, "Save Resampled Volume to Directory", "Saving DICOM in ", imageResampled.GetPointer(),
                         false, &MyFrame::SaveDICOM);
}
