// The grey and colour threshold windows: their controls, the events they
// queue to the main window, closing without destroying, and the height lock
// of the grey window.
#include "GuiHarness.h"

#include "Identifiers.h"
#include "MyClasses.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/uiaction.h>
#include <wx/statbox.h>
#include <wx/valtext.h>

#include <string>
#include <vector>

namespace {

// What a test needs from one event, copied out because the event object does not outlive its
// handler. Command events leave position at -1, and scroll events leave text empty.
struct Seen {
  wxEventType type;
  int id;
  int position;
  wxString text;
};

// Records the events of the given types that reach the main window. Bound
// last, it sees them first and keeps them from the main window's own
// handlers, so the tests change no thresholds.
class MainWindowEvents {
public:
  MainWindowEvents()
  {
    Frame()->Bind(wxEVT_TEXT_ENTER, &MainWindowEvents::OnCommand, this);
    Frame()->Bind(wxEVT_BUTTON, &MainWindowEvents::OnCommand, this);
    for (const auto& type : ScrollTypes())
      Frame()->Bind(type, &MainWindowEvents::OnScroll, this);
  }
  // The main window outlives this object, so the handlers must go before it does. Unbind finds a
  // handler only by the same type, method and object as in Bind, so both lists have to change
  // together.
  ~MainWindowEvents()
  {
    Frame()->Unbind(wxEVT_TEXT_ENTER, &MainWindowEvents::OnCommand, this);
    Frame()->Unbind(wxEVT_BUTTON, &MainWindowEvents::OnCommand, this);
    for (const auto& type : ScrollTypes())
      Frame()->Unbind(type, &MainWindowEvents::OnScroll, this);
  }

  // The order matters: the forwarding test sends these in turn and compares the first eight by
  // index, so wxEVT_SCROLL_CHANGED, the one that is not passed on, has to stay last.
  static std::vector<wxEventTypeTag<wxScrollEvent>> ScrollTypes()
  {
    return {wxEVT_SCROLL_TOP,      wxEVT_SCROLL_BOTTOM,   wxEVT_SCROLL_LINEUP,     wxEVT_SCROLL_LINEDOWN,
            wxEVT_SCROLL_PAGEUP,   wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE,
            wxEVT_SCROLL_CHANGED};
  }

