// The Segment page as start-up leaves it (every control with its identifier,
// kind, label, tooltip and start state), its label lists and label colour, and
// the focus rule of its control area.
#include "GuiHarness.h"
#include "PageChecks.h"

#include "Identifiers.h"
#include "LabelColors.h"
#include "LookupTables.h"
#include "MyClasses.h"
#include "SegmentPanel.h"

#include <gtest/gtest.h>

#include <vtkLookupTable.h>

#include <wx/bmpcbox.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/valnum.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Borrowed pointer into the one main window that the tests share. A change made through it lasts
// into the next test, so a test that alters values has to put them back.
SegmentPanel* Page()
{
  return gui::Frame()->segmentPanel;
}

// Takes the read-only base class that wxComboBox and wxBitmapComboBox have in common, so one
// helper serves the plain and the bitmap lists. An empty list gives an empty vector.
std::vector<std::string> Items(wxItemContainerImmutable* list)
{
  std::vector<std::string> items;
  for (unsigned i = 0; i < list->GetCount(); ++i)
    items.push_back(list->GetString(i).ToStdString());
  return items;
}

// Both ends are included: Numbers(1, 3) gives "1", "2", "3". A `from` above `to` gives an empty
// vector.
std::vector<std::string> Numbers(int from, int to)
{
  std::vector<std::string> numbers;
  for (int k = from; k <= to; ++k)
    numbers.push_back(std::to_string(k));
  return numbers;
}

// The bitmap must be valid and contain (x, y). Alpha is dropped. On the 15x15 swatches (7, 7) is
// the centre, (0, 0) a corner and (14, 7) the middle of the right edge.
wxColour PixelOf(const wxBitmap& bitmap, int x, int y)
{
  const wxImage image = bitmap.ConvertToImage();
  return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// Puts the page's lists back as start-up left them, whatever a test did.
class SegmentLabels : public ::testing::Test {
protected:
  // Googletest runs this after a failed ASSERT as well, so a test that stops halfway still leaves
  // 24 labels behind for the next one.
  void TearDown() override
  {
    SegmentPanel* page = Page();
    // The order matters. SetLabels builds as many items as numberOfLabels says and keeps the
    // selected label, so count and selection come first. UpdateLabelColor shows the colour of the
    // selected label, so it comes last.
    page->numberOfLabels = 24;
    page->labelCombo->SetSelection(0);
    page->SetLabels(gui::Frame()->lookupTableMask);
    page->UpdateLabelColor(gui::Frame()->lookupTableMask);
  }
};

using pagecheck::IsKind;
using pagecheck::Kind;
using pagecheck::StateOf;

// Icon buttons are found by identifier; the other controls only through their member.
struct ButtonCase {
  // Written as a plain number, not as a constant from Identifiers.h, so a changed constant makes
  // the lookup fail.
  int id;
  // Chooses the expected kind, and whether the button must also start unpressed.
  bool toggle;
  const char* tooltip;
  // Edge length in pixels of a square button. It also decides which parent is expected: 25 means
  // the label bar, 37 the control area.
  int size;
};

// Works through a table: each row is looked up by identifier and compared with the live button.
// The members that code uses to reach some of these buttons are tied to their identifiers
// afterwards.
TEST(SegmentPage, IconButtons)
{
  const ButtonCase cases[] = {
      {6272, false, "Next label", 25},
      {6273, false, "Previous label", 25},
      {6403, false, "Clear selected label", 25},
      {6404, false, "Clear all labels", 25},
      {6398, false, "Automatic threshold selection", 37},
      {6399, true, "Change label of selected region", 37},
      {6198, true, "Select pixels/voxels to define threshold values", 37},
      {6400, true, "Show threshold controls", 37},
      {6199, false, "Adjust the thresholds to connect the labels", 37},
      {6377, true, "Start/Stop painting", 37},
      {6411, true, "Start/Stop delineate", 37},
      {6383, true, "Apply flood fill at selected location", 37},
      {6418, false, "Interpolate the mask in the current slice based on the segmented slice before and after this one",
       37},
      {6419, false, "Interpolate the mask in all the slices that have a segmented slice before and after it", 37},
      {6405, false, "Dilate", 37},
      {6406, false, "Erode", 37},
      {6409, false, "Open", 37},
      {6407, false, "Close", 37},
      {6217, false, "Fill holes", 37},
      {6408, false, "Keep only the largest region", 37},
      {6191, false, "Remove regions smaller than the minimum size defined below", 37},
      {6192, false, "Remove regions larger than the maximum size defined below", 37},
      {6193, false, "Remove regions smaller than the min size and larger than the max size defined below", 37},
      {6194, false, "Keep only the regions smaller than the min size and larger than the max size defined below", 37},
      {6215, false, "Denoise the mask using a majority filter", 37},
      {6196, false, "Smooth the mask", 37},
      {6381, false, "Perform opening operations with increasing diameter until there are no more handles", 37},
      {6382, false, "Perform closing operations with increasing diameter until there are no more handles", 37},
      {6378, false,
       "Relabel the smaller connected regions of each label to form a segmentation with only one connected region for "
       "each label",
       37},
      {6384, false, "Add surface mesh of the selected label", 37},
      {6385, false, "Remove surface mesh of the selected label", 37},
      {6386, false, "Add a surface mesh of every label", 37},
      {6387, false, "Generate a surface mesh of all the labels merged together", 37},
      {6388, false, "Remove all meshes", 37},
  };
  SegmentPanel* page = Page();
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.id);
    // The search starts at the page and goes down through its descendants, so a window elsewhere
    // in the main frame with the same identifier cannot satisfy a row.
    wxWindow* w = wxWindow::FindWindowById(c.id, page);
    // A fatal check, because the lines below dereference the pointer. It ends the whole test, so
    // the rows after a missing button are not examined.
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(IsKind(w, c.toggle ? Kind::Toggle : Kind::Button));
    EXPECT_EQ(w->GetToolTipText(), c.tooltip);
    EXPECT_EQ(w->GetSize(), wxSize(c.size, c.size));
    // IsShown reads the window's own flag, not that of its parents, so this holds even while
    // another notebook page is in front.
    EXPECT_TRUE(w->IsShown());
    // Only rows marked as toggles are cast, since a plain button has no pressed value to read.
    if (c.toggle)
      EXPECT_FALSE(static_cast<wxToggleButtonBase*>(w)->GetValue());
    // The label-bar buttons sit in the label bar, the others in the control area.
    EXPECT_TRUE((c.size == 25 ? page->labelBar : page->controlArea)->IsDescendant(w));
  }
  // The table above goes by number and never touches the members. These lines tie each member to
  // its named constant, so two swapped pointers would show up here.
  EXPECT_EQ(page->paintButton->GetId(), ID_PAINT);
  EXPECT_EQ(page->delineateButton->GetId(), ID_DELINEATE);
  EXPECT_EQ(page->floodFillButton->GetId(), ID_FLOODFILL);
  EXPECT_EQ(page->switchLabelButton->GetId(), ID_SWITCH_LABEL);
  EXPECT_EQ(page->thresholdControlsButton->GetId(), ID_ADJUST_THRESHOLDS);
  EXPECT_EQ(page->selectSeedButton->GetId(), ID_SELECT_SEED);
}

