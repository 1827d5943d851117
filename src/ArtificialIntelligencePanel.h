#pragma once
#include <wx/panel.h>

// The AI page of the main window; it only builds controls, the main window's handlers act on them.
class ArtificialIntelligencePanel : public wxPanel {
public:
  ArtificialIntelligencePanel(wxWindow* parent);
};
