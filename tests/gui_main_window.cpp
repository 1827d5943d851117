// The main window as start-up leaves it: title, size, notebooks, views, strips and menus.
#include "GuiHarness.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MeasurePanel.h"
#include "RegisterPanel.h"
#include "TilingPanel.h"
#include "MyClasses.h"
#include "SplitterStart.h"
#include "StripMoreButton.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <vtkCamera.h>

#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/tglbtn.h>

#include <array>
#include <memory>
#include <vector>
#include <cmath>

namespace {

TEST(MainWindow, TitleSizeAndNotebooks)
{
  MyFrame* frame = gui::Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetTitle(), "Vexalo (2.0.2)");
  EXPECT_TRUE(frame->IsShown());
  EXPECT_EQ(frame->GetSize(), wxSize(1294, 775));

  EXPECT_EQ(gui::TabTitles(frame->upperNotebook), (std::vector<wxString>{"Process", "Segment"}));
  EXPECT_EQ(gui::TabTitles(frame->lowerNotebook), (std::vector<wxString>{"View", "Info", "API"}));
  EXPECT_EQ(gui::TabTitles(frame->imageNotebook), (std::vector<wxString>{"Main"}));
  EXPECT_EQ(frame->upperNotebook->GetSelection(), 0);
  EXPECT_EQ(frame->lowerNotebook->GetSelection(), 0);

  // The pages that are no notebook pages exist, hidden.
  const wxWindow* hiddenPages[] = {frame->histologyPanel, frame->tilingPanel, frame->registerPanel,
                                   frame->measurePanel};
  for (const wxWindow* page : hiddenPages) {
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsShown());
  }
  EXPECT_FALSE(frame->timeStrip->IsShown());
}

TEST(MainWindow, ViewsDrawTheirBackground)
{
  MyFrame* frame = gui::Frame();
  gui::Pump(200);
  const int ids[4] = {ID_VIEW1, ID_VIEW2, ID_VIEW3, ID_VIEW4};
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v + 1);
    ASSERT_NE(frame->viewWindow[v], nullptr);
    EXPECT_EQ(frame->viewWindow[v]->GetId(), ids[v]);
    EXPECT_TRUE(frame->viewWindow[v]->IsShownOnScreen());
    const wxSize size = frame->viewWindow[v]->GetSize();
    EXPECT_GE(size.x, 200);
    EXPECT_GE(size.y, 150);
    EXPECT_EQ(gui::ViewCentreColour(v), wxColour(245, 245, 245));
  }
  // Eight samples are asked for; the OpenGL driver may grant fewer, but more than one.
  EXPECT_GT(frame->renderWindow[0]->GetMultiSamples(), 1);
}

struct StripCase {
  int id;
  const char* tooltip;
  bool toggle;
  bool pressed;
  bool shown;
};

