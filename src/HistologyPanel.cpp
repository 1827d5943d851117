/*
 * Builds a scrolling page of controls for loading, aligning and reconstructing histology sections,
 * and keeps the grid, transforms and colour direction that belong to them. The constructor creates
 * the scrolled area first, lets the Build methods append their groups to one column from top to
 * bottom, and then binds the events and fits the sizers. Several controls are created but hidden,
 * so they hold a value without taking up room. The later methods mostly hand the panel's members
 * to shared helper functions, with output redirected to the panel's log target where they work on
 * the grid.
 */
#include "HistologyPanel.h"

#include "GuiUtils.h"
#include "Identifiers.h"
#include "Messages.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "PageControls.h"
#include "PageFocus.h"
#include "Resources.h"
#include "SectionLoading.h"
#include "SectionTableRows.h"
#include "SpacingPresets.h"
#include "TextNumbers.h"

#include <itkDisplacementFieldTransform.h>

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/tglbtn.h>

#include <iostream>
#include <memory>

namespace {

// Both luminance vectors take this length, so a slope and an intercept exist at each index from 0
// to 999.
constexpr int kLuminanceEntries = 1000;

std::string FieldText(const wxTextCtrl* field)
{
  // mb_str returns a temporary buffer that dies with the expression, so the text is copied into a
  // string at once.
  return std::string(field->GetValue().mb_str());
}

}  // namespace

// The order of steps matters: the scrolled area is the parent of the controls, the arrow bitmaps
// go into the slice buttons, and the vector fields must exist before their direction is read.
HistologyPanel::HistologyPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      luminanceSlope(kLuminanceEntries, 1.0f), luminanceIntercept(kLuminanceEntries, 0.0f)
{
  scrolledArea = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                      wxHSCROLL | wxVSCROLL | wxBORDER_SIMPLE);
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  pageSizer->Add(scrolledArea, 1, wxEXPAND);

  // Loaded before BuildSliceGroup runs, because that passes the four arrows on to its buttons.
  arrowLeftBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(arrow_left));
  arrowRightBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(arrow_right));
  arrowUpBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(arrow_up));
  arrowDownBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(arrow_down));
  settingsBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(settings_small));

  auto* content = new wxBoxSizer(wxHORIZONTAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  // Proportion 1 in a horizontal sizer makes the column take the full width of the area.
  content->Add(column, 1);
  column->AddSpacer(10);
  // Each Build method appends to the end of the column, so the order of these calls is the order
  // on the page. Creation order also sets the order in which Tab visits the controls.
  BuildFileListGroup(column);
  column->AddSpacer(5);
  BuildPatternRow(column);
  BuildSliceGroup(column);
  column->AddSpacer(5);
  BuildColourGroup(column);
  column->AddSpacer(5);
  BuildReconstructionGroup(column);

  // The drag start copies stay 0 here; "Adjust" and the main window set them.
  const ColourToGreyDirection direction = VectorFieldDirection();
  // Read from the texts just placed in the vector fields, so the stored angles agree with what the
  // page shows at the start.
  vectorPhi = direction.phi;
  vectorTheta = direction.theta;

  // Grid and button events travel up from the control to its parents, so they can be bound on the
  // panel and told apart by ID. A button whose ID is not bound here passes its click on to the
  // panel's own parents.
  Bind(wxEVT_GRID_CELL_CHANGED, &HistologyPanel::OnGridChanged, this, ID_SECTION_GRID);
  Bind(wxEVT_BUTTON, &HistologyPanel::OnLoadFolder, this, ID_LOAD_FOLDER);
  Bind(wxEVT_BUTTON, &HistologyPanel::OnLoadListFile, this, ID_LOAD_LIST);
  Bind(wxEVT_BUTTON, &HistologyPanel::OnSaveListFile, this, ID_SAVE_LIST);
  Bind(wxEVT_BUTTON, &HistologyPanel::OnLoadGrid, this, ID_LOAD_GRID);
  Bind(wxEVT_BUTTON, &HistologyPanel::OnOpenFolderGrid, this, ID_OPEN_FOLDER_GRID);
  Bind(wxEVT_BUTTON, &HistologyPanel::OnSelectPatternFile, this, ID_SELECT_PATTERN_FILE);
  // Mouse enter events do not travel up to parents, so this handler has to be bound on the area
  // itself.
  scrolledArea->Bind(wxEVT_ENTER_WINDOW, &HistologyPanel::OnMouseEnter, this);
  // Consumed without skipping, so the area never scrolls to a focused control.
  scrolledArea->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});

  scrolledArea->SetSizer(content);
  content->Fit(scrolledArea);
  // Scrolling needs both a non-zero rate, here 10 pixels a step, and a virtual size, which
  // FitInside takes from the content without changing the visible size.
  scrolledArea->SetScrollRate(10, 10);
  content->FitInside(scrolledArea);
  SetSizer(pageSizer);
  pageSizer->Fit(this);
}

