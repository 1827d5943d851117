/*
 * Builds the Segment page as two stacked scrolling windows, a label bar of fixed height and a
 * control area that takes the rest, and keeps pointers to the controls whose state others read.
 * The small helpers add boxes, rows, buttons, captions and fields, so the constructor reads as a
 * list of the page's contents from top to bottom. Plain buttons are reached by their window ids
 * alone. Both label lists start empty; SetLabels fills them from numberOfLabels and a colour
 * table, drawing each swatch into labelSwatches, and AddLabel extends the first list by one entry.
 */
#include "SegmentPanel.h"

#include "FieldSizes.h"

#include "AccessibleNames.h"
#include "GuiUtils.h"
#include "Identifiers.h"
#include "LabelColors.h"
#include "MyClasses.h"
#include "PageFocus.h"
#include "Resources.h"

#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/valnum.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <vector>

namespace {

constexpr long kClip = wxCLIP_CHILDREN | wxCLIP_SIBLINGS;

// One line for each entry of the "Fill:" list, in the same order, so a change to the entries needs
// the same change here.
const char* const kFillTooltip =
    "Connected Slice: Apply to connected region in the slice.\n"
    "Connected Volume: Apply to connected region in the volume.\n"
    "Connected Temporal: Apply to temporally connected region.\n"
    "All in Slice: Apply to all regions in the slice.\n"
    "All in Volume: Apply to all regions in the volume.\n"
    "All in Temporal: Apply to all the regions in all time points.";

wxBitmap SwatchBitmap(const wxColour& fill, const wxColour& frame)
{
  // The 24 is the colour depth of the bitmap in bits, not a size; the size comes from the image.
  return wxBitmap(MakeLabelSwatchImage(fill, frame), 24);
}

// One icon button of a button row.
struct IconButton {
  int id;
  const unsigned char* png;
  unsigned long pngSize;
  const char* tooltip;
  // Decides the class AddButtonRow creates: MyBitmapToggleButton when true, MyBitmapButton when
  // false. The constructor's casts of the returned windows rely on it.
  bool toggle;
};

// A titled box of the control area and the vertical sizer its rows go into.
struct Box {
  wxStaticBoxSizer* sizer;
  wxWindow* window;
};

// Adds the box below what `column` already holds. The controls of the box take the returned
// `window`, the static box itself, as their parent, while their rows go into `sizer`; the column's
// sizer owns that one.
Box AddBox(wxWindow* parent, wxSizer* column, const wxString& title)
{
  auto* sizer = new wxStaticBoxSizer(wxVERTICAL, parent, title);
  column->Add(sizer, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  return {sizer, sizer->GetStaticBox()};
}

// A row indented 5 pixels, followed by a 5-pixel gap.
wxBoxSizer* AddRow(Box& box, int indent = 5)
{
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  box.sizer->Add(row, 0, indent > 0 ? wxLEFT : 0, indent);
  // The gap goes in before the caller has put anything into the row. That works because a sizer
  // lays out by the order of its items, and the row already has its place ahead of the gap.
  box.sizer->AddSpacer(5);
  return row;
}

// Icon buttons of 37 x 37 pixels, 9 pixels apart, after a 5-pixel spacer.
std::vector<wxWindow*> AddButtonRow(Box& box, std::initializer_list<IconButton> buttons)
{
  // The row's indent and the spacer put the first button 10 pixels from the box's inner edge. It
  // is 37 wide, then come its right border of 5 and a spacer of 4, so the second starts at 10 + 37
  // + 5 + 4 = 56.
  wxBoxSizer* row = AddRow(box);
  row->AddSpacer(5);
  std::vector<wxWindow*> made;
  bool first = true;
  for (const IconButton& b : buttons) {
    if (!first)
      row->AddSpacer(4);
    first = false;
    const wxBitmap bitmap = CreateBitmapFromPngResource(b.png, b.pngSize);
    wxWindow* button = nullptr;
    if (b.toggle)
      button = new MyBitmapToggleButton(box.window, b.id, bitmap, wxDefaultPosition, wxSize(37, 37), wxBU_AUTODRAW);
    else
      button = new MyBitmapButton(box.window, b.id, bitmap, wxDefaultPosition, wxSize(37, 37), wxBU_AUTODRAW);
    // The table holds the untranslated text and the lookup happens here, once per button, so the
    // language has to be set before the page is built.
    button->SetToolTip(wxGetTranslation(b.tooltip));
    MakeGtkButtonTight(button, "tight-toggle");
    row->Add(button, 0, wxRIGHT, 5);
    // The result keeps the order of the list, which lets a caller pick a button by its position.
    made.push_back(button);
  }
  return made;
}

// `border` counts only on the sides named in `flags`: wxTOP with 4 moves a caption down by 4
// pixels to line up with a taller control beside it.
MyStaticText* AddText(Box& box, wxBoxSizer* row, const wxString& text, int flags, int border)
{
  auto* label = new MyStaticText(box.window, wxID_ANY, text);
  row->Add(label, 0, flags, border);
  return label;
}

// Does not place the field: the caller adds it to a row. With the default validator the field
// accepts any text, so whoever reads it has to cope with text that is no number.
wxTextCtrl* NewField(wxWindow* parent, const wxString& value, const wxSize& size, const char* tooltip,
                     long style = 0, const wxValidator& validator = wxDefaultValidator)
{
  auto* field = new wxTextCtrl(parent, wxID_ANY, value, wxDefaultPosition, size, style, validator);
  field->SetToolTip(wxGetTranslation(tooltip));
  return field;
}

}  // namespace

// Creates the two scrolled windows before the controls that need them as parents, fills one sizer
// for each, and attaches those sizers at the end, when their contents are complete.
SegmentPanel::SegmentPanel(wxWindow* parent, bool /*flag*/)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | kClip)
{
  // The two fixed swatches are drawn once, here. SetLabels inserts them into the paint-over list
  // but redraws only the slots of real labels, so they must exist before its first call.
  labelSwatches[kAllLabelsSwatch] = SwatchBitmap(wxColour(225, 225, 225), *wxBLACK);
  labelSwatches[kNoLabelsSwatch] = SwatchBitmap(*wxBLACK, *wxBLACK);

  // Label bar
  labelBar = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(250, 100), wxBORDER_SIMPLE | wxVSCROLL);
  labelBar->SetScrollbars(10, 10, 10, 10);
  labelBar->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  // Replaces the height of 100 given at creation. The page's sizer adds the bar with proportion 0,
  // so this minimum of 47 pixels is the height it gets.
  labelBar->SetMinSize(wxSize(250, 47));

  // The list has no entries yet and therefore no selection until SetLabels or AddLabel puts some
  // in.
  labelCombo = new wxBitmapComboBox(labelBar, ID_LABEL_LIST, "1", wxDefaultPosition, wxSize(76, 29), 0, nullptr,
                                    wxCB_READONLY);
  labelCombo->SetToolTip(wxGetTranslation("Select label"));
  labelColourPicker = new LocalColourPickerCtrl(labelBar, ID_LABEL_COLOR, wxColour(229, 0, 0), wxDefaultPosition,
                                                wxSize(21, 21), wxCLRP_USE_TEXTCTRL);
  // The picker may have no swatch button, hence the test. The minimum size keeps the button itself
  // at the 21 x 21 pixels asked of the whole picker.
  if (LocalGenericColourButton* button = labelColourPicker->GetSwatchButton()) {
    MakeGtkButtonTight(button, "tight-toggle-xpad");
    button->SetMinSize(wxSize(21, 21));
  }
  labelColourPicker->SetToolTip(wxGetTranslation("Set label color"));

  auto* labelRow = new wxBoxSizer(wxHORIZONTAL);
  labelRow->Add(labelCombo, 0);
  labelRow->AddSpacer(7);
  labelRow->Add(labelColourPicker, 0, wxTOP, 4);
  const IconButton labelButtons[] = {
      {ID_NEXT_LABEL, PNG_RESOURCE(add2), "Next label", false},
      {ID_PREVIOUS_LABEL, PNG_RESOURCE(remove), "Previous label", false},
      {ID_CLEAR_LABEL, PNG_RESOURCE(erase), "Clear selected label", false},
      {ID_CLEAR_ALL_LABELS, PNG_RESOURCE(delete), "Clear all labels", false},
  };
  // AddButtonRow does not fit here: it needs a box to put its row into and makes buttons of 37
  // pixels, while these have 25 and sit directly on the label bar.
  for (const IconButton& b : labelButtons) {
    labelRow->AddSpacer(7);
    auto* button = new MyBitmapButton(labelBar, b.id, CreateBitmapFromPngResource(b.png, b.pngSize),
                                      wxDefaultPosition, wxSize(25, 25), wxBU_AUTODRAW);
    button->SetToolTip(wxGetTranslation(b.tooltip));
    MakeGtkButtonTight(button, "tight-toggle");
    labelRow->Add(button, 0, wxTOP, 2);
  }
  auto* labelBarSizer = new wxBoxSizer(wxVERTICAL);
  labelBarSizer->AddSpacer(10);
  labelBarSizer->Add(labelRow, 0, wxEXPAND | wxLEFT, 13);

  controlArea = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxBORDER_SIMPLE | wxVSCROLL | kClip);

  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  pageSizer->Add(labelBar, 0, wxEXPAND);
  pageSizer->AddSpacer(2);
  // Proportion 1 gives the control area all height the label bar and the gap leave, so resizing
  // the page changes this part alone.
  pageSizer->Add(controlArea, 1, wxEXPAND);
  SetSizer(pageSizer);

  controlArea->SetScrollRate(0, 10);
  controlArea->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  // A control that takes the focus must not scroll the area to itself.
  controlArea->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->AddSpacer(10);

  // Thresholding
  {
    Box box = AddBox(controlArea, column, "Thresholding");
    auto* inverseRow = new wxBoxSizer(wxHORIZONTAL);
    inverseCheck = new wxCheckBox(box.window, wxID_ANY, "inverse");
    inverseCheck->SetToolTip(wxGetTranslation("Get inverse of mask"));
    inverseRow->Add(inverseCheck, 0, wxLEFT | wxRIGHT, 5);
    box.sizer->Add(inverseRow, 0, wxLEFT, 5);
    // A hidden control gets no room from its sizer, so the button row moves up. The check box
    // still exists and can be read through its member, which gives false unless code sets it.
    inverseCheck->Hide();

    auto made = AddButtonRow(box, {
        {ID_OTSU_MULTI_THRESHOLD, PNG_RESOURCE(threshold), "Automatic threshold selection", false},
        {ID_SWITCH_LABEL, PNG_RESOURCE(reverse), "Change label of selected region", true},
        {ID_SELECT_SEED, PNG_RESOURCE(pipette), "Select pixels/voxels to define threshold values", true},
        {ID_ADJUST_THRESHOLDS, PNG_RESOURCE(change_threshold), "Show threshold controls", true},
        {ID_CONNECT_THRESHOLDS, PNG_RESOURCE(fit_threshold), "Adjust the thresholds to connect the labels", false},
    });
    // The positions follow the list above: 1 is ID_SWITCH_LABEL, 2 ID_SELECT_SEED and 3
    // ID_ADJUST_THRESHOLDS. Entries 0 and 4 are plain buttons. static_cast does not check the
    // class, so inserting, moving or changing an entry means adjusting these indices too.
    switchLabelButton = static_cast<MyBitmapToggleButton*>(made[1]);
    selectSeedButton = static_cast<MyBitmapToggleButton*>(made[2]);
    thresholdControlsButton = static_cast<MyBitmapToggleButton*>(made[3]);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    box.sizer->Add(row, 0, wxLEFT, 5);
    AddText(box, row, "Number of thresholds:", wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    thresholdCountText = NewField(box.window, "1", wxSize(43, 23), "Number of threshold to find automatically");
    row->Add(thresholdCountText, 0, wxTOP, 1);
    box.sizer->AddSpacer(5);
  }
  column->AddSpacer(5);

  // Annotate
  {
    Box box = AddBox(controlArea, column, "Annotate");
    auto made = AddButtonRow(box, {
        {ID_PAINT, PNG_RESOURCE(paint), "Start/Stop painting", true},
        {ID_DELINEATE, PNG_RESOURCE(delineate), "Start/Stop delineate", true},
        {ID_FLOODFILL, PNG_RESOURCE(floodfill), "Apply flood fill at selected location", true},
        {ID_INTERPOLATE_MASK_SLICE, PNG_RESOURCE(interpolate),
         "Interpolate the mask in the current slice based on the segmented slice before and after this one", false},
        {ID_INTERPOLATE_MASK_ALL, PNG_RESOURCE(interpolate_all),
         "Interpolate the mask in all the slices that have a segmented slice before and after it", false},
    });
    // The three toggles come first in the list, and the two interpolation buttons behind them are
    // not kept. A new entry placed before a toggle would shift these indices.
    paintButton = static_cast<MyBitmapToggleButton*>(made[0]);
    delineateButton = static_cast<MyBitmapToggleButton*>(made[1]);
    floodFillButton = static_cast<MyBitmapToggleButton*>(made[2]);

    wxBoxSizer* row = AddRow(box);
    row->AddSpacer(5);
    AddText(box, row, "Paint over:", wxTOP, 4);
    row->AddSpacer(20);
    // Filled by SetLabels, which puts two fixed entries ahead of the labels; until then the list
    // is empty.
    paintOverCombo = new wxBitmapComboBox(box.window, ID_PAINT_OVER, "1", wxDefaultPosition, wxSize(126, 29), 0,
                                          nullptr, wxCB_READONLY);
    SetAccessibleName(paintOverCombo, "Paint over");
    row->Add(paintOverCombo, 0, wxLEFT, 5);

    // `row` is only a handle for adding items. The previous row stays with the box's sizer, so
    // pointing the variable at a new one loses nothing.
    row = AddRow(box);
    row->AddSpacer(5);
    AddText(box, row, "Fill:", wxTOP, 4);
    row->AddSpacer(12);
    const wxString fills[] = {"Connected Slice", "Connected Volume", "Connected Temporal",
                              "All in Slice",    "All in Volume",    "All in Temporal"};
    // The 6 is the length of `fills` and has to follow it: a larger number would read past the
    // array, a smaller one would drop entries.
    fillCombo = new MyComboBox(box.window, ID_FILL_MODE, "Connected Volume", wxDefaultPosition, wxSize(185, 25), 6,
                               fills, wxCB_READONLY);
    // Index 1 is "Connected Volume", the same entry as the text passed at creation; both need care
    // when the order of `fills` changes.
    fillCombo->SetSelection(1);
    fillCombo->SetToolTip(kFillTooltip);
    row->Add(fillCombo, 0);

    row = AddRow(box);
    row->AddSpacer(5);
    AddText(box, row, "Interpolation in:", wxTOP, 4);
    const wxString axes[] = {"Z-axis", "Y-axis", "X-axis", "Time"};
    interpolationAxisCombo = new MyComboBox(box.window, wxID_ANY, "Z-axis", wxDefaultPosition, wxSize(100, 25), 4,
                                            axes, wxCB_READONLY);
    interpolationAxisCombo->SetSelection(0);
    interpolationAxisCombo->SetToolTip(wxGetTranslation("Select the axis accross wich to do the interpolation"));
    row->Add(interpolationAxisCombo, 0, wxLEFT, 17);
  }
  column->AddSpacer(5);

  // Filter
  {
    Box box = AddBox(controlArea, column, "Filter");
    wxBoxSizer* row = AddRow(box);
    // wxRB_GROUP starts a new group, and the next radio button, created without the flag, joins
    // it. The order of creation therefore makes the two exclude each other.
    selectedLabelRadio = new wxRadioButton(box.window, wxID_ANY, "selected label", wxDefaultPosition,
                                           wxDefaultSize, wxRB_GROUP);
    allLabelsRadio = new wxRadioButton(box.window, wxID_ANY, "all labels");
    selectedLabelRadio->SetValue(true);
    row->Add(selectedLabelRadio, 0, wxLEFT, 5);
    row->Add(allLabelsRadio, 0, wxLEFT, 5);

    // The returned pointers are dropped here, as these buttons hold no state to read back. Their
    // parent window owns them, and their clicks are told apart by id.
    AddButtonRow(box, {
        {ID_MORPH_DILATE, PNG_RESOURCE(dilate), "Dilate", false},
        {ID_MORPH_ERODE, PNG_RESOURCE(erode), "Erode", false},
        {ID_MORPH_OPEN, PNG_RESOURCE(open), "Open", false},
        {ID_MORPH_CLOSE, PNG_RESOURCE(close), "Close", false},
        {ID_FILL_HOLES, PNG_RESOURCE(fill_holes), "Fill holes", false},
    });

    row = AddRow(box);
    row->AddSpacer(5);
    AddText(box, row, "Radius:", wxTOP, 3);
    morphologyRadiusText = NewField(box.window, "1", wxSize(37, 23), "Kernel radius");
    row->Add(morphologyRadiusText, 0, wxLEFT, 5);
    row->AddSpacer(4);
    AddText(box, row, "Mode:", wxTOP, 3);
    const wxString modes[] = {"3D", "X-Y", "X-Z", "Y-Z"};
    // Not created with wxCB_READONLY, unlike the fill and axis lists, so its text need not be one
    // of the four entries. It starts with the text "3D" and no explicit selection; reading the
    // text, not the index, covers typed input as well.
    morphologyModeCombo = new MyComboBox(box.window, wxID_ANY, "3D", wxDefaultPosition, wxSize(80, 25), 4, modes);
    morphologyModeCombo->SetToolTip(
        wxGetTranslation("Apply the morphological operator in the 3D volume or in the selected planes"));
    row->Add(morphologyModeCombo, 0, wxLEFT, 5);

    AddButtonRow(box, {
        {ID_KEEP_LARGEST, PNG_RESOURCE(keep_largest), "Keep only the largest region", false},
        {ID_REMOVE_SMALLER, PNG_RESOURCE(remove_small), "Remove regions smaller than the minimum size defined below",
         false},
        {ID_REMOVE_GREATER, PNG_RESOURCE(remove_large), "Remove regions larger than the maximum size defined below",
         false},
        {ID_REMOVE_SMALLER_AND_GREATER, PNG_RESOURCE(remove_small_and_large),
         "Remove regions smaller than the min size and larger than the max size defined below", false},
        {ID_KEEP_SMALLER_AND_GREATER, PNG_RESOURCE(keep_small_and_large),
         "Keep only the regions smaller than the min size and larger than the max size defined below", false},
    });

    // Only non-negative whole numbers can be typed into the size fields.
    wxIntegerValidator<int> sizeValidator;
    // A control keeps its own clone of the validator it is given, so this one local object serves
    // both size fields and may go out of scope afterwards.
    sizeValidator.SetRange(0, INT_MAX);
    // With no indent, the spacer of 5 and the caption's left border of 5 put the text at 10
    // pixels, level with the buttons above. The default indent would move it to 15.
    row = AddRow(box, 0);
    row->AddSpacer(5);
    AddText(box, row, "Min size:", wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
    row->AddSpacer(4);
    // As wide as the max field: 37 pixels show two digits of a larger size.
    minSizeText = NewField(box.window, "9", wxSize(48, 23), "Minimum size (number of voxels)", wxTE_PROCESS_ENTER,
                           sizeValidator);
    row->Add(minSizeText, 0, wxTOP, 1);
    row->AddSpacer(5);
    AddText(box, row, "Max size:", wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    maxSizeText = NewField(box.window, "200", wxSize(48, 23), "Maximum size (number of voxels)", wxTE_PROCESS_ENTER,
                           sizeValidator);
    row->Add(maxSizeText, 0, wxTOP, 1);

    AddButtonRow(box, {
        {ID_DENOISE_MASK, PNG_RESOURCE(denoise_mask), "Denoise the mask using a majority filter", false},
        {ID_SMOOTH_MASK, PNG_RESOURCE(smooth_mask), "Smooth the mask", false},
        {ID_REMOVE_HANDLES, PNG_RESOURCE(remove_handles),
         "Perform opening operations with increasing diameter until there are no more handles", false},
        {ID_CLOSE_HANDLES, PNG_RESOURCE(close_handles),
         "Perform closing operations with increasing diameter until there are no more handles", false},
        {ID_CONSOLIDATE, PNG_RESOURCE(consolidate),
         "Relabel the smaller connected regions of each label to form a segmentation with only one connected region "
         "for each label",
         false},
    });

    row = AddRow(box);
    row->AddSpacer(5);
    AddText(box, row, "Denoise:", wxTOP, 3);
    // The spin control holds the radius between 1 and 100, so 0, a neighbourhood of a single
    // voxel, cannot be chosen.
    denoiseRadiusSpin = new wxSpinCtrl(box.window, wxID_ANY, "1", wxDefaultPosition, wxSize(37, 23),
                                       wxSP_ARROW_KEYS, 1, 100, 1);
    denoiseRadiusSpin->SetToolTip(wxGetTranslation("Denoising kernel radius"));
    WidenToToolkitMinimum(denoiseRadiusSpin);
    row->Add(denoiseRadiusSpin, 0, wxLEFT, 5);
    row->AddSpacer(24);
    AddText(box, row, "Smooth:", wxTOP, 3);
    // wxTE_PROCESS_ENTER makes the Enter key send wxEVT_TEXT_ENTER. This class binds no handler
    // for it; as a command event it travels up through the parent windows, where one can be bound.
    smoothAmountText = NewField(box.window, "1", wxSize(37, 23), "Amount of smoothing", wxTE_PROCESS_ENTER);
    row->Add(smoothAmountText, 0, wxLEFT, 5);
  }
  column->AddSpacer(5);

  // Meshing
  {
    Box box = AddBox(controlArea, column, "Meshing");
    AddButtonRow(box, {
        {ID_ADD_MESH, PNG_RESOURCE(add), "Add surface mesh of the selected label", false},
        {ID_REMOVE_MESH, PNG_RESOURCE(subtract), "Remove surface mesh of the selected label", false},
        {ID_ALL_MESH, PNG_RESOURCE(all), "Add a surface mesh of every label", false},
        {ID_ALL_MESH_MERGED, PNG_RESOURCE(union), "Generate a surface mesh of all the labels merged together", false},
        {ID_CLEAR_MESH, PNG_RESOURCE(clear), "Remove all meshes", false},
    });

    wxBoxSizer* row = AddRow(box, 0);
    row->AddSpacer(10);
    AddText(box, row, "Smooth:", wxTOP, 3);
    row->AddSpacer(5);
    // Here 0 is a valid choice, unlike the denoising radius, and 3 is the starting value. The text
    // "3" and the last argument state the same number and should change together.
    meshSmoothingSpin = new wxSpinCtrl(box.window, wxID_ANY, "3", wxDefaultPosition, wxSize(40, 23), wxSP_ARROW_KEYS,
                                       0, 100, 3);
    meshSmoothingSpin->SetToolTip(wxGetTranslation("Smoothing iterations"));
    WidenToToolkitMinimum(meshSmoothingSpin);
    row->Add(meshSmoothingSpin, 0);
    row->AddSpacer(8);
    AddText(box, row, "Decimate:", wxTOP, 3);
    row->AddSpacer(5);
    meshDecimateText = NewField(box.window, "0", wxSize(40, 23), "Resample target reduction by a value between 0 and 1",
                                wxTE_PROCESS_ENTER);
    row->Add(meshDecimateText, 0);

    row = AddRow(box);
    meshMaskColourCheck = new MyCheckBox(box.window, wxID_ANY, "mask color");
    meshMaskColourCheck->SetValue(true);
    meshMaskColourCheck->SetToolTip(wxGetTranslation("Give the mesh the mask color"));
    meshBoundaryCheck = new MyCheckBox(box.window, wxID_ANY, "add boundary");
    meshBoundaryCheck->SetValue(true);
    meshBoundaryCheck->SetToolTip(wxGetTranslation("Mesh the boundary"));
    row->Add(meshMaskColourCheck, 0);
    row->Add(meshBoundaryCheck, 0, wxLEFT, 5);
  }

  // From here each window owns its sizer and deletes it with itself. Before these calls the two
  // sizers were held by local pointers alone.
  labelBar->SetSizer(labelBarSizer);
  controlArea->SetSizer(column);
  controlArea->SetScrollRate(10, 10);
  controlArea->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  // FitInside takes the size of the scrollable content from the column's minimum size, so it has
  // to come after the last box; a control added later stays out of the scroll range until it is
  // called again.
  controlArea->Layout();
  controlArea->FitInside();
  // Bound to the control area and not to the page, so a pointer entering the label bar does not
  // get here.
  controlArea->Bind(wxEVT_ENTER_WINDOW, &SegmentPanel::OnMouseEnter, this);
  ScrollAreaOverDropDowns(controlArea);
  // The wheel over the label selector must not change the current label.
  ScrollAreaOverDropDowns(labelBar);
}

// Nothing to release by hand: wxWidgets destroys the controls as child windows of the page, and
// the swatches are members.
SegmentPanel::~SegmentPanel() = default;

// `label` indexes the array unchecked. Callers keep it within 1 to 255, since 256 or 257 would
// overwrite a fixed swatch. The returned reference points into the array and shows the new picture
// once the same label is drawn again.
const wxBitmap& SegmentPanel::MakeLabelSwatch(vtkLookupTable* labelColors, int label, bool framed)
{
  const wxColour fill = LabelColourFromTable(labelColors, label);
  labelSwatches[label] = SwatchBitmap(fill, framed ? *wxBLACK : fill);
  return labelSwatches[label];
}

void SegmentPanel::SetLabels(vtkSmartPointer<vtkLookupTable> labelColors)
{
  // Has to be read before Clear, which drops the selection. An empty or unselected list gives -1,
  // which becomes 0, so the first label gets selected.
  const int selection = std::max(0, labelCombo->GetSelection());
  labelCombo->Clear();
  paintOverCombo->Clear();

  // Slots 1 to 255 hold the label swatches; the two fixed ones above must survive.
  const int count = std::clamp(numberOfLabels, 0, 255);
  // Counting down while inserting at the front leaves the entries in rising order: for three
  // labels, 3, 2 and 1 go in and the list reads 1, 2, 3. Label k thus ends at index k - 1, on
  // which UpdateLabelColor relies. A count of 0 skips the loop.
  for (int k = count; k >= 1; --k) {
    const wxBitmap& swatch = MakeLabelSwatch(labelColors, k, true);
    const wxString text = wxString::Format("%i", k);
    labelCombo->Insert(text, swatch, 0);
    paintOverCombo->Insert(text, swatch, 0);
  }
  // A list that has become shorter keeps its last label selected.
  if (count > 0)
    labelCombo->SetSelection(std::min(selection, count - 1));
  labelCombo->Update();
  labelCombo->Refresh();

  // Inserted after the labels and in reverse, so "All labels" ends at index 0, "No labels" at 1
  // and label 1 at 2. Taking 1 off the selection then gives -1 for all, 0 for none and the label
  // number for the rest.
  paintOverCombo->Insert("No labels", labelSwatches[kNoLabelsSwatch], 0);
  paintOverCombo->Insert("All labels", labelSwatches[kAllLabelsSwatch], 0);
  paintOverCombo->SetSelection(0);
  paintOverCombo->Update();
  paintOverCombo->Refresh();
}

// The caller raises numberOfLabels first, as the new label's number is read from it. The
// paint-over list does not show the label until SetLabels runs again.
void SegmentPanel::AddLabel(vtkSmartPointer<vtkLookupTable> labelColors)
{
  const int n = numberOfLabels;
  if (n < 1 || n > 255)
    return;
  const wxBitmap& swatch = MakeLabelSwatch(labelColors, n, false);
  // The index may not exceed the number of entries. For n = 5 and four entries it is 4, the end of
  // the list; with only two entries it is cut to 2, and the text "5" then stands at an index that
  // no longer matches its label.
  labelCombo->Insert(wxString::Format("%i", n), swatch, std::min<unsigned>(n - 1, labelCombo->GetCount()));
}

void SegmentPanel::UpdateLabelColor(vtkSmartPointer<vtkLookupTable> labelColors)
{
  // Without a selection GetSelection gives -1, so the label becomes 0 and the colour is looked up
  // for entry 0.
  const int label = labelCombo->GetSelection() + 1;
  labelColourPicker->SetColour(LabelColourFromTable(labelColors, label));
}

void SegmentPanel::OnMouseEnter(wxMouseEvent& event)
{
  TakeFocusOnPointerEntry(controlArea);
  // Skip lets the event go on to other handlers; without it, handling would end here.
  event.Skip();
}
