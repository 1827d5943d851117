#pragma once
// One view of the section-stack state that the histology page and the tiling
// page both carry: references to the page's data and pointers to its
// controls, built by `HistologyPanel::Page()` and `TilingPanel::Page()`. The
// stack routines take a SectionPage, so one routine serves both pages and
// reads only the state of the page it was given. The view owns nothing; it is
// valid while its page lives. A control pointer may be null where a page has
// no such control; readers then use the control's default.

#include "ColourSeeds.h"
#include "QuickSort.h"
#include "TileMosaic.h"

#include <itkImage.h>
#include <itkVector.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GreyConversionExtras;
class HisPanel;
class HisPanel2D;
class MyCheckBox;
class MyComboBox;
class MyGrid;
class MyStatusBar;
class wxCheckBox;
class wxRichTextCtrl;
class wxSpinCtrl;
class wxTextCtrl;

namespace itk {
template <typename TParametersValueType, unsigned int NDimensions>
class DisplacementFieldTransform;
}

// A 2-D displacement field of a section, in physical units.
using SectionField = itk::Image<itk::Vector<double, 2>, 2>;
using SectionFieldTransform = itk::DisplacementFieldTransform<double, 2>;

// The six faces of a page's textured box.
class TexturedBox;

// The points where the two pages' copies of a routine are meant to differ.
// The seed from which the tiling page's k-means clusterings start.
constexpr unsigned kTilingKmeansSeed = 1234;

// How the rows of a page's table make its stack: each row names one section
// and slice k is row k, or every row is a tile of the one mosaic.
enum class StackRows { Sections, Tiles };

struct SectionPageTraits {
  std::string printPrefix;               // "HistologyPanel" or "TilingPanel"
  StackRows stackRows = StackRows::Sections;
  bool addTilePrintsRemoveLine = true;   // adding a tile announces itself as "Remove Tile"
  bool tileEditPrintsThreadCount = true; // a tile edit names the resampler's thread count
  bool blendPrintsTransforms = false;    // the blend prints each tile's transform
  unsigned kmeansSeed = 0;               // 0: k-means starts continue rand(); else repeatable starts
};

// Where a page keeps each piece of its stack state; entry i of every list
// belongs to table row i. A page fills it member by member, and every member
// must be set: SectionPage refuses an unset one.
struct SectionPageData {
  using TransformList = std::vector<TileTransform::Pointer>;
  using PictureList = std::vector<ColourPicture2D::Pointer>;

  TransformList* transforms = nullptr;
  TransformList* transformsCopy = nullptr;
  std::vector<float>* luminanceSlope = nullptr;
  std::vector<float>* luminanceIntercept = nullptr;
  PictureList* tiles = nullptr;
  BlendAccumulators* blendSums = nullptr;
  PictureList* tilesOutOfMosaic = nullptr;
  BlendPlane::Pointer* weightMap = nullptr;
  int* sectionCount = nullptr;
  int* referenceIndex = nullptr;
  int* firstExportIndex = nullptr;
  int* lastExportIndex = nullptr;
  std::array<unsigned char, 3>* backgroundColour = nullptr;
  std::array<unsigned char, 3>* brightFieldBackground = nullptr;
  ColourSeeds* colourSeeds = nullptr;
  std::array<unsigned char, 256>* valueMap = nullptr;
  TexturedBox* texturedBox = nullptr;
  LightnessPattern* pattern = nullptr;
  itk::SmartPointer<SectionFieldTransform>* fieldTransform = nullptr;
  SectionField::Pointer* forwardField = nullptr;
  SectionField::Pointer* inverseField = nullptr;
  QuickSort* quickSort = nullptr;
  float* minLightness = nullptr;
  float* maxLightness = nullptr;
  double* vectorTheta = nullptr;
  double* vectorPhi = nullptr;
};

struct SectionPage {
  using Transform = TileTransform;
  using TransformList = SectionPageData::TransformList;
  using PictureList = SectionPageData::PictureList;

