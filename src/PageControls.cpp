#include "PageControls.h"

#include "Messages.h"
#include "MyClasses.h"

#include <wx/button.h>
#include <wx/textctrl.h>

#include <iostream>

wxTextCtrl* NewPageField(wxWindow* parent, const wxString& value, int width, const wxString& tooltip,
                         long extraStyle)
{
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

std::unique_ptr<wxStreamToRichTextRedirector> RedirectOutputTo(wxRichTextCtrl* pane)
{
  if (pane == nullptr)
    return nullptr;
  return std::make_unique<wxStreamToRichTextRedirector>(pane, std::cout);
}
