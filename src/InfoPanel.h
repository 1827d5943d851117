#pragma once
#include <wx/panel.h>

// The Info page of the main window; it only builds controls, the main window's handlers act on them.
class InfoPanel : public wxPanel {
public:
  InfoPanel(wxWindow* parent);
};
