/*
 * Builds the tiling page's controls and answers its table events. The constructor creates one
 * scrolled area, lets the Build methods fill it from top to bottom and binds the handlers by
 * control id. Values typed into the raster fields stay in the controls until GetTileRaster reads
 * them, and the folder scan and list load turn them into table rows. Two further loaders also
 * rebuild the per-row transforms and luminance, so that table, row count and vectors describe the
 * same rows. The log and status bar links are filled in after construction, so the handlers use
 * them while the constructor does not.
 */
#include "TilingPanel.h"

#include "AccessibleNames.h"
#include "GreyConversion.h"
#include "GuiUtils.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "Messages.h"
#include "PageControls.h"
#include "Resources.h"
#include "SectionListCommands.h"
#include "SectionTableRows.h"
#include "TextNumbers.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/tglbtn.h>

#include <itkDisplacementFieldTransform.h>

#include <iostream>

namespace {

// Starting length of both luminance vectors, which the constructor fills with intercept 0 and
// slope 1.
constexpr int kLuminanceEntries = 1000;

// The narrowing to float keeps whole numbers exact only up to 16777216; 16777217 would come back
// as 16777216.
float FieldNumber(const wxTextCtrl* field)
{
  return static_cast<float>(ReadDecimal(std::string(field->GetValue().mb_str())));
}

}  // namespace

// The order in the body matters: the bitmaps and contentArea must exist before the Build methods,
// which use them as button pictures and as parent window. The raw control pointers become valid
// here and stay owned by their parent windows.
TilingPanel::TilingPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      luminanceIntercept(kLuminanceEntries, 0.0f), luminanceSlope(kLuminanceEntries, 1.0f)
{
  // Loaded before BuildSliceBox runs, since that method passes the four bitmaps on to
  // NewSliceButtons; loaded later, they would still be empty there.
  arrowLeftBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(arrow_left));
  arrowRightBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(arrow_right));
  arrowUpBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(arrow_up));
  arrowDownBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(arrow_down));

  // An empty strip that only holds the page at its minimum width.
  auto* widthHolder = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(250, 0), wxBORDER_NONE);
  contentArea = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(250, -1),
                                     wxHSCROLL | wxVSCROLL | wxBORDER_SIMPLE);
  // A scrolled window scrolls only along an axis with a rate above zero; here one step is 10
  // pixels both ways.
  contentArea->SetScrollRate(10, 10);
  // Consumed without skipping, so the panel never scrolls to a focused control.
  contentArea->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});

  auto* content = new wxBoxSizer(wxHORIZONTAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  content->Add(column, 1);
  column->AddSpacer(10);
  BuildFileListBox(column);
  column->AddSpacer(5);
  BuildDevignettingBox(column);
  column->AddSpacer(5);
  BuildSliceBox(column);
  column->AddSpacer(5);
  BuildColourBox(column);
  // Comes last, but adds no visible height: a sizer reserves no room for hidden windows.
  BuildHiddenStackChoices(column);

  // The area takes ownership of the sizer. FitInside then sets only the virtual size to what the
  // controls need and leaves the window's own size alone, which is what makes scroll bars appear
  // on a small page.
  contentArea->SetSizer(content);
  content->FitInside(contentArea);

  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  pageSizer->Add(widthHolder, 0);
  // Proportion 1 gives this area all the height, as the strip above it has proportion 0 and no
  // height of its own.
  pageSizer->Add(contentArea, 1, wxEXPAND);
  SetSizer(pageSizer);

  // Command events climb from a control through contentArea to this panel, so binding here by id
  // is enough. A button whose id is not bound here, such as "Load images", passes its click on to
  // the parent windows.
  Bind(wxEVT_BUTTON, &TilingPanel::OnOpenFolderGrid, this, ID_OPEN_FOLDER_GRID);
  Bind(wxEVT_BUTTON, &TilingPanel::OnLoadGrid, this, ID_LOAD_GRID);
  Bind(wxEVT_BUTTON, &TilingPanel::OnSaveListFile, this, ID_SAVE_LIST);
  Bind(wxEVT_BUTTON, &TilingPanel::OnSelectPatternFile, this, ID_SELECT_PATTERN_FILE);
  Bind(wxEVT_GRID_CELL_CHANGED, &TilingPanel::OnGridChanged, this, ID_SECTION_GRID);
  // No control of this page carries these two.
  Bind(wxEVT_BUTTON, &TilingPanel::OnLoadFolder, this, ID_LOAD_FOLDER);
  Bind(wxEVT_BUTTON, &TilingPanel::OnLoadListFile, this, ID_LOAD_LIST);
}