// One row of expectations for a control that is reached through a page member. Null and empty text
// differ here: a null label or state is not compared, while an empty tooltip is compared and must
// really be empty.
struct ControlCase {
  // The members have different control types. Each lambda converts its own to wxWindow*, which
  // lets them share one table and be read from whichever page is passed in.
  std::function<wxWindow*(SegmentPanel*)> member;
  int id;  // wxID_ANY: no fixed identifier
  Kind kind;
  const char* label;  // null where the control has no label of its own
  const char* tooltip;
  // Compared with the text from StateOf, which for a spin field holds value and range, as in "3 of
  // 0..100". Null leaves the state out.
  const char* state;
  // The window's own visibility flag. The "inverse" check box is the one row that expects a hidden
  // control.
  bool shown;
};

// Checks the fields, lists and checks of `page`; `withStartState` adds the
// values a new page starts with.
void CheckControls(SegmentPanel* page, bool withStartState)
{
  // The literals join into one string of six lines, one for each of the six entries of fillCombo,
  // in the same order as the list checked further down.
  const char* fillTooltip =
      "Connected Slice: Apply to connected region in the slice.\nConnected Volume: Apply to connected region in the "
      "volume.\nConnected Temporal: Apply to temporally connected region.\nAll in Slice: Apply to all regions in the "
      "slice.\nAll in Volume: Apply to all regions in the volume.\nAll in Temporal: Apply to all the regions in all "
      "time points.";
  const ControlCase cases[] = {
      {[](SegmentPanel* p) { return p->labelCombo; }, 6412, Kind::BitmapCombo, nullptr, "Select label", nullptr, true},
      {[](SegmentPanel* p) { return p->labelColourPicker; }, 6271, Kind::Picker, nullptr, "", nullptr, true},
      {[](SegmentPanel* p) { return p->inverseCheck; }, wxID_ANY, Kind::PlainCheck, "inverse", "Get inverse of mask",
       "0", false},
      {[](SegmentPanel* p) { return p->thresholdCountText; }, wxID_ANY, Kind::Text, nullptr,
       "Number of threshold to find automatically", "1", true},
      {[](SegmentPanel* p) { return p->paintOverCombo; }, 6392, Kind::BitmapCombo, nullptr, "", nullptr, true},
      {[](SegmentPanel* p) { return p->fillCombo; }, 6393, Kind::Combo, nullptr, fillTooltip, "Connected Volume", true},
      {[](SegmentPanel* p) { return p->interpolationAxisCombo; }, wxID_ANY, Kind::Combo, nullptr,
       "Select the axis accross wich to do the interpolation", "Z-axis", true},
      {[](SegmentPanel* p) { return p->selectedLabelRadio; }, wxID_ANY, Kind::Radio, "selected label", "", "1", true},
      {[](SegmentPanel* p) { return p->allLabelsRadio; }, wxID_ANY, Kind::Radio, "all labels", "", "0", true},
      {[](SegmentPanel* p) { return p->morphologyRadiusText; }, wxID_ANY, Kind::Text, nullptr, "Kernel radius", "1",
       true},
      {[](SegmentPanel* p) { return p->morphologyModeCombo; }, wxID_ANY, Kind::Combo, nullptr,
       "Apply the morphological operator in the 3D volume or in the selected planes", "3D", true},
      {[](SegmentPanel* p) { return p->minSizeText; }, wxID_ANY, Kind::Text, nullptr, "Minimum size (number of voxels)",
       "9", true},
      {[](SegmentPanel* p) { return p->maxSizeText; }, wxID_ANY, Kind::Text, nullptr, "Maximum size (number of voxels)",
       "200", true},
      {[](SegmentPanel* p) { return p->denoiseRadiusSpin; }, wxID_ANY, Kind::Spin, nullptr, "Denoising kernel radius",
       "1 of 1..100", true},
      {[](SegmentPanel* p) { return p->smoothAmountText; }, wxID_ANY, Kind::Text, nullptr, "Amount of smoothing", "1",
       true},
      {[](SegmentPanel* p) { return p->meshSmoothingSpin; }, wxID_ANY, Kind::Spin, nullptr, "Smoothing iterations",
       "3 of 0..100", true},
      {[](SegmentPanel* p) { return p->meshDecimateText; }, wxID_ANY, Kind::Text, nullptr,
       "Resample target reduction by a value between 0 and 1", "0", true},
      {[](SegmentPanel* p) { return p->meshMaskColourCheck; }, wxID_ANY, Kind::Check, "mask color",
       "Give the mesh the mask color", "1", true},
      {[](SegmentPanel* p) { return p->meshBoundaryCheck; }, wxID_ANY, Kind::Check, "add boundary", "Mesh the boundary",
       "1", true},
  };
  for (const ControlCase& c : cases) {
    wxWindow* w = c.member(page);
    // A fatal check in a helper returns from the helper only. The calling test carries on with its
    // own checks.
    ASSERT_NE(w, nullptr);
    // Most rows have no fixed identifier to report, so a failure is labelled with the first 30
    // characters of the tooltip and the control's label.
    SCOPED_TRACE(w->GetToolTipText().Left(30).ToStdString() + " " + w->GetLabel().ToStdString());
    // wxWidgets hands out automatic identifiers from a negative range and their exact value can
    // vary, so for such rows only the sign can be checked.
    if (c.id != wxID_ANY)
      EXPECT_EQ(w->GetId(), c.id);
    else
      EXPECT_LT(w->GetId(), 0);  // an automatic identifier
    EXPECT_TRUE(IsKind(w, c.kind));
    if (c.label != nullptr)
      EXPECT_EQ(w->GetLabel(), c.label);
    EXPECT_EQ(w->GetToolTipText(), c.tooltip);
    // Skipped for the main window's page, whose values may have been changed by loaded data or
    // earlier commands.
    if (withStartState && c.state != nullptr)
      EXPECT_EQ(StateOf(w), c.state);
    EXPECT_EQ(w->IsShown(), c.shown);
  }

  // Whole vectors are compared, so a missing, extra or reordered entry fails too. The order counts
  // because selections are indices: 1 stands for "Connected Volume" below.
  EXPECT_EQ(Items(page->fillCombo), (std::vector<std::string>{"Connected Slice", "Connected Volume",
                                                              "Connected Temporal", "All in Slice", "All in Volume",
                                                              "All in Temporal"}));
  EXPECT_EQ(Items(page->interpolationAxisCombo), (std::vector<std::string>{"Z-axis", "Y-axis", "X-axis", "Time"}));
  EXPECT_EQ(Items(page->morphologyModeCombo), (std::vector<std::string>{"3D", "X-Y", "X-Z", "Y-Z"}));
  // Editable: its text is what the commands read.
  EXPECT_FALSE(page->morphologyModeCombo->HasFlag(wxCB_READONLY));
  // On a new page morphologyModeCombo shows the text "3D" while no item counts as selected. Code
  // that asked it for an index would get wxNOT_FOUND, not 0.
  if (withStartState) {
    EXPECT_EQ(page->fillCombo->GetSelection(), 1);
    EXPECT_EQ(page->interpolationAxisCombo->GetSelection(), 0);
    EXPECT_EQ(page->morphologyModeCombo->GetSelection(), wxNOT_FOUND);
  }
  // The casts give the braced list a single element type, which the range-based loop needs.
  // Read-only means the user can pick an entry but not type one.
  for (wxComboBox* readOnly : {static_cast<wxComboBox*>(page->fillCombo),
                               static_cast<wxComboBox*>(page->interpolationAxisCombo),
                               static_cast<wxComboBox*>(page->labelCombo), static_cast<wxComboBox*>(page->paintOverCombo)})
    EXPECT_TRUE(readOnly->HasFlag(wxCB_READONLY));

  // A picker passes its tooltip on to the swatch button and the text field.
  EXPECT_EQ(page->labelColourPicker->GetPickerCtrl()->GetToolTipText(), "Set label color");
  EXPECT_GE(page->labelColourPicker->GetSwatchButton()->GetMinSize().x, 21);

}

