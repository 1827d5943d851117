#pragma once
// The Segment page of the main window: a label bar (label list, label colour,
// next and previous label, clear label, clear all) above a scrolling area with
// the "Thresholding", "Annotate", "Filter" and "Meshing" boxes. It only builds
// controls; the main window's handlers read and set them through the members
// below.

#include "LocalThreshold.h"
#include "PhantomRegion.h"

#include <itkImage.h>

#include <vtkLookupTable.h>
#include <vtkSmartPointer.h>

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <array>
#include <vector>

class LocalColourPickerCtrl;
class MyBitmapButton;
class MyBitmapToggleButton;
class MyCheckBox;
class MyComboBox;
class MyStatusBar;
class SegPanel;
class wxBitmapComboBox;
class wxButton;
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

  // ---- Label filters (SegmentPanelFilters.cpp) ----
  // Each changes the mask it is given in place and sends standard output to
  // the output pane while it runs. The mode texts "X-Y", "X-Z" and "Y-Z"
  // restrict an operation to those planes; any other text means 3D.
  using LabelMaskType = itk::Image<unsigned char, 3>;
  using LabelMask4DType = itk::Image<unsigned char, 4>;
  // Binary morphology of one label with a ball of the "Radius:" value.
  // The "Radius:" field as the morphology commands take it for `mask`.
  unsigned MorphologyRadiusFor(const LabelMaskType* mask) const;
  void Dilate(LabelMaskType* mask, int label, wxString mode);
  // Clear the label the label list shows.
  void ClearLabel(LabelMaskType* mask);
  void ClearLabel4D(LabelMask4DType* mask);
  // Majority vote with the "Denoise:" value as the neighbourhood radius.
  void MajorityFilterSingle(LabelMaskType* mask, int label, wxString mode);
  void MajorityFilter(LabelMaskType* mask, wxString mode);
  static int getMostFrequentElement(std::vector<unsigned char>& values);
  // Shape smoothing of one label, in 3D or plane by plane.
  void SmoothMaskSingle(LabelMaskType* mask, int label, float amount);
  void SmoothMaskSingleXY(LabelMaskType* mask, int label, float amount);
  void SmoothMaskSingleXZ(LabelMaskType* mask, int label, float amount);
  void SmoothMaskSingleYZ(LabelMaskType* mask, int label, float amount);
  // Adaptive thresholding with localThresholdSettings; false (mask unchanged,
  // the reason in the output pane) when it cannot run.
  bool LocalThresholdFilter(itk::Image<float, 3>* grey, LabelMaskType* mask);
  // One phantom rod from a seed voxel, with phantomSettings and the label list's label.
  void AddPhantomRegion(itk::Index<3> seed, itk::Image<float, 3>* grey, LabelMaskType* mask);
  void OnDefinePhantom(wxCommandEvent& event);
  // Values of the two tools above, which no control of the page shows.
  LocalThresholdSettings localThresholdSettings;
  PhantomRegionSettings phantomSettings;
  wxButton* definePhantomButton = nullptr;  // not built: the rod-picking mode has no control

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
  // Label of the distance map; declared, never created (no control starts the distance map).
  wxTextCtrl* distanceLabelText = nullptr;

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
