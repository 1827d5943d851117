#pragma once
// The tiling page: the pixel sizes, the tile table, the raster parameters and
// the devignetting pattern from which a folder of microscope tiles becomes one
// colour mosaic. Most of its buttons carry the histology page's ids and so
// reach the histology handlers, which act on the histology page's fields.

#include "ColourToGrey.h"
#include "GreyConversion.h"
#include "SectionPage.h"
#include "SectionTable.h"
#include "TexturedBox.h"
#include "TileMosaic.h"

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace arma {
template <typename eT>
class Col;
template <typename eT>
class Row;
template <typename eT>
class Mat;
}  // namespace arma

class vtkActor;
class vtkImageData;
class vtkLookupTable;
class vtkRenderer;
template <class T>
class vtkSmartPointer;

class HisPanel;
class HisPanel2D;
class wxGrid;
class wxGridEvent;
class MyCheckBox;
class MyComboBox;
class MyGrid;
class MyStatusBar;
class wxRichTextCtrl;
class wxScrolledWindow;
class wxSpinCtrl;
class wxTextCtrl;
class wxToggleButton;

class TilingPanel : public wxPanel {
public:
  explicit TilingPanel(wxWindow* parent);
  ~TilingPanel() override;

  // The eight "Tiling parameters" fields as numbers (C-library rules; text
  // without a number reads as 0).
  TileRaster GetTileRaster() const;

  // Stores the direction as the current one and as the initial copy.
  void SetColourToGreyDirection(const ColourToGreyDirection& direction);

  // ---- the table: folder scan, list files, column fitting ----
  void OnOpenFolderGrid(wxCommandEvent& event);
  void OnLoadGrid(wxCommandEvent& event);
  void OnSaveListFile(wxCommandEvent& event);
  void OnLoadFolder(wxCommandEvent& event);
  void OnLoadListFile(wxCommandEvent& event);
  void OnSelectPatternFile(wxCommandEvent& event);
  void OnGridChanged(wxGridEvent& event);
  void resizeColumn(int col);

  // ---- the mosaic (TilingPanelMosaic.cpp) ----
  // Reads and corrects every tile of the table, builds one transform per row
  // and gives the mosaic and its mask their geometry and start values. 0 when
  // the mosaic can be blended; otherwise the reason has been printed and the
  // two images are not to be used.
  int LoadHistologyImages2D(MosaicVolume* colour, MosaicMask* mask);
  // Feathers the loaded tiles into slice 0 of the mosaic; rows without a
  // usable tile are left out and counted in the output pane.
  void BlendTiles(MosaicVolume* colour, MosaicMask* mask, int* range, bool colourCorrection);
  void FixTiles(MosaicVolume* colour);
  void setPattern();
  void removePattern(ColourPicture2D* tile);
  void adjustLuminance(ColourPicture2D* tile, float offset, float scale);
  static void RGB2HSL(float r, float g, float b, float& h, float& s, float& l);

  // ---- copies of the histology page's table, colour and stack routines ----
  // They work on this page's own table, tiles and transforms (TilingPanelTable.cpp,
  // TilingPanelColour.cpp).
  static std::string convert(double value);
  // The histology page's tile search and one-placement score, and its
  // deformable registration of two grey image files, on this page's tiles.
  double RigidRegistrationAndWriteTransforms2D(int fixed, int moving, int stepsX, int stepsY, int stepsRotation,
                                               float translationStep, float rotationStep, int startMode,
                                               float smoothing, bool average);
  double GetSimilarityValue(int fixed, int moving, int stepsX, int stepsY, int stepsRotation, float translationStep,
                            float rotationStep, int placement, float smoothing, bool average);
  int DeformableRegistration(const char* fixedName, const char* movingName, const char* forwardName,
                             const char* inverseName, float workingSpacing, int radius, int levels, float sigma,
                             int iterations, int updateFieldVariance, int totalFieldVariance, char* checkFixed,
                             char* checkMoving, char* checkResampled, char* checkResampledInverse);
  // Throws std::out_of_range for a row without an entry in tileTransforms.
  void SetTransformation(int row);
  void SetAllTransformations();
  void ClearAllTransforms();
  // Places every row on the raster of the "Tiling parameters" fields.
  void ResetGrid();
  // A tile changes places with its neighbour above or below, together with
  // its transforms, luminance, tile picture and colour slice.
  void MoveSliceUp(int row, MosaicVolume* volume);
  void MoveSliceDown(int row, MosaicVolume* volume);
  // Only reports the pending cell change; it is not bound to the table.
  void OnGridChanging(wxGridEvent& event);
  static void RecalculateGridSize(wxGrid* grid, int columns);
  // Row `row` takes the texts of the row below.
  void DeleteSlice(int row);

