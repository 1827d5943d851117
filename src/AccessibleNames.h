#pragma once
// Names that screen readers announce for controls without a visible label of
// their own (scroll bars, fields in a labelled grid, picture buttons).

#include <wx/string.h>

class wxRichTextCtrl;
class wxWindow;

// Sets the accessible name of the window's native widget, which screen readers
// announce. The window's own name (wxWindow::GetName) stays as it is.
void SetAccessibleName(wxWindow* window, const wxString& name);

// The accessible name of the window's native widget; empty when it has none.
wxString AccessibleNameOf(wxWindow* window);
// The accessible description of the window's native widget.
wxString AccessibleDescriptionOf(wxWindow* window);

// A rich-text pane draws its own text, so the native widget exposes none of
// it: keeps the pane's text as the widget's accessible description, refreshed
// when the event loop is idle after the text changed.
void ExposePaneTextToScreenReaders(wxRichTextCtrl* pane, const wxString& name);
