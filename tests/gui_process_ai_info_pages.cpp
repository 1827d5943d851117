// The Process, AI and Info pages as start-up leaves them, their focus rules,
// the AI page's unhandled init event and the Info page's refresh.
#include "GuiHarness.h"

#include "ArtificialIntelligencePanel.h"
#include "Identifiers.h"
#include "InfoPanel.h"
#include "MyClasses.h"
#include "QCTPanel.h"

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <wx/button.h>
#include <wx/combo.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/tglbtn.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <vector>

namespace {

// What a control is, by the classes the pages build from; more specific kinds first.
std::string KindOf(wxWindow* w)
{
  if (dynamic_cast<MyBitmapToggleButton*>(w))
    return "toggle";
  if (dynamic_cast<MyBitmapButton*>(w))
    return "picture button";
  if (dynamic_cast<wxButton*>(w))
    return "button";
  if (dynamic_cast<MyCheckBox*>(w))
    return "check";
  if (dynamic_cast<MyComboBox*>(w))
    return "choice";
  if (dynamic_cast<wxComboCtrl*>(w))
    return "combo control";
  if (dynamic_cast<wxSpinCtrl*>(w))
    return "spin";
  // A dynamic_cast also succeeds for a base class, so a class derived from wxTextCtrl must be
  // tested before wxTextCtrl itself. The chat input's row expects "my text"; with these two tests
  // swapped, a derived control would come out as "text".
  if (dynamic_cast<MyTextCtrl*>(w))
    return "my text";
  if (dynamic_cast<wxTextCtrl*>(w))
    return "text";
  // No row in the tables expects "other", so a control of an unlisted class fails the kind check
  // instead of slipping through.
  return "other";
}

// The value a user sees: text, check state, pressed state or selection.
wxString ValueOf(wxWindow* w)
{
  // The cast goes to the common base, so plain and bitmap toggles share this case. They report
  // their state and not their label, which is why picture toggles read "released" in the tables.
  if (auto* t = dynamic_cast<wxToggleButtonBase*>(w))
    return t->GetValue() ? "pressed" : "released";
  if (auto* c = dynamic_cast<wxCheckBox*>(w))
    return c->GetValue() ? "checked" : "unchecked";
  if (auto* s = dynamic_cast<wxSpinCtrl*>(w))
    return wxString::Format("%d", s->GetValue());
  if (auto* c = dynamic_cast<wxComboBox*>(w))
    return c->GetValue();
  if (auto* t = dynamic_cast<wxTextCtrl*>(w))
    return t->GetValue();
  if (auto* b = dynamic_cast<wxButton*>(w))
    return b->GetLabel();
  // Reached by controls with no case above, such as the model picker, which is a wxComboCtrl and
  // not a wxComboBox; its row therefore carries an empty value.
  return wxString();
}

// One row of a page's table. Rows are filled by position, so adding or moving a field here means
// changing each row of both tables.
struct ControlCase {
  const char* name;
  // A callable and not a pointer: the lookup runs inside CheckControls, under that row's trace,
  // and a null result is reported there by name.
  std::function<wxWindow*()> find;
  int id;  // wxID_ANY: any identifier
  const char* kind;
  wxSize size;  // as created; the theme may enlarge the control on screen
  const char* tooltip;
  const char* value;
  // Both flags are the control's own state. They don't depend on whether the page that holds it is
  // the one on display.
  bool enabled;
  bool shown;
};

// Compares each control with its row. A missing control ends this function through ASSERT_NE, so
// the rows after it go unchecked, but the calling test still continues with its own checks. Other
// mismatches are recorded and the loop carries on.
void CheckControls(const std::vector<ControlCase>& cases)
{
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wxWindow* w = c.find();
    ASSERT_NE(w, nullptr);
    if (c.id != wxID_ANY)
      EXPECT_EQ(w->GetId(), c.id);
    // KindOf returns a std::string, so this compares text and not the address of the literal in
    // the row.
    EXPECT_EQ(KindOf(w), c.kind);
    // A text field widens (and never narrows) to show a whole value once an
    // image has filled it, so its created size is the least it keeps.
    if (dynamic_cast<wxTextCtrl*>(w) != nullptr) {
      // For the "voxel x" row, created as 40 by 23, a minimum width of 130 passes and 39 fails.
      // The height has no such slack and must stay 23.
      EXPECT_GE(w->GetMinSize().x, c.size.x);
      EXPECT_EQ(w->GetMinSize().y, c.size.y);
    } else {
      // Rows with wxDefaultSize expect (-1, -1), which is what wxWidgets returns when no minimum
      // size has been set.
      EXPECT_EQ(w->GetMinSize(), c.size);
    }
    EXPECT_EQ(w->GetToolTipText(), c.tooltip);
    EXPECT_EQ(ValueOf(w), c.value);
    // IsThisEnabled reads the control's own flag. IsEnabled would also be false under a disabled
    // parent, which would hide what the page set on the control itself.
    EXPECT_EQ(w->IsThisEnabled(), c.enabled);
    EXPECT_EQ(w->IsShown(), c.shown);
  }
}

