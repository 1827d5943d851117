#include "FXPanel.h"

#include "ClinicalPageFrame.h"
#include "FractureRiskPanel.h"

#include <wx/scrolwin.h>
#include <wx/sizer.h>

FXPanel::FXPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, ClinicalPageStyle())
{
  // Unlike the other clinical pages, this one scrolls a focused control into view.
  const ClinicalPageFrame frame = BuildClinicalPageFrame(this, ClinicalScrolling::FixedUnits, wxEXPAND, 0);
  const auto fields = AddFractureRiskRows(frame.area, frame.column, {"Hip:", "Femoral neck:", "Trochanteric:"});
  hipText = fields[0];
  femoralNeckText = fields[1];
  trochantericText = fields[2];
}

FXPanel::~FXPanel() = default;