// The controls need no delete here, since a wxWindow destroys its child windows itself.
HistologyPanel::~HistologyPanel() = default;

// The controls have the scrolled area as parent, not the static box, which only frames them. The
// sizers decide the positions.
void HistologyPanel::BuildFileListGroup(wxSizer* column)
{
  wxWindow* area = scrolledArea;
  auto* box = new wxStaticBox(area, wxID_ANY, "File list");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);

  // These two fields are in no sizer and stay hidden. They carry the input pixel size, which
  // ApplySpacingPreset rewrites together with the visible output sizes.
  inputPixelSizeXText = NewPageField(area, "2.24", -1, "");
  inputPixelSizeYText = NewPageField(area, "2.24", -1, "");
  inputPixelSizeXText->Hide();
  inputPixelSizeYText->Hide();

  auto* sizes = new wxFlexGridSizer(4, 3, 3);
  // The grid has four columns and fills row by row, so this empty label takes the corner and puts
  // X, Y and Z above their fields.
  sizes->Add(NewPageLabel(area, ""), 0, wxALIGN_CENTER);
  for (const char* axis : {"X", "Y", "Z"})
    sizes->Add(NewPageLabel(area, axis), 0, wxALIGN_CENTER);
  sizes->Add(NewPageLabel(area, "Voxel size: "), 0, wxALIGN_CENTER | wxRIGHT, 7);
  outputPixelSizeXText = NewPageField(area, "8", 44, "Resampled output pixel size X-axis");
  outputPixelSizeYText = NewPageField(area, "8", 44, "Resampled output pixel size Y-axis");
  outputSliceSpacingText = NewPageField(area, "8", 44, "Resampled output thickness/spacing");
  for (wxWindow* field : {outputPixelSizeXText, outputPixelSizeYText, outputSliceSpacingText})
    sizes->Add(field, 1, wxEXPAND);
  group->Add(sizes, 0, wxLEFT, 5);

  spacingPresetCombo = NewPageCombo(area, ID_DEFAULT_INPUT_SPACING, "4X", 80, {"4X", "10X", "Tovrane", "Aperio"},
                                "Select default input spacing");
  // A sizer gives a hidden window no room, so this row collapses to nothing. Showing the combo
  // again would need a new layout of the page.
  spacingPresetCombo->Hide();
  auto* presetRow = new wxBoxSizer(wxHORIZONTAL);
  presetRow->Add(spacingPresetCombo);
  group->Add(presetRow);
  group->AddSpacer(5);

  auto* typeRow = new wxBoxSizer(wxHORIZONTAL);
  typeRow->Add(NewPageLabel(area, "Image type:"), 0, wxALIGN_CENTER | wxLEFT | wxRIGHT, 5);
  imageTypeCombo = NewPageCombo(area, wxID_ANY, "Bright field", 138, {"Bright field", "Dark field"},
                            "Using bright or dark field microscopy images");
  typeRow->Add(imageTypeCombo);
  group->Add(typeRow);
  group->AddSpacer(5);

  // The ID must match the one in the constructor's binding, or edits would no longer refit the
  // columns.
  sectionGrid = new MyGrid(area, ID_SECTION_GRID, wxDefaultPosition, wxSize(160, 200), wxBORDER_SIMPLE);
  SetUpSectionTable(sectionGrid);
  group->Add(sectionGrid, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
  group->AddSpacer(5);

  auto* listRow = new wxBoxSizer(wxHORIZONTAL);
  listRow->Add(NewPageButton(area, ID_LOAD_FOLDER, "Load folder", wxSize(80, 26), "Load filename list"), 0, wxLEFT, 5);
  listRow->Add(NewPageButton(area, ID_LOAD_LIST, "Load list", wxSize(58, 26), "Load filename list"), 0, wxLEFT, 5);
  listRow->Add(NewPageButton(area, ID_SAVE_LIST, "Save list", wxSize(58, 26), "Save filename list"), 0, wxLEFT, 5);
  group->Add(listRow);
  group->AddSpacer(5);

  auto* loadRow = new wxBoxSizer(wxHORIZONTAL);
  // The constructor binds neither of these two IDs, so the clicks go on to the panel's parents,
  // unlike those of the three list buttons above.
  loadRow->Add(NewPageButton(area, ID_LOAD_HISTOLOGY_IMAGES, "Load images", wxSize(80, 26), "Load histology images"));
  loadRow->Add(NewPageButton(area, ID_RELOAD_IN_VOLUME, "Reload in volume", wxSize(121, 26), "Load histology images"), 0,
               wxLEFT, 5);
  group->Add(loadRow, 0, wxLEFT, 5);
  group->AddSpacer(5);

  column->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
}

