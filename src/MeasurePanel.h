#pragma once
#include <wx/panel.h>

// The Measure page of the main window; it only builds controls, the main window's handlers act on them.
class MeasurePanel : public wxPanel {
public:
  MeasurePanel(wxWindow* parent);
};
