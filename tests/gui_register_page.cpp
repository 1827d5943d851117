// The Register page as start-up leaves it and its landmark placement modes.
#include "GuiHarness.h"
#include "PageChecks.h"

#include "Identifiers.h"
#include "MyClasses.h"
#include "RegisterPanel.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

RegisterPanel* Page()
{
  return gui::Frame()->registerPanel;
}

// Delivers a click directly to the button's handlers. They run before this returns, so a test can
// read the new label on the next line, and the hidden page needs neither display nor focus.
void Press(wxWindow* button)
{
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

TEST(RegisterPage, ControlsAndStartValues)
{
  RegisterPanel* page = Page();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->IsShown());
  using pagecheck::Button;
  const pagecheck::Control controls[] = {
      {page->centerButton, "Center", "Select center", nullptr, true},
      {page->startButton, "Start", "Select start", nullptr, true},
      {page->endButton, "End", "Select end", nullptr, true},
      {Button(page, ID_ALIGN_AXIS, "Align"), "Align", "Align axis", nullptr, true},
      {page->axisChoice, nullptr, "Select axis to align with", "X-axis", true},
      {Button(page, ID_OPEN_SECOND_DICOM, "DICOM"), "DICOM", "Load DICOM", nullptr, true},
      {Button(page, ID_OPEN_SECOND, "Other"), "Other", "Load other", nullptr, true},
      {page->addButton, "Add", "Add", nullptr, true},
      {Button(page, ID_UNDO_LANDMARKS, "Undo"), "Undo", "Undo", nullptr, true},
      {Button(page, ID_CLEAR_LANDMARKS, "Clear"), "Clear", "Clear landmarks", nullptr, true},
      {page->showLandmarksCheck, "show", "Show landmarks", "1", true},
      {Button(page, ID_RESAMPLE_SECOND, "Resample"), "Resample", "Resample", nullptr, true},
      {Button(page, ID_REGISTER_SECOND, "Register"), "Register", "Register", nullptr, true},
      {Button(page, ID_REGISTER_SECOND_AGAIN, "Again"), "Again", "Register again", nullptr, true},
      {page->useMaskCheck, "use main mask", "Use the image inside of the mask for the similarity measure", "0", true},
      {page->resampledRadio, "resampled image", "", "1", true},
      {page->checkerBoardRadio, "checkerboard", "", "0", true},
      {page->differenceRadio, "difference", "", "0", true},
      {page->mergedRadio, "merged", "", "0", true},
  };
  for (const pagecheck::Control& c : controls) {
    // The trace is built before pagecheck::Expect runs, so a null control has to be handled here;
    // asking it for its label would crash before the failure was reported.
    SCOPED_TRACE(c.window != nullptr ? c.window->GetLabel() + " / " + c.tooltip : wxString("missing control"));
    pagecheck::Expect(c);
  }
  // Rows that came from Button were already found by identifier. These controls were reached
  // through members, so their identifiers are compared separately.
  const std::pair<int, int> ids[] = {
      {page->centerButton->GetId(), ID_ADD_CENTER_LANDMARK}, {page->startButton->GetId(), ID_ADD_START_LANDMARK},
      {page->endButton->GetId(), ID_ADD_END_LANDMARK},       {page->addButton->GetId(), ID_ADD_LANDMARK},
      {page->showLandmarksCheck->GetId(), ID_SHOW_LANDMARKS}, {page->resampledRadio->GetId(), ID_SET_RESAMPLED},
      {page->checkerBoardRadio->GetId(), ID_SET_CHECKERBOARD}, {page->differenceRadio->GetId(), ID_SET_DIFFERENCE},
      {page->mergedRadio->GetId(), ID_SET_MERGED},
  };
  for (const auto& [actual, expected] : ids)
    EXPECT_EQ(actual, expected);
  EXPECT_EQ(pagecheck::Items(page->axisChoice), (std::vector<std::string>{"X-axis", "Y-axis", "Z-axis"}));

  // Both groups end with "Set resampled as main" and "Cancel" on the same two ids.
  const auto setMain = pagecheck::AllById(page, ID_SET_MAIN);
  // The two "Cancel" buttons share an identifier, so a handler cannot tell them apart by it. The
  // order matters below: the first belongs to the alignment group, the second to the registration
  // group.
  const auto cancel = pagecheck::AllById(page, ID_CANCEL_ALIGN);
  ASSERT_EQ(setMain.size(), 2u);
  ASSERT_EQ(cancel.size(), 2u);
  for (wxWindow* w : setMain) {
    EXPECT_EQ(w->GetLabel(), "Set resampled as main");
    EXPECT_EQ(w->GetToolTipText(), "Set the resampled image as the main image");
  }
  EXPECT_EQ(cancel[0]->GetToolTipText(), "Cancel the alignment");
  EXPECT_EQ(cancel[1]->GetToolTipText(), "Cancel the registration");

  // The links of the main window.
  EXPECT_EQ(page->logTarget, gui::Frame()->outputPane);
  EXPECT_EQ(page->registrationSettings, gui::Frame()->settings->regPanel);
  // The field exists but is hidden, so code can still read and write its text. The ASSERT comes
  // first because the next line dereferences the pointer.
  ASSERT_NE(page->rotationStepText, nullptr);
  EXPECT_FALSE(page->rotationStepText->IsShown());
}

