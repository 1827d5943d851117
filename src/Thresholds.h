#pragma once
// The grey threshold window: lower and upper threshold of the current label,
// each as a text field and a slider. It keeps no threshold of its own: every
// user action is queued to the main window as an event with the control's
// identifier, and the main window's handlers read and write the controls.

#include <wx/frame.h>

#include <array>

class wxButton;
class wxSizer;
class wxSliderFloat;
class wxTextCtrl;

class Thresholds : public wxFrame {
public:
  // `mainFrame` receives the events; it is not the window's parent.
  Thresholds(const wxString& title, wxFrame* mainFrame);

  void OnScrollLower(wxScrollEvent& event);
  void OnScrollUpper(wxScrollEvent& event);
  void OnSetLower(wxCommandEvent& event);
  void OnSetUpper(wxCommandEvent& event);
  void OnDonePressed(wxCommandEvent& event);
  // Tells the main window (button 6003) and hides; the window is kept.
  void OnClose(wxCloseEvent& event);
  // Keeps the height at 140 pixels; the width follows the user.
  void OnSize(wxSizeEvent& event);
  // Queues button 6102; nothing calls it.
  void OnApplyThresholds(wxScrollEvent& event);

  wxFrame* mainFrame = nullptr;
  wxTextCtrl* lowerText = nullptr;
  wxTextCtrl* upperText = nullptr;
  wxSliderFloat* lowerSlider = nullptr;
  wxSliderFloat* upperSlider = nullptr;

private:
  void Post(wxEvent& event);
};

// Shared by both threshold windows.
namespace thresholdwindow {

constexpr long kFrameStyle =
    wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxRESIZE_BORDER | wxSTAY_ON_TOP;

// Height the grey window keeps, in pixels.
constexpr int kGreyHeight = 140;

// The eight scroll event types the sliders forward (not scroll-changed).
const std::array<wxEventTypeTag<wxScrollEvent>, 8>& ForwardedScrollTypes();

// One row: a 35-pixel label, a 60 x 23 numeric field and a slider that takes
// the remaining width.
wxSizer* MakeRow(wxWindow* parent, const wxString& label, int textId, int sliderId, const wxString& tooltip,
                 wxTextCtrl** text, wxSliderFloat** slider);

// The bottom row with the "Ok" button at the right.
wxSizer* MakeOkRow(wxWindow* parent, wxButton** ok);

}  // namespace thresholdwindow