// Creates the pattern controls and hides all of them, so the row takes no room. The check box
// starts cleared and the file field empty.
void HistologyPanel::BuildPatternRow(wxSizer* column)
{
  wxWindow* area = scrolledArea;
  usePatternCheck = NewPageCheck(area, wxID_ANY, "use pattern image", "remove pattern using image", false);
  patternFileText = NewPageField(area, "", 140, "File");
  wxButton* set = NewPageButton(area, ID_SELECT_PATTERN_FILE, "Set", wxSize(40, -1), "Select file");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(usePatternCheck);
  row->Add(patternFileText, 0, wxTOP, 2);
  row->Add(set);
  // The list type is spelled out because the pointers have different classes, from which a plain
  // braced list could not deduce one element type.
  for (wxWindow* w : std::initializer_list<wxWindow*>{usePatternCheck, patternFileText, set})
    w->Hide();
  column->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
}

void HistologyPanel::BuildSliceGroup(wxSizer* column)
{
  wxWindow* area = scrolledArea;
  auto* box = new wxStaticBox(area, wxID_ANY, "Slice");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);

  AddSliceStepRow(area, group, wxALIGN_CENTER, translateStepText, rotateStepText);

  const wxSize buttonSize(50, 26);
  // Must exist before NewSliceButtons is called, since it is passed in and comes back as one of
  // the cells.
  sectionSpin = NewSectionSpin(area);
  auto* spinBox = new wxBoxSizer(wxHORIZONTAL);
  spinBox->Add(sectionSpin, 0, wxLEFT, 1);

  // Four columns with gaps of 2 pixels; the cells fill them row by row in the order
  // NewSliceButtons returns them.
  auto* buttons = new wxGridSizer(4, 2, 2);
  for (wxWindow* cell : NewSliceButtons(area, buttonSize, arrowUpBitmap, arrowLeftBitmap, arrowRightBitmap,
                                        arrowDownBitmap, sectionSpin)) {
    // A window may sit in one sizer only, and the spin control is already in spinBox for its left
    // margin. The box therefore goes into the grid in its place.
    if (cell == sectionSpin)
      buttons->Add(spinBox, 0, wxALIGN_CENTER);
    else
      buttons->Add(cell, 0, wxALIGN_CENTER);
  }
  group->Add(buttons, 0, wxLEFT, 5);
  group->AddSpacer(5);

  column->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
}

void HistologyPanel::BuildColourGroup(wxSizer* column)
{
  // Sets the three vector fields that VectorFieldDirection reads, so this group has to be built
  // before the constructor asks for the direction.
  AddColourMappingGroup(scrolledArea, column, 1, wxEXPAND, "", vectorRedText, vectorGreenText, vectorBlueText,
                        vectorAdjustToggle);
  // "2-means" is the projection onto the vector above, the page's own grey.
  grayConversionCombo = NewPageCombo(scrolledArea, wxID_ANY, "2-means", 110, {}, "Colour to grey conversion");
  // The combo is created with an empty list and filled here, so a method added to
  // GreyConversionMethods shows up without a change to this page.
  for (const std::string& method : GreyConversionMethods())
    grayConversionCombo->Append(method);
  grayConversionCombo->Hide();
  column->Add(grayConversionCombo, 0, wxLEFT, 8);
}

