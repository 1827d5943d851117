// The settings window: its pages' controls and start values, page switching,
// hiding, the relays to the main window and the DXA page built on its own.
#include "GuiHarness.h"

#include "Identifiers.h"
#include "MyClasses.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <vtkCamera.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

// Fetches the live settings window through the main frame rather than building one, so a value
// changed through it is still changed for whatever runs afterwards. The tests that write to its
// fields therefore save the old value, or know the built one, and put it back before they end.
Settings* S()
{
  return gui::Frame()->settings;
}

// Every static text and box caption below `window`, with repeats.
void CollectLabels(wxWindow* window, std::multiset<wxString>& labels)
{
  // Walks the window tree depth first. The caption of `window` itself is not collected, just those
  // of its descendants. The two casts pick out plain texts and box captions; labels of buttons and
  // check boxes are left to the table checks.
  for (wxWindow* child : window->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(child))
      labels.insert(text->GetLabel());
    else if (auto* box = dynamic_cast<wxStaticBox*>(child))
      labels.insert(box->GetLabel());
    // The descent runs for each child, whatever its class, so texts parented to a static box or to
    // a nested panel are found as well as direct children.
    CollectLabels(child, labels);
  }
}

// Compares by count: a label that must occur twice has to be listed twice, as "to" is on the View
// page. Labels found on the page but absent from `expected` raise no failure, so a new text on a
// page needs its own entry here to be covered.
void ExpectLabels(wxWindow* page, const std::vector<const char*>& expected)
{
  std::multiset<wxString> labels;
  CollectLabels(page, labels);
  std::map<wxString, size_t> wanted;
  // Turns the list into label and count pairs, so {"to", "to"} becomes one entry with count 2 and
  // is checked once. The match is exact, which makes trailing blanks such as the one in "Zoom
  // speed: " part of the expectation.
  for (const char* label : expected)
    ++wanted[label];
  for (const auto& [label, count] : wanted)
    EXPECT_EQ(labels.count(label), count) << "label \"" << label << "\"";
}

// Copies the entries in their list order. The caller compares whole vectors, so a reordered,
// missing or additional entry fails just as a renamed one does.
std::vector<wxString> Items(wxComboBox* combo)
{
  std::vector<wxString> items;
  for (unsigned i = 0; i < combo->GetCount(); ++i)
    items.push_back(combo->GetString(i));
  return items;
}

// A settings page as it is built. The live pages change as the program runs
// (opening a volume rewrites the opacity unit distance and the replacement
// value), so the built values are checked on a page of their own.
template <class Page>
class BuiltPage {
public:
  // The initialisers run in the order the members are declared, so `holder` must stay declared
  // before `page`, which takes it as its parent. The holder hangs below the live settings window,
  // but the page inside it is separate from the live page of the same class.
  BuiltPage() : holder(new wxPanel(S())), page(new Page(holder)) {}
  // Two copies would both destroy the same holder, so copying is ruled out.
  BuiltPage(const BuiltPage&) = delete;
  BuiltPage& operator=(const BuiltPage&) = delete;
  // Destroying the holder also deletes the page, its child window; deleting `page` separately
  // would free it twice. Pointers taken from the page into a case table must not be used after
  // this.
  ~BuiltPage() { holder->Destroy(); }
  Page* operator->() const { return page; }
  // Lets a BuiltPage be passed directly where a window pointer is expected, as in ExpectLabels(p,
  // ...) or as the search root of FindWindowById.
  operator Page*() const { return page; }

private:
  wxPanel* holder;
  Page* page;
};

// Marks a control whose id is not fixed. ExpectTexts then still demands a negative id, while the
// check box, spin, combo and colour helpers leave the id unchecked.
constexpr int kAnyId = -1;

// One row of expectations for a text field. `what` names the row in a failure trace; the field
// pointer is borrowed from a page that must outlive the check. Values are compared as text, so
// "0.0" and "0" are different start values here.
struct TextCase {
  const char* what;
  wxTextCtrl* field;
  const char* value;
  const char* tooltip;
  int id;      // kAnyId: no fixed id
  long style;  // flags the field must carry (0: none checked)
};

void ExpectTexts(const std::vector<TextCase>& cases)
{
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fatal assertion inside a helper returns from the helper alone: a null field skips the
    // remaining rows of this table, while the calling test goes on with its next check.
    ASSERT_NE(c.field, nullptr);
    EXPECT_EQ(c.field->GetValue(), c.value);
    EXPECT_EQ(c.field->GetToolTipText(), c.tooltip);
    // wxWidgets hands out negative ids to controls created with wxID_ANY, so a negative id shows
    // that no fixed id was given. An id from Identifiers.h appearing on such a field by accident
    // would fail here.
    if (c.id != kAnyId)
      EXPECT_EQ(c.field->GetId(), c.id);
    else
      EXPECT_LT(c.field->GetId(), 0);
    // HasFlag is true as soon as one of the given bits is set, so a row should name a single flag;
    // with two combined, one of them could be missing unnoticed.
    if (c.style != 0)
      EXPECT_TRUE(c.field->HasFlag(c.style));
  }
}

// One row of expectations for a check box. `ticked` and `shown` are independent: a box can be
// hidden and still carry a value that code may read.
struct CheckCase {
  const char* what;
  wxCheckBox* check;
  const char* label;
  bool ticked;
  bool shown;
  const char* tooltip;
  int id;
};

void ExpectChecks(const std::vector<CheckCase>& cases)
{
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.check, nullptr);
    EXPECT_EQ(c.check->GetLabel(), c.label);
    EXPECT_EQ(c.check->GetValue(), c.ticked);
    // IsShown reports the control's own flag and ignores its parents, so a box on a page whose
    // window is hidden still counts as shown. A false here means that the box itself was hidden.
    EXPECT_EQ(c.check->IsShown(), c.shown);
    EXPECT_EQ(c.check->GetToolTipText(), c.tooltip);
    if (c.id != kAnyId)
      EXPECT_EQ(c.check->GetId(), c.id);
  }
}

// One row for a spin control. `min` and `max` are the inclusive limits, and `value` is what both
// the number and the visible text must give.
struct SpinCase {
  const char* what;
  wxSpinCtrl* spin;
  int value;
  int min, max;
  const char* tooltip;
  int id;
};

void ExpectSpins(const std::vector<SpinCase>& cases)
{
  for (const SpinCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.spin, nullptr);
    // The default text wins over the numeric initial value of the creation.
    EXPECT_EQ(c.spin->GetValue(), c.value);
    // Checks the visible text besides the number, since the two are set separately at creation and
    // could disagree.
    EXPECT_EQ(c.spin->GetTextValue(), wxString::Format("%d", c.value));
    EXPECT_EQ(c.spin->GetMin(), c.min);
    EXPECT_EQ(c.spin->GetMax(), c.max);
    EXPECT_TRUE(c.spin->HasFlag(wxSP_ARROW_KEYS));
    EXPECT_EQ(c.spin->GetToolTipText(), c.tooltip);
    if (c.id != kAnyId)
      EXPECT_EQ(c.spin->GetId(), c.id);
  }
}

// One row for a combo box, with its entries in list order. `text` is what the edit field shows at
// the start.
struct ComboCase {
  const char* what;
  MyComboBox* combo;
  const char* text;
  std::vector<wxString> items;
  const char* tooltip;
  int id;
};

void ExpectCombos(const std::vector<ComboCase>& cases)
{
  for (const ComboCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.combo, nullptr);
    EXPECT_EQ(c.combo->GetValue(), c.text);
    EXPECT_EQ(Items(c.combo), c.items);
    // The start text matches an entry, as "3D" matches entry 0 of the direction lists, yet no
    // entry counts as selected. Code that needs the current choice must therefore read the text;
    // the selection index would give wxNOT_FOUND on a fresh page.
    EXPECT_EQ(c.combo->GetSelection(), wxNOT_FOUND);
    // The field stays editable, so its text can be something that is not among the entries.
    EXPECT_FALSE(c.combo->HasFlag(wxCB_READONLY));
    EXPECT_EQ(c.combo->GetToolTipText(), c.tooltip);
    if (c.id != kAnyId)
      EXPECT_EQ(c.combo->GetId(), c.id);
  }
}

