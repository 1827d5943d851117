// The export windows on the real main window: the 3D movie window's poses,
// rotation and fly-through movies and screen recording, slice movies, the
// slice writer, and the converter and averaging windows. Every test leaves
// the image set empty and the windows hidden.
#include "GuiHarness.h"

#include "AverageImages.h"
#include "CancelProgress.h"
#include "CommandGateWindow.h"
#include "Converter.h"
#include "DataLoader.h"
#include "Identifiers.h"
#include "ImageWriters.h"
#include "MovieMaker.h"
#include "MyClasses.h"
#include "PyramidBMP.h"
#include "SliceMovieMaker.h"
#include "SliceWriter.h"
#include "SlicesWriter.h"
#include "ViewPanel.h"

#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkNew.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/progdlg.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Volume = MyFrame::ImageType;

std::string TempPath(const char* extension)
{
  const wxString base = wxFileName::CreateTempFileName("vexalo-export");
  wxRemoveFile(base);
  return std::string(base.mb_str()) + extension;
}

int FramesIn(const std::string& path)
{
  cv::VideoCapture capture(path);
  if (!capture.isOpened())
    return -1;
  int frames = 0;
  cv::Mat frame;
  while (capture.read(frame))
    ++frames;
  return frames;
}

void Command(int id)
{
  wxCommandEvent event(wxEVT_BUTTON, id);
  gui::Frame()->GetEventHandler()->ProcessEvent(event);
}

void Press(wxWindow* window, int id)
{
  wxCommandEvent event(wxEVT_BUTTON, id);
  window->GetEventHandler()->ProcessEvent(event);
}

bool PaneEndsWith(const wxString& text)
{
  return gui::Frame()->outputPane->GetValue().Trim().EndsWith(text);
}

// An image of 24 x 20 x 6 voxels with a bright block, shown in the views.
class ExportTools : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    gui::ShowGreyVolume(gui::GreyVolume(24, 20, 6, [](unsigned x, unsigned y, unsigned z) {
      return (x >= 3 && x < 10 && y >= 4 && y < 12) ? 1000.0f + z : 0.0f;
    }));
    f->imageShown = true;
  }
  void TearDown() override
  {
    f->fileQuestions = FileQuestions();
    for (wxFrame* window : {static_cast<wxFrame*>(f->movieMaker), static_cast<wxFrame*>(f->sliceMovieMaker),
                            static_cast<wxFrame*>(f->sliceWriter)})
      window->Hide();
    f->Minimalclear();
    gui::ClearImageSet();
    gui::Pump(50);
  }
  void AnswerSave(const std::string& path)
  {
    f->fileQuestions.file = [path](const wxString&, const wxString&, const wxString&, bool) {
      return wxString(path);
    };
  }
  MyFrame* f = nullptr;
};

TEST(ExportToolsEmpty, MovieAndSliceButtonsNeedAnImage)
{
  MyFrame* f = gui::Frame();
  ASSERT_FALSE(f->imageShown || f->colorImage);
  for (int id : {ID_MOVIE4, ID_MOVIE1, ID_MOVIE2, ID_MOVIE3, ID_SAVE_SLICE1})
    Command(id);
  EXPECT_FALSE(f->movieMaker->IsShown());
  EXPECT_FALSE(f->sliceMovieMaker->IsShown());
  EXPECT_FALSE(f->sliceWriter->IsShown());
  EXPECT_EQ(f->movieMaker->GetTitle(), "Movie maker");
  EXPECT_EQ(f->sliceWriter->GetTitle(), "Slice writer");
  EXPECT_EQ(f->sliceMovieMaker->GetTitle(), " ");
}

namespace {

void CollectWidgets(wxWindow* parent, std::vector<wxWindow*>& found)
{
  for (wxWindow* child : parent->GetChildren()) {
    if (dynamic_cast<wxButton*>(child) != nullptr || dynamic_cast<wxTextCtrl*>(child) != nullptr)
      found.push_back(child);
    CollectWidgets(child, found);
  }
}

}  // namespace

// Each button of the movie maker shows its whole label, each field its whole
// value ("360" in "Degrees:", "Generate" on its button).
TEST_F(ExportTools, MovieMakerShowsEveryLabelAndValueWhole)
{
  MovieMaker* m = f->movieMaker;
  m->Show();
  gui::Pump(100);
  std::vector<wxWindow*> widgets;
  CollectWidgets(m, widgets);
  ASSERT_GT(widgets.size(), 5u);
  for (wxWindow* w : widgets) {
    if (!w->IsShown())
      continue;
    if (auto* field = dynamic_cast<wxTextCtrl*>(w)) {
      SCOPED_TRACE(field->GetValue().ToStdString());
      EXPECT_GE(field->GetSize().x, field->GetSizeFromText(field->GetValue()).x);
    } else {
      SCOPED_TRACE(w->GetLabel().ToStdString());
      EXPECT_GE(w->GetSize().x, w->GetBestSize().x);
    }
  }
  m->Hide();
  gui::Pump(30);
}

