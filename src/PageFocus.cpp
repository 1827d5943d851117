#include "PageFocus.h"

#include <algorithm>
#include <set>

#include <wx/choice.h>
#include <wx/combo.h>
#include <wx/combobox.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/window.h>

bool KeepsFocusWhenPointerEnters(const wxWindow* focused)
{
  // A read-only text (the Info page's) is not typed into: it may hold the
  // focus from start-up, and the views must still get the keys.
  if (const auto* text = dynamic_cast<const wxTextCtrl*>(focused))
    return text->IsEditable();
  return dynamic_cast<const wxSpinCtrl*>(focused) != nullptr || dynamic_cast<const wxSpinCtrlDouble*>(focused) != nullptr;
}

bool ViewTakesFocusOnEntry(bool painting, bool modifierHeld, const wxWindow* focused)
{
  if (painting)
    return !modifierHeld;
  return !KeepsFocusWhenPointerEnters(focused);
}

void TakeFocusOnPointerEntry(wxScrolledWindow* area)
{
  if (area == nullptr || KeepsFocusWhenPointerEnters(wxWindow::FindFocus()))
    return;
  // The areas that drop their focusability again when the focus leaves them.
  static std::set<wxWindow*> watched;
  if (watched.insert(area).second) {
    // Focusable only while it holds the focus: otherwise Tab in one of its
    // fields would stop on the area instead of going on to the next field.
    area->Bind(wxEVT_KILL_FOCUS, [area](wxFocusEvent& event) {
      area->SetCanFocus(false);
      event.Skip();
    });
    area->Bind(wxEVT_DESTROY, [area](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == area)
        watched.erase(area);
      event.Skip();
    });
  }
  // A container with focusable children refuses the focus itself under GTK
  // and would hand it to a child; it is allowed to hold it here.
  area->SetCanFocus(true);
  area->SetFocusIgnoringChildren();
}

namespace {

bool IsDropDown(const wxWindow* w)
{
  return dynamic_cast<const wxChoice*>(w) != nullptr || dynamic_cast<const wxComboBox*>(w) != nullptr ||
         dynamic_cast<const wxComboCtrl*>(w) != nullptr;
}

void ScrollAreaByWheel(wxScrolledWindow* area, const wxMouseEvent& event)
{
  if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || event.GetWheelRotation() == 0)
    return;
  const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
  const int lines = event.GetLinesPerAction() > 0 ? event.GetLinesPerAction() : 3;
  // Whole notches scroll `lines` units each; a fraction of one still moves a unit.
  int units = -event.GetWheelRotation() * lines / delta;
  if (units == 0)
    units = event.GetWheelRotation() > 0 ? -1 : 1;
  int x = 0, y = 0;
  area->GetViewStart(&x, &y);
  area->Scroll(-1, std::max(0, y + units));
}

bool IsSpinField(const wxWindow* w)
{
  return dynamic_cast<const wxSpinCtrl*>(w) != nullptr || dynamic_cast<const wxSpinCtrlDouble*>(w) != nullptr;
}

// Whether the focus lies in `w` (the toolkit's field inside a spin control included).
bool HoldsFocus(const wxWindow* w)
{
  for (const wxWindow* f = wxWindow::FindFocus(); f != nullptr; f = f->GetParent())
    if (f == w)
      return true;
  return false;
}

void BindDropDowns(wxWindow* parent, wxScrolledWindow* area)
{
  for (wxWindow* child : parent->GetChildren()) {
    if (IsDropDown(child)) {
      // Not skipped: the drop-down must not see the wheel.
      child->Bind(wxEVT_MOUSEWHEEL, [area](wxMouseEvent& event) { ScrollAreaByWheel(area, event); });
    } else if (IsSpinField(child)) {
      child->Bind(wxEVT_MOUSEWHEEL, [area, child](wxMouseEvent& event) {
        if (HoldsFocus(child))
          event.Skip();
        else
          ScrollAreaByWheel(area, event);
      });
    } else {
      BindDropDowns(child, area);
    }
  }
}

}  // namespace

void ScrollAreaOverDropDowns(wxScrolledWindow* area)
{
  if (area != nullptr)
    BindDropDowns(area, area);
}
