// The clinical tool pages built on a hidden frame: their controls read back in
// creation order, with texts, ids, widths, tooltips and states.
#include "GuiHarness.h"

#include "AnalysisPanel.h"
#include "DXAPanel.h"
#include "FXPanel.h"
#include "FXSpinePanel.h"
#include "FractureRiskPanel.h"
#include "HSAPanel.h"
#include "ModelPanel.h"
#include "MyClasses.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/scrolbar.h>
#include <wx/scrolwin.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// An entry with this id doesn't ask for a particular number. The toolkit hands out automatic
// identifiers below wxID_ANY itself, so ExpectControls tests for "less than" and not for equality.
constexpr int kAuto = wxID_ANY;  // an automatically assigned identifier
// What a fracture risk field reads while it has no result; FractureRiskWants expects it in each of
// its fields.
const wxString kDash(L"\u2014");

// One control as the test expects it. `text` is the label of labels, buttons,
// boxes and check boxes, the value of fields and combos; `width` 0 is not checked.
struct Want {
  // One of the strings KindOf returns. A misspelt kind fails the comparison at run time, not at
  // compile time.
  const char* kind;
  wxString text;
  int id;
  int width;
  // Not owned: text built at run time must outlive the list, as the tooltips of the model page
  // test do. An empty string demands that the control has no tooltip.
  const char* tooltip;
};

// The first cast that succeeds decides, so a class deriving from one named further down must stay
// above it. A plain wxStaticText or wxCheckBox ends as "other" and fails where "label" or "check"
// is expected: the pages must use the program's own classes.
std::string KindOf(wxWindow* w)
{
  if (dynamic_cast<wxCustomButton*>(w))
    return "scale";
  if (dynamic_cast<wxStaticBox*>(w))
    return "box";
  if (dynamic_cast<MyStaticText*>(w))
    return "label";
  // A plain wxComboBox gets a name that no expectation uses, so it fails instead of passing for a
  // MyComboBox.
  if (dynamic_cast<wxComboBox*>(w))
    return dynamic_cast<MyComboBox*>(w) ? "combo" : "wx-combo";
  if (auto* field = dynamic_cast<wxTextCtrl*>(w))
    return field->IsEditable() ? "field" : "read-only";
  if (dynamic_cast<MyCheckBox*>(w))
    return "check";
  if (dynamic_cast<wxButton*>(w))
    return "button";
  if (dynamic_cast<wxScrollBar*>(w))
    return "bar";
  return "other";
}

wxString TextOf(wxWindow* w)
{
  // Read from the text and not from the selection: the DXA page's anatomy combo shows "Hip" while
  // its selection is wxNOT_FOUND.
  if (auto* combo = dynamic_cast<wxComboBox*>(w))
    return combo->GetValue();
  if (auto* field = dynamic_cast<wxTextCtrl*>(w))
    return field->GetValue();
  // Their labels are not compared, so expectations for scales and bars always carry an empty text.
  if (dynamic_cast<wxCustomButton*>(w) || dynamic_cast<wxScrollBar*>(w))
    return wxString();
  return w->GetLabel();
}

// A page on a hidden frame of its own; the frame goes with the fixture.
template <class Page>
struct Built {
  // The frame is never shown. Layout sizes the page without that, and the pump lets events queued
  // during construction run before anything is read.
  Built()
  {
    frame = new wxFrame(gui::Frame(), wxID_ANY, "clinical page");
    page = new Page(frame);
    frame->Layout();
    gui::Pump(20);
  }
  // The page and its controls are children of the frame and go with it, so pointers taken from
  // Controls() are not to be used after the fixture's scope.
  ~Built() { frame->Destroy(); }
  // Null unless the page has exactly one child and that child is a scrolled window, so one lookup
  // checks both.
  wxScrolledWindow* Area() const
  {
    return page->GetChildren().size() == 1 ? dynamic_cast<wxScrolledWindow*>(page->GetChildren()[0]) : nullptr;
  }
  // Needs a non-null Area(). Boxes and the controls drawn in them are siblings here, in one flat
  // list in creation order, so a box counts when an index is worked out.
  std::vector<wxWindow*> Controls() const
  {
    std::vector<wxWindow*> all(Area()->GetChildren().begin(), Area()->GetChildren().end());
    return all;
  }
  wxFrame* frame = nullptr;
  Page* page = nullptr;
};

