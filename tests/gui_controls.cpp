// The custom controls on a real display: inverted scroll bar, float slider,
// status bar children, colour swatch button and its picker, background
// erasing and the gradient button's click.
#include "GuiHarness.h"

#include "MyClasses.h"
#include "wxGradientButton.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// A frame of the test's own, so the controls do not disturb the main window.
class ControlsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    frame = new wxFrame(nullptr, wxID_ANY, "controls", wxDefaultPosition, wxSize(640, 400));
    frame->Show();
    gui::Pump(50);
  }
  void TearDown() override
  {
    frame->Destroy();
    gui::Pump(50);
  }
  wxFrame* frame = nullptr;
};

wxColour PixelOf(const wxBitmap& bitmap, int x, int y)
{
  const wxImage image = bitmap.ConvertToImage();
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

bool IsCloseTo(const wxColour& c, int r, int g, int b, int tolerance = 40)
{
  return std::abs(c.Red() - r) <= tolerance && std::abs(c.Green() - g) <= tolerance &&
         std::abs(c.Blue() - b) <= tolerance;
}

TEST_F(ControlsTest, ScrollBarReadsAndWritesInverted)
{
  auto* bar = new MyScrollBar(frame, wxID_ANY, wxDefaultPosition, wxSize(20, 200), wxSB_VERTICAL);
  EXPECT_EQ(bar->GetName(), "scrollBar");
  bar->SetScrollbar(0, 1, 10, 1);
  bar->SetThumbPositionInverse(0);
  EXPECT_EQ(bar->GetThumbPosition(), 9);
  bar->SetThumbPosition(0);
  EXPECT_EQ(bar->GetThumbPositionInverse(), 9);
  bar->SetThumbPositionInverse(9);
  EXPECT_EQ(bar->GetThumbPosition(), 0);
  bar->SetThumbPositionInverse(3);
  EXPECT_EQ(bar->GetThumbPosition(), 6);
  EXPECT_EQ(bar->GetThumbPositionInverse(), 3);
}

TEST_F(ControlsTest, SliderFloatMapsOntoItsRange)
{
  auto* slider = new wxSliderFloat(frame, wxID_ANY);
  EXPECT_EQ(slider->GetName(), "slider");
  EXPECT_EQ(slider->GetMin(), 0);
  EXPECT_EQ(slider->GetMax(), 1000000);
  EXPECT_EQ(slider->GetValue(), 500000);
  EXPECT_FLOAT_EQ(slider->GetFloatValue(), 50.0f);

  slider->SetFloatValue(50);
  EXPECT_EQ(slider->GetValue(), 500000);
  EXPECT_FLOAT_EQ(slider->GetFloatValue(), 50.0f);
  slider->SetFloatValue(0);
  EXPECT_EQ(slider->GetValue(), 0);
  slider->SetFloatValue(100);
  EXPECT_EQ(slider->GetValue(), 1000000);
  slider->SetFloatValue(250);  // beyond the maximum stays at the end
  EXPECT_EQ(slider->GetValue(), 1000000);

  slider->SetFloatMin(-1000);
  slider->SetFloatMax(3000);
  slider->SetValue(250000);
  EXPECT_NEAR(slider->GetFloatValue(), 0.0f, 1e-3);
  slider->SetFloatMax(1000);  // the slider does not move
  EXPECT_EQ(slider->GetValue(), 250000);
  EXPECT_NEAR(slider->GetFloatValue(), -500.0f, 1e-3);

  slider->Reset();
  EXPECT_EQ(slider->GetValue(), 500000);
  EXPECT_NEAR(slider->GetFloatValue(), 0.0f, 1e-3);

  // An empty range reads its minimum and puts the slider at 0.
  slider->SetFloatMin(5);
  slider->SetFloatMax(5);
  slider->SetFloatValue(7);
  EXPECT_EQ(slider->GetValue(), 0);
  EXPECT_FLOAT_EQ(slider->GetFloatValue(), 5.0f);
}

TEST_F(ControlsTest, StatusBarFieldsGaugeAndMemoryIcon)
{
  auto* bar = new MyStatusBar(frame, wxSTB_DEFAULT_STYLE);
  bar->SetGauge();
  frame->SetStatusBar(bar);
  frame->SendSizeEvent();
  gui::Pump(100);

  EXPECT_EQ(bar->GetName(), "MyStatusBar");
  ASSERT_EQ(bar->GetFieldsCount(), 4);
  EXPECT_LT(bar->GetStatusWidth(0), 0) << "the message field takes the width left";
  EXPECT_EQ(bar->GetStatusWidth(2), 150);
  EXPECT_LE(bar->GetStatusWidth(1), 10) << "no read-out, no room for one";
  // In the main window as it starts and narrower, long read-outs (large
  // indices, locations of six digits, a value in exponent form, label 255)
  // fit their field whole, the label included, beside a blank message; the
  // message field takes the rest: all of the bar but the gauge and icon
  // without a read-out. A long status line beside any of them is shown
  // whole: the read-out keeps its whole text where both fit and yields the
  // room the message needs where they do not, as the window is resized too.
  {
    MyFrame* frame = gui::Frame();
    MyStatusBar* main = frame->statusBar;
    const wxSize size = frame->GetSize();
    const wxString readOuts[] = {
        "position = [33,31,20]  location (LPS mm) = [-0.66,-0.62,0.5]  value = 136,  label = 2",
        "position = [511,511,511]  location (LPS mm) = [-249.512,-249.512,-1234.5]  value = -1024.5,  label = 255",
        "position = [2047,2047,1499]  location (LPS mm) = [-1499.62,-1998.62,-1234.57]  value = -1.23457e-05,  "
        "label = 255",
        "position = [2047,2047,1499]  location (LPS mm) = [-1499.62,-1998.62,-1234.57]  value = [255,255,255]  "
        "label = 255",
    };
    const wxString messages[] = {
        "The keys and clicks made while the command worked were not carried out.",
        "/tmp/keys/scans-of-the-knee-study-2026/subject-0042-visit-03/knee-ct-0042-03.mha",
    };
    const auto widthOf = [main](int n) {
      wxRect field;
      EXPECT_TRUE(main->GetFieldRect(n, field));
      return field.width;
    };
    bool bothShown = false;
    for (int width : {1294, 1100}) {
      SCOPED_TRACE(width);
      // Resized with a message and a long read-out shown.
      frame->SetSize(width, size.y);
      gui::Pump(50);
      if (bothShown)
        EXPECT_LE(main->GetTextExtent(main->GetStatusText(0)).x, widthOf(0)) << "after the resize";
      main->SetStatusText("", 0);
      main->SetStatusText("", 1);
      const int whole = widthOf(0);
      const int room = whole + widthOf(1);
      EXPECT_GE(whole, width - 185 - 40);
      for (const wxString& readOut : readOuts) {
        SCOPED_TRACE(readOut);
        main->SetStatusText("", 0);
        main->SetStatusText("", 1);
        main->SetStatusText(readOut, 1);
        gui::Pump(10);
        const int readOutWidth = main->GetTextExtent(readOut).x;
        EXPECT_LE(readOutWidth, widthOf(1));
        for (const wxString& message : messages) {
          SCOPED_TRACE(message);
          main->SetStatusText(message, 0);
          gui::Pump(10);
          const int messageWidth = main->GetTextExtent(message).x;
          EXPECT_LE(messageWidth, widthOf(0));
          EXPECT_EQ(widthOf(0) + widthOf(1), room);
          // Both texts with a few pixels of margin each fit the room: neither is cut.
          if (messageWidth + readOutWidth + 2 * 40 <= room)
            EXPECT_LE(readOutWidth, widthOf(1));
        }
      }
      // Emptied (or blanked, as the commands clear it), the read-out field
      // gives its room back to the message.
      for (const char* blank : {"", " "}) {
        main->SetStatusText(readOuts[2], 1);
        main->SetStatusText(blank, 1);
        EXPECT_EQ(widthOf(0), whole);
      }
      main->SetStatusText(messages[1], 0);
      main->SetStatusText(readOuts[2], 1);
      bothShown = true;
    }
    main->SetStatusText("", 0);
    main->SetStatusText("", 1);
    frame->SetSize(size);
    gui::Pump(50);
  }
  EXPECT_EQ(bar->GetStatusWidth(3), 35);

  wxGauge* gauge = bar->GetGauge();
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->GetName(), "gauge");
  EXPECT_EQ(gauge->GetRange(), 100);
  EXPECT_EQ(gauge->GetValue(), 0);
  bar->SetGaugeValue(100);
  EXPECT_EQ(gauge->GetValue(), 100);
  bar->SetGaugeValue(0);
  EXPECT_EQ(gauge->GetValue(), 0);
  bar->SetGaugeValue(140);
  EXPECT_EQ(gauge->GetValue(), 100);
  bar->SetGaugeValue(-7);
  EXPECT_EQ(gauge->GetValue(), 0);

  // Icon picture and tooltip follow the measured share.
  wxStaticBitmap* icon = bar->GetMemoryIcon();
  ASSERT_NE(icon, nullptr);
  bar->ShowMemoryPercent(80);
  EXPECT_EQ(bar->GetMemoryLevel(), 3);
  ASSERT_NE(icon->GetToolTip(), nullptr);
  EXPECT_EQ(icon->GetToolTip()->GetTip(), "Memory usage: 80%");
  const wxBitmap level3 = icon->GetBitmap();
  ASSERT_TRUE(level3.IsOk());
  EXPECT_EQ(level3.GetSize(), wxSize(25, 20));
  EXPECT_TRUE(IsCloseTo(PixelOf(level3, 12, 3), 255, 0, 0, 0));    // top box red
  EXPECT_TRUE(IsCloseTo(PixelOf(level3, 12, 10), 255, 186, 0, 0)); // middle orange
  EXPECT_TRUE(IsCloseTo(PixelOf(level3, 12, 17), 0, 255, 0, 0));   // bottom green
  bar->ShowMemoryPercent(24);
  EXPECT_EQ(bar->GetMemoryLevel(), 0);
  EXPECT_EQ(icon->GetToolTip()->GetTip(), "Memory usage: 24%");
  const wxImage level0 = icon->GetBitmap().ConvertToImage();
  ASSERT_TRUE(level0.HasAlpha());
  EXPECT_EQ(level0.GetAlpha(12, 17), 0);  // the bottom box is empty
  EXPECT_GT(level0.GetAlpha(2, 19), 0);   // its outline is drawn

  bar->ShowMemoryUsage();
  EXPECT_TRUE(icon->GetToolTip()->GetTip().StartsWith("Memory usage: "));
  EXPECT_TRUE(icon->GetToolTip()->GetTip().EndsWith("%"));

  // After resizes the gauge keeps 2 pixels inside field 2 and the icon stays
  // centred at the left of field 3.
  for (const wxSize size : {wxSize(900, 300), wxSize(520, 260)}) {
    SCOPED_TRACE(size.x);
    frame->SetSize(size);
    gui::Pump(150);
    wxRect field2, field3;
    ASSERT_TRUE(bar->GetFieldRect(2, field2));
    ASSERT_TRUE(bar->GetFieldRect(3, field3));
    EXPECT_EQ(gauge->GetRect(), GaugeRectInField(field2));
    EXPECT_EQ(icon->GetPosition(), MemoryIconPositionInField(field3, icon->GetSize()));
  }
}

