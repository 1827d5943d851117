#pragma once
// Hip structure analysis page: bone mineral density of five hip regions and
// the geometry and cross-section measures of the proximal femur. A layout
// only: nothing fills its fields and nothing handles its buttons.

#include <wx/panel.h>

class wxTextCtrl;

enum HSAPanelId { ID_HSA_MEASURE = 6424, ID_HSA_CORTEX = 6425 };

class HSAPanel : public wxPanel {
public:
  explicit HSAPanel(wxWindow* parent);
  ~HSAPanel() override;

  wxTextCtrl* neckAxisLengthText = nullptr;
  wxTextCtrl* neckShaftAngleText = nullptr;
  wxTextCtrl* neckSectionModulusText = nullptr;
  wxTextCtrl* neckCsaText = nullptr;
  wxTextCtrl* neckCsmiText = nullptr;
  wxTextCtrl* trochanterCsaText = nullptr;
  wxTextCtrl* trochanterCsmiText = nullptr;
  wxTextCtrl* trochanterSectionModulusText = nullptr;
  wxTextCtrl* shaftCsaText = nullptr;
  wxTextCtrl* shaftCsmiText = nullptr;
  wxTextCtrl* shaftSectionModulusText = nullptr;
  wxTextCtrl* headTotalBmdText = nullptr;
  wxTextCtrl* neckTotalBmdText = nullptr;
  wxTextCtrl* trochanterTotalBmdText = nullptr;
  wxTextCtrl* shaftTotalBmdText = nullptr;
  wxTextCtrl* hipTotalBmdText = nullptr;
  wxTextCtrl* headTrabecularBmdText = nullptr;
  wxTextCtrl* neckTrabecularBmdText = nullptr;
  wxTextCtrl* trochanterTrabecularBmdText = nullptr;
  wxTextCtrl* shaftTrabecularBmdText = nullptr;
  wxTextCtrl* hipTrabecularBmdText = nullptr;
  wxTextCtrl* headDiameterText = nullptr;
};