TEST(RegisterPage, FreshTransformIsTheIdentity)
{
  // Expects the page's own start transform. The tests that swap in another one save the pointer
  // and restore it at the end, which keeps this independent of test order.
  const RegisterPanel::TransformType* t = Page()->registrationTransform;
  ASSERT_NE(t, nullptr);
  const auto matrix = t->GetMatrix();
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_DOUBLE_EQ(matrix[r][c], r == c ? 1.0 : 0.0);
    // The offset combines translation, centre and rotation. With the identity matrix the centre
    // cancels out, so zero here means no translation.
    EXPECT_DOUBLE_EQ(t->GetOffset()[r], 0.0);
  }
}

// The transform as nine numbers in hidden fields: centre, translation and the
// versor's vector part, each with six decimals.
TEST(RegisterPage, TransformDisplayShowsNineNumbers)
{
  RegisterPanel* page = Page();
  // A smart pointer, so the page's transform stays alive while the member points to the test's
  // own; a raw pointer would add no reference to keep it.
  const RegisterPanel::TransformType::Pointer saved = page->registrationTransform;
  auto identity = RegisterPanel::TransformType::New();
  page->registrationTransform = identity;
  page->DisplayTransform();
  for (wxTextCtrl* field : page->transformFields) {
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->IsShown());
    // The identity versor is (0, 0, 0) with scalar part 1. The scalar is not among the nine
    // fields, so all of them read zero.
    EXPECT_EQ(field->GetValue(), "0.000000");
  }

  // A quarter turn about z, about (1.5, -2, 3), then a shift.
  auto turned = RegisterPanel::TransformType::New();
  RegisterPanel::TransformType::InputPointType centre;
  centre[0] = 1.5, centre[1] = -2, centre[2] = 3;
  turned->SetCenter(centre);
  itk::Versor<double> quarter;
  // The vector part of a versor is the axis times the sine of half the angle: for 90 degrees about
  // z that is (0, 0, sin 45°), shown as 0.707107 in the last field.
  quarter.SetRotationAroundZ(M_PI / 2);
  turned->SetRotation(quarter);
  RegisterPanel::TransformType::OutputVectorType shift;
  // The 1e-7 is below the sixth decimal and must appear as "0.000000", not in exponent form.
  shift[0] = 4, shift[1] = -0.25, shift[2] = 1e-7;
  turned->SetTranslation(shift);
  page->registrationTransform = turned;
  int changes = 0;
  auto count = [&changes](wxCommandEvent& event) {
    ++changes;
    // Skip passes the event on, so counting it does not keep other handlers of the field from
    // running.
    event.Skip();
  };
  page->transformFields[8]->Bind(wxEVT_TEXT, count);
  // Emptied first, so the text searched for below can only come from this call.
  gui::Frame()->outputPane->Clear();
  page->DisplayTransform();
  // The lambda refers to the local counter and must be unbound before the test returns.
  page->transformFields[8]->Unbind(wxEVT_TEXT, count);
  const char* expected[9] = {"1.500000", "-2.000000", "3.000000", "4.000000", "-0.250000",
                             "0.000000", "0.000000",  "0.000000", "0.707107"};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(page->transformFields[i]->GetValue(), expected[i]) << i;
  // Set as typed text is: the field tells its listeners.
  EXPECT_EQ(changes, 1);
  EXPECT_NE(gui::Frame()->outputPane->GetValue().Find("DisplayTransform"), wxNOT_FOUND);
  page->registrationTransform = saved;
}