// No control is deleted here, because wxWidgets destroys child windows with their parent; the
// smart pointers and vectors release their own contents.
TilingPanel::~TilingPanel() = default;

void TilingPanel::BuildHiddenStackChoices(wxSizer* column)
{
  // No row shows them; they give the stack routines the histology page's choices.
  wxWindow* area = contentArea;
  levelsCombo = NewPageCombo(area, wxID_ANY, "1", 46, {"1", "2", "4", "8", "16", "32"}, "Set number of Levels");
  measureCombo = NewPageCombo(area, wxID_ANY, "RGB median", 110,
                              {"RGB median", "HSL median", "HSV median", "Luminance median", "Hue median",
                               "Color value median", "Outlier elimination"},
                              "Measure used to compare corresponding pixels");
  grayConversionCombo = NewPageCombo(area, wxID_ANY, "2-means", 110, {}, "Colour to grey conversion");
  // The choices are taken from GreyConversionMethods instead of being written out here, so the
  // combo follows that list when it changes.
  for (const std::string& method : GreyConversionMethods())
    grayConversionCombo->Append(method);
  fourSectionCheck = NewPageCheck(area, wxID_ANY, "four sections", "merge four neighbouring sections", false);
  // Hidden but still children of contentArea, so their values can be read and they are destroyed
  // with the page.
  for (wxWindow* w : std::initializer_list<wxWindow*>{levelsCombo, measureCombo, grayConversionCombo, fourSectionCheck}) {
    w->Hide();
    column->Add(w, 0, wxLEFT, 5);
  }
}

