/*
 * Builds the grey window and passes on what the user does there. Slider events go to the main
 * window's queue unchanged, while Return in a field, the Ok button and closing the window lead to
 * newly made command events. Ok only calls Close, so it ends in OnClose just as the title bar's
 * close button does. The row builders in the namespace at the top also serve the colour window.
 */
#include "Thresholds.h"

#include "GuiUtils.h"
#include "Identifiers.h"
#include "MyClasses.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/valtext.h>

namespace thresholdwindow {

const std::array<wxEventTypeTag<wxScrollEvent>, 8>& ForwardedScrollTypes()
{
  // Filled on the first call and not at program start, because wxWidgets assigns the wxEVT_ values
  // at run time and they might not be set yet.
  static const std::array<wxEventTypeTag<wxScrollEvent>, 8> types{
      {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,
       wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE}};
  return types;
}

// Both out-pointers are written without a null check. The controls belong to `parent`, but the
// returned sizer has no owner until the caller adds it to another one.
wxSizer* MakeRow(wxWindow* parent, const wxString& label, int textId, int sliderId, const wxString& tooltip,
                 wxTextCtrl** text, wxSliderFloat** slider)
{
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new MyStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxSize(35, -1), 0, "staticText"), 0,
           wxTOP, 3);
  *text = new wxTextCtrl(parent, textId, "0", wxDefaultPosition, wxSize(60, 23), wxTE_PROCESS_ENTER | wxTE_RIGHT,
                         wxTextValidator(wxFILTER_NUMERIC));
  (*text)->SetToolTip(wxGetTranslation(tooltip));
  row->Add(*text, 0);
  *slider = new wxSliderFloat(parent, sliderId, wxDefaultPosition, wxDefaultSize, wxSL_HORIZONTAL);
  row->Add(*slider, 1);
  return row;
}

wxSizer* MakeOkRow(wxWindow* parent, wxButton** ok)
{
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer(1);
  *ok = new wxButton(parent, ID_THRESHOLDS_OK, "Ok", wxDefaultPosition, wxSize(75, -1));
  (*ok)->SetToolTip(wxGetTranslation("Close window"));
  row->Add(*ok, 0);
  return row;
}

}  // namespace thresholdwindow

Thresholds::Thresholds(const wxString& title, wxFrame* mainFrame)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(1280, thresholdwindow::kGreyHeight),
              thresholdwindow::kFrameStyle),
      mainFrame(mainFrame)
{
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddSpacer(5);
  // MakeRow fills in the control pointers, so both rows must exist before the Bind calls below use
  // them.
  sizer->Add(thresholdwindow::MakeRow(panel, "from:", ID_LOWER_THRESHOLD, ID_LOWER_SLIDER, "Lower threshold",
                                      &lowerText, &lowerSlider),
             0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  sizer->Add(thresholdwindow::MakeRow(panel, "to:", ID_UPPER_THRESHOLD, ID_UPPER_SLIDER, "upper threshold",
                                      &upperText, &upperSlider),
             0, wxEXPAND | wxLEFT | wxRIGHT, 10);

  for (const auto& type : thresholdwindow::ForwardedScrollTypes()) {
    lowerSlider->Bind(type, &Thresholds::OnScrollLower, this);
    upperSlider->Bind(type, &Thresholds::OnScrollUpper, this);
  }
  upperText->Bind(wxEVT_TEXT_ENTER, &Thresholds::OnSetUpper, this);
  lowerText->Bind(wxEVT_TEXT_ENTER, &Thresholds::OnSetLower, this);
  EnterOnLeavingAfterTyping(lowerText);
  EnterOnLeavingAfterTyping(upperText);

  sizer->AddSpacer(10);
  wxButton* ok = nullptr;
  sizer->Add(thresholdwindow::MakeOkRow(panel, &ok), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  ok->Bind(wxEVT_BUTTON, &Thresholds::OnDonePressed, this);

  panel->SetSizer(sizer);
  Centre(wxBOTH);
  Bind(wxEVT_CLOSE_WINDOW, &Thresholds::OnClose, this);
  Bind(wxEVT_SIZE, &Thresholds::OnSize, this);
}

// AddPendingEvent queues a copy, so callers may pass a local event; the main window handles it
// after the current handler has returned. Without a main window the event is dropped.
void Thresholds::Post(wxEvent& event)
{
  if (mainFrame != nullptr)
    mainFrame->GetEventHandler()->AddPendingEvent(event);
}

void Thresholds::OnScrollLower(wxScrollEvent& event)
{
  Post(event);
}

void Thresholds::OnScrollUpper(wxScrollEvent& event)
{
  Post(event);
}

void Thresholds::OnSetLower(wxCommandEvent& /*event*/)
{
  // The new event carries only its type and the field's identifier, not the typed text, so the
  // receiver has to read the field.
  wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_LOWER_THRESHOLD);
  Post(enter);
}

void Thresholds::OnSetUpper(wxCommandEvent& /*event*/)
{
  wxCommandEvent enter(wxEVT_TEXT_ENTER, ID_UPPER_THRESHOLD);
  Post(enter);
}

void Thresholds::OnDonePressed(wxCommandEvent& /*event*/)
{
  // Sends the close event at once, which runs OnClose before Close returns.
  Close(true);
}

void Thresholds::OnClose(wxCloseEvent& /*event*/)
{
  // A bound typed without Return is in force before the window's close applies the ranges.
  EnterTypedValue(lowerText);
  EnterTypedValue(upperText);
  // Pending events are handled in the order they were queued, so this one has to come after the
  // typed bounds.
  wxCommandEvent closed(wxEVT_BUTTON, ID_CLOSE_THRESHOLDS);
  Post(closed);
  // The close event is neither skipped nor followed by Destroy, so the default handling, which
  // would destroy the frame, does not run.
  Show(false);
}

void Thresholds::OnSize(wxSizeEvent& event)
{
  const wxSize size = GetSize();
  // SetSize raises another size event, and this test ends the recursion: a drag to 1300 x 200 is
  // set back to 1300 x 140, and the second call finds the height right.
  if (size.y != thresholdwindow::kGreyHeight)
    SetSize(wxDefaultCoord, wxDefaultCoord, size.x, thresholdwindow::kGreyHeight, wxSIZE_USE_EXISTING);
  // The frame's own size handling, which stretches the panel over the client area, runs only if
  // the event is skipped.
  event.Skip();
}

void Thresholds::OnApplyThresholds(wxScrollEvent& /*event*/)
{
  wxCommandEvent apply(wxEVT_BUTTON, ID_APPLY_THRESHOLDS);
  Post(apply);
}