  std::vector<Seen> seen;

private:
  static MyFrame* Frame() { return gui::Frame(); }
  // Does not call Skip(), which is what stops the event from going on to the main window's own
  // handlers. The same holds for OnScroll.
  void OnCommand(wxCommandEvent& event)
  {
    seen.push_back({event.GetEventType(), event.GetId(), -1, event.GetString()});
  }
  void OnScroll(wxScrollEvent& event)
  {
    seen.push_back({event.GetEventType(), event.GetId(), event.GetPosition(), wxString()});
  }
};

// Only compares addresses and never dereferences the pointer, so it may be asked about a window
// that is already deleted. A top-level window stays listed for a while after Destroy(), so one
// waiting in wxPendingDelete counts as gone.
bool StillExists(wxWindow* window)
{
  for (wxWindow* top : wxTopLevelWindows)
    if (top == window)
      return !wxPendingDelete.Member(window);
  return false;
}

// Pairs a text field with the slider for the same value. The pointers are borrowed from the
// windows and are good only as long as those live.
struct FieldCase {
  wxTextCtrl* text;
  int textId;
  wxSliderFloat* slider;
  int sliderId;
  const char* tooltip;
};

// One row per threshold, the grey window's first. In each row the slider's identifier is the
// text's plus 2, as in 6359 and 6361. The colour texts start at 6363, which the typing test uses
// to leave out the grey rows.
std::vector<FieldCase> FieldsOf(Thresholds* grey, ThresholdsRGB* colour)
{
  return {
      {grey->lowerText, 6359, grey->lowerSlider, 6361, "Lower threshold"},
      {grey->upperText, 6360, grey->upperSlider, 6362, "upper threshold"},
      {colour->lightnessLowerText, 6367, colour->lightnessLowerSlider, 6369, "Lower threshold"},
      {colour->lightnessUpperText, 6368, colour->lightnessUpperSlider, 6370, "upper threshold"},
      {colour->hueLowerText, 6363, colour->hueLowerSlider, 6365, "Lower threshold"},
      {colour->hueUpperText, 6364, colour->hueUpperSlider, 6366, "upper threshold"},
  };
}

std::vector<FieldCase> AllFields()
{
  return FieldsOf(gui::Frame()->thresholds, gui::Frame()->thresholdsRGB);
}

// Checks both windows; `withStartState` adds the values new windows start
// with (the main window writes the texts and slider ranges once an image is loaded).
void CheckWindows(Thresholds* grey, ThresholdsRGB* colour, bool withStartState)
{
  for (wxFrame* window : {static_cast<wxFrame*>(grey), static_cast<wxFrame*>(colour)}) {
    EXPECT_EQ(window->GetParent(), nullptr);
    EXPECT_TRUE(window->HasFlag(wxSTAY_ON_TOP));
    EXPECT_TRUE(window->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(window->HasFlag(wxMAXIMIZE_BOX));
    // HasFlag is content with any shared bit; masking and comparing asks for all bits of
    // wxCAPTION.
    EXPECT_EQ(window->GetWindowStyleFlag() & wxCAPTION, wxCAPTION);
    auto* ok = dynamic_cast<wxButton*>(wxWindow::FindWindowById(6565, window));
    // A failed ASSERT leaves only this function, not the calling test, and compiles here because
    // the function returns void.
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel(), "Ok");
    EXPECT_EQ(ok->GetToolTipText(), "Close window");
    EXPECT_EQ(ok->GetSize().x, 75);
  }
  EXPECT_EQ(grey->mainFrame, gui::Frame());
  EXPECT_EQ(colour->mainFrame, gui::Frame());

  for (const FieldCase& c : FieldsOf(grey, colour)) {
    // The same checks run for six fields, so a failure message needs the identifier to tell which
    // one it was.
    SCOPED_TRACE(c.textId);
    ASSERT_NE(c.text, nullptr);
    ASSERT_NE(c.slider, nullptr);
    EXPECT_EQ(c.text->GetId(), c.textId);
    EXPECT_EQ(c.slider->GetId(), c.sliderId);
    EXPECT_EQ(c.text->GetToolTipText(), c.tooltip);
    EXPECT_EQ(c.text->GetSize(), wxSize(60, 23));
    EXPECT_TRUE(c.text->HasFlag(wxTE_PROCESS_ENTER));
    EXPECT_TRUE(c.text->HasFlag(wxTE_RIGHT));
    auto* validator = dynamic_cast<wxTextValidator*>(c.text->GetValidator());
    ASSERT_NE(validator, nullptr);
    EXPECT_TRUE(validator->HasFlag(wxFILTER_NUMERIC));
    EXPECT_FALSE(c.slider->HasFlag(wxSL_LABELS));
    if (withStartState) {
      EXPECT_EQ(c.text->GetValue(), "0");
      // In the middle of the range 0 to 100.
      EXPECT_EQ(c.slider->GetValue(), 500000);
      // Position and value are two scales of one slider: position 500000 reads as 50. The
      // tolerance allows for float rounding.
      EXPECT_NEAR(c.slider->GetFloatValue(), 50.0f, 1e-3f);
    }
  }

  // Lightness above hue, each in its own titled box.
  auto* lightnessBox = dynamic_cast<wxStaticBox*>(colour->lightnessLowerText->GetParent());
  auto* hueBox = dynamic_cast<wxStaticBox*>(colour->hueLowerText->GetParent());
  ASSERT_NE(lightnessBox, nullptr);
  ASSERT_NE(hueBox, nullptr);
  EXPECT_EQ(lightnessBox->GetLabel(), "Lightness");
  EXPECT_EQ(hueBox->GetLabel(), "Hue");
  // The controls are children of the static box itself, so the parent of a control tells which box
  // it sits in.
  EXPECT_EQ(colour->lightnessUpperText->GetParent(), lightnessBox);
  EXPECT_EQ(colour->hueUpperSlider->GetParent(), hueBox);
  // -1 stands for a box that was not found.
  int lightnessRow = -1, hueRow = -1;
  int index = 0;
  for (wxSizerItem* row : lightnessBox->GetParent()->GetSizer()->GetChildren()) {
    // Rows that hold no sizer give null here and are passed over, but they still count in the
    // index.
    if (auto* box = dynamic_cast<wxStaticBoxSizer*>(row->GetSizer())) {
      if (box->GetStaticBox() == lightnessBox)
        lightnessRow = index;
      if (box->GetStaticBox() == hueBox)
        hueRow = index;
    }
    ++index;
  }
  EXPECT_GE(lightnessRow, 0);
  // Also proves that the hue box was found: with lightness at row 0 or later, a hue row left at -1
  // fails.
  EXPECT_GT(hueRow, lightnessRow);
}

TEST(ThresholdWindows, TheMainWindowsWindowsExistHidden)
{
  MyFrame* frame = gui::Frame();
  ASSERT_NE(frame->thresholds, nullptr);
  ASSERT_NE(frame->thresholdsRGB, nullptr);
  EXPECT_FALSE(frame->thresholds->IsShown());
  EXPECT_FALSE(frame->thresholdsRGB->IsShown());
  EXPECT_EQ(frame->thresholds->GetTitle(), "Thresholds");
  EXPECT_EQ(frame->thresholdsRGB->GetTitle(), "Color thresholds");
  // The test that resizes these shared windows puts exactly these two sizes back, so a changed
  // default has to be changed there too.
  EXPECT_EQ(frame->thresholds->GetSize(), wxSize(1280, 140));
  EXPECT_EQ(frame->thresholdsRGB->GetSize(), wxSize(1280, 245));
  CheckWindows(frame->thresholds, frame->thresholdsRGB, false);
}

TEST(ThresholdWindows, NewWindowsWithTheirStartState)
{
  auto* grey = new Thresholds("Thresholds", gui::Frame());
  auto* colour = new ThresholdsRGB("Color thresholds", gui::Frame());
  CheckWindows(grey, colour, true);
  // Destroy() only marks a top-level window for deletion; the pump below lets the event loop carry
  // it out. Plain delete could pull the window away from under events still queued for it.
  grey->Destroy();
  colour->Destroy();
  gui::Pump(20);
}

TEST(ThresholdWindows, EnterAndSlidersArriveLaterWithTheirIdentifier)
{
  MainWindowEvents events;
  for (const FieldCase& c : AllFields()) {
    SCOPED_TRACE(c.textId);
    events.seen.clear();
    wxCommandEvent enter(wxEVT_TEXT_ENTER, c.textId);
    enter.SetEventObject(c.text);
    // Given a text on purpose, to show below that the forwarded event arrives without it.
    enter.SetString("12.5");
    c.text->GetEventHandler()->ProcessEvent(enter);
    // Queued, not delivered on the spot.
    EXPECT_TRUE(events.seen.empty());
    // Only running the event loop delivers the queued event, which is why the list was still empty
    // before this call.
    gui::Pump(30);
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].type, wxEVT_TEXT_ENTER);
    EXPECT_EQ(events.seen[0].id, c.textId);
    EXPECT_TRUE(events.seen[0].text.empty());  // carries no text

