#pragma once
// The histology page: the parameters of the serial-section commands, the
// section table, and the section-stack state those commands share. The page
// computes nothing itself beyond its table's upkeep; its controls are read by
// the main window's histology handlers each time they run.

#include "ColourToGrey.h"
#include "GreyConversion.h"
#include "QuickSort.h"
#include "SectionPage.h"
#include "SectionTable.h"
#include "TexturedBox.h"
#include "TileBlending.h"

#include <itkEuler2DTransform.h>

#include <functional>
#include <itkImage.h>
#include <itkRGBPixel.h>

#include <wx/bitmap.h>
#include <wx/string.h>
#include <wx/panel.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace arma {
template <typename eT>
class Col;
}  // namespace arma

class vtkActor;
class vtkImageData;
class vtkLookupTable;
class vtkRenderer;
template <class T>
class vtkSmartPointer;

class HisPanel;
class HisPanel2D;
class MyCheckBox;
class MyComboBox;
class MyGrid;
class MyStatusBar;
class TilingPanel;
class wxCheckBox;
class wxGrid;
class wxGridEvent;
class wxRichTextCtrl;
class wxScrolledWindow;
class wxSpinCtrl;
class wxTextCtrl;
class wxToggleButton;

class HistologyPanel : public wxPanel {
public:
  using TransformType = itk::Euler2DTransform<double>;

  explicit HistologyPanel(wxWindow* parent);
  ~HistologyPanel() override;

  // Section table upkeep.
  // Fits column `col` of the section table to its texts (widest + 5 pixels, at least 10).
  void resizeColumn(int col);
  // After the user edited a cell: re-fits "Nr" and "Intercept", nothing else.
  void OnGridChanged(wxGridEvent& event);
  void OnMouseEnter(wxMouseEvent& event);
  // Places every row on the tile raster: translation and centre cells, and the
  // row's section transform (rows without a transform get a new one).
  void ResetGrid(const TileRaster& raster = TileRaster());
  // The closing step of the list and folder loaders: one new section transform
  // and load-time transform per row, and the row's luminance slope and intercept.
  void RebuildSectionTransforms();

  // ---- section lists, folder scans and pattern image (HandleSectionLists.cpp) ----
  void OnSaveListFile(wxCommandEvent& event);
  void OnLoadListFile(wxCommandEvent& event);
  void OnLoadGrid(wxCommandEvent& event);
  void OnLoadFolder(wxCommandEvent& event);
  void OnOpenFolderGrid(wxCommandEvent& event);
  void OnSelectPatternFile(wxCommandEvent& event);

  // Fills the input and output pixel-size fields from the preset of that name;
  // false (nothing changed) for a name that is no preset.
  bool ApplySpacingPreset(const wxString& presetName);

  // The direction of the three "Vector:" fields as they read now.
  ColourToGreyDirection VectorFieldDirection() const;
  // Stores the direction as the current one and as the initial (drag start) copy.
  void SetColourToGreyDirection(const ColourToGreyDirection& direction);

  // ---- controls (children of scrolledArea) ----
  wxScrolledWindow* scrolledArea = nullptr;
  wxTextCtrl* inputPixelSizeXText = nullptr;  // hidden, placed in no row
  wxTextCtrl* inputPixelSizeYText = nullptr;  // hidden, placed in no row
  wxTextCtrl* outputPixelSizeXText = nullptr;
  wxTextCtrl* outputPixelSizeYText = nullptr;
  wxTextCtrl* outputSliceSpacingText = nullptr;
  MyComboBox* spacingPresetCombo = nullptr;   // hidden
  MyComboBox* imageTypeCombo = nullptr;       // "Bright field" or "Dark field", read by its text
  MyGrid* sectionGrid = nullptr;
  MyCheckBox* usePatternCheck = nullptr;      // hidden
  wxTextCtrl* patternFileText = nullptr;      // hidden
  wxTextCtrl* translateStepText = nullptr;
  wxTextCtrl* rotateStepText = nullptr;       // degrees
  wxSpinCtrl* sectionSpin = nullptr;
  wxTextCtrl* vectorRedText = nullptr;
  wxTextCtrl* vectorGreenText = nullptr;
  wxTextCtrl* vectorBlueText = nullptr;
  wxToggleButton* vectorAdjustToggle = nullptr;
  wxTextCtrl* workFolderText = nullptr;
  MyComboBox* rigidLevelsCombo = nullptr;
  MyCheckBox* cumulativeCheck = nullptr;      // hidden
  MyComboBox* deformableLevelsCombo = nullptr;
  wxTextCtrl* refineSlicesText = nullptr;
  MyCheckBox* overwriteCheck = nullptr;       // hidden
  MyCheckBox* colorCorrectionCheck = nullptr; // hidden
  MyComboBox* denoiseWindowCombo = nullptr;   // hidden
  MyComboBox* upsamplingMeasureCombo = nullptr;  // hidden
  // The tiling page has a "show selected" box; this page never builds one, and
  // readers treat the empty slot as unchecked.
  wxCheckBox* showSelectedCheck = nullptr;