TEST_F(ControlsTest, SwatchDrawsColourAndComplementaryLabel)
{
  auto* labelled = new LocalGenericColourButton;
  ASSERT_TRUE(labelled->Create(frame, wxID_ANY, wxColour(255, 0, 0), wxDefaultPosition,
                               wxDefaultSize, wxCLRP_SHOW_LABEL));
  const wxBitmap swatch = labelled->GetBitmapLabel();
  ASSERT_TRUE(swatch.IsOk());
  EXPECT_EQ(swatch.GetSize(), wxSize(60, 13));
  const wxImage image = swatch.ConvertToImage();
  EXPECT_TRUE(IsCloseTo(PixelOf(swatch, 0, 0), 255, 0, 0, 0));
  EXPECT_TRUE(IsCloseTo(PixelOf(swatch, 59, 12), 255, 0, 0, 0));
  // The text "#FF0000" in cyan, centred.
  int cyan = 0, minX = 60, maxX = -1;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (IsCloseTo(wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)), 0,
                    255, 255, 60)) {
        ++cyan;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  EXPECT_GT(cyan, 10);
  EXPECT_NEAR((minX + maxX) / 2.0, 29.5, 4.0);

  // Without the label the swatch is plain; best size is the plain bitmap
  // button's plus (30, 2).
  auto* plain = new LocalGenericColourButton;
  ASSERT_TRUE(plain->Create(frame, wxID_ANY, wxColour(255, 0, 0)));
  const wxImage plainImage = plain->GetBitmapLabel().ConvertToImage();
  bool allRed = true;
  for (int y = 0; y < plainImage.GetHeight(); ++y)
    for (int x = 0; x < plainImage.GetWidth(); ++x)
      allRed = allRed && plainImage.GetRed(x, y) == 255 && plainImage.GetGreen(x, y) == 0 &&
               plainImage.GetBlue(x, y) == 0;
  EXPECT_TRUE(allRed);
  auto* reference = new wxBitmapButton(frame, wxID_ANY, wxBitmap(60, 13));
  EXPECT_EQ(plain->GetBestSize(), reference->GetBestSize() + wxSize(30, 2));

  // Shared dialog data: full chooser, 16 opaque greys.
  EXPECT_TRUE(LocalGenericColourButton::ms_data.GetChooseFull());
  EXPECT_EQ(LocalGenericColourButton::ms_data.GetCustomColour(15), wxColour(240, 240, 240));
  EXPECT_FALSE(LocalGenericColourButton::ms_data.GetChooseAlpha());

  plain->SetColour(wxColour(0, 0, 255));
  EXPECT_TRUE(IsCloseTo(PixelOf(plain->GetBitmapLabel(), 30, 6), 0, 0, 255, 0));
}