// A page of its own, in a frame of its own, as the main window builds it.
class NewSegmentPage : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The frame is never shown. It serves as parent and owner, so destroying it also deletes the
    // page.
    holder = new wxFrame(nullptr, wxID_ANY, "Segment page");
    page = new SegmentPanel(holder, false);
  }
  void TearDown() override
  {
    // For a top-level window Destroy only queues the deletion, which happens once the event loop
    // is idle. The pump after it gives that a chance to run before the next test.
    holder->Destroy();
    gui::Pump(20);
  }
  wxFrame* holder = nullptr;
  // Owned by `holder`; it must not be deleted here or used after TearDown.
  SegmentPanel* page = nullptr;
};

// The main window's page: what the user finds there. Data and commands change
// values, so the values a page starts with are checked on a new page.
TEST(SegmentPage, FieldsListsAndChecksOfTheMainWindowsPage)
{
  CheckControls(Page(), false);
  // The main window has given the page its links.
  EXPECT_NE(Page()->outputPane, nullptr);
  EXPECT_NE(Page()->statusBar, nullptr);
  EXPECT_NE(Page()->settingsPage, nullptr);
}

TEST_F(NewSegmentPage, FieldsListsAndChecksWithTheirStartState)
{
  // This page has not been touched by data or commands, so the start values can be compared as
  // well.
  CheckControls(page, true);
  EXPECT_FALSE(page->seedSelectionActive);
  EXPECT_EQ(page->numberOfLabels, 24);
  // Both lists stay empty until the main window fills them.
  EXPECT_EQ(page->labelCombo->GetCount(), 0u);
  EXPECT_EQ(page->paintOverCombo->GetCount(), 0u);
  // The colour from construction. It stays until UpdateLabelColor replaces it with an entry of a
  // lookup table.
  EXPECT_EQ(page->labelColourPicker->GetColour(), wxColour(229, 0, 0));
  // The links are set from outside after construction. The main window's page, tested above, has
  // this one filled in.
  EXPECT_EQ(page->outputPane, nullptr);
  // The swatch of a label does not exist until the lists are filled, whereas the two fixed
  // swatches checked next are drawn during construction.
  EXPECT_FALSE(page->labelSwatches[1].IsOk());
  EXPECT_EQ(PixelOf(page->labelSwatches[SegmentPanel::kAllLabelsSwatch], 7, 7), wxColour(225, 225, 225));
  EXPECT_EQ(PixelOf(page->labelSwatches[SegmentPanel::kAllLabelsSwatch], 0, 0), *wxBLACK);
  EXPECT_EQ(PixelOf(page->labelSwatches[SegmentPanel::kNoLabelsSwatch], 7, 7), *wxBLACK);
}

