// The About, Controls and Acknowledgments windows: created hidden at start-up,
// brought forward by their commands, only hidden by "Ok" and the close box.
#include "GuiHarness.h"

#include "About.h"
#include "Acknowledgments.h"
#include "Controls.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/statbox.h>

#include <vector>

namespace {

// One row for each help window, so that the shared tests run the same checks on all three. The
// title serves both as the expected caption and as the trace text that names the window in a
// failure.
struct HelpWindowCase {
  const char* title;
  // A function instead of a stored pointer: the table is built during static initialisation, so
  // the window is looked up only when a test calls this. A test can also call it again to see
  // whether the frame still holds the same window.
  wxFrame* (*window)();
  int command;
  // Controls and Acknowledgments share one id, so it identifies a button only within its own
  // window. Lookups must pass that window as the parent.
  int okId;
  // The exact outer size, except for About, where it is only the lower bound.
  wxSize size;
};

const HelpWindowCase kHelpWindows[] = {
    {"About", [] { return static_cast<wxFrame*>(gui::Frame()->about); }, ID_ABOUT, ID_ABOUT_OK, wxSize(400, 110)},
    {"Controls", [] { return static_cast<wxFrame*>(gui::Frame()->controls); }, ID_CONTROLS, ID_HELP_WINDOW_OK,
     wxSize(1200, 800)},
    {"Acknowledgments", [] { return static_cast<wxFrame*>(gui::Frame()->acknowledgments); }, ID_ACKNOWLEDGMENTS,
     ID_HELP_WINDOW_OK, wxSize(1155, 400)},
};

// ProcessEvent runs the handlers before it returns, so the command has already been carried out
// when gui::Pump gives the follow-up window events their turn.
void SendCommand(int id)
{
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(gui::Frame());
  gui::Frame()->GetEventHandler()->ProcessEvent(event);
  gui::Pump(50);
}

// Calls the button's handlers directly, without a real pointer, so it does not depend on where the
// window lies or what covers it.
void Click(wxButton* button)
{
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
  gui::Pump(50);
}

// Destroying a top-level window in wxWidgets is deferred: it waits in wxPendingDelete until idle
// time, so a non-null pointer proves little. The order of the tests matters. The first two only
// compare addresses, and IsBeingDeleted, which reads the object, runs last and only for a window
// that is still listed.
bool StillAlive(wxWindow* window)
{
  return wxTopLevelWindows.Find(window) != nullptr && !wxPendingDelete.Member(window) && !window->IsBeingDeleted();
}

// Walks the tree depth first and puts a match ahead of the matches below it. The result follows
// the order of the child lists, and the tests that index into it rely on that order.
template <class T>
std::vector<T*> ChildrenOfKind(wxWindow* parent)
{
  std::vector<T*> found;
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* w = dynamic_cast<T*>(child))
      found.push_back(w);
    // The search goes on below a child that matched too, since a match can itself hold further
    // matches.
    auto deeper = ChildrenOfKind<T>(child);
    found.insert(found.end(), deeper.begin(), deeper.end());
  }
  return found;
}

// Sends no command, so it needs every other test to leave these windows hidden.
TEST(HelpWindows, CreatedHiddenAsFixedTopLevelWindows)
{
  for (const auto& c : kHelpWindows) {
    SCOPED_TRACE(c.title);
    wxFrame* w = c.window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetTitle(), c.title);
    EXPECT_FALSE(w->IsShown());
    EXPECT_EQ(w->GetParent(), nullptr);
    // The About window grows beyond its size where its lines need more room.
    if (c.command == ID_ABOUT) {
      EXPECT_GE(w->GetSize().x, c.size.x);
      EXPECT_GE(w->GetSize().y, c.size.y);
    } else {
      EXPECT_EQ(w->GetSize(), c.size);
    }
    EXPECT_TRUE(w->HasFlag(wxSTAY_ON_TOP));
    EXPECT_TRUE(w->HasFlag(wxCLOSE_BOX));
    EXPECT_TRUE(w->HasFlag(wxMINIMIZE_BOX));
    EXPECT_FALSE(w->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(w->HasFlag(wxMAXIMIZE_BOX));

    auto* ok = dynamic_cast<wxButton*>(wxWindow::FindWindowById(c.okId, w));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel(), "Ok");
    EXPECT_EQ(ok->GetToolTipText(), "Close window");
    EXPECT_EQ(ok->GetMinSize(), wxSize(75, 26));
  }
}

