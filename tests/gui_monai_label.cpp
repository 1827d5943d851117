// The MONAI Label client of the main window against a loopback server that
// speaks the infer endpoint: the label image of the radiology run, the
// contours of the pathology and endoscopy runs, and servers that fail.
#include "GuiHarness.h"

#include "AiTestServer.h"
#include "ArtificialIntelligencePanel.h"
#include "ImageWriters.h"
#include "MonaiLabelClient.h"
#include "MyClasses.h"
#include "SegmentPanel.h"

#include <gtest/gtest.h>

#include <wx/bmpcbox.h>

#include <cstdlib>
#include <filesystem>

namespace {

AiTestServer::Reply Json(const std::string& body, int status = 200)
{
  return {status, {{"Content-Type", "application/json"}}, body};
}

// A reply of one element: the square from (x0, y0) to (x1, y1) of class name.
std::string Square(const std::string& name, int label, int x0, int y0, int x1, int y1)
{
  // The name goes into the JSON unescaped, so it must not contain quotes or backslashes. The four
  // corners run round the square in order, (x0, y0), (x1, y0), (x1, y1), (x0, y1), and the first
  // is not repeated at the end.
  const std::string n = "\"" + name + "\"";
  return "{\"label_names\":{" + n + ":" + std::to_string(label) +
         "},\"annotations\":[{\"annotation\":{\"elements\":[{\"label\":" + n + ",\"contours\":[[[" +
         std::to_string(x0) + "," + std::to_string(y0) + "],[" + std::to_string(x1) + "," + std::to_string(y0) +
         "],[" + std::to_string(x1) + "," + std::to_string(y1) + "],[" + std::to_string(x0) + "," +
         std::to_string(y1) + "]]]}]}}]}";
}

// ITK's Allocate leaves the pixels unset by default, so the fill is what makes the volume uniform.
MyFrame::RGBImageType::Pointer Colour(unsigned nx, unsigned ny, unsigned nz)
{
  auto volume = MyFrame::RGBImageType::New();
  MyFrame::RGBImageType::RegionType region;
  region.SetSize({{nx, ny, nz}});
  volume->SetRegions(region);
  volume->Allocate();
  MyFrame::RGBPixelType grey;
  grey.Set(90, 120, 150);
  volume->FillBuffer(grey);
  return volume;
}

// Shared fixture of the MONAI tests. The tests change settings of the main window, so SetUp stores
// each one and TearDown puts it back or clears it; a test that changes a further setting has to
// extend both. The server is a member, and GoogleTest builds a new fixture object for every test,
// so canned replies and recorded requests do not carry over.
class MonaiLabel : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    page = f->aiPanel;
    savedUrl = page->urlText->GetValue();
    savedWarning = f->showDataTransferWarning;
    savedQuestions = f->fileQuestions;
    savedLabelCount = f->segmentPanel->numberOfLabels;
    // ChangeValue sets the text without sending a text event, unlike SetValue.
    page->urlText->ChangeValue(server.Url());
    f->monaiModel = "seg";
    // Answers the question of how a result joins an existing mask, so runs over a filled mask need
    // nobody to reply.
    f->fileQuestions.combine = [] { return MaskCombine::Replace; };
    // The run's files go to a folder of this test, which must be empty afterwards.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    // The value is copied now because the setenv below may invalidate the pointer.
    savedRuntime = runtime != nullptr ? runtime : "";
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/monai-gui-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    runtimeDir = pattern;
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    // Each case reads only the lines it printed itself.
    f->outputPane->Clear();
  }

  void TearDown() override
  {
    // Has to come before remove_all, which would delete the evidence. EXPECT rather than ASSERT
    // lets the rest of the clean-up run after a failure.
    EXPECT_TRUE(std::filesystem::is_empty(runtimeDir)) << "files of a run were left behind";
    std::filesystem::remove_all(runtimeDir);
    if (savedRuntime.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    page->urlText->ChangeValue(savedUrl);
    f->monaiModel.clear();
    f->monaiLabelPerContour = false;
    f->showDataTransferWarning = savedWarning;
    // RemoteServerAsksFirst installs a lambda that refers to a local variable of its test body, so
    // it must not outlive that test.
    f->dataTransferQuestion = nullptr;
    f->fileQuestions = savedQuestions;
    // A run can raise the number of labels, as the pathology test does with label 30.
    f->SetNumberOfLabels(savedLabelCount);
    gui::ClearImageSet();
    gui::Pump(20);
  }

  // Searches the whole pane, so a line from an earlier run in the same test still matches unless
  // the pane was cleared in between.
  bool PaneHas(const wxString& text) { return f->outputPane->GetValue().Contains(text); }

  // Every voxel holds its own x index as its grey value.
  void ShowGrey(unsigned nx, unsigned ny, unsigned nz)
  {
    gui::ShowGreyVolume(gui::GreyVolume(nx, ny, nz, [](unsigned x, unsigned, unsigned) { return float(x); }), 20);
  }

  void ShowColour(MyFrame::RGBImageType::Pointer colour) { gui::ShowColourVolume(colour); }

  // A colour video of `frames` frames of nx x ny pixels.
  void ShowVideo(unsigned nx, unsigned ny, unsigned frames)
  {
    auto series = MyFrame::RGBImage4DType::New();
    MyFrame::RGBImage4DType::RegionType region;
    // The third dimension is one slice; the frames lie along the fourth.
    region.SetSize({{nx, ny, 1, frames}});
    series->SetRegions(region);
    series->Allocate();
    MyFrame::RGBPixelType red;
    red.Set(200, 10, 10);
    series->FillBuffer(red);
    f->imageRGB4D = series;
    f->isRGB4D = true;
    // The series and its flag are set before this call, and imageRGB is read only after it.
    f->SetTimepoint(0, 0);
    ShowColour(f->imageRGB);
  }

  // A mask with value in every voxel, standing for the user's earlier work.
  void FillMask(unsigned char value)
  {
    f->MakeEmptyMask();
    f->mask->FillBuffer(value);
    f->maskPresent = true;
  }

  // The bytes of a label volume file of the given size, voxel (1, 2, 1) = 5.
  static std::string LabelFile(unsigned nx, unsigned ny, unsigned nz, const std::string& name)
  {
    auto labels = LabelVolume::New();
    LabelVolume::RegionType region;
    region.SetSize({{nx, ny, nz}});
    labels->SetRegions(region);
    labels->Allocate();
    labels->FillBuffer(0);
    // SetPixel does no bounds check, so callers need a size of at least 2 x 3 x 2.
    labels->SetPixel({{1, 2, 1}}, 5);
    const MonaiScratchFolder folder;
    std::string error, bytes;
    // The flag is true only for names ending in ".gz": "result.nii.gz" gives ".gz", "r.nii" gives
    // "nii". The length test comes first because size() - 3 would wrap round for a very short name
    // and make substr throw.
    EXPECT_TRUE(WriteImageFile(labels.GetPointer(), folder.Path(name), name.size() > 4 &&
                                   name.substr(name.size() - 3) == ".gz", error)) << error;
    EXPECT_TRUE(MonaiReadFile(folder.Path(name), bytes));
    return bytes;
  }

  MyFrame* f = nullptr;
  ArtificialIntelligencePanel* page = nullptr;
  AiTestServer server;
  wxString savedUrl;
  bool savedWarning = true;
  FileQuestions savedQuestions;
  int savedLabelCount = 24;
  std::string savedRuntime, runtimeDir;
};

