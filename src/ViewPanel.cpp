#include "ViewPanel.h"

#include "Identifiers.h"
#include "MyClasses.h"

#include <wx/clrpicker.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

ViewPanel::ViewPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxCLIP_CHILDREN | wxCLIP_SIBLINGS)
{
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Background:"), 0, wxTOP | wxLEFT, 2);
  backgroundColorPicker = new wxColourPickerCtrl(this, ID_BACKGROUND_COLOR, wxColour(245, 245, 245));
  row->Add(backgroundColorPicker, 0, wxLEFT | wxRIGHT, 5);
  column->Add(row, 0, wxTOP, 10);
  antiAliasingCheck = new MyCheckBox(this, ID_ANTI_ALIASING, "anti-aliasing");
  antiAliasingCheck->SetValue(true);
  column->Add(antiAliasingCheck, 0, wxLEFT | wxTOP, 5);
  SetSizer(column);
}