  static void HSL2RGB(float h, float s, float l, float& r, float& g, float& b);
  static void RGBtoHSV2(float& r, float& g, float& b, float& h, float& s, float& v);
  static void HSVtoRGB2(float& r, float& g, float& b, float& h, float& s, float& v);
  static void RGBToHSV(float r, float g, float b, float* h, float* s, float* v);
  static void HSVToRGB(float h, float s, float v, float* r, float* g, float* b);
  static float GetHue(const itk::RGBPixel<unsigned char>* pixel);
  static float GetLightness(const itk::RGBPixel<unsigned char>* pixel);
  static void GetBackgroundColor(ColourPicture2D* section, itk::RGBPixel<unsigned char>& colour);
  // Throws std::logic_error for weights of other than three elements.
  static float GetColorValue(arma::Col<double>& weights, itk::RGBPixel<unsigned char>* pixel);
  static double median(std::vector<int> values);
  static void insertion_sort(float* values, int n);
  static void insertion_sort(double* values, int n);
  static double cubicInterpolate(double* p, double x);

  // ---- the stack's displacement fields (SectionStackFields.cpp) ----
  using FieldPointer = itk::SmartPointer<itk::Image<itk::Vector<float, 2>, 2>>;
  // One relaxation pass over sections first..last with K neighbours a side;
  // false, with the reason in the output pane, when a section stopped it.
  bool ApplyDeformations(MosaicVolume* colour, int first, int last, int neighbours, bool apply, bool fromFile);
  bool Resample(MosaicVolume* colour, bool fromFile);
  static void AverageDisplacementFields(float w, std::vector<FieldPointer>* a, std::vector<FieldPointer>* b,
                                        int countA, int countB, FieldPointer output);
  static void AverageDisplacementFields(float w, SectionField* source, SectionField* target);
  bool UpSampleDeformableDenoised(MosaicVolume* input, MosaicVolume* output);
  // With the four-section option and the merge measure.
  bool UpSampleDeformable(MosaicVolume* input, MosaicVolume* output);
  bool UpSampleSimple(MosaicVolume* input, MosaicVolume* output);
  bool InterpolatingSlice(MosaicVolume* colour, int s);
  bool UpSample(MosaicVolume* colour, MosaicMask* mask);
  static bool isNumber(std::string text);

  static arma::Mat<double> vec2mat(std::vector<std::vector<double>>& samples);
  static double getDistance(arma::Row<double> a, arma::Row<double> b);
  static double which_is_nearest(std::vector<arma::Row<double>>& centres, arma::Row<double> x);
  static double getDistortionFunction(arma::Mat<double> data, std::vector<std::vector<int>>& members,
                                      std::vector<arma::Row<double>>& centres);
  static double kmeans(std::vector<std::vector<double>>& samples, int k, std::vector<arma::Row<double>>& centres);

