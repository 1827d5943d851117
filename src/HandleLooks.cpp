// The light look (the toolkit's own colours, in force at start) and the dark
// look. Control kinds are told apart by run-time type in a fixed order, the
// first match deciding, so the custom controls must stay distinct types.

#include "Vexalo.h"

#include "About.h"
#include "Acknowledgments.h"
#include "Controls.h"
#include "HistologyPanel.h"
#include "InfoPanel.h"
#include "MyClasses.h"
#include "Settings.h"
#include "Thresholds.h"
#include "ThresholdsRGB.h"
#include "ViewPanel.h"

#include <vtkProperty.h>

#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

namespace {

bool IsButtonForLooks(wxWindow* w)
{
  return dynamic_cast<wxButton*>(w) != nullptr || dynamic_cast<wxToggleButton*>(w) != nullptr ||
         dynamic_cast<MyBitmapButton*>(w) != nullptr || dynamic_cast<MyBitmapToggleButton*>(w) != nullptr;
}

bool IsComboForLooks(wxWindow* w)
{
  return dynamic_cast<wxBitmapComboBox*>(w) != nullptr || dynamic_cast<MyComboBox*>(w) != nullptr;
}

void SetColours(wxWindow* w, const wxColour& background, const wxColour& foreground)
{
  w->SetBackgroundColour(background);
  w->SetForegroundColour(foreground);
}

}  // namespace

void MyFrame::GetBackgroundColours(wxWindow* window)
{
  if (window == nullptr)
    return;
  if (dynamic_cast<wxButton*>(window) != nullptr || dynamic_cast<MyBitmapToggleButton*>(window) != nullptr) {
    // Buttons go back to the toolkit default instead.
  } else if (dynamic_cast<wxTextCtrl*>(window) != nullptr) {
    savedTextBackground = window->GetBackgroundColour();
    savedTextForeground = window->GetForegroundColour();
  } else if (IsComboForLooks(window)) {
    savedComboBackground = window->GetBackgroundColour();
    savedComboForeground = window->GetForegroundColour();
  } else if (dynamic_cast<wxSpinCtrl*>(window) != nullptr) {
    savedSpinBackground = window->GetBackgroundColour();
    savedSpinForeground = window->GetForegroundColour();
  } else {
    savedOtherBackground = window->GetBackgroundColour();
    savedOtherForeground = window->GetForegroundColour();
  }
  for (wxWindow* child : window->GetChildren())
    GetBackgroundColours(child);
}

void MyFrame::SetDarkMode(wxWindow* window)
{
  if (window == nullptr)
    return;
  const wxColour white(255, 255, 255), black(0, 0, 0);
  if (IsButtonForLooks(window)) {
    SetColours(window, wxColour(150, 150, 150), black);
  } else if (dynamic_cast<wxTextCtrl*>(window) != nullptr || IsComboForLooks(window)) {
    SetColours(window, black, white);
  } else if (dynamic_cast<MyCheckBox*>(window) != nullptr) {
    // Keeps its colours: it never erases its background.
  } else if (dynamic_cast<wxSpinCtrl*>(window) != nullptr) {
    SetColours(window, black, white);
  } else {
    SetColours(window, wxColour(50, 50, 50), white);
  }
  for (wxWindow* child : window->GetChildren())
    SetDarkMode(child);
  window->Update();
  window->Refresh(true);
}

void MyFrame::SetLightMode(wxWindow* window)
{
  if (window == nullptr)
    return;
  window->SetBackgroundColour(wxNullColour);
  if (IsButtonForLooks(window)) {
    window->SetBackgroundColour(wxNullColour);
  } else if (dynamic_cast<wxTextCtrl*>(window) != nullptr) {
    SetColours(window, savedTextBackground, savedTextForeground);
  } else if (IsComboForLooks(window)) {
    SetColours(window, savedComboBackground, savedComboForeground);
  } else if (dynamic_cast<wxSpinCtrl*>(window) != nullptr) {
    SetColours(window, savedSpinBackground, savedSpinForeground);
  } else if (dynamic_cast<wxScrollBar*>(window) != nullptr) {
    window->SetBackgroundColour(wxNullColour);
  } else {
    SetColours(window, savedOtherBackground, savedOtherForeground);
  }
  for (wxWindow* child : window->GetChildren())
    SetLightMode(child);
  window->Refresh(true);
}

void MyFrame::OnDarkMode(wxCommandEvent& /*event*/)
{
  const bool dark = !darkMode;
  auto apply = [this, dark](wxWindow* w) {
    if (dark)
      SetDarkMode(w);
    else
      SetLightMode(w);
  };
  apply(this);
  if (mainPanel != nullptr)
    mainPanel->SetBackgroundColour(savedPanelColour);
  darkMode = dark;
  for (wxWindow* w : std::initializer_list<wxWindow*>{controls, about, acknowledgments, settings, thresholds,
                                                      thresholdsRGB})
    apply(w);

  if (viewPanel != nullptr) {
    if (viewPanel->backgroundColorPicker != nullptr)
      viewPanel->backgroundColorPicker->SetColour(dark ? wxColour(0, 0, 0) : wxColour(255, 255, 255));
    if (viewPanel->outlineColorPicker != nullptr)
      viewPanel->outlineColorPicker->SetColour(dark ? wxColour(255, 255, 255) : wxColour(0, 0, 0));
  }
  const double outline = dark ? 1.0 : 0.0;
  if (histologyPanel != nullptr)
    histologyPanel->texturedBox.SetOutlineColor(outline, outline, outline);
  if (outlineActor)
    outlineActor->GetProperty()->SetColor(outline, outline, outline);
  if (infoPanel != nullptr) {
    for (wxTextCtrl* text : {infoPanel->imageText, infoPanel->meshText})
      if (text != nullptr)
        text->SetBackgroundColour(infoPanel->GetBackgroundColour());
  }
  for (wxWindow* book : std::initializer_list<wxWindow*>{lowerNotebook, upperNotebook, imageNotebook})
    if (book != nullptr)
      book->SetBackgroundColour(savedPanelColour);

  // With data the views are black in the dark look and white in the light one.
  const bool dataShown = imageShown || colorImage || histologyLoaded || maskPresent || shapePresent;
  const wxColour panel = mainPanel != nullptr ? mainPanel->GetBackgroundColour() : savedPanelColour;
  for (auto& r : renderer) {
    if (!r)
      continue;
    if (dataShown)
      r->SetBackground(1.0 - outline, 1.0 - outline, 1.0 - outline);
    else
      r->SetBackground(panel.Red() / 255.0, panel.Green() / 255.0, panel.Blue() / 255.0);
  }
  ClearBackground();
  Update();
  Refresh();
  Render();
}
