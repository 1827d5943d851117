#pragma once
// The Measure page: the label to measure, the measures to run and their HTML
// results. The page only builds controls; its buttons reach the main window's
// measure handlers by id, and the measures read the page's fields.

#include "Morphometry.h"

#include <itkImage.h>

#include <vtkSmartPointer.h>

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/string.h>

#include <array>
#include <cstdint>
#include <functional>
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
class vtkMatrix4x4;
class vtkPoints;
class vtkRenderer;
class vtkXYPlotActor;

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
  // A CT value typed by the user and the density it converts to.
  wxTextCtrl* calibrationHUText = nullptr;
  wxTextCtrl* calibrationBMDText = nullptr;
  // Density = slope * CT value + intercept from the three fields above, shown with six decimals.
  void ConvertHUToBMD(wxCommandEvent& event);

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
  // A run that takes more than a moment shows its progress with a Cancel
  // button; a cancelled run changes nothing and returns false.
  bool Thickness(itk::Image<unsigned char, 3>* mask, itk::Image<float, 3>* map, double& mean, double& sd,
                 bool thickness, int label);
  // The measure itself, with the progress and Cancel of Thickness.
  morphometry::ThicknessResult RunThickness(itk::Image<unsigned char, 3>* mask, bool thickness, int label);
  // Asked with the percentage done while a thickness runs, before the
  // progress window; false stops the run. Left empty by the program.
  std::function<bool(int)> thicknessProgress;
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

  // ---- Tissue measures that no control offers (MeasureTissue.cpp) ----

  // Seeded region walk over face neighbours (SeededRegion.h), on the panel's work stack.
  void VisitPixel(itk::Image<unsigned char, 3>* mask, int x, int y, int z, unsigned char match,
                  unsigned char value, int& counter);
  int GetSizeFromSeed(itk::Image<unsigned char, 3>* mask, int x, int y, int z, float maxSize, float minSize,
                      unsigned char marker);
  std::vector<std::array<std::int64_t, 3>> workStack;

  // Surface of label a (and b with includeB), its vertices marked where the
  // voxel behind holds label b, smoothed with the smoothing inputs; deep-copied into `output`.
  void GetSurface(itk::Image<unsigned char, 3>* mask, vtkPolyData* output, int labelA, int labelB, bool includeB);
  // Osteoid colours as the surface's point scalars; replaces osteoidVertexFlags.
  void SetOsteoidColors(vtkSmartPointer<vtkPolyData> surface, itk::Image<unsigned char, 3>* mask, int osteoid);
  // Each shows the chosen tissue label's palette swatch on its button.
  void OnLabelChangedOsteoid(wxCommandEvent& event);
  void OnLabelChangedAdipose(wxCommandEvent& event);
  void OnLabelChangedOsteocytes(wxCommandEvent& event);
  void OnCollapsiblePaneExpanded(wxCommandEvent& event);
  MyBitmapButton* osteoidSwatch = nullptr;     // beside labelCombo2
  MyBitmapButton* adiposeSwatch = nullptr;     // beside labelCombo3
  MyBitmapButton* osteocytesSwatch = nullptr;  // beside labelCombo4

  // Closed surface around the non-zero voxels of `map`, each vertex carrying
  // the map value behind it (replaces osteoidVertexFlags), and their range.
  void GetDistanceSurface(itk::Image<float, 3>* map, vtkPolyData* output, float& minimum, float& maximum);
  void SetDistanceColors(vtkSmartPointer<vtkPolyData> surface, itk::Image<float, 3>* map, float& minimum,
                         float& maximum);

  // Tissue volumes and ratios, lacunae (value 6), adipocytes (values 9 and
  // up, one per value), bone surfaces and connectivity of the tissue labels,
  // printed and shown in parameterResultTexts.
  void Measure3DParameters(itk::Image<unsigned char, 3>* mask, int bone, int osteoid, int adipose);
  std::array<wxTextCtrl*, 23> parameterResultTexts{};  // in the order the routine computes them
  std::array<double, 10> tissueVolumes{};  // total, bone, bone+osteoid, osteoid, zero, adipose, four ratios
  int lacunaCount = -1;
  double lacunaDensity = -1.0;
  std::vector<int> adipocyteCounts;  // voxels of each adipocyte reported, in order
  double adipocyteRadius = -1.0;
  double BS = -1.0, OS = -1.0, MdS = -1.0;  // square world units / 1e6 (mm² from µm)
  double OSBS = -1.0, BSTV = -1.0, MdSTV = -1.0, MdSMdV = -1.0;
  double ConnD = -1.0;
  vtkSmartPointer<vtkPolyData> boneSurface;   // the bone label alone
  vtkSmartPointer<vtkPolyData> unionSurface;  // bone and osteoid, grown by 1

  // Star volumes and fractal dimension of X-Y slice `slice` (MeasureSlice2D.cpp).
  double StarVolume2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, bool inside, int slice, int label);
  double MarrowStarVolume2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, int slice, int label);
  double BoneStarVolume2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, int slice, int label);
  double BoneStarVolume(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, int label);
  float FractalDimension2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, int slice, int label);
  double marrowStarVolume = -1.0;
  double boneStarVolume = -1.0;
  wxTextCtrl* fractalDimensionText = nullptr;
  wxTextCtrl* marrowStarVolumeText = nullptr;
  wxTextCtrl* boneStarVolumeText = nullptr;

  // Degree of anisotropy of the label by the mean intercept length in 100
  // directions and an ellipsoid fit; appends "Degree of anisotropy: " and the
  // value ("%.3e") with "<br>" to the report (MeasureAnisotropy3D.cpp).
  double MeasureAnisotropy(itk::Image<unsigned char, 3>* mask, vtkRenderer* unused, int label, wxString& report);
  // Appends +-d MIL of every direction with an intercept; returns the sum of the MILs.
  double AddMILs(itk::Image<unsigned char, 3>* mask, vtkPoints* points, int label);
  // The rotation that turns s onto t (identity for parallel or opposite vectors).
  void GetTransformFromVectors(const double* s, const double* t, vtkMatrix4x4* matrix);
  // The turn about z that takes the direction of (s0, s1) onto that of (t0, t1), with its sense.
  void GetTransformFromVectors2D(const double* s, const double* t, vtkMatrix4x4* matrix);
  // World length of the run of the label (inside) or of other values from
  // `start` along the unit direction; -1 when the run reaches the image's end.
  double interceptLength(itk::Image<unsigned char, 3>* mask, const double* start, const double* direction,
                         bool inside, int label);

  // Bone volume fraction from the grey histogram alone, with the histogram
  // and fitted curves plotted over `renderer` (MeasureHistogramFit.cpp).
  void BVF(itk::Image<float, 3>* image, vtkRenderer* renderer);
  // The model curves for bins 0 ... bins - 1 (mixing term of the second or
  // first form); returns the largest sum of the two Gaussians.
  float GetHistogram(float m1, float s1, float k1, float m2, float s2, float k2, float v, float k12, int bins);
  float GetHistogram(float m1, float s1, float k1, float m2, float s2, float k2, float k12, int bins);
  // The image histogram over its plain value range.
  void GetHistogram(itk::Image<float, 3>* image, int bins);
  std::vector<float> firstGaussianCurve, secondGaussianCurve, mixingCurve, imageHistogram;
  vtkSmartPointer<vtkXYPlotActor> bvfPlot;
  wxTextCtrl* bvfBinsText = nullptr;  // the number of bins; the fraction goes to bvfResultText

private:
  void BuildLabelRow();
  void FillLabelChoices(wxBitmapComboBox* combo);
  void BuildGroup(const wxString& title, int commandId, bool threeD);
  void BuildCommandFields();
};