TEST_F(ExportTools, PosesAddUndoClearAndAFreshImageForgetsThem)
{
  Command(ID_MOVIE4);
  MovieMaker* m = f->movieMaker;
  ASSERT_TRUE(m->IsShown());
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  double first[3], second[3];
  camera->GetPosition(first);
  Press(m, ID_MOVIE_ADD);
  camera->Azimuth(40);
  camera->GetPosition(second);
  Press(m, ID_MOVIE_ADD);
  EXPECT_EQ(m->countText->GetValue(), "2");
  camera->Azimuth(40);
  Press(m, ID_MOVIE_UNDO);
  EXPECT_EQ(m->countText->GetValue(), "1");
  EXPECT_NEAR(camera->GetPosition()[0], second[0], 1e-6);
  Press(m, ID_MOVIE_UNDO);
  EXPECT_EQ(m->countText->GetValue(), "0");
  EXPECT_NEAR(camera->GetPosition()[0], first[0], 1e-6);
  Press(m, ID_MOVIE_UNDO);
  EXPECT_EQ(m->countText->GetValue(), "0");

  Press(m, ID_MOVIE_ADD);
  camera->Azimuth(30);
  Press(m, ID_MOVIE_RESET);
  EXPECT_NEAR(camera->GetPosition()[0], first[0], 1e-6);
  EXPECT_EQ(m->countText->GetValue(), "1");
  // Closing keeps the poses and fields; opening an image forgets the poses.
  m->rotationRpmText->SetValue("7");
  m->Close();
  EXPECT_FALSE(m->IsShown());
  EXPECT_EQ(m->countText->GetValue(), "1");
  EXPECT_EQ(m->rotationRpmText->GetValue(), "7");
  m->rotationRpmText->SetValue("5");
  f->OpenImage(Rebuild::NewViews | Rebuild::DropMask | Rebuild::DropSurfaces);
  EXPECT_EQ(m->countText->GetValue(), "0");
  EXPECT_FALSE(m->qualityCombo->IsShown());
}

TEST_F(ExportTools, RotationMovieWritesOneFramePerStepAndHides)
{
  Command(ID_MOVIE4);
  MovieMaker* m = f->movieMaker;
  m->degreesText->SetValue("11.5");
  const std::string path = TempPath(".avi");
  AnswerSave(path);
  // The report starts a line of its own after a line left open.
  f->Print("", "", "Turning the view", -1);
  Press(m, ID_MOVIE_GENERATE);
  EXPECT_FALSE(m->IsShown());
  EXPECT_EQ(FramesIn(path), 10);  // at 0, 1.2, ... 10.8 degrees
  EXPECT_NE(f->outputPane->GetValue().Find("\nWrote 10 frames to " + path), wxNOT_FOUND) << f->outputPane->GetValue();
  wxRemoveFile(path);

  // Capital extensions are not movie types; a failing speed is refused.
  Command(ID_MOVIE4);
  const std::string capital = TempPath(".AVI");
  AnswerSave(capital);
  Press(m, ID_MOVIE_GENERATE);
  EXPECT_TRUE(PaneEndsWith("Unsupported file extension"));
  EXPECT_FALSE(wxFileExists(capital));
  EXPECT_TRUE(m->IsShown());
  m->rotationRpmText->SetValue("0");
  AnswerSave(path);
  Press(m, ID_MOVIE_GENERATE);
  EXPECT_FALSE(wxFileExists(path));
  m->rotationRpmText->SetValue("5");
  m->degreesText->SetValue("360");
  // A cancelled dialog hides the window.
  f->fileQuestions.file = [](const wxString&, const wxString&, const wxString&, bool) { return wxString(); };
  Press(m, ID_MOVIE_GENERATE);
  EXPECT_FALSE(m->IsShown());
}

// The progress window of a movie being written, if one is shown.
wxGenericProgressDialog* MovieProgressWindow()
{
  for (wxWindow* window : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<wxGenericProgressDialog*>(window); dialog != nullptr && dialog->IsShown())
      return dialog;
  return nullptr;
}

TEST_F(ExportTools, RotationMovieStopsAtACancelPressedWhileAFrameIsDrawn)
{
  Command(ID_MOVIE4);
  MovieMaker* m = f->movieMaker;
  m->degreesText->SetValue("11.5");  // ten frames
  const std::string path = TempPath(".avi");
  AnswerSave(path);
  // While the third frame is drawn, the user clicks Cancel with the mouse:
  // the click waits in the display's queue until the program next reads it.
  struct CancelClick {
    bool made = false;
    bool gateHeld = false;
  } click;
  vtkNew<vtkCallbackCommand> drawn;
  drawn->SetClientData(&click);
  drawn->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
    auto* c = static_cast<CancelClick*>(data);
    wxGenericProgressDialog* dialog = MovieProgressWindow();
    wxWindow* cancel = dialog != nullptr ? dialog->FindWindow(wxID_CANCEL) : nullptr;
    if (c->made || cancel == nullptr || dialog->GetValue() != 2)
      return;
    c->made = true;
    // No command of the main window may change the scene the movie draws.
    c->gateHeld = TheCommandGate().HeldForMainWindow();
    wxUIActionSimulator mouse;
    mouse.MouseMove(cancel->GetScreenRect().GetPosition() + cancel->GetSize() / 2);
    mouse.MouseClick();
  });
  const unsigned long tag = m->renderWindow->AddObserver(vtkCommand::EndEvent, drawn);
  Press(m, ID_MOVIE_GENERATE);
  m->renderWindow->RemoveObserver(tag);
  ASSERT_TRUE(click.made);
  EXPECT_TRUE(click.gateHeld);
  EXPECT_FALSE(TheCommandGate().AnyHeld());
  // Frames 0 and 1 were written; the one being drawn when Cancel came is not.
  EXPECT_EQ(FramesIn(path), 2);
  EXPECT_NE(f->outputPane->GetValue().Find("Stopped: Wrote 2 frames to " + path), wxNOT_FOUND)
      << f->outputPane->GetValue();
  EXPECT_FALSE(m->IsShown());
  wxRemoveFile(path);
  m->degreesText->SetValue("360");
}