  // Bounds (xmin, xmax, ymin, ymax) of all placed tiles, each sized as the
  // first, or of one row's tile; unchanged, with a message, without a tile.
  void getBounds(float* bounds);
  void getBounds(float* bounds, int row);
  void GetCumulativeHistogram(MosaicVolume* colour, double* histogram, int slice, int channel);
  // Matches a slice to the page's reference histograms.
  void NormalizeColorsSlice(MosaicVolume* colour, int slice);
  // Takes the reference slice's histograms and matches every slice to them;
  // false, nothing changed, for a reference outside the stack.
  bool NormalizeColors(MosaicVolume* colour, MosaicMask* mask, int referenceSlice);
  std::array<std::array<double, 256>, 3> referenceHistograms{};
  // The work-folder files n.vtk, n.tfm and n.mha of every slice; false after
  // the first file that could not be written.
  bool WriteSlicesRGB(wxString folder, MosaicVolume* colour, MosaicMask* mask);
  // The same with n.vtk the grey projection onto this page's "Vector:" fields.
  bool WriteSlices(wxString folder, MosaicVolume* colour, MosaicMask* mask);
  void EqualizeHistograms(MosaicVolume* colour, double* source, double* reference, int slice, int channel);
  // Luminance fit of `tile` against the overlapping `reference` tile.
  void UpdateLuminance(int reference, int tile, bool average);
  void GetLuminanceRange();
  static void ComputeMinMax(itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* mask, unsigned char& minimum,
                            unsigned char& maximum);
  static void GetMask(itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* mask);
  // Take one tile out of the blended mosaic, or put it back.
  void RemoveTile(MosaicVolume* colour, MosaicMask* mask, int tile);
  void AddTile(MosaicVolume* colour, MosaicMask* mask, int tile);
  // Every voxel to hue, saturation and lightness bytes, and back.
  void Convert(MosaicVolume* colour);
  void ConvertBack(MosaicVolume* colour);
  // The volume-rendering presets' grey volume from the mosaic or from a grey
  // volume, printed into this page's output pane.
  void ConvertForVolumeRendering(MosaicVolume* colour, itk::Image<float, 3>* grey, MosaicMask* mask, wxString name,
                                 float sigma, float lowerLightness, float upperLightness);
  void ConvertForVolumeRenderingGrayscale(itk::Image<float, 3>* grey, MosaicMask* mask, wxString name, float sigma,
                                          float lowerLightness, float upperLightness);
  void ConvertForVolumeRenderingChar(MosaicVolume* colour, itk::Image<unsigned char, 3>* grey, MosaicMask* mask,
                                     wxString name, float sigma, float lowerLightness, float upperLightness);
  void ConvertForVolumeRenderingGrayscaleChar(itk::Image<unsigned char, 3>* grey, MosaicMask* mask, wxString name,
                                              float sigma, float lowerLightness, float upperLightness);

  // The stack loader's copy: sizes the mosaic volume and mask from the
  // headers of the rows' files (rows whose header cannot be read are named and
  // left out of the size) and rebuilds every row's transforms and luminance; 0
  // when both volumes were allocated.
  int LoadHistologyImages(MosaicVolume* colour, MosaicMask* mask);
  // Pastes the stored tile of `row` through its transform into slice 0; the
  // voxels it does not cover keep what they held.
  void AddHistologyImagesToVolume(MosaicVolume* colour, MosaicMask* mask, int unused, int row, bool normalise);
  // Rebuilds the row's transforms from its cells and pastes it. Throws
  // std::out_of_range for a row without transforms.
  int LoadHistologySlice(itk::Image<float, 3>* grey, MosaicVolume* colour, MosaicMask* mask, int row);
  // Mask back to 1, then every row pasted in table order.
  void ReformatHistologyImages(MosaicVolume* colour, MosaicMask* mask, int* unused, bool normalise);

  // ---- grey conversion (TilingPanelColour.cpp) ----
  using RGBVolumeType = MosaicVolume;
  using GreyVolumeType = itk::Image<float, 3>;
  // By the mapping the hidden grey-mapping choice names; the projection onto
  // this page's "Vector:" fields; principal component 1 to 3; k-means rank.
  GreyConversionResult ConvertToGray(RGBVolumeType* colour, GreyVolumeType* grey);
  GreyConversionResult ConvertToGrayAngle(RGBVolumeType* colour, GreyVolumeType* grey);
  // Only the planes y = y0, x = x0 and z = z0.
  void ConvertToGrayAngle(RGBVolumeType* colour, GreyVolumeType* grey, int y0, int x0, int z0);
  GreyConversionResult ConvertToGrayPCA(RGBVolumeType* colour, GreyVolumeType* grey);
  GreyConversionResult ConvertToGrayKmeans(RGBVolumeType* colour, GreyVolumeType* grey, int k);
  void FindOptimalVector(RGBVolumeType* colour, int slice, double& polar, double& azimuth);

