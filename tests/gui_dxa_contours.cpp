// The DXA scan open command and "Save Mask as Contours" through the real main
// window: scan files and masks made by the tests, the file dialog answered
// without a dialog and the scan-type dialog through its own controls.
#include "GuiHarness.h"

#include "Identifiers.h"
#include "LoadIMGPanel.h"
#include "MyClasses.h"
#include "Settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <wx/timer.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A scan of 2 lines of 3 samples (1 to 6 in file order), sample sizes 0.5 x 1.2.
std::string DxaBytes(std::int16_t multiplier)
{
  // The samples start right after these 516 header bytes, so a whole scan is 516 + 6 * 2 = 528
  // bytes long.
  std::string bytes(516, '\0');
  // The type of the argument decides how many bytes are written, hence the explicit types below.
  // memcpy is needed because an offset such as 430 is not aligned for a float.
  auto put = [&](std::size_t at, auto value) { std::memcpy(&bytes[at], &value, sizeof value); };
  put(262, std::uint16_t{2});
  put(264, std::uint16_t{3});
  put(426, multiplier);
  put(430, 0.5f);
  put(434, 1.2f);
  // Each sample is stored as 16 bits, low byte first: the values are ten times 1 to 6, so a
  // multiplier of 10 brings them back.
  for (std::int16_t s : {10, 20, 30, 40, 50, 60}) {
    bytes.push_back(static_cast<char>(s & 0xff));
    bytes.push_back(static_cast<char>(s >> 8));
  }
  return bytes;
}

// Answers the scan-type dialog once it runs: types the given texts and presses
// Done, or (`press` false) ends it as its close box does.
class ScanTypeAnswer : public wxTimer
{
public:
  // Create this before sending the command: the modal dialog blocks the caller, and only a timer
  // tick can reach it then. An empty text keeps the dialog's own default for that field.
  ScanTypeAnswer(wxString scanType, wxString modality, bool press = true)
      : scanType(std::move(scanType)), modality(std::move(modality)), press(press)
  {
    // Ticks every 50 ms until the dialog is found, since it is not known when it appears.
    Start(50);
  }
  void Notify() override
  {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<LoadIMGPanel*>(window);
      // EndModal is valid only while the modal loop runs, so a panel that merely exists is left
      // for a later tick.
      if (dialog == nullptr || !dialog->IsModal())
        continue;
      // Stopped before the dialog is answered, so that no later tick answers or counts it a second
      // time.
      Stop();
      ++shown;
      // Read before any text is typed, so that tests can check the defaults the dialog opened
      // with.
      initialScanType = dialog->scanTypeBox->GetValue();
      initialModality = dialog->modalityBox->GetValue();
      if (!press) {
        dialog->EndModal(wxID_CANCEL);
        return;
      }
      if (!scanType.empty())
        dialog->scanTypeBox->SetValue(scanType);
      if (!modality.empty())
        dialog->modalityBox->SetValue(modality);
      wxCommandEvent click(wxEVT_BUTTON, ID_LOAD_IMG_DONE);
      click.SetEventObject(dialog);
      dialog->ProcessWindowEvent(click);
      return;
    }
  }
  wxString scanType, modality;
  bool press;
  // Stays 0 when the command ended without running the dialog.
  int shown = 0;
  wxString initialScanType, initialModality;
};

