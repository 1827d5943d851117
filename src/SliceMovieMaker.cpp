/*
 * Writes the slices of a volume, taken along one view's axis, to a video file from a small window
 * that asks for the frame rate. The caller sets the volume, the view and, for grey data, the
 * colour table before showing the window. OnSave asks for a path and hands it to WriteMovie, which
 * checks its input, opens the writer and adds the frames one after another. Cancel, the close box
 * and a successful save all end in Show(false), which drops the image data, so it has to be set
 * again before the next movie.
 */
#include "SliceMovieMaker.h"

#include "DataLoader.h"
#include "ExportDialogs.h"
#include "MyClasses.h"
#include "Messages.h"
#include "PageControls.h"
#include "ToolWindows.h"
#include "VideoFrames.h"

#include <opencv2/videoio.hpp>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <iostream>

SliceMovieMaker::SliceMovieMaker(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(190, 120), kHelpWindowStyle)
{
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(10);
  auto* rateRow = new wxBoxSizer(wxHORIZONTAL);
  rateRow->Add(new MyStaticText(panel, wxID_ANY, "Frame rate:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  frameRate = new wxTextCtrl(panel, wxID_ANY, "30", wxDefaultPosition, wxSize(35, -1), wxTE_PROCESS_ENTER);
  rateRow->Add(frameRate, 0, wxTOP, 2);
  column->Add(rateRow, 0, wxLEFT, 9);
  column->AddSpacer(10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* save = new wxButton(panel, ID_SLICE_MOVIE_SAVE, "Save", wxDefaultPosition, wxSize(75, 26));
  save->SetToolTip(wxGetTranslation("Make movie"));
  auto* cancel = new wxButton(panel, wxID_CANCEL, "Cancel", wxDefaultPosition, wxSize(75, 26));
  cancel->SetToolTip(wxGetTranslation("Cancel"));
  buttons->Add(save, 0, wxLEFT, 5);
  buttons->Add(cancel, 0, wxLEFT, 5);
  column->Add(buttons, 0, wxALIGN_RIGHT | wxRIGHT, 10);
  panel->SetSizer(column);
  Layout();
  Centre(wxBOTH);

  // Cancel does not hide the window itself: it asks for a close, which arrives at OnClose like a
  // click on the close box.
  Bind(wxEVT_BUTTON, &SliceMovieMaker::OnClosePressed, this, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &SliceMovieMaker::OnClose, this);
  Bind(wxEVT_BUTTON, &SliceMovieMaker::OnSave, this, ID_SLICE_MOVIE_SAVE);
}

SliceMovieMaker::~SliceMovieMaker()
{
  lookupTable = nullptr;
  volumeRGB = nullptr;
  volume = nullptr;
}

void SliceMovieMaker::OnSave(wxCommandEvent& /*event*/)
{
  auto redirect = RedirectOutputTo(outputPane);
  const wxString path = AskSaveFile(this, questions, "Video files (*.avi;*.mp4;*.mov)|*.avi;*.mp4;*.mov");
  // An empty path means there is nothing to write to, and the window stays open with its data.
  if (path.empty())
    return;
  // The window is hidden just on success. After a failure it keeps the volume and the frame rate,
  // so the user can try another path.
  if (WriteMovie(path))
    Hide();
}

bool SliceMovieMaker::WriteMovie(const wxString& path)
{
  auto redirect = RedirectOutputTo(outputPane);
  const std::string narrow = NarrowPath(path);
  // The codec is derived from the path and checked first, so an unsupported name ends the call
  // before the writer is opened.
  const int codec = MovieCodec(narrow);
  if (codec == 0) {
    std::cout << "Unsupported file extension" << std::endl;
    return false;
  }
  // isRGB decides which of the two volumes counts; the other may be null. The common base class is
  // enough here because it carries the geometry, and the pixels are read further down.
  const itk::ImageBase<3>* source = isRGB ? static_cast<const itk::ImageBase<3>*>(volumeRGB.GetPointer())
                                          : static_cast<const itk::ImageBase<3>*>(volume.GetPointer());
  const SliceMovieGeometry geometry = SliceMovieGeometryOf(source, view);
  // Grey voxels need the lookup table to become colours, while RGB voxels are used without one. A
  // size below one in either direction leaves nothing to encode.
  if (source == nullptr || geometry.frames < 1 || geometry.width < 1 || geometry.height < 1 ||
      (!isRGB && !lookupTable)) {
    std::cout << "No image to make a movie of" << std::endl;
    return false;
  }
  const float fps = FrameRateOrDefault(std::string(frameRate->GetValue().mb_str()), 30.0f);
  // The encoded size is kept apart from the slice's own size. Frames are built at the slice's size
  // and fitted to this one, since a video writer expects frames of the size it was opened with.
  cv::Size size = EncodableSize(codec, geometry.width, geometry.height);
  cv::VideoWriter writer;
  if (!OpenMovieWriter(writer, narrow, codec, static_cast<double>(fps), size)) {
    std::cout << "Failed to open video writer" << std::endl;
    return false;
  }
  long written = 0;
  for (int i = 0; i < geometry.frames; ++i) {
    const cv::Mat frame = isRGB ? SliceMovieFrame(volumeRGB.GetPointer(), view, i, geometry)
                                : SliceMovieFrame(volume.GetPointer(), view, i, geometry, lookupTable);
    // An empty frame is left out and not counted, so the reported number can be lower than the
    // number of slices.
    if (!frame.empty()) {
      writer.write(FitFrame(frame, size));
      ++written;
    }
  }
  // Closes the file before the report is printed, so the movie is finished by the time the user
  // reads about it.
  writer.release();
  WriteOnItsOwnLine(outputPane, MovieWrittenReport(narrow, written, geometry.width, geometry.height, size));
  return true;
}

// Hide() comes through here as well, so hiding by any route releases this window's references to
// the volumes and the table. They go before the base class call and are not restored when the
// window is shown again.
bool SliceMovieMaker::Show(bool show)
{
  if (!show) {
    volume = nullptr;
    volumeRGB = nullptr;
    lookupTable = nullptr;
  }
  return wxFrame::Show(show);
}

void SliceMovieMaker::OnClosePressed(wxCommandEvent& /*event*/)
{
  Close(true);
}

void SliceMovieMaker::OnClose(wxCloseEvent& /*event*/)
{
  // Handling the event without skipping it keeps the default handler from destroying the window,
  // so the same instance can be shown again.
  Hide();
}