TEST(SegmentPage, SizeFieldsTakeWholeNumbersOnly)
{
  SegmentPanel* page = Page();
  for (wxTextCtrl* field : {page->minSizeText, page->maxSizeText}) {
    // The cast gives null if the field has no validator or one of another type, which the next
    // line turns into a failure.
    auto* validator = dynamic_cast<wxIntegerValidator<int>*>(field->GetValidator());
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(validator->GetMin(), 0);
    EXPECT_EQ(validator->GetMax(), 2147483647);
    EXPECT_TRUE(field->HasFlag(wxTE_PROCESS_ENTER));
  }
  // A validator with a non-negative minimum refuses the minus sign and letters.
  const wxString saved = page->minSizeText->GetValue();
  // The digit has to land behind the existing text for the comparison below: a field holding "9"
  // must end up as "97".
  page->minSizeText->SetInsertionPointEnd();
  // The validator consumes a character it refuses, so ProcessEvent returns true and nothing is
  // written. An accepted character is skipped by the validator, ProcessEvent returns false, and
  // the test writes it as the native control would. Of the three keys only '7' gets that far.
  for (int key : {'-', 'a', '7'}) {
    wxKeyEvent event(wxEVT_CHAR);
    // A key event built by hand carries no character of its own, so both the key code and the
    // Unicode value are filled in.
    event.m_keyCode = key;
    event.m_uniChar = key;
    event.SetEventObject(page->minSizeText);
    if (!page->minSizeText->GetValidator()->ProcessEvent(event))
      page->minSizeText->WriteText(wxString(static_cast<wxChar>(key)));
  }
  EXPECT_EQ(page->minSizeText->GetValue(), saved + "7");
  // ChangeValue restores the text without sending a text event, which SetValue would do.
  page->minSizeText->ChangeValue(saved);
}