// One row for a colour picker. No tooltip is listed, since ExpectColours looks at the colour, the
// text field, the swatch button and the id.
struct ColourCase {
  const char* what;
  LocalColourPickerCtrl* picker;
  wxColour colour;
  int id;
};

void ExpectColours(const std::vector<ColourCase>& cases)
{
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.picker, nullptr);
    EXPECT_EQ(c.picker->GetColour(), c.colour);
    EXPECT_EQ(c.picker->GetColour().Alpha(), 255);
    // Fatal because the typing test depends on this text field, and because the swatch checks
    // below would otherwise go through a null pointer if that part were absent.
    ASSERT_NE(c.picker->GetTextCtrl(), nullptr);  // the colour's text beside the swatch
    ASSERT_NE(c.picker->GetSwatchButton(), nullptr);
    EXPECT_EQ(c.picker->GetSwatchButton()->GetMinSize(), wxSize(21, 21));
    if (c.id != kAnyId)
      EXPECT_EQ(c.picker->GetId(), c.id);
  }
}

// Pumps until `done` holds or a second has passed.
template <typename Done>
void PumpUntil(Done done)
{
  // A condition that already holds returns at once without pumping. Running out of time raises no
  // failure here, so a caller has to check the outcome afterwards. The clock is read between
  // pumps, so the wait can overrun the second by the length of one pump.
  wxStopWatch watch;
  while (!done() && watch.Time() < 1000)
    gui::Pump(10);
}

// ---------------------------------------------------------------------------

TEST(SettingsWindow, BuiltHiddenWithItsPageList)
{
  // Reads the live window, not a page of its own, so it relies on the other tests leaving the
  // window hidden, at its size, and on entry 0.
  MyFrame* frame = gui::Frame();
  Settings* settings = S();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->GetTitle(), "Settings");
  EXPECT_FALSE(settings->IsShown());
  // The window has no wx parent, so the main frame does not own it through the window tree; the
  // two know each other through `settings` and `mainFrame` instead.
  EXPECT_EQ(settings->GetParent(), nullptr);
  EXPECT_EQ(settings->mainFrame, frame);
  EXPECT_EQ(settings->GetSize(), wxSize(600, 500));
  EXPECT_TRUE(settings->HasFlag(wxSTAY_ON_TOP));
  EXPECT_FALSE(settings->HasFlag(wxRESIZE_BORDER));
  EXPECT_FALSE(settings->HasFlag(wxMAXIMIZE_BOX));

  // The window and two of its pages must hold the very pane the main frame holds. Pointers are
  // compared, so an equal but separate pane would fail.
  EXPECT_EQ(settings->outputPane, frame->outputPane);
  EXPECT_EQ(settings->volPanel->outputPane, frame->outputPane);
  EXPECT_EQ(settings->segPanel->outputPane, frame->outputPane);

  ASSERT_NE(settings->pageList, nullptr);
  EXPECT_EQ(settings->pageList->GetId(), ID_SETTINGS_PAGE_LIST);
  ASSERT_EQ(settings->pageList->GetCount(), 3u);
  EXPECT_EQ(settings->pageList->GetString(0), "View");
  EXPECT_EQ(settings->pageList->GetString(1), "Process");
  EXPECT_EQ(settings->pageList->GetString(2), "Segment");
  EXPECT_EQ(settings->pageList->GetSelection(), 0);

  // Exactly the View page is shown; the pages without an entry exist hidden.
  EXPECT_TRUE(settings->volPanel->IsShown());
  // The element type is spelled out because the pages are of different classes, and a braced list
  // of mixed pointer types could not be deduced.
  for (wxWindow* page : std::initializer_list<wxWindow*>{settings->qctPanel, settings->segPanel, settings->regPanel,
                                                         settings->hisPanel, settings->hisPanel2D, settings->aiPanel,
                                                         settings->measuringPanel, settings->gptPanel}) {
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->IsShown());
  }
  EXPECT_EQ(settings->hisPanel->colourVector.n_elem, 0u);

  // The search is limited to the settings window by its second argument, and the cast makes sure
  // that the id belongs to a button.
  auto* done = dynamic_cast<wxButton*>(wxWindow::FindWindowById(ID_SETTINGS_DONE, settings));
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->GetLabel(), "Done");
  EXPECT_EQ(done->GetToolTipText(), "Close window");
  EXPECT_EQ(done->GetSize(), wxSize(75, 26));
  // The window offers no button for restoring the defaults, although it answers that button's
  // event. The restore test for that reason sends the event to the window directly.
  EXPECT_EQ(wxWindow::FindWindowById(ID_SETTINGS_RESTORE_DEFAULTS, settings), nullptr);
}

TEST(SettingsPages, ViewPage)
{
  BuiltPage<VolPanel> p;
  // Shortens the style in the table. Without this flag a text field raises no wxEVT_TEXT_ENTER,
  // the event by which these fields pass on a change.
  const long enter = wxTE_PROCESS_ENTER;
  // Many controls share one id because the main window reapplies a whole group at once. The
  // fields' id `vr` differs from ID_SETTINGS_VOLUME_RENDERING, which the colour pickers carry, yet
  // both end as the same button event at the main window, as the relay test shows.
  const int vr = ID_SETTINGS_VOLUME_RENDERING_FIELD, mesh = ID_SETTINGS_MESH_RENDERING,
            material = ID_SETTINGS_RENDERING_PARAMETERS;
  // The first five fields have no fixed id and are not relayed when Enter is pressed, as the relay
  // test checks for zoom and view angle. The rest belong to the volume, material or mesh group.
  ExpectTexts({
      {"zoom", p->zoomSpeed, "20", "Zoom speed", kAnyId, enter},
      {"rotation", p->rotationSpeed, "5", "Rotation speed", kAnyId, enter},
      {"slices", p->sliceScrollSpeed, "10", "Scroll speed", kAnyId, enter},
      {"time", p->timeScrollSpeed, "24", "Time speed", kAnyId, enter},
      {"angle", p->viewAngle, "30", "View angle", kAnyId, enter},
      {"reach", p->illuminationReach, "0.2",
       "A value of 0.0 will be faster, but we'll only capture local shadows. A value of 1.0 will be slower, but "
       "we'll capture all shadows.",
       vr, enter},
      {"blending", p->scatteringBlending, "1",
       "A value of 0.0 means that no scattered rays will be cast, no volumetric shadows A value of 1.0 means that "
       "the shader will smartly blend between the two models A value of 2.0 means that the shader only uses the "
       "volumetric scattering model.",
       vr, enter},
      {"anisotropy", p->scatteringAnisotropy, "0",
       "The value should be between -1.0 (back-scattering) and 1.0 (forward-scattering), so the default value of "
       "0.0 corresponds to an isotropic volume.",
       vr, enter},
      {"rays", p->rayCount, "150000", "Number of rays cast through the volume", vr, enter},
      {"samples", p->samplesPerRay, "800", "Number of samples taken along each ray", vr, enter},
      {"ambient", p->ambient, "0.02", "Ambient", vr, enter},
      {"diffuse", p->diffuse, "0.4", "Diffuse", vr, enter},
      {"specular", p->specular, "0.1", "Specular", vr, enter},
      {"specular power", p->specularPower, "50", "SpecularPower", vr, enter},
      {"unit distance", p->opacityUnitDistance, "1", "scalarOpacityUnitDistance", vr, enter},
      {"opacity", p->opacity, "0.5", "Opacity", vr, enter},
      {"range min", p->rangeMin, "0", "Minimum", vr, enter},
      {"range max", p->rangeMax, "1", "Maximum", vr, enter},
      {"intensity", p->lightIntensity, "4", "Light intensity", vr, enter},
      {"metallic", p->metallic, "0.0", "", material, enter},
      {"roughness", p->roughness, "0.4", "", material, enter},
      {"radius", p->ssaoRadius, "0.05", "define the SSAO hemisphere radius", mesh, enter},
      {"bias", p->ssaoBias, "0.001", "define the bias when comparing samples", mesh, enter},
      {"kernel", p->ssaoKernelSize, "1024", "Define the number of samples", mesh, enter},
      {"focal disk", p->focalDisk, "20", "Focal disk", mesh, enter},
  });
  ExpectChecks({
      {"clip", p->clipOblique, "Clip volume in oblique view", true, true, "Clip the volume when in oblique view",
       kAnyId},
      {"blur", p->ssaoBlur, "Blur", false, true, "Blur", mesh},
      {"auto focal", p->autoFocalDistance, "Automatic focal distance", false, true,
       "The focal distance will be set at the nearset structure in the center of the view", mesh},
  });
  ExpectCombos({{"projection", p->projection, "Perspective", {"Perspective", "Isometric"}, "Set projection type",
                 ID_SETTINGS_PROJECTION}});
  ExpectColours({
      {"single", p->singleColour, wxColour(0, 0, 0), ID_SETTINGS_VOLUME_RENDERING},
      {"two-tone from", p->twoToneFrom, wxColour(255, 128, 0), ID_SETTINGS_VOLUME_RENDERING},
      {"two-tone to", p->twoToneTo, wxColour(0, 128, 255), ID_SETTINGS_VOLUME_RENDERING},
  });
  // The page keeps the panel it was built on, here the BuiltPage holder, and not the settings
  // window above it.
  EXPECT_EQ(p->parentPanel, p->GetParent());
  ExpectLabels(p, {"Navigation", "Camera", "Volume rendering", "Cinematic rendering parameters", "Shading",
                   "Lighting", "Physically based rendering parameters", "Ambient occlusion parameters",
                   "Visual effects", "Depth of field", "Zoom speed: ", "Rotation frames per second: ",
                   "Slice scrolling frames per second: ", "Time scrolling frames per second: ",
                   "Default view angle: ", "Projection: ", "Global illumination reach: ",
                   "Volumetric scattering blending: ", "Scattering anisotropy: ", "Number of rays: ",
                   "Samples per ray: ", "Ambient: ", "Diffuse: ", "Specular: ", "Specular power: ",
                   "Scalar opacity unit distance: ", "Opacity: ", "Values range: ", "to", "to", "Single color: ",
                   "Two-tone colors: ", "Intensity: ", "Metallic: ", "Roughness: ", "Radius: ", "Bias: ",
                   "Kernel size: ", "Focal disk: "});
}