TEST(MainWindow, StripButtons)
{
  const StripCase cases[] = {
      {ID_CROSSHAIR1, "Show/Hide crosshair", true, false, true},
      {ID_HIDE_MASK2, "Show/Hide mask", true, true, true},
      {ID_SHAPE3, "Show/Hide shape", true, false, true},
      {ID_PLAY_SLICES1, "Scroll through slices", true, false, true},
      {ID_MOVIE2, "Make movie", false, false, true},
      {ID_SNAPSHOT3, "Snapshot", false, false, true},
      {ID_SAVE_SLICE1, "Save slice", false, false, true},
      {ID_FIT2, "Fit", false, false, true},
      {ID_MAXIMIZE1, "Maximize", false, false, true},
      {ID_SET_CENTER, "Set center", true, false, true},
      {ID_OUTLINE, "Show/Hide outline", true, true, true},
      {ID_PLANES, "Show/Hide planes", true, true, true},
      {ID_SHAPE4, "Show/Hide shape", true, true, true},
      {ID_VOLUME_RENDERING, "Show/Hide volume", true, false, true},
      {ID_ROTATE, "Rotate", true, false, true},
      {ID_OBLIQUE, "Oblique view", false, false, true},
      {ID_TOGGLE_VIEW, "Toggle view", false, false, true},
      {ID_FULLSCREEN3D, "Fullscreen", false, false, false},
      {ID_MAXIMIZE4, "Maximize", false, false, true},
      {ID_PLAY_TIME, "Scroll through time", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    wxWindow* w = gui::FindById(c.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetToolTipText(), c.tooltip);
    EXPECT_EQ(w->GetSize(), wxSize(25, 22));
    EXPECT_EQ(w->IsShownOnScreen(), c.shown);
    if (c.toggle) {
      auto* toggle = dynamic_cast<MyBitmapToggleButton*>(w);
      ASSERT_NE(toggle, nullptr);
      EXPECT_EQ(toggle->GetValue(), c.pressed);
    } else {
      EXPECT_NE(dynamic_cast<MyBitmapButton*>(w), nullptr);
    }
  }
}

// Every button of a view strip stays reachable however narrow the main
// window: on the strip, whole and clear of the others, or else in the menu of
// the strip's more button, which presses it as a click would. Below about
// 900 px the 3D view's buttons lay on top of each other, the slice views'
// below about 780 px.
TEST(MainWindow, StripButtonsStayReachableInNarrowWindows)
{
  const std::vector<int> stripIds[4] = {
      {ID_CROSSHAIR1, ID_HIDE_MASK1, ID_SHAPE1, ID_PLAY_SLICES1, ID_MOVIE1, ID_SNAPSHOT1, ID_SAVE_SLICE1, ID_FIT2,
       ID_MAXIMIZE1},
      {ID_CROSSHAIR2, ID_HIDE_MASK2, ID_SHAPE2, ID_PLAY_SLICES2, ID_MOVIE2, ID_SNAPSHOT2, ID_SAVE_SLICE2, ID_FIT3,
       ID_MAXIMIZE2},
      {ID_CROSSHAIR3, ID_HIDE_MASK3, ID_SHAPE3, ID_PLAY_SLICES3, ID_MOVIE3, ID_SNAPSHOT3, ID_SAVE_SLICE3, ID_FIT4,
       ID_MAXIMIZE3},
      {ID_SET_CENTER, ID_OUTLINE, ID_PLANES, ID_SHAPE4, ID_VOLUME_RENDERING, ID_ROTATE, ID_MOVIE4, ID_SNAPSHOT4,
       ID_OBLIQUE, ID_TOGGLE_VIEW, ID_FIT1, ID_MAXIMIZE4},
  };
  MyFrame* frame = gui::Frame();
  ASSERT_EQ(frame->viewLayout, 5);
  const wxSize startSize = frame->GetSize();
  const int pageSash = frame->pageSplitter->GetSashPosition();
  const int viewSash = frame->viewSplitter->GetSashPosition();
  const struct {
    wxSize size;
    bool allOnStrips;  // no button needs the menu
  } sizes[] = {{{1294, 775}, true}, {{900, 500}, false}, {{700, 500}, false}, {{520, 260}, false}};
  // The strip's "more" button, null when it has none.
  const auto moreOf = [](wxPanel* strip) {
    StripMoreButton* more = nullptr;
    for (wxWindow* child : strip->GetChildren())
      if (auto* m = dynamic_cast<StripMoreButton*>(child))
        more = m;
    return more;
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(testing::Message() << "main window " << c.size.x << " x " << c.size.y);
    frame->SetSize(c.size);
    gui::Pump(300);
    ASSERT_EQ(frame->GetSize(), c.size);
    for (int v = 0; v < 4; ++v) {
      SCOPED_TRACE(testing::Message() << "strip of view " << v + 1);
      wxPanel* strip = frame->viewStrip[v];
      StripMoreButton* more = moreOf(strip);
      ASSERT_NE(more, nullptr);
      const std::unique_ptr<wxMenu> menu = more->AwayMenu();
      std::vector<wxWindow*> onStrip;
      if (more->IsShown())
        onStrip.push_back(more);
      for (int id : stripIds[v]) {
        wxWindow* button = gui::FindById(id, strip);
        ASSERT_NE(button, nullptr) << id;
        if (button->IsShown()) {
          onStrip.push_back(button);
          EXPECT_EQ(menu->FindItem(id), nullptr) << id;
          continue;
        }
        EXPECT_FALSE(c.allOnStrips) << id;
        EXPECT_TRUE(more->IsShown()) << id;
        const wxMenuItem* item = menu->FindItem(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->GetItemLabelText(), button->GetToolTipText());
        if (auto* toggle = dynamic_cast<wxToggleButtonBase*>(button)) {
          EXPECT_TRUE(item->IsCheckable()) << id;
          EXPECT_EQ(item->IsChecked(), toggle->GetValue()) << id;
        }
      }
      // The toolkit draws a button whole even where the layout gives it less
      // room, so a button narrowed by the layout lies on its neighbour.
      const int width = strip->GetClientSize().x;
      for (size_t i = 0; i < onStrip.size(); ++i) {
        const wxRect r = onStrip[i]->GetRect();
        EXPECT_EQ(r.GetSize(), onStrip[i]->GetMinSize()) << onStrip[i]->GetToolTipText();
        EXPECT_GE(r.x, 0) << onStrip[i]->GetToolTipText();
        EXPECT_LE(r.GetRight(), width - 1) << onStrip[i]->GetToolTipText();
        for (size_t k = i + 1; k < onStrip.size(); ++k)
          EXPECT_FALSE(r.Intersects(onStrip[k]->GetRect()))
              << onStrip[i]->GetToolTipText() << " and " << onStrip[k]->GetToolTipText();
      }
    }
  }
  // At the smallest size the menu presses a toggle that left the strip, and
  // its handler runs: the crosshair of view 1 shows and goes again.
  StripMoreButton* more = moreOf(frame->viewStrip[0]);
  ASSERT_NE(more, nullptr);
  ASSERT_FALSE(frame->crosshairToggle[0]->IsShown());
  const bool shown = frame->crosshair[0];
  for (bool expected : {!shown, shown}) {
    EXPECT_TRUE(more->PressAway(ID_CROSSHAIR1));
    EXPECT_EQ(frame->crosshairToggle[0]->GetValue(), expected);
    EXPECT_EQ(frame->crosshair[0], expected);
  }
  EXPECT_FALSE(more->PressAway(ID_CROSSHAIR2)) << "a button of another strip";
  frame->SetSize(startSize);
  frame->pageSplitter->SetSashPosition(pageSash);
  frame->viewSplitter->SetSashPosition(viewSash);
  gui::Pump(300);
  for (int v = 0; v < 4; ++v)
    EXPECT_TRUE(frame->maximizeButton[v]->IsShown()) << v;
}

struct MenuCase {
  int id;
  const char* label;  // with mnemonic and accelerator
  bool enabled;
  int checked;  // -1 plain item
};

TEST(MainWindow, MenusAtStart)
{
  wxMenuBar* bar = gui::Frame()->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 4u);
  EXPECT_EQ(bar->GetMenuLabelText(0), "File");
  EXPECT_EQ(bar->GetMenuLabelText(1), "Edit");
  EXPECT_EQ(bar->GetMenuLabelText(2), "View");
  EXPECT_EQ(bar->GetMenuLabelText(3), "Help");
  const MenuCase cases[] = {
      {ID_OPEN, "Open &Image\tAlt-I", true, -1},
      {ID_OPEN_MESH, "Open M&esh\tAlt-E", false, -1},
      {ID_SAVE_VOLUME, "Save &Image\tCtrl-I", false, -1},
      {ID_SAVE_DICOM, "Save Image as &DICOM\tCtrl-D", false, -1},
      {ID_SAVE_MASK, "Save &Mask\tCtrl-M", false, -1},
      {ID_SAVE_MESH, "Save M&esh\tCtrl-E", false, -1},
      {ID_SAVE_TIME_SEQUENCE, "Export Time Series\tCtrl-T", false, -1},
      {ID_SAVE_TIME_SEQUENCE_MASK, "Export Time Series Masks\tCtrl-Y", false, -1},
      {ID_QUIT, "E&xit\tAlt-X", true, -1},
      {ID_SHOW_SETTINGS, "&Settings...\tAlt-S", true, -1},
      {ID_UNDO, "&Undo\tCtrl-Z", true, -1},
      {ID_MINIMAL_CLEAR, "Clear", true, -1},
      {ID_SELECT_QCT_PANEL, "Process Panel", true, 1},
      {ID_SELECT_AI_PANEL, "API Panel", true, 1},
      {ID_OUTPUT_PANEL, "Output Window", true, 1},
      {ID_FULL_SCREEN, "Full Screen...\tF11", true, -1},
      {ID_ABOUT, "&About...\tCtrl-F1", true, -1},
      {ID_CONTROLS, "&Controls", true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    wxMenuItem* item = bar->FindItem(c.id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabel(), c.label);
    EXPECT_EQ(item->IsEnabled(), c.enabled);
    EXPECT_EQ(item->IsCheckable(), c.checked >= 0);
    if (c.checked >= 0)
      EXPECT_EQ(item->IsChecked(), c.checked == 1);
  }
  // Identifiers that no item carries are silently ignored.
  bar->Enable(ID_SELECT_TILING_PANEL, true);
  bar->Check(ID_SELECT_TILING_PANEL, true);
  EXPECT_EQ(bar->FindItem(ID_SELECT_TILING_PANEL), nullptr);
}

TEST(MainWindow, MaximisingAViewAndBack)
{
  MyFrame* frame = gui::Frame();
  frame->viewLayout = 3;
  frame->ConstructGUI2();
  gui::Pump(100);
  for (int v = 0; v < 4; ++v)
    EXPECT_EQ(frame->viewCell[v]->IsShown(), v == 2);
  EXPECT_GT(frame->viewCell[2]->GetSize().x, frame->viewGridPanel->GetClientSize().x - 10);

  frame->viewLayout = 5;
  frame->ConstructGUI2();
  gui::Pump(100);
  for (int v = 0; v < 4; ++v)
    EXPECT_TRUE(frame->viewCell[v]->IsShown());
  const wxPoint p1 = frame->viewCell[0]->GetPosition(), p2 = frame->viewCell[1]->GetPosition(),
                p3 = frame->viewCell[2]->GetPosition(), p4 = frame->viewCell[3]->GetPosition();
  EXPECT_LT(p1.x, p2.x);
  EXPECT_EQ(p1.y, p2.y);
  EXPECT_LT(p1.y, p3.y);
  EXPECT_EQ(p3.x, p1.x);
  EXPECT_EQ(p4.y, p3.y);
  // 2 px between the rows and 4 px between the columns.
  EXPECT_EQ(p3.y - (p1.y + frame->viewCell[0]->GetSize().y), 2);
  EXPECT_EQ(p2.x - (p1.x + frame->viewCell[0]->GetSize().x), 4);
}

// What the wheel changes in each view: the slice views' scales and the 3D
// camera's distance to its focal point.
std::array<double, 4> ViewZooms(const MyFrame* frame)
{
  return {frame->parallelScale[0], frame->parallelScale[1], frame->parallelScale[2], frame->camera3D->GetDistance()};
}

// The X server hands the pointer's events to the X window under it: each
// shown view's X window must lie inside its own cell, apart from the others,
// and a hidden view's must not be viewable; a wheel notch over a shown view
// then zooms that view and no other.
void ExpectThePointerReachesTheViewUnderIt(MyFrame* frame)
{
  wxRect onServer[4];
  for (int v = 0; v < 4; ++v) {
    onServer[v] = gui::ViewServerRect(v);
    if (!frame->viewCell[v]->IsShown()) {
      EXPECT_TRUE(onServer[v].IsEmpty()) << "hidden view " << v + 1 << " is viewable";
      continue;
    }
    ASSERT_FALSE(onServer[v].IsEmpty()) << "view " << v + 1 << " is not viewable";
    const wxRect cell = frame->viewCell[v]->GetScreenRect();
    EXPECT_TRUE(cell.Contains(onServer[v]))
        << "view " << v + 1 << ": X window " << onServer[v].x << "," << onServer[v].y << " " << onServer[v].width
        << "x" << onServer[v].height << " outside its cell " << cell.x << "," << cell.y << " " << cell.width << "x"
        << cell.height;
  }
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b)
      EXPECT_FALSE(onServer[a].Intersects(onServer[b])) << "views " << a + 1 << " and " << b + 1 << " overlap";

  for (int v = 0; v < 4; ++v) {
    if (onServer[v].IsEmpty())
      continue;
    SCOPED_TRACE(testing::Message() << "wheel over view " << v + 1);
    const std::array<double, 4> before = ViewZooms(frame);
    const wxRect& r = onServer[v];
    gui::TurnWheelAt(wxPoint(r.x + r.width / 2, r.y + r.height / 2), 1);
    gui::Pump(400);  // the 3D view settles its dolly once the wheel rests
    const std::array<double, 4> after = ViewZooms(frame);
    for (int w = 0; w < 4; ++w) {
      if (w == v)
        EXPECT_NE(after[w], before[w]) << "view " << w + 1 << " did not zoom";
      else
        EXPECT_EQ(after[w], before[w]) << "view " << w + 1 << " zoomed";
    }
  }
}