void TilingPanel::BuildFileListBox(wxSizer* column)
{
  wxWindow* area = contentArea;
  auto* box = new wxStaticBox(area, wxID_ANY, "File list", wxDefaultPosition, wxSize(200, -1));
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);

  auto* sizes = new wxFlexGridSizer(4, 3, 3);
  // The sizer has four columns and fills them row by row. The three headers and the blank cell
  // after them make up one row; each later row likewise ends with a blank cell, without which the
  // next label would slip into the fourth column.
  for (const char* header : {"", "X", "Y"})
    sizes->Add(NewPageLabel(area, header), 0, wxALIGN_CENTER);
  sizes->Add(1, 1);
  inputPixelSizeXText = NewPageField(area, "2.24", 44, "Pixel size X-axis");
  inputPixelSizeYText = NewPageField(area, "2.24", 44, "Pixel size Y-axis");
  outputPixelSizeXText = NewPageField(area, "8", 44, "Resampled output pixel size X-axis");
  outputPixelSizeYText = NewPageField(area, "8", 44, "Resampled output pixel size Y-axis");
  sizes->Add(NewPageLabel(area, "Input pixel size:"), 0, wxALIGN_CENTER_VERTICAL);
  sizes->Add(inputPixelSizeXText);
  sizes->Add(inputPixelSizeYText);
  sizes->Add(1, 1);
  sizes->Add(NewPageLabel(area, "Output pixel size:"), 0, wxALIGN_CENTER_VERTICAL);
  sizes->Add(outputPixelSizeXText);
  sizes->Add(outputPixelSizeYText);
  sizes->Add(1, 1);
  group->Add(sizes, 0, wxLEFT, 5);
  group->AddSpacer(5);

  auto* presetRow = new wxBoxSizer(wxHORIZONTAL);
  presetRow->Add(NewPageLabel(area, "Defaults:"), 0, wxALIGN_CENTER_VERTICAL);
  presetRow->AddSpacer(58);
  spacingPresetCombo = NewPageCombo(area, ID_DEFAULT_INPUT_SPACING, "4X", 91, {"4X", "10X", "Tovrane", "Aperio"},
                                    "Select default input spacing");
  presetRow->Add(spacingPresetCombo);
  group->Add(presetRow, 0, wxLEFT, 5);
  group->AddSpacer(5);

  auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
  typeRow->Add(NewPageLabel(area, "Image type:"), 0, wxALIGN_CENTER_VERTICAL);
  typeRow->AddSpacer(37);
  imageTypeCombo = NewPageCombo(area, wxID_ANY, "Bright field", 91, {"Bright field", "Dark field"},
                                "Using bright or dark field microscopy images");
  typeRow->Add(imageTypeCombo);
  group->Add(typeRow, 0, wxLEFT, 5);
  group->AddSpacer(5);

  // The id is what ties the table to OnGridChanged, which is bound for ID_SECTION_GRID only.
  sectionGrid = new MyGrid(area, ID_SECTION_GRID, wxDefaultPosition, wxSize(160, 200), wxBORDER_SIMPLE);
  SetUpSectionTable(sectionGrid);
  group->Add(sectionGrid, 0, wxEXPAND);
  group->AddSpacer(5);

  auto* listRow = new wxBoxSizer(wxHORIZONTAL);
  listRow->Add(NewPageButton(area, ID_OPEN_FOLDER_GRID, "Load folder", wxSize(80, 26), "Load filename list"));
  listRow->Add(NewPageButton(area, ID_LOAD_GRID, "Load list", wxSize(58, 26), "Load filename list"), 0, wxLEFT, 5);
  listRow->Add(NewPageButton(area, ID_SAVE_LIST, "Save list", wxSize(58, 26), "Save filename list"), 0, wxLEFT, 5);
  group->Add(listRow, 0, wxLEFT, 5);
  group->AddSpacer(5);
  group->Add(NewPageButton(area, ID_LOAD_HISTOLOGY_IMAGES_2D, "Load images", wxSize(80, 26), "Load histology images"),
             0, wxLEFT, 5);
  group->AddSpacer(5);

  auto* rasterBox = new wxStaticBox(area, wxID_ANY, "Tiling parameters");
  auto* raster = new wxStaticBoxSizer(rasterBox, wxVERTICAL);
  auto* rasterGrid = new wxFlexGridSizer(3, 3, 3);
  for (const char* header : {"", "X", "Y"})
    rasterGrid->Add(NewPageLabel(area, header), 0, wxALIGN_CENTER);
  // One line of the raster table. The last two members hold the addresses of the panel's field
  // pointers, so the loop below can store each new control straight into its member.
  struct RasterRow {
    const char* label;
    const char* x;
    const char* y;
    wxTextCtrl** xField;
    wxTextCtrl** yField;
  };
  // With these starting texts GetTileRaster gives 6 by 5 tiles, separations 1024 and 768, borders
  // of 100 and offsets of 0.
  const RasterRow rows[] = {
      {"Number of tiles:", "6", "5", &tilesXText, &tilesYText},
      {"Tile separation:", "1024", "768", &separationXText, &separationYText},
      {"Border size:", "100", "100", &borderXText, &borderYText},
      {"Offset:", "0", "0", &offsetXText, &offsetYText},
  };
  for (const RasterRow& row : rows) {
    rasterGrid->Add(NewPageLabel(area, row.label), 0, wxALIGN_CENTER_VERTICAL);
    *row.xField = NewPageField(area, row.x, 40, "", wxTE_RIGHT);
    *row.yField = NewPageField(area, row.y, 40, "", wxTE_RIGHT);
    // Named after the row and the column, as the grid shows them.
    const wxString name = wxString(row.label).BeforeLast(':');
    // "Border size:" becomes "Border size X" and "Border size Y". BeforeLast returns an empty text
    // when there is no colon, so a new row label must keep its colon to get a usable name.
    SetAccessibleName(*row.xField, name + " X");
    SetAccessibleName(*row.yField, name + " Y");
    rasterGrid->Add(*row.xField);
    rasterGrid->Add(*row.yField);
  }
  raster->Add(rasterGrid, 0, wxLEFT, 5);
  raster->AddSpacer(5);
  auto* checks = new wxBoxSizer(wxHORIZONTAL);
  blendTilesCheck = NewPageCheck(area, ID_BLEND_TILES, "blend tiles", "blend tiles when 2D", false);
  showSelectedCheck =
      NewPageCheck(area, ID_SHOW_SELECTED, "show selected", "show the tile which is currently selected", false);
  checks->Add(blendTilesCheck, 0, wxALIGN_CENTER_VERTICAL);
  checks->Add(showSelectedCheck, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  raster->Add(checks, 0, wxLEFT, 5);
  group->Add(raster, 0, wxEXPAND);

  column->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
}