  // ---- colour-to-grey direction (radians) ----
  double vectorTheta = 0.0;   // polar angle from the blue axis
  double vectorPhi = 0.0;     // azimuth in the red-green plane
  double vectorTheta0 = 0.0;  // drag start copies, taken when "Adjust" is pressed
  double vectorPhi0 = 0.0;

  // ---- section stack: row i of the table is section i and slice i ----
  int sectionCount = 0;
  std::vector<TransformType::Pointer> sectionTransforms;
  std::vector<TransformType::Pointer> loadTimeTransforms;
  // One entry per row; they hold at least 1000 entries and grow with the table.
  std::vector<float> luminanceSlope;
  std::vector<float> luminanceIntercept;
  int firstSectionIndex = 0;
  int lastSectionIndex = 0;
  int referenceTileIndex = 0;

  // Normalise the colours of sections as they are loaded; the main window
  // switches it off right after building the page, as do the grid reset and
  // the list loads.
  bool normalizeColors = true;

  wxBitmap arrowLeftBitmap, arrowRightBitmap, arrowUpBitmap, arrowDownBitmap;
  wxBitmap settingsBitmap;  // loaded, shown by no control
  QuickSort quickSort;

  // ---- links set by the main window after construction ----
  wxRichTextCtrl* logTarget = nullptr;   // output pane for the page's redirected output
  MyStatusBar* statusBar = nullptr;      // gauge of the long table operations
  const TilingPanel* tilingPage = nullptr;  // the raster fields of the tile-grid loaders
  HisPanel* histologySettings = nullptr; // the settings window's "3D Histology" page
  HisPanel2D* histology2DSettings = nullptr;  // the settings window's "2D Histology" page

  // The page's stack state and controls as the shared stack routines see them.
  SectionPage Page();

  // ---- further stack state read by the shared stack routines ----
  // Stack pixels no section covers; mosaic pixels no tile covers in dark field.
  std::array<unsigned char, 3> backgroundColour{{0, 0, 0}};
  // Mosaic pixels no tile covers while "Image type:" is "Bright field".
  std::array<unsigned char, 3> brightFieldBackground{{255, 255, 255}};
  ColourSeeds colourSeeds;
  // Entry v: the value a channel value v becomes after histogram equalisation.
  std::array<unsigned char, 256> valueMap = IdentityValueMap();
  LightnessPattern lightnessPattern;
  itk::SmartPointer<SectionFieldTransform> fieldTransform;
  SectionField::Pointer forwardField;
  SectionField::Pointer inverseField;

  // ---- section stack operations (SectionStack.cpp) ----
  using RGBVolumeType = itk::Image<itk::RGBPixel<unsigned char>, 3>;
  static void RGB2HSL(float r, float g, float b, float& h, float& s, float& l);
  static void HSL2RGB(float h, float s, float l, float& r, float& g, float& b);
  static void RGBtoHSV2(float& r, float& g, float& b, float& h, float& s, float& v);
  static void HSVtoRGB2(float& r, float& g, float& b, float& h, float& s, float& v);
  static float GetLightness(const itk::RGBPixel<unsigned char>* pixel);
  // The five transform cells of `row` from its section transform.
  void SetTransformation(int row);
  void SetAllTransformations();
  void ClearAllTransforms();
  // Reads the pair transform of fixed section i onto moving section j from the
  // work folder; the target is left as it was when the file cannot be used.
  bool GetTransform(TransformType::Pointer target, int i, int j);
  // Composes the section transforms from the pair files of the work folder;
  // returns how many pair files could not be read (those pairs are left out).
  int CalcTransformsAll(RGBVolumeType* colour, int levels);
  // The same from the reference section's neighbours on both sides, for the
  // reference alone ("skipping reference" when it lacks some), and outward
  // from it for every other section. Only the transform list changes.
  int CalcTransformsReference(RGBVolumeType* colour, int levels);
  int CalcTransformsAll2(RGBVolumeType* colour, int levels);