// Texts of the static texts and titles of the static boxes below `parent`, in creation order.
void CollectLabels(wxWindow* parent, std::vector<wxString>& labels, std::vector<wxString>& boxes)
{
  // Depth first, parent before children: a box's title is stored before the titles and texts
  // nested in it. The recursion runs for each child whatever its class, so texts inside boxes and
  // plain panels are found too. Results are appended, so the caller passes empty vectors.
  for (wxWindow* child : parent->GetChildren()) {
    if (auto* box = dynamic_cast<wxStaticBox*>(child))
      boxes.push_back(box->GetLabel());
    else if (auto* text = dynamic_cast<wxStaticText*>(child))
      labels.push_back(text->GetLabel());
    CollectLabels(child, labels, boxes);
  }
}

// Entries in list order with duplicates kept, so comparing the result with a vector checks
// content, order and count together. An empty combo gives an empty vector.
std::vector<wxString> Items(wxComboBox* combo)
{
  std::vector<wxString> items;
  for (unsigned i = 0; i < combo->GetCount(); ++i)
    items.push_back(combo->GetString(i));
  return items;
}

// Looked up through the frame on each call, so the lambdas in the tables hold no page pointer of
// their own.
QCTPanel* Process()
{
  return gui::Frame()->processPanel;
}

ArtificialIntelligencePanel* AI()
{
  return gui::Frame()->aiPanel;
}