// Puts each command button in a row with the settings that go with it. The constructor binds none
// of the button IDs used here, so all of these clicks are passed on to the panel's parents.
void HistologyPanel::BuildReconstructionGroup(wxSizer* column)
{
  wxWindow* area = scrolledArea;
  auto* box = new wxStaticBox(area, wxID_ANY, "3D Reconstruction");
  auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
  const wxSize commandSize(60, 26);

  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  folderRow->Add(NewPageLabel(area, "Work folder:"), 0, wxALIGN_CENTER | wxRIGHT, 5);
  workFolderText = NewPageField(area, "", 105, "File");
  folderRow->Add(workFolderText, 0, wxTOP, 2);
  folderRow->Add(NewPageButton(area, ID_SET_WORKING_FOLDER, "...", wxSize(26, 26), "Select folder"));
  group->Add(folderRow, 0, wxLEFT, 5);
  group->AddSpacer(5);

  auto* alignRow = new wxBoxSizer(wxHORIZONTAL);
  alignRow->Add(NewPageButton(area, ID_RIGID_REGISTRATION_ALL, "Align", commandSize,
                          "Register histology images by rigid transform"));
  alignRow->Add(NewPageLabel(area, "Levels:"), 0, wxALIGN_CENTER | wxLEFT | wxRIGHT, 5);
  rigidLevelsCombo = NewPageCombo(area, wxID_ANY, "1", 46, {"1", "2", "4", "8", "16", "32"}, "Set number of Levels");
  alignRow->Add(rigidLevelsCombo, 1, wxTOP, 2);
  alignRow->Add(NewPageButton(area, ID_CLEAR_HISTOLOGY_TRANSFORMS, "Reset", wxSize(50, 26), "Reset all transforms"), 0,
                wxLEFT, 5);
  // Hidden, so the user can't change it and it stays checked unless code sets it.
  cumulativeCheck = NewPageCheck(area, wxID_ANY, "cumulative", "cumulative calculation of alignment", true);
  cumulativeCheck->Hide();
  alignRow->Add(cumulativeCheck);
  group->Add(alignRow, 0, wxLEFT, 5);
  group->AddSpacer(5);

  auto* registerRow = new wxBoxSizer(wxHORIZONTAL);
  registerRow->Add(NewPageButton(area, ID_REGISTER_HISTOLOGY_DEFORMABLY, "Register", commandSize,
                             "Register histology images deformably"));
  registerRow->Add(NewPageLabel(area, "Levels:"), 0, wxALIGN_CENTER | wxLEFT | wxRIGHT, 5);
  // Offers the same steps as the rigid levels and 64 besides. The two combos are independent, so a
  // choice in one leaves the other alone.
  deformableLevelsCombo =
      NewPageCombo(area, wxID_ANY, "1", 46, {"1", "2", "4", "8", "16", "32", "64"}, "Set number of Levels");
  registerRow->Add(deformableLevelsCombo);
  registerRow->Add(NewPageButton(area, ID_APPLY_DEFORMATIONS, "Apply", wxSize(50, 26), "Apply"), 0, wxLEFT, 5);
  group->Add(registerRow, 0, wxLEFT, 5);
  group->AddSpacer(5);

  auto* refineRow = new wxBoxSizer(wxHORIZONTAL);
  refineRow->Add(NewPageButton(area, ID_REGISTER_HISTOLOGY_SLICE_DEFORMABLY, "Refine", commandSize,
                           "Register single slice"));
  refineRow->Add(NewPageLabel(area, "Slices:"), 0, wxALIGN_CENTER | wxLEFT, 5);
  refineRow->AddSpacer(8);
  // Kept as text because it accepts a range such as 0-5 as well as a single number.
  refineSlicesText = NewPageField(area, "0", 100, "enter a single slice or slice range e.g. 0-5");
  refineRow->Add(refineSlicesText, 1);
  group->Add(refineRow, 0, wxLEFT, 5);
  group->AddSpacer(5);

  // This box and the next are created with a value and then hidden: overwriting starts on, colour
  // correction off. Both still answer when their state is read.
  overwriteCheck = NewPageCheck(area, wxID_ANY, "overwrite tranformation files", "overwrite tranformation files", true);
  overwriteCheck->Hide();
  group->Add(overwriteCheck, 0, wxLEFT, 5);
  colorCorrectionCheck = NewPageCheck(area, wxID_ANY, "use color correction", "use color correction", false);
  colorCorrectionCheck->Hide();
  group->Add(colorCorrectionCheck, 0, wxLEFT, 5);

  auto* denoiseRow = new wxBoxSizer(wxHORIZONTAL);
  denoiseRow->Add(NewPageButton(area, ID_DENOISE_HISTOLOGY, "Denoise", commandSize, "Denoise"));
  // Hidden at its first choice, which leaves the Denoise button followed directly by the two slice
  // buttons.
  denoiseWindowCombo = NewPageCombo(area, wxID_ANY, "3 slice median", 110,
                                {"3 slice median", "5 slice median", "7 slice median"}, "Number of slices");
  denoiseWindowCombo->Hide();
  denoiseRow->Add(denoiseWindowCombo, 0, wxLEFT, 5);
  denoiseRow->Add(NewPageButton(area, ID_ADD_SLICE, "Add slice", wxSize(66, 26),
                            "Add a white slice after the selected slice"),
                  0, wxLEFT, 5);
  denoiseRow->Add(NewPageButton(area, ID_UPSAMPLE, "Upsample", wxSize(70, 26), "Add an interpolated slice everywhere"), 0,
                  wxLEFT, 5);
  group->Add(denoiseRow, 0, wxLEFT, 5);
  group->AddSpacer(5);

  upsamplingMeasureCombo = NewPageCombo(area, wxID_ANY, "RGB median", 110,
                                    {"RGB median", "HSL median", "HSV median", "Luminance median", "Hue median",
                                     "Color value median", "Outlier elimination"},
                                    "Measure used to compare corresponding pixels");
  upsamplingMeasureCombo->Hide();
  group->Add(upsamplingMeasureCombo, 0, wxLEFT, 5);

  column->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
}

