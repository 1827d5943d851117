#pragma once
// Fracture-risk page of the hip: one row per site of the proximal femur.

#include <wx/panel.h>

class wxTextCtrl;

class FXPanel : public wxPanel {
public:
  explicit FXPanel(wxWindow* parent);
  ~FXPanel() override;

  wxTextCtrl* femoralNeckText = nullptr;
  wxTextCtrl* trochantericText = nullptr;
  wxTextCtrl* hipText = nullptr;
};