// Relies on the fields still holding their start values. A test that fills them has to put them
// back, as AxisFieldsShowTheirWholeValueInsideThePage does with "0" for origins and "1" for
// spacings.
TEST(ProcessPage, ControlsAtStartUp)
{
  // Two steps: the outer lambda takes the identifier when the table is built, the inner one
  // searches the page when CheckControls calls it.
  auto byId = [](int id) { return [id] { return gui::FindById(id, Process()); }; };
  // Takes a pointer to member. The parameter is auto because the fields have different control
  // types, and the explicit return type converts them all to wxWindow*, as ControlCase::find
  // requires.
  auto member = [](auto field) { return [field]() -> wxWindow* { return Process()->*field; }; };
  const wxSize picture(37, 37), button(85, 26);
  const std::vector<ControlCase> cases = {
      {"show box", byId(ID_SET_BOX), ID_SET_BOX, "toggle", picture, "Show box", "released", true, true},
      {"fit box", byId(ID_FIT_BOX), ID_FIT_BOX, "picture button", picture, "Fit box to tissue", "", true, true},
      {"fit to mask", byId(ID_FIT_BOX_TO_MASK), ID_FIT_BOX_TO_MASK, "picture button", picture, "Fit box to mask", "",
       true, true},
      {"reset box", byId(ID_RESET_BOX), ID_RESET_BOX, "picture button", picture, "Reset box", "", true, true},
      {"crop", byId(ID_CROP), ID_CROP, "picture button", picture, "Crop volume", "", true, true},
      {"reload", member(&QCTPanel::reloadOriginalCheck), wxID_ANY, "check", wxDefaultSize, "reload image when crop",
       "unchecked", true, false},
      {"expandable", byId(ID_ALLOW_EXPAND), ID_ALLOW_EXPAND, "check", wxDefaultSize,
       "Allow resampling box to expand", "unchecked", true, true},
      {"fixed size", byId(ID_FIX_SIZE), ID_FIX_SIZE, "check", wxDefaultSize, "Fix region size", "unchecked", true,
       true},
      {"region x", member(&QCTPanel::regionSizeXText), wxID_ANY, "text", wxSize(44, 23), "Region size X-axis", "512",
       true, true},
      {"region z", member(&QCTPanel::regionSizeZText), wxID_ANY, "text", wxSize(44, 23), "Region size Z-axis", "512",
       true, true},
      {"normalize", byId(ID_NORMALIZE_FILTER), ID_NORMALIZE_FILTER, "button", button, "Normalize volume",
       "Normalize", true, true},
      {"lower", member(&QCTPanel::normalizeLowerText), wxID_ANY, "text", wxSize(60, 23), "Lower level", "-1000", true,
       true},
      {"upper", member(&QCTPanel::normalizeUpperText), wxID_ANY, "text", wxSize(59, 23), "Upper level", "1900", true,
       true},
      {"denoise", byId(ID_MEDIAN_FILTER), ID_MEDIAN_FILTER, "button", button, "Apply median filter", "Denoise", true,
       true},
      {"radius", member(&QCTPanel::medianRadiusSpin), wxID_ANY, "spin", wxSize(43, 23), "Radius", "1", true, true},
      {"smooth", byId(ID_GAUSSIAN_FILTER), ID_GAUSSIAN_FILTER, "button", button, "Apply gaussian filter", "Smooth",
       true, true},
      {"gauss sigma", member(&QCTPanel::gaussianSigmaText), wxID_ANY, "text", wxSize(43, 23), "Sigma", "1", true,
       true},
      {"sharpen", byId(ID_SHARPEN_FILTER), ID_SHARPEN_FILTER, "button", button, "Apply unsharp mask filter",
       "Sharpen", true, true},
      {"sharpen sigma", member(&QCTPanel::sharpenSigmaText), wxID_ANY, "text", wxSize(43, 23), "Sigma", "1", true,
       true},
      {"rearrange", byId(ID_REFORMAT), ID_REFORMAT, "button", button, "Change axis", "Rearrange", true, true},
      {"axis order", member(&QCTPanel::axisOrderCombo), wxID_ANY, "choice", wxSize(112, 25),
       "Select target axis order", "X-Z-Y", true, true},
      {"flip", byId(ID_MIRROR), ID_MIRROR, "button", button, "Flip the volume in the selected axis", "Flip", true,
       true},
      {"flip axis", member(&QCTPanel::flipAxisCombo), wxID_ANY, "choice", wxSize(112, 25), "Select flip axis",
       "X-axis", true, true},
      {"voxel size", byId(ID_SET_VOXEL_SIZE), ID_SET_VOXEL_SIZE, "button", button, "Set voxel size", "Set spacing",
       true, true},
      {"voxel x", member(&QCTPanel::voxelSizeXText), wxID_ANY, "text", wxSize(40, 23), "Voxel size X-axis", "1", true,
       true},
      {"voxel y", member(&QCTPanel::voxelSizeYText), wxID_ANY, "text", wxSize(41, 23), "Voxel size Y-axis", "1", true,
       true},
      {"set origin", byId(ID_SET_ORIGIN), ID_SET_ORIGIN, "button", button, "Set origin", "Set origin", true, true},
      {"origin x", member(&QCTPanel::originXText), wxID_ANY, "text", wxSize(40, 23), "Origin X-axis", "0", true, true},
      {"origin z", member(&QCTPanel::originZText), wxID_ANY, "text", wxSize(41, 23), "Origin Z-axis", "0", true, true},
      {"resample", byId(ID_RESAMPLE), ID_RESAMPLE, "button", button, "Resample volume", "Resample", true, true},
      {"spacing z", member(&QCTPanel::resampleSpacingZText), wxID_ANY, "text", wxSize(41, 23), "Voxel size Z-axis",
       "1", true, true},
      {"interpolator", member(&QCTPanel::interpolatorCombo), wxID_ANY, "choice", wxSize(128, 25),
       "Select interpolator", "Linear", true, true},
  };
  CheckControls(cases);

  QCTPanel* page = Process();
  // The member and the identifier must lead to the same object; otherwise code that uses the
  // member would act on a different control from the one the user presses.
  EXPECT_EQ(page->showBoxToggle, gui::FindById(ID_SET_BOX, page));
  // This member is null after start-up, so code that reads it needs a null test first.
  EXPECT_EQ(page->meanRadiusSpin, nullptr);
  EXPECT_EQ(page->outputPane, gui::Frame()->outputPane);
  EXPECT_EQ(page->medianRadiusSpin->GetMin(), 1);
  EXPECT_EQ(page->medianRadiusSpin->GetMax(), 100);
  // Five of the six possible orders of three axes. X-Y-Z is absent, as it would leave the volume
  // unchanged.
  EXPECT_EQ(Items(page->axisOrderCombo), (std::vector<wxString>{"X-Z-Y", "Y-X-Z", "Y-Z-X", "Z-X-Y", "Z-Y-X"}));
  EXPECT_EQ(Items(page->flipAxisCombo), (std::vector<wxString>{"X-axis", "Y-axis", "Z-axis"}));
  EXPECT_EQ(Items(page->interpolatorCombo),
            (std::vector<wxString>{"Nearest Neighbor", "Linear", "BSpline", "WindowedSinc"}));
  // Read-only combos accept just the listed entries, so the item lists above are the full range of
  // values a user can choose.
  for (MyComboBox* combo : {page->axisOrderCombo, page->flipAxisCombo, page->interpolatorCombo})
    EXPECT_TRUE(combo->HasFlag(wxCB_READONLY));
  // Texts take the Enter key (nothing handles it), so it does not reach the page.
  EXPECT_TRUE(page->originYText->HasFlag(wxTE_PROCESS_ENTER));

  std::vector<wxString> labels, boxes;
  CollectLabels(page, labels, boxes);
  EXPECT_EQ(boxes, (std::vector<wxString>{"Cropping", "Intensity normalization", "Filter", "Reformatting",
                                          "Resampling"}));
  // Labels such as "X" may occur in several groups. The set folds them together, so the count
  // below is 1 for a label that exists and 0 for a missing one, however often it is used.
  const std::set<wxString> shownLabels(labels.begin(), labels.end());
  for (const char* label :
       {"X", "Y", "Z", "Region size:", "Min", "Max", "Radius:", "Sigma:", "to", "in", "Interpolator:"})
    EXPECT_EQ(shownLabels.count(label), 1u) << label;
}

