#pragma once
// Small constructors for the controls of the tool pages, so every page sets
// the same attributes the same way. An empty tooltip sets none.

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class MyCheckBox;
class MyComboBox;
class MyStaticText;
class wxBitmap;
class wxButton;
class wxRichTextCtrl;
class wxStreamToRichTextRedirector;
class wxSizer;
class wxSpinCtrl;
class wxTextCtrl;
class wxToggleButton;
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

// The slice pages (histology and tiling) share these groups; each page passes
// the flags of its own layout.

// The "Translate:" and "Rotate:" step fields in one row added to `group`;
// `labelAlign` places the two labels.
void AddSliceStepRow(wxWindow* parent, wxSizer* group, int labelAlign, wxTextCtrl*& translate, wxTextCtrl*& rotate);

// The section selector, 0 to kSectionSelectorMaximum, starting at 0; a
// histology stack of more sections widens it to its last section.
constexpr int kSectionSelectorMaximum = 200;
wxSpinCtrl* NewSectionSpin(wxWindow* parent);

// The slice nudging buttons in grid order, four to a row; `centre` stands in
// the middle cell and is not created here.
std::vector<wxWindow*> NewSliceButtons(wxWindow* parent, const wxSize& size, const wxBitmap& up,
                                       const wxBitmap& left, const wxBitmap& right, const wxBitmap& down,
                                       wxWindow* centre);

// The "Color to Grayscale Mapping" group added to `column`; `fieldProportion`
// and `fieldFlags` place the vector fields in their grid.
void AddColourMappingGroup(wxWindow* parent, wxSizer* column, int fieldProportion, int fieldFlags,
                           const wxString& adjustTooltip, wxTextCtrl*& red, wxTextCtrl*& green, wxTextCtrl*& blue,
                           wxToggleButton*& adjust);

// A text field's text in the C library's multibyte encoding, as the page
// commands hand it to the number readers and file paths; empty for a page
// without the field.
std::string TextOfField(const wxTextCtrl* field);

// What a page command writes to standard output goes to the output pane for
// as long as the result lives; no pane, no redirection.
std::unique_ptr<wxStreamToRichTextRedirector> RedirectOutputTo(wxRichTextCtrl* pane);
