/*
 * Builds the DXA page from top to bottom in the panel's constructor. The shared page frame
 * supplies a window, which is the parent of the controls, and a column sizer, which stacks the
 * rows. The two choice rows come first, then the orientation group and the reconstruction buttons.
 * The choices and the check box are kept in members, while the buttons can be told apart only by
 * their ids.
 */
#include "DXAPanel.h"

#include "ClinicalPageFrame.h"
#include "MyClasses.h"
#include "PageControls.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace {

// One button of a row: the width is in pixels, and the tooltip is the untranslated text that
// serves as the lookup key.
struct StepButton {
  int id;
  const char* label;
  int width;
  const char* tooltip;
};

// Adds the buttons in list order, each with a gap of 5 pixels to its left. The height of -1 leaves
// that to the default.
void AddStepButtons(wxWindow* area, wxSizer* row, std::initializer_list<StepButton> buttons)
{
  for (const StepButton& b : buttons)
    row->Add(NewPageButton(area, b.id, b.label, wxSize(b.width, -1), wxGetTranslation(b.tooltip)), 0, wxLEFT, 5);
}

}  // namespace

DXAPanel::DXAPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, ClinicalPageStyle())
{
  const ClinicalPageFrame frame = BuildClinicalPageFrame(this, ClinicalScrolling::FollowsContents, wxEXPAND, 0);
  wxWindow* area = frame.area;
  wxBoxSizer* column = frame.column;

  column->AddSpacer(10);
  auto* anatomyRow = new wxBoxSizer(wxHORIZONTAL);
  anatomyRow->Add(NewPageLabel(area, "Anatomy:"), 0, wxALIGN_CENTER | wxRIGHT, 5);
  // The choices are not passed through the translation, which keeps the text exactly "Spine" in
  // whatever language the tooltips appear.
  anatomyComboBox = NewPageCombo(area, ID_DXA_ANATOMY, "Hip", -1, {"Hip", "Spine", "Wrist"},
                                 wxGetTranslation("Set selected anatomy"));
  anatomyRow->Add(anatomyComboBox, 1, 0, 0);
  column->Add(anatomyRow, 0, wxLEFT, 9);
  column->AddSpacer(5);

  auto* boneRow = new wxBoxSizer(wxHORIZONTAL);
  boneRow->Add(NewPageLabel(area, "Selected bone: "), 0, wxALIGN_CENTER | wxRIGHT, 5);
  boneComboBox = NewPageCombo(area, ID_DXA_BONE, "Femur", -1, {"Femur", "Pelvis"},
                              wxGetTranslation("Set selected bone"));
  boneComboBox->SetSelection(0);
  boneRow->Add(boneComboBox, 1, 0, 0);
  column->Add(boneRow, 0, wxLEFT, 9);

  wxStaticBoxSizer* orientations = AddClinicalGroup(area, column, "Orientations", 200);
  auto* orientationRow = new wxBoxSizer(wxHORIZONTAL);
  manualCheckBox = NewPageCheck(area, wxID_ANY, "manual", wxGetTranslation("Orient bone manually"), false);
  orientationRow->Add(manualCheckBox, 0, wxALIGN_CENTER | wxLEFT, 5);
  AddStepButtons(area, orientationRow,
                 {{ID_DXA_INITIALIZE, "Initialize", 55, "Set initial location"},
                  {ID_DXA_CORRECT, "Correct", 50, "correct shape positions to prevent intersections"},
                  {ID_DXA_RESET_ROTATION, "Reset", 40, "Reset rotation"}});
  orientations->Add(orientationRow, 0, 0, 0);
  orientations->AddSpacer(5);
  column->AddSpacer(5);

  auto* reconstructionRow = new wxBoxSizer(wxHORIZONTAL);
  // This row has a second button labelled "Reset"; its id differs from that of the orientation
  // row, so handlers must go by id and not by label.
  AddStepButtons(area, reconstructionRow,
                 {{ID_DXA_RECONSTRUCT, "Reconstruct", 120, "Register DRRs on DXA"},
                  {ID_DXA_REFINE, "Refine", 60, "Refine"},
                  {ID_DXA_RESET_MODEL, "Reset", 50, "Reset bone model"}});
  column->Add(reconstructionRow, 0, 0, 0);
  column->AddSpacer(5);
}

// Nothing is deleted here, since wxWidgets destroys child windows together with their parent.
DXAPanel::~DXAPanel() = default;