TEST_F(SegmentLabels, ListsAfterStartUp)
{
  SegmentPanel* page = Page();
  vtkLookupTable* table = gui::Frame()->lookupTableMask;
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(Items(page->labelCombo), Numbers(1, 24));
  std::vector<std::string> paintOver{"All labels", "No labels"};
  // The paint-over list has two fixed entries in front of the labels, so label 1 is item 2 and
  // label 24 is item 25.
  for (const std::string& n : Numbers(1, 24))
    paintOver.push_back(n);
  EXPECT_EQ(Items(page->paintOverCombo), paintOver);
  EXPECT_EQ(page->labelCombo->GetSelection(), 0);
  EXPECT_EQ(page->paintOverCombo->GetSelection(), 0);
  EXPECT_EQ(page->paintOverCombo->GetString(25), "24");

  // The picker shows label 1, not its construction colour.
  EXPECT_EQ(page->labelColourPicker->GetColour(), LabelColourFromTable(table, 1));
  // Each item carries its label's swatch: coloured inside a black frame.
  for (int k : {1, 2, 24}) {
    SCOPED_TRACE(k);
    // Label k is item k - 1 in the label list but item k + 1 in the paint-over list. For k = 24
    // that is item 23 here and item 25 below.
    const wxBitmap swatch = page->labelCombo->GetItemBitmap(k - 1);
    // Checked before any pixel is read, because the coordinates 7 and 14 are only valid in a
    // bitmap of this size.
    ASSERT_EQ(swatch.GetSize(), wxSize(15, 15));
    EXPECT_EQ(PixelOf(swatch, 7, 7), LabelColourFromTable(table, k));
    EXPECT_EQ(PixelOf(swatch, 0, 0), *wxBLACK);
    EXPECT_EQ(PixelOf(swatch, 14, 7), *wxBLACK);
    EXPECT_EQ(PixelOf(page->paintOverCombo->GetItemBitmap(k + 1), 7, 7), LabelColourFromTable(table, k));
  }
  EXPECT_EQ(PixelOf(page->paintOverCombo->GetItemBitmap(0), 7, 7), wxColour(225, 225, 225));
  EXPECT_EQ(PixelOf(page->paintOverCombo->GetItemBitmap(0), 0, 0), *wxBLACK);
  EXPECT_EQ(PixelOf(page->paintOverCombo->GetItemBitmap(1), 7, 7), *wxBLACK);
}

TEST_F(SegmentLabels, RebuildKeepsTheLabelAndResetsPaintOver)
{
  SegmentPanel* page = Page();
  // A table of the test's own, so the main window's table keeps its colours. It is released when
  // the test body ends; TearDown runs after that and fills the lists from the main window's table
  // again.
  vtkSmartPointer<vtkLookupTable> table = BuildMaskLookupTable(0.4f);
  // Entry 5 belongs to label 5, which is item 4. As bytes the colour is 0.2 * 255 = 51, 0.6 * 255
  // = 153 and 1.0 * 255 = 255; the opacity of 0.4 must not darken the swatch.
  table->SetTableValue(5, 0.2, 0.6, 1.0, 0.4);
  page->labelCombo->SetSelection(4);
  // Any item other than 0 would do. It makes the reset visible after the rebuild.
  page->paintOverCombo->SetSelection(7);

  page->SetLabels(table);
  EXPECT_EQ(page->labelCombo->GetSelection(), 4);
  EXPECT_EQ(page->paintOverCombo->GetSelection(), 0);
  EXPECT_EQ(PixelOf(page->labelCombo->GetItemBitmap(4), 7, 7), wxColour(51, 153, 255));

  page->UpdateLabelColor(table);
  EXPECT_EQ(page->labelColourPicker->GetColour(), wxColour(51, 153, 255));

  // A shorter list keeps its last label selected.
  page->numberOfLabels = 3;
  // Item 4 does not exist among three labels, so the selection has to fall back to item 2, which
  // is label 3.
  page->SetLabels(table);
  EXPECT_EQ(Items(page->labelCombo), Numbers(1, 3));
  EXPECT_EQ(page->labelCombo->GetSelection(), 2);
  // Three labels plus the two fixed entries.
  EXPECT_EQ(page->paintOverCombo->GetCount(), 5u);
}

TEST_F(SegmentLabels, AllTwoHundredFiftyFiveLabels)
{
  SegmentPanel* page = Page();
  vtkSmartPointer<vtkLookupTable> table = BuildMaskLookupTable(0.4f);
  // The largest label value. The label list then has 255 items, and the paint-over list 255 + 2 =
  // 257.
  page->numberOfLabels = 255;
  page->SetLabels(table);
  EXPECT_EQ(page->labelCombo->GetCount(), 255u);
  EXPECT_EQ(page->paintOverCombo->GetCount(), 257u);
  EXPECT_EQ(page->labelCombo->GetString(254), "255");
  // labelSwatches is indexed by the label itself, not by the list item: label 255 is item 254 but
  // slot 255.
  EXPECT_EQ(PixelOf(page->labelSwatches[255], 7, 7), LabelColourFromTable(table, 255));
  // The fixed swatches of the paint-over list are untouched.
  EXPECT_EQ(PixelOf(page->labelSwatches[SegmentPanel::kAllLabelsSwatch], 7, 7), wxColour(225, 225, 225));
  EXPECT_EQ(PixelOf(page->labelSwatches[SegmentPanel::kNoLabelsSwatch], 7, 7), *wxBLACK);

  // A count beyond the label range must not reach the fixed slots.
  page->numberOfLabels = 300;
  // With 300 requested, SetLabels must stop at 255. Going on would write label colours over the
  // fixed swatches stored in the same array.
  page->SetLabels(table);
  EXPECT_EQ(page->labelCombo->GetCount(), 255u);
  EXPECT_EQ(PixelOf(page->labelSwatches[SegmentPanel::kAllLabelsSwatch], 7, 7), wxColour(225, 225, 225));
}