// Closes the next GTK colour chooser that appears, picking `choice` (or
// cancelling when it is invalid), so the modal dialog of a click can be driven.
class ColourDialogCloser : public wxTimer
{
public:
  explicit ColourDialogCloser(const wxColour& choice) : choice(choice) { Start(50); }
  void Notify() override
  {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWidget* widget = GTK_WIDGET(w->data);
      if (!gtk_widget_get_visible(widget) || !Pick(widget))
        continue;
      ++closed;
      Stop();
      break;
    }
    g_list_free(windows);
  }
  // The toolkit shows the older colour selection dialog or the newer
  // chooser, depending on its version and the dialog settings.
  bool Pick(GtkWidget* widget)
  {
    const GdkRGBA rgba{choice.IsOk() ? choice.Red() / 255.0 : 0.0,
                       choice.IsOk() ? choice.Green() / 255.0 : 0.0,
                       choice.IsOk() ? choice.Blue() / 255.0 : 0.0, 1.0};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GTK_IS_COLOR_SELECTION_DIALOG(widget)) {
      if (choice.IsOk())
        gtk_color_selection_set_current_rgba(
            GTK_COLOR_SELECTION(
                gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(widget))),
            &rgba);
    } else if (GTK_IS_COLOR_CHOOSER_DIALOG(widget)) {
      if (choice.IsOk())
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(widget), &rgba);
    } else {
      return false;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_dialog_response(GTK_DIALOG(widget), choice.IsOk() ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    return true;
  }
  wxColour choice;
  int closed = 0;
};