// The label is the visible state of a mode: "Cancel" while armed, the button's own name otherwise.
// Each button is pressed an even number of times, so the page ends as it began.
TEST(RegisterPage, LandmarkButtonsArmAndDisarmIndependently)
{
  RegisterPanel* page = Page();
  Press(page->addButton);
  EXPECT_EQ(page->addButton->GetLabel(), "Cancel");
  Press(page->addButton);
  EXPECT_EQ(page->addButton->GetLabel(), "Add");

  // Several modes can be armed at once; each button changes only itself.
  Press(page->centerButton);
  Press(page->startButton);
  EXPECT_EQ(page->centerButton->GetLabel(), "Cancel");
  EXPECT_EQ(page->startButton->GetLabel(), "Cancel");
  EXPECT_EQ(page->endButton->GetLabel(), "End");
  EXPECT_EQ(page->addButton->GetLabel(), "Add");
  Press(page->endButton);
  EXPECT_EQ(page->endButton->GetLabel(), "Cancel");
  for (wxButton* button : {page->centerButton, page->startButton, page->endButton})
    Press(button);
  EXPECT_EQ(page->centerButton->GetLabel(), "Center");
  EXPECT_EQ(page->startButton->GetLabel(), "Start");
  EXPECT_EQ(page->endButton->GetLabel(), "End");
}

TEST(RegisterPage, DisplayRadiosFormOneGroup)
{
  RegisterPanel* page = Page();
  // SetValue on a radio button sends no event, so this tests the grouping alone and runs no
  // display handler.
  page->differenceRadio->SetValue(true);
  EXPECT_FALSE(page->resampledRadio->GetValue());
  EXPECT_FALSE(page->checkerBoardRadio->GetValue());
  // Selects the start choice again, which ControlsAndStartValues expects to find set.
  page->resampledRadio->SetValue(true);
  EXPECT_FALSE(page->differenceRadio->GetValue());
}

// The newer-framework rigid registration run from the page: its lines reach
// the output pane while it runs, and the two check images land in the page's
// folder, which it makes when missing.
TEST(RegisterPage, RigidV4RunLogsToThePaneAndWritesTheCheckImages)
{
  RegisterPanel* page = Page();
  using Volume = itk::Image<float, 3>;
  // A smooth bright spot centred at (cx, 12, 13), falling from 1000 at its centre towards 100. The
  // factor 0.5 stretches it along y so it is not a sphere. The two images differ by half a voxel
  // in x, a small shift for the registration to recover.
  auto blob = [](double cx) {
    auto image = Volume::New();
    image->SetRegions(Volume::RegionType(Volume::SizeType{{24, 24, 24}}));
    image->Allocate();
    for (unsigned z = 0; z < 24; ++z)
      for (unsigned y = 0; y < 24; ++y)
        for (unsigned x = 0; x < 24; ++x) {
          const double r2 = (x - cx) * (x - cx) + 0.5 * (y - 12.0) * (y - 12.0) + (z - 13.0) * (z - 13.0);
          image->SetPixel({{x, y, z}}, static_cast<float>(100 + 900 * std::exp(-r2 / 30.0)));
        }
    return image;
  };
  auto fixed = blob(10.0), moving = blob(10.5);
  const RegisterPanel::TransformType::Pointer saved = page->registrationTransform;
  const std::string savedFolder = page->checkImageFolder;
  page->registrationTransform = RegisterPanel::TransformType::New();
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/vexalo-register-page-XXXXXX";
  const std::string root = mkdtemp(pattern);
  page->checkImageFolder = root + "/checks";
  gui::Frame()->outputPane->Clear();
  std::string error;
  EXPECT_TRUE(page->RegisterRigidv4(fixed, moving, nullptr, error)) << error;
  // Read straight after the call with no event pumping in between, so the lines must already be in
  // the pane when the run returns.
  const wxString pane = gui::Frame()->outputPane->GetValue();
  EXPECT_NE(pane.Find("Starting registration"), wxNOT_FOUND);
  EXPECT_NE(pane.Find("]   0\n"), wxNOT_FOUND) << pane;
  EXPECT_NE(pane.Find(" Metric value  = "), wxNOT_FOUND);
  for (const char* name : {"/checks/rigid-v4-forward.vtk", "/checks/rigid-v4-inverse.vtk"})
    EXPECT_TRUE(wxFileExists(root + name)) << name;
  // The checks above are EXPECTs, which do not end the test, so the folder is removed and the
  // page's own folder and transform come back even after a failed run.
  wxFileName::Rmdir(root, wxPATH_RMDIR_RECURSIVE);
  page->checkImageFolder = savedFolder;
  page->registrationTransform = saved;
}

}  // namespace