TEST_F(SegmentLabels, AddedLabelGoesToTheLabelListOnly)
{
  SegmentPanel* page = Page();
  vtkLookupTable* table = gui::Frame()->lookupTableMask;
  // The count is raised before the call, and AddLabel then appends the item for label 25.
  page->numberOfLabels = 25;
  page->AddLabel(table);
  EXPECT_EQ(Items(page->labelCombo), Numbers(1, 25));
  // Still 24 labels plus two fixed entries. Label 25 does not appear here until SetLabels rebuilds
  // both lists.
  EXPECT_EQ(page->paintOverCombo->GetCount(), 26u);
  EXPECT_EQ(page->paintOverCombo->GetString(25), "24");
  // The appended swatch has no black edge; the older ones have.
  const wxColour colour25 = LabelColourFromTable(table, 25);
  EXPECT_EQ(PixelOf(page->labelCombo->GetItemBitmap(24), 0, 0), colour25);
  EXPECT_EQ(PixelOf(page->labelCombo->GetItemBitmap(24), 7, 7), colour25);
  EXPECT_EQ(PixelOf(page->labelCombo->GetItemBitmap(23), 0, 0), *wxBLACK);
}

TEST_F(SegmentLabels, NoSelectionShowsEntryZero)
{
  SegmentPanel* page = Page();
  vtkSmartPointer<vtkLookupTable> table = BuildMaskLookupTable(0.4f);
  // Entry 0 gets a colour that is easy to recognise: 0, 0.2 * 255 = 51 and 0.4 * 255 = 102. Its
  // opacity of 0 must not affect what the picker shows.
  table->SetTableValue(0, 0.0, 0.2, 0.4, 0.0);
  // Item n stands for table entry n + 1. wxNOT_FOUND is -1, so by the same counting no selection
  // leads to entry 0.
  page->labelCombo->SetSelection(wxNOT_FOUND);
  page->UpdateLabelColor(table);
  EXPECT_EQ(page->labelColourPicker->GetColour(), wxColour(0, 51, 102));
  // Rebuilding from no selection selects the first label.
  page->SetLabels(table);
  EXPECT_EQ(page->labelCombo->GetSelection(), 0);
}

TEST_F(SegmentLabels, ChosenColourReachesTheMainWindowAs6271)
{
  SegmentPanel* page = Page();
  MyFrame* frame = gui::Frame();
  std::vector<std::pair<int, wxColour>> seen;
  // Kept in a named variable because Unbind must be given the same function object as Bind. Skip
  // lets the frame's own handlers see the event too.
  auto record = [&seen](wxColourPickerEvent& event) {
    seen.emplace_back(event.GetId(), event.GetColour());
    event.Skip();
  };
  frame->Bind(wxEVT_COLOURPICKER_CHANGED, record);
  // What the swatch button sends once the user has confirmed a colour in its dialog.
  LocalGenericColourButton* button = page->labelColourPicker->GetSwatchButton();
  ASSERT_NE(button, nullptr);
  wxColourPickerEvent chosen(page->labelColourPicker, ID_LABEL_COLOR, wxColour(10, 20, 30));
  // The event enters at the swatch button, not at the frame, so the route up through the picker is
  // tested. Exactly one event may arrive: a picker that sent its own and also let the original
  // through would be counted twice.
  button->GetEventHandler()->ProcessEvent(chosen);
  // Done before the fatal check below. An early return there would leave the frame with a handler
  // that refers to a vector which no longer exists.
  frame->Unbind(wxEVT_COLOURPICKER_CHANGED, record);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, ID_LABEL_COLOR);
  EXPECT_EQ(seen[0].second, wxColour(10, 20, 30));
}

TEST(SegmentPage, ScrollingAndFocus)
{
  SegmentPanel* page = Page();
  MyFrame* frame = gui::Frame();
  const int shownPage = frame->upperNotebook->GetSelection();
  // ChangeSelection switches the notebook without sending page-change events, unlike SetSelection.
  frame->upperNotebook->ChangeSelection(frame->upperNotebook->FindPage(page));
  gui::Pump(100);
  int unitX = 0, unitY = 0;
  page->controlArea->GetScrollPixelsPerUnit(&unitX, &unitY);
  EXPECT_EQ(unitY, 10);
  EXPECT_GE(page->labelBar->GetMinSize().y, 47);
  EXPECT_EQ(page->labelBar->GetMinSize().x, 250);
  // View positions are in scroll units, not pixels; one vertical unit is 10 pixels here.
  int startX = 0, startY = 0;
  page->controlArea->GetViewStart(&startX, &startY);
  // The "Meshing" box lies below the visible part of the area.
  EXPECT_GT(page->meshDecimateText->GetScreenPosition().y,
            page->controlArea->GetScreenPosition().y + page->controlArea->GetClientSize().y);
  // A wxWidgets scrolled window normally scrolls a child into view when it gains focus. The field
  // chosen lies below the visible part, so an unchanged view start shows that the control area
  // does not do this.
  wxChildFocusEvent focus(page->meshDecimateText);
  page->controlArea->GetEventHandler()->ProcessEvent(focus);
  int x = 0, y = 0;
  page->controlArea->GetViewStart(&x, &y);
  EXPECT_EQ(x, startX);
  EXPECT_EQ(y, startY);
  frame->upperNotebook->ChangeSelection(shownPage);
  gui::Pump(50);
}