TEST_F(ControlsTest, PickerReportsChoicesAndCancelsWithItsOwnIdentifier)
{
  const int pickerId = wxWindow::NewControlId();
  auto* picker = new LocalColourPickerCtrl(frame, pickerId, wxColour(245, 245, 245),
                                           wxDefaultPosition, wxDefaultSize, wxCLRP_USE_TEXTCTRL);
  gui::Pump(50);
  LocalGenericColourButton* button = picker->GetSwatchButton();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(picker->GetPickerCtrl(), button);
  EXPECT_EQ(button->GetParent(), picker);
  EXPECT_EQ(button->GetName(), "colourpickerwidget");

  // The toolkit's own non-virtual picker calls reach our button correctly.
  wxColourPickerCtrl* base = picker;
  EXPECT_EQ(base->GetColour(), wxColour(245, 245, 245));
  base->SetColour(wxColour(10, 20, 30));
  EXPECT_EQ(button->GetColour(), wxColour(10, 20, 30));
  EXPECT_EQ(picker->GetColour(), wxColour(10, 20, 30));
  ASSERT_NE(picker->GetTextCtrl(), nullptr);
  EXPECT_EQ(wxColour(picker->GetTextCtrl()->GetValue()), wxColour(10, 20, 30));

  struct Seen {
    wxEventType type;
    int id;
    wxObject* source;
    wxColour colour;
  };
  std::vector<Seen> seen;
  auto record = [&seen](wxColourPickerEvent& e) {
    seen.push_back({e.GetEventType(), e.GetId(), e.GetEventObject(), e.GetColour()});
  };
  frame->Bind(wxEVT_COLOURPICKER_CHANGED, record);
  frame->Bind(wxEVT_COLOURPICKER_DIALOG_CANCELLED, record);
  gui::Pump(20);
  EXPECT_TRUE(seen.empty()) << "setting the colour in code sends no event";

  // Cancel: the colour and the swatch stay.
  const wxColour before = PixelOf(button->GetBitmapLabel(), 30, 6);
  {
    ColourDialogCloser closer(wxNullColour);
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(closer.closed, 1);
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, wxEVT_COLOURPICKER_DIALOG_CANCELLED);
  EXPECT_EQ(seen[0].id, pickerId);
  EXPECT_EQ(seen[0].source, picker);
  EXPECT_EQ(seen[0].colour, wxColour(10, 20, 30));
  EXPECT_EQ(button->GetColour(), wxColour(10, 20, 30));
  EXPECT_EQ(PixelOf(button->GetBitmapLabel(), 30, 6), before);

  // OK: one changed event from the picker, the swatch and the text follow.
  seen.clear();
  {
    ColourDialogCloser closer(wxColour(0, 128, 255));
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(closer.closed, 1);
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, wxEVT_COLOURPICKER_CHANGED);
  EXPECT_EQ(seen[0].id, pickerId);
  EXPECT_EQ(seen[0].source, picker);
  EXPECT_EQ(seen[0].colour, wxColour(0, 128, 255));
  EXPECT_EQ(picker->GetColour(), wxColour(0, 128, 255));
  EXPECT_EQ(LocalGenericColourButton::ms_data.GetColour(), wxColour(0, 128, 255));
  EXPECT_TRUE(IsCloseTo(PixelOf(button->GetBitmapLabel(), 30, 6), 0, 128, 255, 0));
  EXPECT_EQ(wxColour(picker->GetTextCtrl()->GetValue()), wxColour(0, 128, 255));
}

