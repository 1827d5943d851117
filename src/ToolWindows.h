#pragma once
// What the tool windows of the main window have in common: the frame style
// and "Ok" button of the help windows, and bringing a window that lives for
// the whole run to the front.

#include <wx/defs.h>
#include <wx/toplevel.h>

class wxButton;
class wxSizer;
class wxWindow;

// Fixed size, caption, system menu, minimise and close boxes, above other
// windows; no resize border and no maximise box.
constexpr long kHelpWindowStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxSTAY_ON_TOP;

// The 75 x 26 "Ok" button with the tooltip "Close window".
wxButton* CreateHelpWindowOkButton(wxWindow* parent, int id);

// The bottom row: a stretch spacer, the button and, with `trailingGap`, a
// 10 px gap after it.
wxSizer* HelpWindowButtonRow(wxButton* ok, bool trailingGap);

// Restores the window if it is minimised, focuses and raises it, and shows it
// only if it is not visible yet. A null window is ignored.
void BringToolWindowForward(wxTopLevelWindow* window);
