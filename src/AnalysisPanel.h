#pragma once
// Vertebral analysis page: total and trabecular bone mineral density and the
// body cross-sectional area of L1 to L3. A layout only: nothing fills its
// fields and nothing handles its button.

#include <wx/panel.h>

class wxTextCtrl;

enum AnalysisPanelId { ID_ANALYSIS_MEASURE = 6317 };

class AnalysisPanel : public wxPanel {
public:
  explicit AnalysisPanel(wxWindow* parent);
  ~AnalysisPanel() override;

  wxTextCtrl* l1TotalBmdText = nullptr;
  wxTextCtrl* l2TotalBmdText = nullptr;
  wxTextCtrl* l3TotalBmdText = nullptr;
  wxTextCtrl* l1TrabecularBmdText = nullptr;
  wxTextCtrl* l2TrabecularBmdText = nullptr;
  wxTextCtrl* l3TrabecularBmdText = nullptr;
  wxTextCtrl* l1CsaText = nullptr;
  wxTextCtrl* l2CsaText = nullptr;
  wxTextCtrl* l3CsaText = nullptr;
};
