#pragma once
// Checks of tool-page controls against a table: kind, label, tooltip, start
// value and whether the control itself is shown (the pages are hidden, so a
// control's own shown flag is what tells a hidden control apart).
#include <gtest/gtest.h>

#include <wx/anybutton.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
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

}  // namespace pagecheck