TEST_F(MonaiLabel, RadiologyInstallsTheLabelImage)
{
  // Both replies have the same content type and carry no file name, so the plain and the
  // compressed file differ only in their bytes.
  for (const char* name : {"result.nii", "result.nii.gz"}) {
    SCOPED_TRACE(name);
    ShowGrey(4, 3, 2);
    // Drops the requests of the previous pass, so the count of one below is for this file alone.
    server.Forget();
    server.Set("/infer/seg", {200, {{"Content-Type", "application/octet-stream"}}, LabelFile(4, 3, 2, name)});
    f->MonaiRadiology();
    ASSERT_TRUE(PaneHas("Segmentation complete")) << f->outputPane->GetValue();
    const auto requests = server.RequestsTo("/infer/seg");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/infer/seg?output=image");
    EXPECT_EQ(AiTestServer::PartNames(requests[0]), (std::vector<std::string>{"params", "file", "label"}));
    EXPECT_NE(requests[0].body.find("filename=\"input.nii\""), std::string::npos);
    // The length 4 is given explicitly because the literal contains zero bytes, at which a plain
    // conversion to std::string would stop.
    EXPECT_EQ(AiTestServer::Part(requests[0], "file").substr(0, 4), std::string("\x5c\x01\0\0", 4));  // NIfTI header
    ASSERT_TRUE(f->mask);
    EXPECT_EQ(f->mask->GetPixel({{1, 2, 1}}), 5);
    EXPECT_EQ(f->mask->GetPixel({{0, 0, 0}}), 0);
    // Without this the second pass could find the first pass's "Segmentation complete".
    f->outputPane->Clear();
  }
}

