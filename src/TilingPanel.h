#pragma once
#include <wx/panel.h>

// The tiling page of the main window; it only builds controls, the main window's handlers act on them.
class TilingPanel : public wxPanel {
public:
  TilingPanel(wxWindow* parent);
};