TEST(SettingsPages, ProcessPage)
{
  // Built fresh on purpose: on the live page the replacement value may already hold a number
  // written when an image was shown, so "0" could not be relied on there.
  BuiltPage<QCTPanelSettings> p;
  ExpectTexts({
      {"vesselness", p->vesselnessMagnitude, "10", "multiplication value of vesselness filter image", kAnyId,
       wxTE_PROCESS_ENTER},
      {"replacement", p->replacementValue, "0", "value", kAnyId, wxTE_PROCESS_ENTER},
  });
  ExpectCombos({{"direction", p->direction, "3D", {"3D", "X-Y", "X-Z", "Y-Z"},
                 "Apply the morphological operator in the 3D volume or in the selected plane", kAnyId}});
  ExpectColours({{"replacement colour", p->replacementColour, wxColour(255, 255, 255), kAnyId}});
  ExpectLabels(p, {"Filter", "Remove masked values/colors", "Direction:", "Vesselness filter magnitude:",
                   "Replacement value: ", "Replacement color: "});
}

TEST(SettingsPages, SegmentPage)
{
  BuiltPage<SegPanel> p;
  // Of these four spins line thickness alone has a fixed id. In the relay test its change reaches
  // the main window at once, while a change of delineate smoothing does not.
  ExpectSpins({
      {"line thickness", p->lineThickness, 2, 1, 5,
       "Thickness of the tracing line when delineating or the outline of the brush", ID_SETTINGS_LINE_THICKNESS},
      {"delineate smoothing", p->delineateSmoothing, 2, 0, 10, "Smoothing of the tracing line when delineating",
       kAnyId},
      {"handle iterations", p->handleIterations, 5, 1, 100,
       "The number of iterations of opening/closing operations to run the remove/close handles function", kAnyId},
      {"kernel increment", p->kernelIncrement, 1, 1, 10,
       "The size of the increment of the opening/closing kernel size at each iteration when running the "
       "remove/close handles function",
       kAnyId},
  });
  ExpectCombos({{"direction", p->direction, "3D", {"3D", "X-Y", "X-Z", "Y-Z"},
                 "Apply the morphological operator in the 3D volume or in the selected planes", kAnyId}});
  // The first two boxes are created hidden but still start with definite values, false and true.
  // Showing or hiding them must not be confused with switching the option.
  ExpectChecks({
      {"windowed sinc", p->useWindowedSinc, "use Windowed-Sinc", false, false, "Use Windowed-Sinc smoothing",
       kAnyId},
      {"smooth boundaries", p->smoothBoundaries, "Smooth boundaries", true, false, "Smooth boundaries", kAnyId},
      {"keep boundary", p->keepBoundaryVertices, "Keep boundary vertices on boundary", true, true,
       "Keep the boundary vertices on boundary while smoothing", kAnyId},
  });
  ExpectTexts({
      {"relaxation", p->relaxationFactor, "1.0", "Smoothing passband", kAnyId, wxTE_PROCESS_ENTER},
      {"offset x", p->offsetX, "0", "Offset X-axis", kAnyId, wxTE_PROCESS_ENTER},
      {"offset y", p->offsetY, "0", "Offset Y-axis", kAnyId, wxTE_PROCESS_ENTER},
      {"offset z", p->offsetZ, "0", "Offset Z-axis", kAnyId, wxTE_PROCESS_ENTER},
  });
  EXPECT_EQ(p->parentPanel, p->GetParent());
  // The long note is a single label whose line breaks belong to the text, so moving one of them is
  // a mismatch even if the words stay the same.
  ExpectLabels(p, {"Annotate", "Filter", "Meshing", "Line thickness:", "Smoothing of delineate line:",
                   "Direction:", "Iterations remove/close handles:", "Increment kernel size remove/close handles:",
                   "Smoothing relaxation factor:",
                   "In Vexalo the location of each voxel is defined at its\ncenter. However, not all software "
                   "tools define this in the\nsame way. Therefore, an offset can be set to shift the\nmesh in "
                   "each direction separately based on the voxel size.\nThis value will likely be 0.5 (half a "
                   "voxel) when needed.",
                   "Offset x-axis:", "Offset y-axis:", "Offset z-axis:"});
}