  // ---- colour seeds and label clean-up (TilingPanelLabels.cpp) ----
  static void AddToColorRange(float h, float s, float l, float& hueMin, float& saturationMin, float& lightnessMin,
                              float& hueMax, float& saturationMax, float& lightnessMax);
  static bool InColorRange(float h, float s, float l, float hueMin, float saturationMin, float lightnessMin,
                           float hueMax, float saturationMax, float lightnessMax);
  void UpdateColorRange(int n);
  void UpdateColorRangeFull();
  // Kept for its callers; it changes nothing.
  void ReplaceLastSeed(int x, int y, int z, int mode, int label, int red, int green);
  void UpdateMask(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z);
  void UpdateMaskThroughout(RGBVolumeType* colour, MosaicMask* mask);
  void UpdatePixel(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z, int label);
  void GrowSeed(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z, int label);
  void ExpandSeed(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z, int label);
  void Redo(RGBVolumeType* colour, MosaicMask* mask, int x, int y, int z);
  // One step of the region walk on this page's work stack: a voxel holding
  // `from` becomes `to`, is pushed and counted.
  void VisitPixel(MosaicMask* mask, int x, int y, int z, unsigned char from, unsigned char to, int& count);
  // Marks the seed's face-connected region 255, or clears it to 0 when its
  // size lies outside [minSize, maxSize]. A seed holding 255 changes nothing.
  void GetSizeFromSeed(MosaicMask* mask, int x, int y, int z, float maxSize, float minSize);
  // Clears the regions of `label` whose size lies outside [minSize, maxSize],
  // then says "Process completed." in the status bar.
  void ApplySizeConstraint(MosaicMask* mask, unsigned char label, float maxSize, float minSize);
  void FillHoles(MosaicMask* mask, unsigned char foreground);
  // Clears voxels of `label` with at most `maxCount` of the label around them.
  void MorphologicalOpening(RGBVolumeType* colour, MosaicMask* mask, int maxCount, int label);
  void FillHoles2D(itk::Image<unsigned char, 2>* mask, unsigned char foreground);


  // The stack's sections of the export range as JPEG pictures in `folder`,
  // asking (through `replaceExisting` when given) before replacing pictures.
  bool WriteSections(RGBVolumeType* colour, wxString folder, std::string& error,
                     const std::function<bool(const wxString& question)>& replaceExisting = nullptr);

  // ---- denoising a section from its warped neighbours (SectionPageDenoising.cpp) ----
  // One pair: the neighbours' pyramid files, per-channel median by the
  // measure; the page's field transform keeps the section's inverse field.
  bool Denoising1(RGBVolumeType* colour, int section, int first, int second);
  // Every inner section with the sections just below and above it.
  bool DenoisingOnePlace(RGBVolumeType* colour);
  // Two and three pairs: the candidate of median luminance is written whole.
  // Section `target` of `output` is written; `source` is the unchanged stack.
  bool Denoising2(RGBVolumeType* output, RGBVolumeType* source, int target, int k1, int k2, int k3, int k4);
  bool Denoising3(RGBVolumeType* output, RGBVolumeType* source, int target, int k1, int k2, int k3, int k4, int k5,
                  int k6);
  bool DenoisingTwoPlaces(RGBVolumeType* colour);
  bool DenoisingThreePlaces(RGBVolumeType* colour);
  // Each returns false, with the reason in the log pane, when a section lies
  // outside the stack or a file cannot be read; sections already done stay.

  // ---- controls (children of contentArea) ----
  wxScrolledWindow* contentArea = nullptr;
  wxTextCtrl* inputPixelSizeXText = nullptr;
  wxTextCtrl* inputPixelSizeYText = nullptr;
  wxTextCtrl* outputPixelSizeXText = nullptr;
  wxTextCtrl* outputPixelSizeYText = nullptr;
  MyComboBox* spacingPresetCombo = nullptr;  // its value is read by nothing
  MyComboBox* imageTypeCombo = nullptr;
  MyGrid* sectionGrid = nullptr;
  wxTextCtrl* tilesXText = nullptr;
  wxTextCtrl* tilesYText = nullptr;
  wxTextCtrl* separationXText = nullptr;
  wxTextCtrl* separationYText = nullptr;
  wxTextCtrl* borderXText = nullptr;
  wxTextCtrl* borderYText = nullptr;
  wxTextCtrl* offsetXText = nullptr;
  wxTextCtrl* offsetYText = nullptr;
  MyCheckBox* blendTilesCheck = nullptr;
  MyCheckBox* showSelectedCheck = nullptr;
  MyCheckBox* usePatternCheck = nullptr;
  wxTextCtrl* patternFileText = nullptr;
  wxTextCtrl* translateStepText = nullptr;
  wxTextCtrl* rotateStepText = nullptr;
  wxSpinCtrl* sectionSpin = nullptr;
  wxTextCtrl* vectorRedText = nullptr;
  wxTextCtrl* vectorGreenText = nullptr;
  wxTextCtrl* vectorBlueText = nullptr;
  wxToggleButton* vectorAdjustToggle = nullptr;

  // Per-tile luminance, one entry per table row; at least 1000 entries.
  std::vector<float> luminanceIntercept;
  std::vector<float> luminanceSlope;

