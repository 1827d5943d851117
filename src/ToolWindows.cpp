/*
 * Builds the "Ok" button and bottom row of help windows and brings existing tool windows forward;
 * the caller places the returned row in its own sizer.
 */
#include "ToolWindows.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

wxButton* CreateHelpWindowOkButton(wxWindow* parent, int id)
{
  // The parent window owns the button and deletes it.
  auto* ok = new wxButton(parent, id, "Ok", wxDefaultPosition, wxSize(75, 26), 0);
  ok->SetToolTip(wxGetTranslation("Close window"));
  return ok;
}

wxSizer* HelpWindowButtonRow(wxButton* ok, bool trailingGap)
{
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer(1);
  row->Add(ok, 0);
  if (trailingGap)
    row->AddSpacer(10);
  return row;
}

void BringToolWindowForward(wxTopLevelWindow* window)
{
  if (window == nullptr)
    return;
  window->Iconize(false);
  window->SetFocus();
  window->Raise();
  if (!window->IsVisible())
    window->Show(true);
}
