#pragma once
// The Segment page of the main window: a label bar (label list, label colour,
// next and previous label, clear label, clear all) above a scrolling area with
// the "Thresholding", "Annotate", "Filter" and "Meshing" boxes. It only builds
// controls; the main window's handlers read and set them through the members
// below.

#include <vtkLookupTable.h>
#include <vtkSmartPointer.h>

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <array>

class LocalColourPickerCtrl;
class MyBitmapButton;
class MyBitmapToggleButton;
class MyCheckBox;
class MyComboBox;
class MyStatusBar;
class SegPanel;
class wxBitmapComboBox;
class wxCheckBox;
class wxMouseEvent;
class wxRadioButton;
class wxRichTextCtrl;
class wxScrolledWindow;
class wxSpinCtrl;
class wxTextCtrl;

class SegmentPanel : public wxPanel {
public:
  // `flag` is the one the main window also gives the Process page; this page
  // does not use it.
  SegmentPanel(wxWindow* parent, bool flag);
  ~SegmentPanel() override;

  // Rebuilds both label lists from `labelColors` (entry k the colour of label
  // k): the label list shows "1" to numberOfLabels and keeps its selection,
  // the paint-over list shows "All labels", "No labels" and the labels, with
  // "All labels" selected. Sends no selection event.
  void SetLabels(vtkSmartPointer<vtkLookupTable> labelColors);
  // Appends label numberOfLabels to the label list only.
  void AddLabel(vtkSmartPointer<vtkLookupTable> labelColors);
  // Shows the colour of the selected label in the label colour picker.
  void UpdateLabelColor(vtkSmartPointer<vtkLookupTable> labelColors);

  // Pointer entered the control area: it takes the keyboard focus, unless a
  // text or spin field holds it.
  void OnMouseEnter(wxMouseEvent& event);

  wxScrolledWindow* labelBar = nullptr;
  wxScrolledWindow* controlArea = nullptr;

  // Swatches of the lists: slot k for label k (1 to 255), 256 for "All
  // labels", 257 for "No labels"; slot 0 is unused.
  static constexpr int kAllLabelsSwatch = 256;
  static constexpr int kNoLabelsSwatch = 257;
  std::array<wxBitmap, 258> labelSwatches;

  // Label bar
  wxBitmapComboBox* labelCombo = nullptr;      // selection + 1 is the current label
  LocalColourPickerCtrl* labelColourPicker = nullptr;

  // Thresholding
  wxCheckBox* inverseCheck = nullptr;  // hidden
  MyBitmapToggleButton* switchLabelButton = nullptr;
  MyBitmapToggleButton* selectSeedButton = nullptr;
  MyBitmapToggleButton* thresholdControlsButton = nullptr;
  wxTextCtrl* thresholdCountText = nullptr;

  // Annotate
  MyBitmapToggleButton* paintButton = nullptr;
  MyBitmapToggleButton* delineateButton = nullptr;
  MyBitmapToggleButton* floodFillButton = nullptr;
  wxBitmapComboBox* paintOverCombo = nullptr;  // selection - 1 is the paint-over value
  MyComboBox* fillCombo = nullptr;
  MyComboBox* interpolationAxisCombo = nullptr;

  // Filter
  wxRadioButton* selectedLabelRadio = nullptr;
  wxRadioButton* allLabelsRadio = nullptr;
  wxTextCtrl* morphologyRadiusText = nullptr;
  MyComboBox* morphologyModeCombo = nullptr;
  wxTextCtrl* minSizeText = nullptr;
  wxTextCtrl* maxSizeText = nullptr;
  wxSpinCtrl* denoiseRadiusSpin = nullptr;
  wxTextCtrl* smoothAmountText = nullptr;

  // Meshing
  wxSpinCtrl* meshSmoothingSpin = nullptr;
  wxTextCtrl* meshDecimateText = nullptr;
  MyCheckBox* meshMaskColourCheck = nullptr;
  MyCheckBox* meshBoundaryCheck = nullptr;

  bool seedSelectionActive = false;
  int numberOfLabels = 24;

  // Links the main window fills in after construction.
  wxRichTextCtrl* outputPane = nullptr;
  SegPanel* settingsPage = nullptr;
  MyStatusBar* statusBar = nullptr;

private:
  // Draws the swatch of label `label` from the table; `framed` gives it a
  // black edge, otherwise the edge has the fill colour.
  const wxBitmap& MakeLabelSwatch(vtkLookupTable* labelColors, int label, bool framed);
};