// Takes each window through one cycle: show, move, repeat the command, Ok, show, close. The steps
// build on each other, because the position read after the move is the reference for the later
// comparisons.
TEST(HelpWindows, CommandShowsOkAndCloseBoxOnlyHide)
{
  for (const auto& c : kHelpWindows) {
    SCOPED_TRACE(c.title);
    wxFrame* w = c.window();
    auto* ok = dynamic_cast<wxButton*>(wxWindow::FindWindowById(c.okId, w));
    ASSERT_NE(ok, nullptr);

    SendCommand(c.command);
    EXPECT_TRUE(w->IsShown());
    // An off-centre spot, so a window that was centred again would differ in the comparisons
    // below.
    w->Move(wxPoint(37, 41));
    gui::Pump(50);
    // Read back instead of assuming (37, 41), because a window manager may adjust the requested
    // place.
    const wxPoint placed = w->GetPosition();

    // A second command while the window is up leaves it where it is.
    SendCommand(c.command);
    EXPECT_TRUE(w->IsShown());
    EXPECT_EQ(w->GetPosition(), placed);

    Click(ok);
    EXPECT_FALSE(w->IsShown());
    EXPECT_TRUE(StillAlive(w));

    // Shown again at the place where it was hidden, not centred anew.
    SendCommand(c.command);
    EXPECT_TRUE(w->IsShown());
    EXPECT_EQ(w->GetPosition(), placed);

    // Close returns true only if the close event was handled and not vetoed, so the handler has to
    // hide the window without a veto.
    EXPECT_TRUE(w->Close());
    gui::Pump(50);
    EXPECT_FALSE(w->IsShown());
    EXPECT_TRUE(StillAlive(w));
    // The frame must still hold the same object, not a replacement made after the close.
    EXPECT_EQ(c.window(), w);
  }
}

TEST(HelpWindows, CommandRestoresAMinimisedWindow)
{
  About* about = gui::Frame()->about;
  SendCommand(ID_ABOUT);
  about->Iconize(true);
  gui::Pump(100);
  // Without a window manager Iconize may have no effect. The result is only recorded here: the
  // checks below hold either way, and the skip at the end reports that restoring was not really
  // exercised.
  const bool minimised = about->IsIconized();
  SendCommand(ID_ABOUT);
  EXPECT_FALSE(about->IsIconized());
  EXPECT_TRUE(about->IsShown());
  // Closed ahead of the skip, which returns from the test at once and would leave the window up
  // for the tests that follow.
  about->Close();
  gui::Pump(50);
  EXPECT_FALSE(about->IsShown());
  if (!minimised)
    GTEST_SKIP() << "the display has no window manager that minimises windows";
}

TEST(HelpWindows, AboutNamesTheVersionAndLinksToHttps)
{
  About* about = gui::Frame()->about;
  std::vector<wxString> texts;
  for (auto* t : ChildrenOfKind<MyStaticText>(about))
    texts.push_back(t->GetLabel());
  // Fatal, because the lines below index the three texts.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "Vexalo Version 2.0.2");
  EXPECT_FALSE(texts[1].empty());
  EXPECT_EQ(texts[2], "For more information visit:");

  auto links = ChildrenOfKind<wxHyperlinkCtrl>(about);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0]->GetURL().StartsWith("https://"));
  // The address the user reads must be the one the link opens.
  EXPECT_EQ(links[0]->GetLabel(), links[0]->GetURL());
  ASSERT_NE(about->panel, nullptr);
  EXPECT_EQ(about->panel->GetParent(), about);
}

// Every line and the button of the About window lie whole inside it.
TEST(HelpWindows, AboutShowsItsLinesWhole)
{
  About* about = gui::Frame()->about;
  SendCommand(ID_ABOUT);
  // Child rectangles are relative to the client area of their parent, so the enclosing rectangle
  // starts at (0, 0) and not at the panel's own position.
  const wxRect inside(wxPoint(0, 0), about->panel->GetClientSize());
  for (wxWindow* child : about->panel->GetChildren()) {
    SCOPED_TRACE(child->GetLabel().ToStdString());
    const wxRect shown = child->GetRect();
    // Contains needs the whole rectangle inside. In an area 300 wide, a child at x 290 with width
    // 20 would end at 310 and fail.
    EXPECT_TRUE(inside.Contains(shown)) << shown.x << "," << shown.y << " " << shown.width << "x" << shown.height
                                        << " in " << inside.width << "x" << inside.height;
    // The button keeps its own fixed size; the texts get all they need.
    if (dynamic_cast<wxButton*>(child) == nullptr) {
      // Lying inside the panel is not enough: a text control narrower than its best size would cut
      // off its own text.
      EXPECT_GE(shown.width, child->GetBestSize().x);
      EXPECT_GE(shown.height, child->GetBestSize().y);
    }
  }
  about->Close();
  gui::Pump(50);
}

