#pragma once
// Small constructors for the controls of the tool pages, so every page sets
// the same attributes the same way. An empty tooltip sets none.

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <initializer_list>
#include <memory>

class MyCheckBox;
class MyComboBox;
class MyStaticText;
class wxButton;
class wxRichTextCtrl;
class wxStreamToRichTextRedirector;
class wxTextCtrl;
class wxWindow;

// A text field with the process-Enter style; width -1 is the default width.
wxTextCtrl* NewPageField(wxWindow* parent, const wxString& value, int width, const wxString& tooltip,
                         long extraStyle = 0);
wxButton* NewPageButton(wxWindow* parent, int id, const wxString& label, const wxSize& size,
                        const wxString& tooltip);
// Created showing `value` with no items; the items are then appended in order,
// so nothing is selected until the user picks one.
MyComboBox* NewPageCombo(wxWindow* parent, int id, const wxString& value, int width,
                         std::initializer_list<const char*> items, const wxString& tooltip);
MyCheckBox* NewPageCheck(wxWindow* parent, int id, const wxString& label, const wxString& tooltip, bool checked);
MyStaticText* NewPageLabel(wxWindow* parent, const wxString& text);

// What a page command writes to standard output goes to the output pane for
// as long as the result lives; no pane, no redirection.
std::unique_ptr<wxStreamToRichTextRedirector> RedirectOutputTo(wxRichTextCtrl* pane);