TEST_F(ExportTools, FlyThroughWritesTheStepsOfEachSegment)
{
  MovieMaker* m = f->movieMaker;
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  Press(m, ID_MOVIE_ADD);
  double p[3], d[3];
  camera->GetPosition(p);
  camera->GetDirectionOfProjection(d);
  // 500 world units along the view direction: half a second at 1000 per second.
  double focus[3];
  camera->GetFocalPoint(focus);
  camera->SetPosition(p[0] + 500 * d[0], p[1] + 500 * d[1], p[2] + 500 * d[2]);
  camera->SetFocalPoint(focus[0] + 500 * d[0], focus[1] + 500 * d[1], focus[2] + 500 * d[2]);
  Press(m, ID_MOVIE_ADD);
  m->frameRateText->SetValue("20");
  const std::string path = TempPath(".avi");
  AnswerSave(path);
  Press(m, ID_MOVIE_SAVE);
  EXPECT_EQ(FramesIn(path), 10);
  EXPECT_NE(f->outputPane->GetValue().Find("Wrote 10 frames to " + path), wxNOT_FOUND);
  wxRemoveFile(path);
  // The preview ends on the last pose.
  f->fileQuestions.confirm = [](const wxString&, const wxString&) { return false; };
  Press(m, ID_MOVIE_PLAY);
  EXPECT_NEAR(camera->GetPosition()[0], p[0] + 500 * d[0], 1e-6);
  m->frameRateText->SetValue("25");
  m->EmptyVectors();
}

// The fly-through's preview has a Cancel: pressed before its fourth frame of
// ten, it stops there, and the camera stays on the third frame's pose, three
// tenths of the way along the segment.
TEST_F(ExportTools, FlyThroughPlaybackStopsWhereCancelCame)
{
  MovieMaker* m = f->movieMaker;
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  Press(m, ID_MOVIE_ADD);
  double p[3], d[3], focus[3];
  camera->GetPosition(p);
  camera->GetDirectionOfProjection(d);
  camera->GetFocalPoint(focus);
  // 500 world units along the view direction: ten frames at 1000 per second and 20 frames per second.
  camera->SetPosition(p[0] + 500 * d[0], p[1] + 500 * d[1], p[2] + 500 * d[2]);
  camera->SetFocalPoint(focus[0] + 500 * d[0], focus[1] + 500 * d[1], focus[2] + 500 * d[2]);
  Press(m, ID_MOVIE_ADD);
  m->frameRateText->SetValue("20");
  f->fileQuestions.confirm = [](const wxString&, const wxString&) { return true; };
  int asked = 0;
  CancelProgress::pressed = [&asked] { return ++asked == 4; };
  Press(m, ID_MOVIE_PLAY);
  CancelProgress::pressed = nullptr;
  EXPECT_EQ(asked, 4);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(camera->GetPosition()[a], p[a] + 150 * d[a], 1e-6) << a;
    EXPECT_NEAR(camera->GetFocalPoint()[a], focus[a] + 150 * d[a], 1e-6) << a;
  }
  m->frameRateText->SetValue("25");
  m->EmptyVectors();
}

TEST_F(ExportTools, HugeRotationsAreRefusedAndLongMoviesAsked)
{
  Command(ID_MOVIE4);
  MovieMaker* m = f->movieMaker;
  const std::string path = TempPath(".avi");
  // These angles hung the window: the single-precision sum of steps never reached them.
  for (const char* degrees : {"1e8", "3.4e7", "inf", "nan"}) {
    m->degreesText->SetValue(degrees);
    AnswerSave(path);
    Press(m, ID_MOVIE_GENERATE);
    EXPECT_FALSE(wxFileExists(path)) << degrees;
    EXPECT_NE(f->outputPane->GetValue().Find("is refused"), wxNOT_FOUND) << degrees;
    f->outputPane->Clear();
  }
  // Ten turns at 5 RPM make a movie of two minutes: asked first.
  int asked = 0;
  f->fileQuestions.confirm = [&asked](const wxString&, const wxString& message) {
    ++asked;
    EXPECT_NE(message.Find("This movie is estimated to take about 2:00 minutes"), wxNOT_FOUND) << message;
    return false;
  };
  m->degreesText->SetValue("3600");
  AnswerSave(path);
  Press(m, ID_MOVIE_GENERATE);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(wxFileExists(path));
  m->degreesText->SetValue("360");

  // A fly-through of 1000 units at 0.0001 per second is refused; at 10 per second (100 s) it is asked.
  vtkCamera* camera = f->renderer[3]->GetActiveCamera();
  Press(m, ID_MOVIE_ADD);
  double p[3];
  camera->GetPosition(p);
  camera->SetPosition(p[0] + 1000, p[1], p[2]);
  Press(m, ID_MOVIE_ADD);
  m->distancePerSecondText->SetValue("0.0001");
  AnswerSave(path);
  Press(m, ID_MOVIE_SAVE);
  EXPECT_FALSE(wxFileExists(path));
  EXPECT_NE(f->outputPane->GetValue().Find("more than 1000000"), wxNOT_FOUND);
  asked = 0;
  f->fileQuestions.confirm = [&asked](const wxString&, const wxString&) {
    ++asked;
    return false;
  };
  m->distancePerSecondText->SetValue("10");
  AnswerSave(path);
  Press(m, ID_MOVIE_SAVE);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(wxFileExists(path));
  m->distancePerSecondText->SetValue("1000");
  m->EmptyVectors();
}

