// The histology page's registration commands on the real main window: what
// they refuse, and whole runs on a tiny section stack in a temporary work
// folder. Every test restores the page, the settings and the image set.
#include "GuiHarness.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "RegistrationThreads.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Sends a button event with this id to the main window. ProcessEvent runs the handler before it
// returns, so a test can check what the command itself did before any event from its threads is
// pumped.
void Command(int id)
{
  wxCommandEvent event(wxEVT_BUTTON, id);
  gui::Frame()->GetEventHandler()->ProcessEvent(event);
}

// A stack of `count` 24 x 24 sections: a bright disc drifting one pixel to the right per section.
MyFrame::RGBImageType::Pointer DriftingDiscs(unsigned count)
{
  auto stack = MyFrame::RGBImageType::New();
  MyFrame::RGBImageType::SizeType size;
  size[0] = size[1] = 24;
  size[2] = count;
  stack->SetRegions(size);
  stack->Allocate();
  for (unsigned z = 0; z < count; ++z)
    for (unsigned y = 0; y < 24; ++y)
      for (unsigned x = 0; x < 24; ++x) {
        // The 10.0 makes the arithmetic double, so unsigned x and z cannot wrap below zero. The
        // centre lies at (10 + z, 12): section 2 has it at x = 12.
        const double dx = x - 10.0 - z, dy = y - 12.0;
        // A logistic edge around radius 5: about 213 at the centre, 130 at distance 5, falling
        // towards 40 outside. The value stays between 40 and 220, so the cast to unsigned char
        // cannot overflow.
        const double v = 40.0 + 180.0 / (1.0 + std::exp((std::sqrt(dx * dx + dy * dy) - 5.0) / 1.5));
        MyFrame::RGBPixelType p;
        p.Fill(static_cast<unsigned char>(v));
        stack->SetPixel({{x, y, z}}, p);
      }
  return stack;
}

// Fixture around the one shared main window. SetUp records what the tests change, LoadStack puts
// in a small stack with quick settings, and TearDown ends leftover threads before it puts the page
// back.
class HistologyRegistration : public ::testing::Test {
protected:
  void SetUp() override
  {
    f = gui::Frame();
    page = f->histologyPanel;
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->histologySettings, nullptr);
    // The process id keeps test processes running at the same time out of each other's folder.
    // Leftovers under the same name are removed first, because the tests check which files do and
    // do not exist.
    folder = fs::temp_directory_path() / ("vexalo_stack_registration_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (wxTextCtrl* t : Texts())
      saved.push_back(t->GetValue());
    savedLevels = page->deformableLevelsCombo->GetValue();
    savedRigidLevels = page->rigidLevelsCombo->GetValue();
    // This copies the smart pointers, not the transforms behind them. The saved ones stay
    // unchanged because LoadStack fills the page with new transforms before a test moves one.
    savedTransforms = page->sectionTransforms;
    f->outputPane->Clear();
  }
  void TearDown() override
  {
    // Threads are stopped first, as a failed ASSERT can leave a test in mid-run. The pump then
    // handles events still queued while stack and folder exist, and only after that are the count
    // and the flags reset.
    for (auto& slot : f->rigidThreads)
      f->StopThread(&slot);
    for (auto& slot : f->deformableThreads)
      f->StopThread(&slot);
    gui::Pump(30);
    f->pendingThreads = 0;
    f->rigidRegistration = false;
    f->EnableRegistrationPages(true);
    const auto texts = Texts();
    // Values go back by index, so Texts() must list the same fields in the same order as it did in
    // SetUp. ChangeValue sets them without sending a text event.
    for (size_t i = 0; i < texts.size(); ++i)
      texts[i]->ChangeValue(saved[i]);
    page->deformableLevelsCombo->SetValue(savedLevels);
    page->rigidLevelsCombo->SetValue(savedRigidLevels);
    page->sectionTransforms = savedTransforms;
    f->imageRGB = MyFrame::RGBImageType::New();
    f->mask = nullptr;
    f->colorImage = false;
    f->outputPane->Clear();
    fs::remove_all(folder);
  }

