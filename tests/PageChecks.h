#pragma once
// Checks of tool-page controls against a table: kind, label, tooltip, start
// value and whether the control itself is shown (the pages are hidden, so a
// control's own shown flag is what tells a hidden control apart).
#include "GuiHarness.h"
#include "Identifiers.h"
#include "MyClasses.h"

#include <gtest/gtest.h>

#include <wx/anybutton.h>
#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace pagecheck {

// Every window with this id below `parent`, in creation order.
inline void CollectById(wxWindow* parent, int id, std::vector<wxWindow*>& found)
{
  for (wxWindow* child : parent->GetChildren()) {
    if (child->GetId() == id)
      found.push_back(child);
    CollectById(child, id, found);
  }
}

inline std::vector<wxWindow*> AllById(wxWindow* parent, int id)
{
  std::vector<wxWindow*> found;
  CollectById(parent, id, found);
  return found;
}

// The value a control shows, as text: fields and combos their text, check
// boxes, toggles and radios "1" or "0", spin controls their number.
inline std::string ValueText(wxWindow* w)
{
  if (auto* combo = dynamic_cast<wxComboBox*>(w))
    return combo->GetValue().ToStdString();
  if (auto* text = dynamic_cast<wxTextCtrl*>(w))
    return text->GetValue().ToStdString();
  if (auto* check = dynamic_cast<wxCheckBox*>(w))
    return check->GetValue() ? "1" : "0";
  if (auto* toggle = dynamic_cast<wxToggleButton*>(w))
    return toggle->GetValue() ? "1" : "0";
  if (auto* radio = dynamic_cast<wxRadioButton*>(w))
    return radio->GetValue() ? "1" : "0";
  if (auto* spin = dynamic_cast<wxSpinCtrl*>(w))
    return std::to_string(spin->GetValue());
  return std::string();
}

struct Control {
  wxWindow* window;
  const char* label;    // null: not checked (fields, combos)
  const char* tooltip;  // "" means none
  const char* value;    // null: not checked (plain buttons)
  bool shown;
};

inline void Expect(const Control& c)
{
  ASSERT_NE(c.window, nullptr);
  if (c.label != nullptr)
    EXPECT_EQ(c.window->GetLabel().ToStdString(), c.label);
  EXPECT_EQ(c.window->GetToolTipText().ToStdString(), c.tooltip);
  if (c.value != nullptr)
    EXPECT_EQ(ValueText(c.window), c.value);
  EXPECT_EQ(c.window->IsShown(), c.shown);
}

inline std::vector<std::string> Items(wxComboBox* combo)
{
  std::vector<std::string> items;
  for (const wxString& item : combo->GetStrings())
    items.push_back(item.ToStdString());
  return items;
}

// Buttons are looked up by id and label, since several ids repeat on a page.
inline wxWindow* Button(wxWindow* page, int id, const char* label)
{
  for (wxWindow* w : AllById(page, id))
    if (dynamic_cast<wxAnyButton*>(w) != nullptr && w->GetLabel() == label)
      return w;
  return nullptr;
}

// Every row of a table, each failure traced to its control.
template <typename Controls>
void ExpectAll(const Controls& controls)
{
  for (const Control& c : controls) {
    SCOPED_TRACE(c.window != nullptr ? c.window->GetLabel() + " / " + c.tooltip : wxString("missing control"));
    Expect(c);
  }
}

// The rows the two slice pages (histology and tiling) share: the step fields,
// the section selector, the slice buttons and the colour vector.
template <typename SlicePage>
std::vector<Control> SliceGroupRows(SlicePage* page)
{
  return {
      {page->translateStepText, nullptr, "Translate", "10", true},
      {page->rotateStepText, nullptr, "Rotate", "5", true},
      {page->sectionSpin, nullptr, "", "0", true},
      {page->vectorRedText, nullptr, "Red-axis", "0.2126", true},
      {page->vectorGreenText, nullptr, "Green-axis", "0.7152", true},
      {page->vectorBlueText, nullptr, "Blue-axis", "0.0722", true},
      {Button(page, ID_RELOAD_SLICE_CCW, "CCW"), "CCW", "", nullptr, true},
      {Button(page, ID_RELOAD_SLICE_CW, "CW"), "CW", "", nullptr, true},
      {Button(page, ID_MOVE_SLICE_UP, "Up"), "Up", "", nullptr, true},
      {Button(page, ID_MOVE_SLICE_DOWN, "Down"), "Down", "", nullptr, true},
      {Button(page, ID_REMOVE_TILE, "Del"), "Del", "", nullptr, true},
      {Button(page, ID_FLIP_X, "FlipX"), "FlipX", "", nullptr, true},
      {Button(page, ID_FLIP_Y, "FlipY"), "FlipY", "", nullptr, true},
      {Button(page, ID_RESET_VECTOR, "Reset"), "Reset", "Reset vector to brightness", nullptr, true},
  };
}

