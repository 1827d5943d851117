#pragma once
// Asks which scanner scan type and which modality a DXA scan file holds.

#include <wx/dialog.h>

class MyComboBox;

class LoadIMGPanel : public wxDialog {
public:
  explicit LoadIMGPanel(const wxString& title);
  ~LoadIMGPanel() override;

  // "Done" sets `done` and ends the dialog; the close box leaves `done` false,
  // which the caller takes as "open nothing".
  void OnClosePressed(wxCommandEvent& event);

  MyComboBox* scanTypeBox = nullptr;
  MyComboBox* modalityBox = nullptr;
  bool done = false;
};
