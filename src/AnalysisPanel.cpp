/*
 * Builds the vertebral analysis page once, in the constructor, as nested groups inside a scrolling
 * page frame. The shared page helpers create the controls, and the panel keeps pointers to the
 * value fields they return.
 */
#include "AnalysisPanel.h"

#include "ClinicalPageFrame.h"
#include "PageControls.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

AnalysisPanel::AnalysisPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, ClinicalPageStyle())
{
  // Controls are created as children of `frame.area`, not of the panel, so that they belong to the
  // page's own area; `frame.column` stacks them from top to bottom.
  const ClinicalPageFrame frame = BuildClinicalPageFrame(this, ClinicalScrolling::FollowsContents, wxEXPAND, 0);
  wxWindow* area = frame.area;

  frame.column->AddSpacer(10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(NewPageButton(area, ID_ANALYSIS_MEASURE, "Measure", wxSize(80, -1),
                             wxGetTranslation("Measure parameters")),
               0, 0, 0);
  frame.column->Add(buttons, 0, wxLEFT, 9);
  frame.column->AddSpacer(5);

  wxStaticBoxSizer* density = AddClinicalGroup(area, frame.column, "Bone Mineral Density", 180);
  // The labels and the indices below are tied by position: the fourth label, L1 trabecular, is
  // bmd[3]. Reordering or inserting a label means changing the assignments too, or a field would
  // stand beside the wrong caption.
  const auto bmd = AddClinicalValueGrid(area, density,
                                        {"L1 total BMD (mg/cm3):", "L2 total BMD (mg/cm3):", "L3 total BMD (mg/cm3):",
                                         "L1 trabecular BMD (mg/cm3):", "L2 trabecular BMD (mg/cm3):",
                                         "L3 trabecular BMD (mg/cm3):"},
                                        30);
  l1TotalBmdText = bmd[0];
  l2TotalBmdText = bmd[1];
  l3TotalBmdText = bmd[2];
  l1TrabecularBmdText = bmd[3];
  l2TrabecularBmdText = bmd[4];
  l3TrabecularBmdText = bmd[5];
  density->AddSpacer(5);

  // The cross-section group sits inside the density group, under its grid.
  wxStaticBoxSizer* section = AddClinicalGroup(area, density, "Vertebral body cross-section", 180);
  // Same pairing by position as above: csa[0] belongs to L1 and csa[2] to L3.
  const auto csa = AddClinicalValueGrid(area, section, {"L1 CSA (cm2):", "L2 CSA (cm2):", "L3 CSA (cm2):"}, 30);
  l1CsaText = csa[0];
  l2CsaText = csa[1];
  l3CsaText = csa[2];
}

AnalysisPanel::~AnalysisPanel() = default;
