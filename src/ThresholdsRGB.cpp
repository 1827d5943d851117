/*
 * Builds the colour window from two boxes of two rows each, and queues the user's actions for the
 * main window. Slider events are forwarded unchanged, and Return in a field becomes a new event
 * made by PostTextEnter, told apart by the field's identifier. Typing is also handled inside the
 * window, where FollowTypedValue moves the slider next to the field. Ok leads through Close to
 * OnClose, which enters all four fields before it announces the closing.
 */
#include "ThresholdsRGB.h"

#include "GuiUtils.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "TextNumbers.h"
#include "Thresholds.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace {

// A titled box at least 200 pixels wide with its "from:" and "to:" rows.
wxStaticBoxSizer* AddRangeBox(wxWindow* panel, wxSizer* sizer, const wxString& title, int lowerTextId,
                              int lowerSliderId, int upperTextId, int upperSliderId, wxTextCtrl** lowerText,
                              wxSliderFloat** lowerSlider, wxTextCtrl** upperText, wxSliderFloat** upperSlider)
{
  auto* box = new wxStaticBoxSizer(wxVERTICAL, panel, title);
  // The rows' controls become children of the static box and not of the panel, so the box is their
  // parent and not a sibling lying under them.
  wxWindow* parent = box->GetStaticBox();
  box->Add(thresholdwindow::MakeRow(parent, "from:", lowerTextId, lowerSliderId, "Lower threshold", lowerText,
                                    lowerSlider),
           0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  box->Add(thresholdwindow::MakeRow(parent, "to:", upperTextId, upperSliderId, "upper threshold", upperText,
                                    upperSlider),
           0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  // A height of -1 sets no minimum, so the rows decide it.
  box->SetMinSize(wxSize(200, -1));
  sizer->Add(box, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  sizer->AddSpacer(5);
  return box;
}

// While a value is typed, the slider shows it as soon as the whole text reads
// as a number; the range is applied on Return or when the field is left.
void FollowTypedValue(wxTextCtrl* text, wxSliderFloat* slider)
{
  // The lambda outlives this call, so it copies the two pointers; they must already point to the
  // finished controls. SetValue from code raises wxEVT_TEXT as well, so the slider also follows
  // values written that way.
  text->Bind(wxEVT_TEXT, [text, slider](wxCommandEvent& event) {
    // Lets other handlers of the same text event run too; without it the event would stop here.
    event.Skip();
    const std::string typed = text->GetValue().ToStdString();
    size_t used = 0;
    const double value = ReadDecimal(typed, used);
    // An empty field has used and size both 0, so the second test alone would let it through. If
    // only 3 of the 4 characters of "0.5-" are read, the slider stays where it was.
    if (used == 0 || used != typed.size())
      return;
    slider->SetFloatValue(static_cast<float>(value));
  });
}

}  // namespace

// No size handler is bound here, so unlike the grey window this one lets the user change its
// height; 245 is only the starting value.
ThresholdsRGB::ThresholdsRGB(const wxString& title, wxFrame* mainFrame)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1280, 245), thresholdwindow::kFrameStyle),
      mainFrame(mainFrame)
{
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddSpacer(5);
  // AddRangeBox sets the member pointers through its last four arguments, so both boxes must be
  // built before anything is bound or followed below.
  AddRangeBox(panel, sizer, "Lightness", ID_LIGHTNESS_LOWER, ID_LIGHTNESS_LOWER_SLIDER, ID_LIGHTNESS_UPPER,
              ID_LIGHTNESS_UPPER_SLIDER, &lightnessLowerText, &lightnessLowerSlider, &lightnessUpperText,
              &lightnessUpperSlider);
  AddRangeBox(panel, sizer, "Hue", ID_HUE_LOWER, ID_HUE_LOWER_SLIDER, ID_HUE_UPPER, ID_HUE_UPPER_SLIDER,
              &hueLowerText, &hueLowerSlider, &hueUpperText, &hueUpperSlider);

  const auto& types = thresholdwindow::ForwardedScrollTypes();
  for (const auto& type : types) {
    lightnessLowerSlider->Bind(type, &ThresholdsRGB::OnScroll_lightness_Lower, this);
    lightnessUpperSlider->Bind(type, &ThresholdsRGB::OnScroll_lightness_Upper, this);
  }
  lightnessUpperText->Bind(wxEVT_TEXT_ENTER, &ThresholdsRGB::OnSet_lightness_Upper, this);
  lightnessLowerText->Bind(wxEVT_TEXT_ENTER, &ThresholdsRGB::OnSet_lightness_Lower, this);
  for (const auto& type : types) {
    hueLowerSlider->Bind(type, &ThresholdsRGB::OnScroll_hue_Lower, this);
    hueUpperSlider->Bind(type, &ThresholdsRGB::OnScroll_hue_Upper, this);
  }
  hueUpperText->Bind(wxEVT_TEXT_ENTER, &ThresholdsRGB::OnSet_hue_Upper, this);
  hueLowerText->Bind(wxEVT_TEXT_ENTER, &ThresholdsRGB::OnSet_hue_Lower, this);
  FollowTypedValue(lightnessLowerText, lightnessLowerSlider);
  FollowTypedValue(lightnessUpperText, lightnessUpperSlider);
  FollowTypedValue(hueLowerText, hueLowerSlider);
  FollowTypedValue(hueUpperText, hueUpperSlider);
  for (wxTextCtrl* text : {lightnessLowerText, lightnessUpperText, hueLowerText, hueUpperText})
    EnterOnLeavingAfterTyping(text);

  sizer->AddSpacer(10);
  wxButton* ok = nullptr;
  sizer->Add(thresholdwindow::MakeOkRow(panel, &ok), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  // The Ok buttons of both threshold windows share one identifier, so the click is bound on this
  // window's own button.
  ok->Bind(wxEVT_BUTTON, &ThresholdsRGB::OnDonePressed, this);

  panel->SetSizer(sizer);
  Centre(wxBOTH);
  Bind(wxEVT_CLOSE_WINDOW, &ThresholdsRGB::OnClose, this);
}

// The event is copied into the main window's queue and handled later from the event loop, so no
// main window code runs inside the caller. With a null mainFrame nothing is sent.
void ThresholdsRGB::Post(wxEvent& event)
{
  if (mainFrame != nullptr)
    mainFrame->GetEventHandler()->AddPendingEvent(event);
}

void ThresholdsRGB::PostTextEnter(int id)
{
  // The identifier is all that tells the receiver which of the four bounds to read; the text
  // itself is not sent.
  wxCommandEvent enter(wxEVT_TEXT_ENTER, id);
  Post(enter);
}

// The four scroll handlers forward the event itself, so its type, identifier and position reach
// the main window as the slider sent them.
void ThresholdsRGB::OnScroll_lightness_Lower(wxScrollEvent& event)
{
  Post(event);
}

void ThresholdsRGB::OnScroll_lightness_Upper(wxScrollEvent& event)
{
  Post(event);
}

void ThresholdsRGB::OnScroll_hue_Lower(wxScrollEvent& event)
{
  Post(event);
}

void ThresholdsRGB::OnScroll_hue_Upper(wxScrollEvent& event)
{
  Post(event);
}

void ThresholdsRGB::OnSet_lightness_Lower(wxCommandEvent& /*event*/)
{
  PostTextEnter(ID_LIGHTNESS_LOWER);
}

void ThresholdsRGB::OnSet_lightness_Upper(wxCommandEvent& /*event*/)
{
  PostTextEnter(ID_LIGHTNESS_UPPER);
}

void ThresholdsRGB::OnSet_hue_Lower(wxCommandEvent& /*event*/)
{
  PostTextEnter(ID_HUE_LOWER);
}

void ThresholdsRGB::OnSet_hue_Upper(wxCommandEvent& /*event*/)
{
  PostTextEnter(ID_HUE_UPPER);
}

void ThresholdsRGB::OnDonePressed(wxCommandEvent& /*event*/)
{
  // The argument forces the close, so a handler could not veto it; OnClose has run by the time
  // this returns.
  Close(true);
}

void ThresholdsRGB::OnClose(wxCloseEvent& /*event*/)
{
  // A bound typed without Return is in force before the window's close applies the ranges.
  for (wxTextCtrl* text : {lightnessLowerText, lightnessUpperText, hueLowerText, hueUpperText})
    EnterTypedValue(text);
  // Has to be queued after the four fields are entered, since the queue is worked off in order.
  wxCommandEvent closed(wxEVT_BUTTON, ID_CLOSE_THRESHOLDS);
  Post(closed);
  // Hiding replaces destruction: as the close event is not skipped, the default handler that
  // destroys a frame is not reached, and the control pointers stay valid.
  Show(false);
}

void ThresholdsRGB::OnApplyThresholds(wxScrollEvent& /*event*/)
{
  wxCommandEvent apply(wxEVT_BUTTON, ID_APPLY_THRESHOLDS_RGB);
  Post(apply);
}