MyFrame::ImageType::Pointer PatternVolume()
{
  return gui::GreyVolume(30, 24, 18, [](unsigned x, unsigned y, unsigned z) {
    return static_cast<float>((x * 7 + y * 3 + z) % 50);
  });
}

TEST(MainWindow, EachViewGetsThePointerOverItsCellAtAnyWindowSize)
{
  MyFrame* frame = gui::Frame();
  const wxSize startSize = frame->GetSize();
  const int pageSash = frame->pageSplitter->GetSashPosition();
  const int viewSash = frame->viewSplitter->GetSashPosition();
  gui::ShowGreyVolume(PatternVolume());

  // Below the views' own minimum size, the start-up size, and the whole screen.
  const wxSize frameSizes[] = {{700, 500}, {1294, 775}, {1600, 1000}};
  for (const wxSize& size : frameSizes) {
    SCOPED_TRACE(testing::Message() << "main window " << size.x << " x " << size.y);
    frame->SetSize(size);
    gui::Pump(300);
    ASSERT_EQ(frame->GetSize(), size);
    ExpectThePointerReachesTheViewUnderIt(frame);
  }
  frame->SetSize(startSize);
  gui::Pump(200);
  // Each view maximised alone, then the four again.
  for (int layout : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(testing::Message() << "view layout " << layout);
    frame->viewLayout = layout;
    frame->ConstructGUI2();
    gui::Pump(300);
    ExpectThePointerReachesTheViewUnderIt(frame);
  }

  frame->pageSplitter->SetSashPosition(pageSash);
  frame->viewSplitter->SetSashPosition(viewSash);
  gui::ClearImageSet();
  gui::Pump(100);
}

