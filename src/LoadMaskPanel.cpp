/*
 * Shows three mutually exclusive answers, each with a sentence on its effect, and ends with a
 * result code for Done or Cancel. The constructor fills one column from top to bottom, picks the
 * preset answer, and only then measures the content and sizes the window. The radio buttons are
 * public, so the chosen answer is read from them after the modal run, while the dialog still
 * exists.
 */
#include "LoadMaskPanel.h"

#include "Identifiers.h"
#include "MyClasses.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>

LoadMaskPanel::LoadMaskPanel(const wxString& title)
    : wxDialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(225, 195),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxSTAY_ON_TOP)
{
  auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto addText = [&](const wxString& text) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(10);
    row->Add(new MyStaticText(panel, wxID_ANY, text), 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 5);
    column->Add(row, 0, 0);
  };
  // Each answer says under it what it does to the mask.
  auto makeRadio = [&](const wxString& label, const wxString& tip, const wxString& effect, long style) {
    // Creation order matters here: a radio button without wxRB_GROUP joins the group opened by the
    // last one that had it.
    auto* radio = new wxRadioButton(panel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, style);
    radio->SetToolTip(wxGetTranslation(tip));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(15);
    row->Add(radio, 0, 0);
    column->Add(row, 0, 0);
    // The effect goes in a row of its own, indented 35 pixels against the 15 of the button, so
    // that it reads as belonging to the answer above it.
    auto* said = new wxBoxSizer(wxHORIZONTAL);
    said->AddSpacer(35);
    said->Add(new MyStaticText(panel, wxID_ANY, effect), 0, wxRIGHT, 10);
    column->Add(said, 0, 0);
    return radio;
  };

  column->AddSpacer(10);
  addText("A mask is already defined.");
  column->AddSpacer(5);
  addText("Please select the desired operation.");
  column->AddSpacer(10);
  replaceRadio = makeRadio("Replace", "Replace the old with the new mask",
                           "Every label of the current mask is lost; the new mask takes its place.", wxRB_GROUP);
  column->AddSpacer(5);
  overwriteRadio = makeRadio("Overwrite", "Overwrite the pixels in old mask with labeled pixels in the new mask",
                             "Labelled voxels of the new mask take the place of the current labels there.", 0);
  column->AddSpacer(5);
  addRadio = makeRadio("Add", "Set unlabeled pixels in the old mask to the new pixel value",
                       "Only unlabelled voxels take the new labels; no label of the current mask is lost.", 0);
  column->AddSpacer(10);
  addText("Cancel keeps the current mask as it is.");
  column->AddSpacer(10);
  auto* done = new wxButton(panel, ID_LOAD_MASK_DONE, "Done", wxDefaultPosition, wxSize(75, -1));
  done->SetToolTip(wxGetTranslation("Done"));
  // This button needs no handler: wxDialog itself ends the modal run with wxID_CANCEL for that
  // identifier.
  auto* cancel = new wxButton(panel, wxID_CANCEL, "Cancel", wxDefaultPosition, wxSize(75, -1));
  cancel->SetToolTip(wxGetTranslation("Keep the current mask as it is"));
  auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
  // The stretch spacer takes the spare width and pushes both buttons to the right; it works only
  // because the row is added with wxEXPAND.
  buttonRow->AddStretchSpacer();
  buttonRow->Add(cancel, 0, wxLEFT, 5);
  buttonRow->Add(done, 0, wxLEFT, 5);
  buttonRow->AddSpacer(10);
  column->Add(buttonRow, 0, wxEXPAND);
  column->AddSpacer(10);
  panel->SetSizer(column);
  // What loses nothing is chosen until the user chooses otherwise; Enter
  // gives it, Escape cancels.
  addRadio->SetValue(true);
  done->SetDefault();
  SetEscapeId(wxID_CANCEL);

  // At least the usual size, and large enough that no sentence or answer is cut off in any font.
  const wxSize needed = panel->GetBestSize();
  const wxSize usual = GetClientSize();
  // Each direction is taken separately. If the content needs 400 by 150 and the client area is 225
  // by 165, the result is 410 by 165. Centring follows, because it depends on the final size.
  SetClientSize(wxSize(std::max(needed.x + 10, usual.x), std::max(needed.y, usual.y)));
  Layout();
  Centre(wxBOTH);
  done->Bind(wxEVT_BUTTON, &LoadMaskPanel::OnClosePressed, this);
}

LoadMaskPanel::~LoadMaskPanel() = default;

void LoadMaskPanel::OnClosePressed(wxCommandEvent& /*event*/)
{
  // Unconditional, so the dialog has to be run with ShowModal.
  EndModal(wxID_OK);
}