// The wheel over the closed "Paint over:" list scrolls the page; the list
// keeps "All labels", so later strokes still paint over every label.
TEST(SegmentPage, WheelOverADropDownScrollsThePage)
{
  SegmentPanel* page = Page();
  MyFrame* frame = gui::Frame();
  const int shownPage = frame->upperNotebook->GetSelection();
  frame->upperNotebook->ChangeSelection(frame->upperNotebook->FindPage(page));
  // Starting from the top leaves room to scroll down and makes the later y > 0 meaningful.
  page->controlArea->Scroll(0, 0);
  gui::Pump(100);
  wxBitmapComboBox* list = page->paintOverCombo;
  // From the first item a downward turn would have further items to move to, so an unchanged
  // selection proves that the list ignored the wheel.
  ASSERT_EQ(list->GetSelection(), 0);
  const int paintOver = frame->paintOver;
  const wxRect over = list->GetScreenRect();
  ASSERT_TRUE(page->controlArea->GetScreenRect().Contains(over.GetTopLeft()));

  gui::TurnWheelAt(over.GetPosition() + wxPoint(over.width / 2, over.height / 2), -2);
  EXPECT_EQ(list->GetSelection(), 0);
  // Checked apart from the selection, because a selection event could change the frame's value
  // too.
  EXPECT_EQ(frame->paintOver, paintOver);
  int x = 0, y = 0;
  page->controlArea->GetViewStart(&x, &y);
  EXPECT_GT(y, 0) << "the page scrolled down";

  page->controlArea->Scroll(0, 0);
  frame->upperNotebook->ChangeSelection(shownPage);
  gui::Pump(50);
}

// The wheel over a spin field that was not clicked into scrolls the page (and
// the field never sees it, so its value stays); once the field has the focus
// the wheel is the field's. The wheel over the label selector leaves the
// current label alone.
TEST(SegmentPage, WheelOverASpinFieldOrTheLabelListLeavesTheirValues)
{
  SegmentPanel* page = Page();
  MyFrame* frame = gui::Frame();
  const int shownPage = frame->upperNotebook->GetSelection();
  frame->upperNotebook->ChangeSelection(frame->upperNotebook->FindPage(page));
  gui::Pump(100);
  // Sends one wheel event straight to a control, without involving the pointer. A rotation of -120
  // with a delta of 120 is one notch downwards. The result is true if the event was left unhandled
  // or skipped, and false if a handler consumed it.
  auto wheel = [](wxWindow* over, int rotation) {
    wxMouseEvent event(wxEVT_MOUSEWHEEL);
    event.SetEventObject(over);
    event.m_wheelRotation = rotation;
    event.m_wheelDelta = 120;
    event.m_linesPerAction = 3;
    event.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    // True when a handler let the field have it.
    return !over->GetEventHandler()->ProcessEvent(event) || event.GetSkipped();
  };
  for (wxSpinCtrl* spin : {page->denoiseRadiusSpin, page->meshSmoothingSpin}) {
    page->controlArea->Scroll(0, 0);
    // Takes the focus out of the spin field. A plain SetFocus on a panel may hand the focus on to
    // one of its children.
    page->controlArea->SetFocusIgnoringChildren();
    gui::Pump(30);
    const int value = spin->GetValue();
    EXPECT_FALSE(wheel(spin, -120)) << "the field does not get the wheel";
    int x = 0, y = 0;
    page->controlArea->GetViewStart(&x, &y);
    EXPECT_GT(y, 0) << "the page scrolled down";
    EXPECT_EQ(spin->GetValue(), value);
    // A second notch still scrolls the page.
    const int after = y;
    EXPECT_FALSE(wheel(spin, -120));
    page->controlArea->GetViewStart(&x, &y);
    EXPECT_GT(y, after);
    // Clicked into, the field takes the wheel and the page stays.
    spin->SetFocus();
    // Depending on the platform the focus sits on the spin field itself or on a text part inside
    // it, so both are accepted. If the display grants no focus at all, the check below is left
    // out.
    gui::Pump(30);
    if (wxWindow::FindFocus() == spin || (wxWindow::FindFocus() != nullptr && wxWindow::FindFocus()->GetParent() == spin)) {
      EXPECT_TRUE(wheel(spin, -120));
      int z = 0;
      // Read into `z` because `y` still holds the position after the second notch, which the page
      // must not have left.
      page->controlArea->GetViewStart(&x, &z);
      EXPECT_EQ(z, y);
    }
    // The focused field may have acted on its notch, so the old value is put back.
    spin->SetValue(value);
  }
  page->controlArea->Scroll(0, 0);
  page->controlArea->SetFocusIgnoringChildren();
  gui::Pump(50);

  const int label = page->labelCombo->GetSelection();
  const wxRect list = page->labelCombo->GetScreenRect();
  // The label list is tried in two ways: with the wheel turned at its position on the screen, and
  // then with an event sent directly to the control.
  gui::TurnWheelAt(list.GetPosition() + wxPoint(list.width / 2, list.height / 2), -2);
  EXPECT_EQ(page->labelCombo->GetSelection(), label);
  EXPECT_FALSE(wheel(page->labelCombo, -120));
  EXPECT_EQ(page->labelCombo->GetSelection(), label);
  frame->upperNotebook->ChangeSelection(shownPage);
  gui::Pump(50);
}

}  // namespace

