#pragma once
// The Measure page: the label to measure, the measures to run and their HTML
// results. The page only builds controls; its buttons reach the main window's
// measure handlers by id, and the measures read the page's fields.

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <array>

class MyBitmapButton;
class MyStatusBar;
class wxBitmapComboBox;
class wxBoxSizer;
class wxCheckBox;
class wxHtmlWindow;
class wxRichTextCtrl;
class wxScrolledWindow;
class wxTextCtrl;

// Indices into MeasurePanel::colourBitmaps, in the order they are built.
enum MeasureSwatch {
  kSwatchRed, kSwatchBlue, kSwatchGreen, kSwatchOrange, kSwatchYellow,
  kSwatchPurple, kSwatchTeal, kSwatchPink, kSwatchWhite, kSwatchBlack,
};

// Swatch of the label chooser's entry at `position` ("All", "1" to "8"): the
// colour of that label in the mask, red for "All"; -1 outside the list.
int SwatchForLabelChoice(int position);

class MeasurePanel : public wxPanel {
public:
  explicit MeasurePanel(wxWindow* parent);
  ~MeasurePanel() override;

  void OnMouseEnter(wxMouseEvent& event);
  // Shows the chosen label's colour in the label swatch.
  void OnLabelChangedBone(wxCommandEvent& event);

  // Links set by the main window after construction.
  wxRichTextCtrl* logTarget = nullptr;
  MyStatusBar* statusBar = nullptr;

  // Label row.
  wxBitmapComboBox* labelCombo = nullptr;  // read by its displayed text; "All" reads as 0
  MyBitmapButton* labelSwatch = nullptr;
  wxTextCtrl* unitText = nullptr;          // world length unit of the report, "mm"
  std::array<wxBitmap, 10> colourBitmaps;  // MeasureSwatch order

  // "3D volumetric measurements", in row order.
  wxCheckBox* volumesCheck = nullptr;
  wxCheckBox* shapeCheck = nullptr;
  wxCheckBox* connectivityCheck = nullptr;
  wxCheckBox* anisotropyCheck = nullptr;
  wxCheckBox* fractalDimensionCheck = nullptr;
  wxCheckBox* starVolumeCheck = nullptr;
  wxCheckBox* thicknessCheck = nullptr;
  wxCheckBox* spacingCheck = nullptr;
  // "2D measurements from X-Y slice", in row order; no command reads them.
  wxCheckBox* areasCheck2D = nullptr;
  wxCheckBox* perimeterCheck2D = nullptr;
  wxCheckBox* anisotropyCheck2D = nullptr;
  wxCheckBox* fractalDimensionCheck2D = nullptr;
  wxCheckBox* starAreaCheck2D = nullptr;
  wxCheckBox* thicknessCheck2D = nullptr;
  wxCheckBox* spacingCheck2D = nullptr;

  wxScrolledWindow* scrolledArea = nullptr;
  wxBoxSizer* columnSizer = nullptr;
  wxHtmlWindow* resultView3D = nullptr;
  wxHtmlWindow* resultView2D = nullptr;

  // Command fields of the single-measure commands. No control fires those
  // commands, so the fields are kept hidden and placed in no row.
  wxCheckBox* maskOnlyCheck = nullptr;           // density: only voxels of mask value 1
  wxCheckBox* bvfMaskCheck = nullptr;
  wxCheckBox* bvfThresholdCheck = nullptr;
  wxCheckBox* bvfCalibratedCheck = nullptr;
  wxTextCtrl* maskedMeanResultText = nullptr;
  wxTextCtrl* bvfThresholdText = nullptr;
  wxTextCtrl* bvfResultText = nullptr;
  wxTextCtrl* maskedMeanLabelText = nullptr;
  wxTextCtrl* daResultText = nullptr;
  wxTextCtrl* vbmdResultText = nullptr;
  wxTextCtrl* sdResultText = nullptr;
  wxTextCtrl* calibrationInterceptText = nullptr;
  wxTextCtrl* calibrationSlopeText = nullptr;

  // Results the report hands on; -1 until a measure has written them.
  double thicknessMean = -1.0;
  double thicknessSD = -1.0;
  double spacingMean = -1.0;
  double spacingSD = -1.0;
  double trabecularNumber = -1.0;

private:
  void BuildLabelRow();
  void BuildGroup(const wxString& title, int commandId, bool threeD);
  void BuildCommandFields();
};
