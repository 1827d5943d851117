#pragma once
// The owner-drawn score scale of the fracture-risk pages, and the rows those
// pages build from it.

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/window.h>

#include <array>
#include <limits>
#include <optional>
#include <vector>

class wxDC;
class wxKeyEvent;
class wxMouseEvent;
class wxPaintEvent;
class wxSizer;
class wxTextCtrl;

// A score the scale shows without a marker: nothing has been measured.
constexpr float kNoScore = std::numeric_limits<float>::quiet_NaN();

// The marker triangle of a score on the scale from -5 (x 5) to +2 (x 103),
// 14 pixels a unit: base left, base right, apex. Coordinates are truncated
// toward zero and the score is not clamped. No marker for a score that is not
// a finite number.
std::optional<std::array<wxPoint, 3>> ScoreMarkerPoints(float value);

// A scale from -5 to +2 in three zones (red below -2.5, orange to -1, green
// above) with a marker at `value`. It draws no caption and emits no command.
class wxCustomButton : public wxWindow {
public:
  wxCustomButton(wxWindow* parent, wxString label);
  ~wxCustomButton() override;

  void paintEvent(wxPaintEvent& event);
  void paintNow();
  void render(wxDC& dc);

  void mouseMoved(wxMouseEvent& event);
  void mouseDown(wxMouseEvent& event);
  void mouseWheelMoved(wxMouseEvent& event);
  void mouseReleased(wxMouseEvent& event);
  void rightClick(wxMouseEvent& event);
  void mouseLeftWindow(wxMouseEvent& event);
  void keyPressed(wxKeyEvent& event);
  void keyReleased(wxKeyEvent& event);

  // The score the marker shows; set by the owner after construction.
  float value = 0;

private:
  bool pressed = false;
  wxString labelText;

  wxDECLARE_EVENT_TABLE();
};

// The "Calculate" button and the "Fracture risk" group of a fracture-risk
// page: one row of label, read-only value field and scale per site. No score
// is computed, so every field shows a dash and every scale has no marker.
// Returns the value fields in row order.
std::vector<wxTextCtrl*> AddFractureRiskRows(wxWindow* area, wxSizer* column, const std::vector<const char*>& sites);
