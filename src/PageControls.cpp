/*
 * Builds the controls and control groups of the tool pages on wxWidgets, and carries their text
 * and output to the page commands. The small makers create one control each under the given
 * parent, and the group makers call them and lay the results out in sizers. Controls a page needs
 * later go back as return values or through reference-to-pointer arguments, while others are
 * reached by their window id alone. Nothing is stored between calls, and the parent window deletes
 * its child controls. Creation order matters, since Tab follows it.
 */
#include "PageControls.h"

#include "AccessibleNames.h"
#include "Messages.h"
#include "MyClasses.h"

#include "Identifiers.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <iostream>

wxTextCtrl* NewPageField(wxWindow* parent, const wxString& value, int width, const wxString& tooltip,
                         long extraStyle)
{
  // The process-Enter flag makes Enter raise a text-enter event on the field. `extraStyle` can
  // only add flags to it, never take it away.
  auto* field = new wxTextCtrl(parent, wxID_ANY, value, wxDefaultPosition, wxSize(width, -1),
                               wxTE_PROCESS_ENTER | extraStyle);
  if (!tooltip.empty())
    field->SetToolTip(tooltip);
  return field;
}

wxButton* NewPageButton(wxWindow* parent, int id, const wxString& label, const wxSize& size,
                        const wxString& tooltip)
{
  auto* button = new wxButton(parent, id, label, wxDefaultPosition, size);
  if (!tooltip.empty())
    button->SetToolTip(tooltip);
  return button;
}

MyComboBox* NewPageCombo(wxWindow* parent, int id, const wxString& value, int width,
                         std::initializer_list<const char*> items, const wxString& tooltip)
{
  auto* combo = new MyComboBox(parent, id, value, wxDefaultPosition, wxSize(width, -1));
  for (const char* item : items)
    combo->Append(item);
  if (!tooltip.empty())
    combo->SetToolTip(tooltip);
  return combo;
}

MyCheckBox* NewPageCheck(wxWindow* parent, int id, const wxString& label, const wxString& tooltip, bool checked)
{
  auto* check = new MyCheckBox(parent, id, label);
  if (!tooltip.empty())
    check->SetToolTip(tooltip);
  check->SetValue(checked);
  return check;
}

MyStaticText* NewPageLabel(wxWindow* parent, const wxString& text)
{
  return new MyStaticText(parent, wxID_ANY, text);
}

// `translate` and `rotate` are the caller's own pointers and are overwritten here, so they hold
// nothing usable before the call. The start values are the texts "10" and "5"; whoever reads the
// fields has to parse them.
void AddSliceStepRow(wxWindow* parent, wxSizer* group, int labelAlign, wxTextCtrl*& translate, wxTextCtrl*& rotate)
{
  auto* steps = new wxBoxSizer(wxHORIZONTAL);
  steps->Add(NewPageLabel(parent, "Translate:"), 0, labelAlign | wxRIGHT, 3);
  translate = NewPageField(parent, "10", 48, "Translate");
  steps->Add(translate);
  steps->AddSpacer(11);
  steps->Add(NewPageLabel(parent, "Rotate:"), 0, labelAlign | wxLEFT | wxRIGHT, 4);
  rotate = NewPageField(parent, "5", 48, "Rotate");
  steps->Add(rotate);
  group->Add(steps, 0, wxLEFT, 5);
  group->AddSpacer(5);
}

wxSpinCtrl* NewSectionSpin(wxWindow* parent)
{
  // The range is enforced by the control: 0 and 200 are the first and last values it accepts until
  // a page widens it.
  auto* spin = new wxSpinCtrl(parent, ID_SECTION_SPIN, "0", wxDefaultPosition, wxSize(48, 24), wxSP_ARROW_KEYS, 0,
                               kSectionSelectorMaximum, 0);
  SetAccessibleName(spin, "Section");
  return spin;
}

