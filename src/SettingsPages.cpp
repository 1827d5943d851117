// The pages of the settings window. Each builds its controls once; the
// values stay in the controls, where the tools read them.
#include "Settings.h"

#include "GuiUtils.h"
#include "Identifiers.h"
#include "MyClasses.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

namespace {

// Each page constructor in this file passes this style. Both scroll flags are set here, but
// FinishPage later tells the window never to show the horizontal bar.
constexpr long kPageStyle = wxHSCROLL | wxVSCROLL | wxBORDER_SIMPLE | wxCLIP_CHILDREN | wxCLIP_SIBLINGS;
// The -1 leaves the height to the toolkit's default, so only the width of 450 pixels is asked for.
// Groups are added with wxEXPAND and take their real width from the page.
const wxSize kPageSize(450, -1);

// The tip text is also the lookup key: wxGetTranslation searches the loaded catalogues for it and
// returns it unchanged when there is no entry. Editing a tip in this file therefore detaches it
// from its existing translation.
void SetTip(wxWindow* window, const char* tip)
{
  window->SetToolTip(wxGetTranslation(tip));
}

// Base helper for the single-line text fields. The height of -1 keeps the platform's own field
// height, and only the width is chosen by the caller. The parent window owns the field, so callers
// store the pointer but do not delete it.
wxTextCtrl* NewField(wxWindow* parent, int id, const wxString& text, int width, long style, const char* tip)
{
  auto* field = new wxTextCtrl(parent, id, text, wxDefaultPosition, wxSize(width, -1), style);
  // Null is a permitted tip and means that the field gets none, as with the metallic and roughness
  // fields. The test has to be here because SetTip hands its argument straight to the translation
  // lookup.
  if (tip != nullptr)
    SetTip(field, tip);
  return field;
}

// Takes the starting value twice, as text and as the number initial. Most callers pass the same
// value in both; where they differ, a note beside the call says which one shows. The range from
// min to max is inclusive, and tip is not tested for null, unlike in NewField.
wxSpinCtrl* NewSpin(wxWindow* parent, int id, const wxString& text, int width, long style, int min, int max,
                    int initial, const char* tip)
{
  auto* spin = new wxSpinCtrl(parent, id, text, wxDefaultPosition, wxSize(width, -1), style, min, max, initial);
  SetTip(spin, tip);
  return spin;
}

// The custom flag chooses the class of the label; both branches return it as a wxStaticText, so
// callers can lay it out without knowing which one they got. A label gets wxID_ANY because no
// handler needs to find it.
wxStaticText* NewCaption(wxWindow* parent, const wxString& text, bool custom)
{
  if (custom)
    return new MyStaticText(parent, wxID_ANY, text);
  return new wxStaticText(parent, wxID_ANY, text);
}

// Makes the titled box and the vertical sizer that lays out its contents. Controls meant for the
// group must be created with GetStaticBox() as their parent, not with the page, while the returned
// sizer still has to be added to an outer sizer. The same helper nests: passing another group's
// box as parent gives a group within a group.
wxStaticBoxSizer* NewGroup(wxWindow* parent, const wxString& caption, int width)
{
  auto* box = new wxStaticBox(parent, wxID_ANY, caption, wxDefaultPosition, wxSize(width, -1));
  return new wxStaticBoxSizer(box, wxVERTICAL);
}

// A swatch with the colour's text beside it; the swatch is kept at 21 x 21.
LocalColourPickerCtrl* NewColourPicker(wxWindow* parent, int id, const wxColour& colour)
{
  auto* picker = new LocalColourPickerCtrl(parent, id, colour, wxDefaultPosition, wxSize(21, 21),
                                           wxCLRP_USE_TEXTCTRL);
  // The swatch is fetched through a pointer that is tested first, as is the text field below, so
  // each adjustment is skipped if the picker has no such part.
  if (LocalGenericColourButton* swatch = picker->GetSwatchButton()) {
    MakeGtkButtonTight(swatch, "tight-toggle-xpad");
    // A minimum size, not just a size, is needed here: sizers go by the minimum, so without it a
    // later layout could give the swatch other dimensions.
    swatch->SetMinSize(wxSize(21, 21));
  }
  // The 21 x 21 is the swatch's: the picker as a whole takes the room of its
  // swatch and of a text field as wide as the page's other fields, which
  // keeps both two-tone pickers inside the page.
  if (wxTextCtrl* text = picker->GetTextCtrl())
    text->SetInitialSize(wxSize(60, -1));
  // This must come after the swatch and the text field have their sizes. Passing wxDefaultSize
  // drops the 21 x 21 given to the constructor as the picker's minimum and takes the best size
  // computed from its parts as they are now.
  picker->SetInitialSize(wxDefaultSize);
  return picker;
}

// Last layout step of each page constructor. It must run once all groups are in the sizer, because
// the scrollable area is computed from what the sizer holds at that moment. Controls added later
// would need another Layout and FitInside.
void FinishPage(wxScrolledWindow* page, wxSizer* sizer)
{
  // From here on the page owns the sizer and, through it, the nested sizers, so no constructor
  // deletes any of them.
  page->SetSizer(sizer);
  // The first two numbers are the scroll step, 10 pixels each way. The last two set a provisional
  // area of 10 by 10 steps, that is 100 x 100 pixels, which FitInside replaces. Called after
  // FitInside, this line would cut the scrollable area back to that size.
  page->SetScrollbars(10, 10, 10, 10);
  // The arguments are horizontal, then vertical: no horizontal bar is ever shown, and the vertical
  // one appears when the content is taller than the page.
  page->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  page->Layout();
  // Sets the virtual size to the sizer's minimum size without resizing the page itself. This is
  // what makes the lower groups reachable by scrolling.
  page->FitInside();
}

// One label and field row of the pages whose grids put the label 3 pixels
// down and the field 5 pixels right of it.
wxTextCtrl* AddPlainRow(wxWindow* box, wxFlexGridSizer* grid, const wxString& label, const wxString& text,
                        int width, const char* tip)
{
  // The label has to be added before the field: the grid has two columns and fills its cells from
  // left to right, so the order of the Add calls alone decides what lands in which column.
  grid->Add(NewCaption(box, label, false), 0, wxTOP, 3);
  // With wxID_ANY and no wxTE_PROCESS_ENTER, a plain field triggers no handler of its page. Its
  // text simply waits to be read.
  wxTextCtrl* field = NewField(box, wxID_ANY, text, width, 0, tip);
  grid->Add(field, 0, wxLEFT, 5);
  return field;
}

// One line of a table that describes a group. The field member is the address of the page's own
// pointer, so the builder can create the control and store it in the page in one step. It must not
// be null, since AddPlainGroup writes through it untested; tip may be null.
struct PlainRowSpec {
  wxTextCtrl** field;
  const char* label;
  const char* text;
  const char* tip;
};

// A titled group of plain rows, all fields of one width, appended to the page.
void AddPlainGroup(wxWindow* page, wxSizer* mainSizer, const wxString& caption, int width,
                   const std::vector<PlainRowSpec>& rows)
{
  // The 300 is only the box's starting width. The wxEXPAND on the last line of this function
  // stretches the group to the width of the page.
  wxStaticBoxSizer* group = NewGroup(page, caption, 300);
  wxWindow* box = group->GetStaticBox();
  // Two columns with no fixed number of rows: the grid grows by one row for every two cells. A
  // table of six specs adds twelve cells and so gives six rows.
  auto* grid = new wxFlexGridSizer(2, 0, 0);
  // Rows appear in the order of the table, and each page member is set as its row is made. Listing
  // the same member twice would leave the first control on the page with nothing pointing to it.
  for (const PlainRowSpec& row : rows)
    *row.field = AddPlainRow(box, grid, row.label, row.text, width, row.tip);
  group->Add(grid, 0, wxLEFT, 5);
  mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// View

namespace {

// Row of the View page: label 8 pixels down, a 60-pixel field that reports
// Enter filling the right column.
wxTextCtrl* AddViewRow(wxWindow* box, wxFlexGridSizer* grid, const wxString& label, int id,
                       const wxString& text, const char* tip)
{
  // The 8 pixels push the label down towards the middle of the taller field beside it. Rows whose
  // right cell holds a colour picker leave this offset out.
  grid->Add(NewCaption(box, label, true), 0, wxTOP, 8);
  // wxTE_PROCESS_ENTER is what makes the field send wxEVT_TEXT_ENTER. Without it the Bind calls
  // for that event at the end of the VolPanel constructor would never fire for these fields.
  wxTextCtrl* field = NewField(box, id, text, 60, wxTE_PROCESS_ENTER, tip);
  grid->Add(field, 0, wxEXPAND);
  return field;
}

// Each group asks for a grid of its own, because a sizer can sit in only one parent sizer. The two
// 3s are the vertical and horizontal gaps in pixels.
wxFlexGridSizer* NewViewGrid()
{
  return new wxFlexGridSizer(2, 3, 3);
}

// Like PlainRowSpec with an id added. The id decides which handler runs on Enter, so rows that
// should trigger the same refresh share one id, and wxID_ANY leaves a row without a handler.
struct ViewRowSpec {
  wxTextCtrl** field;
  const char* label;
  int id;
  const char* text;
  const char* tip;
};

// Rows of the View page, one after the other in `grid`.
void AddViewRows(wxWindow* box, wxFlexGridSizer* grid, const std::vector<ViewRowSpec>& rows)
{
  for (const ViewRowSpec& row : rows)
    *row.field = AddViewRow(box, grid, row.label, row.id, row.text, row.tip);
}

// Creates a check box on a row of its own and appends it to the group at once, so the place of the
// call among the other Add calls fixes where the box appears. The box argument must be the static
// box of the same group.
wxCheckBox* AddViewCheck(wxWindow* box, wxStaticBoxSizer* group, int id, const wxString& label, bool on,
                         const char* tip)
{
  auto* check = new MyCheckBox(box, id, label);
  SetTip(check, tip);
  // Setting the value from code sends no wxEVT_CHECKBOX, so giving the box its starting state does
  // not set off a refresh.
  check->SetValue(on);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  // Proportion 1 lets the check box take the full width of its row. The 2 pixels here and the 3 on
  // the next line indent it by 5 in total.
  row->Add(check, 1, wxLEFT, 2);
  group->Add(row, 0, wxLEFT | wxRIGHT, 3);
  return check;
}

}  // namespace

// Builds the groups from top to bottom, lays the page out, then connects the handlers. Each member
// that points to a control is set by the builder calls in this body, so a handler may rely on them
// only after the constructor has got past the groups. The parent is also kept in parentPanel for
// later use.
VolPanel::VolPanel(wxPanel* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle), parentPanel(parent)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  // Navigation
  {
    wxStaticBoxSizer* group = NewGroup(this, "Navigation", 300);
    wxWindow* box = group->GetStaticBox();
    wxFlexGridSizer* grid = NewViewGrid();
    // The navigation fields use wxID_ANY, so pressing Enter in them runs none of the handlers
    // bound below. The braced table becomes a temporary vector that lives until the call returns,
    // which is enough because AddViewRows keeps nothing from it.
    AddViewRows(box, grid,
                {{&zoomSpeed, "Zoom speed: ", wxID_ANY, "20", "Zoom speed"},
                 {&rotationSpeed, "Rotation frames per second: ", wxID_ANY, "5", "Rotation speed"},
                 {&sliceScrollSpeed, "Slice scrolling frames per second: ", wxID_ANY, "10", "Scroll speed"},
                 {&timeScrollSpeed, "Time scrolling frames per second: ", wxID_ANY, "24", "Time speed"}});
    group->Add(grid, 0, wxLEFT, 3);
    group->AddSpacer(5);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  // Camera
  {
    wxStaticBoxSizer* group = NewGroup(this, "Camera", 300);
    wxWindow* box = group->GetStaticBox();
    auto* angleRow = new wxBoxSizer(wxHORIZONTAL);
    angleRow->Add(NewCaption(box, "Default view angle: ", true), 0, wxTOP, 8);
    viewAngle = NewField(box, wxID_ANY, "30", 60, wxTE_PROCESS_ENTER, "View angle");
    angleRow->Add(viewAngle, 0);
    group->Add(angleRow, 0, wxLEFT, 3);
    group->AddSpacer(5);

    auto* projectionRow = new wxBoxSizer(wxHORIZONTAL);
    projectionRow->Add(NewCaption(box, "Projection: ", true), 0, wxTOP, 8);
    // The text passed to the constructor is what the box shows first, and the Append calls fill
    // the list. The two are separate, so the starting text has to be spelled exactly like one of
    // the entries.
    projection = new MyComboBox(box, ID_SETTINGS_PROJECTION, "Perspective", wxDefaultPosition, wxSize(150, -1));
    projection->Append("Perspective");
    projection->Append("Isometric");
    SetTip(projection, "Set projection type");
    projectionRow->Add(projection, 0, wxRIGHT, 3);
    group->Add(projectionRow, 0, wxLEFT, 3);
    group->AddSpacer(5);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  // Volume rendering
  {
    wxStaticBoxSizer* group = NewGroup(this, "Volume rendering", 300);
    wxWindow* box = group->GetStaticBox();

    // The parent here is the outer group's box and not the page. Windows and sizers must nest in
    // the same way: this sizer is later added to group, whose static box is the parent given here.
    wxStaticBoxSizer* cinematic = NewGroup(box, "Cinematic rendering parameters", 300);
    wxWindow* cinematicBox = cinematic->GetStaticBox();
    wxFlexGridSizer* grid = NewViewGrid();
    // One id for all numeric fields of this group. A single Bind for wxEVT_TEXT_ENTER then covers
    // them all, and a new field joins the refresh just by using this id.
    const int field = ID_SETTINGS_VOLUME_RENDERING_FIELD;
    AddViewRows(cinematicBox, grid,
                {{&illuminationReach, "Global illumination reach: ", field, "0.2",
                  "A value of 0.0 will be faster, but we'll only capture local shadows. A value of 1.0 will be "
                  "slower, but we'll capture all shadows."},
                 {&scatteringBlending, "Volumetric scattering blending: ", field, "1",
                  "A value of 0.0 means that no scattered rays will be cast, no volumetric shadows A value of 1.0 "
                  "means that the shader will smartly blend between the two models A value of 2.0 means that the "
                  "shader only uses the volumetric scattering model."},
                 {&scatteringAnisotropy, "Scattering anisotropy: ", field, "0",
                  "The value should be between -1.0 (back-scattering) and 1.0 (forward-scattering), so the "
                  "default value of 0.0 corresponds to an isotropic volume."},
                 {&rayCount, "Number of rays: ", field, "150000", "Number of rays cast through the volume"},
                 {&samplesPerRay, "Samples per ray: ", field, "800", "Number of samples taken along each ray"}});
    cinematic->Add(grid, 0, wxLEFT, 3);
    cinematic->AddSpacer(5);
    group->Add(cinematic, 0, wxEXPAND | wxLEFT, 3);
    group->AddSpacer(5);

    wxStaticBoxSizer* shading = NewGroup(box, "Shading", 300);
    wxWindow* shadingBox = shading->GetStaticBox();
    // Only the local pointer is reused. The previous grid already belongs to the cinematic sizer,
    // which is why it must be added there before this assignment.
    grid = NewViewGrid();
    AddViewRows(shadingBox, grid,
                {{&ambient, "Ambient: ", field, "0.02", "Ambient"},
                 {&diffuse, "Diffuse: ", field, "0.4", "Diffuse"},
                 {&specular, "Specular: ", field, "0.1", "Specular"},
                 {&specularPower, "Specular power: ", field, "50", "SpecularPower"}});
    shading->Add(grid, 0, wxLEFT, 3);
    shading->AddSpacer(5);
    group->Add(shading, 0, wxEXPAND | wxLEFT, 3);
    group->AddSpacer(5);

    // This third grid goes directly into the outer group. It mixes plain rows with cells that hold
    // a sizer, so the range and colour rows below are added by hand, again label first and then
    // the right-hand cell.
    grid = NewViewGrid();
    AddViewRows(box, grid,
                {{&opacityUnitDistance, "Scalar opacity unit distance: ", field, "1", "scalarOpacityUnitDistance"},
                 {&opacity, "Opacity: ", field, "0.5", "Opacity"}});

    grid->Add(NewCaption(box, "Values range: ", true), 0, wxTOP, 8);
    // The grid has just two columns, so the minimum, the word between and the maximum are packed
    // into one horizontal sizer that counts as a single cell. Adding them to the grid one by one
    // would shift each later row out of its column.
    auto* rangeRow = new wxBoxSizer(wxHORIZONTAL);
    rangeMin = NewField(box, ID_SETTINGS_VOLUME_RENDERING_FIELD, "0", 60, wxTE_PROCESS_ENTER, "Minimum");
    rangeRow->Add(rangeMin, 0);
    rangeRow->AddSpacer(5);
    rangeRow->Add(NewCaption(box, "to", true), 0, wxALIGN_CENTER_VERTICAL);
    rangeRow->AddSpacer(5);
    rangeMax = NewField(box, ID_SETTINGS_VOLUME_RENDERING_FIELD, "1", 60, wxTE_PROCESS_ENTER, "Maximum");
    rangeRow->Add(rangeMax, 0);
    grid->Add(rangeRow, 0, wxEXPAND);

    grid->Add(NewCaption(box, "Single color: ", true), 0);
    auto* singleRow = new wxBoxSizer(wxHORIZONTAL);
    singleRow->AddSpacer(9);
    // The pickers use a different id from the text fields, but both ids are bound to
    // OnRefreshVolumeRendering, so a new colour and an Enter in a field end in the same handler.
    singleColour = NewColourPicker(box, ID_SETTINGS_VOLUME_RENDERING, wxColour(0, 0, 0));
    singleRow->Add(singleColour, 0);
    grid->Add(singleRow, 0, wxEXPAND);

    grid->Add(NewCaption(box, "Two-tone colors: ", true), 0);
    auto* twoToneRow = new wxBoxSizer(wxHORIZONTAL);
    twoToneRow->AddSpacer(9);
    // Starting colours of the pair: orange (255, 128, 0) here and blue (0, 128, 255) for the other
    // end, the same three numbers in reverse order.
    twoToneFrom = NewColourPicker(box, ID_SETTINGS_VOLUME_RENDERING, wxColour(255, 128, 0));
    twoToneRow->Add(twoToneFrom, 0);
    twoToneRow->AddSpacer(15);
    twoToneRow->Add(NewCaption(box, "to", true), 0, wxALIGN_CENTER_VERTICAL);
    twoToneRow->AddSpacer(14);
    twoToneTo = NewColourPicker(box, ID_SETTINGS_VOLUME_RENDERING, wxColour(0, 128, 255));
    twoToneRow->Add(twoToneTo, 0);
    grid->Add(twoToneRow, 0, wxEXPAND);
    group->Add(grid, 0, wxLEFT, 3);
    group->AddSpacer(5);

    // Made with wxID_ANY, so none of the id-based Bind calls below matches it and a click only
    // changes the state held in the control.
    clipOblique = AddViewCheck(box, group, wxID_ANY, "Clip volume in oblique view", true,
                               "Clip the volume when in oblique view");
    group->AddSpacer(5);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  // Lighting
  {
    wxStaticBoxSizer* group = NewGroup(this, "Lighting", 300);
    wxWindow* box = group->GetStaticBox();
    wxFlexGridSizer* grid = NewViewGrid();
    // A single row needs no table, so AddViewRow is called directly and its result stored. The
    // field carries the volume rendering id, so Enter here refreshes through the same handler as
    // the fields of the group above.
    lightIntensity =
        AddViewRow(box, grid, "Intensity: ", ID_SETTINGS_VOLUME_RENDERING_FIELD, "4", "Light intensity");
    group->Add(grid, 0, wxLEFT, 3);
    group->AddSpacer(5);

    wxStaticBoxSizer* material = NewGroup(box, "Physically based rendering parameters", 300);
    wxWindow* materialBox = material->GetStaticBox();
    grid = NewViewGrid();
    // These two rows pass a null tip, which travels through AddViewRow to NewField and is skipped
    // there. Their id leads to OnRefreshRenderingParameters, not to the volume or mesh handlers.
    AddViewRows(materialBox, grid,
                {{&metallic, "Metallic: ", ID_SETTINGS_RENDERING_PARAMETERS, "0.0", nullptr},
                 {&roughness, "Roughness: ", ID_SETTINGS_RENDERING_PARAMETERS, "0.4", nullptr}});
    material->Add(grid, 0, wxLEFT, 3);
    material->AddSpacer(5);
    group->Add(material, 0, wxEXPAND | wxLEFT, 3);
    group->AddSpacer(5);

    wxStaticBoxSizer* occlusion = NewGroup(box, "Ambient occlusion parameters", 300);
    wxWindow* occlusionBox = occlusion->GetStaticBox();
    // The check box and the text fields below share one id. That works because a Bind matches on
    // event type as well as id: clicks arrive as wxEVT_CHECKBOX and Enter as wxEVT_TEXT_ENTER,
    // each with its own Bind.
    ssaoBlur = AddViewCheck(occlusionBox, occlusion, ID_SETTINGS_MESH_RENDERING, "Blur", false, "Blur");
    occlusion->AddSpacer(5);
    grid = NewViewGrid();
    AddViewRows(occlusionBox, grid,
                {{&ssaoRadius, "Radius: ", ID_SETTINGS_MESH_RENDERING, "0.05", "define the SSAO hemisphere radius"},
                 {&ssaoBias, "Bias: ", ID_SETTINGS_MESH_RENDERING, "0.001", "define the bias when comparing samples"},
                 {&ssaoKernelSize, "Kernel size: ", ID_SETTINGS_MESH_RENDERING, "1024",
                  "Define the number of samples"}});
    occlusion->Add(grid, 0, wxLEFT, 3);
    occlusion->AddSpacer(5);
    group->Add(occlusion, 0, wxEXPAND | wxLEFT, 3);
    group->AddSpacer(5);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  // Visual effects
  {
    wxStaticBoxSizer* group = NewGroup(this, "Visual effects", 300);
    wxWindow* box = group->GetStaticBox();
    // Uses the mesh rendering id, so a click runs the same handler as the ambient occlusion
    // controls although it sits in another group.
    autoFocalDistance = AddViewCheck(
        box, group, ID_SETTINGS_MESH_RENDERING, "Automatic focal distance", false,
        "The focal distance will be set at the nearset structure in the center of the view");
    group->AddSpacer(5);

    wxStaticBoxSizer* depth = NewGroup(box, "Depth of field", 300);
    wxWindow* depthBox = depth->GetStaticBox();
    wxFlexGridSizer* grid = NewViewGrid();
    focalDisk = AddViewRow(depthBox, grid, "Focal disk: ", ID_SETTINGS_MESH_RENDERING, "20", "Focal disk");
    depth->Add(grid, 0, wxLEFT, 3);
    depth->AddSpacer(5);
    group->Add(depth, 0, wxEXPAND | wxLEFT, 3);
    group->AddSpacer(5);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  // All groups must be in mainSizer by now, since the scrollable height is worked out in this
  // call.
  FinishPage(this, mainSizer);

  // The handlers are bound on the page, not on each control. Command events climb from a control
  // through its static boxes to the page, where the id selects the handler. A control with the
  // right id is therefore connected wherever it sits on the page, and one with a wrong id stays
  // silent without any error.
  Bind(wxEVT_COLOURPICKER_CHANGED, &VolPanel::OnRefreshVolumeRendering, this, ID_SETTINGS_VOLUME_RENDERING);
  Bind(wxEVT_BUTTON, &VolPanel::OnRefreshVolumeRendering, this, ID_SETTINGS_VOLUME_RENDERING);
  Bind(wxEVT_TEXT_ENTER, &VolPanel::OnRefreshVolumeRendering, this, ID_SETTINGS_VOLUME_RENDERING_FIELD);
  Bind(wxEVT_CHECKBOX, &VolPanel::OnRefreshVolumeRendering, this, ID_SETTINGS_VOLUME_RENDERING_CHECK);
  Bind(wxEVT_COMBOBOX, &VolPanel::OnSetProjection, this, ID_SETTINGS_PROJECTION);
  // Two calls with the same handler and id are needed here, one for each event type, because the
  // id covers both check boxes and text fields.
  Bind(wxEVT_CHECKBOX, &VolPanel::OnRefreshMeshRendering, this, ID_SETTINGS_MESH_RENDERING);
  Bind(wxEVT_TEXT_ENTER, &VolPanel::OnRefreshMeshRendering, this, ID_SETTINGS_MESH_RENDERING);
  Bind(wxEVT_CHECKBOX, &VolPanel::OnRefreshRenderingParameters, this, ID_SETTINGS_RENDERING_PARAMETERS);
  Bind(wxEVT_TEXT_ENTER, &VolPanel::OnRefreshRenderingParameters, this, ID_SETTINGS_RENDERING_PARAMETERS);
  Bind(wxEVT_TEXT_ENTER, &VolPanel::OnSetDOF, this, ID_SETTINGS_DOF);
}

// Nothing to delete by hand: the controls are child windows, which the base window destroys, and
// the sizers belong to the page. The member pointers are plain references to them. The same holds
// for the other pages.
VolPanel::~VolPanel() = default;

// ---------------------------------------------------------------------------
// Process

QCTPanelSettings::QCTPanelSettings(wxPanel* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  {
    wxStaticBoxSizer* group = NewGroup(this, "Filter", 200);
    wxWindow* box = group->GetStaticBox();
    auto* directionRow = new wxBoxSizer(wxHORIZONTAL);
    directionRow->Add(NewCaption(box, "Direction:", true), 0, wxTOP, 8);
    // The choice is held as the text shown in the box. "3D" is both the starting text and the
    // first entry appended below, and the other entries name the planes.
    direction = new MyComboBox(box, wxID_ANY, "3D", wxDefaultPosition, wxSize(150, -1));
    for (const char* plane : {"3D", "X-Y", "X-Z", "Y-Z"})
      direction->Append(plane);
    SetTip(direction, "Apply the morphological operator in the 3D volume or in the selected plane");
    directionRow->Add(direction, 0, wxLEFT, 5);
    group->Add(directionRow, 0, wxLEFT, 3);
    group->AddSpacer(5);

    auto* vesselRow = new wxBoxSizer(wxHORIZONTAL);
    vesselRow->Add(NewCaption(box, "Vesselness filter magnitude:", true), 0, wxTOP, 8);
    vesselnessMagnitude =
        NewField(box, wxID_ANY, "10", 60, wxTE_PROCESS_ENTER, "multiplication value of vesselness filter image");
    vesselRow->Add(vesselnessMagnitude, 1, wxLEFT, 5);
    group->Add(vesselRow, 0, wxLEFT, 3);
    group->AddSpacer(5);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  {
    wxStaticBoxSizer* group = NewGroup(this, "Remove masked values/colors", 300);
    wxWindow* box = group->GetStaticBox();
    // A two-column grid with gaps of 3, filled label first. The colour picker sits in a small
    // horizontal sizer so that the 9-pixel spacer can indent it within its cell.
    auto* grid = new wxFlexGridSizer(2, 3, 3);
    grid->Add(NewCaption(box, "Replacement value: ", true), 0, wxTOP, 8);
    replacementValue = NewField(box, wxID_ANY, "0", 60, wxTE_PROCESS_ENTER, "value");
    grid->Add(replacementValue, 0);
    grid->Add(NewCaption(box, "Replacement color: ", true), 0);
    auto* colourRow = new wxBoxSizer(wxHORIZONTAL);
    colourRow->AddSpacer(9);
    replacementColour = NewColourPicker(box, wxID_ANY, wxColour(255, 255, 255));
    colourRow->Add(replacementColour, 0);
    grid->Add(colourRow, 0);
    group->Add(grid, 0, wxLEFT, 3);
    group->AddSpacer(5);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  // Extra room below the last group, which counts towards the scrollable height only because it is
  // added before FinishPage.
  mainSizer->AddSpacer(9);
  FinishPage(this, mainSizer);
}

QCTPanelSettings::~QCTPanelSettings() = default;

// ---------------------------------------------------------------------------
// Segment

namespace {

// Puts a caption and its control side by side on a new row at the end of the group. Both windows
// must already exist with the group's static box as parent; this function only arranges them. The
// row is handed to the group, which owns it from then on.
void AddSegmentRow(wxStaticBoxSizer* group, wxWindow* caption, wxWindow* control)
{
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(caption, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  row->Add(control, 0);
  group->Add(row, 0);
  group->AddSpacer(5);
}

}  // namespace

// Builds three groups in order and binds no events, so its controls only hold values. The parent
// is kept in parentPanel as well as being passed to the base class.
SegPanel::SegPanel(wxPanel* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle), parentPanel(parent)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  {
    wxStaticBoxSizer* group = NewGroup(this, "Annotate", 200);
    wxWindow* box = group->GetStaticBox();
    // The caption is made in a statement of its own before the control, which fixes the order in
    // which the two child windows are created. The same pointer is then reused for the next row,
    // since the window itself belongs to the box.
    wxStaticText* caption = NewCaption(box, "Line thickness:", true);
    lineThickness = NewSpin(box, ID_SETTINGS_LINE_THICKNESS, "2", 120, wxSP_ARROW_KEYS, 1, 5, 2,
                            "Thickness of the tracing line when delineating or the outline of the brush");
    AddSegmentRow(group, caption, lineThickness);
    caption = NewCaption(box, "Smoothing of delineate line:", true);
    // The range starts at 0 here, while the line thickness above starts at 1, so a smoothing of
    // zero can be chosen but a thickness of zero cannot.
    delineateSmoothing = NewSpin(box, wxID_ANY, "2", 120, wxSP_ARROW_KEYS, 0, 10, 2,
                                 "Smoothing of the tracing line when delineating");
    AddSegmentRow(group, caption, delineateSmoothing);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  {
    wxStaticBoxSizer* group = NewGroup(this, "Filter", 200);
    wxWindow* box = group->GetStaticBox();
    wxStaticText* caption = NewCaption(box, "Direction:", true);
    direction = new MyComboBox(box, wxID_ANY, "3D", wxDefaultPosition, wxSize(150, -1));
    for (const char* plane : {"3D", "X-Y", "X-Z", "Y-Z"})
      direction->Append(plane);
    SetTip(direction, "Apply the morphological operator in the 3D volume or in the selected planes");
    AddSegmentRow(group, caption, direction);
    caption = NewCaption(box, "Iterations remove/close handles:", true);
    // The text "5" wins over the numeric initial value 3.
    handleIterations = NewSpin(
        box, wxID_ANY, "5", 120, wxSP_ARROW_KEYS, 1, 100, 3,
        "The number of iterations of opening/closing operations to run the remove/close handles function");
    AddSegmentRow(group, caption, handleIterations);
    caption = NewCaption(box, "Increment kernel size remove/close handles:", true);
    kernelIncrement = NewSpin(box, wxID_ANY, "1", 120, wxSP_ARROW_KEYS, 1, 10, 1,
                              "The size of the increment of the opening/closing kernel size at each iteration "
                              "when running the remove/close handles function");
    AddSegmentRow(group, caption, kernelIncrement);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  {
    wxStaticBoxSizer* group = NewGroup(this, "Meshing", 200);
    wxWindow* box = group->GetStaticBox();
    // This box and the next are created, given a value and then hidden. They must still be
    // created: the members point to real controls, so code that reads them gets the fixed values
    // false and true. Sizers leave out hidden windows, so neither takes up room on the page.
    useWindowedSinc = new MyCheckBox(box, wxID_ANY, "use Windowed-Sinc");
    SetTip(useWindowedSinc, "Use Windowed-Sinc smoothing");
    useWindowedSinc->SetValue(false);
    useWindowedSinc->Hide();
    group->Add(useWindowedSinc, 0, wxLEFT, 3);
    smoothBoundaries = new MyCheckBox(box, wxID_ANY, "Smooth boundaries");
    SetTip(smoothBoundaries, "Smooth boundaries");
    smoothBoundaries->SetValue(true);
    smoothBoundaries->Hide();
    group->Add(smoothBoundaries, 0, wxLEFT, 3);
    keepBoundaryVertices = new MyCheckBox(box, wxID_ANY, "Keep boundary vertices on boundary");
    SetTip(keepBoundaryVertices, "Keep the boundary vertices on boundary while smoothing");
    // The only visible check box of this group; it starts ticked and has no Hide call.
    keepBoundaryVertices->SetValue(true);
    group->Add(keepBoundaryVertices, 0, wxLEFT, 3);
    group->AddSpacer(5);

    auto* relaxationRow = new wxBoxSizer(wxHORIZONTAL);
    relaxationRow->Add(NewCaption(box, "Smoothing relaxation factor:", false), 0, wxALIGN_CENTER_VERTICAL);
    relaxationRow->AddSpacer(5);
    relaxationFactor = NewField(box, wxID_ANY, "1.0", 60, wxTE_PROCESS_ENTER, "Smoothing passband");
    relaxationRow->Add(relaxationFactor, 0);
    group->Add(relaxationRow, 0);
    group->AddSpacer(5);

    // The line breaks are written into the text because a static text does not wrap by itself.
    // Without them the sentence would become one very wide line and stretch the group's minimum
    // width past the page.
    group->Add(NewCaption(box,
                          "In Vexalo the location of each voxel is defined at its\n"
                          "center. However, not all software tools define this in the\n"
                          "same way. Therefore, an offset can be set to shift the\n"
                          "mesh in each direction separately based on the voxel size.\n"
                          "This value will likely be 0.5 (half a voxel) when needed.",
                          false),
               0);
    group->AddSpacer(5);

    auto* grid = new wxFlexGridSizer(2, 3, 3);
    // Adds one label and field row to the grid and returns the field, so the three axes differ
    // only in their texts. It captures the local box and grid by reference, which is fine because
    // it is called only inside this block. Each field starts at "0".
    auto addOffset = [&](const char* label, const char* tip) {
      grid->Add(NewCaption(box, label, false), 0, wxALIGN_CENTER_VERTICAL);
      wxTextCtrl* field = NewField(box, wxID_ANY, "0", 60, wxTE_PROCESS_ENTER, tip);
      grid->Add(field, 0);
      return field;
    };
    offsetX = addOffset("Offset x-axis:", "Offset X-axis");
    offsetY = addOffset("Offset y-axis:", "Offset Y-axis");
    offsetZ = addOffset("Offset z-axis:", "Offset Z-axis");
    group->Add(grid, 0);
    group->AddSpacer(5);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  }

  FinishPage(this, mainSizer);
}

SegPanel::~SegPanel() = default;

// ---------------------------------------------------------------------------
// 3D Histology

HisPanel::HisPanel(wxPanel* parent) : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  // Each row names the member to fill, its label, its starting text and its tip. The numbers stay
  // text, so "0.0001" appears exactly as written.
  AddPlainGroup(this, mainSizer, "Alignment", 40,
                {{&learningRate, "Learning rate:", "0.005", "Learning rate"},
                 {&minStepLength, "Minimum step length:", "0.0001", "Set minimum step length"},
                 {&histogramBins, "Histogram bins:", "30", "Number of histogram bins for similarity measure"},
                 {&rigidIterations, "Maximum number of iterations:", "500",
                  "Number of spatial samples for similarity measure"},
                 {&rigidSmoothing, "Smoothing:", "50", "Smoothing"},
                 {&rigidLevels, "Levels:", "5", "Demon levels"}});
  mainSizer->AddSpacer(5);
  // Some labels, such as "Smoothing:" and "Levels:", also occur in the group above. The member in
  // the first column tells them apart: rigidSmoothing there, deformableSmoothing here.
  AddPlainGroup(this, mainSizer, "Deformable registration", 40,
                {{&deformableSmoothing, "Smoothing:", "0", "Smoothing"},
                 {&deformableLevels, "Levels:", "22", "Demon levels"},
                 {&deformableIterations, "Iterations:", "10", "Demon iterations"},
                 {&radius, "Radius:", "10", "Radius similarity measure"},
                 {&updateFieldVariance, "Variance for update field:", "5", "Variance for update field"},
                 {&totalFieldVariance, "Variance for total field:", "5", "Variance for total field"}});

  FinishPage(this, mainSizer);
}

HisPanel::~HisPanel() = default;

// ---------------------------------------------------------------------------
// 2D Histology

HisPanel2D::HisPanel2D(wxPanel* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  // Two parallel arrays per group, tied to each other and to the labels by position. Index 5, for
  // example, joins the label "Steps rotation:" with the default "0.02" and alignRotateStep in the
  // first set, and with "0.005" and refineRotateStep in the second. To add a row, extend all the
  // arrays and the loop limit together: a missing field entry would be a null pointer that
  // AddPlainGroup writes through.
  struct Set {
    const char* caption;
    const char* defaults[10];
    wxTextCtrl** fields[10];
  };
  // Built inside the constructor because the entries are addresses of this object's members. Both
  // sets use the same ten labels, so the two groups have identical rows and differ in caption,
  // defaults and targets.
  const Set sets[] = {
      {"Align",
       {"50", "2", "2", "2", "40", "0.02", "50", "0.9", "0.9", "0.9"},
       {&alignIterations, &alignStepsX, &alignStepsY, &alignStepsRotation, &alignTranslateStep, &alignRotateStep,
        &alignSmoothing, &alignReduceTranslate, &alignReduceRotate, &alignReduceSmoothing}},
      {"Refine",
       {"50", "1", "1", "1", "10", "0.005", "30", "0.9", "0.9", "0.9"},
       {&refineIterations, &refineStepsX, &refineStepsY, &refineStepsRotation, &refineTranslateStep,
        &refineRotateStep, &refineSmoothing, &refineReduceTranslate, &refineReduceRotate,
        &refineReduceSmoothing}},
  };
  // "Steps rotation:" stands twice: a step count on the fourth row, a step size on the sixth.
  const char* labels[10] = {"Number of iterations:", "Steps X-axis:",        "Steps Y-axis:",
                            "Steps rotation:",       "Steps size translate:", "Steps rotation:",
                            "Smoothing:",            "Reduction translate:",  "Reduction rotate:",
                            "Reduction smoothing:"};
  for (const Set& set : sets) {
    // A fresh vector for each set. It holds only pointers to string literals and to members of the
    // page, and AddPlainGroup is finished with it before it goes out of scope.
    std::vector<PlainRowSpec> rows;
    // Turns the parallel arrays into row specs. Only row 0 gets a tip; the rest pass null, and
    // NewField then sets none.
    for (int row = 0; row < 10; ++row)
      rows.push_back({set.fields[row], labels[row], set.defaults[row], row == 0 ? "Set number of iterations" : nullptr});
    AddPlainGroup(this, mainSizer, set.caption, 50, rows);
  }

  FinishPage(this, mainSizer);
}

HisPanel2D::~HisPanel2D() = default;

// ---------------------------------------------------------------------------
// Registration

RegPanel::RegPanel(wxPanel* parent) : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  // A single table for the whole group, all fields 50 pixels wide. The last two rows are separate
  // smoothing values that go to fixedSmoothing and movingSmoothing.
  AddPlainGroup(this, mainSizer, "Registration", 50,
                {{&maxStepLength, "Maximum step length:", "0.05", "Set maximum step length"},
                 {&minStepLength, "Minimum step length:", "0.000001", "Set minimum step length"},
                 {&histogramBins, "Histogram bins:", "30", "Number of histogram bins for similarity measure"},
                 {&sampleCount, "Number of samples:", "100000",
                  "Subsamling of spatial samples for similarity measure"},
                 {&iterations, "Maximum number of iterations:", "1000",
                  "Number of spatial samples for similarity measure"},
                 {&fixedSmoothing, "Smoothing fixed:", "0", "Smoothing"},
                 {&movingSmoothing, "Smoothing moving:", "0", "Smoothing"}});
  mainSizer->AddSpacer(5);

  // This row stands directly on the page, outside any group, so its label and field have the page
  // itself as parent. It goes through neither AddPlainRow nor a grid, which is why it sets its own
  // 5-pixel margins.
  auto* checkerRow = new wxBoxSizer(wxHORIZONTAL);
  checkerRow->Add(NewCaption(this, "Spacing of checkerbox (mm):", false), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  checkerSpacing = NewField(this, wxID_ANY, "10", 50, 0, "Number of standard deviations");
  checkerRow->Add(checkerSpacing, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  mainSizer->Add(checkerRow, 0);

  FinishPage(this, mainSizer);
}

RegPanel::~RegPanel() = default;

// ---------------------------------------------------------------------------
// AI tools

AIPanel::AIPanel(wxPanel* parent) : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  wxStaticBoxSizer* group = NewGroup(this, "Artificial Intelligence", 200);
  wxWindow* box = group->GetStaticBox();
  group->AddSpacer(5);
  // Creates a check box in the group's box but does not place it; the caller adds it to a row.
  // That separation lets the three plane boxes share one row while the others have a row each.
  auto newCheck = [&](const char* label, bool on, const char* tip) {
    auto* check = new wxCheckBox(box, wxID_ANY, label);
    SetTip(check, tip);
    check->SetValue(on);
    return check;
  };
  // Hands a finished row over to the group and leaves 5 pixels below it. After this call the group
  // owns the row, so the local pointer can take the next one.
  auto addRow = [&](wxSizer* row) {
    group->Add(row, 0, wxLEFT, 3);
    group->AddSpacer(5);
  };

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  useGPU = newCheck("use GPU", true, "use GPU");
  row->Add(useGPU, 0);
  addRow(row);

  // The label and the three plane boxes are set one after another in this row. Their order on
  // screen is that of the Add calls, and each result goes to its own member.
  row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(NewCaption(box, "Apply in planes:", true), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  applyAxial = newCheck("axial", true, "axial");
  row->Add(applyAxial, 0);
  applySagittal = newCheck("sagital", true, "sagital");
  row->Add(applySagittal, 0);
  applyCoronal = newCheck("coronal", true, "coronal");
  row->Add(applyCoronal, 0);
  addRow(row);

  row = new wxBoxSizer(wxHORIZONTAL);
  cleanResults = newCheck("clean results", true, "Clean the segmentation results after AI");
  row->Add(cleanResults, 0);
  addRow(row);

  row = new wxBoxSizer(wxHORIZONTAL);
  removeSmallRegions = newCheck("remove small regions", true, "Remove small regions after AI");
  row->Add(removeSmallRegions, 0);
  addRow(row);

  row = new wxBoxSizer(wxHORIZONTAL);
  fillHoles = newCheck("fill holes", false, "Fill all the holes in the segmentation results after AI");
  row->Add(fillHoles, 0);
  addRow(row);

  wxStaticBoxSizer* models = NewGroup(box, "Custom segmentation model", 200);
  wxWindow* modelBox = models->GetStaticBox();
  // Describes one plane of the model group. The three double pointers are addresses of page
  // members, filled in by the loop below, and buttonId links the plane's button to its handler.
  struct Plane {
    const char* caption;
    int gap;
    int buttonId;
    const char* classes;
    wxTextCtrl** file;
    wxTextCtrl** layers;
    wxTextCtrl** classCount;
  };
  // The gap makes up for the length of the caption: 16 pixels after the shortest, 7 after the next
  // and 0 after the longest, so that the three file fields start at about the same place. Changing
  // a caption means adjusting its gap.
  const Plane planes[] = {
      {"Axial:", 16, ID_SETTINGS_MODEL_AXIAL, "9", &modelFileAxial, &layersAxial, &classesAxial},
      {"Sagital:", 7, ID_SETTINGS_MODEL_SAGITTAL, "5", &modelFileSagittal, &layersSagittal, &classesSagittal},
      {"Coronal:", 0, ID_SETTINGS_MODEL_CORONAL, "9", &modelFileCoronal, &layersCoronal, &classesCoronal},
  };
  // Each pass adds two rows for one plane: file field and button, then layers and classes. The
  // members are written through the pointers first and then read back through them when added to
  // the sizer, so the assignment has to come before the Add.
  for (const Plane& plane : planes) {
    auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
    fileRow->Add(NewCaption(modelBox, plane.caption, true), 0, wxALIGN_CENTER_VERTICAL);
    if (plane.gap > 0)
      fileRow->AddSpacer(plane.gap);
    *plane.file = NewField(modelBox, wxID_ANY, "", 180, wxTE_PROCESS_ENTER, "File");
    fileRow->Add(*plane.file, 0);
    // The id is the only thing that distinguishes the three buttons. It must match the one used in
    // the Bind calls below, or a click would do nothing.
    auto* browse = new wxButton(modelBox, plane.buttonId, "Browse...", wxDefaultPosition, wxSize(60, 25));
    SetTip(browse, "Select file");
    fileRow->Add(browse, 0);
    models->Add(fileRow, 0, wxLEFT, 5);
    models->AddSpacer(5);

    auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
    // Indents the second row by 50 pixels, placing it under the file field and not under the
    // caption.
    sizeRow->AddSpacer(50);
    sizeRow->Add(NewCaption(modelBox, "Layers:", true), 0, wxALIGN_CENTER_VERTICAL);
    *plane.layers = NewField(modelBox, wxID_ANY, "16", 44, wxTE_PROCESS_ENTER, "Number of layers");
    sizeRow->Add(*plane.layers, 0);
    sizeRow->AddSpacer(5);
    sizeRow->Add(NewCaption(modelBox, "Classes:", true), 0, wxALIGN_CENTER_VERTICAL);
    *plane.classCount = NewField(modelBox, wxID_ANY, plane.classes, 44, wxTE_PROCESS_ENTER, "Number of classes");
    sizeRow->Add(*plane.classCount, 0);
    models->Add(sizeRow, 0, wxLEFT, 5);
    models->AddSpacer(5);
  }
  // The model group is added once all planes are in it, below the check box rows. It is nested in
  // group, matching the static box it was created in.
  group->Add(models, 0, wxEXPAND | wxLEFT, 3);
  group->AddSpacer(5);
  mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);

  // One handler per button, chosen by id. The clicks come up from the inner box through the outer
  // one to this page.
  Bind(wxEVT_BUTTON, &AIPanel::OnSetmodel1, this, ID_SETTINGS_MODEL_AXIAL);
  Bind(wxEVT_BUTTON, &AIPanel::OnSetmodel2, this, ID_SETTINGS_MODEL_SAGITTAL);
  Bind(wxEVT_BUTTON, &AIPanel::OnSetmodel3, this, ID_SETTINGS_MODEL_CORONAL);

  mainSizer->AddSpacer(5);
  FinishPage(this, mainSizer);
}

AIPanel::~AIPanel() = default;

// Compares the text after the last dot with "mdl". "net.v2.mdl" gives "mdl" and passes, while
// "net.mdl.bak" gives "bak" and fails. The comparison is case sensitive, so "net.MDL" is refused.
// Only the name is looked at; the file is not opened.
bool IsModelFilePath(const std::string& path)
{
  const std::string::size_type dot = path.rfind('.');
  const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
  return extension == "mdl";
}

// Writes the path into the field only if it passes both tests, and reports whether it did. On
// false the field keeps its earlier text, so a bad choice does not wipe out a good one. The field
// receives the original wide string, not the narrow copy used for checking.
bool AIPanel::SetModelFile(wxTextCtrl* field, const wxString& path)
{
  // A path the system's multibyte encoding cannot hold converts to nothing
  // and is ignored like any other unsuitable choice.
  const wxScopedCharBuffer narrow = path.mb_str();
  // The buffer is kept in a named variable because data() points into it and must stay valid while
  // the std::string copies from it. The length test makes a failed conversion end as empty text,
  // which the next line refuses.
  const std::string text = narrow.length() > 0 ? std::string(narrow.data(), narrow.length()) : std::string();
  if (text.empty() || !IsModelFilePath(text))
    return false;
  field->SetValue(path);
  return true;
}

// Shared by the three handlers. The dialog is modal, so the call returns only after the user has
// decided, and cancelling leaves the field untouched.
void AIPanel::ChooseModelFile(wxTextCtrl* field)
{
  wxFileDialog dialog(this, "Select file", "", "", "MDL Files (*.mdl)|*.mdl", wxFD_OPEN);
  if (dialog.ShowModal() != wxID_OK)
    return;
  // The filter in the dialog only narrows what is listed, so the path is checked again here. The
  // result is ignored: a refused path leaves the field as it was, without a message.
  SetModelFile(field, dialog.GetPath());
}

// The three handlers differ only in the field they pass on. The event carries nothing they need,
// because the id has already chosen the handler.
void AIPanel::OnSetmodel1(wxCommandEvent& /*event*/)
{
  ChooseModelFile(modelFileAxial);
}

void AIPanel::OnSetmodel2(wxCommandEvent& /*event*/)
{
  ChooseModelFile(modelFileSagittal);
}

void AIPanel::OnSetmodel3(wxCommandEvent& /*event*/)
{
  ChooseModelFile(modelFileCoronal);
}

// ---------------------------------------------------------------------------
// Chat

GPTPanel::GPTPanel(wxPanel* parent) : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  auto* apiRow = new wxBoxSizer(wxHORIZONTAL);
  apiRow->AddSpacer(5);
  apiRow->Add(NewCaption(this, "API:", true), 0, wxTOP, 3);
  // This row belongs to the page and not to the group below, so its label and combo box take the
  // page as parent. The starting text matches the first entry appended.
  api = new MyComboBox(this, wxID_ANY, "LLaMA.cpp", wxDefaultPosition, wxSize(100, -1));
  api->Append("LLaMA.cpp");
  api->Append("ChatGPT");
  SetTip(api, "Select which LLM API to use");
  apiRow->Add(api, 0, wxLEFT, 5);
  mainSizer->Add(apiRow, 0, wxLEFT, 3);
  mainSizer->AddSpacer(5);

  wxStaticBoxSizer* group = NewGroup(this, "ChatGPT", 300);
  wxWindow* box = group->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 3, 0);
  grid->AddGrowableCol(1);

  grid->Add(NewCaption(box, "API key:", false), 0, wxTOP, 3);
  // The key stays in this masked field and nowhere else.
  apiKey = NewField(box, wxID_ANY, "", 300, wxTE_PASSWORD, "Set the API key");
  grid->Add(apiKey, 0, wxLEFT | wxEXPAND, 5);

  grid->Add(NewCaption(box, "System prompt:", false), 0, wxTOP, 3);
  // Built directly and not with NewField, because that helper always asks for the default height,
  // while this multi-line field needs its own height of 50 pixels.
  systemPrompt = new wxTextCtrl(box, wxID_ANY, "", wxDefaultPosition, wxSize(300, 50), wxTE_MULTILINE);
  SetTip(systemPrompt, "Set the system prompt");
  grid->Add(systemPrompt, 0, wxLEFT | wxEXPAND, 5);

  grid->Add(NewCaption(box, "Voice:", false), 0, wxTOP, 3);
  // The starting text "fable" is the third entry of the list below, not the first. The entries are
  // plain names, and the box shows one of them as text.
  voice = new MyComboBox(box, wxID_ANY, "fable", wxDefaultPosition, wxSize(145, -1));
  for (const char* name : {"alloy", "echo", "fable", "onyx", "nova", "shimmer"})
    voice->Append(name);
  SetTip(voice, "Select voice for text to speech");
  grid->Add(voice, 0, wxLEFT, 5);

  grid->Add(NewCaption(box, "Recording length:", false), 0, wxTOP, 3);
  // The text "3" wins over the numeric initial value 5.
  recordingLength =
      NewSpin(box, wxID_ANY, "3", 40, wxSP_ARROW_KEYS, 1, 100, 5, "Number of seconds to record speech");
  grid->Add(recordingLength, 0, wxLEFT, 5);

  group->Add(grid, 0, wxLEFT, 5);
  mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);

  FinishPage(this, mainSizer);
}

GPTPanel::~GPTPanel() = default;

// ---------------------------------------------------------------------------
// Measure

MeasuringPanel::MeasuringPanel(wxPanel* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  // Appends a caption and a field to a row and returns the field. Several calls on the same row
  // set pairs side by side, which is how two values share a line here. It captures nothing, so the
  // box and the row are passed in each time.
  auto addPair = [](wxWindow* box, wxSizer* row, const char* caption, const char* text, const char* tip) {
    row->Add(NewCaption(box, caption, true), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    wxTextCtrl* field = NewField(box, wxID_ANY, text, 45, wxTE_PROCESS_ENTER, tip);
    row->Add(field, 0, wxTOP, 1);
    return field;
  };

  // Describes one outer group. The double pointers are addresses of page members, so the same loop
  // body can fill the 3D set and the 2D set.
  struct Outer {
    const char* caption;
    const char* starCaption;
    MyCheckBox** ignore;
    wxTextCtrl** anisotropySamples;
    wxTextCtrl** anisotropySpacing;
    wxTextCtrl** starSamples;
    wxTextCtrl** starDirections;
  };
  const Outer outers[] = {
      {"3D volumetric measurements", "Star volume", &ignoreUnlabeled3D, &anisotropySamples3D, &anisotropySpacing3D,
       &starSamples3D, &starDirections3D},
      {"2D measurements from X-Y plane", "Star area", &ignoreUnlabeled2D, &anisotropySamples2D,
       &anisotropySpacing2D, &starSamples2D, &starDirections2D},
  };
  // Each pass creates one check box and four fields, so the two passes together set ten members.
  // Both groups start from the same defaults: 100 and 1 for the anisotropy, 3000 and 36 for the
  // star measure.
  for (const Outer& outer : outers) {
    wxStaticBoxSizer* group = NewGroup(this, outer.caption, 300);
    wxWindow* box = group->GetStaticBox();

    wxStaticBoxSizer* anisotropy = NewGroup(box, "Anisotropy", 200);
    wxWindow* anisotropyBox = anisotropy->GetStaticBox();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    *outer.ignore = new MyCheckBox(anisotropyBox, wxID_ANY, "ignore unlabeled voxels");
    // Reads back the pointer stored just above, so it has to follow the creation of the check box.
    SetTip(*outer.ignore, "Ignore unlabeled voxels");
    (*outer.ignore)->SetValue(false);
    row->Add(*outer.ignore, 0, wxALIGN_CENTER | wxLEFT, 5);
    anisotropy->Add(row, 0);
    anisotropy->AddSpacer(5);
    // The check box row already belongs to the anisotropy sizer, so the variable is free to hold
    // the next row.
    row = new wxBoxSizer(wxHORIZONTAL);
    *outer.anisotropySamples = addPair(anisotropyBox, row, "Samples:", "100", "Number of directions");
    *outer.anisotropySpacing = addPair(anisotropyBox, row, "Spacing:", "1", "Sample spacing");
    anisotropy->Add(row, 0);
    anisotropy->AddSpacer(5);
    group->Add(anisotropy, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
    group->AddSpacer(5);

    wxStaticBoxSizer* star = NewGroup(box, outer.starCaption, 200);
    wxWindow* starBox = star->GetStaticBox();
    row = new wxBoxSizer(wxHORIZONTAL);
    *outer.starSamples = addPair(starBox, row, "Samples:", "3000", "Sample spacing");
    *outer.starDirections = addPair(starBox, row, "Directions:", "36", "Number of directions");
    star->Add(row, 0);
    star->AddSpacer(5);
    group->Add(star, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
    group->AddSpacer(5);

    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
    mainSizer->AddSpacer(5);
  }

  FinishPage(this, mainSizer);
}

MeasuringPanel::~MeasuringPanel() = default;

// ---------------------------------------------------------------------------
// DXA reconstruction

DXAPanelSettings::DXAPanelSettings(wxPanel* parent)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, kPageSize, kPageStyle)
{
  auto* mainSizer = new wxBoxSizer(wxVERTICAL);
  mainSizer->AddSpacer(5);

  // Makes a titled group with one multi-line field and adds it to the page, then returns the
  // field. The lines parameter is a reference to an array of exactly six, so a table of another
  // length does not compile and the loop limit always fits.
  auto addScript = [&](const char* caption, const char* const (&lines)[6], const char* tip) {
    wxStaticBoxSizer* group = NewGroup(this, caption, 200);
    wxWindow* box = group->GetStaticBox();
    auto* field = new wxTextCtrl(box, wxID_ANY, "", wxDefaultPosition, wxSize(-1, 100),
                                 wxTE_MULTILINE | wxTE_NOHIDESEL | wxBORDER_SIMPLE | wxCLIP_CHILDREN);
    // Puts a line break after each line but the last: six lines are joined by five breaks. A break
    // after the sixth would leave an empty seventh line in the script.
    for (int i = 0; i < 6; ++i)
      field->AppendText(wxString(lines[i]) + (i < 5 ? "\n" : ""));
    SetTip(field, tip);
    group->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 5);
    group->AddSpacer(5);
    mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
    mainSizer->AddSpacer(5);
    return field;
  };
  const char* const scriptLines[6] = {"30 1 1 3 3 0.1 1", "25 2 2 3 2 0.1 0", "20 3 3 3 1 0.1 0",
                                      "15 4 4 3 0 0.1 0", "15 5 5 3 0 0.1 0", "15 6 6 3 0 0.1 0"};
  // The first three lines repeat the last three of the table above, and the rest go on in the same
  // pattern, with the second and third numbers rising together up to 9. Each line is seven values
  // separated by blanks.
  const char* const refinedLines[6] = {"15 4 4 3 0 0.1 0", "15 5 5 3 0 0.1 0", "15 6 6 3 0 0.1 0",
                                       "15 7 7 3 0 0.1 0", "15 8 8 3 0 0.1 0", "15 9 9 3 0 0.1 0"};
  script = addScript("Script", scriptLines, "Script for running the 3D reconstruction process");
  scriptRefined = addScript("Script refined", refinedLines, "Script for running the 3D reconstruction refinement");

  // These rows are added straight to mainSizer, so they appear between the scripts and the
  // parameter group, which is added only at the end of the constructor.
  auto addDeviationRow = [&](const char* caption) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(NewCaption(this, caption, false), 0, wxALIGN_CENTER | wxLEFT, 5);
    wxTextCtrl* field = NewField(this, wxID_ANY, "3", 50, wxTE_PROCESS_ENTER, "Number of standard deviations");
    row->Add(field, 0, wxALIGN_CENTER | wxLEFT, 5);
    mainSizer->Add(row, 0);
    return field;
  };
  sdShape = addDeviationRow("standard deviations shape:");
  sdDensity = addDeviationRow("standard deviations denisty:");

  wxStaticBoxSizer* group = NewGroup(this, "Parameters", 200);
  wxWindow* box = group->GetStaticBox();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // Pairs each button's id with its label, while the tips sit in a second array in the same order.
  // A new preset needs an entry in both, a higher loop limit and a Bind call of its own.
  const std::pair<int, const char*> presets[] = {{ID_SETTINGS_DXA_DEFAULT1, "Default1"},
                                                 {ID_SETTINGS_DXA_DEFAULT2, "Default2"},
                                                 {ID_SETTINGS_DXA_DEFAULT3, "Default3"}};
  const char* presetTips[] = {"Default parameters 1", "Default parameters 2", "Default parameters 3"};
  for (int i = 0; i < 3; ++i) {
    auto* button = new wxButton(box, presets[i].first, presets[i].second, wxDefaultPosition, wxSize(60, -1));
    SetTip(button, presetTips[i]);
    buttons->Add(button, 0, wxLEFT, 5);
  }
  group->Add(buttons, 0);
  group->AddSpacer(5);

  // Adds a row for a control that already exists. A null caption leaves the label out, as for the
  // penalty check box, which carries its own text. With spacerAfter false the next row follows
  // closely; this is used once, to keep the mode counts above the Model2 pair.
  auto addRow = [&](const char* caption, wxWindow* control, bool spacerAfter) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    if (caption != nullptr)
      row->Add(NewCaption(box, caption, true), 0, wxALIGN_CENTER | wxRIGHT, 5);
    row->Add(control, 1, wxTOP, 2);
    group->Add(row, 0, wxLEFT | wxRIGHT, 5);
    if (spacerAfter)
      group->AddSpacer(5);
  };
  // Only creates the field. The result is stored in a member first and then passed to addRow, so
  // the order of the addRow calls gives the order on the page.
  auto field = [&](const char* text, const char* tip) {
    return NewField(box, wxID_ANY, text, 50, wxTE_PROCESS_ENTER, tip);
  };
  // The text "4" wins over the numeric initial value 5.
  auto modeSpin = [&](const char* tip) {
    // Four spins come from here, all with the range 0 to 100 and the same starting value. The
    // presets set the first two and leave the Model2 pair alone.
    return NewSpin(box, wxID_ANY, "4", 50, wxSP_ARROW_KEYS | wxALIGN_CENTRE_HORIZONTAL, 0, 100, 5, tip);
  };

  smoothing = field("0", "Smoothing factor");
  addRow("Smoothing:", smoothing, true);
  controlPointSpacing = field("30", "B-spline control point spacing");
  addRow("Control point spacing:", controlPointSpacing, true);
  parameterLimits = field("0.4", "Maximum movement of control points with respect to spacing");
  addRow("Parameter limits:", parameterLimits, true);
  numberOfBins = field("50", "Number of Bins");
  addRow("Number of bins:", numberOfBins, true);
  shapeModes = modeSpin("Number of shape model parameters");
  addRow("Number of shape modes:", shapeModes, true);
  densityModes = modeSpin("Number of density model parameters");
  addRow("Number of density modes:", densityModes, false);
  shapeModesModel2 = modeSpin("Number of shape model parameters");
  addRow("Number of shape modes Model2:", shapeModesModel2, true);
  densityModesModel2 = modeSpin("Number of density model parameters");
  addRow("Number of density modes Model2:", densityModesModel2, true);
  sampling = field("1", "Relative number of samples");
  addRow("Sampling:", sampling, true);
  // This member and optimizerIterations further down have captions that differ only in capitals.
  // This one starts at "100" and is changed by the presets; the other starts at "500" and is not.
  iterations = field("100", "Number of iterations");
  addRow("Number of iterations:", iterations, true);
  usePenalty = new wxCheckBox(box, wxID_ANY, "use penalty value");
  usePenalty->SetValue(true);
  SetTip(usePenalty, "use penalty value");
  addRow(nullptr, usePenalty, true);
  parametricStep = field("0.03", "Initial step size in parametric space");
  addRow("Step in parametric space:", parametricStep, true);
  // Stored as text in exponent form, so whatever reads the field has to accept "1e+7" as a number.
  // The same goes for the gradient tolerance.
  convergenceFactor = field("1e+7", nullptr);
  addRow("Convergence Factor:", convergenceFactor, true);
  gradientTolerance = field("1e-10", nullptr);
  addRow("Gradient Tolerance:", gradientTolerance, true);
  optimizerIterations = field("500", nullptr);
  addRow("Number Of Iterations:", optimizerIterations, true);
  evaluations = field("100", nullptr);
  addRow("Number Of Evaluations:", evaluations, true);
  corrections = field("50", nullptr);
  addRow("Number Of Corrections:", corrections, true);

  // Each preset button has its own id and handler. The buttons sit in the group's box, and their
  // clicks rise to the page.
  Bind(wxEVT_BUTTON, &DXAPanelSettings::OnSetDefaultParameters1, this, ID_SETTINGS_DXA_DEFAULT1);
  Bind(wxEVT_BUTTON, &DXAPanelSettings::OnSetDefaultParameters2, this, ID_SETTINGS_DXA_DEFAULT2);
  Bind(wxEVT_BUTTON, &DXAPanelSettings::OnSetDefaultParameters3, this, ID_SETTINGS_DXA_DEFAULT3);

  // Adding the group here and not where it was created places it last on the page, but it must
  // still happen before FinishPage for its rows to count in the scrollable height.
  mainSizer->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  FinishPage(this, mainSizer);
}

DXAPanelSettings::~DXAPanelSettings() = default;

// Overwrites five controls and leaves the rest of the page as the user set it. The one modes value
// goes to both the shape and the density spin, and it should stay within their range of 0 to 100.
// The other values are passed as text and shown exactly as given.
void DXAPanelSettings::ApplyPreset(const wxString& spacing, const wxString& step, const wxString& iterationCount,
                                   int modes)
{
  controlPointSpacing->SetValue(spacing);
  parametricStep->SetValue(step);
  iterations->SetValue(iterationCount);
  shapeModes->SetValue(modes);
  densityModes->SetValue(modes);
}

// Close to the state in which the page opens: spacing 30, step 0.03 and 4 modes are the same, but
// the iterations go to 50, where the page starts with 100. Pressing this button is therefore not a
// full reset.
void DXAPanelSettings::OnSetDefaultParameters1(wxCommandEvent& /*event*/)
{
  ApplyPreset("30", "0.03", "50", 4);
}

// Middle step of the series. From the first preset to the third, the spacing falls 30, 25, 20, the
// step 0.03, 0.02, 0.01 and the iterations 50, 25, 15, while the modes rise 4, 6, 8.
void DXAPanelSettings::OnSetDefaultParameters2(wxCommandEvent& /*event*/)
{
  ApplyPreset("25", "0.02", "25", 6);
}

// The last step of the series. As all three presets set the same five controls, pressing one after
// another leaves no trace of the earlier choice.
void DXAPanelSettings::OnSetDefaultParameters3(wxCommandEvent& /*event*/)
{
  ApplyPreset("20", "0.01", "15", 8);
}
