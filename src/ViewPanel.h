#pragma once
#include <wx/panel.h>

class MyCheckBox;
class wxColourPickerCtrl;

// The View page of the main window; it only builds controls, the main window's handlers act on them.
class ViewPanel : public wxPanel {
public:
  explicit ViewPanel(wxWindow* parent);

  wxColourPickerCtrl* backgroundColorPicker = nullptr;
  MyCheckBox* antiAliasingCheck = nullptr;
};