  std::vector<wxTextCtrl*> Texts() const
  {
    // A text field that a test changes has to be listed here to be restored. The combo boxes are
    // saved separately, and rigidLevels is not in the list, so the test that edits it restores it
    // itself.
    HisPanel* s = page->histologySettings;
    return {page->workFolderText, page->vectorRedText, page->vectorGreenText, page->vectorBlueText,
            page->refineSlicesText, s->radius, s->deformableLevels, s->deformableIterations, s->deformableSmoothing};
  }

  void LoadStack(unsigned count)
  {
    f->imageRGB = DriftingDiscs(count);
    f->colorImage = true;
    // The null mask makes the commands create their own for the export, which the tests check.
    f->mask = nullptr;
    page->sectionTransforms.clear();
    // One new identity transform per section keeps the transform list as long as the stack.
    for (unsigned n = 0; n < count; ++n)
      page->sectionTransforms.push_back(HistologyPanel::TransformType::New());
    page->workFolderText->ChangeValue(folder.string());
    // One level of a few iterations on a small neighbourhood: a quick run.
    HisPanel* s = page->histologySettings;
    s->radius->ChangeValue("2");
    // This field is the number of resolution levels. The page's deformableLevelsCombo is something
    // else, the number of neighbours to pair with, and each test sets it for itself.
    s->deformableLevels->ChangeValue("1");
    s->deformableIterations->ChangeValue("3");
    s->deformableSmoothing->ChangeValue("0");
  }

  // Processes events until every counted thread has reported (or a minute has passed).
  void WaitForThreads()
  {
    // Running out of time is no failure here; the loop just ends, and the caller's checks on the
    // count or the enabled page catch it. The steady clock ignores changes of the system time.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (f->pendingThreads > 0 && std::chrono::steady_clock::now() < give_up)
      gui::Pump(20);
  }

  wxString Output() const { return f->outputPane->GetValue(); }

  MyFrame* f = nullptr;
  HistologyPanel* page = nullptr;
  fs::path folder;
  std::vector<wxString> saved;
  wxString savedLevels, savedRigidLevels;
  std::vector<HistologyPanel::TransformType::Pointer> savedTransforms;
};

TEST_F(HistologyRegistration, CommandsRefuseWithoutStackFolderOrColourVector)
{
  struct Case {
    const char* what;
    bool stack;
    std::string workFolder;
    bool zeroVector;
    const char* message;
  };
  // The table is built inside the test because its paths need the folder that SetUp creates.
  const Case cases[] = {
      {"no stack", false, folder.string(), false, "No histology stack loaded"},
      {"empty folder field", true, "", false, "Choose an existing, writable work folder first"},
      {"missing folder", true, (folder / "missing").string(), false, "Choose an existing, writable work folder first"},
      {"zero vector", true, folder.string(), true, "The colour-to-grey vector must not be zero"},
  };
  for (const Case& c : cases)
    for (int id : {ID_RIGID_REGISTRATION_ALL, ID_REGISTER_HISTOLOGY_DEFORMABLY, ID_REGISTER_HISTOLOGY_SLICE_DEFORMABLY}) {
      if (c.stack)
        LoadStack(2);
      else
        f->imageRGB = nullptr;
      // This must follow LoadStack, which writes the valid folder into the field. Folder and
      // vector are set on every pass, so each case has only its own reason to be refused.
      page->workFolderText->ChangeValue(c.workFolder);
      page->vectorRedText->ChangeValue(c.zeroVector ? "0" : "0.2126");
      page->vectorGreenText->ChangeValue(c.zeroVector ? "0" : "0.7152");
      page->vectorBlueText->ChangeValue(c.zeroVector ? "0" : "0.0722");
      // Cleared on every pass, so that a message from the previous command cannot satisfy the
      // check.
      f->outputPane->Clear();
      Command(id);
      EXPECT_NE(Output().Find(c.message), wxNOT_FOUND) << c.what << " " << id;
      EXPECT_EQ(f->pendingThreads, 0) << c.what << " " << id;
      EXPECT_TRUE(page->IsEnabled()) << c.what << " " << id;
      EXPECT_FALSE(f->rigidThreads[0] || f->deformableThreads[0]) << c.what << " " << id;
      // This also shows that the "missing" folder was not created, since it would lie inside this
      // one.
      EXPECT_TRUE(fs::is_empty(folder)) << c.what << " " << id;  // nothing exported
    }
}