// Clear ends every view's drawing context, the hidden views' too: with one
// view maximised, the others must stay off the screen, or their windows,
// where the four-view grid had them, take the maximised view's pointer events.
TEST(MainWindow, ClearWithAViewMaximisedKeepsTheOthersOffTheScreen)
{
  MyFrame* frame = gui::Frame();
  for (int layout : {1, 4}) {
    SCOPED_TRACE(testing::Message() << "view " << layout << " maximised");
    gui::ShowGreyVolume(PatternVolume());
    frame->viewLayout = layout;
    frame->ConstructGUI2();
    gui::Pump(200);
    frame->ClearAfterAnswer(wxID_YES);
    gui::Pump(200);
    for (int v = 0; v < 4; ++v)
      EXPECT_EQ(gui::ViewServerRect(v).IsEmpty(), v != layout - 1) << "view " << v + 1;
    gui::ShowGreyVolume(PatternVolume());
    ExpectThePointerReachesTheViewUnderIt(frame);
  }
  frame->viewLayout = 5;
  frame->ConstructGUI2();
  gui::ClearImageSet();
  gui::Pump(200);
  for (int v = 0; v < 4; ++v) {
    EXPECT_FALSE(gui::ViewServerRect(v).IsEmpty()) << "view " << v + 1 << " back in the grid";
    // What the view draws, its bare background now, reaches the screen.
    double rgb[3];
    frame->renderer[v]->GetBackground(rgb);
    const wxColour background(static_cast<unsigned char>(std::lround(rgb[0] * 255)),
                              static_cast<unsigned char>(std::lround(rgb[1] * 255)),
                              static_cast<unsigned char>(std::lround(rgb[2] * 255)));
    const wxColour shown = gui::ScreenCentreColour(v);
    EXPECT_EQ(shown, background) << "view " << v + 1 << " shows " << shown.GetAsString() << " for "
                                 << background.GetAsString();
  }
}

