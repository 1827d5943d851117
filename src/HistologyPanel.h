#pragma once
#include <wx/panel.h>

// The histology page of the main window; it only builds controls, the main window's handlers act on them.
class HistologyPanel : public wxPanel {
public:
  HistologyPanel(wxWindow* parent);
};