TEST_F(HistologyRegistration, RegisterLeavesBothFieldsOfEveryNeighbourPair)
{
  LoadStack(3);
  page->deformableLevelsCombo->SetValue("1");
  Command(ID_REGISTER_HISTOLOGY_DEFORMABLY);
  EXPECT_EQ(f->pendingThreads, 3);
  EXPECT_FALSE(page->IsEnabled());
  ASSERT_TRUE(f->mask);  // made for the export, the stack had none
  EXPECT_EQ(f->registrationInputFolder, folder.string() + "/");
  // Thirds of three sections: one fixed section per thread, all looking forward.
  for (int t = 0; t < 3; ++t) {
    // The cast gives null for an empty slot as well as for another thread type, so the ASSERT
    // covers both before the fields are read.
    auto* thread = dynamic_cast<DeformableRegistrationThread*>(f->deformableThreads[t].get());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->rangeFirst, t);
    EXPECT_EQ(thread->rangeLast, t);
    EXPECT_EQ(thread->neighbours, 1);
    EXPECT_FALSE(thread->again);
    EXPECT_EQ(thread->radius, 2);
  }
  WaitForThreads();
  EXPECT_EQ(f->pendingThreads, 0);
  EXPECT_TRUE(page->IsEnabled());
  for (const char* name : {"0.vtk", "2.mha", "1.tfm", "deformationF0M1.mha", "deformationF1M0.mha",
                           "deformationF1M2.mha", "deformationF2M1.mha", "1-2resampled.vtk"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  // Sections 0 and 2 are two apart, and with one neighbour only adjacent sections are paired.
  EXPECT_FALSE(fs::exists(folder / "deformationF0M2.mha"));
  const wxString out = Output();
  EXPECT_NE(out.Find("DeformableRegistration 0 1"), wxNOT_FOUND);
  EXPECT_NE(out.Find("DeformableRegistration 1 2"), wxNOT_FOUND);
  EXPECT_EQ(out.Find("failed"), wxNOT_FOUND);
  EXPECT_NE(out.Find("Thread Finished"), wxNOT_FOUND);
}

TEST_F(HistologyRegistration, RefineSplitsARangeAndReportsPairsItCannotRead)
{
  LoadStack(6);
  page->deformableLevelsCombo->SetValue("2");
  // Sections the stack does not have start nothing and say so.
  for (const char* beyond : {"4-6", "5-3", "9"}) {
    page->refineSlicesText->ChangeValue(beyond);
    f->outputPane->Clear();
    Command(ID_REGISTER_HISTOLOGY_SLICE_DEFORMABLY);
    EXPECT_NE(Output().Find("\"Slices:\" must name sections from 0 to 5"), wxNOT_FOUND) << beyond;
    EXPECT_EQ(f->pendingThreads, 0) << beyond;
    EXPECT_TRUE(page->IsEnabled()) << beyond;
  }
  // Sections 2 to 5 with two neighbours give five pairs: 2-3, 2-4, 3-4, 3-5 and 4-5. Both threads
  // get the whole range, and pairTable tells each which pairs are its own: three for one, two for
  // the other.
  page->refineSlicesText->ChangeValue("2-5");
  Command(ID_REGISTER_HISTOLOGY_SLICE_DEFORMABLY);
  EXPECT_EQ(f->pendingThreads, 2);
  for (int t = 0; t < 2; ++t) {
    auto* thread = dynamic_cast<DeformableRegistrationThread*>(f->deformableThreads[t].get());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->rangeFirst, 2);
    EXPECT_EQ(thread->rangeLast, 5);
    EXPECT_TRUE(thread->again);
    ASSERT_TRUE(thread->pairTable);
    EXPECT_EQ((*thread->pairTable)[2][3], t == 0 ? 1 : 0);
    EXPECT_EQ((*thread->pairTable)[3][4], t == 0 ? 0 : 1);
  }
  // Refine writes no stack: with an empty work folder every pair fails, and the pages come back.
  WaitForThreads();
  EXPECT_TRUE(page->IsEnabled());
  const wxString out = Output();
  EXPECT_NE(out.Find("DeformableRegistration 4 5"), wxNOT_FOUND);
  EXPECT_NE(out.Find("DeformableRegistration 3 5"), wxNOT_FOUND);
  EXPECT_NE(out.Find("3 of 3 pairs failed"), wxNOT_FOUND);
  EXPECT_NE(out.Find("2 of 2 pairs failed"), wxNOT_FOUND);
  EXPECT_FALSE(fs::exists(folder / "0.vtk"));
}