TEST(SettingsPages, HistologyAndRegistrationPages)
{
  // The three pages of this test exist side by side until it ends. A style of 0 in the tables
  // means that no flag is checked, which says nothing about how these fields react to Enter.
  BuiltPage<HisPanel> h;
  ExpectTexts({
      {"learning rate", h->learningRate, "0.005", "Learning rate", kAnyId, 0},
      {"min step", h->minStepLength, "0.0001", "Set minimum step length", kAnyId, 0},
      {"bins", h->histogramBins, "30", "Number of histogram bins for similarity measure", kAnyId, 0},
      {"rigid iterations", h->rigidIterations, "500", "Number of spatial samples for similarity measure", kAnyId, 0},
      {"rigid smoothing", h->rigidSmoothing, "50", "Smoothing", kAnyId, 0},
      {"rigid levels", h->rigidLevels, "5", "Demon levels", kAnyId, 0},
      {"deformable smoothing", h->deformableSmoothing, "0", "Smoothing", kAnyId, 0},
      {"deformable levels", h->deformableLevels, "22", "Demon levels", kAnyId, 0},
      {"deformable iterations", h->deformableIterations, "10", "Demon iterations", kAnyId, 0},
      {"radius", h->radius, "10", "Radius similarity measure", kAnyId, 0},
      {"update variance", h->updateFieldVariance, "5", "Variance for update field", kAnyId, 0},
      {"total variance", h->totalFieldVariance, "5", "Variance for total field", kAnyId, 0},
  });
  // "Smoothing:" and "Levels:" stand twice because the rigid and the deformable group each have
  // their own field; with one of them gone the count drops to 1 and the check fails.
  ExpectLabels(h, {"Alignment", "Deformable registration", "Learning rate:", "Minimum step length:",
                   "Histogram bins:", "Maximum number of iterations:", "Smoothing:", "Smoothing:", "Levels:",
                   "Levels:", "Iterations:", "Radius:", "Variance for update field:", "Variance for total field:"});

  BuiltPage<HisPanel2D> d;
  const char* tip = "Set number of iterations";
  ExpectTexts({
      {"align iterations", d->alignIterations, "50", tip, kAnyId, 0},
      {"align steps x", d->alignStepsX, "2", "", kAnyId, 0},
      {"align steps y", d->alignStepsY, "2", "", kAnyId, 0},
      {"align steps rotation", d->alignStepsRotation, "2", "", kAnyId, 0},
      {"align translate step", d->alignTranslateStep, "40", "", kAnyId, 0},
      {"align rotate step", d->alignRotateStep, "0.02", "", kAnyId, 0},
      {"align smoothing", d->alignSmoothing, "50", "", kAnyId, 0},
      {"align reduce translate", d->alignReduceTranslate, "0.9", "", kAnyId, 0},
      {"align reduce rotate", d->alignReduceRotate, "0.9", "", kAnyId, 0},
      {"align reduce smoothing", d->alignReduceSmoothing, "0.9", "", kAnyId, 0},
      {"refine iterations", d->refineIterations, "50", tip, kAnyId, 0},
      {"refine steps x", d->refineStepsX, "1", "", kAnyId, 0},
      {"refine steps y", d->refineStepsY, "1", "", kAnyId, 0},
      {"refine steps rotation", d->refineStepsRotation, "1", "", kAnyId, 0},
      {"refine translate step", d->refineTranslateStep, "10", "", kAnyId, 0},
      {"refine rotate step", d->refineRotateStep, "0.005", "", kAnyId, 0},
      {"refine smoothing", d->refineSmoothing, "30", "", kAnyId, 0},
      {"refine reduce translate", d->refineReduceTranslate, "0.9", "", kAnyId, 0},
      {"refine reduce rotate", d->refineReduceRotate, "0.9", "", kAnyId, 0},
      {"refine reduce smoothing", d->refineReduceSmoothing, "0.9", "", kAnyId, 0},
  });
  // Each group shows "Steps rotation:" twice: a step count and a step size.
  ExpectLabels(d, {"Align", "Refine", "Steps rotation:", "Steps rotation:", "Steps rotation:", "Steps rotation:",
                   "Number of iterations:", "Number of iterations:", "Steps size translate:",
                   "Steps size translate:", "Reduction smoothing:", "Reduction smoothing:"});

  // This page keeps its own numbers even where a tooltip is the same as on the histology page: its
  // minimum step is "0.000001", the other one's "0.0001". Changing one default does not imply the
  // other.
  BuiltPage<RegPanel> r;
  ExpectTexts({
      {"max step", r->maxStepLength, "0.05", "Set maximum step length", kAnyId, 0},
      {"min step", r->minStepLength, "0.000001", "Set minimum step length", kAnyId, 0},
      {"bins", r->histogramBins, "30", "Number of histogram bins for similarity measure", kAnyId, 0},
      {"samples", r->sampleCount, "100000", "Subsamling of spatial samples for similarity measure", kAnyId, 0},
      {"iterations", r->iterations, "1000", "Number of spatial samples for similarity measure", kAnyId, 0},
      {"fixed smoothing", r->fixedSmoothing, "0", "Smoothing", kAnyId, 0},
      {"moving smoothing", r->movingSmoothing, "0", "Smoothing", kAnyId, 0},
      {"checker spacing", r->checkerSpacing, "10", "Number of standard deviations", kAnyId, 0},
  });
  ExpectLabels(r, {"Registration", "Maximum step length:", "Minimum step length:", "Histogram bins:",
                   "Number of samples:", "Maximum number of iterations:", "Smoothing fixed:", "Smoothing moving:",
                   "Spacing of checkerbox (mm):"});
}

TEST(SettingsPages, AIChatAndMeasurePages)
{
  // The plane options have individual start values. Sagittal starts with 5 classes where axial and
  // coronal start with 9, so the three rows cannot be folded into one.
  BuiltPage<AIPanel> a;
  ExpectChecks({
      {"gpu", a->useGPU, "use GPU", true, true, "use GPU", kAnyId},
      {"axial", a->applyAxial, "axial", true, true, "axial", kAnyId},
      {"sagittal", a->applySagittal, "sagital", true, true, "sagital", kAnyId},
      {"coronal", a->applyCoronal, "coronal", true, true, "coronal", kAnyId},
      {"clean", a->cleanResults, "clean results", true, true, "Clean the segmentation results after AI", kAnyId},
      {"small regions", a->removeSmallRegions, "remove small regions", true, true, "Remove small regions after AI",
       kAnyId},
      {"holes", a->fillHoles, "fill holes", false, true, "Fill all the holes in the segmentation results after AI",
       kAnyId},
  });
  ExpectTexts({
      {"axial file", a->modelFileAxial, "", "File", kAnyId, 0},
      {"axial layers", a->layersAxial, "16", "Number of layers", kAnyId, 0},
      {"axial classes", a->classesAxial, "9", "Number of classes", kAnyId, 0},
      {"sagittal file", a->modelFileSagittal, "", "File", kAnyId, 0},
      {"sagittal layers", a->layersSagittal, "16", "Number of layers", kAnyId, 0},
      {"sagittal classes", a->classesSagittal, "5", "Number of classes", kAnyId, 0},
      {"coronal file", a->modelFileCoronal, "", "File", kAnyId, 0},
      {"coronal layers", a->layersCoronal, "16", "Number of layers", kAnyId, 0},
      {"coronal classes", a->classesCoronal, "9", "Number of classes", kAnyId, 0},
  });
  for (int id : {ID_SETTINGS_MODEL_AXIAL, ID_SETTINGS_MODEL_SAGITTAL, ID_SETTINGS_MODEL_CORONAL}) {
    // The search must start at this page: the live AI page in the same window carries the same
    // three ids, and a search without a root could return its button instead.
    auto* browse = dynamic_cast<wxButton*>(wxWindow::FindWindowById(id, a));
    ASSERT_NE(browse, nullptr) << id;
    EXPECT_EQ(browse->GetLabel(), "Browse...");
    EXPECT_EQ(browse->GetToolTipText(), "Select file");
  }
  ExpectLabels(a, {"Artificial Intelligence", "Custom segmentation model", "Apply in planes:", "Axial:",
                   "Sagital:", "Coronal:", "Layers:", "Layers:", "Layers:", "Classes:", "Classes:", "Classes:"});

  BuiltPage<GPTPanel> g;
  ExpectCombos({
      {"api", g->api, "LLaMA.cpp", {"LLaMA.cpp", "ChatGPT"}, "Select which LLM API to use", kAnyId},
      {"voice", g->voice, "fable", {"alloy", "echo", "fable", "onyx", "nova", "shimmer"},
       "Select voice for text to speech", kAnyId},
  });
  // The key is typed masked and held nowhere but in the field.
  ExpectTexts({
      {"api key", g->apiKey, "", "Set the API key", kAnyId, wxTE_PASSWORD},
      {"system prompt", g->systemPrompt, "", "Set the system prompt", kAnyId, wxTE_MULTILINE},
  });
  ExpectSpins({{"recording length", g->recordingLength, 3, 1, 100, "Number of seconds to record speech", kAnyId}});
  ExpectLabels(g, {"API:", "ChatGPT", "API key:", "System prompt:", "Voice:", "Recording length:"});

  // The 3D and the 2D group start with equal numbers, 100 and 1 for anisotropy and 3000 and 36 for
  // the star method, but are read through separate members, so each group is checked for itself.
  BuiltPage<MeasuringPanel> m;
  ExpectChecks({
      {"ignore 3D", m->ignoreUnlabeled3D, "ignore unlabeled voxels", false, true, "Ignore unlabeled voxels", kAnyId},
      {"ignore 2D", m->ignoreUnlabeled2D, "ignore unlabeled voxels", false, true, "Ignore unlabeled voxels", kAnyId},
  });
  ExpectTexts({
      {"3D anisotropy samples", m->anisotropySamples3D, "100", "Number of directions", kAnyId, wxTE_PROCESS_ENTER},
      {"3D anisotropy spacing", m->anisotropySpacing3D, "1", "Sample spacing", kAnyId, wxTE_PROCESS_ENTER},
      {"3D star samples", m->starSamples3D, "3000", "Sample spacing", kAnyId, wxTE_PROCESS_ENTER},
      {"3D star directions", m->starDirections3D, "36", "Number of directions", kAnyId, wxTE_PROCESS_ENTER},
      {"2D anisotropy samples", m->anisotropySamples2D, "100", "Number of directions", kAnyId, wxTE_PROCESS_ENTER},
      {"2D anisotropy spacing", m->anisotropySpacing2D, "1", "Sample spacing", kAnyId, wxTE_PROCESS_ENTER},
      {"2D star samples", m->starSamples2D, "3000", "Sample spacing", kAnyId, wxTE_PROCESS_ENTER},
      {"2D star directions", m->starDirections2D, "36", "Number of directions", kAnyId, wxTE_PROCESS_ENTER},
  });
  ExpectLabels(m, {"3D volumetric measurements", "2D measurements from X-Y plane", "Anisotropy", "Anisotropy",
                   "Star volume", "Star area", "Samples:", "Samples:", "Samples:", "Samples:", "Spacing:",
                   "Spacing:", "Directions:", "Directions:"});
}