TEST_F(ExportTools, ScreenRecordingGainsFramesAtSliceChanges)
{
  MovieMaker* m = f->movieMaker;
  const std::string path = TempPath(".avi");
  AnswerSave(path);
  m->copiesText->SetValue("3");
  Press(m, ID_MOVIE_RECORD);
  ASSERT_TRUE(m->recording);
  EXPECT_EQ(m->recordButton->GetLabel(), "Stop");
  m->Close();  // hidden, still recording
  f->SetAllSlices();
  f->SetSlices3();
  f->Render();  // a redraw of its own adds nothing
  Press(m, ID_MOVIE_RECORD);
  EXPECT_FALSE(m->recording);
  EXPECT_EQ(m->recordButton->GetLabel(), "Record");
  m->copiesText->SetValue("1");
  EXPECT_EQ(FramesIn(path), 9);
  EXPECT_NE(f->outputPane->GetValue().Find("Wrote 9 frames to " + path), wxNOT_FOUND);
  wxRemoveFile(path);
  // Without a recording the hooks add nothing and nothing breaks.
  f->RecordScreenFrame();
}

TEST_F(ExportTools, SliceMovieFollowsTheChosenView)
{
  Command(ID_MOVIE2);
  SliceMovieMaker* s = f->sliceMovieMaker;
  ASSERT_TRUE(s->IsShown());
  EXPECT_EQ(s->view, 1);
  EXPECT_FALSE(s->isRGB);
  EXPECT_EQ(s->frameRate->GetValue(), "30");
  const std::string path = TempPath(".avi");
  AnswerSave(path);
  Press(s, ID_SLICE_MOVIE_SAVE);
  EXPECT_FALSE(s->IsShown());
  EXPECT_EQ(FramesIn(path), 24);  // one per x slice
  cv::VideoCapture capture(path);
  EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_WIDTH), 20);
  EXPECT_NE(f->outputPane->GetValue().Find("Wrote 24 frames to " + path), wxNOT_FOUND);
  EXPECT_EQ(f->outputPane->GetValue().Find("were written as"), wxNOT_FOUND);  // the size was kept
  wxRemoveFile(path);

  // The written movie hid the window, which let go of the volume.
  EXPECT_FALSE(s->volume);
  EXPECT_FALSE(s->lookupTable);

  // Only the volume the movie is made of is held, never an older one of the other kind.
  s->volumeRGB = MyFrame::RGBImageType::New();
  Command(ID_MOVIE3);
  EXPECT_EQ(s->view, 2);
  EXPECT_FALSE(s->volumeRGB);
  EXPECT_EQ(s->volume, f->image);
  const std::string none = TempPath("");
  AnswerSave(none);
  Press(s, ID_SLICE_MOVIE_SAVE);
  EXPECT_TRUE(s->IsShown());
  EXPECT_TRUE(PaneEndsWith("Unsupported file extension"));
  s->Close();
  EXPECT_FALSE(s->volume);
}

TEST_F(ExportTools, SliceMovieSaysWhereItWentAndWhenItsFramesWereCropped)
{
  // 25 x 20 axial slices: an H.264 movie needs an even width, an MJPG one
  // keeps every column.
  gui::ShowGreyVolume(gui::GreyVolume(25, 20, 6, [](unsigned x, unsigned, unsigned) { return x * 10.0f; }));
  SliceMovieMaker* s = f->sliceMovieMaker;
  const struct {
    const char* extension;
    int width;
  } cases[] = {{".mp4", 24}, {".avi", 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    Command(ID_MOVIE3);
    f->outputPane->Clear();
    const std::string path = TempPath(c.extension);
    AnswerSave(path);
    Press(s, ID_SLICE_MOVIE_SAVE);
    EXPECT_EQ(FramesIn(path), 6);
    EXPECT_EQ(cv::VideoCapture(path).get(cv::CAP_PROP_FRAME_WIDTH), c.width);
    const wxString pane = f->outputPane->GetValue();
    EXPECT_EQ(pane.Find("Frames of 25 x 20 pixels were written as 24 x 20") != wxNOT_FOUND, c.width == 24) << pane;
    EXPECT_NE(pane.Find("Wrote 6 frames to " + path), wxNOT_FOUND) << pane;
    wxRemoveFile(path);
  }
}

TEST_F(ExportTools, SliceWriterSavesAtOnceWithoutMaskAndOffersBothWithOne)
{
  const std::string path = TempPath(".mha");
  AnswerSave(path);
  Command(ID_SAVE_SLICE3);
  EXPECT_FALSE(f->sliceWriter->IsShown());
  std::string error;
  auto written = ReadImageFile<FloatVolume>(path, error);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(written->GetLargestPossibleRegion().GetSize()[0], 24u);
  EXPECT_EQ(written->GetLargestPossibleRegion().GetSize()[1], 20u);
  wxRemoveFile(path);

  auto mask = MyFrame::MaskType::New();
  mask->SetRegions(f->image->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(2);
  f->mask = mask;
  f->maskPresent = true;
  const std::string maskPath = TempPath(".png");
  AnswerSave(maskPath);
  Command(ID_SAVE_SLICE1);
  EXPECT_TRUE(f->sliceWriter->IsShown());
  ASSERT_TRUE(f->sliceWriter->sliceMask);
  EXPECT_EQ(f->sliceWriter->sliceMask->GetLargestPossibleRegion().GetSize()[1], 6u);
  Press(f->sliceWriter, ID_SLICE_WRITER_SAVE_MASK);
  EXPECT_FALSE(f->sliceWriter->IsShown());
  EXPECT_TRUE(wxFileExists(maskPath));
  EXPECT_NE(f->outputPane->GetValue().Find("OnSaveMask"), wxNOT_FOUND);
  wxRemoveFile(maskPath);

  // A file type no writer serves is said in a box and in the pane, and leaves no file.
  std::vector<wxString> boxes;
  f->fileQuestions.notify = [&boxes](const wxString&, const wxString& message) { boxes.push_back(message); };
  const std::string nowhere = TempPath(".nowriter");
  AnswerSave(nowhere);
  f->sliceWriter->SaveImage();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].StartsWith("The slice was not saved: ")) << boxes[0];
  EXPECT_EQ(boxes[0].Find('\n'), wxNOT_FOUND);
  EXPECT_NE(f->outputPane->GetValue().Find("The slice was not saved: "), wxNOT_FOUND);
  EXPECT_FALSE(wxFileExists(nowhere));
}