TEST_F(HistologyRegistration, AlignWithoutNeighboursStillReportsAndApplies)
{
  LoadStack(2);  // without a mask: an empty one is made for the export
  // Zero neighbours means no pairs at all. Both threads still start and must report, because
  // applying the transforms and enabling the page wait for them.
  page->rigidLevelsCombo->SetValue("0");
  Command(ID_RIGID_REGISTRATION_ALL);
  EXPECT_EQ(f->pendingThreads, 2);
  EXPECT_TRUE(f->rigidRegistration);
  EXPECT_NE(Output().Find("Writing images"), wxNOT_FOUND);
  EXPECT_NE(Output().Find("OnRegisterAllHistologyImagesRigidly"), wxNOT_FOUND);
  WaitForThreads();
  EXPECT_FALSE(f->rigidRegistration);
  EXPECT_NE(Output().Find("Applying rigid transformations..."), wxNOT_FOUND);
  EXPECT_TRUE(fs::exists(folder / "1.vtk"));
  EXPECT_TRUE(fs::exists(folder / "1.mha"));
  EXPECT_FALSE(fs::exists(folder / "transformationFixed0Moving1.tfm"));
  EXPECT_TRUE(page->IsEnabled());
}

TEST_F(HistologyRegistration, AlignReportsFailedPairsAndKeepsTheirSections)
{
  LoadStack(3);
  page->rigidLevelsCombo->SetValue("1");
  // No resolution level: every pair fails at once.
  HisPanel* s = page->histologySettings;
  // Restored right after the run, before the ASSERT below could leave the test early. The local
  // name hides the fixture member, which holds the value of rigidLevelsCombo instead.
  const wxString savedRigidLevels = s->rigidLevels->GetValue();
  s->rigidLevels->ChangeValue("0");
  // Section 2 was placed by hand; a failed run must not move it onto section 0.
  HistologyPanel::TransformType::OutputVectorType t;
  // A shift away from zero tells a kept transform from one reset to identity.
  t[0] = 4.0;
  t[1] = -1.0;
  page->sectionTransforms[2]->SetTranslation(t);
  Command(ID_RIGID_REGISTRATION_ALL);
  WaitForThreads();
  s->rigidLevels->ChangeValue(savedRigidLevels);
  const wxString out = Output();
  // The halves of three sections: pair 0-1 in one thread, pair 1-2 in the other.
  EXPECT_NE(out.Find("RigidRegistration: 1 of 1 pairs failed"), wxNOT_FOUND);
  // Both pairs, 0-1 and 1-2, failed and left no transform to read, hence two. Section 1 therefore
  // stays at identity and section 2 at (4, -1).
  EXPECT_NE(out.Find("2 pair transforms could not be read; those pairs were left out"), wxNOT_FOUND);
  EXPECT_NE(out.Find("Applying rigid transformations..."), wxNOT_FOUND);
  EXPECT_TRUE(page->IsEnabled());
  ASSERT_EQ(page->sectionTransforms.size(), 3u);
  EXPECT_NEAR(page->sectionTransforms[2]->GetTranslation()[0], 4.0, 1e-9);
  EXPECT_NEAR(page->sectionTransforms[2]->GetTranslation()[1], -1.0, 1e-9);
  EXPECT_NEAR(page->sectionTransforms[1]->GetTranslation()[0], 0.0, 1e-9);
}

}  // namespace