namespace {

// Every value a control of the page holds that a click could change.
std::vector<std::string> FieldValues(wxWindow* parent)
{
  // Children are visited depth first in a fixed order, so two snapshots of an unchanged page
  // compare equal element by element. The "spin " and "text " prefixes keep a spin value of 1
  // apart from a text field holding "1".
  std::vector<std::string> values;
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* spin = dynamic_cast<wxSpinCtrl*>(child))
      values.push_back("spin " + std::to_string(spin->GetValue()));
    else if (auto* text = dynamic_cast<wxTextCtrl*>(child))
      values.push_back("text " + text->GetValue().ToStdString());
    // Controls are searched as well as panels, since a composite control can hold its text field
    // as a child.
    const auto below = FieldValues(child);
    values.insert(values.end(), below.begin(), below.end());
  }
  return values;
}

// Appends to the caller's vector in depth-first order, hidden labels included. The pointers stay
// owned by the page.
void CollectLabels(wxWindow* parent, std::vector<MyStaticText*>& labels)
{
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* label = dynamic_cast<MyStaticText*>(child))
      labels.push_back(label);
    CollectLabels(child, labels);
  }
}

}  // namespace

// A click with the display's own pointer on any label of the page ("Smooth:",
// "Decimate:", "Denoise:" ...) changes no field beside it: no control reaches
// under a label.
TEST(SegmentPage, AClickOnALabelChangesNoField)
{
  MyFrame* frame = gui::Frame();
  SegmentPanel* page = Page();
  const int pageIndex = frame->upperNotebook->FindPage(page);
  // FindPage reports a missing page as -1, which would become a huge index in the cast to size_t
  // below.
  ASSERT_NE(pageIndex, wxNOT_FOUND);
  const int shownBefore = frame->upperNotebook->GetSelection();
  frame->upperNotebook->ChangeSelection(static_cast<size_t>(pageIndex));
  gui::Pump(200);
  std::vector<MyStaticText*> labels;
  CollectLabels(page->controlArea, labels);
  ASSERT_FALSE(labels.empty());
  std::set<std::string> clicked;
  for (MyStaticText* label : labels) {
    if (!label->IsShown())
      continue;
    SCOPED_TRACE(label->GetLabel().ToStdString());
    // Brings the label into the area's visible part.
    int unit = 1;
    page->controlArea->GetScrollPixelsPerUnit(nullptr, &unit);
    // The label's position is turned from screen to client coordinates and then corrected for the
    // current scrolling, giving its distance from the top of the whole scrollable content.
    const wxPoint inArea = page->controlArea->CalcUnscrolledPosition(
        page->controlArea->ScreenToClient(label->GetScreenPosition()));
    // Leaves 40 pixels above the label: at y = 300 with a unit of 10 the target is 260 / 10 = 26.
    // A label at y = 25 gives 0, not a negative position. A unit of 0 is raised to 1 to avoid
    // dividing by zero, and -1 leaves the horizontal position alone.
    page->controlArea->Scroll(-1, std::max(0, inArea.y - 40) / std::max(1, unit));
    gui::Pump(60);
    if (!label->IsShownOnScreen())
      continue;
    const wxSize size = label->GetSize();
    const wxPoint centre = label->GetScreenPosition() + wxPoint(size.x / 2, size.y / 2);
    // A click outside the visible area would hit some other window, so such a label is passed
    // over. The list at the end of the test catches an important one being missed.
    if (!page->controlArea->GetScreenRect().Contains(centre))
      continue;
    gui::MovePointerTo(centre);
    gui::Pump(60);
    // Some displays refuse to let a program place the pointer. The clicks would then land
    // elsewhere and prove nothing, so the test is skipped, not failed.
    if (wxGetMousePosition() != centre)
      GTEST_SKIP() << "the pointer cannot be moved on this display";
    // Taken after scrolling and moving the pointer, so a difference can only come from the clicks.
    // It covers the whole page, not just the neighbouring field.
    const auto before = FieldValues(page);
    for (int i = 0; i < 3; ++i) {
      gui::PointerButton(1, true);
      gui::PointerButton(1, false);
      gui::Pump(60);
    }
    EXPECT_EQ(FieldValues(page), before);
    clicked.insert(label->GetLabel().ToStdString());
  }
  // Labels can be passed over in the loop, so without this the test could succeed having clicked
  // nothing. These five must have been reached.
  for (const char* beside : {"Denoise:", "Smooth:", "Decimate:", "Min size:", "Max size:"})
    EXPECT_EQ(clicked.count(beside), 1u) << beside << " was not clicked";
  frame->upperNotebook->ChangeSelection(static_cast<size_t>(shownBefore));
  gui::Pump(30);
}
