// Pictures and videos opened through the dispatch of the real main window.
// The test leaves the image set empty and the frame-rate field as it was.
#include "ChildProcess.h"
#include "CommandGateWindow.h"
#include "GuiHarness.h"
#include "Identifiers.h"
#include "Settings.h"
#include "ViewPanel.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Works on the main window that gui::Frame() hands out, so whatever a test opens or types there
// has to be undone. SetUp notes the text of three fields and makes a fresh temporary folder for
// the test's files; TearDown writes the texts back, empties the image set and deletes the folder.
class SlideVideo : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vexalo-gui-video-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    ASSERT_NE(Speed(), nullptr);
    speedText = Speed()->GetValue();
    levelText = frame->viewPanel->windowLevelText->GetValue();
    widthText = frame->viewPanel->windowWidthText->GetValue();
  }

  void TearDown() override
  {
    // googletest runs TearDown even after a failed assertion in SetUp, so the window and the speed
    // field may be null here.
    if (frame == nullptr)
      return;
    // ChangeValue, unlike SetValue, sends no text event, so putting the old texts back triggers no
    // handler.
    if (Speed() != nullptr)
      Speed()->ChangeValue(speedText);
    frame->viewPanel->windowLevelText->ChangeValue(levelText);
    frame->viewPanel->windowWidthText->ChangeValue(widthText);
    gui::ClearImageSet({ID_SAVE_VOLUME, ID_SAVE_TIME_SEQUENCE, ID_SAVE_TIME_SEQUENCE_MASK});
    // Queued events are handled while the folder still exists; it is deleted only afterwards.
    gui::Pump(50);
    fs::remove_all(folder);
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }
  // Looks the field up on every call and gives null while the settings window or its volume panel
  // is missing.
  wxTextCtrl* Speed() const
  {
    return frame->settings != nullptr && frame->settings->volPanel != nullptr ? frame->settings->volPanel->timeScrollSpeed
                                                                               : nullptr;
  }

  MyFrame* frame = nullptr;
  std::string folder;
  wxString speedText, levelText, widthText;
};

}  // namespace

TEST_F(SlideVideo, PicturesAndVideosOpenAsColourAndBrokenVideosKeepTheImage)
{
  // cv::Mat takes rows before columns: 3 high and 4 wide, hence the width of 4 expected below.
  cv::Mat picture(3, 4, CV_8UC3, cv::Scalar(0, 0, 0));
  picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 0, 0);  // blue
  ASSERT_TRUE(cv::imwrite(Path("p.bmp"), picture));
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("p.bmp"))));
  EXPECT_TRUE(frame->colorImage);
  EXPECT_FALSE(frame->isRGB4D);
  EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize()[0], 4u);
  // OpenCV stores blue, green, red and the image holds red, green, blue, so the 255 written to
  // channel 0 must turn up in channel 2. Finding it at the origin also shows that the rows were
  // not flipped.
  EXPECT_EQ(frame->imageRGB->GetPixel({{0, 0, 0}})[2], 255);
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_VOLUME));

  {
    // The inner block ends the writer's life before LoadFile: its destructor finishes the AVI
    // file, which could be incomplete until then.
    cv::VideoWriter writer(Path("clip.avi"), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(32, 24));
    ASSERT_TRUE(writer.isOpened());
    // The green value tells the frames apart: 0, 60, 120 and 180.
    for (int t = 0; t < 4; ++t)
      writer.write(cv::Mat(24, 32, CV_8UC3, cv::Scalar(0, 60 * t, 0)));
  }
  frame->LoadFile(wxString(Path("clip.avi")));
  // Fatal checks, because the lines below dereference the 4D image.
  ASSERT_TRUE(frame->isRGB4D);
  ASSERT_TRUE(frame->imageRGB4D);
  // Axis 3 is time, one step for each of the 4 frames written, while imageRGB holds a single
  // slice.
  EXPECT_EQ(frame->imageRGB4D->GetLargestPossibleRegion().GetSize()[3], 4u);
  EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize()[2], 1u);
  EXPECT_EQ(Speed()->GetValue(), "25.000000");
  EXPECT_TRUE(frame->timeStrip->IsShown());
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_TIME_SEQUENCE));

  // A file that is no video leaves the opened video in place.
  std::ofstream(Path("junk.mp4")) << "no video here";
  // Comparing addresses shows that the image object was not replaced, even by one with equal
  // content.
  const auto* before = frame->imageRGB4D.GetPointer();
  EXPECT_FALSE(frame->OpenImagePath(wxString(Path("junk.mp4"))));
  EXPECT_EQ(frame->imageRGB4D.GetPointer(), before);
  EXPECT_TRUE(frame->outputPane->GetValue().Contains("Error opening video file:"));
}

// While the reader reads a slide, a video or a picture the window repaints
// and shows Cancel; a cancelled read keeps the picture that was shown.
TEST_F(SlideVideo, ASlowSlideVideoOrPictureReadKeepsTheWindowLiveAndCancelKeepsWhatWasOpen)
{
  cv::Mat picture(3, 4, CV_8UC3, cv::Scalar(10, 20, 30));
  ASSERT_TRUE(cv::imwrite(Path("shown.bmp"), picture));
  ASSERT_TRUE(cv::imwrite(Path("other.bmp"), cv::Mat(5, 6, CV_8UC3, cv::Scalar(1, 2, 3))));
  // The reader stalls before it reads: the slide need hold nothing.
  std::ofstream(Path("slide.svs")) << "not read";
  {
    cv::VideoWriter writer(Path("clip.avi"), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25.0, cv::Size(32, 24));
    ASSERT_TRUE(writer.isOpened());
    for (int t = 0; t < 3; ++t)
      writer.write(cv::Mat(24, 32, CV_8UC3, cv::Scalar(0, 60 * t, 0)));
  }
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("shown.bmp"))));
  const auto* before = frame->imageRGB.GetPointer();
  ASSERT_NE(before, nullptr);
  for (const char* name : {"slide.svs", "clip.avi", "other.bmp"}) {
    SetReaderProgram(gui::SlowReaderProgram());
    // Both flags start opposite to what is expected, so a callable that never runs fails the test.
    bool inputOff = false, opened = true;
    // The first callable opens the file. The second notes whether the first menu is disabled and
    // the command gate is held, and stores the answer because it is checked only after the call
    // has returned.
    const gui::SlowReadWatch watch = gui::CancelSlowRead(
        [&] { opened = frame->OpenImagePath(wxString(Path(name))); },
        [&] { inputOff = !frame->GetMenuBar()->IsEnabledTop(0) && TheCommandGate().HeldForMainWindow(); });
    SetReaderProgram("");
    EXPECT_FALSE(opened) << name;
    EXPECT_TRUE(watch.cancelled) << name << ": the window did not repaint with Cancel shown";
    EXPECT_TRUE(inputOff) << name;
    // The pointer was taken once before the loop, so none of the three cancelled reads may swap
    // the image.
    EXPECT_EQ(frame->imageRGB.GetPointer(), before) << name;
    EXPECT_FALSE(frame->isRGB4D) << name;
    EXPECT_TRUE(frame->outputPane->GetValue().Contains("was cancelled")) << name;
  }
  // The reader that replaces the cancelled one reads the file.
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("other.bmp"))));
  // The second picture has 5 rows and 6 columns, so its last pixel is x 5, y 4; its red, the third
  // value of Scalar(1, 2, 3), comes first here.
  EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize()[0], 6u);
  EXPECT_EQ(frame->imageRGB->GetPixel({{5, 4, 0}})[0], 3);
}
