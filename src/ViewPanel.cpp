/*
 * Builds the scrolling page of view settings as one column of titled groups, each filled row by
 * row through the small helpers at the top. The helpers make a control as a child of the group's
 * box and hand it to the row's sizer, and the constructor keeps the pointers it needs later in
 * members. Controls start with fixed values, and several share one id, so the id alone does not
 * always tell which one sent an event. Field widths are settled later, by an idle handler that
 * does its work once, when the page is first visible.
 */
#include "ViewPanel.h"

#include <algorithm>

#include "AccessibleNames.h"
#include "ColorMaps.h"
#include "ColormapSwatches.h"
#include "FieldSizes.h"
#include "GuiUtils.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "PageFocus.h"
#include "Resources.h"

#include <wx/bmpcbox.h>
#include <wx/scrolbar.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <memory>

namespace {

// One size for all the colormap pictures, because wxBitmapComboBox expects the bitmaps of its
// items to be equally large.
constexpr int kSwatchWidth = 40;
constexpr int kSwatchHeight = 15;

// A titled group of the page: its box and the vertical sizer its rows go into.
struct Group {
  // Both pointers are borrowed: the column's sizer owns this sizer, and the windows of the group
  // are made as children of `box`, not of the scrolled area.
  wxStaticBoxSizer* sizer;
  wxWindow* box;
};

// The minimum width only keeps a group from getting narrower than its neighbours; wxEXPAND
// stretches it to the width of the column. The height of -1 leaves the height to the rows.
Group AddGroup(wxWindow* parent, wxSizer* column, const wxString& title, int minWidth)
{
  auto* sizer = new wxStaticBoxSizer(wxVERTICAL, parent, title);
  sizer->SetMinSize(wxSize(minWidth, -1));
  column->Add(sizer, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  return {sizer, sizer->GetStaticBox()};
}

// Rows of a group are indented 5 pixels and lie 5 pixels apart.
wxBoxSizer* AddRow(Group& group, int gapAbove = 5)
{
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // The gap goes above the row and none below it, which is why each group ends with a spacer of
  // its own.
  group.sizer->AddSpacer(gapAbove);
  group.sizer->Add(row, 0, wxLEFT, 5);
  return row;
}

// `top` moves the text down to the middle of the taller control beside it, such as 7 pixels next
// to the 29-pixel colormap list and 4 next to a 23-pixel field.
MyStaticText* AddLabel(Group& group, wxBoxSizer* row, const wxString& text, int top)
{
  auto* label = new MyStaticText(group.box, wxID_ANY, text);
  row->Add(label, 0, wxTOP, top);
  row->AddSpacer(5);
  return label;
}

// The tooltip comes in untranslated and is looked up here, while the label goes to the control as
// passed. An empty tooltip sets none.
MyCheckBox* AddCheck(Group& group, wxBoxSizer* row, int id, const wxString& label, bool checked,
                     const wxString& tooltip = wxEmptyString)
{
  auto* check = new MyCheckBox(group.box, id, label);
  check->SetValue(checked);
  if (!tooltip.empty())
    check->SetToolTip(wxGetTranslation(tooltip));
  row->Add(check, 0, wxRIGHT, 5);
  return check;
}

wxTextCtrl* AddField(Group& group, wxBoxSizer* row, int id, const wxString& value, const wxSize& size,
                     int top, const wxString& tooltip = wxEmptyString)
{
  // Without wxTE_PROCESS_ENTER the field would send no text-enter event, and Enter would go to the
  // dialog-style navigation instead.
  auto* field = new wxTextCtrl(group.box, id, value, wxDefaultPosition, size, wxTE_PROCESS_ENTER);
  EnterOnLeavingAfterTyping(field);
  if (!tooltip.empty())
    field->SetToolTip(wxGetTranslation(tooltip));
  row->Add(field, 0, wxTOP, top);
  row->AddSpacer(5);
  return field;
}

// A horizontal bar whose positions run from 0 to `range` (thumb size 0).
wxScrollBar* AddBar(Group& group, wxBoxSizer* row, int id, int width, int position, int range, int page)
{
  auto* bar = new wxScrollBar(group.box, id, wxDefaultPosition, wxSize(width, -1), wxSB_HORIZONTAL);
  // A scroll bar stops at range minus thumb size, so the thumb of 0 is what makes the full range
  // reachable: with a thumb of 10, a range of 100 would end at 90.
  bar->SetScrollbar(position, 0, range, page);
  row->Add(bar, 0, wxTOP | wxRIGHT, 3);
  return bar;
}

// The picker is made white and gets its real colour at the end, through SetColour. The button
// inside it may be missing, so its size and look are set only when there is one.
LocalColourPickerCtrl* AddColourPicker(Group& group, wxBoxSizer* row, int id, const wxColour& colour,
                                       const wxString& name)
{
  auto* picker = new LocalColourPickerCtrl(group.box, id, *wxWHITE, wxDefaultPosition, wxDefaultSize,
                                           wxCLRP_USE_TEXTCTRL);
  if (LocalGenericColourButton* button = picker->GetSwatchButton()) {
    button->SetMinSize(wxSize(21, 21));
    MakeGtkButtonTight(button, "tight-toggle-xpad");
  }
  MakeGtkButtonTight(picker, "tight-toggle");
  picker->SetColour(colour);
  // The label of a picker stands in a row of its own, so the name is put on the text field itself
  // to tell the two colour fields apart.
  SetAccessibleName(picker->GetTextCtrl(), name);
  row->Add(picker, 0, wxRIGHT, 5);
  return picker;
}

// A row of its own with the "Opacity:" label and its bar, 162 pixels wide;
// `name` tells the bar apart from the other opacity bars.
wxScrollBar* AddOpacityRow(Group& group, int id, int position, int range, int page, const wxString& name)
{
  wxBoxSizer* row = AddRow(group);
  AddLabel(group, row, "Opacity:", 3);
  wxScrollBar* bar = AddBar(group, row, id, 162, position, range, page);
  SetAccessibleName(bar, name);
  return bar;
}

}  // namespace

// A table that gives no valid image yields an empty bitmap, since wxBitmap must not be constructed
// from an invalid wxImage. Callers have to expect a bitmap that is not IsOk().
wxBitmap ViewPanel::MakeColormapBitmap(const float table[][3], int entries, int width, int height)
{
  const wxImage image = MakeColormapImage(table, entries, width, height);
  return image.IsOk() ? wxBitmap(image, wxBITMAP_SCREEN_DEPTH) : wxBitmap();
}

wxBitmap ViewPanel::MakeGrayscaleBitmap(int width, int height)
{
  const wxImage image = MakeGrayscaleImage(width, height);
  return image.IsOk() ? wxBitmap(image, wxBITMAP_SCREEN_DEPTH) : wxBitmap();
}

ViewPanel::ViewPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxTAB_TRAVERSAL)
{
  // The bitmaps are loaded before any control is made, because the buttons below take their
  // pictures from these members as they are constructed.
  storeViewBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(store_view));
  restoreViewBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(restore_view));
  resetViewBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(reset_view));
  fitViewBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(fit_view));
  magnifyBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(magnify));
  resetViewSmallBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(reset_view_small));
  boundingBoxBitmap = CreateBitmapFromPngResource(PNG_RESOURCE(bounding_box));

  scrolledArea = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(250, -1),
                                      wxBORDER_SIMPLE | wxVSCROLL);
  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  pageSizer->Add(scrolledArea, 1, wxEXPAND);
  SetSizer(pageSizer);

  // A control that takes the focus must not scroll the page to itself.
  scrolledArea->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});

  auto* areaSizer = new wxBoxSizer(wxHORIZONTAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  // In a horizontal sizer the proportion of 1 gives the column the whole width of the area, which
  // the groups then expand into.
  areaSizer->Add(column, 1);
  column->AddSpacer(10);

  // Camera
  {
    Group group = AddGroup(scrolledArea, column, "Camera", 200);
    wxBoxSizer* row = AddRow(group);
    const wxSize size(37, 37);
    // Each entry holds the address of a member pointer, so the loop below can make the button and
    // store it in its member in one go.
    const struct {
      MyBitmapButton** button;
      int id;
      const wxBitmap* bitmap;
      const char* tip;
    } cameraButtons[] = {
        {&storeViewButton, ID_STORE_VIEW, &storeViewBitmap, "Store the current camera positions"},
        {&restoreViewButton, ID_RESTORE_VIEW, &restoreViewBitmap, "Restore the camera positions"},
        {&resetViewButton, ID_RESET_VIEW, &resetViewBitmap, "Reset the camera positions"},
        {&fitViewButton, ID_FIT_VIEW, &fitViewBitmap, "Fit image in all views"},
    };
    for (const auto& b : cameraButtons) {
      *b.button = new MyBitmapButton(group.box, b.id, *b.bitmap, wxDefaultPosition, size);
      (*b.button)->SetToolTip(wxGetTranslation(b.tip));
    }
    magnifierToggle = new MyBitmapToggleButton(group.box, ID_MAGNIFY, magnifyBitmap, wxDefaultPosition, size);
    magnifierToggle->SetToolTip(wxGetTranslation("Use magnifying glass"));
    // This array copies the pointers, so it can be filled only after the loop and the toggle have
    // set the members.
    wxWindow* buttons[] = {storeViewButton, restoreViewButton, resetViewButton, fitViewButton, magnifierToggle};
    for (wxWindow* button : buttons) {
      // No gap before the first button: five buttons of 37 pixels and four gaps of 4 make a row of
      // 201 pixels.
      if (button != buttons[0])
        row->AddSpacer(4);
      row->Add(button, 0);
    }
    group.sizer->AddSpacer(5);
  }
  column->AddSpacer(5);

  // Appearance and navigation
  {
    Group group = AddGroup(scrolledArea, column, "Appearance and navigation", 180);
    wxBoxSizer* row = AddRow(group, 2);
    AddLabel(group, row, "Colormap:", 7);
    colormapCombo = new wxBitmapComboBox(group.box, ID_COLOR_MAP, wxEmptyString, wxDefaultPosition,
                                         wxSize(145, 29), 0, nullptr, wxCB_READONLY);
    // Each item goes to the top, so the list reads in the reverse of this order.
    colormapCombo->Insert("Inferno", MakeColormapBitmap(inferno_srgb_floats, 256, kSwatchWidth, kSwatchHeight), 0);
    colormapCombo->Insert("Cividis", MakeColormapBitmap(cividis_srgb_floats, 256, kSwatchWidth, kSwatchHeight), 0);
    colormapCombo->Insert("Viridis", MakeColormapBitmap(viridis_srgb_floats, 256, kSwatchWidth, kSwatchHeight), 0);
    colormapCombo->Insert("Turbo", MakeColormapBitmap(turbo_srgb_floats, 256, kSwatchWidth, kSwatchHeight), 0);
    colormapCombo->Insert("Grayscale", MakeGrayscaleBitmap(kSwatchWidth, kSwatchHeight), 0);
    // Grayscale was inserted last and so stands at index 0, followed by Turbo, Viridis, Cividis
    // and Inferno. A colormap inserted after it would become the starting choice.
    colormapCombo->SetSelection(0);
    SetAccessibleName(colormapCombo, "Colormap");
    row->Add(colormapCombo, 0, wxRIGHT, 5);

    // A colour field is as wide as the widest colour it can show, too wide
    // for its label beside it on this page: each label stands above its field.
    row = AddRow(group);
    AddLabel(group, row, "Background:", 0);
    // The gap of 2 keeps the field close to its label, against the usual 5 above the next label.
    row = AddRow(group, 2);
    backgroundColorPicker = AddColourPicker(group, row, ID_BACKGROUND_COLOR, wxColour(245, 245, 245), "Background colour");
    row = AddRow(group);
    AddLabel(group, row, "Outline:", 0);
    row = AddRow(group, 2);
    outlineColorPicker = AddColourPicker(group, row, ID_OUTLINE_COLOR, wxColour(0, 0, 0), "Outline colour");

    row = AddRow(group, 7);
    interpolationCheck = AddCheck(group, row, ID_INTERPOLATION, "interpolation", false);
    antiAliasingCheck = AddCheck(group, row, ID_ANTI_ALIASING, "anti-aliasing", true);

    row = AddRow(group);
    allowRollCheck = AddCheck(group, row, ID_ALLOW_ROLL, "allow roll", true);

    // The next two rows stay in the layout but are never shown.
    row = AddRow(group);
    reflectionCheck = AddCheck(group, row, ID_ADD_REFLECTION, "reflection", false);
    shadowCheck = AddCheck(group, row, ID_ADD_SHADOW, "add shadow", false);
    // The hidden controls still exist, so their members stay valid and can be asked for a value. A
    // sizer gives hidden windows no room, so only the spacers remain of both rows: with the
    // closing one, 15 pixels below "allow roll".
    reflectionCheck->Hide();
    shadowCheck->Hide();

    row = AddRow(group);
    sliceOpacityBar = AddBar(group, row, ID_SLICE_OPACITY, 145, 100, 100, 50);
    sliceOpacityBar->Hide();
    group.sizer->AddSpacer(5);
  }
  column->AddSpacer(5);

  // Window
  {
    Group group = AddGroup(scrolledArea, column, "Window", 180);
    // Each field is widened to hold a CT window such as "-1024.5" whole (below),
    // so the two take a row each; their labels share one width to keep the
    // fields aligned.
    wxBoxSizer* row = AddRow(group);
    MyStaticText* levelLabel = AddLabel(group, row, "Level:", 4);
    windowLevelText = AddField(group, row, ID_LEVEL, "0", wxSize(49, 23), 1, "Window level");
    row = AddRow(group);
    MyStaticText* widthLabel = AddLabel(group, row, "Width:", 4);
    windowWidthText = AddField(group, row, ID_WIDTH, "0", wxSize(48, 23), 1, "Window width");
    // The wider label sets the width for both: if "Level:" needs 36 pixels and "Width:" 40, both
    // get 40 and the two fields start at the same place.
    const int labelWidth = std::max(levelLabel->GetBestSize().x, widthLabel->GetBestSize().x);
    for (MyStaticText* label : {levelLabel, widthLabel})
      label->SetMinSize(wxSize(labelWidth, -1));
    resetWindowButton = new MyBitmapButton(group.box, ID_RESET_WINDOW, resetViewSmallBitmap, wxDefaultPosition,
                                           wxSize(25, 25));
    resetWindowButton->SetToolTip(wxGetTranslation("Reset"));
    row->Add(resetWindowButton, 0, wxRIGHT, 5);
    group.sizer->AddSpacer(5);
  }
  column->AddSpacer(5);

  // Mask
  {
    Group group = AddGroup(scrolledArea, column, "Mask", 180);
    // This bar counts to 100, the volume and shape bars to 1000, so position 40 here is as far
    // along as 400 there. A page step of 50 takes it from 40 to 90.
    maskOpacityBar = AddOpacityRow(group, ID_MASK_OPACITY, 40, 100, 50, "Mask opacity");
    group.sizer->AddSpacer(5);
  }
  column->AddSpacer(5);

  // Lights
  {
    Group group = AddGroup(scrolledArea, column, "Lights", 180);
    wxBoxSizer* row = AddRow(group);
    // All four boxes share ID_LIGHTS, so a handler bound to that id runs for each of them and must
    // look at the boxes or the event's object. The starting ticks match the defaults in
    // View3DState: the camera light on, the others off.
    cameraLightCheck = AddCheck(group, row, ID_LIGHTS, "cam", true);
    // The degree sign is given as its two UTF-8 bytes and converted explicitly, because a plain
    // char literal would be read in the encoding of the current locale.
    diagonalLightCheck = AddCheck(group, row, ID_LIGHTS, wxString::FromUTF8("45\xc2\xb0"), false);
    topLightCheck = AddCheck(group, row, ID_LIGHTS, "top", false);
    skyLightCheck = AddCheck(group, row, ID_LIGHTS, "sky", false);
    group.sizer->AddSpacer(5);
  }
  column->AddSpacer(5);

  // Volume rendering
  {
    Group group = AddGroup(scrolledArea, column, "Volume rendering", 180);
    wxBoxSizer* row = AddRow(group);
    // The list gets no items in this constructor, so it starts without a selection.
    volumePresetCombo = new wxBitmapComboBox(group.box, ID_VOLUME_PRESET, wxEmptyString, wxDefaultPosition,
                                             wxSize(191, 29), 0, nullptr, wxCB_READONLY);
    volumePresetCombo->SetToolTip(wxGetTranslation("Set volume rendering visualisation"));
    row->Add(volumePresetCombo, 0, wxRIGHT, 5);
    showBoxToggle = new MyBitmapToggleButton(group.box, ID_SET_BOX, boundingBoxBitmap, wxDefaultPosition,
                                             wxSize(25, 25));
    showBoxToggle->SetToolTip(wxGetTranslation("Show box"));
    row->Add(showBoxToggle, 0, wxTOP | wxRIGHT, 2);

    volumeOpacityBar = AddOpacityRow(group, ID_VOLUME_OPACITY, 500, 1000, 100, "Volume opacity");

    row = AddRow(group);
    // "shading" and "facing" share one id and so reach the same handler, while "cinematic" has its
    // own.
    shadingCheck = AddCheck(group, row, ID_VOLUME_SHADING, "shading", false, "Add shading");
    facingCheck = AddCheck(group, row, ID_VOLUME_SHADING, "facing", true,
                           "Light on both sides of object or only the side facing the light");
    cinematicCheck = AddCheck(group, row, ID_CINEMATIC, "cinematic", false, "Enable cinematic rendering");
    group.sizer->AddSpacer(5);
  }
  column->AddSpacer(5);

  // Shape
  {
    Group group = AddGroup(scrolledArea, column, "Shape", 180);
    wxBoxSizer* row = AddRow(group);
    AddLabel(group, row, "Visualization:", 4);
    // The count of 4 in the constructor call below is written out separately, so a mode added here
    // needs that number raised too. Index 1, selected below, is "Surface", the same text the box
    // is created with.
    const wxString modes[] = {"Wireframe", "Surface", "Hybrid", "Transparent"};
    shapeModeCombo = new MyComboBox(group.box, ID_SHAPE_MODE, "Surface", wxDefaultPosition, wxSize(127, 25), 4,
                                    modes, wxCB_READONLY);
    shapeModeCombo->SetSelection(1);
    shapeModeCombo->SetToolTip(wxGetTranslation("Set shape visualisation"));
    row->Add(shapeModeCombo, 0, wxTOP | wxRIGHT, 1);

    shapeOpacityBar = AddOpacityRow(group, ID_SHAPE_OPACITY, 500, 1000, 100, "Shape opacity");

    row = AddRow(group);
    occlusionCheck = AddCheck(group, row, ID_OCCLUSION, "occlusion", false, "Add ambient occlusion to surface rendering");
    depthOfFieldCheck = AddCheck(group, row, ID_DEPTH_OF_FIELD, "depth of field", false,
                                 "Add depth of field to surface rendering");
    group.sizer->AddSpacer(5);
  }
  column->AddSpacer(5);

  // Guides
  {
    Group group = AddGroup(scrolledArea, column, "Guides", 180);
    wxBoxSizer* row = AddRow(group);
    axisCheck = AddCheck(group, row, ID_AXIS, "axis", false);
    scaleLegendCheck = AddCheck(group, row, ID_SCALE_LEGEND, "scale", false);
    colorLegendCheck = AddCheck(group, row, ID_COLOR_LEGEND, "legend", false);

    row = AddRow(group);
    AddLabel(group, row, "Units:", 3);
    // Both fields carry the id of the "scale" box. The event type separates the box from the
    // fields, but between the two fields only the event's object does.
    scaleUnitsText = AddField(group, row, ID_SCALE_LEGEND, "250", wxSize(45, 23), 0);
    AddLabel(group, row, "Text:", 3);
    scaleLabelText = AddField(group, row, ID_SCALE_LEGEND, "25 mm", wxSize(91, 23), 0);
    // On their own, "Units:" and "Text:" do not say that they belong to the scale, so the
    // accessible names do.
    SetAccessibleName(scaleUnitsText, "Scale units");
    SetAccessibleName(scaleLabelText, "Scale text");
    group.sizer->AddSpacer(5);
  }

  // The five camera buttons, the window reset and the box toggle get the tight
  // look; the colour pickers got theirs when they were made.
  wxWindow* tight[] = {storeViewButton, restoreViewButton, resetViewButton, fitViewButton,
                       magnifierToggle, resetWindowButton, showBoxToggle};
  for (wxWindow* button : tight)
    MakeGtkButtonTight(button, "tight-toggle");

  // From here the scrolled area owns the whole tree of sizers. This has to precede FitInside,
  // which takes the scrollable size from the sizer.
  scrolledArea->SetSizer(areaSizer);
  // A horizontal rate of 0 turns sideways scrolling off; vertically one scroll unit is 10 pixels.
  scrolledArea->SetScrollRate(0, 10);
  scrolledArea->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  scrolledArea->FitInside();

  // Bound on the area itself because mouse events, unlike command events, do not travel up to the
  // parent window.
  scrolledArea->Bind(wxEVT_ENTER_WINDOW, &ViewPanel::OnMouseEnter, this);
  ScrollAreaOverDropDowns(scrolledArea);
  Bind(wxEVT_BUTTON, &ViewPanel::OnSetScreenshotFolder, this, ID_SCREENSHOT_FOLDER);
  Bind(wxEVT_BUTTON, &ViewPanel::OnTakeScreenshot, this, ID_TAKE_SCREENSHOT);

  // The colour fields as wide as the widest colour they show, Level and Width
  // as wide as a CT window's value; the toolkit knows a field's padding only
  // once it is on the screen, so this waits for it.
  auto widened = std::make_shared<bool>(false);
  // The handler outlives the constructor, so the flag it shares is held by a shared_ptr. It stays
  // bound for the life of the panel and returns at once after the one pass that did the work.
  Bind(wxEVT_IDLE, [this, widened](wxIdleEvent& event) {
    // Skipped first, before the early return, so that other idle handlers run in either case.
    event.Skip();
    // IsShownOnScreen is false while any parent is hidden, so the work waits until the page itself
    // is visible. One picker stands for all the fields, as they lie on the same page.
    if (*widened || !backgroundColorPicker->IsShownOnScreen())
      return;
    *widened = true;
    for (LocalColourPickerCtrl* picker : {backgroundColorPicker, outlineColorPicker}) {
      wxTextCtrl* field = picker->GetTextCtrl();
      if (field == nullptr)
        continue;
      // Only the width is taken from the text; the field keeps the height it has.
      field->SetMinSize(wxSize(field->GetSizeFromText("rgb(255, 255, 255)").x, field->GetSize().y));
      // The picker caches its best size, worked out with the narrower field; without this the
      // layout would go on using the old width.
      picker->InvalidateBestSize();
    }
    for (wxTextCtrl* field : {windowLevelText, windowWidthText})
      WidenForText(field, "-1024.5");
    // The new minimum sizes take effect only in a layout, and the scrollable size has to be worked
    // out again from them.
    scrolledArea->Layout();
    scrolledArea->FitInside();
  });
}

// Nothing is deleted by hand: wxWidgets destroys the child windows and their sizers along with the
// panel.
ViewPanel::~ViewPanel() = default;

void ViewPanel::OnMouseEnter(wxMouseEvent& event)
{
  TakeFocusOnPointerEntry(scrolledArea);
  // Skipped so that the default handling of the entry still takes place.
  event.Skip();
}