// The page's frame: a borderless panel holding only a 250-pixel scrolled area.
// On a page too short for its controls, focusing the last one scrolls the area
// to it only where `scrollsToFocus`.
template <class Page>
void ExpectPageFrame(const Built<Page>& built, bool scrollsToFocus, int areaBorder = 0)
{
  const long style = built.page->GetWindowStyleFlag();
  // The mask leaves out every other style bit, so a page may carry further flags without failing.
  EXPECT_EQ(style & (wxCLIP_CHILDREN | wxCLIP_SIBLINGS | wxBORDER_MASK), wxCLIP_CHILDREN | wxCLIP_SIBLINGS | wxBORDER_NONE);
  wxScrolledWindow* area = built.Area();
  ASSERT_NE(area, nullptr);
  // The page asks for the area's 250 pixels plus its border.
  EXPECT_EQ(built.page->GetBestSize().x, 250 + areaBorder);
  EXPECT_TRUE(area->HasFlag(wxBORDER_SIMPLE));
  int unitX = 0, unitY = 0;
  area->GetScrollPixelsPerUnit(&unitX, &unitY);
  EXPECT_EQ(unitX, 10);
  EXPECT_EQ(unitY, 10);

  // 80 pixels is too short for any of the pages, which gives the area something to scroll.
  built.frame->SetClientSize(300, 80);
  built.frame->Layout();
  gui::Pump(20);
  // Starting from the top, a later position above 0 can only come from the focus event below.
  ASSERT_EQ(area->GetViewStart().y, 0);
  // The event is made by hand because a hidden frame can't be relied on to take real focus. A
  // scrolled window's usual answer to it is to scroll the child into view; pages passing false
  // must not do so.
  wxChildFocusEvent focus(area->GetChildren().back());
  area->GetEventHandler()->ProcessEvent(focus);
  EXPECT_EQ(area->GetViewStart().y > 0, scrollsToFocus);
  // Back to the top for the caller's own checks; the frame keeps its size of 300 by 80.
  area->Scroll(0, 0);
}

void ExpectControls(const std::vector<wxWindow*>& controls, const std::vector<Want>& wants)
{
  // Ends the helper on a mismatch, since the loop indexes both lists by the same counter.
  ASSERT_EQ(controls.size(), wants.size());
  for (size_t i = 0; i < wants.size(); ++i) {
    wxWindow* w = controls[i];
    const Want& want = wants[i];
    SCOPED_TRACE(::testing::Message() << "control " << i << " " << want.kind << " " << want.text);
    EXPECT_EQ(KindOf(w), want.kind);
    EXPECT_EQ(TextOf(w), want.text);
    if (want.id == kAuto)
      EXPECT_LT(w->GetId(), wxID_ANY);
    else
      EXPECT_EQ(w->GetId(), want.id);
    if (want.width != 0)
      EXPECT_EQ(w->GetMinSize().x, want.width);
    EXPECT_EQ(w->GetToolTipText(), want.tooltip);
    EXPECT_TRUE(w->IsEnabled());
    // IsShown reads the control's own flag, so it holds although the frame around it is hidden.
    EXPECT_TRUE(w->IsShown());
  }
}

// Label and read-only field of a value grid, one pair per label.
void AppendValueRows(std::vector<Want>& wants, std::initializer_list<const char*> labels, int fieldWidth)
{
  for (const char* label : labels) {
    wants.push_back({"label", label, kAuto, 0, ""});
    wants.push_back({"read-only", "0", kAuto, fieldWidth, ""});
  }
}

// Two entries come first, then three per site: site n, counted from 0, has its label at 2 + 3n,
// its field at 3 + 3n and its scale at 4 + 3n. Three sites make 11 controls, with fields at 3, 6
// and 9.
std::vector<Want> FractureRiskWants(std::initializer_list<const char*> sites)
{
  std::vector<Want> wants = {{"button", "Calculate", kAuto, 80, "Calculate fracture risk"},
                             {"box", "Fracture risk", kAuto, 180, ""}};
  for (const char* site : sites) {
    wants.push_back({"label", site, kAuto, 0, ""});
    wants.push_back({"read-only", kDash, kAuto, 30, ""});
    wants.push_back({"scale", "", kAuto, 110, ""});
  }
  return wants;
}

// Nothing is measured, so no scale shows a marker.
void ExpectScalesWithoutScore(const std::vector<wxWindow*>& controls, size_t count)
{
  size_t scales = 0;
  for (wxWindow* w : controls)
    if (auto* scale = dynamic_cast<wxCustomButton*>(w)) {
      ++scales;
      // NaN stands for "no score" and is unequal even to itself, so it needs isnan and not an
      // equality check.
      EXPECT_TRUE(std::isnan(scale->value));
      EXPECT_EQ(scale->GetMinSize(), wxSize(110, 30));
    }
  // Without this count the loop would pass on a page that has no scale at all.
  EXPECT_EQ(scales, count);
}

