// Whole-slide images, videos and pictures: the readers fill new images in the
// reader process while the window stays live, and the image set is replaced
// only once reading succeeded, so a broken or unsupported file, a reader that
// dies on it or a cancelled read leaves what was shown (and its unsaved mask)
// in place.
#include "Vexalo.h"

#include "ColourFileReaders.h"
#include "DataLoader.h"
#include "FileChoices.h"
#include "Identifiers.h"
#include "ImageProcessing.h"
#include "Messages.h"
#include "Settings.h"

#include <wx/choicdlg.h>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace {

// The colour display is rebuilt on the newly installed colour volume.
void ShowColourResult(MyFrame& f)
{
  // The caller must already have put the new volume in imageRGB, because the connector takes that
  // pointer here and is updated before the views are rebuilt.
  f.connectorRGB = std::make_unique<ImageConnector<MyFrame::RGBImageType>>();
  f.connectorRGB->SetInput(f.imageRGB);
  f.connectorRGB->Update();
  {
    f.OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  }
  f.Render();
}

// Has words only for statuses that the switch in OpenVideo leaves to its default branch. Any other
// status gives an empty string, and the message there then shows just the path and the general
// hint about codecs.
wxString VideoErrorText(VideoStatus status)
{
  switch (status) {
  case VideoStatus::CannotOpen:
    return "OpenCV could not open this video. The video file may use an unsupported codec.";
  case VideoStatus::NoFirstFrame:
    return "OpenCV opened the file, but could not decode the first frame. The file container may be readable, "
           "but the video codec is unsupported.";
  case VideoStatus::CannotReopen: return "OpenCV opened the video initially, but failed to reopen it.";
  default: return "";
  }
}

}  // namespace

bool MyFrame::OpenSlide(const wxString& path)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  // Entries are added in the order given, so the dialog's selection is also the index into
  // entries. A dismissed dialog answers -1, which cannot be an index.
  const SlideLevelChooser choose = [this](const std::vector<std::string>& entries) {
    wxArrayString choices;
    for (const std::string& e : entries)
      choices.Add(wxString::FromUTF8(e));
    wxSingleChoiceDialog dialog(this, "Select resolution", "Image reader", choices);
    return dialog.ShowModal() == wxID_OK ? dialog.GetSelection() : -1;
  };
  std::ostringstream log;
  ChildFailure failure;
  const SlideResult read = ReadSlideInReader(std::string(path.mb_str()), choose, log, failure);
  // Written before the failure is looked at, so the log of a failed read reaches the output pane
  // as well.
  std::cout << log.str() << std::flush;
  if (!failure.text.empty()) {
    ReportFileError(ReadFailureText(path, failure.text));
    return false;
  }
  // Gives the reason only; the test below ends the function, for this status and for every other
  // one but Opened.
  if (read.status == SlideStatus::TooLarge)
    Print("", "", "Image size exceeds the memory limit", -1);
  if (read.status != SlideStatus::Opened)
    return false;

  // Comes after the last check on the read and before the new volume is assigned. If it answers
  // false, the volume just read is dropped with this scope.
  if (!ReleaseImageSet())
    return false;
  ClearMesh();
  imageRGB = read.volume;
  ShowTimePanel(0);
  ResetSliceViewMode();
  ShowColourResult(*this);
  if (fileMenu != nullptr)
    fileMenu->Enable(ID_SAVE_VOLUME, true);
  return true;
}

void MyFrame::OpenOMETIF(const wxString& /*path*/)
{
  Print("", "", "OME-TIFF support is not yet implemented for this operating system.", -1);
}

bool MyFrame::OpenVideo(const wxString& path)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxBusyCursor busy;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  ChildFailure failure;
  const VideoResult read = ReadVideoInReader(std::string(path.mb_str()), failure);
  if (!failure.text.empty()) {
    ReportFileError(ReadFailureText(path, failure.text));
    return false;
  }
  // Only Opened gets past this switch; every other status prints its reason and returns before the
  // image members are assigned.
  switch (read.status) {
  case VideoStatus::Opened: break;
  case VideoStatus::TooLarge: Print("", "", "Video size exceeds memory limit", -1); return false;
  case VideoStatus::OutOfMemory:
    Print("", "", "There is not enough memory for the frames of this video; nothing was opened.", -1);
    return false;
  case VideoStatus::NoFrames: Print("", "", "No video frames were loaded", -1); return false;
  case VideoStatus::BadFormat: Print("", "", "Unsupported video frame format", -1); return false;
  default:
    Print("", "", "Error opening video file:\n" + path + "\n\n" + VideoErrorText(read.status) +
                      "\n\nThis usually means the video codec is not supported by this OpenCV build.", -1);
    return false;
  }

  // Time point 0 becomes the colour volume.
  RGBImageType::Pointer first = improc::ExtractFrame<ColourSeries, ColourVolume>(read.series, 0);
  // Tested before ReleaseImageSet, so a series that yields no time point 0 ends here without the
  // old images being released.
  if (!first) {
    Print("", "", "No video frames were loaded", -1);
    return false;
  }

  if (!ReleaseImageSet())
    return false;
  ClearMesh();
  // Size index 3 is the time axis: a series of 640 x 480 x 1 x 250 gives 250 frames. The mesh
  // slots and the time panel both take this count, so they agree.
  const int frames = static_cast<int>(read.series->GetLargestPossibleRegion().GetSize()[3]);
  imageRGB4D = read.series;
  imageRGB = first;
  isRGB4D = true;
  // Replaces the whole vector, giving one empty entry per frame and leaving none over from a
  // longer earlier series.
  timepointMeshes.assign(static_cast<size_t>(frames), {});
  if (settings != nullptr && settings->volPanel != nullptr && settings->volPanel->timeScrollSpeed != nullptr)
    settings->volPanel->timeScrollSpeed->SetValue(wxString::Format("%f", read.framesPerSecond));
  ResetSliceViewMode();
  ShowColourResult(*this);
  ShowTimePanel(frames);
  return true;
}

bool MyFrame::OpenCVImage(const wxString& path)
{
  const OpenAgreement agreement(*this);
  if (!agreement)
    return false;
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  wxBusyCursor busy;
  ChildFailure failure;
  ColourVolume::Pointer picture = ReadPictureInReader(std::string(path.mb_str()), failure);
  if (!failure.text.empty()) {
    ReportFileError(ReadFailureText(path, failure.text));
    return false;
  }
  // A null picture without a failure text is a separate way to fail, reported through the
  // redirected std::cout instead of ReportFileError.
  if (!picture) {
    std::cout << "Error opening image file: " << path << std::endl;
    return false;
  }
  if (!ReleaseImageSet())
    return false;
  ClearMesh();
  imageRGB = picture;
  ShowTimePanel(0);
  ResetSliceViewMode();
  ShowColourResult(*this);
  if (fileMenu != nullptr)
    fileMenu->Enable(ID_SAVE_VOLUME, true);
  return true;
}
