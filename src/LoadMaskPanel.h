#pragma once
// Asks how a newly loaded mask joins the mask already defined.

#include <wx/dialog.h>
#include <wx/radiobut.h>

class LoadMaskPanel : public wxDialog {
public:
  explicit LoadMaskPanel(const wxString& title);
  ~LoadMaskPanel() override;

  // "Done" ends the dialog with wxID_OK; "Cancel", Escape and the title-bar
  // close box end it with wxID_CANCEL, which the callers take as "keep the
  // current mask". "Add", which loses no label, is chosen when it opens.
  void OnClosePressed(wxCommandEvent& event);

  wxRadioButton* replaceRadio = nullptr;
  wxRadioButton* overwriteRadio = nullptr;
  wxRadioButton* addRadio = nullptr;
};