    // Every scroll type except scroll-changed is passed on as it came.
    events.seen.clear();
    const auto types = MainWindowEvents::ScrollTypes();
    for (size_t i = 0; i < types.size(); ++i) {
      // Each event gets its own position, 1000 to 1008, so a lost, doubled or reordered one shows
      // up in the comparison.
      wxScrollEvent scroll(types[i], c.sliderId, static_cast<int>(1000 + i), wxHORIZONTAL);
      scroll.SetEventObject(c.slider);
      c.slider->GetEventHandler()->ProcessEvent(scroll);
    }
    gui::Pump(30);
    // Nine were sent and eight arrive. The check is fatal because the loop below indexes up to 7.
    ASSERT_EQ(events.seen.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
      EXPECT_EQ(events.seen[i].type, types[i]);
      EXPECT_EQ(events.seen[i].id, c.sliderId);
      EXPECT_EQ(events.seen[i].position, static_cast<int>(1000 + i));
    }
  }
}

TEST(ThresholdWindows, OkAndCloseBoxHideAndTellTheMainWindow)
{
  MainWindowEvents events;
  for (wxFrame* window :
       {static_cast<wxFrame*>(gui::Frame()->thresholds), static_cast<wxFrame*>(gui::Frame()->thresholdsRGB)}) {
    SCOPED_TRACE(window->GetTitle().ToStdString());
    for (bool viaOk : {true, false}) {
      // The list is shared by all four rounds, two windows closed in two ways, so each count has
      // to start from nothing.
      events.seen.clear();
      window->Show();
      gui::Pump(50);
      ASSERT_TRUE(window->IsShown());
      if (viaOk) {
        wxWindow* ok = wxWindow::FindWindowById(6565, window);
        wxCommandEvent click(wxEVT_BUTTON, 6565);
        click.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(click);
      } else {
        window->Close();  // as the close box does
      }
      gui::Pump(50);
      EXPECT_FALSE(window->IsShown());
      // An unhandled close would destroy a wxFrame, and the main window would keep a dangling
      // pointer. The window must survive both ways of closing, as the next round shows it again.
      EXPECT_TRUE(StillExists(window));
      int closes = 0;
      // Counts only button event 6003, so other events that reach the main window meanwhile do not
      // matter. A window that reported its closing twice would give 2 and fail.
      for (const Seen& s : events.seen)
        if (s.type == wxEVT_BUTTON && s.id == 6003)
          ++closes;
      EXPECT_EQ(closes, 1);
    }
  }
}