TEST_F(ControlsTest, EraseHandlingByControlKind)
{
  auto erase = [](wxWindow* w, wxDC* dc) {
    wxEraseEvent event(w->GetId(), dc);
    event.SetEventObject(w);
    // true: some handler took the event and did not pass it on.
    return w->GetEventHandler()->ProcessEvent(event);
  };
  const wxString choices[] = {"a", "b"};
  wxBitmap picture(16, 16);
  EXPECT_TRUE(erase(new MyCheckBox(frame, wxID_ANY, "check"), nullptr));
  EXPECT_TRUE(erase(new MyComboBox(frame, wxID_ANY, "a", wxDefaultPosition, wxDefaultSize, 2,
                                   choices),
                    nullptr));
  EXPECT_TRUE(erase(new MyNotebook(frame, wxID_ANY), nullptr));
  EXPECT_TRUE(erase(new MyStaticText(frame, wxID_ANY, "text"), nullptr));
  EXPECT_FALSE(erase(new MyBitmapButton(frame, wxID_ANY, picture), nullptr));
  EXPECT_FALSE(erase(new MyBitmapToggleButton(frame, wxID_ANY, picture), nullptr));
  EXPECT_FALSE(erase(new wxCheckBox(frame, wxID_ANY, "plain"), nullptr));

  auto* text = new MyTextCtrl(frame, wxID_ANY, "x", wxDefaultPosition, wxSize(120, 34));
  EXPECT_EQ(text->GetName(), "text");
  gui::Pump(50);
  // No device context: nothing drawn, and no fallback to the toolkit.
  EXPECT_TRUE(erase(text, nullptr));

  // With one: the background colour one pixel inside the client area.
  text->SetBackgroundColour(wxColour(0, 200, 0));
  const wxSize client = text->GetClientSize();
  wxBitmap canvas(client.x, client.y, 24);
  {
    wxMemoryDC dc(canvas);
    dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
    dc.Clear();
    EXPECT_TRUE(erase(text, &dc));
  }
  EXPECT_EQ(PixelOf(canvas, 0, 0), wxColour(255, 0, 255));
  EXPECT_EQ(PixelOf(canvas, client.x - 1, client.y - 1), wxColour(255, 0, 255));
  EXPECT_EQ(PixelOf(canvas, 2, 2), wxColour(0, 200, 0));
  EXPECT_EQ(PixelOf(canvas, client.x - 3, client.y - 3), wxColour(0, 200, 0));
}