void TilingPanel::BuildDevignettingBox(wxSizer* column)
{
  wxWindow* area = contentArea;
  auto* box = new wxStaticBox(area, wxID_ANY, "Devignetting");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
  usePatternCheck = NewPageCheck(area, wxID_ANY, "use pattern image", "remove pattern using image", false);
  group->Add(usePatternCheck, 0, wxLEFT, 5);
  group->AddSpacer(5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(NewPageLabel(area, "Image file:"), 0, wxALIGN_CENTER_VERTICAL);
  patternFileText = NewPageField(area, "", 115, "File");
  row->Add(patternFileText, 0, wxLEFT, 5);
  row->Add(NewPageButton(area, ID_SELECT_PATTERN_FILE, "...", wxSize(26, 26), "Select file"));
  group->Add(row, 0, wxLEFT, 5);
  group->AddSpacer(5);
  column->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
}

void TilingPanel::BuildSliceBox(wxSizer* column)
{
  wxWindow* area = contentArea;
  auto* box = new wxStaticBox(area, wxID_ANY, "Slice");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);

  AddSliceStepRow(area, group, wxALIGN_CENTER_VERTICAL, translateStepText, rotateStepText);

  const wxSize buttonSize(50, 26);
  // Created before the buttons because NewSliceButtons takes it as one of its arguments.
  sectionSpin = NewSectionSpin(area);
  std::vector<wxWindow*> cells = NewSliceButtons(area, buttonSize, arrowUpBitmap, arrowLeftBitmap, arrowRightBitmap,
                                                 arrowDownBitmap, sectionSpin);
  // The tiling page adds a fourth row.
  cells.push_back(NewPageButton(area, ID_REFINE_TILE, "Align", buttonSize, ""));
  cells.push_back(NewPageButton(area, ID_RELOAD_SLICE, "Reload", buttonSize, ""));
  // Four columns, filled in the order of `cells`; a control's place in that vector decides where
  // it appears, so Align and Reload follow the shared ones.
  auto* buttons = new wxFlexGridSizer(4, 2, 2);
  for (wxWindow* cell : cells)
    buttons->Add(cell, 0, wxALIGN_CENTER);
  group->Add(buttons, 0, wxLEFT, 5);
  group->AddSpacer(5);
  column->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
}

void TilingPanel::BuildColourBox(wxSizer* column)
{
  AddColourMappingGroup(contentArea, column, 0, 0, "Adjustment vector by dragging mouse over image", vectorRedText,
                        vectorGreenText, vectorBlueText, vectorAdjustToggle);
}

// Reads the controls afresh on each call, so an edit counts from the next scan or load on. Nothing
// is range checked: a cleared field gives 0 and a negative number passes through, which callers
// must expect.
TileRaster TilingPanel::GetTileRaster() const
{
  TileRaster raster;
  raster.tilesX = FieldNumber(tilesXText);
  raster.tilesY = FieldNumber(tilesYText);
  raster.separationX = FieldNumber(separationXText);
  raster.separationY = FieldNumber(separationYText);
  raster.borderX = FieldNumber(borderXText);
  raster.borderY = FieldNumber(borderYText);
  raster.offsetX = FieldNumber(offsetXText);
  raster.offsetY = FieldNumber(offsetYText);
  return raster;
}