TEST_F(MonaiLabel, RadiologyFailuresKeepTheMask)
{
  struct Case {
    const char* what;
    AiTestServer::Reply reply;
    const char* message;
  };
  const Case cases[] = {
      {"wrong size", {200, {}, LabelFile(3, 3, 2, "r.nii")}, "MONAI label image is 3 x 3 x 2, the image 4 x 3 x 2"},
      {"not an image", {200, {}, "garbage"}, "MONAI reply is not a label image"},
      {"server error", {500, {}, "out of memory"}, "MONAI server error: HTTP 500: out of memory"},
      {"no answer", {200, {}, "", 0, true}, "curl failed: "},
  };
  ShowGrey(4, 3, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Refilled for each case, so damage done by one failure cannot hide or cause the next.
    FillMask(9);
    f->outputPane->Clear();
    server.Set("/infer/seg", c.reply);
    f->MonaiRadiology();
    EXPECT_TRUE(PaneHas(c.message)) << f->outputPane->GetValue();
    EXPECT_FALSE(PaneHas("Segmentation complete"));
    ASSERT_TRUE(f->mask);
    // This is the voxel LabelFile sets to 5, so a label image installed despite the error would
    // not leave 9 here.
    EXPECT_EQ(f->mask->GetPixel({{1, 2, 1}}), 9);
  }
}

TEST_F(MonaiLabel, PathologyDrawsTheShownSlice)
{
  ShowColour(Colour(8, 6, 3));
  FillMask(9);
  // Index 2 is the last of the three slices, so a run that always drew into slice 0 would fail the
  // checks below.
  f->sliceScrollBar[2]->SetThumbPositionInverse(2);
  const std::string two = R"({"label_names":{"tumor":2,"gland":30},"annotations":[{"annotation":{"elements":[
      {"label":"tumor","contours":[[[1,1],[3,1],[3,3],[1,3]]]},
      {"label":"gland","contours":[[[5.9,2],[7,2],[7,4],[5.9,4]]]}]}}]})";
  server.Set("/infer/seg", Json(two));
  f->MonaiPathology();
  ASSERT_TRUE(PaneHas("Segmentation complete")) << f->outputPane->GetValue();
  const auto requests = server.RequestsTo("/infer/seg");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/infer/seg?output=json");
  EXPECT_EQ(AiTestServer::PartNames(requests[0]), (std::vector<std::string>{"params", "file", "label"}));
  // A PNG file starts with one non-text byte followed by these three letters, hence the offset of
  // 1.
  EXPECT_EQ(AiTestServer::Part(requests[0], "file").substr(1, 3), "PNG");
  EXPECT_NE(requests[0].body.find("filename=\"input.png\""), std::string::npos);
  EXPECT_EQ(f->mask->GetPixel({{2, 2, 2}}), 2);
  EXPECT_EQ(f->mask->GetPixel({{5, 3, 2}}), 30);  // 5.9 is cut to 5
  EXPECT_EQ(f->mask->GetPixel({{0, 0, 2}}), 0);
  EXPECT_EQ(f->mask->GetPixel({{2, 2, 0}}), 0);  // the result replaces the whole mask
  // The number of labels follows the highest label value, 30, and not the number of classes, 2.
  EXPECT_EQ(f->segmentPanel->numberOfLabels, 30);
  EXPECT_TRUE(PaneHas("Labels: 2 tumor, 30 gland"));

  // In this mode the contours are numbered in reply order and label_names is not used for the
  // values: the tumor becomes 1 instead of 2, the gland 2 instead of 30.
  f->monaiLabelPerContour = true;
  f->MonaiPathology();
  EXPECT_EQ(f->mask->GetPixel({{2, 2, 2}}), 1);
  EXPECT_EQ(f->mask->GetPixel({{5, 3, 2}}), 2);

  // A reply that cannot be read in full changes nothing.
  FillMask(9);
  // The first contour is good and the second has a string as a coordinate, so code that drew while
  // still reading would already have touched the mask when the error came.
  server.Set("/infer/seg", Json(R"({"label_names":{"tumor":2},"annotations":[{"annotation":{"elements":[
      {"label":"tumor","contours":[[[1,1],[3,1],[3,3]]]},{"label":"tumor","contours":[[[1,"x"]]]}]}}]})"));
  f->MonaiPathology();
  EXPECT_TRUE(PaneHas("Error parsing JSON: ")) << f->outputPane->GetValue();
  EXPECT_EQ(f->mask->GetPixel({{2, 2, 2}}), 9);
}

