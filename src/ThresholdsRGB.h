#pragma once
// The colour threshold window: lower and upper lightness and hue (fractions 0
// to 1) of the current label, for colour images. Like the grey threshold
// window it keeps no threshold of its own; every user action is queued to the
// main window, whose handlers read and write the controls.

#include <wx/frame.h>

class wxSliderFloat;
class wxTextCtrl;

class ThresholdsRGB : public wxFrame {
public:
  // `mainFrame` receives the events; it is not the window's parent.
  ThresholdsRGB(const wxString& title, wxFrame* mainFrame);

  void OnScroll_lightness_Lower(wxScrollEvent& event);
  void OnScroll_lightness_Upper(wxScrollEvent& event);
  void OnScroll_hue_Lower(wxScrollEvent& event);
  void OnScroll_hue_Upper(wxScrollEvent& event);
  void OnSet_lightness_Lower(wxCommandEvent& event);
  void OnSet_lightness_Upper(wxCommandEvent& event);
  void OnSet_hue_Lower(wxCommandEvent& event);
  void OnSet_hue_Upper(wxCommandEvent& event);
  void OnDonePressed(wxCommandEvent& event);
  // Tells the main window (button 6003) and hides; the window is kept.
  void OnClose(wxCloseEvent& event);
  // Queues button 6103; nothing calls it.
  void OnApplyThresholds(wxScrollEvent& event);

  wxFrame* mainFrame = nullptr;
  wxTextCtrl* lightnessLowerText = nullptr;
  wxTextCtrl* lightnessUpperText = nullptr;
  wxSliderFloat* lightnessLowerSlider = nullptr;
  wxSliderFloat* lightnessUpperSlider = nullptr;
  wxTextCtrl* hueLowerText = nullptr;
  wxTextCtrl* hueUpperText = nullptr;
  wxSliderFloat* hueLowerSlider = nullptr;
  wxSliderFloat* hueUpperSlider = nullptr;

private:
  void Post(wxEvent& event);
  void PostTextEnter(int id);
};