// Angles are stored as given, in radians. The "Vector:" text fields are not updated here.
void TilingPanel::SetColourToGreyDirection(const ColourToGreyDirection& direction)
{
  vectorPhi = direction.phi;
  vectorTheta = direction.theta;
  vectorPhi0 = direction.phi;
  vectorTheta0 = direction.theta;
}

// Fills the table only; tileCount, the transforms and the normalisation switch are not set here,
// unlike in OnLoadFolder.
void TilingPanel::OnOpenFolderGrid(wxCommandEvent& /*event*/)
{
  // Kept in a named local so that it lives until the method returns; a discarded result would be
  // destroyed at once. logTarget is read at each event, so a link set after construction is picked
  // up.
  const auto redirect = RedirectOutputTo(logTarget);
  if (ScanTileFolderIntoTable(sectionGrid, GetTileRaster()))
    resizeColumn(1);
}

void TilingPanel::OnLoadGrid(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::vector<std::string> lines;
  std::string folder;
  // On false the handler leaves before FillSectionTable, so no new rows are written.
  if (!AskAndReadListFile(sectionGrid, lines, folder))
    return;
  // The raster is read after the dialog has closed, and is combined with the lines and their
  // folder to make the rows.
  FillSectionTable(sectionGrid, GridRowsOfListLines(lines, folder, GetTileRaster()));
  resizeColumn(1);
}

void TilingPanel::OnSaveListFile(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  SaveTableAsListFile(sectionGrid);
}

// The tile scan and list load of the section-table copies: one row per
// picture (or list line), then one transform pair and luminance entry per
// row. Every run, also a cancelled one, leaves the normalisation switch off.
void TilingPanel::OnLoadFolder(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "OnOpenFolderGrid" << std::endl;
  // A negative result means there is nothing to take over, so the count and transforms stay as
  // they were. Zero is a valid result: the count becomes 0 and the rebuild still runs.
  const int rows = ScanSectionFolderIntoTable(sectionGrid, StemKind::Tile);
  if (rows >= 0) {
    tileCount = rows;
    resizeColumn(1);
    // Needs the filled table and the new tileCount, both of which it is given, so it has to come
    // after the scan and the assignment above.
    RebuildRowTransforms(sectionGrid, tileCount, statusBar, tileTransforms, &loadTimeTransforms, luminanceSlope,
                         luminanceIntercept);
  }
  normalizeColors = false;
}

void TilingPanel::OnLoadListFile(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // Reset before the dialog, so a cancelled list load ends with a count of 0, whereas a cancelled
  // folder scan keeps the old count.
  tileCount = 0;
  std::vector<std::string> lines;
  std::string folder;
  if (AskAndReadListFile(sectionGrid, lines, folder)) {
    std::vector<SectionRow> rows;
    for (const std::string& line : lines) {
      std::cout << line << std::endl;
      // The index is the number of rows made so far, read before the new row is added: three lines
      // get 0, 1 and 2.
      rows.push_back(RowOfListLine(line, static_cast<int>(rows.size()), folder));
    }
    // Must come before RebuildRowTransforms, which is handed the grid and not `rows`.
    FillSectionTable(sectionGrid, rows);
    tileCount = static_cast<int>(rows.size());
    resizeColumn(1);
    RebuildRowTransforms(sectionGrid, tileCount, statusBar, tileTransforms, &loadTimeTransforms, luminanceSlope,
                         luminanceIntercept);
  }
  normalizeColors = false;
}

void TilingPanel::OnSelectPatternFile(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  AskPatternFileInto(patternFileText);
}

// Refits columns 0 and 8 whichever cell was edited. The row's transform is not rebuilt here, so
// tileTransforms keeps its earlier value after an edit.
void TilingPanel::OnGridChanged(wxGridEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  resizeColumn(0);
  resizeColumn(8);
}

// Sets up its own redirection so that it can also be called on its own; called from a handler, the
// inner one ends first.
void TilingPanel::resizeColumn(int col)
{
  const auto redirect = RedirectOutputTo(logTarget);
  FitGridColumnToText(sectionGrid, col);
}
