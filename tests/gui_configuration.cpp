// "init.ini" read into and written from the live main window.
#include "GuiHarness.h"

#include "ArtificialIntelligencePanel.h"
#include "Configuration.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "ViewPanel.h"

#include <gtest/gtest.h>

#include <wx/notebook.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

// Points the window at a private settings file for one test and puts back
// everything the tests change.
class SettingsFile : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    char pattern[] = "/tmp/vexalo-init-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    savedPath = frame->configurationFile;
    frame->configurationFile = root + "/Vexalo/init.ini";
    savedView = frame->storedView;
    savedBackground = frame->viewPanel->backgroundColorPicker->GetColour();
    frame->outputPane->Clear();
  }
  void TearDown() override
  {
    frame->configurationFile = savedPath;
    frame->configurationWriteFailureReported = false;
    frame->configurationKept.clear();
    frame->storedView = savedView;
    frame->viewPanel->backgroundColorPicker->SetColour(savedBackground);
    frame->histologyPanel->usePatternCheck->SetValue(false);
    frame->histologyPanel->workFolderText->ChangeValue("");
    frame->aiPanel->urlText->ChangeValue("");
    frame->showDataTransferWarning = true;
    frame->lastFileExtension = "vtk";
    frame->ApplyPageSetting(ID_SELECT_AI_PANEL, true);
    frame->SetPanels();
    frame->upperNotebook->ChangeSelection(0);
    frame->lowerNotebook->ChangeSelection(0);
    frame->outputPane->Clear();
    std::system(("chmod -R u+w '" + root + "' 2>/dev/null; rm -rf '" + root + "'").c_str());
  }

  void WriteFile(const std::string& text)
  {
    mkdir((root + "/Vexalo").c_str(), 0700);
    std::ofstream(frame->configurationFile, std::ios::binary) << text;
  }
  std::string ReadFile()
  {
    std::ifstream in(frame->configurationFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  MyFrame* frame = nullptr;
  std::string root, savedPath;
  MyFrame::StoredView savedView;
  wxColour savedBackground;
};

TEST_F(SettingsFile, OnlyTabAiOff)
{
  WriteFile("TAB_AI=0\n");
  frame->ReadInit();
  EXPECT_EQ(gui::TabTitles(frame->lowerNotebook), (std::vector<wxString>{"View", "Info"}));
  EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ID_SELECT_AI_PANEL));
  EXPECT_EQ(gui::TabTitles(frame->upperNotebook), (std::vector<wxString>{"Process", "Segment"}));
  EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_OUTPUT_PANEL));
}

TEST_F(SettingsFile, BadLinesAreSkippedNotTheRest)
{
  WriteFile(
      "VIEW_UP_X=not a number\n"
      "POS_X=1.5\r\n"
      "USE_PATTERN=1 \r\n"
      "   \n"
      "garbage without equals\n"
      "BACKGROUND_RED=300\n"
      "BACKGROUND_GREEN=-1\n"
      "BACKGROUND_BLUE=\n"
      "SHOW_IMAGE_DATA_TRANSFER_WARNING=yes\n"
      "TAB_AI\n"
      "SELECTION_TOP=abc\n"
      "MONAI_URL=ftp://elsewhere/\n"
      "TOP_RIGHT_THUMB=7\n");
  frame->upperNotebook->ChangeSelection(1);
  frame->ReadInit();
  EXPECT_DOUBLE_EQ(frame->storedView.viewUp[0], savedView.viewUp[0]);
  EXPECT_DOUBLE_EQ(frame->storedView.position[0], 1.5);
  EXPECT_EQ(frame->storedView.thumb[1], 7);
  EXPECT_TRUE(frame->histologyPanel->usePatternCheck->GetValue());
  EXPECT_EQ(frame->viewPanel->backgroundColorPicker->GetColour(), wxColour(44, 255, savedBackground.Blue()));
  EXPECT_TRUE(frame->showDataTransferWarning);
  EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_SELECT_AI_PANEL));  // "TAB_AI" is neither 0 nor 1
  EXPECT_EQ(frame->upperNotebook->GetSelection(), 0);
  EXPECT_EQ(frame->aiPanel->urlText->GetValue(), "");
  EXPECT_NE(frame->outputPane->GetValue().Find("server address"), wxNOT_FOUND);

  WriteFile("SHOW_IMAGE_DATA_TRANSFER_WARNING=0\nMONAI_URL=http://localhost:8000/\n");
  frame->ReadInit();
  EXPECT_FALSE(frame->showDataTransferWarning);
  EXPECT_EQ(frame->aiPanel->urlText->GetValue(), "http://localhost:8000/");
}

TEST_F(SettingsFile, WrittenWholeInOrderAndReadBack)
{
  frame->storedView.focus[0] = 123.456789;
  frame->lastFileExtension = "vtk\nTAB_AI=0";
  frame->aiPanel->urlText->ChangeValue("https://me:secret@host:8000/?token=t");
  ASSERT_TRUE(frame->WriteInit());

  struct stat st {};
  ASSERT_EQ(stat(frame->configurationFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string text = ReadFile();
  std::vector<ConfigLine> lines = ParseConfiguration(text);
  const std::vector<ConfigLine>& defaults = ConfigurationDefaults();
  ASSERT_EQ(lines.size(), defaults.size());
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].key, defaults[i].key) << i;
  auto value = [&](const std::string& key) {
    for (const ConfigLine& l : lines)
      if (l.key == key)
        return l.value;
    return std::string("<missing>");
  };
  EXPECT_EQ(value("FOCUS_X"), "123.457");
  EXPECT_EQ(value("LAST_FILE_EXTENSION"), "vtk\nTAB_AI=0");  // one line in the file
  EXPECT_EQ(value("MONAI_URL"), "https://host:8000/");
  for (const char* key : {"TAB_TILING", "TAB_REGISTER", "TAB_MEASURE"})
    EXPECT_EQ(value(key), "0") << key;
  for (const char* key : {"TAB_PROCESS", "TAB_SEGMENT", "TAB_VIEW", "TAB_INFO", "TAB_AI", "TAB_OUTPUT",
                          "SHOW_IMAGE_DATA_TRANSFER_WARNING"})
    EXPECT_EQ(value(key), "1") << key;
  EXPECT_EQ(value("PIXEL_SIZE_X"), "2.24");
  EXPECT_EQ(value("OUTPUT_PIXEL_SIZE_Z"), "8");
  EXPECT_EQ(value("COLOR_TO_GREY_VECTOR_G"), "0.7152");

  // The stored view comes back from the file.
  frame->storedView.focus[0] = 0;
  frame->ReadInitView();
  EXPECT_NEAR(frame->storedView.focus[0], 123.457, 1e-4);
  EXPECT_EQ(frame->lastFileExtension, "vtk\nTAB_AI=0");
  EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_SELECT_AI_PANEL));
}

TEST_F(SettingsFile, FailedWriteReportedOnce)
{
  std::ofstream(root + "/blocker") << "x";
  frame->configurationFile = root + "/blocker/Vexalo/init.ini";
  EXPECT_FALSE(frame->WriteInit());
  EXPECT_FALSE(frame->WriteInit());
  const wxString pane = frame->outputPane->GetValue();
  const int first = pane.Find("The settings were not saved");
  ASSERT_NE(first, wxNOT_FOUND);
  EXPECT_EQ(pane.Mid(first + 1).Find("The settings were not saved"), wxNOT_FOUND);

  frame->configurationFile = root + "/Vexalo/init.ini";
  EXPECT_TRUE(frame->WriteInit());
}

}  // namespace
