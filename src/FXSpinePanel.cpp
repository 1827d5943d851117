/*
 * Builds the clinical page frame, adds the vertebra rows to it and keeps their text fields as
 * members.
 */
#include "FXSpinePanel.h"

#include "ClinicalPageFrame.h"
#include "FractureRiskPanel.h"

#include <wx/scrolwin.h>
#include <wx/sizer.h>

FXSpinePanel::FXSpinePanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, ClinicalPageStyle())
{
  const ClinicalPageFrame frame = BuildClinicalPageFrame(this, ClinicalScrolling::FollowsContents, wxEXPAND, 0);
  const auto fields = AddFractureRiskRows(frame.area, frame.column, {"L1:", "L2:", "L3:", "L4:"});
  // Fields are taken in label order, so both lists must change together.
  l1Text = fields[0];
  l2Text = fields[1];
  l3Text = fields[2];
  l4Text = fields[3];
}

FXSpinePanel::~FXSpinePanel() = default;