// Each slice written is named with its file in one line of the output pane,
// grey, colour or mask; a slice that could not be written is not said to be.
TEST_F(ExportTools, EachWrittenSliceIsNamedWithItsFile)
{
  const auto printedBy = [this](const std::function<void()>& step) {
    const size_t before = f->outputPane->GetValue().length();
    step();
    return f->outputPane->GetValue().Mid(before).Strip(wxString::both);
  };
  const struct {
    const char* what;
    const char* extension;
    bool colour, mask;
    const char* line;
  } cases[] = {
      {"grey slice", ".mha", false, false, "Wrote the image slice to "},
      {"grey slice as a picture", ".png", false, false, "Wrote the image slice to "},
      {"mask slice", ".png", false, true, "Wrote the mask slice to "},
      {"colour slice", ".png", true, false, "Wrote the image slice to "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.colour) {
      auto colour = MyFrame::RGBImageType::New();
      colour->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{8, 6, 4}}));
      colour->Allocate();
      MyFrame::RGBPixelType orange;
      orange.Set(250, 120, 10);
      colour->FillBuffer(orange);
      gui::ShowColourVolume(colour);
    }
    if (c.mask) {
      auto mask = MyFrame::MaskType::New();
      mask->SetRegions(f->image->GetLargestPossibleRegion());
      mask->Allocate();
      mask->FillBuffer(2);
      f->mask = mask;
      f->maskPresent = true;
    }
    const std::string path = TempPath(c.extension);
    AnswerSave(path);
    const wxString printed = printedBy([&] {
      Command(ID_SAVE_SLICE3);
      if (c.mask)
        Press(f->sliceWriter, ID_SLICE_WRITER_SAVE_MASK);
    });
    EXPECT_TRUE(wxFileExists(path));
    // The mask button's own first line stands before it.
    EXPECT_EQ(printed, (c.mask ? wxString("OnSaveMask\n") : wxString()) + c.line + path);
    wxRemoveFile(path);
    f->maskPresent = false;
    f->mask = nullptr;
  }

  f->fileQuestions.notify = [](const wxString&, const wxString&) {};
  AnswerSave(TempPath(".nowriter"));
  const wxString failed = printedBy([this] { Command(ID_SAVE_SLICE3); });
  EXPECT_FALSE(failed.Contains("Wrote")) << failed;
  EXPECT_TRUE(failed.StartsWith("The slice was not saved: ")) << failed;
}

// A grey slice saved as a picture is the slice through the shown window in
// 8 bits; saved in a volume format it keeps its values and its place.
TEST_F(ExportTools, SavedGreySlicesArePicturesThroughTheWindowAndVolumesInPlace)
{
  auto volume = gui::GreyVolume(24, 20, 6, [](unsigned x, unsigned y, unsigned z) { return 100.0f * x - 50.0f * y + z; });
  Volume::PointType origin;
  origin[0] = 5;
  origin[1] = 7;
  origin[2] = 9;
  volume->SetOrigin(origin);
  gui::ShowGreyVolume(volume);
  // The window shown is set as the View page sets it, on the grey table.
  f->viewPanel->windowLevelText->ChangeValue("500");
  f->viewPanel->windowWidthText->ChangeValue("2000");
  wxCommandEvent levels(wxEVT_BUTTON);
  f->OnSetWindowLevels(levels);
  const long z = f->sliceScrollBar[2]->GetThumbPositionInverse();
  for (const char* extension : {".png", ".bmp", ".jpg"}) {
    const std::string path = TempPath(extension);
    AnswerSave(path);
    Command(ID_SAVE_SLICE3);
    std::string error;
    auto picture = ReadImageFile<LabelPicture>(path, error);
    ASSERT_TRUE(picture) << extension << ": " << error;
    ASSERT_EQ(picture->GetLargestPossibleRegion().GetSize()[0], 24u) << extension;
    long far = 0;
    for (long y = 0; y < 20; ++y)
      for (long x = 0; x < 24; ++x) {
        const double v = 100.0 * x - 50.0 * y + z;
        const double expected = std::clamp((v - (500.0 - 1000.0)) / 2000.0 * 255.0, 0.0, 255.0);
        // JPEG is lossy: its pixels may stray a few levels.
        far += std::fabs(picture->GetPixel({{x, y}}) - expected) > (std::string(extension) == ".jpg" ? 12.0 : 0.51);
      }
    EXPECT_EQ(far, 0) << extension;
    wxRemoveFile(path);
  }
  const std::string path = TempPath(".mha");
  AnswerSave(path);
  Command(ID_SAVE_SLICE3);
  std::string error;
  // A volume one slice thick at the slice's height.
  auto slice = ReadImageFile<FloatVolume>(path, error);
  ASSERT_TRUE(slice) << error;
  EXPECT_EQ(slice->GetLargestPossibleRegion().GetSize(), (FloatVolume::SizeType{{24, 20, 1}}));
  EXPECT_DOUBLE_EQ(slice->GetOrigin()[0], 5.0);
  EXPECT_DOUBLE_EQ(slice->GetOrigin()[1], 7.0);
  EXPECT_DOUBLE_EQ(slice->GetOrigin()[2], 9.0 + z * volume->GetSpacing()[2]);
  EXPECT_FLOAT_EQ(slice->GetPixel({{3, 2, 0}}), 300.0f - 100.0f + z);
  wxRemoveFile(path);
}