  // ---- rigid alignment of sections (SectionRigidAlignment.cpp) ----
  // Registers `moving` onto `fixed` in place on `transform` (its centre kept)
  // with the "3D Histology" settings; false when the run failed.
  bool RigidRegistration(itk::Image<float, 2>* fixed, itk::Image<float, 2>* moving,
                         itk::SmartPointer<TransformType> transform, int levels, float sigma);
  // Aligns section `target` of the stack with neighbours n16, n15, ... (see
  // AlignWithNeighbours): the first resets its transform, the second corrects
  // it by the trimmed mean of the results. False when nothing changed.
  bool AlignHistologyImages(RGBVolumeType* stack, int n1, int n2, int n3, int n4, int n5, int n6, int n7, int n8,
                            int n9, int n10, int n11, int n12, int n13, int n14, int n15, int n16, int target);
  bool AlignHistologyImagesAndGetTransform(RGBVolumeType* stack, int n1, int n2, int n3, int n4, int n5, int n6,
                                           int n7, int n8, int n9, int n10, int n11, int n12, int n13, int n14,
                                           int n15, int n16, int target);
  // Section `moving` of the work folder onto section `fixed` on a working
  // grid of pixel size `pixelSize`; the rigid result, or null after a report.
  TransformType::Pointer RigidRegistrationAndWriteTransforms(int fixed, int moving, float pixelSize, int levels,
                                                             float sigma, int iterations, float learningRate,
                                                             float minimumStepLength);
  // Writes every slice, its transform and its mask slice into the work folder
  // (`folder` ends in "/") for the registration threads; false after the first
  // file that could not be written (reported on the standard error stream).
  bool WriteSlicesRGB(wxString folder, RGBVolumeType* colour, itk::Image<unsigned char, 3>* mask);
  // Colour normalisation of every slice to the reference slice's histograms;
  // false, with a message and nothing changed, for a reference outside the stack.
  bool NormalizeColors(RGBVolumeType* colour, int referenceSlice);
  void NormalizeColorsSlice(RGBVolumeType* colour, int slice);
  void GetCumulativeHistogram(RGBVolumeType* colour, double* histogram, int slice, int channel);
  std::array<std::array<double, 256>, 3> referenceHistograms{};

  // ---- loading sections into the colour volume, moves and tiles (SectionStackLoading.cpp) ----
  using MaskVolumeType = itk::Image<unsigned char, 3>;
  using PictureType = itk::Image<itk::RGBPixel<unsigned char>, 2>;
  // Sizes, allocates and fills both images from the table; 0 on success,
  // otherwise the images are untouched and the reason is in the output pane.
  int LoadHistologyImages(RGBVolumeType* colour, MaskVolumeType* mask);
  void ReformatHistologyImages(RGBVolumeType* colour, MaskVolumeType* mask);
  void AddHistologyImagesToVolume(RGBVolumeType* colour, MaskVolumeType* mask, int row);
  // Rebuilds the transform of `row` from its cells and re-adds the section.
  void LoadHistologySlice(RGBVolumeType* colour, MaskVolumeType* mask, int row);
  static void GetBackgroundColor(PictureType* picture, itk::RGBPixel<unsigned char>& colour);
  // Exchange a section with its neighbour: table texts, transform entries,
  // luminance entries, colour slices and (when given) mask slices.
  void MoveSliceUp(int row, RGBVolumeType* colour, MaskVolumeType* mask = nullptr);
  void MoveSliceDown(int row, RGBVolumeType* colour, MaskVolumeType* mask = nullptr);
  // Table row, transform entry and luminance entries of one section.
  void RemoveSection(int row);
  void InsertEmptySection(int after);

