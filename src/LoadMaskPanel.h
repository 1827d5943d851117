#pragma once
// Asks how a newly loaded mask joins the mask already defined.

#include <wx/dialog.h>
#include <wx/radiobut.h>

class LoadMaskPanel : public wxDialog {
public:
  explicit LoadMaskPanel(const wxString& title);
  ~LoadMaskPanel() override;

  // "Done" ends the dialog with wxID_OK; the title-bar close box ends it with
  // wxID_CANCEL, which the callers take as "keep the current mask".
  void OnClosePressed(wxCommandEvent& event);

  wxRadioButton* replaceRadio = nullptr;
  wxRadioButton* overwriteRadio = nullptr;
  wxRadioButton* addRadio = nullptr;
};
