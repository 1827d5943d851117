/*
 * The constructor lays out the page from top to bottom inside one scrolled area, stores pointers
 * to the controls that are read or changed later, and finishes with an identity transform. Presses
 * of the four landmark buttons climb to this panel, where each handler passes its button and rest
 * label to one shared toggle. The label is thus both what the user sees and the stored state.
 * DisplayTransform runs the other way, copying the transform's numbers into text fields that exist
 * from construction on.
 */
#include "RegisterPanel.h"

#include "Identifiers.h"
#include "Messages.h"
#include "MyClasses.h"
#include "PageControls.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <iostream>

namespace {

// The closing row of the align and registration groups: both hand the
// resampled image on or cancel; only the cancel tooltip tells them apart.
wxBoxSizer* NewFinishRow(wxWindow* area, const wxString& cancelTooltip)
{
  // The row has no owner until the caller adds it to a group sizer. Both groups build it with the
  // same two ids, so a handler cannot tell from the id alone which group was pressed.
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(NewPageButton(area, ID_SET_MAIN, "Set resampled as main", wxSize(140, -1),
                         "Set the resampled image as the main image"),
           0, wxLEFT, 5);
  row->Add(NewPageButton(area, ID_CANCEL_ALIGN, "Cancel", wxSize(47, -1), cancelTooltip), 0, wxLEFT, 5);
  return row;
}

// $XDG_CACHE_HOME/Vexalo/<name>, or ~/.cache/Vexalo/<name>; empty without either.
std::string UserCacheFolder(const std::string& name)
{
  // Only a value starting with "/" counts; an unset, empty or relative one falls through to HOME.
  // With XDG_CACHE_HOME "cache", HOME "/home/u" and name "registration" the result is
  // "/home/u/.cache/Vexalo/registration". The path is only composed here; no folder is created.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && *cache == '/')
    return std::string(cache) + "/Vexalo/" + name;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/')
    return std::string(home) + "/.cache/Vexalo/" + name;
  return std::string();
}

}  // namespace

wxString ToggledLandmarkLabel(const wxString& current, const wxString& restLabel)
{
  if (current == restLabel)
    return "Cancel";
  if (current == "Cancel")
    return restLabel;
  return current;
}