TEST(SettingsPages, ModelFileChooserAcceptsOnlyMdlPaths)
{
  // Works on the live page, because SetModelFile is static and changes just the field passed to
  // it. The old text is kept so that the field can be put back at the end.
  wxTextCtrl* field = S()->aiPanel->modelFileAxial;
  const wxString before = field->GetValue();
  struct Case {
    const char* path;
    bool accepted;
    const char* fieldAfter;
  };
  // The rows build on each other, since a refused path must leave the last accepted one in place.
  // "/data/MODEL.MDL" is refused because case counts, so the field still holds "/data/model.mdl".
  // The dot in the folder "run.v2" does no harm: the end of the path decides. An empty path is
  // refused and does not clear the field.
  const Case cases[] = {
      {"/data/model.mdl", true, "/data/model.mdl"},
      {"/data/MODEL.MDL", false, "/data/model.mdl"},
      {"/data/model.mdl.bak", false, "/data/model.mdl"},
      {"/data/run.v2/net.mdl", true, "/data/run.v2/net.mdl"},
      {"", false, "/data/run.v2/net.mdl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AIPanel::SetModelFile(field, c.path), c.accepted);
    EXPECT_EQ(field->GetValue(), c.fieldAfter);
  }
  // Setting the axial file must not spill over into the field of another plane.
  EXPECT_EQ(S()->aiPanel->modelFileSagittal->GetValue(), "");
  // ChangeValue puts the text back without raising a text event, unlike SetValue.
  field->ChangeValue(before);
}

// ---------------------------------------------------------------------------
// Page switching and hiding

wxScrolledWindow* ShownPage()
{
  // Returns the page that is shown, or null if none or more than one is. A switch that forgets to
  // hide the old page therefore fails in the same comparison as one that shows the wrong page. It
  // also works while the window is hidden, since IsShown looks at the page's own flag.
  Settings* s = S();
  wxScrolledWindow* shown = nullptr;
  int count = 0;
  for (wxScrolledWindow* page : std::initializer_list<wxScrolledWindow*>{
           s->volPanel, s->qctPanel, s->segPanel, s->regPanel, s->hisPanel, s->hisPanel2D, s->aiPanel,
           s->measuringPanel, s->gptPanel}) {
    if (page->IsShown()) {
      shown = page;
      ++count;
    }
  }
  return count == 1 ? shown : nullptr;
}

// Imitates a user's click on an entry. Setting the selection from code raises no event in
// wxWidgets, so the event is sent by hand, after the selection has been moved, so that a handler
// finds the same entry in the list and in the event. The page has been switched when this returns.
void ChooseEntry(int index, wxEventType type = wxEVT_LISTBOX)
{
  wxListBox* list = S()->pageList;
  list->SetSelection(index);
  wxCommandEvent event(type, list->GetId());
  event.SetEventObject(list);
  event.SetInt(index);
  list->ProcessWindowEvent(event);
}

TEST(SettingsWindow, EntriesSwitchPagesByTheirText)
{
  Settings* s = S();
  struct Case {
    int entry;
    wxEventType type;
    wxScrolledWindow* page;
  };
  // Each row starts from the page the row before it left. The second choice of entry 2 covers a
  // double click on the page already shown, which must stay visible and not be hidden as the old
  // page.
  const Case cases[] = {
      {1, wxEVT_LISTBOX, s->qctPanel},       {2, wxEVT_LISTBOX, s->segPanel},
      {2, wxEVT_LISTBOX_DCLICK, s->segPanel}, {0, wxEVT_LISTBOX_DCLICK, s->volPanel},
      {1, wxEVT_LISTBOX_DCLICK, s->qctPanel}, {0, wxEVT_LISTBOX, s->volPanel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ChooseEntry(c.entry, c.type);
    EXPECT_EQ(ShownPage(), c.page);
    // Pages differ in content, but the window must not grow or shrink to fit the chosen one.
    EXPECT_EQ(s->GetSize(), wxSize(600, 500));
  }

  // The pages without an entry answer to their names all the same.
  const std::pair<const char*, wxScrolledWindow*> hidden[] = {
      {"Registration", s->regPanel}, {"3D Histology", s->hisPanel}, {"2D Histology", s->hisPanel2D},
      {"AI tools", s->aiPanel},      {"Measure", s->measuringPanel}, {"Chat", s->gptPanel}};
  // ShowPage is called directly here, because the list has no entry that could lead to these
  // pages. It does the switch and tells by its result whether the name was known.
  for (const auto& [name, page] : hidden) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(s->ShowPage(name));
    EXPECT_EQ(ShownPage(), page);
  }
  // A name is compared exactly; one that names no page changes nothing.
  EXPECT_FALSE(s->ShowPage("chat"));
  // The DXA page is not among the pages of this window, so its name is unknown as well. The chat
  // page, shown last in the loop above, has to stay.
  EXPECT_FALSE(s->ShowPage("DXA"));
  EXPECT_EQ(ShownPage(), s->gptPanel);

  // The list still has entry 0 selected while the chat page is shown, as ShowPage was used without
  // the list. Choosing entry 0 again must still bring back View, which is also the state the other
  // tests expect.
  ChooseEntry(0);
  EXPECT_EQ(ShownPage(), s->volPanel);
}

// No file keeps the settings, and the window says so beside "Done", whole
// and clear of the button, whichever page is shown.
TEST(SettingsWindow, SaysItsValuesLastOneRun)
{
  // The note is looked up by its full text, so a reworded sentence ends the test at the assertion
  // below rather than in the layout checks.
  Settings* s = S();
  const wxString said = "Settings last for this run only: the next run starts with the defaults.";
  auto* note = dynamic_cast<wxStaticText*>(wxWindow::FindWindowByLabel(said, s));
  ASSERT_NE(note, nullptr);
  auto* done = wxWindow::FindWindowById(ID_SETTINGS_DONE, s);
  ASSERT_NE(done, nullptr);
  // IsShownOnScreen also asks the parents, so the window really has to be open for these checks.
  s->Show();
  for (int entry : {0, 1, 2}) {
    SCOPED_TRACE(entry);
    ChooseEntry(entry);
    // Gives the layout and paint events of the page change time to run; positions read earlier
    // could still be those of the previous page.
    gui::Pump(100);
    EXPECT_TRUE(note->IsShownOnScreen());
    // GetRect is relative to the parent, so the parent's client area is expressed as a rectangle
    // starting at (0, 0) to match. The comparison with the button further down likewise needs both
    // controls in the same parent's coordinates.
    const wxRect area(wxPoint(0, 0), note->GetParent()->GetClientSize());
    EXPECT_TRUE(area.Contains(note->GetRect())) << "the line is not cut off";
    // A rectangle inside the parent is not enough: a label squeezed narrower than its text would
    // pass that check and still lose words, so its width is compared with what the text needs.
    EXPECT_GE(note->GetSize().x, note->GetBestSize().x);
    EXPECT_FALSE(note->GetRect().Intersects(done->GetRect()));
  }
  ChooseEntry(0);
  s->Hide();
  gui::Pump(50);
}

TEST(SettingsWindow, CloseAndDoneHideItKeepingPageAndValues)
{
  MyFrame* frame = gui::Frame();
  Settings* s = S();
  // Kept so that the live View page can be restored after the test has written "33" to it.
  const wxString zoom = s->volPanel->zoomSpeed->GetValue();

  // Chooses Segment but changes a value on the View page, so the later checks cover both the page
  // on display and a field on a page that is hidden at the time.
  ChooseEntry(2);
  s->volPanel->zoomSpeed->ChangeValue("33");

  // Edit > Settings... shows the window on the page last chosen.
  wxCommandEvent menu(wxEVT_MENU, ID_SHOW_SETTINGS);
  // The event goes to the main frame, whose handler opens the window; calling Show directly would
  // leave the menu path unchecked.
  frame->ProcessWindowEvent(menu);
  gui::Pump(100);
  EXPECT_TRUE(s->IsShown());
  EXPECT_EQ(ShownPage(), s->segPanel);

  // The title-bar close button: a close request that may be vetoed.
  s->Close(false);
  gui::Pump(100);
  // Closing must hide the window and keep the object. The frame's pointer and the pointer `s` in
  // this test would otherwise refer to a deleted window.
  EXPECT_EQ(frame->settings, s);
  EXPECT_FALSE(s->IsBeingDeleted());
  EXPECT_FALSE(s->IsShown());

  s->Show();
  gui::Pump(100);
  EXPECT_EQ(ShownPage(), s->segPanel);
  EXPECT_EQ(s->volPanel->zoomSpeed->GetValue(), "33");

  auto* done = wxWindow::FindWindowById(ID_SETTINGS_DONE, s);
  ASSERT_NE(done, nullptr);
  // Sent to the button itself, so that the command event climbs to the settings window just as a
  // real click would.
  wxCommandEvent click(wxEVT_BUTTON, ID_SETTINGS_DONE);
  click.SetEventObject(done);
  done->ProcessWindowEvent(click);
  gui::Pump(100);
  EXPECT_FALSE(s->IsShown());
  EXPECT_FALSE(s->IsBeingDeleted());
  EXPECT_EQ(s->GetSize(), wxSize(600, 500));

  // Puts back the zoom value and the View page, the state the other tests start from.
  s->volPanel->zoomSpeed->ChangeValue(zoom);
  ChooseEntry(0);
}

// ---------------------------------------------------------------------------
// Relays

// Counts what reaches the main window for each of the six relayed kinds.
class RelayProbe : public wxEvtHandler {
public:
  // Number of entries in the table below and in `counts`; the three must agree.
  static constexpr int kKinds = 6;
  // Gives the event type and id under which a kind arrives at the main window. The order has to
  // match the enum Kind further down, whose values index `counts`. The sixth entry has no
  // enumerator and is expected by no case, so the relay test demands that it stays at 0.
  static const std::pair<wxEventType, int>& Kind(int k)
  {
    static const std::pair<wxEventType, int> kinds[kKinds] = {
        {wxEVT_BUTTON, ID_SETTINGS_VOLUME_RENDERING},  {wxEVT_COMBOBOX, ID_SETTINGS_PROJECTION},
        {wxEVT_SPINCTRL, ID_SETTINGS_LINE_THICKNESS}, {wxEVT_BUTTON, ID_SETTINGS_MESH_RENDERING},
        {wxEVT_CHECKBOX, ID_SETTINGS_RENDERING_PARAMETERS}, {wxEVT_TEXT_ENTER, ID_SETTINGS_DOF}};
    return kinds[k];
  }

  // Binds to the window for as long as the probe lives; the window must outlive it, since the
  // destructor uses it again. Handlers bound at run time are tried latest first, so the probe sees
  // an event before handlers bound earlier can consume it.
  explicit RelayProbe(wxWindow* target) : target(target)
  {
    for (int k = 0; k < kKinds; ++k)
      target->Bind(wxEventTypeTag<wxCommandEvent>(Kind(k).first), &RelayProbe::OnRelay, this, Kind(k).second);
  }
  ~RelayProbe() override
  {
    // Unbind finds a binding by the same type, method, object and id it was made with, so this
    // loop has to mirror the one in the constructor.
    for (int k = 0; k < kKinds; ++k)
      target->Unbind(wxEventTypeTag<wxCommandEvent>(Kind(k).first), &RelayProbe::OnRelay, this, Kind(k).second);
  }

  void OnRelay(wxCommandEvent& event)
  {
    // Type and id are both needed: two kinds arrive as wxEVT_BUTTON and differ by id alone.
    for (int k = 0; k < kKinds; ++k)
      if (event.GetEventType() == Kind(k).first && event.GetId() == Kind(k).second)
        ++counts[k];
    // Notes whether the relayed event is still a wxSpinEvent, although the handler takes the base
    // class. A relay that copied it into a plain command event would leave this false, and a
    // handler expecting a spin event could not use it.
    if (event.GetEventType() == wxEVT_SPINCTRL)
      spinEventClass = dynamic_cast<wxSpinEvent*>(&event) != nullptr;
    // The main window's own handlers, where bound, still run.
    event.Skip();
  }

  int Total() const
  {
    int total = 0;
    for (int c : counts)
      total += c;
    return total;
  }
  void Reset()
  {
    // Clears the counts alone. `spinEventClass` keeps its value, which lets the relay test look at
    // it after its loop has gone on to other controls.
    std::fill(std::begin(counts), std::end(counts), 0);
  }

  wxWindow* target;
  int counts[kKinds] = {};
  bool spinEventClass = false;
};

// Indices into RelayProbe's counts, in the order of its table. kNone equals no index, so a case
// that uses it expects 0 for each kind.
enum Kind { kVolume = 0, kProjection, kLineThickness, kMeshRendering, kMaterial, kNone = -1 };

// The event a user's action raises in the control.
void Emit(wxWindow* control, wxEventType type)
{
  // Picks the event class that fits the type, because a handler for a colour or spin event
  // receives its argument as that class. The event is handled before this returns, but the
  // control's own value is not changed by it.
  if (type == wxEVT_COLOURPICKER_CHANGED) {
    wxColourPickerEvent event(control, control->GetId(), wxColour(10, 20, 30));
    control->ProcessWindowEvent(event);
  } else if (type == wxEVT_SPINCTRL) {
    wxSpinEvent event(type, control->GetId());
    event.SetEventObject(control);
    // The position lies within the limits of both spins used with this function, 1 to 5 and 0 to
    // 10.
    event.SetPosition(3);
    control->ProcessWindowEvent(event);
  } else {
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    control->ProcessWindowEvent(event);
  }
}

TEST(SettingsRelays, EachRelayedControlReachesTheMainWindowOnce)
{
  Settings* s = S();
  VolPanel* v = s->volPanel;
  struct Case {
    const char* what;
    wxWindow* control;
    wxEventType emitted;
    int reaches;
  };
  // The event that arrives can differ in type from the one sent: ticking "Blur" raises
  // wxEVT_CHECKBOX but reaches the main window as the mesh button event, and Enter in "Metallic"
  // arrives as a check box event. `reaches` names the arriving kind.
  const Case cases[] = {
      {"single colour", v->singleColour, wxEVT_COLOURPICKER_CHANGED, kVolume},
      {"two-tone from", v->twoToneFrom, wxEVT_COLOURPICKER_CHANGED, kVolume},
      {"two-tone to", v->twoToneTo, wxEVT_COLOURPICKER_CHANGED, kVolume},
      {"reach", v->illuminationReach, wxEVT_TEXT_ENTER, kVolume},
      {"blending", v->scatteringBlending, wxEVT_TEXT_ENTER, kVolume},
      {"anisotropy", v->scatteringAnisotropy, wxEVT_TEXT_ENTER, kVolume},
      {"rays", v->rayCount, wxEVT_TEXT_ENTER, kVolume},
      {"samples", v->samplesPerRay, wxEVT_TEXT_ENTER, kVolume},
      {"ambient", v->ambient, wxEVT_TEXT_ENTER, kVolume},
      {"diffuse", v->diffuse, wxEVT_TEXT_ENTER, kVolume},
      {"specular", v->specular, wxEVT_TEXT_ENTER, kVolume},
      {"specular power", v->specularPower, wxEVT_TEXT_ENTER, kVolume},
      {"unit distance", v->opacityUnitDistance, wxEVT_TEXT_ENTER, kVolume},
      {"opacity", v->opacity, wxEVT_TEXT_ENTER, kVolume},
      {"range min", v->rangeMin, wxEVT_TEXT_ENTER, kVolume},
      {"range max", v->rangeMax, wxEVT_TEXT_ENTER, kVolume},
      {"intensity", v->lightIntensity, wxEVT_TEXT_ENTER, kVolume},
      {"projection", v->projection, wxEVT_COMBOBOX, kProjection},
      {"blur", v->ssaoBlur, wxEVT_CHECKBOX, kMeshRendering},
      {"auto focal", v->autoFocalDistance, wxEVT_CHECKBOX, kMeshRendering},
      {"radius", v->ssaoRadius, wxEVT_TEXT_ENTER, kMeshRendering},
      {"bias", v->ssaoBias, wxEVT_TEXT_ENTER, kMeshRendering},
      {"kernel", v->ssaoKernelSize, wxEVT_TEXT_ENTER, kMeshRendering},
      {"focal disk", v->focalDisk, wxEVT_TEXT_ENTER, kMeshRendering},
      {"metallic", v->metallic, wxEVT_TEXT_ENTER, kMaterial},
      {"roughness", v->roughness, wxEVT_TEXT_ENTER, kMaterial},
      {"line thickness", s->segPanel->lineThickness, wxEVT_SPINCTRL, kLineThickness},
      // Controls without a fixed id act only when their reader next runs.
      {"zoom", v->zoomSpeed, wxEVT_TEXT_ENTER, kNone},
      {"view angle", v->viewAngle, wxEVT_TEXT_ENTER, kNone},
      {"clip oblique", v->clipOblique, wxEVT_CHECKBOX, kNone},
      {"projection typed", v->projection, wxEVT_TEXT, kNone},
      {"delineate smoothing", s->segPanel->delineateSmoothing, wxEVT_SPINCTRL, kNone},
      {"vesselness", s->qctPanel->vesselnessMagnitude, wxEVT_TEXT_ENTER, kNone},
      {"replacement colour", s->qctPanel->replacementColour, wxEVT_COLOURPICKER_CHANGED, kNone},
      {"relaxation", s->segPanel->relaxationFactor, wxEVT_TEXT_ENTER, kNone},
  };

  // One probe serves the whole table and is reset for each row, which also keeps `spinEventClass`
  // for the last check.
  RelayProbe probe(gui::Frame());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    probe.Reset();
    Emit(c.control, c.emitted);
    // Queued, never handled inside the control's own event.
    EXPECT_EQ(probe.Total(), 0);
    if (c.reaches != kNone)
      PumpUntil([&] { return probe.Total() > 0; });
    // Waits on after the first arrival, so that a second relay of the same action would be
    // counted. For kNone rows this is the sole wait, and an unwanted relay has that time to show
    // up.
    gui::Pump(60);
    // Looks at each kind, so an event that arrives under the wrong id is reported twice: as
    // missing in one kind and as surplus in another.
    for (int k = 0; k < RelayProbe::kKinds; ++k)
      EXPECT_EQ(probe.counts[k], k == c.reaches ? 1 : 0) << "kind " << k;
  }
  EXPECT_TRUE(probe.spinEventClass);
}