TEST(ProcessPage, ScrollsVerticallyOnly)
{
  wxScrolledWindow* area = Process()->controlArea;
  // Started at -1, which neither check accepts, so values left unwritten by the call would fail.
  int xUnit = -1, yUnit = -1;
  area->GetScrollPixelsPerUnit(&xUnit, &yUnit);
  // A scroll unit of zero turns scrolling off in that direction; vertically, one step is 10
  // pixels.
  EXPECT_EQ(xUnit, 0);
  EXPECT_EQ(yUnit, 10);
  EXPECT_FALSE(area->HasScrollbar(wxHORIZONTAL));
}

// Spacings and origins of many digits, as a rebuild writes them, show whole in
// their fields, and every field stays inside the page, which never scrolls
// sideways.
TEST(ProcessPage, AxisFieldsShowTheirWholeValueInsideThePage)
{
  QCTPanel* page = Process();
  MyFrame* frame = gui::Frame();
  MyNotebook* book = frame->upperNotebook;
  // Stops here if the page is not in this notebook, since the result of FindPage is used as an
  // index just below.
  ASSERT_NE(book->FindPage(page), wxNOT_FOUND);
  const int shownPage = book->GetSelection();
  // The page has to be the selected one so that it is laid out and its fields have real sizes and
  // screen positions to measure. ChangeSelection, unlike SetSelection, sends no page-change
  // events. The earlier selection is put back at the end.
  book->ChangeSelection(book->FindPage(page));
  gui::Pump(50);
  auto volume = gui::GreyVolume(4, 3, 2, [](unsigned x, unsigned, unsigned) { return static_cast<float>(x); });
  MyFrame::ImageType::SpacingType spacing;
  MyFrame::ImageType::PointType origin;
  for (int d = 0; d < 3; ++d) {
    spacing[d] = (d + 1) / 7.0;         // "0.14285714285714285" and the like
    origin[d] = -(d + 1) * 1000 / 7.0;  // "-142.85714285714286" and the like
  }
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  gui::ShowGreyVolume(volume);
  gui::Pump(50);

  wxScrolledWindow* area = page->controlArea;
  // The client area in screen coordinates, so it can be compared with GetScreenRect of fields at
  // any depth of nesting. The client size leaves out the scroll bar, so a field that reaches under
  // the bar counts as outside.
  const wxRect inside(area->ClientToScreen(wxPoint(0, 0)), area->GetClientSize());
  wxTextCtrl* const fields[] = {page->voxelSizeXText,       page->voxelSizeYText,       page->voxelSizeZText,
                                page->originXText,          page->originYText,          page->originZText,
                                page->resampleSpacingXText, page->resampleSpacingYText, page->resampleSpacingZText};
  for (wxTextCtrl* field : fields) {
    const wxString value = field->GetValue();
    SCOPED_TRACE(value.ToStdString());
    // Guards the width check below: a value shortened to "0.142857" has 8 characters and would fit
    // a narrow field without proving anything. The shortest text expected here,
    // "0.2857142857142857", has 18.
    EXPECT_GE(value.length(), 15u);
    // GetSizeFromText gives the control size needed for the text, borders included, so it compares
    // directly with the field's own size.
    EXPECT_GE(field->GetSize().x, field->GetSizeFromText(value).x);
    const wxRect at = field->GetScreenRect();
    EXPECT_GE(at.GetLeft(), inside.GetLeft());
    EXPECT_LE(at.GetRight(), inside.GetRight());
  }
  book->ChangeSelection(shownPage);
  gui::ClearImageSet();
  // Restores the start values that ControlsAtStartUp expects. It follows ClearImageSet so that
  // these texts are the last ones written, and ChangeValue sends no text event, so no listener
  // reacts to the reset.
  for (wxTextCtrl* field : fields)
    field->ChangeValue(field == page->originXText || field == page->originYText || field == page->originZText ? "0"
                                                                                                              : "1");
  gui::Pump(30);
}