RegisterPanel::RegisterPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE)
{
  // An empty window with height 0, placed above the area with proportion 0, so all the height the
  // page gains goes to the area.
  auto* widthHolder = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(250, 0), wxBORDER_NONE);
  auto* area = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxSize(250, -1),
                                    wxHSCROLL | wxVSCROLL | wxBORDER_SIMPLE);
  area->SetScrollRate(10, 10);
  // The empty handler does not skip the event, which keeps wxScrolledWindow from scrolling to a
  // child whenever it takes the focus. Without it the page could jump under the user's click.
  area->Bind(wxEVT_CHILD_FOCUS, [](wxChildFocusEvent&) {});

  auto* content = new wxBoxSizer(wxHORIZONTAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  content->Add(column, 1);
  column->AddSpacer(10);
  const int centred = wxALIGN_CENTER_VERTICAL;

  // Axis alignment.
  auto* alignBox = new wxStaticBox(area, wxID_ANY, "Align with axis", wxDefaultPosition, wxSize(200, -1));
  auto* alignGroup = new wxStaticBoxSizer(alignBox, wxVERTICAL);
  auto* selectRow = new wxBoxSizer(wxHORIZONTAL);
  centerButton = NewPageButton(area, ID_ADD_CENTER_LANDMARK, "Center", wxSize(47, -1), "Select center");
  startButton = NewPageButton(area, ID_ADD_START_LANDMARK, "Start", wxSize(47, -1), "Select start");
  endButton = NewPageButton(area, ID_ADD_END_LANDMARK, "End", wxSize(47, -1), "Select end");
  selectRow->Add(NewPageLabel(area, "Select:"), 0, centred | wxLEFT, 5);
  for (wxButton* button : {centerButton, startButton, endButton})
    selectRow->Add(button, 0, wxLEFT, 5);
  alignGroup->Add(selectRow);
  auto* axisRow = new wxBoxSizer(wxHORIZONTAL);
  axisRow->Add(NewPageButton(area, ID_ALIGN_AXIS, "Align", wxSize(47, -1), "Align axis"), 0, wxLEFT, 5);
  axisRow->Add(NewPageLabel(area, "with"), 0, centred | wxLEFT, 5);
  // Created without an id of its own, so picking an axis is not tied to a handler by id. The item
  // texts are what gets read, so rewording them changes behaviour, not just looks.
  axisChoice = NewPageCombo(area, wxID_ANY, "X-axis", -1, {"X-axis", "Y-axis", "Z-axis"}, "Select axis to align with");
  axisRow->Add(axisChoice, 1, wxLEFT | wxRIGHT, 5);
  alignGroup->Add(axisRow, 0, wxEXPAND);
  alignGroup->AddSpacer(5);
  alignGroup->Add(NewFinishRow(area, "Cancel the alignment"));
  column->Add(alignGroup, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);

  // Second image.
  auto* loadRow = new wxBoxSizer(wxHORIZONTAL);
  loadRow->Add(NewPageLabel(area, "Load second:"), 0, centred | wxLEFT, 5);
  loadRow->Add(NewPageButton(area, ID_OPEN_SECOND_DICOM, "DICOM", wxSize(70, -1), "Load DICOM"), 0, wxLEFT, 9);
  loadRow->Add(NewPageButton(area, ID_OPEN_SECOND, "Other", wxSize(70, -1), "Load other"), 0, wxLEFT, 5);
  column->Add(loadRow, 0, wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);

  // Landmarks.
  auto* landmarkBox = new wxStaticBox(area, wxID_ANY, "Landmarks", wxDefaultPosition, wxSize(180, -1));
  auto* landmarkGroup = new wxStaticBoxSizer(landmarkBox, wxHORIZONTAL);
  addButton = NewPageButton(area, ID_ADD_LANDMARK, "Add", wxSize(50, -1), "Add");
  landmarkGroup->Add(addButton, 0, wxLEFT, 5);
  landmarkGroup->Add(NewPageButton(area, ID_UNDO_LANDMARKS, "Undo", wxSize(50, -1), "Undo"), 0, wxLEFT, 5);
  landmarkGroup->Add(NewPageButton(area, ID_CLEAR_LANDMARKS, "Clear", wxSize(50, -1), "Clear landmarks"), 0, wxLEFT,
                     5);
  showLandmarksCheck = NewPageCheck(area, ID_SHOW_LANDMARKS, "show", "Show landmarks", true);
  landmarkGroup->Add(showLandmarksCheck, 0, centred | wxLEFT, 5);
  column->Add(landmarkGroup, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
  column->AddSpacer(5);

  // Registration.
  auto* registerBox = new wxStaticBox(area, wxID_ANY, "Align", wxDefaultPosition, wxSize(180, -1));
  auto* registerGroup = new wxStaticBoxSizer(registerBox, wxVERTICAL);
  auto* commandRow = new wxBoxSizer(wxHORIZONTAL);
  commandRow->Add(NewPageButton(area, ID_RESAMPLE_SECOND, "Resample", wxSize(70, -1), "Resample"), 0, wxLEFT, 5);
  commandRow->Add(NewPageButton(area, ID_REGISTER_SECOND, "Register", wxSize(70, -1), "Register"), 0, wxLEFT, 5);
  commandRow->Add(NewPageButton(area, ID_REGISTER_SECOND_AGAIN, "Again", wxSize(50, -1), "Register again"), 0,
                  wxLEFT, 5);
  registerGroup->Add(commandRow);
  useMaskCheck = NewPageCheck(area, wxID_ANY, "use main mask",
                              "Use the image inside of the mask for the similarity measure", false);
  registerGroup->Add(useMaskCheck, 0, centred | wxLEFT | wxTOP, 5);
  // wxRB_GROUP opens the group, and the three radio buttons created next without it join in.
  // Creation order therefore matters: the style on a later one would split the group and allow two
  // choices at once.
  resampledRadio = new wxRadioButton(area, ID_SET_RESAMPLED, "resampled image", wxDefaultPosition, wxDefaultSize,
                                     wxRB_GROUP);
  checkerBoardRadio = new wxRadioButton(area, ID_SET_CHECKERBOARD, "checkerboard");
  differenceRadio = new wxRadioButton(area, ID_SET_DIFFERENCE, "difference");
  mergedRadio = new wxRadioButton(area, ID_SET_MERGED, "merged");
  // SetValue sends no radio event, so this initial choice runs no handler.
  resampledRadio->SetValue(true);
  for (wxRadioButton* radio : {resampledRadio, checkerBoardRadio, differenceRadio, mergedRadio})
    registerGroup->Add(radio, 0, wxLEFT, 7);
  registerGroup->AddSpacer(5);
  registerGroup->Add(NewFinishRow(area, "Cancel the registration"));
  column->Add(registerGroup, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);

  rotationStepText = new wxTextCtrl(area, wxID_ANY, "1");
  rotationStepText->Hide();
  // The loop variable is a reference to the array element; with a plain copy the pointers would be
  // lost and DisplayTransform would meet null fields. The hidden fields sit in no sizer but are
  // children of the area, which destroys them.
  for (wxTextCtrl*& field : transformFields) {
    field = new wxTextCtrl(area, wxID_ANY, "");
    field->Hide();
  }
  checkImageFolder = UserCacheFolder("registration");

  area->SetSizer(content);
  // Sets the area's virtual size from the finished content, so the scroll bars cover all of it.
  // Controls must be added before this point to be counted.
  content->FitInside(area);

  auto* pageSizer = new wxBoxSizer(wxVERTICAL);
  pageSizer->Add(widthHolder, 0);
  pageSizer->Add(area, 1, wxEXPAND);
  SetSizer(pageSizer);

  // Button events are command events and travel up from the area to this panel. These handlers do
  // not skip them, so the four presses stop here, while ids not bound here travel on to the
  // parent.
  Bind(wxEVT_BUTTON, &RegisterPanel::OnAddStartLandmark, this, ID_ADD_START_LANDMARK);
  Bind(wxEVT_BUTTON, &RegisterPanel::OnAddEndLandmark, this, ID_ADD_END_LANDMARK);
  Bind(wxEVT_BUTTON, &RegisterPanel::OnAddCenterLandmark, this, ID_ADD_CENTER_LANDMARK);
  Bind(wxEVT_BUTTON, &RegisterPanel::OnAddLandmark, this, ID_ADD_LANDMARK);

  // The text fields stay empty after this; they show the identity only once DisplayTransform is
  // called.
  registrationTransform = TransformType::New();
  registrationTransform->SetIdentity();
  pageSizer->Fit(this);
}

RegisterPanel::~RegisterPanel() = default;

void RegisterPanel::ToggleLandmarkButton(wxButton* button, const wxString& restLabel)
{
  // Only the pressed button changes, so several can read "Cancel" at once. The rest label must
  // match the constructor's text exactly: if the two differed, neither comparison would hold and
  // the press would do nothing.
  button->SetLabel(ToggledLandmarkLabel(button->GetLabel(), restLabel));
}

void RegisterPanel::OnAddLandmark(wxCommandEvent& /*event*/)
{
  ToggleLandmarkButton(addButton, "Add");
}

void RegisterPanel::OnAddCenterLandmark(wxCommandEvent& /*event*/)
{
  ToggleLandmarkButton(centerButton, "Center");
}

void RegisterPanel::OnAddStartLandmark(wxCommandEvent& /*event*/)
{
  ToggleLandmarkButton(startButton, "Start");
}

void RegisterPanel::OnAddEndLandmark(wxCommandEvent& /*event*/)
{
  ToggleLandmarkButton(endButton, "End");
}

void RegisterPanel::DisplayTransform()
{
  auto redirect = RedirectOutputTo(logTarget);
  std::cout << "DisplayTransform" << std::endl;
  const auto centre = registrationTransform->GetCenter();
  const auto translation = registrationTransform->GetTranslation();
  const auto versor = registrationTransform->GetVersor();
  // The order here fixes what each field means, and the count must stay equal to the size of
  // transformFields, which bounds the loop. The versor part is the rotation axis times the sine of
  // half the angle, not degrees: 90 degrees about z shows as 0.000000, 0.000000, 0.707107.
  const double values[9] = {centre[0],      centre[1],      centre[2],      translation[0], translation[1],
                            translation[2], versor.GetX(), versor.GetY(), versor.GetZ()};
  for (size_t i = 0; i < transformFields.size(); ++i)
    transformFields[i]->SetValue(wxString::Format("%f", values[i]));
}