// Answers the next GTK message dialog, keeping its text.
class MessageCatcher : public wxTimer {
public:
  // The timer repeats because the dialog may not be up at the first tick. It has to exist before
  // the dialog opens: the code that opens it waits in the dialog's own event loop, where these
  // ticks still arrive.
  MessageCatcher() { Start(50); }
  void Notify() override
  {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWidget* widget = GTK_WIDGET(w->data);
      // Skips other windows, and a message dialog that is not on screen yet; a later tick finds
      // it.
      if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_mapped(widget))
        continue;
      // g_object_get returns a copy of the string, which is freed here once converted.
      gchar* message = nullptr;
      g_object_get(widget, "text", &message, nullptr);
      text = wxString::FromUTF8(message != nullptr ? message : "");
      g_free(message);
      // One catcher answers one dialog. If none ever appears, `text` stays empty and the caller's
      // comparison fails.
      Stop();
      gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
      break;
    }
    // Frees the list only; the windows in it belong to GTK.
    g_list_free(windows);
  }
  wxString text;
};

}  // namespace

TEST(ClinicalPages, FractureRiskPagesShowNoScore)
{
  {
    Built<FXPanel> hip;
    ExpectPageFrame(hip, true);
    const auto controls = hip.Controls();
    ExpectControls(controls, FractureRiskWants({"Hip:", "Femoral neck:", "Trochanteric:"}));
    ExpectScalesWithoutScore(controls, 3);
    // ExpectControls can't tell the fields apart, as all read a dash at the same width. Comparing
    // pointers shows that each member is the field of its own site.
    EXPECT_EQ(hip.page->hipText, controls[3]);
    EXPECT_EQ(hip.page->femoralNeckText, controls[6]);
    EXPECT_EQ(hip.page->trochantericText, controls[9]);
    // However narrow the page, no horizontal scroll bar.
    hip.frame->SetClientSize(60, 300);
    hip.frame->Layout();
    gui::Pump(20);
    EXPECT_FALSE(hip.Area()->IsScrollbarShown(wxHORIZONTAL));
  }
  {
    Built<FXSpinePanel> spine;
    ExpectPageFrame(spine, false);
    const auto controls = spine.Controls();
    ExpectControls(controls, FractureRiskWants({"L1:", "L2:", "L3:", "L4:"}));
    ExpectScalesWithoutScore(controls, 4);
    const wxTextCtrl* fields[] = {spine.page->l1Text, spine.page->l2Text, spine.page->l3Text, spine.page->l4Text};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(fields[i], controls[3 + 3 * i]);
  }
}

TEST(ClinicalPages, ScaleReleaseOpensItsMessage)
{
  Built<FXSpinePanel> spine;
  wxCustomButton* scale = nullptr;
  for (wxWindow* w : spine.Controls())
    if (!scale)
      scale = dynamic_cast<wxCustomButton*>(w);
  ASSERT_NE(scale, nullptr);
  // Must stand before ProcessEvent, which returns only after the dialog has been answered.
  MessageCatcher catcher;
  wxMouseEvent release(wxEVT_LEFT_UP);
  release.SetEventObject(scale);
  scale->GetEventHandler()->ProcessEvent(release);
  EXPECT_EQ(catcher.text, "You pressed a custom button");
}