// Under a window manager the main window's panels may be given no size for a
// moment while it is shown and its first file opened. The output pane and
// the lower tool pages keep their heights through that, the one they were
// split with or the one the user left them at, instead of the 1 pixel that
// moment gave them, while the upper panes take the growth as before.
TEST(MainWindow, LowerPanesKeepTheirHeightsThroughAWindowOfNoSize)
{
  for (const int fromBottom : {120, 462}) {
    SCOPED_TRACE(testing::Message() << fromBottom << " px from the bottom");
    auto* frame = new wxFrame(nullptr, wxID_ANY, "splitter", wxDefaultPosition, wxSize(900, 700));
    auto* splitter = new wxSplitterWindow(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE);
    splitter->SetMinimumPaneSize(1);
    splitter->SetSashGravity(1.0);
    auto* upper = new wxPanel(splitter);
    auto* lower = new wxPanel(splitter);
    splitter->SplitHorizontally(upper, lower, -fromBottom);
    KeepLowerPaneHeight(splitter, fromBottom, 120);
    frame->Show();
    gui::Pump(200);
    const int tolerance = splitter->GetSashSize() + 2;
    EXPECT_NEAR(lower->GetSize().y, fromBottom, tolerance);
    // Squeezed to nothing and back, at first and after the user moved the sash.
    for (const int userLower : {0, 200}) {
      if (userLower > 0) {
        splitter->SetSashPosition(splitter->GetClientSize().y - userLower);
        gui::Pump(100);
      }
      const int before = lower->GetSize().y;
      splitter->SetSize(wxSize(0, 0));
      gui::Pump(100);
      for (const int height : {700, 900}) {
        frame->SetClientSize(wxSize(900, height - 1));
        frame->SetClientSize(wxSize(900, height));
        gui::Pump(200);
        EXPECT_NEAR(lower->GetSize().y, before, tolerance) << "at a height of " << height;
      }
    }
    frame->Destroy();
    gui::Pump(50);
  }
}

}  // namespace