// Focus rules of a scrolled page: typing keeps its field, anything else gives
// way to the scroll area, and focusing a control never scrolls the page.
TEST(ProcessPage, PointerEntryAndChildFocus)
{
  QCTPanel* page = Process();
  wxScrolledWindow* area = page->controlArea;
  page->gaussianSigmaText->SetFocus();
  gui::Pump(100);
  // Keyboard focus depends on the window system. Without it the checks below would say nothing
  // about the page, so the test is skipped and not failed.
  if (wxWindow::FindFocus() != page->gaussianSigmaText)
    GTEST_SKIP() << "the display gives no keyboard focus to the main window";

  // Sends the area the event it would get when the pointer enters, without moving the real
  // pointer, then lets pending events run because a focus change may take effect later.
  auto enter = [area] {
    wxMouseEvent event(wxEVT_ENTER_WINDOW);
    event.SetEventObject(area);
    area->GetEventHandler()->ProcessEvent(event);
    gui::Pump(50);
  };
  enter();
  EXPECT_EQ(wxWindow::FindFocus(), page->gaussianSigmaText);
  page->medianRadiusSpin->SetFocus();
  gui::Pump(50);
  enter();
  EXPECT_EQ(wxWindow::FindFocus(), page->medianRadiusSpin);

  // Focus on a button: the scroll area takes it, which the toolkit hands on
  // to the area's child that had it last; it stays inside the page.
  wxWindow* normalize = gui::FindById(ID_NORMALIZE_FILTER, page);
  normalize->SetFocus();
  gui::Pump(50);
  enter();
  wxWindow* focus = wxWindow::FindFocus();
  // Climbs from the focused window to the area. Focus outside the page, or none, ends the walk at
  // null, and the comparison after it fails.
  while (focus != nullptr && focus != area)
    focus = focus->GetParent();
  EXPECT_EQ(focus, area);

  int unitsX = 0, unitsY = 0;
  area->GetVirtualSize(&unitsX, &unitsY);
  // Both heights are in pixels. When the whole content fits, nothing could scroll and the check
  // would pass without testing anything, so it is left out.
  if (unitsY > area->GetClientSize().y) {
    area->Scroll(0, 0);
    // The interpolator belongs to "Resampling", the last box on the page. A wxScrolledWindow by
    // default scrolls a newly focused child into view, so a view still at (0, 0) shows that this
    // default is off.
    page->interpolatorCombo->SetFocus();
    gui::Pump(100);
    EXPECT_EQ(area->GetViewStart(), wxPoint(0, 0));
  }
  area->Scroll(0, 0);
}

