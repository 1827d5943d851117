#pragma once
// The Controls window: the reference card of mouse and keyboard bindings of
// the slice views, painting and the 3D view. Created once at start-up and
// hidden; closing it only hides it again.

#include <wx/frame.h>

class Controls : public wxFrame {
public:
  // `mainWindow` is not made the parent: the window is a top-level window of its own.
  Controls(const wxString& title, wxFrame* mainWindow);
  ~Controls() override;

  void OnClose(wxCloseEvent& event);
  void OnClosePressed(wxCommandEvent& event);
};