  // The rows as tiles of one mosaic in slice 0; tile picture k belongs to row k.
  void BlendTiles(RGBVolumeType* colour, MaskVolumeType* mask, int* sliceRange, bool flag);
  void FixTiles(RGBVolumeType* colour);
  // Min x, max x, min y, max y of all rows' tiles, or of one row's tile.
  void getBounds(float* bounds);
  void getBounds(float* bounds, int row);
  std::vector<PictureType::Pointer> tilePictures = std::vector<PictureType::Pointer>(200);
  // Places tile `moving` against tile `fixed` by a grid search of rigid poses
  // (TileRegistration) and writes the result into its transform and table row;
  // returns the best score. Throws std::out_of_range for a tile without
  // transform or picture slot, std::invalid_argument for an empty picture.
  double RigidRegistrationAndWriteTransforms2D(int fixed, int moving, int stepsX, int stepsY, int stepsRotation,
                                               float translationStep, float rotationStep, int startMode,
                                               float smoothing, bool average);
  // The score of one placement of tile `moving` against tile `fixed` (start
  // mode 1, 2 or the stored transforms; the search arguments are not read).
  // Prints tile `moving`'s transform; throws as the search does.
  double GetSimilarityValue(int fixed, int moving, int stepsX, int stepsY, int stepsRotation, float translationStep,
                            float rotationStep, int placement, float smoothing, bool average);
  // Deformable registration of two grey image files (RegisterPairFiles): 0 on
  // success, 1 on failure. Reads and changes nothing of the page.
  int DeformableRegistration(const char* fixedName, const char* movingName, const char* forwardName,
                             const char* inverseName, float workingSpacing, int radius, int levels, float sigma,
                             int iterations, int updateFieldVariance, int totalFieldVariance, char* checkFixed,
                             char* checkMoving, char* checkResampled, char* checkResampledInverse);
  BlendAccumulators blendSums;  // held only while a blend or a tile edit runs
  std::vector<PictureType::Pointer> tilesOutOfMosaic;
  BlendPlane::Pointer tileWeightMap;
  // Takes one tile's contribution out of the blended mosaic, or puts it back
  // (with its current transform), and rewrites the part of slice 0 the tile
  // can reach. The mask is not read.
  void RemoveTile(RGBVolumeType* colour, MaskVolumeType* mask, int tile);
  void AddTile(RGBVolumeType* colour, MaskVolumeType* mask, int tile);

  // ---- tile lightness (the page's pattern-file field and luminance arrays) ----
  void setPattern();
  void removePattern(PictureType::Pointer tile);
  void adjustLuminance(PictureType::Pointer tile, float intercept, float slope);
  // Fits tile `tile`'s lightness to the corrected lightness of the overlapping
  // `reference` tile and stores it (averaged with the stored one on request).
  void UpdateLuminance(int reference, int tile, bool average);
  void GetLuminanceRange();
  static void ComputeMinMax(itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* mask, unsigned char& minimum,
                            unsigned char& maximum);
  // Remaps one channel (0 red, 1 green, any other blue) of one slice so that
  // its cumulative histogram follows `reference`; keeps the value map.
  void EqualizeHistograms(RGBVolumeType* colour, double* source, double* reference, int slice, int channel);
  // Smallest and largest corrected lightness seen by adjustLuminance.
  float minLightness = 1000000.0f;
  float maxLightness = 0.0f;

  // ---- single colours and the stack in HSL bytes ----
  static void RGBToHSV(float r, float g, float b, float* h, float* s, float* v);
  static void HSVToRGB(float h, float s, float v, float* r, float* g, float* b);
  static float GetHue(const itk::RGBPixel<unsigned char>* pixel);
  static bool InColorRange(float h, float s, float l, float hueLower, float saturationLower, float lightnessLower,
                           float hueUpper, float saturationUpper, float lightnessUpper);
  // Every voxel to the bytes of 255 x (hue, saturation, lightness), and back.
  void Convert(RGBVolumeType* colour);
  void ConvertBack(RGBVolumeType* colour);

  // ---- table and small 2-D helpers ----
  static void RecalculateGridSize(wxGrid* grid, int columns);
  void OnGridChanging(wxGridEvent& event);
  // Row `row` takes the texts of the row below; the table keeps its rows.
  void DeleteSlice(int row);
  void ReplaceLastSeed(int, int, int, int, int, int, int) {}
  static void GetMask(itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* mask);

  // ---- the stack as a 2-D tile set, grey export, plane grey and label opening ----
  // One slice per table row at the section bounds' extent; 0 when both
  // volumes are filled, otherwise the reason is in the output pane.
  int LoadHistologyImages2D(RGBVolumeType* colour, MaskVolumeType* mask);
  // Per section n: "n.vtk" (the colour projected onto the "Vector:" fields, as
  // floats), "n.tfm" and "n.mha" in `folder`.
  void WriteSlices(std::string folder, RGBVolumeType* colour, MaskVolumeType* mask);
  // The projection onto the "Vector:" direction on the three view planes
  // through (x, y, z) only: the coronal plane y, the sagittal plane x and the axial plane z.
  void ConvertToGrayAngle(RGBVolumeType* colour, itk::Image<float, 3>* grey, int y, int x, int z);
  // Clears interior voxels of `label` whose 3 x 3 x 3 neighbourhood holds at
  // most `maxCount` voxels of the label; for label 2 those in the colour range
  // of the label-1 seeds become 4.
  void MorphologicalOpening(RGBVolumeType* colour, MaskVolumeType* mask, int maxCount, int label);