// At start-up the server address, connect, model, run and chat input are enabled. The ten other
// controls are present and shown, but disabled.
TEST(AIPage, ControlsAtStartUp)
{
  auto byId = [](int id) { return [id] { return gui::FindById(id, AI()); }; };
  auto member = [](auto field) { return [field]() -> wxWindow* { return AI()->*field; }; };
  const wxSize small(25, 25), tool(37, 37);
  const std::vector<ControlCase> cases = {
      {"url", member(&ArtificialIntelligencePanel::urlText), wxID_ANY, "text", wxSize(157, 23), "URL of MONAI server",
       "", true, true},
      {"connect", byId(ID_AI_CONNECT), ID_AI_CONNECT, "picture button", small, "Connnect with server", "", true, true},
      {"model", member(&ArtificialIntelligencePanel::modelCombo), wxID_ANY, "combo control", wxSize(191, 25),
       "Select AI model for segmenting", "", true, true},
      {"run", byId(ID_AI_RUN), ID_AI_RUN, "toggle", small, "Run", "released", true, true},
      {"box", byId(ID_AI_DRAW_RECTANGLE), ID_AI_DRAW_RECTANGLE, "toggle", tool, "Start/Stop drawing box", "released",
       false, true},
      {"point", byId(ID_AI_SET_POINT), ID_AI_SET_POINT, "toggle", tool, "Start/Stop setting points", "released", false,
       true},
      {"mask", byId(ID_AI_SET_MASK), ID_AI_SET_MASK, "picture button", tool, "Add mask to Segment Anything", "", false,
       true},
      {"propagate", byId(ID_AI_PROPAGATE), ID_AI_PROPAGATE, "picture button", tool,
       "Apply segmentation throughout all slices and frames", "", false, true},
      {"reset", byId(ID_AI_RESET), ID_AI_RESET, "picture button", tool, "Reset Segment Anything", "", false, true},
      {"record", byId(ID_RECORD_SPEECH_CONTINUOUS), ID_RECORD_SPEECH_CONTINUOUS, "toggle", tool, "Record speech",
       "released", false, true},
      {"voice mode", byId(ID_VOICE_MODE), ID_VOICE_MODE, "toggle", tool, "Record speech and send to ChatGPT",
       "released", false, true},
      {"attach", byId(ID_ATTACH_FILE), ID_ATTACH_FILE, "picture button", tool, "Attach file", "", false, true},
      {"send", byId(ID_SEND_GPT), ID_SEND_GPT, "picture button", tool, "Send", "", false, true},
      {"tts", byId(ID_TTS), ID_TTS, "toggle", tool, "Text to speech", "released", false, true},
      {"chat input", member(&ArtificialIntelligencePanel::chatInput), wxID_ANY, "my text", wxSize(205, 40), "", "",
       true, true},
  };
  CheckControls(cases);

  ArtificialIntelligencePanel* page = AI();
  EXPECT_EQ(page->runToggle, gui::FindById(ID_AI_RUN, page));
  EXPECT_EQ(page->ttsToggle, gui::FindById(ID_TTS, page));
  // The hint is separate from the value: the field displays it while GetValue still returns an
  // empty string, as the table row expects.
  EXPECT_EQ(page->chatInput->GetHint(), "Ask anything.");
  EXPECT_TRUE(page->chatInput->IsMultiLine());
  EXPECT_TRUE(page->modelCombo->HasFlag(wxCB_READONLY));
  EXPECT_TRUE(page->urlText->HasFlag(wxTE_PROCESS_ENTER));
  EXPECT_TRUE(page->deleteBitmap.IsOk());
  ASSERT_NE(page->attachmentSizer, nullptr);
  EXPECT_EQ(page->attachmentSizer->GetCols(), 2);
  EXPECT_EQ(page->attachmentSizer->GetItemCount(), 0u);
  // A window owns the sizer set on it and deletes it, so attachmentSizer is a borrowed pointer
  // that must not be deleted by the page or used after the panel is gone.
  EXPECT_EQ(page->attachmentPanel->GetSizer(), page->attachmentSizer);

  std::vector<wxString> labels, boxes;
  CollectLabels(page, labels, boxes);
  EXPECT_EQ(boxes, std::vector<wxString>{"Inputs"});
  // Compares the whole list, so an extra static text anywhere on the page fails this as well as a
  // missing one.
  EXPECT_EQ(labels, std::vector<wxString>{"URL:"});
}