TEST(SettingsRelays, TypingAColourAndRepeatedEnters)
{
  VolPanel* v = S()->volPanel;
  RelayProbe probe(gui::Frame());

  // A valid colour typed into the picker's text field counts as a choice.
  const wxColour before = v->twoToneTo->GetColour();
  ASSERT_NE(v->twoToneTo->GetTextCtrl(), nullptr);
  // SetValue is used here because it raises the text event the picker reacts to; with ChangeValue
  // the colour would not follow the text.
  v->twoToneTo->GetTextCtrl()->SetValue("rgb(1, 2, 3)");
  EXPECT_EQ(v->twoToneTo->GetColour(), wxColour(1, 2, 3));
  PumpUntil([&] { return probe.Total() > 0; });
  gui::Pump(60);
  EXPECT_EQ(probe.counts[kVolume], 1);
  EXPECT_EQ(probe.Total(), 1);
  // Restores the colour and pumps before the next part resets the probe, so that anything still
  // queued from here cannot count towards the five Enters.
  v->twoToneTo->SetColour(before);
  gui::Pump(60);

  // Five quick Enters queue five re-applications.
  probe.Reset();
  // The events are not merged: each Enter is relayed for itself. The wait ends at five, and the
  // further pump would reveal a sixth.
  for (int i = 0; i < 5; ++i)
    Emit(v->ambient, wxEVT_TEXT_ENTER);
  PumpUntil([&] { return probe.Total() >= 5; });
  gui::Pump(60);
  EXPECT_EQ(probe.counts[kVolume], 5);
  EXPECT_EQ(probe.Total(), 5);
}