  // Binds the view to the page's state; throws std::logic_error naming the
  // first member of `data` left unset. Links and controls are set afterwards,
  // by name.
  SectionPage(SectionPageTraits traits, const SectionPageData& data);

  SectionPageTraits traits;

  // ---- links ----
  wxRichTextCtrl* logTarget = nullptr;
  MyStatusBar* statusBar = nullptr;
  HisPanel* histologySettings = nullptr;      // "3D Histology"
  HisPanel2D* histology2DSettings = nullptr;  // "2D Histology"
  // Where the page keeps what a grey conversion leaves beside the grey
  // volume (mean colour, k-means centres); empty for a page that keeps none.
  std::function<void(const GreyConversionExtras&)> keepGreyConversionExtras;

  // ---- controls ----
  MyGrid* sectionGrid = nullptr;
  wxTextCtrl* workFolderText = nullptr;
  wxTextCtrl* inputPixelSizeXText = nullptr;
  wxTextCtrl* inputPixelSizeYText = nullptr;
  wxTextCtrl* outputPixelSizeXText = nullptr;
  wxTextCtrl* outputPixelSizeYText = nullptr;
  wxTextCtrl* vectorRedText = nullptr;
  wxTextCtrl* vectorGreenText = nullptr;
  wxTextCtrl* vectorBlueText = nullptr;
  MyComboBox* imageTypeCombo = nullptr;
  MyComboBox* levelsCombo = nullptr;
  MyComboBox* measureCombo = nullptr;
  // Up-sampling merges four neighbours: the page's check box, or where the
  // page has none, its flag.
  wxCheckBox* fourSectionCheck = nullptr;
  bool* fourSectionFlag = nullptr;
  MyComboBox* greyMappingCombo = nullptr;
  wxSpinCtrl* sectionSpin = nullptr;
  wxCheckBox* blendTilesCheck = nullptr;
  wxCheckBox* showSelectedCheck = nullptr;
  wxTextCtrl* tilesXText = nullptr;
  wxTextCtrl* translateStepText = nullptr;
  wxTextCtrl* rotateStepText = nullptr;
  wxCheckBox* usePatternCheck = nullptr;
  wxTextCtrl* patternFileText = nullptr;
  wxTextCtrl* outputSliceSpacingText = nullptr;  // the stack's slice thickness, where the page has one

  // ---- data: entry i of every list belongs to table row i ----
  TransformList& transforms;
  TransformList& transformsCopy;
  std::vector<float>& luminanceSlope;
  std::vector<float>& luminanceIntercept;
  PictureList& tiles;
  // The blend's sums, held only while a blend or a tile edit runs.
  BlendAccumulators& blendSums;
  PictureList& tilesOutOfMosaic;  // tiles taken out of the mosaic and not yet put back
  BlendPlane::Pointer& weightMap;
  int& sectionCount;
  int& referenceIndex;
  int& firstExportIndex;
  int& lastExportIndex;
  std::array<unsigned char, 3>& backgroundColour;
  std::array<unsigned char, 3>& brightFieldBackground;
  ColourSeeds& colourSeeds;
  std::array<unsigned char, 256>& valueMap;
  TexturedBox& texturedBox;
  LightnessPattern& pattern;
  itk::SmartPointer<SectionFieldTransform>& fieldTransform;
  SectionField::Pointer& forwardField;
  SectionField::Pointer& inverseField;
  QuickSort& quickSort;
  // Smallest and largest corrected lightness seen by the luminance adjustment.
  float& minLightness;
  float& maxLightness;
  // The "Vector:" direction in spherical form (radians): polar angle from the
  // blue axis and azimuth in the red-green plane.
  double& vectorTheta;
  double& vectorPhi;
};

// Whether up-sampling merges four neighbours (unchecked when the page has neither control).
bool UsesFourSections(const SectionPage& page);

// The value map that leaves every channel value as it is.
std::array<unsigned char, 256> IdentityValueMap();