// The catalogue tree comes with the model picker; until it is installed a
// click on the combo's button or a popup request must not bring the program down.
TEST(AIPage, ModelComboOpensNothingWithoutACatalogueTree)
{
  ModelComboCtrl* combo = AI()->modelCombo;
  if (combo->HasPopupInstalled())
    GTEST_SKIP() << "the model picker installs its tree";
  // Covers both ways in: the handler wxWidgets runs for a press on the button, and a direct
  // request for the popup.
  combo->OnButtonClick();
  combo->Popup();
  gui::Pump(50);
  EXPECT_FALSE(combo->IsPopupShown());
}

// No control or handler of the program uses the page's init event: it is
// queued, and travels up from the page's parent to the main window with
// nothing on the way handling it.
TEST(AIPage, InitializeAIReachesTheMainWindowUnhandled)
{
  ArtificialIntelligencePanel* page = AI();
  ASSERT_NE(page->GetParent(), nullptr);
  MyFrame* frame = gui::Frame();
  // The identifier starts at -1 because the event is expected to arrive with 0; starting at 0
  // would hide an event that never came.
  int received = 0, receivedId = -1;
  auto handler = [&](wxCommandEvent& event) {
    ++received;
    receivedId = event.GetId();
  };
  // The handler does not call Skip, so the event stops here during the test. Being counted at the
  // frame also shows that no window on the way consumed it.
  frame->Bind(EVT_AI_INIT_AI, handler);
  wxCommandEvent click;
  page->OnInitializeAI(click);
  EXPECT_EQ(received, 0);  // queued, not processed at once
  gui::Pump(50);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(receivedId, 0);
  // Unbind finds the functor by its address, so it needs the same handler object. It must run
  // before the test ends, because the lambda refers to local counters. The checks since Bind are
  // all EXPECTs, which do not leave the test early.
  frame->Unbind(EVT_AI_INIT_AI, handler);
}

// Builds a small image of the given size filled with `value`.
template <class ImageT>
typename ImageT::Pointer Filled(std::initializer_list<itk::SizeValueType> size, typename ImageT::PixelType value)
{
  // The list must have exactly as many entries as the image has dimensions, such as {4, 3, 2, 5}
  // for a 4D series. Fewer would leave part of the size unset, and more would write past its end.
  auto image = ImageT::New();
  typename ImageT::SizeType s;
  unsigned d = 0;
  for (auto n : size)
    s[d++] = n;
  image->SetRegions(typename ImageT::RegionType(s));
  // Allocate leaves the pixels uninitialised, so the fill after it is what gives them defined
  // values.
  image->Allocate();
  image->FillBuffer(value);
  return image;
}

// The range line of a volume of more than one block of anisotropic voxels,
// read beside the window, is that of a plain loop over the voxels that are
// numbers: not-a-number voxels (the first one among them) count for nothing.
TEST(InfoPage, TheRangeLineSkipsNotANumberAndAgreesWithAPlainLoop)
{
  InfoPanel* page = gui::Frame()->infoPanel;
  // 50 * 40 * 35 = 70000 voxels, so index 65536 used below is in range and the last index is
  // 69999.
  constexpr unsigned nx = 50, ny = 40, nz = 35;
  auto grey = Filled<itk::Image<float, 3>>({nx, ny, nz}, 0.0f);
  const double spacing[3] = {0.25, 1.0, 3.0};
  grey->SetSpacing(spacing);
  float* v = grey->GetBufferPointer();
  const std::size_t n = std::size_t{nx} * ny * nz;
  // Values run from -3.7 to 1999 * 0.61 - 3.7 = 1215.69. The -20.2 and 5000.4 planted below
  // therefore lie outside the pattern at both ends, and missing either one changes the printed
  // range.
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>((i * 7919) % 2000) * 0.61f - 3.7f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  v[0] = nan;
  v[65536] = nan;
  v[n - 1] = 5000.4f;  // the highest, in the last block
  v[n / 2] = -20.2f;
  // Infinities are a neutral start that the first number replaces. Starting from v[0] would not
  // work, as that voxel is not a number and comparisons with it are false.
  float lowest = std::numeric_limits<float>::infinity(), highest = -lowest;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isnan(v[i])) {
      lowest = std::min(lowest, v[i]);
      highest = std::max(highest, v[i]);
    }
  page->UpdateInfo(nullptr, grey, nullptr, nullptr, false, nullptr, nullptr);
  // The values themselves, not widened to whole numbers.
  const wxString line = wxString::Format("Value range: [%.7g, %.7g]\n", lowest, highest);
  // Seven significant digits hide the float rounding: 5000.4f is stored as about 5000.3999 and
  // prints as 5000.4. This line checks the loop and the format; the next one checks the page.
  EXPECT_EQ(line, "Value range: [-20.2, 5000.4]\n");
  EXPECT_NE(page->imageText->GetValue().Find(line), wxNOT_FOUND) << page->imageText->GetValue();
}

