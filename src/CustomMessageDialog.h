#pragma once
// The OK/Cancel warning with a "Do not show this message again" box, shown
// before image data goes to a server that is not on this machine.

#include <wx/dialog.h>

class wxCheckBox;

class CustomMessageDialog : public wxDialog {
public:
  enum { ID_OK = 5100, ID_CANCEL = 5101 };
  CustomMessageDialog(wxWindow* parent, const wxString& message);
  ~CustomMessageDialog() override = default;

  wxCheckBox* dontShowAgainCheck = nullptr;
};