  // ---- rigid alignment and transform composition, as on the histology page
  // but over this page's tiles, transforms and reference row (SectionRigidAlignment.cpp) ----
  bool GetTransform(TileTransform::Pointer target, int i, int j);
  int CalcTransformsAll(RGBVolumeType* colour, int levels);
  int CalcTransformsReference(RGBVolumeType* colour, int levels);
  int CalcTransformsAll2(RGBVolumeType* colour, int levels);
  bool RigidRegistration(itk::Image<float, 2>* fixed, itk::Image<float, 2>* moving,
                         itk::SmartPointer<TileTransform> transform, int levels, float sigma);
  bool AlignHistologyImages(RGBVolumeType* stack, int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8,
                            int n9, int n10, int n11, int n12, int n13, int n14, int n15, int n16, int target);
  bool AlignHistologyImagesAndGetTransform(RGBVolumeType* stack, int n1, int n2, int n3, int n4, int n5, int n6,
                                           int n7, int n8, int n9, int n10, int n11, int n12, int n13, int n14,
                                           int n15, int n16, int target);
  TileTransform::Pointer RigidRegistrationAndWriteTransforms(int fixed, int moving, float pixelSize, int levels,
                                                             float sigma, int iterations, float learningRate,
                                                             float minimumStepLength);

  // ---- the last mosaic load: entry i belongs to table row i ----
  std::vector<ColourPicture2D::Pointer> tiles;  // null for a row without a readable tile
  std::vector<TileTransform::Pointer> tileTransforms;
  std::vector<TileTransform::Pointer> loadTimeTransforms;  // kept beside, read by nothing
  LightnessPattern pattern;
  int referenceRow = 0;
  int tileCount = 0;
  BlendAccumulators blendSums;  // held only while a blend or a tile edit runs
  std::vector<ColourPicture2D::Pointer> tilesOutOfMosaic;

  // ---- colour-to-grey direction (radians), set by the main window ----
  double vectorTheta = 0.0;
  double vectorPhi = 0.0;
  double vectorTheta0 = 0.0;
  double vectorPhi0 = 0.0;
  // Mean red, green and blue of the last principal-component grey conversion;
  // empty until one has run.
  std::vector<float> meanColour;

  // The page's copy of the colour-normalisation switch; the main window
  // switches it off right after building the page.
  bool normalizeColors = true;

  wxBitmap arrowLeftBitmap, arrowRightBitmap, arrowUpBitmap, arrowDownBitmap;

  // ---- links set by the main window after construction ----
  wxRichTextCtrl* logTarget = nullptr;
  MyStatusBar* statusBar = nullptr;
  HisPanel* histologySettings = nullptr;
  HisPanel2D* histology2DSettings = nullptr;
  // The histology page's "Work folder:" field: one work folder per session.
  wxTextCtrl* workFolderText = nullptr;

  // The page's stack state and controls as the shared stack routines see them.
  SectionPage Page();

  // ---- hidden choices of the stack routines, with the histology page's defaults ----
  MyComboBox* levelsCombo = nullptr;        // "1"
  MyComboBox* measureCombo = nullptr;       // "RGB median"
  MyComboBox* grayConversionCombo = nullptr;  // "2-means"
  MyCheckBox* fourSectionCheck = nullptr;   // unchecked

  // ---- further stack state read by the shared stack routines ----
  BlendPlane::Pointer tileWeightMap;
  int firstSectionIndex = 0;
  int lastSectionIndex = 0;
  std::array<unsigned char, 3> backgroundColour{{0, 0, 0}};
  std::array<unsigned char, 3> brightFieldBackground{{255, 255, 255}};
  ColourSeeds colourSeeds;
  std::array<unsigned char, 256> valueMap = IdentityValueMap();
  // Faces 4 and 5 of the tiling page's box are lit when built.
  TexturedBox texturedBox{true};
  itk::SmartPointer<SectionFieldTransform> fieldTransform;
  SectionField::Pointer forwardField;
  SectionField::Pointer inverseField;
  QuickSort quickSort;
  float minLightness = 1000000.0f;
  float maxLightness = 0.0f;

private:
  void BuildHiddenStackChoices(wxSizer* column);
  void BuildFileListBox(wxSizer* column);
  void BuildDevignettingBox(wxSizer* column);
  void BuildSliceBox(wxSizer* column);
  void BuildColourBox(wxSizer* column);
};
