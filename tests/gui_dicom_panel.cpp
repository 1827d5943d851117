// The DICOM series window: the series a finder found in a folder, listed as
// a tree with their files, and a "Load" button that does nothing.
#include "GuiHarness.h"

#include "DicomFixtures.h"
#include "DicomPanel.h"
#include "DicomSeries.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/treectrl.h>

#include <iostream>
#include <sstream>

namespace {

// What building the window writes to standard output, and the window.
DicomPanel* Build(const std::string& folder, std::string& printed)
{
  std::ostringstream text;
  std::streambuf* previous = std::cout.rdbuf(text.rdbuf());
  auto* window = new DicomPanel("DICOM series", DicomSeriesFinder(folder));
  std::cout.rdbuf(previous);
  printed = text.str();
  return window;
}

std::vector<wxString> ChildTexts(wxTreeCtrl* tree, const wxTreeItemId& parent)
{
  std::vector<wxString> texts;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId item = tree->GetFirstChild(parent, cookie); item.IsOk(); item = tree->GetNextChild(parent, cookie))
    texts.push_back(tree->GetItemText(item));
  return texts;
}

std::vector<wxString> Texts(const std::vector<std::string>& names)
{
  return std::vector<wxString>(names.begin(), names.end());
}

}  // namespace

TEST(DicomPanel, ListsEachSeriesWithItsFiles)
{
  const fixtures::TwoSeriesFolders folders;
  const DicomSeriesList& list = folders.list;
  ASSERT_EQ(list.uids.size(), 2u);

  std::string printed;
  DicomPanel* window = Build(folders.two, printed);
  EXPECT_EQ(window->GetTitle(), "DICOM series");
  EXPECT_FALSE(window->IsShown());
  const long style = window->GetWindowStyleFlag();
  EXPECT_TRUE((style & wxSTAY_ON_TOP) && (style & wxMINIMIZE_BOX) && (style & wxCLOSE_BOX));
  EXPECT_FALSE(style & wxRESIZE_BORDER);
  EXPECT_EQ(printed, "The directory: Contains the following DICOM Series: \n" + list.uids[0] + "\n" + list.uids[1] + "\n");

  auto* tree = wxDynamicCast(window->FindWindow(ID_DICOM_SERIES_TREE), wxTreeCtrl);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->HasFlag(wxTR_HIDE_ROOT));
  EXPECT_FALSE(tree->HasFlag(wxTR_HAS_BUTTONS));
  const wxTreeItemId rootItem = tree->GetRootItem();
  EXPECT_EQ(tree->GetItemText(rootItem), "invisible root");
  ASSERT_EQ(ChildTexts(tree, rootItem), Texts(list.uids));
  wxTreeItemIdValue cookie;
  wxTreeItemId series = tree->GetFirstChild(rootItem, cookie);
  for (size_t i = 0; i < 2; ++i, series = tree->GetNextChild(rootItem, cookie)) {
    EXPECT_EQ(ChildTexts(tree, series), Texts(list.files[i]));
    EXPECT_FALSE(tree->IsExpanded(series));
  }

  // Neither a selection nor "Load" changes anything.
  wxButton* load = nullptr;
  for (wxWindow* child : tree->GetParent()->GetChildren())
    if (auto* button = wxDynamicCast(child, wxButton))
      load = button;
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->GetLabel(), "Load");
  EXPECT_EQ(load->GetToolTipText(), "Load directory");
  series = tree->GetFirstChild(rootItem, cookie);
  tree->SelectItem(series);
  wxCommandEvent press(wxEVT_BUTTON, load->GetId());
  press.SetEventObject(load);
  load->GetEventHandler()->ProcessEvent(press);
  gui::Pump(20);
  EXPECT_EQ(ChildTexts(tree, rootItem), Texts(list.uids));
  EXPECT_FALSE(window->IsShown());
  window->Destroy();

  // A folder without series: only the hidden root, and no listing (the
  // toolkit may still warn that it found no series).
  window = Build(folders.empty, printed);
  tree = wxDynamicCast(window->FindWindow(ID_DICOM_SERIES_TREE), wxTreeCtrl);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetCount(), 0u);
  EXPECT_TRUE(ChildTexts(tree, tree->GetRootItem()).empty());
  EXPECT_EQ(printed.find("The directory"), std::string::npos) << printed;
  window->Destroy();
  gui::Pump(20);
}