TEST(InfoPage, RefreshShowsTheSelectedImageAndTheMesh)
{
  InfoPanel* page = gui::Frame()->infoPanel;
  using RGB = itk::RGBPixel<unsigned char>;
  auto grey = Filled<itk::Image<float, 3>>({4, 3, 2}, 7.5f);
  auto greySeries = Filled<itk::Image<float, 4>>({4, 3, 2, 5}, 2.0f);
  auto colour = Filled<itk::Image<RGB, 3>>({8, 6, 1}, RGB());
  auto picture = Filled<itk::Image<float, 2>>({9, 9}, 1.0f);

  vtkNew<vtkPoints> points;
  points->InsertNextPoint(0, 0, 0);
  points->InsertNextPoint(1, 0, 0);
  points->InsertNextPoint(0, 1, 0);
  vtkNew<vtkCellArray> triangles;
  triangles->InsertNextCell({0, 1, 2});
  vtkNew<vtkPolyData> mesh;
  mesh->SetPoints(points);
  mesh->SetPolys(triangles);

  // Both a 9 by 9 picture and a volume are passed. The expected text has the volume's [4, 3, 2],
  // so the volume takes precedence over the picture.
  page->UpdateInfo(picture, grey, mesh, nullptr, false, nullptr, nullptr);
  EXPECT_EQ(page->imageText->GetValue(),
            "Pixels/Voxels: [4, 3, 2]\nSpacing: [1, 1, 1]\nSize: [4, 3, 2]\nOrigin: [0, 0, 0]\n"
            "Direction: [[1, 0, 0], [0, 1, 0], [0, 0, 1]]\nValue range: [7.5, 7.5]\nTimepoints: 1");
  // The caret is back at the start, so a long text is shown from its first line and not from its
  // end.
  EXPECT_EQ(page->imageText->GetInsertionPoint(), 0);
  EXPECT_EQ(page->meshText->GetValue(), "Number of vertices: 3\nNumber of triangles: 1\n");

  // The colour flag picks the colour volume and its own (absent) series,
  // whatever grey series is passed; a second refresh replaces both texts.
  page->UpdateInfo(nullptr, nullptr, nullptr, colour, true, greySeries, nullptr);
  // The series passed has 5 time points, yet the text says 1, because it is grey and the flag asks
  // for colour. A colour image gets no value range line.
  EXPECT_EQ(page->imageText->GetValue(),
            "Pixels/Voxels: [8, 6, 1]\nSpacing: [1, 1, 1]\nSize: [8, 6, 1]\nOrigin: [0, 0, 0]\n"
            "Direction: [[1, 0, 0], [0, 1, 0], [0, 0, 1]]\nTimepoints: 1");
  EXPECT_EQ(page->meshText->GetValue(), "");

  page->UpdateInfo(nullptr, grey, nullptr, colour, false, greySeries, nullptr);
  // With a grey series present, the range comes from the series, filled with 2, and not from the
  // volume, filled with 7.5. The 5 is the series' fourth dimension.
  EXPECT_NE(page->imageText->GetValue().Find("Value range: [2, 2]\nTimepoints: 5"), wxNOT_FOUND);

  EXPECT_TRUE(page->imageText->HasFlag(wxTE_READONLY));
  EXPECT_TRUE(page->meshText->HasFlag(wxTE_READONLY));
  std::vector<wxString> labels, boxes;
  CollectLabels(page, labels, boxes);
  EXPECT_EQ(boxes, (std::vector<wxString>{"Image/Volume/Video", "Shape/Mesh"}));

  // The frame is shared between tests, so the texts written here are removed before the next one
  // reads the page.
  page->imageText->Clear();
  page->meshText->Clear();
}

}  // namespace
