#pragma once
// Fracture-risk page of the lumbar spine: one row per vertebra, L1 to L4.

#include <wx/panel.h>

class wxTextCtrl;

class FXSpinePanel : public wxPanel {
public:
  explicit FXSpinePanel(wxWindow* parent);
  ~FXSpinePanel() override;

  wxTextCtrl* l1Text = nullptr;
  wxTextCtrl* l2Text = nullptr;
  wxTextCtrl* l3Text = nullptr;
  wxTextCtrl* l4Text = nullptr;
};