// A 16-bit image's slice saved as a picture shows the window the views show
// it through, not its numbers cut at 255.
TEST_F(ExportTools, ASixteenBitSliceIsSavedThroughTheWindowShown)
{
  gui::ShowGreyVolume(gui::GreyVolume(16, 12, 3, [](unsigned x, unsigned y, unsigned) { return 1000.0f + 250.0f * x + 10.0f * y; }));
  f->viewPanel->windowLevelText->ChangeValue("3000");
  f->viewPanel->windowWidthText->ChangeValue("4000");
  wxCommandEvent levels(wxEVT_BUTTON);
  f->OnSetWindowLevels(levels);
  const std::string path = TempPath(".png");
  AnswerSave(path);
  Command(ID_SAVE_SLICE3);
  std::string error;
  auto picture = ReadImageFile<LabelPicture>(path, error);
  ASSERT_TRUE(picture) << error;
  size_t white = 0;
  for (long y = 0; y < 12; ++y)
    for (long x = 0; x < 16; ++x) {
      const double expected = std::clamp((1000.0 + 250.0 * x + 10.0 * y - 1000.0) / 4000.0 * 255.0, 0.0, 255.0);
      EXPECT_NEAR(picture->GetPixel({{x, y}}), expected, 0.51) << x << "," << y;
      white += picture->GetPixel({{x, y}}) == 255;
    }
  EXPECT_LT(white, 16u * 12u / 4) << "not the numbers cut at 255";
  wxRemoveFile(path);
}