TEST(ThresholdWindows, GreyWindowKeepsItsHeight)
{
  Thresholds* grey = gui::Frame()->thresholds;
  ThresholdsRGB* colour = gui::Frame()->thresholdsRGB;
  grey->Show();
  colour->Show();
  gui::Pump(100);
  // Both windows are asked for the same size. The grey one must return to a height of 140 but keep
  // the new width, while the colour one stays at 300, which shows that the display does allow the
  // resize.
  grey->SetSize(900, 300);
  colour->SetSize(900, 300);
  // The height is checked only after the size events have been worked off, as the correction need
  // not be in place when SetSize returns.
  gui::Pump(300);
  EXPECT_EQ(grey->GetSize(), wxSize(900, 140));
  EXPECT_EQ(colour->GetSize(), wxSize(900, 300));
  // The sliders stretch with the width.
  EXPECT_GT(grey->lowerSlider->GetSize().x, 600);

  grey->Hide();
  colour->Hide();
  // These are the main window's own windows, and another test expects them hidden and at these
  // sizes.
  grey->SetSize(1280, 140);
  colour->SetSize(1280, 245);
  gui::Pump(100);
}

}  // namespace

// Typed keys move a colour slider as soon as the field's whole text is a
// number; nothing is applied before Return.
TEST(ThresholdWindows, ColourSlidersFollowTheValueAsItIsTyped)
{
  MyFrame* f = gui::Frame();
  ThresholdsRGB* colour = f->thresholdsRGB;
  colour->Show();
  gui::Pump(50);
  MainWindowEvents events;
  for (const FieldCase& c : FieldsOf(f->thresholds, colour)) {
    if (c.textId < 6363)
      continue;  // the grey window's fields
    SCOPED_TRACE(c.textId);
    // The range 0 to 1 and the start at 0.5 keep the typed values 0.2 and 0.25 within reach and
    // different from the start.
    c.slider->SetFloatMin(0.0f);
    c.slider->SetFloatMax(1.0f);
    c.slider->SetFloatValue(0.5f);
    // ChangeValue sends no text event, so emptying the field does not touch the slider.
    c.text->ChangeValue("");
    c.text->SetFocus();
    gui::Pump(50);
    // Simulated keys go to whichever window has the focus, so without it the typing would say
    // nothing about this field.
    if (wxWindow::FindFocus() != c.text)
      GTEST_SKIP() << "the display gives no keyboard focus";
    // Drops whatever the preparation caused, so the check after the loop speaks for the typing
    // alone.
    events.seen.clear();
    wxUIActionSimulator keyboard;
    // Each step: the keys typed, then the slider's value (".": no number yet, so it stays).
    const std::pair<const char*, float> steps[] = {{".", 0.5f}, {"2", 0.2f}, {"5", 0.25f}};
    // The keys add up in the field: "." leaves 0.5, ".2" moves the slider to 0.2 and ".25" to
    // 0.25.
    for (const auto& [keys, expected] : steps) {
      keyboard.Text(keys);
      gui::Pump(50);
      EXPECT_NEAR(c.slider->GetFloatValue(), expected, 1e-5) << "after typing " << keys;
    }
    gui::Pump(30);
    EXPECT_TRUE(events.seen.empty()) << "nothing reaches the main window before Return";
  }
  colour->Hide();
  gui::Pump(30);
}