// The 22 fields are 2 x 5 densities, 3 lengths and angles, and 3 x 3 cross-section values. With
// labels, boxes and the two buttons the page has 53 controls.
TEST(ClinicalPages, HipStructurePageHoldsTwentyTwoEmptyFields)
{
  Built<HSAPanel> hsa;
  // With the border of 2 the page's best width is expected to be 252.
  ExpectPageFrame(hsa, false, 2);
  std::vector<Want> wants = {{"button", "Measure", ID_HSA_MEASURE, 80, "Measure Hip Structural Parameters"},
                             {"button", "Cortex", ID_HSA_CORTEX, 80, "Cortical parameter mapping"},
                             {"box", "Bone Mineral Density", kAuto, 180, ""}};
  for (const char* title : {"Total BMD (mg/cm3)", "Trabecular BMD (mg/cm3)"}) {
    wants.push_back({"box", title, kAuto, 180, ""});
    AppendValueRows(wants, {"Femoral head:", "Femoral neck:", "Trochanter:", "Shaft:", "Total hip:"}, 40);
  }
  wants.push_back({"box", "Hip Structure Analysis", kAuto, 180, ""});
  AppendValueRows(wants, {"Femoral head diameter (mm):", "Neck axis length (mm):", "Neck shaft angle (degrees):"}, 40);
  for (const char* title : {"Femoral neck cross-section", "Trochanter cross-section", "Shaft cross-section"}) {
    wants.push_back({"box", title, kAuto, 180, ""});
    AppendValueRows(wants, {"Cross-sectional area (cm2):", "CSMI (cm4):", "Section modulus (cm3):"}, 40);
  }
  const auto controls = hsa.Controls();
  ExpectControls(controls, wants);

  // Each member is the field of its own row.
  const HSAPanel& p = *hsa.page;
  // Indices follow from the list above: two buttons and the outer box take 0 to 2, the first inner
  // box 3, its first label 4 and field 5. The fifth row's field is then 5 + 2 x 4 = 13, and the
  // next box, at 14, puts its first field at 16.
  const std::pair<wxTextCtrl*, size_t> members[] = {
      {p.headTotalBmdText, 5},        {p.hipTotalBmdText, 13},        {p.headTrabecularBmdText, 16},
      {p.hipTrabecularBmdText, 24},   {p.headDiameterText, 27},       {p.neckAxisLengthText, 29},
      {p.neckShaftAngleText, 31},     {p.neckCsaText, 34},            {p.neckSectionModulusText, 38},
      {p.trochanterCsmiText, 43},     {p.shaftCsaText, 48},           {p.shaftSectionModulusText, 52},
  };
  for (const auto& [member, index] : members) {
    SCOPED_TRACE(index);
    EXPECT_EQ(member, controls[index]);
  }
}