TEST(SettingsRelays, ProjectionChoiceSwitchesTheCamera)
{
  MyFrame* frame = gui::Frame();
  // The camera belongs to the fourth renderer, so without it there is nothing to test.
  ASSERT_TRUE(frame->renderer[3]);
  VolPanel* v = S()->volPanel;
  vtkCamera* camera = frame->renderer[3]->GetActiveCamera();
  // The order matters. Each row first checks that the camera is still in the opposite mode, so the
  // test needs perspective at the start, switches to parallel projection and ends in perspective
  // again.
  const std::pair<const char*, bool> choices[] = {{"Isometric", true}, {"Perspective", false}};
  for (const auto& [choice, parallel] : choices) {
    SCOPED_TRACE(choice);
    v->projection->SetValue(choice);
    // Typing alone changes nothing until a choice is made.
    gui::Pump(60);
    EXPECT_NE(camera->GetParallelProjection() != 0, parallel);
    // The text set above becomes effective with this event; the change is relayed through the
    // queue, hence the wait below.
    Emit(v->projection, wxEVT_COMBOBOX);
    PumpUntil([&] { return (camera->GetParallelProjection() != 0) == parallel; });
    EXPECT_EQ(camera->GetParallelProjection() != 0, parallel);
  }
}

TEST(SettingsWindow, RestoreDefaultsSetsTheChosenPageWithoutRelaying)
{
  Settings* s = S();
  VolPanel* v = s->volPanel;
  SegPanel* g = s->segPanel;
  // Alive during the whole test, so that the check at the end covers the restores of all three
  // pages.
  RelayProbe probe(gui::Frame());
  // Sends the restore event straight to the window, which has no button for it.
  auto restore = [&] {
    wxCommandEvent event(wxEVT_BUTTON, ID_SETTINGS_RESTORE_DEFAULTS);
    s->ProcessWindowEvent(event);
  };

  // "View": four values differ from the page's construction defaults.
  v->specularPower->ChangeValue("7");
  // Changes one field that the restore leaves alone, next to two that it resets, to show that it
  // works from a table of named fields and does not rebuild the page.
  v->zoomSpeed->ChangeValue("44");
  v->singleColour->SetColour(wxColour(9, 9, 9));
  restore();
  // These four end on other numbers than a fresh page has: ambient 0.1 instead of 0.02, diffuse 1
  // instead of 0.4, specular 0.5 instead of 0.1 and intensity 1 instead of 4. Restoring is thus
  // not the same as the state after construction.
  EXPECT_EQ(v->ambient->GetValue(), "0.1");
  EXPECT_EQ(v->diffuse->GetValue(), "1");
  EXPECT_EQ(v->specular->GetValue(), "0.5");
  EXPECT_EQ(v->lightIntensity->GetValue(), "1");
  EXPECT_EQ(v->specularPower->GetValue(), "50");
  EXPECT_EQ(v->singleColour->GetColour(), wxColour(0, 0, 0));
  EXPECT_EQ(v->projection->GetValue(), "Perspective");
  EXPECT_EQ(v->zoomSpeed->GetValue(), "44");  // not named by the table
  // Writes the construction values back by hand, since the restore has just replaced them on the
  // live page.
  v->ambient->ChangeValue("0.02");
  v->diffuse->ChangeValue("0.4");
  v->specular->ChangeValue("0.1");
  v->lightIntensity->ChangeValue("4");
  v->zoomSpeed->ChangeValue("20");

  // "Segment": the two handle-removal spins keep their values.
  s->pageList->SetSelection(2);
  g->lineThickness->SetValue(4);
  g->handleIterations->SetValue(9);
  g->offsetX->ChangeValue("0.5");
  restore();
  EXPECT_EQ(g->lineThickness->GetValue(), 2);
  EXPECT_EQ(g->handleIterations->GetValue(), 9);
  EXPECT_EQ(g->offsetX->GetValue(), "0");
  // Back to the built value 5, which the restore does not touch.
  g->handleIterations->SetValue(5);

  // "Process": the replacement value that a shown image wrote goes back to 0.
  QCTPanelSettings* q = s->qctPanel;
  // Moves the selection without an event, so the page on display stays View. The restore goes by
  // the entry selected in the list, not by the page that is visible.
  s->pageList->SetSelection(s->pageList->FindString("Process"));
  q->replacementValue->ChangeValue("-1024.500000");
  q->direction->SetValue("X-Y");
  restore();
  EXPECT_EQ(q->replacementValue->GetValue(), "0");
  EXPECT_EQ(q->direction->GetValue(), "3D");
  s->pageList->SetSelection(0);

  // Relays are queued, so a count taken without pumping would be 0 even if the restore had
  // triggered some.
  gui::Pump(100);
  EXPECT_EQ(probe.Total(), 0);
  // The list selection moved through Segment and Process, but no event was sent and restoring must
  // not switch pages either.
  EXPECT_EQ(ShownPage(), s->volPanel);
}

