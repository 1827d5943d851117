// The View page as start-up leaves it: every control with its identifier,
// kind, label, tooltip and start state, the colormap swatches and the focus
// rules of its scrolled area.
#include "GuiHarness.h"
#include "PageChecks.h"

#include "ColorMaps.h"
#include "ColormapSwatches.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <wx/bmpcbox.h>
#include <wx/scrolbar.h>
#include <wx/scrolwin.h>

#include <functional>
#include <string>

namespace {

ViewPanel* Page()
{
  return gui::Frame()->viewPanel;
}

using pagecheck::IsKind;
using pagecheck::Kind;
using pagecheck::StateOf;

struct ControlCase {
  std::function<wxWindow*(ViewPanel*)> member;
  int id;
  Kind kind;
  const char* label;  // null for controls without a label of their own
  const char* tooltip;
  const char* state;  // null where no state is checked
  bool shown;
};

// Checks every control of `page`; `withStartState` adds the values a new page starts with.
void CheckControls(ViewPanel* page, bool withStartState)
{
  const ControlCase cases[] = {
      {[](ViewPanel* p) { return p->storeViewButton; }, 6300, Kind::Button, nullptr,
       "Store the current camera positions", nullptr, true},
      {[](ViewPanel* p) { return p->restoreViewButton; }, 6301, Kind::Button, nullptr, "Restore the camera positions",
       nullptr, true},
      {[](ViewPanel* p) { return p->resetViewButton; }, 6250, Kind::Button, nullptr, "Reset the camera positions",
       nullptr, true},
      {[](ViewPanel* p) { return p->fitViewButton; }, 6249, Kind::Button, nullptr, "Fit image in all views", nullptr,
       true},
      {[](ViewPanel* p) { return p->magnifierToggle; }, 6251, Kind::Toggle, nullptr, "Use magnifying glass", "0", true},
      {[](ViewPanel* p) { return p->colormapCombo; }, 6303, Kind::BitmapCombo, nullptr, "", "Grayscale", true},
      {[](ViewPanel* p) { return p->backgroundColorPicker; }, 6270, Kind::Picker, nullptr, "", "rgb(245, 245, 245)",
       true},
      {[](ViewPanel* p) { return p->outlineColorPicker; }, 6302, Kind::Picker, nullptr, "", "rgb(0, 0, 0)", true},
      {[](ViewPanel* p) { return p->interpolationCheck; }, 6290, Kind::Check, "interpolation", "", "0", true},
      {[](ViewPanel* p) { return p->antiAliasingCheck; }, 6291, Kind::Check, "anti-aliasing", "", "1", true},
      {[](ViewPanel* p) { return p->allowRollCheck; }, 6282, Kind::Check, "allow roll", "", "1", true},
      {[](ViewPanel* p) { return p->reflectionCheck; }, 6280, Kind::Check, "reflection", "", "0", false},
      {[](ViewPanel* p) { return p->shadowCheck; }, 6281, Kind::Check, "add shadow", "", "0", false},
      {[](ViewPanel* p) { return p->sliceOpacityBar; }, 6264, Kind::Bar, nullptr, "", "100/100/50", false},
      {[](ViewPanel* p) { return p->windowLevelText; }, 6254, Kind::Text, nullptr, "Window level", "0", true},
      {[](ViewPanel* p) { return p->windowWidthText; }, 6255, Kind::Text, nullptr, "Window width", "0", true},
      {[](ViewPanel* p) { return p->resetWindowButton; }, 6256, Kind::Button, nullptr, "Reset", nullptr, true},
      {[](ViewPanel* p) { return p->maskOpacityBar; }, 6265, Kind::Bar, nullptr, "", "40/100/50", true},
      {[](ViewPanel* p) { return p->cameraLightCheck; }, 6285, Kind::Check, "cam", "", "1", true},
      {[](ViewPanel* p) { return p->diagonalLightCheck; }, 6285, Kind::Check, "45\xc2\xb0", "", "0", true},
      {[](ViewPanel* p) { return p->topLightCheck; }, 6285, Kind::Check, "top", "", "0", true},
      {[](ViewPanel* p) { return p->skyLightCheck; }, 6285, Kind::Check, "sky", "", "0", true},
      {[](ViewPanel* p) { return p->volumePresetCombo; }, 6260, Kind::BitmapCombo, nullptr,
       "Set volume rendering visualisation", "", true},
      {[](ViewPanel* p) { return p->showBoxToggle; }, 6506, Kind::Toggle, nullptr, "Show box", "0", true},
      {[](ViewPanel* p) { return p->volumeOpacityBar; }, 6313, Kind::Bar, nullptr, "", "500/1000/100", true},
      {[](ViewPanel* p) { return p->shadingCheck; }, 6305, Kind::Check, "shading", "Add shading", "0", true},
      {[](ViewPanel* p) { return p->facingCheck; }, 6305, Kind::Check, "facing",
       "Light on both sides of object or only the side facing the light", "1", true},
      {[](ViewPanel* p) { return p->cinematicCheck; }, 6286, Kind::Check, "cinematic", "Enable cinematic rendering",
       "0", true},
      {[](ViewPanel* p) { return p->shapeModeCombo; }, 6266, Kind::Combo, nullptr, "Set shape visualisation",
       "Surface", true},
      {[](ViewPanel* p) { return p->shapeOpacityBar; }, 6314, Kind::Bar, nullptr, "", "500/1000/100", true},
      {[](ViewPanel* p) { return p->occlusionCheck; }, 6283, Kind::Check, "occlusion",
       "Add ambient occlusion to surface rendering", "0", true},
      {[](ViewPanel* p) { return p->depthOfFieldCheck; }, 6284, Kind::Check, "depth of field",
       "Add depth of field to surface rendering", "0", true},
      {[](ViewPanel* p) { return p->axisCheck; }, 6292, Kind::Check, "axis", "", "0", true},
      {[](ViewPanel* p) { return p->scaleLegendCheck; }, 6298, Kind::Check, "scale", "", "0", true},
      {[](ViewPanel* p) { return p->colorLegendCheck; }, 6299, Kind::Check, "legend", "", "0", true},
      {[](ViewPanel* p) { return p->scaleUnitsText; }, 6298, Kind::Text, nullptr, "", "250", true},
      {[](ViewPanel* p) { return p->scaleLabelText; }, 6298, Kind::Text, nullptr, "", "25 mm", true},
  };
  ASSERT_NE(page, nullptr);
  for (const ControlCase& c : cases) {
    wxWindow* w = c.member(page);
    ASSERT_NE(w, nullptr) << c.id;
    SCOPED_TRACE(std::to_string(c.id) + " " + w->GetLabel().ToStdString());
    EXPECT_EQ(w->GetId(), c.id);
    EXPECT_TRUE(IsKind(w, c.kind));
    EXPECT_TRUE(page->scrolledArea->IsDescendant(w));
    if (c.label != nullptr)
      EXPECT_EQ(w->GetLabel().ToStdString(), wxString::FromUTF8(c.label).ToStdString());
    EXPECT_EQ(w->GetToolTipText().ToStdString(), c.tooltip);
    if (withStartState && c.state != nullptr)
      EXPECT_EQ(StateOf(w), c.state);
    EXPECT_EQ(w->IsShown(), c.shown);
  }
  if (withStartState)
    EXPECT_TRUE(page->screenshotFolderText.empty());
}

// A page of its own, in a frame of its own, as the main window builds it.
class NewViewPage : public ::testing::Test {
protected:
  void SetUp() override
  {
    holder = new wxFrame(nullptr, wxID_ANY, "View page");
    page = new ViewPanel(holder);
  }
  void TearDown() override
  {
    holder->Destroy();
    gui::Pump(20);
  }
  wxFrame* holder = nullptr;
  ViewPanel* page = nullptr;
};

// The main window's page: what the user finds there. Loading data, the
// configuration file and other tests change values, so the values a page
// starts with are checked on a new page.
TEST(ViewPage, EveryControlOfTheMainWindowsPage)
{
  CheckControls(Page(), false);
}

TEST_F(NewViewPage, EveryControlWithItsStartState)
{
  CheckControls(page, true);
  // Filled only once an image is loaded.
  EXPECT_EQ(page->volumePresetCombo->GetCount(), 0u);
}

TEST(ViewPage, FixedSizes)
{
  ViewPanel* page = Page();
  for (wxWindow* button : {static_cast<wxWindow*>(page->storeViewButton), static_cast<wxWindow*>(page->magnifierToggle)})
    EXPECT_EQ(button->GetSize(), wxSize(37, 37));
  EXPECT_EQ(page->resetWindowButton->GetSize(), wxSize(25, 25));
  EXPECT_EQ(page->showBoxToggle->GetSize(), wxSize(25, 25));
  EXPECT_EQ(page->maskOpacityBar->GetSize().x, 162);
  EXPECT_EQ(page->volumeOpacityBar->GetSize().x, 162);
  EXPECT_EQ(page->shapeOpacityBar->GetSize().x, 162);
  for (wxColourPickerCtrl* picker : {static_cast<wxColourPickerCtrl*>(page->backgroundColorPicker),
                                     static_cast<wxColourPickerCtrl*>(page->outlineColorPicker)}) {
    auto* local = static_cast<LocalColourPickerCtrl*>(picker);
    ASSERT_NE(local->GetSwatchButton(), nullptr);
    EXPECT_GE(local->GetSwatchButton()->GetMinSize().x, 21);
    EXPECT_GE(local->GetSwatchButton()->GetMinSize().y, 21);
    EXPECT_TRUE(picker->HasTextCtrl());
  }
}

TEST_F(NewViewPage, ListsAndTheirItems)
{
  wxBitmapComboBox* colormaps = page->colormapCombo;
  ASSERT_EQ(colormaps->GetCount(), 5u);
  const char* names[] = {"Grayscale", "Turbo", "Viridis", "Cividis", "Inferno"};
  for (unsigned i = 0; i < 5; ++i)
    EXPECT_EQ(colormaps->GetString(i), names[i]);
  EXPECT_EQ(colormaps->GetSelection(), 0);
  EXPECT_TRUE(colormaps->HasFlag(wxCB_READONLY));

  // Each item shows its own table, the same the slice views use.
  const float (*tables[])[3] = {turbo_srgb_floats, viridis_srgb_floats, cividis_srgb_floats, inferno_srgb_floats};
  for (unsigned i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    const wxBitmap bitmap = colormaps->GetItemBitmap(i);
    ASSERT_TRUE(bitmap.IsOk());
    ASSERT_EQ(bitmap.GetSize(), wxSize(40, 15));
    const wxImage swatch = bitmap.ConvertToImage();
    const wxImage expected = i == 0 ? MakeGrayscaleImage(40, 15) : MakeColormapImage(tables[i - 1], 256, 40, 15);
    for (int x : {0, 19, 39})
      for (int y : {0, 14}) {
        EXPECT_EQ(swatch.GetRed(x, y), expected.GetRed(x, y)) << x;
        EXPECT_EQ(swatch.GetGreen(x, y), expected.GetGreen(x, y)) << x;
        EXPECT_EQ(swatch.GetBlue(x, y), expected.GetBlue(x, y)) << x;
      }
  }
  EXPECT_EQ(colormaps->GetItemBitmap(0).ConvertToImage().GetRed(39, 7), 255);

  EXPECT_TRUE(page->volumePresetCombo->HasFlag(wxCB_READONLY));

  const char* modes[] = {"Wireframe", "Surface", "Hybrid", "Transparent"};
  ASSERT_EQ(page->shapeModeCombo->GetCount(), 4u);
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(page->shapeModeCombo->GetString(i), modes[i]);
  EXPECT_EQ(page->shapeModeCombo->GetSelection(), 1);
}

TEST(ViewPage, FieldsWaitForEnter)
{
  // Typing sends no text-enter event: the handlers run on Enter only.
  for (wxTextCtrl* field : {Page()->windowLevelText, Page()->windowWidthText, Page()->scaleUnitsText,
                            Page()->scaleLabelText})
    EXPECT_TRUE(field->HasFlag(wxTE_PROCESS_ENTER));
}

TEST(ViewPage, FocusDoesNotScrollThePage)
{
  ViewPanel* page = Page();
  wxScrolledWindow* area = page->scrolledArea;
  gui::Pump(50);
  int unitX = 0, unitY = 0;
  area->GetScrollPixelsPerUnit(&unitX, &unitY);
  EXPECT_EQ(unitX, 0);  // never scrolls sideways
  EXPECT_EQ(unitY, 10);
  int startX = 0, startY = 0;
  area->GetViewStart(&startX, &startY);

  // The last group lies below the visible part; its control taking the focus
  // must leave the page where it is.
  ASSERT_GT(page->scaleLabelText->GetScreenPosition().y, area->GetScreenPosition().y + area->GetClientSize().y);
  wxChildFocusEvent focus(page->scaleLabelText);
  area->GetEventHandler()->ProcessEvent(focus);
  int x = 0, y = 0;
  area->GetViewStart(&x, &y);
  EXPECT_EQ(y, startY);
  EXPECT_EQ(x, startX);
}

// Whether the keyboard focus lies in `area` or one of its controls.
bool FocusInside(wxWindow* area)
{
  for (wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
    if (w == area)
      return true;
  return false;
}

TEST(ViewPage, PointerOverThePageKeepsATypingField)
{
  ViewPanel* page = Page();
  wxScrolledWindow* area = page->scrolledArea;
  wxWindow* view = gui::Frame()->viewWindow[0];
  wxWindow* previous = wxWindow::FindFocus();
  wxMouseEvent enter(wxEVT_ENTER_WINDOW);
  enter.SetEventObject(area);

  page->windowLevelText->SetFocus();
  gui::Pump(50);
  if (wxWindow::FindFocus() != page->windowLevelText)
    GTEST_SKIP() << "the display gives no keyboard focus";
  area->GetEventHandler()->ProcessEvent(enter);
  gui::Pump(50);
  EXPECT_EQ(wxWindow::FindFocus(), page->windowLevelText);

  // From a slice view the focus moves into the page, so the wheel scrolls it.
  view->SetFocus();
  gui::Pump(50);
  ASSERT_FALSE(FocusInside(area));
  area->GetEventHandler()->ProcessEvent(enter);
  gui::Pump(50);
  EXPECT_TRUE(FocusInside(area));

  if (previous != nullptr)
    previous->SetFocus();
  gui::Pump(20);
}

// Shows the View page in the notebook that holds it while it lives, then the
// page that was shown before.
class ShownViewPage {
public:
  ShownViewPage()
  {
    MyFrame* frame = gui::Frame();
    for (MyNotebook* b : {frame->upperNotebook, frame->lowerNotebook})
      if (b != nullptr && b->FindPage(Page()) != wxNOT_FOUND)
        book = b;
    if (book == nullptr)
      return;
    shownPage = book->GetSelection();
    book->ChangeSelection(book->FindPage(Page()));
  }
  ~ShownViewPage()
  {
    if (book != nullptr)
      book->ChangeSelection(shownPage);
  }
  ShownViewPage(const ShownViewPage&) = delete;
  ShownViewPage& operator=(const ShownViewPage&) = delete;

  MyNotebook* book = nullptr;

private:
  int shownPage = 0;
};

// The wheel over the closed volume preset list scrolls the page and keeps the preset.
TEST(ViewPage, WheelOverADropDownScrollsThePage)
{
  ViewPanel* page = Page();
  MyFrame* frame = gui::Frame();
  const ShownViewPage shown;
  ASSERT_NE(shown.book, nullptr);
  frame->UpdateVolumeRenderingTypes();
  wxBitmapComboBox* list = page->volumePresetCombo;
  ASSERT_GT(list->GetCount(), 2u);
  list->SetSelection(1);
  wxScrolledWindow* area = page->scrolledArea;
  // The list lies low on the page: scroll it up to the top of the visible part.
  area->Scroll(0, 0);
  gui::Pump(50);
  const int top = (list->GetScreenPosition().y - area->GetScreenPosition().y - 10) / 10;
  area->Scroll(0, top);
  gui::Pump(100);
  int x = 0, start = 0;
  area->GetViewStart(&x, &start);
  const wxRect over = list->GetScreenRect();
  ASSERT_TRUE(area->GetScreenRect().Contains(over.GetBottomRight()));

  ASSERT_GT(start, 0);
  gui::TurnWheelAt(over.GetPosition() + wxPoint(over.width / 2, over.height / 2), 2);
  EXPECT_EQ(list->GetSelection(), 1);
  int y = 0;
  area->GetViewStart(&x, &y);
  EXPECT_LT(y, start) << "the page scrolled up";

  area->Scroll(0, 0);
  list->Clear();
  gui::Pump(50);
}

}  // namespace

// The colour fields show the widest colour whole, Level and Width a colour
// image's half level and a CT window, and none is squeezed out of the page,
// which never scrolls sideways.
TEST(ViewPage, ColourAndWindowFieldsShowTheirWholeValue)
{
  ViewPanel* page = Page();
  const ShownViewPage shown;
  ASSERT_NE(shown.book, nullptr);
  gui::Pump(100);
  const wxRect visible = page->scrolledArea->GetScreenRect();
  for (LocalColourPickerCtrl* picker : {page->backgroundColorPicker, page->outlineColorPicker}) {
    wxTextCtrl* field = picker->GetTextCtrl();
    ASSERT_NE(field, nullptr);
    // The widest value a colour can show.
    EXPECT_GE(field->GetSize().x, field->GetSizeFromText("rgb(255, 255, 255)").x) << field->GetValue();
    EXPECT_TRUE(visible.Contains(picker->GetSwatchButton()->GetScreenRect())) << field->GetValue();
  }
  for (wxTextCtrl* field : {page->windowLevelText, page->windowWidthText}) {
    for (const char* value : {"127.5", "-1024.5"})
      EXPECT_GE(field->GetSize().x, field->GetSizeFromText(value).x) << value;
    EXPECT_TRUE(visible.Contains(field->GetScreenRect()));
  }
  EXPECT_TRUE(visible.Contains(page->resetWindowButton->GetScreenRect()));
}
