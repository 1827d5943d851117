/*
 * Lays out the hip page in the constructor: two buttons, then a density box and a structure box
 * filled with labelled value fields. Small tables pair each label with a pointer to the panel
 * member that is to hold its field, and AddValueGroup turns one table into a titled box and stores
 * the new controls through those pointers. The three geometry fields skip the tables and are
 * assigned by position.
 */
#include "HSAPanel.h"

#include "ClinicalPageFrame.h"
#include "PageControls.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <vector>

namespace {

using Field = wxTextCtrl* HSAPanel::*;

struct ValueRow {
  const char* label;
  // A pointer to member names the destination before the control exists, so the table can be
  // written first and filled in later.
  Field field;
};

struct ValueGroup {
  const char* title;
  std::vector<ValueRow> rows;
};

constexpr int kFieldWidth = 40;

// Collects the labels, lets the grid create the fields in one call, then stores field i in the
// member named by row i. This relies on the grid returning its fields in label order: in "Total
// BMD" row 1 is "Femoral neck:", so fields[1] goes to neckTotalBmdText.
void AddValueGroup(HSAPanel* page, wxWindow* area, wxSizer* container, const ValueGroup& group)
{
  wxStaticBoxSizer* box = AddClinicalGroup(area, container, group.title, 180);
  std::vector<const char*> labels;
  for (const ValueRow& row : group.rows)
    labels.push_back(row.label);
  const auto fields = AddClinicalValueGrid(area, box, labels, kFieldWidth);
  for (size_t i = 0; i < fields.size(); ++i)
    page->*group.rows[i].field = fields[i];
}

}  // namespace

HSAPanel::HSAPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, ClinicalPageStyle())
{
  const ClinicalPageFrame frame = BuildClinicalPageFrame(this, ClinicalScrolling::FollowsContents,
                                                         wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, 2);
  // Controls become children of area, while column only arranges them; both are needed for each
  // item added below.
  wxWindow* area = frame.area;
  wxBoxSizer* column = frame.column;

  column->AddSpacer(10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(NewPageButton(area, ID_HSA_MEASURE, "Measure", wxSize(80, -1),
                             wxGetTranslation("Measure Hip Structural Parameters")),
               0, 0, 0);
  buttons->Add(NewPageButton(area, ID_HSA_CORTEX, "Cortex", wxSize(80, -1),
                             wxGetTranslation("Cortical parameter mapping")),
               0, wxLEFT | wxRIGHT, 3);
  column->Add(buttons, 0, wxLEFT, 9);
  column->AddSpacer(5);

  wxStaticBoxSizer* density = AddClinicalGroup(area, column, "Bone Mineral Density", 180);
  // The density box is passed as the container, so this group nests inside it instead of following
  // it in the column.
  AddValueGroup(this, area, density,
                {"Total BMD (mg/cm3)",
                 {{"Femoral head:", &HSAPanel::headTotalBmdText},
                  {"Femoral neck:", &HSAPanel::neckTotalBmdText},
                  {"Trochanter:", &HSAPanel::trochanterTotalBmdText},
                  {"Shaft:", &HSAPanel::shaftTotalBmdText},
                  {"Total hip:", &HSAPanel::hipTotalBmdText}}});
  density->AddSpacer(3);
  AddValueGroup(this, area, density,
                {"Trabecular BMD (mg/cm3)",
                 {{"Femoral head:", &HSAPanel::headTrabecularBmdText},
                  {"Femoral neck:", &HSAPanel::neckTrabecularBmdText},
                  {"Trochanter:", &HSAPanel::trochanterTrabecularBmdText},
                  {"Shaft:", &HSAPanel::shaftTrabecularBmdText},
                  {"Total hip:", &HSAPanel::hipTrabecularBmdText}}});
  column->AddSpacer(3);

  wxStaticBoxSizer* structure = AddClinicalGroup(area, column, "Hip Structure Analysis", 180);
  const auto geometry = AddClinicalValueGrid(
      area, structure, {"Femoral head diameter (mm):", "Neck axis length (mm):", "Neck shaft angle (degrees):"},
      kFieldWidth);
  // The indices follow the label order in the call above; adding or moving a label there means
  // changing them here.
  headDiameterText = geometry[0];
  neckAxisLengthText = geometry[1];
  neckShaftAngleText = geometry[2];
  structure->AddSpacer(3);
  const ValueGroup sections[] = {
      {"Femoral neck cross-section",
       {{"Cross-sectional area (cm2):", &HSAPanel::neckCsaText},
        {"CSMI (cm4):", &HSAPanel::neckCsmiText},
        {"Section modulus (cm3):", &HSAPanel::neckSectionModulusText}}},
      {"Trochanter cross-section",
       {{"Cross-sectional area (cm2):", &HSAPanel::trochanterCsaText},
        {"CSMI (cm4):", &HSAPanel::trochanterCsmiText},
        {"Section modulus (cm3):", &HSAPanel::trochanterSectionModulusText}}},
      {"Shaft cross-section",
       {{"Cross-sectional area (cm2):", &HSAPanel::shaftCsaText},
        {"CSMI (cm4):", &HSAPanel::shaftCsmiText},
        {"Section modulus (cm3):", &HSAPanel::shaftSectionModulusText}}},
  };
  for (const ValueGroup& section : sections)
    AddValueGroup(this, area, structure, section);
}

HSAPanel::~HSAPanel() = default;