// ---------------------------------------------------------------------------
// The DXA page, which the settings window does not build

TEST(SettingsPages, DXAPageDefaultsAndPresets)
{
  // The page needs a parent window, so the test supplies a frame of its own, which is never shown.
  auto* host = new wxFrame(nullptr, wxID_ANY, "DXA settings");
  auto* panel = new wxPanel(host);
  auto* p = new DXAPanelSettings(panel);

  // The whole script is compared as one text, line breaks included and without one after the last
  // row.
  EXPECT_EQ(p->script->GetValue(),
            "30 1 1 3 3 0.1 1\n25 2 2 3 2 0.1 0\n20 3 3 3 1 0.1 0\n15 4 4 3 0 0.1 0\n15 5 5 3 0 0.1 0\n"
            "15 6 6 3 0 0.1 0");
  EXPECT_EQ(p->scriptRefined->GetValue(),
            "15 4 4 3 0 0.1 0\n15 5 5 3 0 0.1 0\n15 6 6 3 0 0.1 0\n15 7 7 3 0 0.1 0\n15 8 8 3 0 0.1 0\n"
            "15 9 9 3 0 0.1 0");
  const long enter = wxTE_PROCESS_ENTER;
  ExpectTexts({
      {"sd shape", p->sdShape, "3", "Number of standard deviations", kAnyId, enter},
      {"sd density", p->sdDensity, "3", "Number of standard deviations", kAnyId, enter},
      {"smoothing", p->smoothing, "0", "Smoothing factor", kAnyId, enter},
      {"spacing", p->controlPointSpacing, "30", "B-spline control point spacing", kAnyId, enter},
      {"limits", p->parameterLimits, "0.4", "Maximum movement of control points with respect to spacing", kAnyId,
       enter},
      {"bins", p->numberOfBins, "50", "Number of Bins", kAnyId, enter},
      {"sampling", p->sampling, "1", "Relative number of samples", kAnyId, enter},
      {"iterations", p->iterations, "100", "Number of iterations", kAnyId, enter},
      {"step", p->parametricStep, "0.03", "Initial step size in parametric space", kAnyId, enter},
      {"convergence", p->convergenceFactor, "1e+7", "", kAnyId, enter},
      {"tolerance", p->gradientTolerance, "1e-10", "", kAnyId, enter},
      {"optimizer iterations", p->optimizerIterations, "500", "", kAnyId, enter},
      {"evaluations", p->evaluations, "100", "", kAnyId, enter},
      {"corrections", p->corrections, "50", "", kAnyId, enter},
  });
  ExpectSpins({
      {"shape modes", p->shapeModes, 4, 0, 100, "Number of shape model parameters", kAnyId},
      {"density modes", p->densityModes, 4, 0, 100, "Number of density model parameters", kAnyId},
      {"shape modes 2", p->shapeModesModel2, 4, 0, 100, "Number of shape model parameters", kAnyId},
      {"density modes 2", p->densityModesModel2, 4, 0, 100, "Number of density model parameters", kAnyId},
  });
  ExpectChecks({{"penalty", p->usePenalty, "use penalty value", true, true, "use penalty value", kAnyId}});
  // The last two labels differ in their capitals alone, and as the match is exact each of them has
  // to occur once.
  ExpectLabels(p, {"Script", "Script refined", "Parameters", "standard deviations shape:",
                   "standard deviations denisty:", "Number of iterations:", "Number Of Iterations:"});

  // The assertion leaves just this lambda: a missing button is reported, and the test then goes on
  // to checks that will fail as well.
  auto press = [&](int id) {
    wxWindow* button = wxWindow::FindWindowById(id, p);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  };
  // Right after construction "Default1" changes only the iteration count.
  press(ID_SETTINGS_DXA_DEFAULT1);
  // A fresh page starts with 100 iterations, and the preset makes that 50. The spacing, step and
  // mode count it sets are already the start values.
  EXPECT_EQ(p->iterations->GetValue(), "50");
  EXPECT_EQ(p->controlPointSpacing->GetValue(), "30");
  EXPECT_EQ(p->parametricStep->GetValue(), "0.03");
  EXPECT_EQ(p->shapeModes->GetValue(), 4);

  // Two marks on fields outside the presets. They have to survive the three presses that follow
  // and are read again at the end.
  p->shapeModesModel2->SetValue(9);
  p->smoothing->ChangeValue("2");
  press(ID_SETTINGS_DXA_DEFAULT2);
  EXPECT_EQ(p->controlPointSpacing->GetValue(), "25");
  EXPECT_EQ(p->parametricStep->GetValue(), "0.02");
  EXPECT_EQ(p->iterations->GetValue(), "25");
  EXPECT_EQ(p->densityModes->GetValue(), 6);
  press(ID_SETTINGS_DXA_DEFAULT3);
  EXPECT_EQ(p->controlPointSpacing->GetValue(), "20");
  EXPECT_EQ(p->shapeModes->GetValue(), 8);
  // Returning to the first preset after the third shows that presets set absolute values: the
  // spacing goes from 20 back to 30 and the shape modes from 8 back to 4, whatever was chosen in
  // between.
  press(ID_SETTINGS_DXA_DEFAULT1);
  EXPECT_EQ(p->controlPointSpacing->GetValue(), "30");
  EXPECT_EQ(p->parametricStep->GetValue(), "0.03");
  EXPECT_EQ(p->iterations->GetValue(), "50");
  EXPECT_EQ(p->shapeModes->GetValue(), 4);
  EXPECT_EQ(p->densityModes->GetValue(), 4);
  EXPECT_EQ(p->shapeModesModel2->GetValue(), 9);
  EXPECT_EQ(p->smoothing->GetValue(), "2");

  // Deletes the page along with its frame. A top-level window is deleted later, from the event
  // loop, so the pump after this lets that happen within the test.
  host->Destroy();
  gui::Pump(50);
}

}  // namespace
