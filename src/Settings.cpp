// The settings window: page list, page switching, hide-on-close, the frame
// stage of the relays and the restore-defaults table.
#include "Settings.h"

#include "Identifiers.h"
#include "MyClasses.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Both stages of the relays end here. A commit on the View page runs a VolPanel handler, which
// posts to the page area; that event rises to the Settings handler bound to its type and id, which
// posts again, this time to the main window. Type and id must match the binding at each stage, or
// the chain stops without a message.
void PostSettingsEvent(wxWindow* target, wxEventType type, int id)
{
  // A missing target, or one already being destroyed, drops the event silently, so callers need no
  // check of their own.
  if (target == nullptr || target->IsBeingDeleted())
    return;
  if (type == wxEVT_SPINCTRL) {
    wxSpinEvent event(type, id);
    target->GetEventHandler()->AddPendingEvent(event);
    return;
  }
  wxCommandEvent event(type, id);
  // The queue keeps a clone, so the local event may go out of scope at once.
  target->GetEventHandler()->AddPendingEvent(event);
}

// Builds every page up front, so the page pointers are valid from construction on and tools can
// read a page that was never shown. The frame has no parent window and no resize border.
Settings::Settings(const wxString& title, wxFrame* mainFrame)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(600, 500),
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxSTAY_ON_TOP),
      mainFrame(mainFrame)
{
  pageArea = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* vertical = new wxBoxSizer(wxVERTICAL);
  pageSizer = new wxBoxSizer(wxHORIZONTAL);

  auto* done = new wxButton(pageArea, ID_SETTINGS_DONE, "Done", wxDefaultPosition, wxSize(75, 26));
  done->SetToolTip(wxGetTranslation("Close window"));
  // Bound on the frame, not the button: command events rise from the control through pageArea to
  // here. The relay bindings below rely on the same path.
  Bind(wxEVT_BUTTON, &Settings::OnClosePressed, this, ID_SETTINGS_DONE);
  Bind(wxEVT_BUTTON, &Settings::OnRestoreDefaults, this, ID_SETTINGS_RESTORE_DEFAULTS);

  pageList = new wxListBox(pageArea, ID_SETTINGS_PAGE_LIST, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                           wxLB_SINGLE);
  // These strings are passed unchanged to PageNamed, so each must match a name in its table
  // exactly. Pages without an entry here can be reached only through ShowPage.
  pageList->Append("View");
  pageList->Append("Process");
  pageList->Append("Segment");
  pageList->SetSelection(0);
  pageSizer->Add(pageList, 1, wxEXPAND | wxALL, 10);

  // Hidden pages take no room in the row, so it shows the list and the one
  // visible page.
  const int pageFlags = wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT;
  // Proportion 0 keeps a page at its own width, while the list, with proportion 1, takes the rest
  // of the row.
  auto addHidden = [&](wxScrolledWindow* page) {
    page->Hide();
    pageSizer->Add(page, 0, pageFlags, 10);
  };
  segPanel = new SegPanel(pageArea);
  addHidden(segPanel);
  aiPanel = new AIPanel(pageArea);
  addHidden(aiPanel);
  regPanel = new RegPanel(pageArea);
  addHidden(regPanel);
  qctPanel = new QCTPanelSettings(pageArea);
  addHidden(qctPanel);
  hisPanel = new HisPanel(pageArea);
  addHidden(hisPanel);
  hisPanel2D = new HisPanel2D(pageArea);
  addHidden(hisPanel2D);
  measuringPanel = new MeasuringPanel(pageArea);
  addHidden(measuringPanel);
  gptPanel = new GPTPanel(pageArea);
  addHidden(gptPanel);
  // The one page not hidden. It must agree with the list's initial selection, because SetSelection
  // sends no event and so switches no page.
  volPanel = new VolPanel(pageArea);
  pageSizer->Add(volPanel, 0, pageFlags, 10);

  vertical->Add(pageSizer, 1, wxEXPAND, 0);
  auto* buttonRow = new wxFlexGridSizer(0, 5, 0, 0);
  // The first column takes the spare width, which keeps "Done" at the left and moves the note to
  // the right.
  buttonRow->AddGrowableCol(0);
  buttonRow->Add(done);
  // No file keeps these values: a user who tunes them must know the next run starts afresh.
  buttonRow->Add(new wxStaticText(pageArea, wxID_ANY,
                                  "Settings last for this run only: the next run starts with the defaults."),
                 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
  vertical->Add(buttonRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  pageArea->SetSizer(vertical);

  Centre(wxBOTH);

  Bind(wxEVT_LISTBOX_DCLICK, &Settings::OnClick, this);
  Bind(wxEVT_LISTBOX, &Settings::OnClick, this);
  Bind(wxEVT_CLOSE_WINDOW, &Settings::OnClose, this);

  // Volume rendering has a separate id for its button, its fields and its tick boxes, but all
  // three lead to one handler. Mesh rendering below does it the other way round: one id, told
  // apart by event type.
  Bind(wxEVT_BUTTON, &Settings::OnRefreshVolumeRendering, this, ID_SETTINGS_VOLUME_RENDERING);
  Bind(wxEVT_TEXT_ENTER, &Settings::OnRefreshVolumeRendering, this, ID_SETTINGS_VOLUME_RENDERING_FIELD);
  Bind(wxEVT_CHECKBOX, &Settings::OnRefreshVolumeRendering, this, ID_SETTINGS_VOLUME_RENDERING_CHECK);
  Bind(wxEVT_COMBOBOX, &Settings::OnSetProjection, this, ID_SETTINGS_PROJECTION);
  Bind(wxEVT_SPINCTRL, &Settings::OnChangeLineThickness, this, ID_SETTINGS_LINE_THICKNESS);
  Bind(wxEVT_BUTTON, &Settings::OnRefreshMeshRendering, this, ID_SETTINGS_MESH_RENDERING);
  Bind(wxEVT_CHECKBOX, &Settings::OnRefreshMeshRendering, this, ID_SETTINGS_MESH_RENDERING);
  Bind(wxEVT_TEXT_ENTER, &Settings::OnRefreshMeshRendering, this, ID_SETTINGS_MESH_RENDERING);
  Bind(wxEVT_CHECKBOX, &Settings::OnRefreshRenderingParameters, this, ID_SETTINGS_RENDERING_PARAMETERS);
  Bind(wxEVT_TEXT_ENTER, &Settings::OnRefreshRenderingParameters, this, ID_SETTINGS_RENDERING_PARAMETERS);
  Bind(wxEVT_TEXT_ENTER, &Settings::OnSetDOF, this, ID_SETTINGS_DOF);
}

Settings::~Settings() = default;

wxScrolledWindow* Settings::PageNamed(const wxString& name) const
{
  const std::pair<const char*, wxScrolledWindow*> pages[] = {
      {"View", volPanel},           {"Process", qctPanel},          {"Segment", segPanel},
      {"Registration", regPanel},   {"3D Histology", hisPanel},     {"2D Histology", hisPanel2D},
      {"AI tools", aiPanel},        {"Measure", measuringPanel},    {"Chat", gptPanel},
  };
  for (const auto& page : pages)
    if (name == page.first)
      return page.second;
  return nullptr;
}

// Looks the name up before touching a page, which is why an unknown name leaves the display as it
// was. It neither moves the list's selection nor lays out the row; OnClick does the layout
// afterwards.
bool Settings::ShowPage(const wxString& name)
{
  wxScrolledWindow* chosen = PageNamed(name);
  if (chosen == nullptr)
    return false;
  // Holds the same nine pages as PageNamed's table. A page added there but not here would never be
  // shown or hidden by this loop.
  for (wxScrolledWindow* page : std::initializer_list<wxScrolledWindow*>{
           segPanel, aiPanel, regPanel, qctPanel, hisPanel, hisPanel2D, measuringPanel, gptPanel, volPanel})
    page->Show(page == chosen);
  return true;
}

void Settings::RefreshLayout()
{
  Refresh(true);
  Update();
  Layout();
  // The row belongs to pageArea, whose size need not change when pages are swapped, so it is laid
  // out explicitly to close the gap of the hidden page.
  pageSizer->Layout();
}

void Settings::OnClick(wxCommandEvent& /*event*/)
{
  const int selection = pageList->GetSelection();
  // With nothing selected the current page stays, and only the layout is redone.
  if (selection != wxNOT_FOUND)
    ShowPage(pageList->GetString(selection));
  RefreshLayout();
}

// The event is not skipped, which keeps the default close handling from destroying the frame and
// leaving the page pointers dangling.
void Settings::OnClose(wxCloseEvent& /*event*/)
{
  // The window lives for the whole run; the main window destroys it.
  Show(false);
}

void Settings::OnClosePressed(wxCommandEvent& /*event*/)
{
  // Goes through OnClose, so "Done" and the title bar's close box both just hide the window.
  Close(true);
}

// Goes by the list's selection, not by which page is visible, and sets only the controls named in
// the matching branch; the others keep their values. No selection gives an empty name, which
// matches no branch.
void Settings::OnRestoreDefaults(wxCommandEvent& /*event*/)
{
  const int selection = pageList->GetSelection();
  const wxString name = selection != wxNOT_FOUND ? pageList->GetString(selection) : wxString();
  if (name == "Process") {
    qctPanel->direction->SetValue("3D");
    qctPanel->replacementValue->SetValue("0");
    qctPanel->replacementColour->SetColour(wxColour(255, 255, 255));
  } else if (name == "Segment") {
    segPanel->lineThickness->SetValue("2");
    segPanel->delineateSmoothing->SetValue("2");
    segPanel->direction->SetValue("3D");
    segPanel->useWindowedSinc->SetValue(false);
    segPanel->smoothBoundaries->SetValue(true);
    segPanel->keepBoundaryVertices->SetValue(true);
    segPanel->relaxationFactor->SetValue("1.0");
    segPanel->offsetX->SetValue("0");
    segPanel->offsetY->SetValue("0");
    segPanel->offsetZ->SetValue("0");
  } else if (name == "View") {
    // SetValue on a text field raises no Enter event, so the Enter relays do not fire for these; a
    // tool sees the new text when it next reads the field.
    volPanel->viewAngle->SetValue("30");
    volPanel->projection->SetValue("Perspective");
    volPanel->ambient->SetValue("0.1");
    volPanel->diffuse->SetValue("1");
    volPanel->specular->SetValue("0.5");
    volPanel->specularPower->SetValue("50");
    volPanel->opacityUnitDistance->SetValue("1");
    volPanel->opacity->SetValue("0.5");
    volPanel->rangeMin->SetValue("0");
    volPanel->rangeMax->SetValue("1");
    volPanel->singleColour->SetColour(wxColour(0, 0, 0));
    volPanel->twoToneFrom->SetColour(wxColour(255, 128, 0));
    volPanel->twoToneTo->SetColour(wxColour(0, 128, 255));
    volPanel->lightIntensity->SetValue("1");
  } else if (name == "AI tools") {
    aiPanel->useGPU->SetValue(true);
  }
  RefreshLayout();
}

void Settings::RelayToMainFrame(wxEventType type, int id)
{
  PostSettingsEvent(mainFrame, type, id);
}

// Button, Enter and tick all leave as one button event, so the main window needs a single binding
// for them.
void Settings::OnRefreshVolumeRendering(wxCommandEvent& /*event*/)
{
  RelayToMainFrame(wxEVT_BUTTON, ID_SETTINGS_VOLUME_RENDERING);
}

void Settings::OnSetProjection(wxCommandEvent& /*event*/)
{
  // The fresh event carries no selected text; the receiver has to read the projection control.
  RelayToMainFrame(wxEVT_COMBOBOX, ID_SETTINGS_PROJECTION);
}

void Settings::OnChangeLineThickness(wxCommandEvent& /*event*/)
{
  RelayToMainFrame(wxEVT_SPINCTRL, ID_SETTINGS_LINE_THICKNESS);
}

void Settings::OnRefreshMeshRendering(wxCommandEvent& /*event*/)
{
  RelayToMainFrame(wxEVT_BUTTON, ID_SETTINGS_MESH_RENDERING);
}

void Settings::OnRefreshRenderingParameters(wxCommandEvent& /*event*/)
{
  // Sent as a tick even when Enter caused it, and with no checked state set, so the receiver must
  // ask the controls and not the event.
  RelayToMainFrame(wxEVT_CHECKBOX, ID_SETTINGS_RENDERING_PARAMETERS);
}

void Settings::OnSetDOF(wxCommandEvent& /*event*/)
{
  RelayToMainFrame(wxEVT_TEXT_ENTER, ID_SETTINGS_DOF);
}

// ---------------------------------------------------------------------------
// Page stage of the relays. The fresh events go to the page area, never to
// the page, so they rise to the settings window without passing these
// handlers again.

void VolPanel::OnRefreshVolumeRendering(wxCommandEvent& /*event*/)
{
  // The control's own event is not skipped and ends here; if it rose as well, the main window
  // could be told twice of one commit.
  PostSettingsEvent(parentPanel, wxEVT_BUTTON, ID_SETTINGS_VOLUME_RENDERING);
}

void VolPanel::OnSetProjection(wxCommandEvent& /*event*/)
{
  PostSettingsEvent(parentPanel, wxEVT_COMBOBOX, ID_SETTINGS_PROJECTION);
}

void VolPanel::OnRefreshMeshRendering(wxCommandEvent& /*event*/)
{
  PostSettingsEvent(parentPanel, wxEVT_BUTTON, ID_SETTINGS_MESH_RENDERING);
}

void VolPanel::OnRefreshRenderingParameters(wxCommandEvent& /*event*/)
{
  // Enter and tick are merged into the checkbox kind already at this stage, so the frame's Enter
  // binding for this id is not used by this path.
  PostSettingsEvent(parentPanel, wxEVT_CHECKBOX, ID_SETTINGS_RENDERING_PARAMETERS);
}

void VolPanel::OnSetDOF(wxCommandEvent& /*event*/)
{
  // Keeps the Enter type, since the frame binds this id for wxEVT_TEXT_ENTER alone.
  PostSettingsEvent(parentPanel, wxEVT_TEXT_ENTER, ID_SETTINGS_DOF);
}

void SegPanel::OnChangeLineThickness(wxCommandEvent& /*event*/)
{
  PostSettingsEvent(parentPanel, wxEVT_SPINCTRL, ID_SETTINGS_LINE_THICKNESS);
}