TEST_F(MonaiLabel, Endoscopy2DSendsTheFirstSliceAlone)
{
  ShowColour(Colour(8, 6, 2));
  server.Set("/infer/seg", Json(Square("tool", 4, 2, 1, 5, 4)));
  f->MonaiEndoscopy2D();
  ASSERT_TRUE(PaneHas("Segmentation complete")) << f->outputPane->GetValue();
  const auto requests = server.RequestsTo("/infer/seg");
  ASSERT_EQ(requests.size(), 1u);
  // Unlike the radiology and pathology runs, this one sends no "params" or "label" part.
  EXPECT_EQ(AiTestServer::PartNames(requests[0]), (std::vector<std::string>{"file"}));
  // BMP files begin with these two letters.
  EXPECT_EQ(AiTestServer::Part(requests[0], "file").substr(0, 2), "BM");
  EXPECT_NE(requests[0].body.find("filename=\"input.bmp\""), std::string::npos);
  ASSERT_TRUE(f->mask);
  // (3, 2) lies inside the square from (2, 1) to (5, 4), so it takes the class's label 4; the same
  // place in the second slice stays empty.
  EXPECT_EQ(f->mask->GetPixel({{3, 2, 0}}), 4);
  EXPECT_EQ(f->mask->GetPixel({{3, 2, 1}}), 0);

  // The window keeps handling events while the server takes its time.
  server.Set("/infer/seg", {200, {{"Content-Type", "application/json"}}, Square("tool", 4, 2, 1, 5, 4), 400});
  bool returned = false, handledDuringRequest = false;
  // The lambda is queued and runs only when events are handled. If that happens inside the run,
  // returned is still false and the flag becomes true; if it waits for the Pump below, returned is
  // true and the flag stays false. That Pump also keeps the lambda from running after the locals
  // it refers to are gone.
  f->CallAfter([&] { handledDuringRequest = !returned; });
  f->MonaiEndoscopy2D();
  returned = true;
  gui::Pump(20);
  EXPECT_TRUE(handledDuringRequest);

  // A model name cannot reach another path of the server.
  f->monaiModel = "a/../b?c";
  server.Forget();
  f->MonaiEndoscopy2D();
  // Counts requests to all paths, so one sent to an unescaped path would show up too.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].target, "/infer/a%2F..%2Fb%3Fc?output=json");
}

TEST_F(MonaiLabel, Endoscopy3DDrawsEveryFrameOrNone)
{
  ShowVideo(8, 6, 3);
  // Queued replies are used up in order, one per request. Each frame gets its own label and
  // square, so a swapped or repeated frame would be noticed.
  server.Queue("/infer/seg", Json(Square("tool", 1, 0, 0, 2, 2)));
  server.Queue("/infer/seg", Json(Square("tool", 2, 3, 1, 5, 3)));
  server.Queue("/infer/seg", Json(Square("tool", 3, 5, 2, 7, 5)));
  f->MonaiEndoscopy3D();
  ASSERT_TRUE(PaneHas("Segmentation complete")) << f->outputPane->GetValue();
  EXPECT_EQ(server.RequestsTo("/infer/seg").size(), 3u);
  ASSERT_TRUE(f->mask4D);
  EXPECT_EQ(f->mask4D->GetPixel({{1, 1, 0, 0}}), 1);
  EXPECT_EQ(f->mask4D->GetPixel({{4, 2, 0, 1}}), 2);
  EXPECT_EQ(f->mask4D->GetPixel({{6, 3, 0, 2}}), 3);
  // Only the second frame's square covers (4, 2), so a value here would mean that frames were
  // mixed.
  EXPECT_EQ(f->mask4D->GetPixel({{4, 2, 0, 0}}), 0);
  EXPECT_EQ(f->mask->GetPixel({{1, 1, 0}}), 1);  // the shown frame

  // The second frame fails: no frame of the series changes.
  server.Forget();
  f->outputPane->Clear();
  // This square covers the whole 8 x 6 frame with label 7, so storing the first frame before the
  // second has succeeded would overwrite the 1 checked below.
  server.Queue("/infer/seg", Json(Square("tool", 7, 0, 0, 7, 5)));
  server.Queue("/infer/seg", {503, {}, "busy"});
  f->MonaiEndoscopy3D();
  EXPECT_TRUE(PaneHas("MONAI server error: HTTP 503")) << f->outputPane->GetValue();
  // The message counts frames from 1, so the second request is frame 2.
  EXPECT_TRUE(PaneHas("stopped at frame 2"));
  // The run ends at the failure; the third frame is not sent.
  EXPECT_EQ(server.RequestsTo("/infer/seg").size(), 2u);
  EXPECT_EQ(f->mask4D->GetPixel({{1, 1, 0, 0}}), 1);
  EXPECT_EQ(f->mask4D->GetPixel({{4, 2, 0, 1}}), 2);
}

