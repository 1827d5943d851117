#pragma once
// The Acknowledgments window: the public datasets and publications behind the
// program's AI tools. Created once at start-up and hidden; closing it only
// hides it again.

#include <wx/frame.h>

class Acknowledgments : public wxFrame {
public:
  // `mainWindow` is not made the parent: the window is a top-level window of its own.
  Acknowledgments(const wxString& title, wxFrame* mainWindow);
  ~Acknowledgments() override;

  void OnClose(wxCloseEvent& event);
  void OnClosePressed(wxCommandEvent& event);
};