TEST_F(ExportTools, ConverterAndAverageWindowsComeFromTheirCommands)
{
  wxCommandEvent converter(wxEVT_MENU, ID_TOOLS_CONVERTER);
  f->GetEventHandler()->ProcessEvent(converter);
  ASSERT_NE(f->converter, nullptr);
  EXPECT_EQ(f->converter->GetTitle(), "Image set converter");
  EXPECT_EQ(f->converter->pixelSizeX->GetValue(), "2.24");
  f->converter->Hide();
  // The next command brings the same window back, with what was typed into it.
  Converter* first = f->converter;
  first->pixelSizeX->SetValue("3.5");
  f->GetEventHandler()->ProcessEvent(converter);
  EXPECT_EQ(f->converter, first);
  EXPECT_TRUE(first->IsShown());
  EXPECT_EQ(first->pixelSizeX->GetValue(), "3.5");
  first->pixelSizeX->SetValue("2.24");
  first->Hide();

  // Three pictures whose red values at every pixel are 10, 200 and 30: the median is 30.
  const wxString folder = wxFileName::CreateTempFileName("vexalo-average");
  wxRemoveFile(folder);
  ASSERT_TRUE(wxFileName::Mkdir(folder));
  const unsigned char reds[] = {10, 200, 30};
  for (int i = 0; i < 3; ++i) {
    auto picture = ColourPicture::New();
    ColourPicture::RegionType region;
    region.SetSize({{8, 8}});
    picture->SetRegions(region);
    picture->Allocate();
    itk::RGBPixel<unsigned char> p;
    p[0] = reds[i], p[1] = p[2] = 0;
    picture->FillBuffer(p);
    std::string error;
    ASSERT_TRUE(WriteImageFile(picture.GetPointer(),
                               std::string(folder.mb_str()) + "/p" + std::to_string(i) + ".PNG", false, error));
  }
  wxCommandEvent average(wxEVT_MENU, ID_TOOLS_AVERAGE);
  f->GetEventHandler()->ProcessEvent(average);
  ASSERT_NE(f->averageImages, nullptr);
  EXPECT_EQ(f->averageImages->GetTitle(), "Average Images");
  EXPECT_EQ(f->averageImages->GetSize(), wxSize(500, 150));
  f->averageImages->directory->SetValue(folder);
  f->averageImages->sourceType->SetValue("PNG");
  Press(f->averageImages, ID_AVERAGE_GENERATE);
  EXPECT_FALSE(f->averageImages->IsShown());
  std::string error;
  auto result = ReadImageFile<ColourVolume>(std::string(folder.mb_str()) + "/average.jpg", error);
  ASSERT_TRUE(result) << error;
  EXPECT_NEAR(result->GetBufferPointer()[0][0], 30, 3);
  EXPECT_TRUE(PaneEndsWith("Done"));

  // Without "overwrite" the result of the earlier run stays; with it, that result is no input of the new one.
  const std::string averagePath = std::string(folder.mb_str()) + "/average.jpg";
  auto white = ColourPicture::New();
  ColourPicture::RegionType whiteRegion;
  whiteRegion.SetSize({{8, 8}});
  white->SetRegions(whiteRegion);
  white->Allocate();
  itk::RGBPixel<unsigned char> w;
  w.Fill(255);
  white->FillBuffer(w);
  ASSERT_TRUE(WriteImageFile(white.GetPointer(), averagePath, false, error)) << error;
  f->averageImages->Show();
  f->averageImages->sourceType->SetValue("jpg");
  Press(f->averageImages, ID_AVERAGE_GENERATE);
  EXPECT_NE(f->outputPane->GetValue().Find("tick \"overwrite\""), wxNOT_FOUND);
  auto untouched = ReadImageFile<ColourVolume>(averagePath, error);
  ASSERT_TRUE(untouched) << error;
  EXPECT_EQ(untouched->GetBufferPointer()[0][0], 255);
  // The only jpg of the folder is the old result, so nothing is left to combine.
  f->averageImages->overwrite->SetValue(true);
  Press(f->averageImages, ID_AVERAGE_GENERATE);
  EXPECT_NE(f->outputPane->GetValue().Find("size: 0"), wxNOT_FOUND);
  wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

TEST_F(ExportTools, ConverterWritesPyramidAndJpegFiles)
{
  wxCommandEvent open(wxEVT_MENU, ID_TOOLS_CONVERTER);
  f->GetEventHandler()->ProcessEvent(open);
  Converter* c = f->converter;
  ASSERT_NE(c, nullptr);
  const wxString source = wxFileName::CreateTempFileName("vexalo-convert");
  wxRemoveFile(source);
  ASSERT_TRUE(wxFileName::Mkdir(source));
  const wxString target = source + "-out";
  ASSERT_TRUE(wxFileName::Mkdir(target));
  auto picture = ColourPicture::New();
  ColourPicture::RegionType region;
  region.SetSize({{12, 6}});
  picture->SetRegions(region);
  picture->Allocate();
  itk::RGBPixel<unsigned char> grey;
  grey.Fill(90);
  picture->FillBuffer(grey);
  std::string error;
  ASSERT_TRUE(WriteImageFile(picture.GetPointer(), std::string(source.mb_str()) + "/a.PNG", false, error));
  c->sourceDir->SetValue(source);
  c->targetDir->SetValue(target);
  c->sourceType->SetValue("PNG");
  Press(c, ID_CONVERTER_CONVERT);
  EXPECT_FALSE(c->IsShown());
  EXPECT_EQ(f->outputPane->GetValue().Find("cannot be written"), wxNOT_FOUND);
  EXPECT_NE(f->outputPane->GetValue().Find("Written: 1, failed: 0, skipped: 0"), wxNOT_FOUND);
  PyramidBMP pyramid;
  auto read = PyramidBMP::Picture::New();
  ASSERT_TRUE(pyramid.ReadBMP((std::string(target.mb_str()) + "/a.p.bmp").c_str(), read));
  EXPECT_EQ(read->GetLargestPossibleRegion().GetSize()[0], 12u);
  EXPECT_EQ(read->GetPixel({{4, 2}})[1], 90);

  c->jpegQuality->SetValue("95");
  Press(c, ID_CONVERTER_TO_JPEG);
  auto jpeg = ReadImageFile<ColourVolume>(std::string(target.mb_str()) + "/a.jpg", error);
  ASSERT_TRUE(jpeg) << error;
  EXPECT_NEAR(jpeg->GetBufferPointer()[0][0], 90, 3);
  // A quality outside 0..100 is refused before any file.
  c->jpegQuality->SetValue("150");
  c->overwrite->SetValue(true);
  Press(c, ID_CONVERTER_TO_JPEG);
  EXPECT_NE(f->outputPane->GetValue().Find("between 0 and 100"), wxNOT_FOUND);
  wxFileName::Rmdir(source, wxPATH_RMDIR_RECURSIVE);
  wxFileName::Rmdir(target, wxPATH_RMDIR_RECURSIVE);
}

TEST_F(ExportTools, ImageSequenceWriterWritesPicturesAndLabelsPerSlice)
{
  auto* writer = new SlicesWriter("Image sequence", f);
  EXPECT_FALSE(writer->IsShown());
  EXPECT_EQ(writer->GetParent(), f);
  const wxString folder = wxFileName::CreateTempFileName("vexalo-sequence");
  wxRemoveFile(folder);
  ASSERT_TRUE(wxFileName::Mkdir(folder));
  writer->directoryCtrl->SetValue(folder);
  auto* first = new wxTextCtrl(writer, wxID_ANY, "1");
  auto* last = new wxTextCtrl(writer, wxID_ANY, "100");
  auto* skip = new wxTextCtrl(writer, wxID_ANY, "1");
  writer->firstSliceCtrl = first, writer->lastSliceCtrl = last, writer->skipCtrl = skip;
  writer->outputPane = f->outputPane;
  writer->image = f->image;
  auto mask = MyFrame::MaskType::New();
  mask->SetRegions(f->image->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(7);
  mask->SetPixel({{3, 4, 3}}, 2);
  writer->mask = mask;
  EXPECT_TRUE(writer->SaveImageSequence());
  const std::string root(folder.mb_str());
  for (const char* name : {"/images/1.jpg", "/images/3.jpg", "/images/5.jpg", "/2/3.png", "/6/5.png"})
    EXPECT_TRUE(wxFileExists(root + name)) << name;
  EXPECT_FALSE(wxFileExists(root + "/images/2.jpg"));
  std::string error;
  auto label = ReadImageFile<LabelVolume>(root + "/2/3.png", error);
  ASSERT_TRUE(label) << error;
  EXPECT_EQ(label->GetPixel({{3, 4, 0}}), 255);
  EXPECT_EQ(label->GetPixel({{0, 0, 0}}), 0);
  writer->Destroy();
  wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

// One slice of `volume` as the picture the writers take, with the volume's
// in-plane spacing and each pixel made by `value(voxel index)`.
template <typename TPicture, typename TVolume, typename TValue>
typename TPicture::Pointer SlicePicture(const TVolume* volume, long slice, TValue value)
{
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  auto picture = TPicture::New();
  typename TPicture::RegionType region;
  region.SetSize({{size[0], size[1]}});
  picture->SetRegions(region);
  typename TPicture::SpacingType spacing;
  spacing[0] = volume->GetSpacing()[0];
  spacing[1] = volume->GetSpacing()[1];
  picture->SetSpacing(spacing);
  picture->Allocate();
  const size_t pixels = size[0] * size[1];
  for (size_t i = 0; i < pixels; ++i)
    picture->GetBufferPointer()[i] = value(slice * pixels + i);
  return picture;
}

// A Cancel of the image-sequence writer leaves its folder as it was: the
// pictures there byte for byte, no new file or folder, no temporary folder,
// and no folder made where there was none. Without it, the pictures and the
// label pictures are those the picture writer makes of the slices (grey
// through the fixed window -1000..2000, labels white on black), and the
// files of the folder that it does not write stay.
TEST_F(ExportTools, ImageSequenceWriterCancelLeavesTheFolderAsItWas)
{
  namespace fs = std::filesystem;
  auto* writer = new SlicesWriter("Image sequence", f);
  auto* first = new wxTextCtrl(writer, wxID_ANY, "1");
  auto* last = new wxTextCtrl(writer, wxID_ANY, "4");
  auto* skip = new wxTextCtrl(writer, wxID_ANY, "2");
  writer->firstSliceCtrl = first, writer->lastSliceCtrl = last, writer->skipCtrl = skip;
  writer->outputPane = f->outputPane;
  auto mask = MyFrame::MaskType::New();
  mask->SetRegions(f->image->GetLargestPossibleRegion());
  mask->Allocate(true);
  mask->SetPixel({{3, 4, 1}}, 2);
  mask->SetPixel({{5, 6, 4}}, 6);
  mask->SetPixel({{7, 2, 4}}, 1);
  auto colour = MyFrame::RGBImageType::New();
  colour->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{8, 6, 3}}));
  colour->SetSpacing(0.5);
  colour->Allocate();
  for (size_t i = 0; i < colour->GetLargestPossibleRegion().GetNumberOfPixels(); ++i) {
    itk::RGBPixel<unsigned char> p;
    p[0] = static_cast<unsigned char>(40 * (i / 48)), p[1] = 90, p[2] = static_cast<unsigned char>(200 - i % 48);
    colour->GetBufferPointer()[i] = p;
  }
  const MyFrame::ImageType* grey = f->image.GetPointer();
  const auto write = [](const auto& picture, const std::string& path) {
    std::string error;
    EXPECT_TRUE(WriteImageFile(picture.GetPointer(), path, false, error)) << error;
  };
  struct Case {
    const char* name;
    std::function<bool()> save;
    std::vector<std::string> older;  // files there before, that the save writes too
    std::function<void(const std::string& folder)> reference;
  };
  const std::vector<Case> cases = {
      {"grey with labels",
       [&] {
         writer->image = f->image, writer->mask = mask, writer->imageRGB = nullptr;
         return writer->SaveImageSequence();
       },
       {"images/1.jpg", "2/4.png"},
       [&](const std::string& to) {
         const auto level = [grey](size_t i) {
           const float v = grey->GetBufferPointer()[i];
           itk::RGBPixel<unsigned char> p;
           p.Fill(static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, (v + 1000.0f) * 255.0f / 3000.0f))));
           return p;
         };
         fs::create_directories(to + "/images");
         for (int n = 1; n <= 6; ++n)
           fs::create_directories(to + "/" + std::to_string(n));
         for (long s : {1L, 4L}) {
           write(SlicePicture<ColourPicture>(grey, s, level), to + "/images/" + std::to_string(s) + ".jpg");
           for (int n = 1; n <= 6; ++n) {
             const auto label = [&mask, n](size_t i) -> unsigned char {
               return mask->GetBufferPointer()[i] == n ? 255 : 0;
             };
             write(SlicePicture<LabelPicture>(grey, s, label),
                   to + "/" + std::to_string(n) + "/" + std::to_string(s) + ".png");
           }
         }
       }},
      {"colour",
       [&] {
         writer->image = nullptr, writer->mask = nullptr, writer->imageRGB = colour;
         return writer->SaveImageSequenceRGB();
       },
       {"0.jpg", "2.jpg"},
       [&](const std::string& to) {
         for (long s = 0; s < 3; ++s)
           write(SlicePicture<ColourPicture>(colour.GetPointer(), s,
                                             [&colour](size_t i) { return colour->GetBufferPointer()[i]; }),
                 to + "/" + std::to_string(s) + ".jpg");
       }},
  };
  const std::string root = TempPath("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    const std::string over = root + "/over", fresh = root + "/new", reference = root + "/reference";
    for (const std::string& name : c.older) {
      fs::create_directories(fs::path(over + "/" + name).parent_path());
      std::ofstream(over + "/" + name, std::ios::binary) << "an older " << name;
    }
    std::ofstream(over + "/notes.txt") << "a file no save writes";
    fs::create_directories(reference);
    const auto before = gui::FolderContents(over);
    f->outputPane->Clear();
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, true; };
    writer->directoryCtrl->SetValue(over);
    EXPECT_FALSE(c.save());
    writer->directoryCtrl->SetValue(fresh);
    EXPECT_FALSE(c.save());
    CancelProgress::pressed = nullptr;
    EXPECT_GE(asked, 2);
    EXPECT_EQ(gui::FolderContents(over), before);
    EXPECT_FALSE(fs::exists(fresh)) << "a cancelled save makes no folder";
    EXPECT_NE(f->outputPane->GetValue().Find("Saving cancelled; nothing was written and the folder is as it was."),
              wxNOT_FOUND);

    writer->directoryCtrl->SetValue(over);
    EXPECT_TRUE(c.save());
    c.reference(reference);
    auto expected = gui::FolderContents(reference);
    expected["notes.txt"] = "a file no save writes";
    EXPECT_EQ(gui::FolderContents(over), expected);
  }
  writer->Destroy();
  fs::remove_all(root);
}

}  // namespace