void HistologyPanel::resizeColumn(int col)
{
  // The result needs a name: without one it would be destroyed at the end of this statement,
  // before the column is fitted.
  const auto redirect = RedirectOutputTo(logTarget);
  FitGridColumnToText(sectionGrid, col);
}

// Refits columns 0 and 8 only, whichever cell was edited. The event is not skipped, so it ends
// here and the panel's parents don't receive it.
void HistologyPanel::OnGridChanged(wxGridEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // resizeColumn makes a redirection of its own inside this one; the inner one ends first, so the
  // two nest properly.
  resizeColumn(0);
  resizeColumn(8);
}

void HistologyPanel::OnMouseEnter(wxMouseEvent& event)
{
  TakeFocusOnPointerEntry(scrolledArea);
  // Skipping lets the normal handling of the event go on after the focus has been taken.
  event.Skip();
}

// Clears the colour normalisation flag and resets the grid rows and the section transforms in the
// same call, both from the given raster, so that rows and transforms stay in step.
void HistologyPanel::ResetGrid(const TileRaster& raster)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "ResetGrid" << std::endl;
  normalizeColors = false;
  ResetRowsOnRaster(sectionGrid, sectionTransforms, raster);
}

// Hands over the grid, the section count and the per-section state in a single call: the
// transforms, their load-time counterparts and both luminance vectors. A new per-section member
// would have to be passed along here too.
void HistologyPanel::RebuildSectionTransforms()
{
  RebuildRowTransforms(sectionGrid, sectionCount, statusBar, sectionTransforms, &loadTimeTransforms, luminanceSlope,
                       luminanceIntercept);
}

// Looks the preset up by name and returns false for an unknown one, before any field has been
// touched. A known preset overwrites all five size fields, including values the user typed.
bool HistologyPanel::ApplySpacingPreset(const wxString& presetName)
{
  const SpacingPreset* preset = FindSpacingPreset(std::string(presetName.mb_str()));
  if (preset == nullptr)
    return false;
  // A preset has one input pixel size for both axes but separate output sizes. SetValue also sends
  // a text event for each field, as if the user had edited it.
  inputPixelSizeXText->SetValue(preset->inputPixelSize);
  inputPixelSizeYText->SetValue(preset->inputPixelSize);
  outputPixelSizeXText->SetValue(preset->outputX);
  outputPixelSizeYText->SetValue(preset->outputY);
  outputSliceSpacingText->SetValue(preset->outputZ);
  return true;
}

// Computes the direction afresh from the current texts and stores nothing; the constructor copies
// the result into the members itself.
ColourToGreyDirection HistologyPanel::VectorFieldDirection() const
{
  return ColourToGreyDirectionOfTexts(FieldText(vectorRedText), FieldText(vectorGreenText),
                                      FieldText(vectorBlueText));
}

// Sets the current angles and the drag start copies alike, so both pairs agree afterwards. The
// three vector fields keep their text, so VectorFieldDirection can still return a different
// direction after this call.
void HistologyPanel::SetColourToGreyDirection(const ColourToGreyDirection& direction)
{
  vectorPhi = direction.phi;
  vectorTheta = direction.theta;
  vectorPhi0 = direction.phi;
  vectorTheta0 = direction.theta;
}
