#pragma once
#include <wx/panel.h>

// The Register page of the main window; it only builds controls, the main window's handlers act on them.
class RegisterPanel : public wxPanel {
public:
  RegisterPanel(wxWindow* parent);
};
