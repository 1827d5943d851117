#include "PageFocus.h"

#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/window.h>

bool KeepsFocusWhenPointerEnters(const wxWindow* focused)
{
  return dynamic_cast<const wxTextCtrl*>(focused) != nullptr || dynamic_cast<const wxSpinCtrl*>(focused) != nullptr;
}

void TakeFocusOnPointerEntry(wxScrolledWindow* area)
{
  if (area == nullptr || KeepsFocusWhenPointerEnters(wxWindow::FindFocus()))
    return;
  // A container with focusable children refuses the focus itself under GTK
  // and would hand it to a child; it is allowed to hold it here.
  area->SetCanFocus(true);
  area->SetFocusIgnoringChildren();
}
