#pragma once
// The Process page of the main window: crop box, intensity normalisation,
// filters, reformatting and resampling. The page only builds controls; the
// main window's handlers, connected by identifier, read them when they run.

#include "QuickSort.h"

#include <itkImage.h>

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <vector>

class MyBitmapToggleButton;
class MyCheckBox;
class MyComboBox;
class wxButton;
class wxCommandEvent;
class wxMouseEvent;
class wxRichTextCtrl;
class wxScrolledWindow;
class wxSpinCtrl;
class wxTextCtrl;

class QCTPanel : public wxPanel {
public:
  explicit QCTPanel(wxWindow* parent, bool unused = false);
  ~QCTPanel() override;

  // Pointer entered the scroll area: it takes the focus (so the wheel scrolls
  // the page) unless the user is typing in a text or spin field.
  void OnMouseEnter(wxMouseEvent& event);

  wxScrolledWindow* controlArea = nullptr;
  MyComboBox* flipAxisCombo = nullptr;
  MyComboBox* axisOrderCombo = nullptr;
  wxTextCtrl* normalizeLowerText = nullptr;
  wxTextCtrl* normalizeUpperText = nullptr;
  wxSpinCtrl* medianRadiusSpin = nullptr;
  // The mean filter has no control on the page: whoever offers it creates this first.
  wxSpinCtrl* meanRadiusSpin = nullptr;
  MyComboBox* interpolatorCombo = nullptr;
  MyBitmapToggleButton* showBoxToggle = nullptr;

  wxBitmap boundingBoxBitmap;
  wxBitmap resetBoxBitmap;
  wxBitmap cropBitmap;
  wxBitmap fitBoxBitmap;
  wxBitmap fitBoxToMaskBitmap;

  wxTextCtrl* gaussianSigmaText = nullptr;
  wxTextCtrl* sharpenSigmaText = nullptr;
  wxTextCtrl* resampleSpacingXText = nullptr;
  wxTextCtrl* resampleSpacingYText = nullptr;
  wxTextCtrl* resampleSpacingZText = nullptr;
  wxTextCtrl* voxelSizeXText = nullptr;
  wxTextCtrl* voxelSizeYText = nullptr;
  wxTextCtrl* voxelSizeZText = nullptr;
  wxTextCtrl* originXText = nullptr;
  wxTextCtrl* originYText = nullptr;
  wxTextCtrl* originZText = nullptr;
  wxTextCtrl* regionSizeXText = nullptr;
  wxTextCtrl* regionSizeYText = nullptr;
  wxTextCtrl* regionSizeZText = nullptr;

  // Set by the main window once its layout exists.
  wxRichTextCtrl* outputPane = nullptr;

  MyCheckBox* expandableCheck = nullptr;
  MyCheckBox* fixedSizeCheck = nullptr;
  MyCheckBox* reloadOriginalCheck = nullptr;

  QuickSort sorter;

  // Calibration line from a scan of the seven-rod phantom whose rods carry
  // the labels 1 to 7 in `mask`: density = slope * value + intercept. Prints
  // the line's statistics, the slope and the intercept to standard output.
  // A fit that cannot be made (a missing rod, other grids, equal rod means)
  // prints why and leaves slope and intercept as they were.
  bool Calibrate(const itk::Image<float, 3>* volume, const itk::Image<unsigned char, 3>* mask, double& slope,
                 double& intercept);
  // Matches slice `slice` (constant z) of `volume`, whose values are grey
  // levels 0 to levels - 1, onto the reference cumulative histogram. Nothing
  // changes unless the reference holds exactly `levels` entries and the
  // slice lies inside the volume.
  void NormalizeGreyscaleSlice(itk::Image<float, 3>* volume, int slice, int levels);
  std::vector<double> sliceHistogram;      // of the slice matched last
  std::vector<double> referenceHistogram;  // filled by whoever chooses the reference slice

  // Toggles the phantom-point button between "Select" and "Cancel".
  void OnSelectPhantomPoint(wxCommandEvent& event);
  wxButton* phantomPointButton = nullptr;  // not created by the page

  // Read by commands that no control sends; the page creates none of them,
  // and the commands do nothing while they are missing.
  wxTextCtrl* referenceSliceText = nullptr;   // histogram matching
  wxTextCtrl* histogramLevelsText = nullptr;
  wxButton* matchingButton = nullptr;
  wxButton* matchingApplyButton = nullptr;
  wxTextCtrl* sigmaListText = nullptr;        // vesselness scales, comma-separated
  // Calibration phantom: detection settings (smoothing sigma, circle radii in
  // pixels), display ("Mindways" or "Micro CT", rod diameter in voxels) and
  // the readout of one landmark ("Start 1" ... "End 5") into x, y and z.
  wxTextCtrl* phantomSigmaText = nullptr;
  wxTextCtrl* phantomMinRadiusText = nullptr;
  wxTextCtrl* phantomMaxRadiusText = nullptr;
  MyComboBox* phantomTypeCombo = nullptr;
  wxTextCtrl* rodDiameterText = nullptr;
  MyComboBox* phantomLandmarkCombo = nullptr;
  wxTextCtrl* landmarkXText = nullptr;
  wxTextCtrl* landmarkYText = nullptr;
  wxTextCtrl* landmarkZText = nullptr;
};