TEST(ClinicalPages, DxaPageChoicesAndSteps)
{
  Built<DXAPanel> dxa;
  ExpectPageFrame(dxa, false);
  ExpectControls(dxa.Controls(),
                 {{"label", "Anatomy:", kAuto, 0, ""},
                  {"combo", "Hip", ID_DXA_ANATOMY, 0, "Set selected anatomy"},
                  {"label", "Selected bone: ", kAuto, 0, ""},
                  {"combo", "Femur", ID_DXA_BONE, 0, "Set selected bone"},
                  {"box", "Orientations", kAuto, 200, ""},
                  {"check", "manual", kAuto, 0, "Orient bone manually"},
                  {"button", "Initialize", ID_DXA_INITIALIZE, 55, "Set initial location"},
                  {"button", "Correct", ID_DXA_CORRECT, 50, "correct shape positions to prevent intersections"},
                  {"button", "Reset", ID_DXA_RESET_ROTATION, 40, "Reset rotation"},
                  {"button", "Reconstruct", ID_DXA_RECONSTRUCT, 120, "Register DRRs on DXA"},
                  {"button", "Refine", ID_DXA_REFINE, 60, "Refine"},
                  {"button", "Reset", ID_DXA_RESET_MODEL, 50, "Reset bone model"}});
  const DXAPanel& p = *dxa.page;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(p.anatomyComboBox->GetStrings(), (wxArrayString{3, std::vector<wxString>{"Hip", "Spine", "Wrist"}.data()}));
  EXPECT_EQ(p.anatomyComboBox->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(p.boneComboBox->GetCount(), 2u);
  EXPECT_EQ(p.boneComboBox->GetSelection(), 0);
  EXPECT_EQ(p.boneComboBox->GetString(1), "Pelvis");
  EXPECT_FALSE(p.manualCheckBox->GetValue());
}

TEST(ClinicalPages, VertebralAnalysisPageNestsTheCrossSection)
{
  Built<AnalysisPanel> analysis;
  ExpectPageFrame(analysis, false);
  std::vector<Want> wants = {{"button", "Measure", ID_ANALYSIS_MEASURE, 80, "Measure parameters"},
                             {"box", "Bone Mineral Density", kAuto, 180, ""}};
  AppendValueRows(wants,
                  {"L1 total BMD (mg/cm3):", "L2 total BMD (mg/cm3):", "L3 total BMD (mg/cm3):",
                   "L1 trabecular BMD (mg/cm3):", "L2 trabecular BMD (mg/cm3):", "L3 trabecular BMD (mg/cm3):"},
                  30);
  wants.push_back({"box", "Vertebral body cross-section", kAuto, 180, ""});
  AppendValueRows(wants, {"L1 CSA (cm2):", "L2 CSA (cm2):", "L3 CSA (cm2):"}, 30);
  const auto controls = analysis.Controls();
  ExpectControls(controls, wants);
  EXPECT_EQ(analysis.page->l1TotalBmdText, controls[3]);
  EXPECT_EQ(analysis.page->l3TrabecularBmdText, controls[13]);
  EXPECT_EQ(analysis.page->l3CsaText, controls[20]);

  // The cross-section box is drawn inside the density box, below its rows.
  const wxRect density = controls[1]->GetRect();
  const wxRect section = controls[14]->GetRect();
  EXPECT_TRUE(density.Contains(section.GetTopLeft()));
  EXPECT_TRUE(density.Contains(section.GetBottomRight()));
  EXPECT_GT(section.GetTop(), controls[13]->GetRect().GetBottom());
}

TEST(ClinicalPages, ModelPageComponentsStandInTheMiddle)
{
  Built<ModelPanel> model;
  ExpectPageFrame(model, false);
  std::vector<Want> wants;
  struct Group {
    const char* title;
    const char* model;
    // First identifiers of a run of four: component i uses value + i and bar + i.
    int value, bar, combo;
    const char* comboTooltip;
  };
  const Group groups[] = {
      {"Shape model", "shape", ID_MODEL_SHAPE_VALUE_1, ID_MODEL_SHAPE_BAR_1, 6465, "Select principal component"},
      {"Density model", "density", ID_MODEL_DENSITY_VALUE_1, ID_MODEL_DENSITY_BAR_1, 6466, ""},
  };
  const char* ordinals[] = {"First", "Second", "Third", "N-th"};
  std::vector<std::string> tooltips;
  // `wants` keeps c_str() pointers into these strings, and a reallocation could leave them
  // dangling. Two groups of four need exactly 8; raise this with either count.
  tooltips.reserve(8);
  for (const Group& g : groups) {
    wants.push_back({"box", g.title, kAuto, 200, ""});
    for (int i = 0; i < 4; ++i) {
      tooltips.push_back(std::string(ordinals[i]) + " principal component of the " + g.model + " model");
      // Components 1 to 3 have fixed labels; the fourth row has a combo instead, whose four
      // entries run from "PC4:" to "PC7:".
      if (i < 3)
        wants.push_back({"label", wxString::Format("PC%d:", i + 1), kAuto, 40, ""});
      else
        wants.push_back({"combo", "PC4:", g.combo, 50, g.comboTooltip});
      wants.push_back({"field", "0", g.value + i, 30, tooltips.back().c_str()});
      wants.push_back({"bar", "", g.bar + i, 120, ""});
    }
    // Only the shape group has the volume update button.
    if (g.value == ID_MODEL_SHAPE_VALUE_1) {
      wants.push_back({"button", "Mean", 6468, 50, "Set mean shape"});
      wants.push_back({"button", "Update volume", 6478, 100, "Update density volume"});
    } else {
      wants.push_back({"button", "Mean", 6476, 50, "Set mean volume"});
    }
  }
  wants.push_back({"button", "Read parameters", 6480, 100, "Read model parameters"});
  wants.push_back({"button", "Write parameters", 6481, 100, "Write model parameters"});
  ExpectControls(model.Controls(), wants);

  const ModelPanel& p = *model.page;
  for (wxScrollBar* const* bars : {p.shapeScrollBars, p.densityScrollBars})
    for (int i = 0; i < 4; ++i) {
      // The middle is half the range: 60 / 2 = 30.
      EXPECT_EQ(bars[i]->GetThumbPosition(), 30);
      EXPECT_EQ(bars[i]->GetRange(), 60);
      EXPECT_EQ(bars[i]->GetPageSize(), 15);
    }
  for (int i = 0; i < 4; ++i) {
    // Checks that the member arrays are in component order, which the list of controls alone
    // doesn't show.
    EXPECT_EQ(p.shapeValueTexts[i]->GetId(), ID_MODEL_SHAPE_VALUE_1 + i);
    EXPECT_EQ(p.densityValueTexts[i]->GetId(), ID_MODEL_DENSITY_VALUE_1 + i);
    EXPECT_EQ(p.shapeScrollBars[i]->GetId(), ID_MODEL_SHAPE_BAR_1 + i);
  }
  for (MyComboBox* combo : {p.shapeComponentComboBox, p.densityComponentComboBox}) {
    EXPECT_EQ(combo->GetCount(), 4u);
    EXPECT_EQ(combo->GetSelection(), 0);
    EXPECT_EQ(combo->GetString(3), "PC7:");
  }
  // 60 pixels is far below the area's 250, so a horizontal bar would appear here if the page
  // allowed one.
  model.frame->SetClientSize(60, 300);
  model.frame->Layout();
  gui::Pump(20);
  EXPECT_FALSE(model.Area()->IsScrollbarShown(wxHORIZONTAL));
}