TEST(HelpWindows, ControlsHoldsTheBindingsTable)
{
  std::vector<wxString> cells;
  for (auto* t : ChildrenOfKind<MyStaticText>(gui::Frame()->controls))
    cells.push_back(t->GetLabel());
  // Three header cells and 33 rows of three: 11 slice-view, 10 painting and 12 3D rows.
  ASSERT_EQ(cells.size(), 102u);
  EXPECT_EQ(cells[0], "");
  EXPECT_EQ(cells[1], "Main");
  EXPECT_EQ(cells[2], "Alternative (while painting or using single mouse button)");
  struct Row {
    // Counts table rows through all three boxes without the header: 0 to 10 slice view, 11 to 20
    // painting, 21 to 32 3D.
    size_t index;
    const char* action;
    const char* main;
    const char* alternative;
  };
  const Row rows[] = {
      {0, "Zoom in/out", "mouse wheel up/down",
       "CTRL + left (SHIFT + right) mouse button pressed + mouse move up/down"},
      {2, "Get pixel/voxel value", "left mouse button press", ""},
      {9, "Next slice", "W", "\u2191"},
      {10, "Previous slice", "S", "\u2193"},
      {11, "Paint mask value", "left mouse button pressed (+ mouse move)", ""},
      {17, "Previous label", "-", "-"},
      {20, "Decrease paint brush size", "[", ""},
      {21, "Zoom in/out", "mouse wheel up/down", "CTRL + left mouse button pressed + mouse move up/down"},
      {27, "Turn left", "A", "\u2190"},
      {28, "Turn right", "D", "\u2192"},
      {32, "Move down", "F", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.action);
    // Skips the three header cells, then three cells per row. Row 9 starts at 3 + 27 = 30, and row
    // 32 at 99, so its last cell is 101, the end of the 102.
    const size_t first = 3 + 3 * r.index;
    EXPECT_EQ(cells[first], r.action);
    EXPECT_EQ(cells[first + 1], r.main);
    // Only this column holds arrows outside ASCII, so it is decoded as UTF-8 and not by the
    // conversion of the current locale.
    EXPECT_EQ(cells[first + 2], wxString::FromUTF8(r.alternative));
  }
  std::vector<wxString> boxes;
  for (auto* b : ChildrenOfKind<wxStaticBox>(gui::Frame()->controls))
    boxes.push_back(b->GetLabel());
  EXPECT_EQ(boxes, (std::vector<wxString>{"Slice panel", "Painting in slice panel", "3D panel"}));
}

TEST(HelpWindows, AcknowledgmentsCitesEachWorkWithItsIdentifier)
{
  std::vector<wxString> texts;
  for (auto* t : ChildrenOfKind<MyStaticText>(gui::Frame()->acknowledgments))
    texts.push_back(t->GetLabel());
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[0], "The various Artificial Intelligence tools make use of the following datasets:");
  int twoLines = 0;
  // Starts at 1 because entry 0 is the introductory sentence and carries no identifier.
  for (size_t i = 1; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const wxString& citation = texts[i];
    EXPECT_TRUE(citation.Contains("DOI: 10.") || citation.Contains("https://doi.org/10.") ||
                citation.Contains("https://arxiv.org/abs/"));
    // With at most one break per citation, a citation adds 0 or 1, so the sum is the number of
    // citations on two lines: five of the eight.
    const int breaks = citation.Freq('\n');
    EXPECT_LE(breaks, 1);
    twoLines += breaks;
  }
  EXPECT_EQ(twoLines, 5);
  EXPECT_TRUE(texts[1].Contains("CT-ORG: CT volumes with multiple organ segmentations [Dataset]. DOI:"));
  EXPECT_TRUE(texts[5].StartsWith("Arxiv [1901.04056] The Liver Tumor Segmentation Benchmark (LiTS) "));
  std::vector<wxString> boxes;
  for (auto* b : ChildrenOfKind<wxStaticBox>(gui::Frame()->acknowledgments))
    boxes.push_back(b->GetLabel());
  EXPECT_EQ(boxes, (std::vector<wxString>{"Data", "Publications", "TCIA Citations"}));
}

TEST(HelpWindows, SettingsCommandBringsTheSettingsWindowForward)
{
  Settings* settings = gui::Frame()->settings;
  ASSERT_NE(settings, nullptr) << "the settings window is made at start-up";
  SendCommand(ID_SHOW_SETTINGS);
  EXPECT_TRUE(settings->IsShown());
  // Hidden directly, so that the second command starts from a hidden window and the later check
  // cannot pass on the result of the first.
  settings->Hide();
  gui::Pump(50);

  // The same command under the identifier that no control carries.
  wxCommandEvent button(wxEVT_BUTTON, ID_SHOW_SETTINGS_BUTTON);
  button.SetEventObject(gui::Frame());
  // Goes straight to the frame's handler, since there is no control with this id to click.
  gui::Frame()->GetEventHandler()->ProcessEvent(button);
  gui::Pump(50);
  EXPECT_TRUE(settings->IsShown());
  settings->Hide();
  gui::Pump(50);
}

}  // namespace
