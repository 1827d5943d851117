#pragma once
// The About window: program name and version, a notice and the web address.
// Created once at start-up and hidden; closing it only hides it again.

#include <wx/frame.h>

class wxPanel;

class About : public wxFrame {
public:
  // `mainWindow` is not made the parent: the window is a top-level window of its own.
  About(const wxString& title, const wxString& version, wxFrame* mainWindow);
  ~About() override;

  void OnClose(wxCloseEvent& event);
  void OnClosePressed(wxCommandEvent& event);

  // The panel behind every control; the light and dark looks recolour it.
  wxPanel* panel = nullptr;
};