// Each member words its failures its own way, and the address is used as typed.
TEST_F(MonaiLabel, FailureLinesAndTheAddressAsTyped)
{
  ShowColour(Colour(8, 6, 2));
  // The JSON breaks off inside the annotations array, so both members meet a parse error on a
  // reply with status 200.
  server.Set("/infer/seg", Json(R"({"label_names":{"tool":1},"annotations":[)"));
  struct Case {
    const char* member;
    const char* line;
  };
  // Clears the pane first, so the checks see only this run's lines. Any name other than
  // "pathology" runs the 2D endoscopy.
  const auto run = [this](const std::string& member) {
    f->outputPane->Clear();
    if (member == "pathology")
      f->MonaiPathology();
    else
      f->MonaiEndoscopy2D();
  };
  for (const Case& c : {Case{"pathology", "Error parsing JSON: "}, Case{"endoscopy", "Error parsing JSON response: "}}) {
    SCOPED_TRACE(c.member);
    run(c.member);
    EXPECT_TRUE(PaneHas(c.line)) << f->outputPane->GetValue();
  }
  // A loopback port where no server is expected, so the connection itself fails rather than the
  // reply.
  page->urlText->ChangeValue("http://127.0.0.1:1");
  for (const Case& c : {Case{"pathology", "curl failed: "}, Case{"endoscopy", "curl_easy_perform() failed: "}}) {
    SCOPED_TRACE(c.member);
    run(c.member);
    EXPECT_TRUE(PaneHas(c.line)) << f->outputPane->GetValue();
  }
  // The slash typed at the end is kept and the path is appended to it, which is why the reply is
  // registered under a double slash.
  page->urlText->ChangeValue(server.Url() + "/");
  server.Set("//infer/seg", Json(Square("tool", 4, 2, 1, 5, 4)));
  server.Forget();
  run("endoscopy");
  EXPECT_EQ(server.RequestsTo("//infer/seg").size(), 1u);
  EXPECT_TRUE(PaneHas("Segmentation complete"));
}

TEST_F(MonaiLabel, RemoteServerAsksFirst)
{
  int asked = 0;
  // Stands in for the dialog: it counts the question and refuses the transfer.
  f->dataTransferQuestion = [&](const wxString&, bool&) {
    ++asked;
    return false;
  };
  f->showDataTransferWarning = true;
  // Lies in a range reserved for documentation, so it is not the loopback address the other tests
  // use.
  page->urlText->ChangeValue("http://192.0.2.1:9");
  ShowGrey(4, 3, 2);
  f->MonaiRadiology();
  ShowColour(Colour(8, 6, 2));
  f->MonaiEndoscopy2D();
  // One question per run: a refusal is not remembered for the next one.
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(PaneHas("Cancelled"));
  // This text is part of both connection failure lines, "curl failed: " and "curl_easy_perform()
  // failed: ", so its absence shows that neither run tried to connect.
  EXPECT_FALSE(PaneHas("failed: "));

  // Nothing is asked or sent without a server or a model.
  page->urlText->ChangeValue("");
  f->MonaiPathology();
  page->urlText->ChangeValue("http://192.0.2.1:9");
  // The address is filled in again first, so the missing model alone has to stop this run. The
  // count stays at 2 through both attempts.
  f->monaiModel.clear();
  f->MonaiPathology();
  EXPECT_EQ(asked, 2);
}

}  // namespace
