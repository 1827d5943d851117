/*
 * Builds a small stay-on-top dialog with two choice boxes, whose public pointers let a caller read
 * the choices while the dialog object still exists, and a Done button whose handler sets the flag
 * that marks them as confirmed.
 */
#include "LoadIMGPanel.h"

#include "Identifiers.h"
#include "MyClasses.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>

LoadIMGPanel::LoadIMGPanel(const wxString& title)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(250, 140),
               wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX | wxSTAY_ON_TOP)
{
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto addRow = [&](const wxString& label, MyComboBox* box) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new MyStaticText(panel, wxID_ANY, label), 0, wxTOP, 3);
    row->Add(box, 0, wxLEFT, 5);
    column->Add(row, 0, wxLEFT, 15);
  };

  const wxString scanTypes[] = {"iDXA AP Spine",    "iDXA femur",    "iDXA Lateral Spine", "iDXA Total Body",
                                "Prodigy AP Spine", "Prodigy Femur", "Prodigy Forearm",    "Prodigy Total Body"};
  // The 8 must match the length of the array, since the pointer passed with it carries no length
  // of its own.
  scanTypeBox = new MyComboBox(panel, wxID_ANY, scanTypes[0], wxDefaultPosition, wxDefaultSize, 8, scanTypes);
  scanTypeBox->SetToolTip(wxGetTranslation("Set scan type"));
  const wxString modalities[] = {"Bone Mineral Density", "Attenuation coefficient"};
  modalityBox = new MyComboBox(panel, wxID_ANY, modalities[0], wxDefaultPosition, wxDefaultSize, 2, modalities);
  modalityBox->SetToolTip(wxGetTranslation("Set modality"));

  column->AddSpacer(10);
  addRow("Scan type:", scanTypeBox);
  column->AddSpacer(10);
  addRow("Modality:", modalityBox);
  column->AddSpacer(10);
  auto* doneButton = new wxButton(panel, ID_LOAD_IMG_DONE, "Done", wxDefaultPosition, wxSize(75, -1));
  doneButton->SetToolTip(wxGetTranslation("Done"));
  auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
  buttonRow->Add(doneButton, 0, wxLEFT, 5);
  column->Add(buttonRow, 0, wxALIGN_RIGHT | wxRIGHT, 10);
  column->AddSpacer(10);
  panel->SetSizer(column);

  Centre(wxBOTH);
  // A click is a command event and climbs from the button through the panel to the dialog, so
  // binding on the dialog catches it.
  Bind(wxEVT_BUTTON, &LoadIMGPanel::OnClosePressed, this, ID_LOAD_IMG_DONE);
}

LoadIMGPanel::~LoadIMGPanel() = default;

void LoadIMGPanel::OnClosePressed(wxCommandEvent& /*event*/)
{
  // Set before the dialog ends, so the flag already holds when a waiting ShowModal returns.
  // EndModal is valid only during a modal run; a modeless dialog is closed instead.
  done = true;
  if (IsModal())
    EndModal(wxID_OK);
  else
    Close(true);
}
