#pragma once
#include <wx/panel.h>

// The Process page of the main window; it only builds controls, the main window's handlers act on them.
class QCTPanel : public wxPanel {
public:
  QCTPanel(wxWindow* parent, bool flag);
};