class DxaAndContours : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char pattern[] = "/tmp/vexalo-gui-dxa-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // `answer` is read when the question is asked, so a test can change it between commands
    // without installing the function again.
    frame->fileQuestions.file = [this](const wxString&, const wxString&, const wxString&, bool) {
      return wxString(answer);
    };
    frame->fileQuestions.notify = [this](const wxString&, const wxString& message) { notices.push_back(message); };
  }

  void TearDown() override
  {
    // The installed functions hold `this`, and the main window outlives the fixture object of each
    // test, so they must go before that object does.
    frame->fileQuestions = FileQuestions();
    frame->settings->segPanel->offsetX->SetValue("0");
    frame->settings->segPanel->offsetY->SetValue("0");
    gui::ClearImageSet({ID_SAVE_VOLUME, ID_SAVE_MASK, ID_SAVE_CONTOUR_MASK, ID_SAVE_DICOM_MASK, ID_SAVE_MESH,
                        ID_SAVE_DICOM, ID_OPEN_MESH, ID_SAVE_TIME_SEQUENCE, ID_SAVE_TIME_SEQUENCE_MASK});
    gui::Pump(50);
    fs::remove_all(folder);
  }

  std::string Write(const std::string& name, const std::string& bytes)
  {
    const std::string path = folder + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  void Command(int id)
  {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->ProcessWindowEvent(event);
    gui::Pump(50);
  }

  // Returns the output from the last occurrence of `prefix` to the end, so reports of earlier
  // commands are left out. Without a match the text is empty, which also satisfies a check that
  // something is absent; pair such a check with one for text that must be there.
  wxString PaneAfter(const wxString& prefix) const
  {
    const wxString text = frame->outputPane->GetValue();
    const size_t at = text.rfind(prefix);
    return at == wxString::npos ? wxString() : text.Mid(at);
  }

  // A grey volume of 8 x 6 x 3 with a mask whose labels differ per slice.
  void ShowVolumeWithMask()
  {
    gui::ShowGreyVolume(gui::GreyVolume(8, 6, 3, [](unsigned, unsigned, unsigned) { return 1.0f; }));
    auto m = MyFrame::MaskType::New();
    m->SetRegions(MyFrame::MaskType::RegionType(MyFrame::MaskType::SizeType{{8, 6, 3}}));
    // `true` zeroes the buffer, so slices 0 and 2 stay without any label.
    m->Allocate(true);
    m->SetPixel({{2, 3, 1}}, 1);  // slice 1: one pixel at column 2, row 3
    frame->mask = m;
    frame->PointMaskConnectorAtMask();
    frame->OpenImageMask();
  }

  MyFrame* frame = nullptr;
  std::string folder, answer;
  std::vector<wxString> notices;
};

}  // namespace

TEST_F(DxaAndContours, DxaCommandOpensTheScanAsOneCoronalSliceWithTheChosenFactor)
{
  // Starts with a mask present, so that the check below shows the scan's opening dropped it.
  ShowVolumeWithMask();
  answer = Write("scan.img", DxaBytes(10));
  {
    ScanTypeAnswer dialog("", "");  // Done on the defaults: iDXA AP Spine, bone mineral density
    Command(ID_OPEN_DXA);
    EXPECT_EQ(dialog.shown, 1);
    EXPECT_EQ(dialog.initialScanType, "iDXA AP Spine");
    EXPECT_EQ(dialog.initialModality, "Bone Mineral Density");
  }
  EXPECT_EQ(frame->lastDialogPath, wxString(answer));
  ASSERT_TRUE(frame->image);
  const auto size = frame->image->GetLargestPossibleRegion().GetSize();
  // The 3 samples of a line run along x and the 2 lines along z, with a single voxel in y.
  EXPECT_EQ(size, (MyFrame::ImageType::SizeType{{3, 1, 2}}));
  EXPECT_DOUBLE_EQ(frame->image->GetSpacing()[0], static_cast<double>(0.5f));
  EXPECT_DOUBLE_EQ(frame->image->GetSpacing()[1], 1.0);
  // 1.2f widened to double is not the double 1.2, so the expected value takes the same path
  // through float.
  EXPECT_DOUBLE_EQ(frame->image->GetSpacing()[2], static_cast<double>(1.2f));
  // The file's first sample is the last voxel.
  EXPECT_EQ(frame->image->GetPixel({{2, 0, 1}}), 10.0f / 10.0f * 1.104f);
  // The last sample, 60, lands on the first voxel: 60 / 10 * 1.104 = 6.624. Both axes are
  // therefore reversed against the file order.
  EXPECT_EQ(frame->image->GetPixel({{0, 0, 0}}), 60.0f / 10.0f * 1.104f);
  EXPECT_FALSE(frame->mask);
  EXPECT_FALSE(frame->is4D);
  EXPECT_FALSE(frame->fileMenu->IsEnabled(ID_SAVE_TIME_SEQUENCE));
  EXPECT_TRUE(PaneAfter("Opening DXA image ").Contains("sMultiplier 10"));

  {
    ScanTypeAnswer dialog("Prodigy Total Body", "Attenuation coefficient");
    Command(ID_OPEN_DXA);
  }
  ASSERT_TRUE(frame->image);
  // This choice scales by 1, so the voxel is just 60 / 10 = 6.
  EXPECT_EQ(frame->image->GetPixel({{0, 0, 0}}), 6.0f);
  EXPECT_TRUE(notices.empty());
}

