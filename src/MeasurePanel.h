#pragma once
// The Measure page: the label to measure, the measures to run and their HTML
// results. The page only builds controls; its buttons reach the main window's
// measure handlers by id, and the measures read the page's fields.

#include <itkImage.h>

#include <vtkSmartPointer.h>

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/string.h>

#include <array>
#include <vector>

class MyBitmapButton;
struct FileQuestions;
class MyStatusBar;
class wxBitmapComboBox;
class wxBoxSizer;
class wxCheckBox;
class wxHtmlWindow;
class wxRichTextCtrl;
class wxScrolledWindow;
class wxTextCtrl;
class vtkActor;
class vtkFloatArray;
class vtkLookupTable;
class vtkPolyData;
class vtkRenderer;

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
  // "Save as": runs the 3D report (the main window's "Measure") and writes its values to a CSV file.
  void OnSaveAs(wxCommandEvent& event);

  // Links set by the main window after construction.
  wxRichTextCtrl* logTarget = nullptr;
  MyStatusBar* statusBar = nullptr;
  const FileQuestions* questions = nullptr;  // the main window's answers for the tests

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
  wxString report3D;  // HTML of the last 3D report; empty after a failed one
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

  // Connectivity of a label (LabelConnectivity.cpp): returns the handle count.
  int GetConnectivity(itk::Image<unsigned char, 3>* mask, int label);
  // Appends the component count, handle count and connectivity density to the report.
  void MeasureConnectivity(itk::Image<unsigned char, 3>* mask, int label, wxString& report);
  int handleCount = -1;
  int eulerCharacteristic = -1;
  double connectivityDensity = -1.0;  // handles per cubed world unit
  double wholeImageVolume = -1.0;     // cubed world units of the whole grid

  // Report blocks and single measures (MeasureReport.cpp).
  void MeasureVolumes(itk::Image<unsigned char, 3>* mask, int label, wxString& report);
  // The mesh's share of the label's colour, its total area and the SMI.
  void MeasureShape(itk::Image<unsigned char, 3>* mask, vtkPolyData* mesh, int label, vtkLookupTable* lut,
                    wxString& report);
  double smi = -1.0;
  void Densities(itk::Image<unsigned char, 3>* mask, itk::Image<float, 3>* image);
  void ComputeMaskedValues(itk::Image<float, 3>* image, itk::Image<unsigned char, 3>* mask);
  // Local thickness (or spacing) of the label; writes the map into `map` when
  // it is given, and the mean and SD of the map over the measured voxels.
  void Thickness(itk::Image<unsigned char, 3>* mask, itk::Image<float, 3>* map, double& mean, double& sd,
                 bool thickness, int label);
  // Box-counting dimension of the label's boundary; appends one line.
  double FractalDimension(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, int label, wxString& report);
  double getslope(const std::vector<double>& x, const std::vector<double>& y);
  // Star volumes of the label and of the rest; appends two lines, returns the label's.
  double StarVolume(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, int label, wxString& report);
  double StarVolume(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, bool inside, int label);
  double labelStarVolume = -1.0;
  double otherStarVolume = -1.0;
  // Degree of anisotropy of the label in X-Y slice `slice`; written into the DA result box.
  double MeasureAnisotropy2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int label, int slice);
  // Result boxes of the thickness and spacing commands, hidden like the other command fields.
  wxTextCtrl* thicknessMeanText = nullptr;
  wxTextCtrl* thicknessSDText = nullptr;
  wxTextCtrl* spacingMeanText = nullptr;
  wxTextCtrl* spacingSDText = nullptr;
  wxTextCtrl* trabecularNumberText = nullptr;

  // Gradient structure tensor of `input` into `output` (same grid), with
  // line glyphs of the main gradient direction in `renderer` (StructureTensor.cpp).
  void GST(itk::Image<float, 3>* input, itk::Image<float, 3>* output, vtkRenderer* renderer);
  vtkSmartPointer<vtkActor> gstGlyphActor;  // replaced by every run

  // Statistics of the mesh's vertex values and their calibrated values;
  // ConvertVertexData replaces the values by their calibrated values.
  void CalculateVertexData(vtkSmartPointer<vtkPolyData> mesh);
  void ConvertVertexData(vtkSmartPointer<vtkPolyData> mesh);
  std::vector<bool> vertexInCell;  // by vertex id: a corner of some cell
  wxTextCtrl* vertexMeanText = nullptr;
  wxTextCtrl* vertexSDText = nullptr;
  wxTextCtrl* vertexBMDMeanText = nullptr;
  wxTextCtrl* vertexBMDSDText = nullptr;

  // Histomorphometry of X-Y slice `slice`: areas, perimeters and their ratios
  // of the mineralized and osteoid labels; the last two labels are not used.
  void Measure2DParameters(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int slice, int mineralized,
                           int osteoid, int unused3, int unused4);
  // The bone and mineralized contours of the slice, drawn in `renderer`.
  void GetContour(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int slice, int mineralized,
                  int osteoid);
  wxBitmapComboBox* labelCombo2 = nullptr;  // osteoid label
  wxBitmapComboBox* labelCombo3 = nullptr;
  wxBitmapComboBox* labelCombo4 = nullptr;
  wxTextCtrl* smoothingWeightText = nullptr;
  wxTextCtrl* smoothingIterationsText = nullptr;
  std::array<wxTextCtrl*, 19> areaResultTexts{};  // in the order of histomorphometry::kResultNames
  std::array<double, 19> areaResults{};
  vtkSmartPointer<vtkFloatArray> osteoidVertexFlags;  // "Values": 1 per osteoid vertex of the bone contours
  vtkSmartPointer<vtkActor> boneContourActor, mineralizedContourActor;
  double boneContourLength = -1.0, osteoidContourLength = -1.0, mineralizedContourLength = -1.0;
  double dilatedContourLength = -1.0;
  long dilatedPixelCount = -1;

private:
  void BuildLabelRow();
  void FillLabelChoices(wxBitmapComboBox* combo);
  void BuildGroup(const wxString& title, int commandId, bool threeD);
  void BuildCommandFields();
};
