// The View menu shows and hides the tool pages and the output pane.
#include "GuiHarness.h"

#include "Identifiers.h"
#include "MyClasses.h"
#include "QCTPanel.h"

#include <gtest/gtest.h>

#include <wx/notebook.h>

namespace {

// As a click on a check item: the menu flips the check, then the command arrives.
void Choose(int id, bool checked)
{

  // Check sets the item's mark without sending a menu event, so the command is built by hand with
  // the same state in its int. ProcessEvent runs the handler before it returns; the pump then lets
  // the layout settle before the caller looks at sizes.
  MyFrame* frame = gui::Frame();
  frame->GetMenuBar()->Check(id, checked);
  wxCommandEvent command(wxEVT_MENU, id);
  command.SetInt(checked ? 1 : 0);
  command.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(command);
  gui::Pump(30);
}

// Puts every page back in its place, in the order start-up gives them.
class ViewMenu : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    // Taken before the test moves anything, so that TearDown can put the sash back.
    sash = frame->pageSplitter->GetSashPosition();
  }
  void TearDown() override
  {
    // All pages go before any returns, because a returning page is added behind those present.
    // After tabs "Segment", "Process", for example, showing alone would keep that order; hiding
    // both and showing Process first gives "Process", "Segment".
    for (int id : {ID_SELECT_QCT_PANEL, ID_SELECT_SEGMENT_PANEL, ID_SELECT_VIEW_PANEL, ID_SELECT_INFO_PANEL,
                   ID_SELECT_AI_PANEL})
      Choose(id, false);
    for (int id : {ID_SELECT_QCT_PANEL, ID_SELECT_SEGMENT_PANEL, ID_SELECT_VIEW_PANEL, ID_SELECT_INFO_PANEL,
                   ID_SELECT_AI_PANEL})
      Choose(id, true);
    if (!frame->GetMenuBar()->IsChecked(ID_OUTPUT_PANEL))
      Choose(ID_OUTPUT_PANEL, true);
    // Each returning page was selected as it came, so the first tabs are chosen again here.
    frame->upperNotebook->ChangeSelection(0);
    frame->lowerNotebook->ChangeSelection(0);
    // The loops above unsplit and split the column, so the sash can be restored only now that both
    // notebooks are back.
    frame->pageSplitter->SetSashPosition(sash);
    gui::Pump(50);
    EXPECT_EQ(gui::TabTitles(frame->upperNotebook), (std::vector<wxString>{"Process", "Segment"}));
    EXPECT_EQ(gui::TabTitles(frame->lowerNotebook), (std::vector<wxString>{"View", "Info", "API"}));
  }

  MyFrame* frame = nullptr;
  int sash = 0;
};

TEST_F(ViewMenu, UpperPagesComeAndGo)
{
  Choose(ID_SELECT_QCT_PANEL, false);
  EXPECT_EQ(gui::TabTitles(frame->upperNotebook), (std::vector<wxString>{"Segment"}));
  EXPECT_FALSE(frame->processPanel->IsShown());
  EXPECT_TRUE(frame->pageSplitter->IsSplit());

  Choose(ID_SELECT_SEGMENT_PANEL, false);
  // Only the lower notebook is left, and it fills the column.
  EXPECT_FALSE(frame->pageSplitter->IsSplit());
  // When a splitter loses its first window, the remaining one becomes window 1.
  EXPECT_EQ(frame->pageSplitter->GetWindow1(), frame->lowerNotebook);
  EXPECT_TRUE(frame->pageSplitter->IsShown());

  Choose(ID_SELECT_SEGMENT_PANEL, true);
  EXPECT_TRUE(frame->pageSplitter->IsSplit());
  EXPECT_EQ(frame->pageSplitter->GetWindow1(), frame->upperNotebook);
  EXPECT_EQ(gui::TabTitles(frame->upperNotebook), (std::vector<wxString>{"Segment"}));
  // Its height must return to 363 to 387 pixels after it had filled the column.
  EXPECT_NEAR(frame->lowerNotebook->GetSize().y, 375, 12);

  // A page that comes back goes behind the others and is selected.
  Choose(ID_SELECT_QCT_PANEL, true);
  EXPECT_EQ(gui::TabTitles(frame->upperNotebook), (std::vector<wxString>{"Segment", "Process"}));
  EXPECT_EQ(frame->upperNotebook->GetSelection(), 1);
}

TEST_F(ViewMenu, NoPagesHideTheColumn)
{
  // Read while the column still shows, as the width to compare with once it is hidden.
  const int fullWidth = frame->viewSplitter->GetSize().x;
  for (int id : {ID_SELECT_QCT_PANEL, ID_SELECT_SEGMENT_PANEL, ID_SELECT_VIEW_PANEL, ID_SELECT_INFO_PANEL,
                 ID_SELECT_AI_PANEL})
    Choose(id, false);
  EXPECT_FALSE(frame->pageSplitter->IsShown());
  EXPECT_GT(frame->viewSplitter->GetSize().x, fullWidth + 200);

  // One lower page is enough to bring the column back, unsplit because the upper notebook is still
  // empty.
  Choose(ID_SELECT_INFO_PANEL, true);
  EXPECT_TRUE(frame->pageSplitter->IsShown());
  EXPECT_FALSE(frame->pageSplitter->IsSplit());
  EXPECT_EQ(frame->pageSplitter->GetWindow1(), frame->lowerNotebook);
  EXPECT_EQ(gui::TabTitles(frame->lowerNotebook), (std::vector<wxString>{"Info"}));
}

TEST_F(ViewMenu, OutputWindow)
{
  // The flag must start true, or finding it false after hiding the pane would prove nothing.
  ASSERT_TRUE(frame->verbose);
  Choose(ID_OUTPUT_PANEL, false);
  EXPECT_FALSE(frame->viewSplitter->IsSplit());
  EXPECT_FALSE(frame->outputPanel->IsShown());
  EXPECT_FALSE(frame->verbose);

  Choose(ID_OUTPUT_PANEL, true);
  EXPECT_TRUE(frame->viewSplitter->IsSplit());
  EXPECT_TRUE(frame->outputPanel->IsShown());
  EXPECT_TRUE(frame->verbose);
  EXPECT_NEAR(frame->outputPanel->GetSize().y, 120, 10);
  EXPECT_EQ(frame->imageNotebook->GetSelection(), 0);
}

}  // namespace