TEST_F(DxaAndContours, DxaCommandRefusesBrokenScansAndUnknownScanTypesKeepingTheImage)
{
  ShowVolumeWithMask();
  const MyFrame::ImageType* before = frame->image;
  const MyFrame::MaskType* maskBefore = frame->mask;
  // Compares addresses, not contents: a reopened image with equal voxels would count as a change.
  // `what` names the failing case.
  auto unchanged = [&](const std::string& what) {
    EXPECT_EQ(frame->image.GetPointer(), before) << what;
    EXPECT_EQ(frame->mask.GetPointer(), maskBefore) << what;
  };

  // A typed scan type the factor table does not know.
  answer = Write("scan.img", DxaBytes(10));
  {
    ScanTypeAnswer dialog("iDXA Femur", "");
    Command(ID_OPEN_DXA);
  }
  unchanged("unknown scan type");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].Contains("iDXA Femur"));

  // Closed with the close box: nothing opened, nothing printed.
  const wxString pane = frame->outputPane->GetValue();
  {
    ScanTypeAnswer dialog("", "", false);
    Command(ID_OPEN_DXA);
    EXPECT_EQ(dialog.shown, 1);
  }
  unchanged("dialog closed");
  EXPECT_EQ(frame->outputPane->GetValue(), pane);

  // Another extension: the dialog is not shown.
  answer = Write("scan.vtk", DxaBytes(10));
  {
    ScanTypeAnswer dialog("", "");
    Command(ID_OPEN_DXA);
    EXPECT_EQ(dialog.shown, 0);
  }
  EXPECT_EQ(frame->lastDialogPath, wxString(answer));
  unchanged("vtk file");

  // Truncated samples and a zero multiplier are refused with the reason.
  const std::string bytes = DxaBytes(10);
  // 520 bytes hold only two of the six samples, and 100 bytes end before the line count at offset
  // 262.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"short.img", bytes.substr(0, 520)}, {"zero.img", DxaBytes(0)}, {"header.img", bytes.substr(0, 100)}};
  for (const auto& [name, content] : broken) {
    answer = Write(name, content);
    ScanTypeAnswer dialog("", "");
    Command(ID_OPEN_DXA);
    unchanged(name);
    // The path is part of the prefix, so the report of the previous broken file cannot match.
    const wxString after = PaneAfter("Opening DXA image " + wxString(answer));
    EXPECT_TRUE(after.Contains("Cannot open")) << name << ": " << after;
    EXPECT_FALSE(after.Contains("Done") || after.Contains(" done")) << name;
  }
}

TEST_F(DxaAndContours, SaveMaskAsContoursWritesTheOutlineOfViewThreesSliceWithOffsets)
{
  ShowVolumeWithMask();
  ASSERT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_CONTOUR_MASK));
  // Only slice 1 has a labelled pixel; the outline comes from there.
  frame->sliceScrollBar[2]->SetThumbPositionInverse(1);
  // Eight significant digits: a writer using the default stream precision of six would lose the
  // fraction.
  frame->settings->segPanel->offsetX->SetValue("100000.25");
  frame->settings->segPanel->offsetY->SetValue("-3");
  answer = folder + "/mask.geojson";
  Command(ID_SAVE_CONTOUR_MASK);
  EXPECT_EQ(frame->slice[2], 1);
  const wxString pane = PaneAfter("Found ");
  EXPECT_TRUE(pane.StartsWith("Found 1 contours.")) << pane;
  EXPECT_TRUE(pane.Contains("GeoJSON written successfully."));

  std::stringstream text;
  text << std::ifstream(answer).rdbuf();
  const nlohmann::json doc = nlohmann::json::parse(text.str());
  ASSERT_EQ(doc.at("features").size(), 1u);
  const nlohmann::json& rings = doc["features"][0]["geometry"]["coordinates"];
  ASSERT_EQ(rings.size(), 1u);
  // Four corners, then the first one again to close the ring.
  ASSERT_EQ(rings[0].size(), 5u);
  std::vector<std::array<double, 2>> points;
  for (std::size_t i = 0; i < 4; ++i)
    points.push_back({rings[0][i][0].get<double>(), rings[0][i][1].get<double>()});
  // Sorted so that the test does not depend on the corner where the ring starts or on its
  // direction.
  std::sort(points.begin(), points.end());
  // Pixel (2, 3) moved by (100000.25, -3) has its centre at (100002.25, 0), and the corners lie
  // half a pixel from it on each axis. These numbers are exact in binary, so they can be compared
  // without a tolerance.
  const std::vector<std::array<double, 2>> expected = {
      {100001.75, 0}, {100002.25, -0.5}, {100002.25, 0.5}, {100002.75, 0}};
  EXPECT_EQ(points, expected);
  EXPECT_EQ(rings[0][0], rings[0][4]);

  // A file that cannot be written is reported and not called written.
  answer = folder + "/missing/mask.geojson";
  Command(ID_SAVE_CONTOUR_MASK);
  // Takes the report of this second run, leaving out the success message the first run printed.
  const wxString failed = PaneAfter("Found ");
  EXPECT_TRUE(failed.Contains("Unable to open file for writing.")) << failed;
  EXPECT_FALSE(failed.Contains("GeoJSON written successfully."));
}