// The four arrow picture buttons of a slice group carry their ids and 20 x 20 pictures.
inline void ExpectSliceArrows(wxWindow* page)
{
  for (int id : {ID_RELOAD_SLICE_RIGHT, ID_RELOAD_SLICE_LEFT, ID_RELOAD_SLICE_UP, ID_RELOAD_SLICE_DOWN}) {
    auto* arrow = dynamic_cast<MyBitmapButton*>(gui::FindById(id, page));
    ASSERT_NE(arrow, nullptr) << id;
    EXPECT_EQ(arrow->GetBitmapLabel().GetSize(), wxSize(20, 20)) << id;
  }
}

// The lists of the spacing preset and image type combos a slice page starts with.
inline void ExpectSpacingAndTypeItems(wxComboBox* spacingPreset, wxComboBox* imageType)
{
  EXPECT_EQ(Items(spacingPreset), (std::vector<std::string>{"4X", "10X", "Tovrane", "Aperio"}));
  EXPECT_EQ(Items(imageType), (std::vector<std::string>{"Bright field", "Dark field"}));
}

// The kinds of control the page tables name; Check is this program's own check
// box, PlainCheck a bare wxCheckBox.
enum class Kind { Button, Toggle, Check, PlainCheck, BitmapCombo, Combo, Text, Spin, Radio, Bar, Picker };

inline bool IsKind(wxWindow* w, Kind kind)
{
  switch (kind) {
  case Kind::Button: return dynamic_cast<MyBitmapButton*>(w) != nullptr;
  case Kind::Toggle: return dynamic_cast<MyBitmapToggleButton*>(w) != nullptr;
  case Kind::Check: return dynamic_cast<MyCheckBox*>(w) != nullptr;
  case Kind::PlainCheck: return dynamic_cast<wxCheckBox*>(w) != nullptr && dynamic_cast<MyCheckBox*>(w) == nullptr;
  case Kind::BitmapCombo: return dynamic_cast<wxBitmapComboBox*>(w) != nullptr;
  case Kind::Combo: return dynamic_cast<MyComboBox*>(w) != nullptr;
  case Kind::Text: return dynamic_cast<wxTextCtrl*>(w) != nullptr;
  case Kind::Spin: return dynamic_cast<wxSpinCtrl*>(w) != nullptr;
  case Kind::Radio: return dynamic_cast<wxRadioButton*>(w) != nullptr;
  case Kind::Bar: return dynamic_cast<wxScrollBar*>(w) != nullptr;
  case Kind::Picker: return dynamic_cast<LocalColourPickerCtrl*>(w) != nullptr;
  }
  return false;
}

// The start state as text: pressed, checked or chosen "1"/"0", a field's or
// combo's text, a spin control's "value of min..max", a bar's
// "position/range/page", a picker's colour.
inline std::string StateOf(wxWindow* w)
{
  if (auto* toggle = dynamic_cast<wxToggleButtonBase*>(w))
    return toggle->GetValue() ? "1" : "0";
  if (auto* check = dynamic_cast<wxCheckBox*>(w))
    return check->GetValue() ? "1" : "0";
  if (auto* radio = dynamic_cast<wxRadioButton*>(w))
    return radio->GetValue() ? "1" : "0";
  if (auto* combo = dynamic_cast<wxComboBox*>(w))
    return combo->GetValue().ToStdString();
  if (auto* text = dynamic_cast<wxTextCtrl*>(w))
    return text->GetValue().ToStdString();
  if (auto* spin = dynamic_cast<wxSpinCtrl*>(w))
    return std::to_string(spin->GetValue()) + " of " + std::to_string(spin->GetMin()) + ".." +
           std::to_string(spin->GetMax());
  if (auto* bar = dynamic_cast<wxScrollBar*>(w))
    return std::to_string(bar->GetThumbPosition()) + "/" + std::to_string(bar->GetRange()) + "/" +
           std::to_string(bar->GetPageSize());
  if (auto* picker = dynamic_cast<LocalColourPickerCtrl*>(w))
    return picker->GetColour().GetAsString(wxC2S_CSS_SYNTAX).ToStdString();
  return std::string();
}

}  // namespace pagecheck