  // ---- the grey volume of a volume-rendering preset (VolumeRenderingPresets) ----
  // From the colours (hue code for "Color volume") or from the grey volume;
  // float or byte grey. The mask is needed for every colour preset but
  // "Color volume"; a call without it is refused and changes nothing.
  void ConvertForVolumeRendering(RGBVolumeType* colour, itk::Image<float, 3>* grey, MaskVolumeType* mask,
                                 wxString name, float sigma, float lowerLightness, float upperLightness);
  void ConvertForVolumeRenderingGrayscale(itk::Image<float, 3>* grey, MaskVolumeType* mask, wxString name, float sigma,
                                          float, float);
  void ConvertForVolumeRenderingChar(RGBVolumeType* colour, itk::Image<unsigned char, 3>* grey, MaskVolumeType* mask,
                                     wxString name, float sigma, float lowerLightness, float upperLightness);
  void ConvertForVolumeRenderingGrayscaleChar(itk::Image<unsigned char, 3>* grey, MaskVolumeType* mask,
                                              wxString name, float sigma, float, float);

  // ---- textured box of the 3D view's oblique modes (TexturedBox.cpp) ----
  using GreyVolumeType = itk::Image<float, 3>;
  // Every face of the histology page's box is unshaded when built.
  TexturedBox texturedBox;

  // ---- grey conversion, up-sampling and section pictures (SectionStackColour.cpp) ----
  // Grey-conversion method, read by its text: the names of GreyConversionMethods().
  MyComboBox* grayConversionCombo = nullptr;  // hidden
  // Up-sampling merges four warped neighbours where both outer sections exist;
  // no control sets it.
  bool upsampleOuterNeighbours = false;
  // Fills the grey volume by the chosen method.
  GreyConversionResult ConvertToGray(RGBVolumeType* colour, itk::Image<float, 3>* grey);
  // Projection onto the "Vector:" direction; rewrites the vector angles.
  GreyConversionResult ConvertToGrayAngle(RGBVolumeType* colour, itk::Image<float, 3>* grey);
  GreyConversionResult ConvertToGrayPCA(RGBVolumeType* colour, itk::Image<float, 3>* grey);
  GreyConversionResult ConvertToGrayKmeans(RGBVolumeType* colour, itk::Image<float, 3>* grey, int k);
  void FindOptimalVector(RGBVolumeType* colour, int slice, double& polar, double& azimuth);
  // Slice 2i of `output` is section i, slice 2i + 1 the merge of sections i and
  // i + 1 warped half-way; false with `error` when a file cannot be read.
  bool UpSampleDeformable(RGBVolumeType* input, RGBVolumeType* output, std::string& error);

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
  // ---- the stack's displacement fields (SectionStackFields.cpp) ----
  using FieldPointer = itk::SmartPointer<itk::Image<itk::Vector<float, 2>, 2>>;
  // One relaxation pass over sections first..last with K neighbours a side;
  // false, with the reason in the output pane, when a section stopped it.
  bool ApplyDeformations(RGBVolumeType* colour, int first, int last, int neighbours, bool apply, bool fromFile);
  // Every slice through its committed inverse field, from its file or in place.
  bool Resample(RGBVolumeType* colour, bool fromFile);
  static void AverageDisplacementFields(float w, std::vector<FieldPointer>* a, std::vector<FieldPointer>* b,
                                        int countA, int countB, FieldPointer output);
  static void AverageDisplacementFields(float w, SectionField* source, SectionField* target);
  // Two-neighbour up-sampling from the stored fields, the sections read whole.
  bool UpSampleDeformableDenoised(RGBVolumeType* input, RGBVolumeType* output);
  bool UpSampleSimple(RGBVolumeType* input, RGBVolumeType* output);
  bool InterpolatingSlice(RGBVolumeType* colour, int s);
  // Every odd slice with a slice above it registered (the settings' deformable
  // registration values) and interpolated; the mask is not used. False when a
  // slice kept its copy.
  bool UpSample(RGBVolumeType* colour, MaskVolumeType* mask);
  static float GetColorValue(arma::Col<double>& weights, itk::RGBPixel<unsigned char>* pixel);
  // Sections first..last as JPEG pictures in `folder`; asks before replacing files.
  // The question is asked through `replaceExisting` when it is given, else in a message box.
  bool WriteSections(RGBVolumeType* colour, wxString folder, std::string& error,
                     const std::function<bool(const wxString& question)>& replaceExisting = nullptr);

private:
  void ExchangeSections(int a, int b, RGBVolumeType* colour, MaskVolumeType* mask);
  void BuildFileListGroup(wxSizer* column);
  void BuildPatternRow(wxSizer* column);
  void BuildSliceGroup(wxSizer* column);
  void BuildColourGroup(wxSizer* column);
  void BuildReconstructionGroup(wxSizer* column);
};