TEST_F(ControlsTest, GradientButtonClicksOnlyWhenReleasedInside)
{
  // The frame stretches a lone child over its whole client area.
  auto* button = new wxGradientButton(frame, wxID_ANY, "Go");
  EXPECT_EQ(button->GetLabel(), "Go");
  EXPECT_EQ(button->GetBestSize(), GradientButtonBestSize(button->GetTextExtent("Go")));
  gui::Pump(50);
  const wxSize client = button->GetClientSize();
  ASSERT_GT(client.x, 10);
  int clicks = 0;
  button->Bind(wxEVT_BUTTON, [&clicks](wxCommandEvent&) { ++clicks; });

  auto mouse = [button](wxEventType type, int x, int y) {
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, y));
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  };
  mouse(wxEVT_LEFT_DOWN, 5, 5);
  EXPECT_TRUE(button->HasCapture());
  mouse(wxEVT_LEFT_UP, client.x + 5, 5);
  EXPECT_FALSE(button->HasCapture());
  gui::Pump(50);
  EXPECT_EQ(clicks, 0);

  mouse(wxEVT_LEFT_DOWN, 5, 5);
  mouse(wxEVT_LEFT_UP, 40, 12);
  EXPECT_EQ(clicks, 0) << "the click is queued, not sent at once";
  gui::Pump(50);
  EXPECT_EQ(clicks, 1);

  // A release without a press does nothing.
  mouse(wxEVT_LEFT_UP, 40, 12);
  gui::Pump(50);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
