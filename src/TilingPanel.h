#pragma once
// The tiling page: the pixel sizes, the tile table, the raster parameters and
// the devignetting pattern from which a folder of microscope tiles becomes one
// colour mosaic. Most of its buttons carry the histology page's ids and so
// reach the histology handlers, which act on the histology page's fields.

#include "ColourToGrey.h"
#include "SectionPage.h"
#include "SectionTable.h"
#include "TileMosaic.h"

#include <wx/bitmap.h>
#include <wx/panel.h>

#include <vector>

class HisPanel;
class HisPanel2D;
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

  // ---- the last mosaic load: entry i belongs to table row i ----
  std::vector<ColourPicture2D::Pointer> tiles;  // null for a row without a readable tile
  std::vector<TileTransform::Pointer> tileTransforms;
  std::vector<TileTransform::Pointer> loadTimeTransforms;  // kept beside, read by nothing
  LightnessPattern pattern;
  int referenceRow = 0;
  int tileCount = 0;
  BlendAccumulators blendSums;  // the sums of the blend under way; empty between blends

  // ---- colour-to-grey direction (radians), set by the main window ----
  double vectorTheta = 0.0;
  double vectorPhi = 0.0;
  double vectorTheta0 = 0.0;
  double vectorPhi0 = 0.0;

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
  TexturedBoxActors texturedFaces;
  std::array<double, 3> outlineColor{{0.0, 0.0, 0.0}};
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
