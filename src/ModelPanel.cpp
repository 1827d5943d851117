/*
 * Builds the page for two statistical models, shape and density, as two groups of the same layout
 * with a row of parameter buttons below. What differs between the groups is held in a small table
 * of texts and ids, from which one helper makes the rows and hands the created controls back to
 * the panel's members. No events are bound here: the controls are told apart by their ids. The
 * constructor makes the page frame first, fills its column from top to bottom and finishes the
 * frame last.
 */
#include "ModelPanel.h"

#include "ClinicalPageFrame.h"
#include "MyClasses.h"
#include "PageControls.h"

#include <wx/button.h>
#include <wx/scrolbar.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace {

// What tells the two model groups apart.
struct ModelGroup {
  const char* title;
  // Entries 0 to 2 belong to the fixed rows PC1 to PC3, entry 3 to the row with the component
  // list.
  const char* valueTooltips[4];
  // The first of four consecutive ids: row i takes this value plus i, so the three ids after it
  // must be reserved for the same group. The same holds for the scroll bar ids.
  int firstValueId;
  int firstBarId;
  int componentId;
  // Its first character is read without a null test, so a group without a tooltip passes an empty
  // string, not a null pointer.
  const char* componentTooltip;  // "" for none
};

struct ModelButton {
  int id;
  const char* label;
  int width;
  const char* tooltip;
};

wxTextCtrl* NewComponentField(wxWindow* area, int id, const char* tooltip)
{
  // With wxTE_PROCESS_ENTER the Enter key sends an event of its own, which can be handled apart
  // from the changes made while typing.
  auto* field = new wxTextCtrl(area, id, "0", wxDefaultPosition, wxSize(30, -1), wxTE_PROCESS_ENTER);
  field->SetToolTip(wxGetTranslation(tooltip));
  return field;
}

wxScrollBar* NewComponentBar(wxWindow* area, int id)
{
  auto* bar = new wxScrollBar(area, id, wxDefaultPosition, wxSize(120, -1), wxSB_HORIZONTAL);
  // The range is 60 with a page step of 15, and the thumb is then put at 30, the middle, leaving
  // equal room on both sides while the field beside it starts at "0".
  bar->SetScrollbar(0, 0, 60, 15);
  bar->SetThumbPosition(30);
  return bar;
}

// The arrays are taken by reference to exactly four elements, so a member array of another length
// does not compile. All four entries of both and the combo box pointer are set on return.
void AddModelGroup(wxWindow* area, wxSizer* column, const ModelGroup& model, std::initializer_list<ModelButton> means,
                   wxTextCtrl* (&values)[4], wxScrollBar* (&bars)[4], MyComboBox*& component)
{
  wxStaticBoxSizer* group = AddClinicalGroup(area, column, model.title, 200);
  // The last pass, i = 2, makes the row "PC3:" with the ids firstValueId + 2 and firstBarId + 2.
  for (int i = 0; i < 3; ++i) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new MyStaticText(area, wxID_ANY, wxString::Format("PC%d:", i + 1), wxDefaultPosition, wxSize(40, -1),
                              0, wxStaticTextNameStr),
             0, wxALIGN_CENTER | wxRIGHT, 7);
    values[i] = NewComponentField(area, model.firstValueId + i, model.valueTooltips[i]);
    row->Add(values[i], 1, wxRIGHT, 5);
    bars[i] = NewComponentBar(area, model.firstBarId + i);
    row->Add(bars[i], 0, wxTOP, 2);
    group->Add(row, 0, wxLEFT, 6);
    group->AddSpacer(3);
  }

  auto* chosen = new wxBoxSizer(wxHORIZONTAL);
  component = NewPageCombo(area, model.componentId, "PC4:", 50, {"PC4:", "PC5:", "PC6:", "PC7:"},
                           *model.componentTooltip ? wxGetTranslation(model.componentTooltip) : wxString());
  // Index 0 is "PC4:", so index k stands for component k + 4; a change to the list has to keep
  // that order.
  component->SetSelection(0);
  chosen->Add(component, 0, wxRIGHT, 3);
  // This one field and bar serve whichever of the components 4 to 7 is chosen in the list, hence
  // the general tooltip.
  values[3] = NewComponentField(area, model.firstValueId + 3, model.valueTooltips[3]);
  chosen->Add(values[3], 0, wxRIGHT, 5);
  bars[3] = NewComponentBar(area, model.firstBarId + 3);
  chosen->Add(bars[3], 0, wxTOP, 2);
  group->Add(chosen, 0, 0, 0);
  group->AddSpacer(5);

  auto* meanRow = new wxBoxSizer(wxHORIZONTAL);
  // The button descriptions are only read during the call, so the temporary list the caller passes
  // lives long enough.
  for (const ModelButton& b : means)
    meanRow->Add(NewPageButton(area, b.id, b.label, wxSize(b.width, -1), wxGetTranslation(b.tooltip)), 0, wxLEFT, 5);
  group->Add(meanRow, 0, 0, 0);
  group->AddSpacer(5);
}

}  // namespace

ModelPanel::ModelPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, ClinicalPageStyle())
{
  const ClinicalPageFrame frame = BuildClinicalPageFrame(this, ClinicalScrolling::FollowsContents, wxEXPAND, 0);
  wxWindow* area = frame.area;
  wxBoxSizer* column = frame.column;

  column->AddSpacer(10);
  AddModelGroup(area, column,
                {"Shape model",
                 {"First principal component of the shape model", "Second principal component of the shape model",
                  "Third principal component of the shape model", "N-th principal component of the shape model"},
                 ID_MODEL_SHAPE_VALUE_1, ID_MODEL_SHAPE_BAR_1, ID_MODEL_SHAPE_COMPONENT,
                 "Select principal component"},
                {{ID_MODEL_SHAPE_MEAN, "Mean", 50, "Set mean shape"},
                 {ID_MODEL_UPDATE_VOLUME, "Update volume", 100, "Update density volume"}},
                shapeValueTexts, shapeScrollBars, shapeComponentComboBox);
  AddModelGroup(area, column,
                {"Density model",
                 {"First principal component of the density model", "Second principal component of the density model",
                  "Third principal component of the density model", "N-th principal component of the density model"},
                 ID_MODEL_DENSITY_VALUE_1, ID_MODEL_DENSITY_BAR_1,
                 ID_MODEL_DENSITY_COMPONENT, ""},
                {{ID_MODEL_DENSITY_MEAN, "Mean", 50, "Set mean volume"}}, densityValueTexts, densityScrollBars,
                densityComponentComboBox);
  column->AddSpacer(5);

  auto* parameters = new wxBoxSizer(wxHORIZONTAL);
  for (const ModelButton& b : {ModelButton{ID_MODEL_READ_PARAMETERS, "Read parameters", 100, "Read model parameters"},
                              ModelButton{ID_MODEL_WRITE_PARAMETERS, "Write parameters", 100,
                                         "Write model parameters"}})
    parameters->Add(NewPageButton(area, b.id, b.label, wxSize(b.width, -1), wxGetTranslation(b.tooltip)), 0, wxLEFT,
                    5);
  column->Add(parameters, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);

  // Comes after the last row has been added, when the column has its full contents.
  FinishClinicalPageWithoutHorizontalBar(frame);
}

// wxWidgets destroys child windows together with their parent, so the control pointers kept in the
// members need no delete.
ModelPanel::~ModelPanel() = default;