std::vector<wxWindow*> NewSliceButtons(wxWindow* parent, const wxSize& size, const wxBitmap& up,
                                       const wxBitmap& left, const wxBitmap& right, const wxBitmap& down,
                                       wxWindow* centre)
{
  // A picture has no text to announce, so each bitmap button is given a name. The lambda captures
  // by reference and must not outlive this call.
  auto bitmapButton = [&](int id, const wxBitmap& picture, const char* name) {
    auto* button = new MyBitmapButton(parent, id, picture, wxDefaultPosition, size, wxBU_AUTODRAW);
    SetAccessibleName(button, name);
    return button;
  };
  // Braces fix the order of creation, which is the order of tabbing.
  return std::vector<wxWindow*>{
      NewPageButton(parent, ID_RELOAD_SLICE_CCW, "CCW", size, ""),
      bitmapButton(ID_RELOAD_SLICE_UP, up, "Translate slice up"),
      NewPageButton(parent, ID_RELOAD_SLICE_CW, "CW", size, ""),
      NewPageButton(parent, ID_MOVE_SLICE_UP, "Up", size, ""),
      bitmapButton(ID_RELOAD_SLICE_LEFT, left, "Translate slice left"),
      centre,
      bitmapButton(ID_RELOAD_SLICE_RIGHT, right, "Translate slice right"),
      NewPageButton(parent, ID_MOVE_SLICE_DOWN, "Down", size, ""),
      NewPageButton(parent, ID_REMOVE_TILE, "Del", size, ""),
      bitmapButton(ID_RELOAD_SLICE_DOWN, down, "Translate slice down"),
      NewPageButton(parent, ID_FLIP_X, "FlipX", size, ""),
      NewPageButton(parent, ID_FLIP_Y, "FlipY", size, ""),
  };
}

void AddColourMappingGroup(wxWindow* parent, wxSizer* column, int fieldProportion, int fieldFlags,
                           const wxString& adjustTooltip, wxTextCtrl*& red, wxTextCtrl*& green, wxTextCtrl*& blue,
                           wxToggleButton*& adjust)
{
  // The box belongs to the static box sizer made from it, while the labels, fields and buttons
  // below are children of `parent`, making them siblings of the box.
  auto* box = new wxStaticBox(parent, wxID_ANY, "Color to Grayscale Mapping");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);

  // Four columns with gaps of 3. Eight cells fill two rows: four header labels, then "Vector:" and
  // the three fields, so the order of the Add calls decides which field stands under which colour.
  auto* grid = new wxFlexGridSizer(4, 3, 3);
  for (const char* header : {"", "Red", "Green", "Blue"})
    grid->Add(NewPageLabel(parent, header), 0, wxALIGN_CENTER);
  grid->Add(NewPageLabel(parent, "Vector:"), 0, wxALIGN_CENTER);
  // The three start weights add up to 1: 0.2126 + 0.7152 + 0.0722.
  red = NewPageField(parent, "0.2126", 53, "Red-axis");
  green = NewPageField(parent, "0.7152", 53, "Green-axis");
  blue = NewPageField(parent, "0.0722", 53, "Blue-axis");
  for (wxWindow* field : {red, green, blue})
    grid->Add(field, fieldProportion, fieldFlags);
  group->Add(grid, 0, wxLEFT, 5);
  group->AddSpacer(5);

  auto* adjustRow = new wxBoxSizer(wxHORIZONTAL);
  adjustRow->AddSpacer(39);
  adjust = new wxToggleButton(parent, ID_VECTOR_ADJUST, "Adjust", wxDefaultPosition, wxSize(81, 26));
  if (!adjustTooltip.empty())
    adjust->SetToolTip(adjustTooltip);
  adjustRow->Add(adjust, 0, wxLEFT, 5);
  // The Reset button is not handed back to the caller; a page handles it through ID_RESET_VECTOR.
  adjustRow->Add(NewPageButton(parent, ID_RESET_VECTOR, "Reset", wxSize(81, 26), "Reset vector to brightness"), 0,
                 wxLEFT, 5);
  group->Add(adjustRow);
  group->AddSpacer(5);

  column->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
}

std::string TextOfField(const wxTextCtrl* field)
{
  if (field == nullptr)
    return std::string();
  // The named buffer keeps the converted bytes alive while they are copied. Its pointer can be
  // null when the text cannot be converted, and a std::string must not be built from null, so that
  // case gives an empty string.
  const wxCharBuffer bytes = field->GetValue().mb_str(wxConvLibc);
  return bytes.data() ? std::string(bytes.data()) : std::string();
}

std::unique_ptr<wxStreamToRichTextRedirector> RedirectOutputTo(wxRichTextCtrl* pane)
{
  if (pane == nullptr)
    return nullptr;
  // Only std::cout is redirected, not std::cerr. The caller must keep the result in a variable for
  // the whole command, as a discarded result ends the redirection at once.
  return std::make_unique<wxStreamToRichTextRedirector>(pane, std::cout);
}
