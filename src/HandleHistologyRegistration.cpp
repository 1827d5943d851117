// The histology page's registration commands: they export the section stack
// into the work folder, hand the pairs to worker threads and return; the
// threads report through queued events (WorkerThread.cpp).

#include "Vexalo.h"
#include "CommandGateWindow.h"

#include "HistologyPanel.h"
#include "MeasurePanel.h"
#include "MyClasses.h"
#include "PageControls.h"
#include "QCTPanel.h"
#include "RegisterPanel.h"
#include "RegistrationThreads.h"
#include "SectionImages.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "StackRegistrationPlan.h"
#include "TextNumbers.h"

#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <initializer_list>
#include <system_error>

namespace {

// A missing field reads as 0, so a caller can't tell it from a field that holds 0.
long IntegerOf(const wxTextCtrl* field)
{
  return field != nullptr ? ReadInteger(Utf8Of(field->GetValue())) : 0;
}

double DecimalOf(const wxTextCtrl* field)
{
  return field != nullptr ? ReadDecimal(Utf8Of(field->GetValue())) : 0.0;
}

struct ColourVector {
  float red, green, blue;
};

// The page must not be null; its three fields may be, and then count as 0. The values are read
// afresh at each call, so a handler gets the vector that StackRegistrationFolder accepted only
// because both reads happen within one command on the GUI thread.
ColourVector VectorFields(const HistologyPanel* page)
{
  return {static_cast<float>(DecimalOf(page->vectorRedText)), static_cast<float>(DecimalOf(page->vectorGreenText)),
          static_cast<float>(DecimalOf(page->vectorBlueText))};
}

// The section count is the size along z. The stack must exist, which StackRegistrationFolder(true)
// has checked before the handlers get here.
int SectionCountOf(const MyFrame::RGBImageType* colour)
{
  return static_cast<int>(colour->GetLargestPossibleRegion().GetSize()[2]);
}

}  // namespace

// Locks or frees the window's access to the stack for the length of a pass. Every call with false
// must be matched by one with true, or the "stack" hold and the greyed pages and menus remain. The
// denoising command uses the same pair.
void MyFrame::EnableRegistrationPages(bool enable)
{
  if (enable)
    TheCommandGate().Release("stack");
  else
    TheCommandGate().Hold("stack", CommandGate::Scope::StackReaders, "a pass works on the histology stack");
  for (wxWindow* page : std::initializer_list<wxWindow*>{histologyPanel, processPanel, segmentPanel, registerPanel,
                                                         measurePanel})
    if (page != nullptr)
      page->Enable(enable);
  if (wxMenuBar* bar = GetMenuBar())
    for (const char* title : {"File", "Edit"}) {
      // FindMenu reports a missing title as wxNOT_FOUND, a negative value; cast to size_t it would
      // become a huge index, so such a menu is passed over.
      const int menu = bar->FindMenu(title);
      if (menu != wxNOT_FOUND)
        bar->EnableTop(static_cast<size_t>(menu), enable);
    }
}

// Gathers the checks the registration commands share and returns the work folder, or an empty
// string as the refusal. Callers run it before they change any state, so they can simply return;
// the reason has been printed by then, except when there is no histology page. With needStack
// false only the check for a stack is left out.
std::string MyFrame::StackRegistrationFolder(bool needStack)
{
  if (histologyPanel == nullptr)
    return "";
  if (needStack && !imageRGB) {
    Print("", "", "No histology stack loaded", -1);
    return "";
  }
  // Every file of a run is written there: never a guessed or unwritable place.
  const std::string folder = UsableWorkFolder(TextOfField(histologyPanel->workFolderText));
  if (folder.empty()) {
    Print("", "", kWorkFolderRefusal, -1);
    return "";
  }
  const ColourVector v = VectorFields(histologyPanel);
  if (!UsableColourVector(v.red, v.green, v.blue)) {
    Print("", "", "The colour-to-grey vector must not be zero", -1);
    return "";
  }
  return folder;
}

// Each pair names the member that is to own a thread and the thread itself. Ownership passes to
// the member before Start, so a running thread never depends on the local vector. False does not
// mean that nothing runs: threads started before the failure carry on. With three planned and the
// second failing, one has started, pendingThreads drops from 3 to 1 and the pages stay disabled.
bool MyFrame::StartRegistrationThreads(
    std::vector<std::pair<std::unique_ptr<WorkerThread>*, std::unique_ptr<WorkerThread>>> threads, bool printFailure)
{
  const int planned = static_cast<int>(threads.size());
  pendingThreads = planned;
  int started = 0;
  for (auto& [slot, thread] : threads) {
    *slot = std::move(thread);
    try {
      (*slot)->Start();
    } catch (const std::system_error&) {
      // The member must not keep a thread that never ran. The threads after this one are still in
      // the vector and are destroyed with it.
      slot->reset();
      break;
    }
    ++started;
  }
  if (started == planned)
    return true;
  // The threads that never started send no finished event.
  pendingThreads -= planned - started;
  // Cleared even when one thread did start, so a partly started run is no longer marked as rigid.
  rigidRegistration = false;
  // Pages come back here only when no thread runs; otherwise a running pass would lose its lock on
  // the stack.
  if (pendingThreads <= 0) {
    pendingThreads = 0;
    EnableRegistrationPages(true);
  }
  const wxString text = wxGetTranslation("Couldn't create thread!");
  if (printFailure)
    Print("", "", text, -1);
  // A message box handles events while it is open, finished events of started threads included, so
  // the count and the pages have to be settled before this line.
  wxMessageBox(text, "Message", wxOK | wxCENTRE);
  return false;
}

// Exports the sections on the GUI thread, then splits the stack between two threads. Everything
// that can refuse the run comes before the pages are disabled, so the early returns have nothing
// to undo.
void MyFrame::OnRigidRegistrationAllHistologyImages(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  const std::string folder = StackRegistrationFolder(true);
  if (folder.empty())
    return;
  registrationOutputFolder = registrationInputFolder = folder;
  Print("", "", "Writing images", -1);
  // The export writes a mask file per section; without a mask every pixel takes part.
  if (!mask)
    MakeEmptyMask();
  // The mask is tested again because MakeEmptyMask may have left none.
  if (!mask || !histologyPanel->WriteSlicesRGB(wxString::FromUTF8(registrationInputFolder), imageRGB, mask)) {
    Print("", "", "The sections could not be written into the work folder", -1);
    return;
  }
  BindWorkerThreadEvents();
  Print("", "", "OnRegisterAllHistologyImagesRigidly", -1);
  EnableRegistrationPages(false);

  HisPanel* settingsPage = histologyPanel->histologySettings;
  const ColourVector v = VectorFields(histologyPanel);
  const int count = SectionCountOf(imageRGB);
  std::vector<std::pair<std::unique_ptr<WorkerThread>*, std::unique_ptr<WorkerThread>>> threads;
  const auto halves = RigidHalves(count);
  for (int t = 0; t < 2; ++t) {
    auto thread = std::make_unique<RigidRegistrationThread>(guiLink);
    thread->outputPane = outputPane;
    thread->rangeBegin = halves[t].first;
    // The half's last section is included, while rangeEnd lies one past it: a half from 0 to 4
    // gives rangeBegin 0 and rangeEnd 5.
    thread->rangeEnd = halves[t].last + 1;
    // Without a settings page the thread keeps its own starting values; a page that lacks one
    // field sets that value to 0 instead.
    if (settingsPage != nullptr) {
      thread->levels = static_cast<int>(IntegerOf(settingsPage->rigidLevels));
      thread->smoothingSigma = static_cast<float>(DecimalOf(settingsPage->rigidSmoothing));
      thread->iterations = static_cast<int>(IntegerOf(settingsPage->rigidIterations));
      thread->learningRate = static_cast<float>(DecimalOf(settingsPage->learningRate));
      thread->minimumStepLength = static_cast<float>(DecimalOf(settingsPage->minStepLength));
    }
    // Despite its name this combo box sets the neighbours; the levels come from the settings page.
    thread->neighbours = static_cast<int>(ReadInteger(Utf8Of(histologyPanel->rigidLevelsCombo->GetValue())));
    thread->sectionCount = count;
    thread->overwrite = histologyPanel->overwriteCheck->GetValue();
    thread->outputFolder = registrationOutputFolder;
    thread->inputFolder = registrationInputFolder;
    thread->weightRed = v.red;
    thread->weightGreen = v.green;
    thread->weightBlue = v.blue;
    threads.emplace_back(&rigidThreads[t], std::move(thread));
  }
  // Set before the start, because a failed start clears it again; setting it afterwards would undo
  // that.
  rigidRegistration = true;
  // True means that both threads were started, not that the registration has ended.
  if (StartRegistrationThreads(std::move(threads), true))
    Print("", "", "Done", -1);
}

void MyFrame::OnApplyRigidRegistrations(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  Print("", "", "Applying rigid transformations...", -1);
  ApplyRigidRegistrations();
}

namespace {

// The values that every deformable thread of a command gets.
void FillDeformableThread(DeformableRegistrationThread& thread, const HistologyPanel* page,
                          const MyFrame::RGBImageType* colour, const std::string& folder)
{
  const HisPanel* settingsPage = page->histologySettings;
  if (settingsPage != nullptr) {
    thread.radius = static_cast<int>(IntegerOf(settingsPage->radius));
    thread.levels = static_cast<int>(IntegerOf(settingsPage->deformableLevels));
    thread.smoothingSigma = static_cast<float>(DecimalOf(settingsPage->deformableSmoothing));
    thread.iterations = static_cast<int>(IntegerOf(settingsPage->deformableIterations));
    // Whole numbers: "2.5" gives 2.
    thread.updateFieldVariance = static_cast<float>(IntegerOf(settingsPage->updateFieldVariance));
    thread.totalFieldVariance = static_cast<float>(IntegerOf(settingsPage->totalFieldVariance));
  }
  // Only the x spacing is handed over.
  thread.spacing = static_cast<float>(colour->GetSpacing()[0]);
  // As in the rigid command, the combo box named for levels sets the neighbours.
  thread.neighbours = static_cast<int>(ReadInteger(Utf8Of(page->deformableLevelsCombo->GetValue())));
  thread.sectionCount = SectionCountOf(colour);
  thread.overwrite = page->overwriteCheck->GetValue();
  const ColourVector v = VectorFields(page);
  thread.weightRed = v.red;
  thread.weightGreen = v.green;
  thread.weightBlue = v.blue;
  thread.folder = folder;
}

}  // namespace

// Registers the whole stack in three threads, one for each third of the sections.
void MyFrame::OnRegisterHistologyImagesDeformably(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  const std::string folder = StackRegistrationFolder(true);
  if (folder.empty())
    return;
  const int count = SectionCountOf(imageRGB);
  // The pair tables have a fixed size, so a larger stack is refused before anything is exported;
  // exactly kTableSize sections still pass.
  if (count > DeformableRegistrationThread::kTableSize) {
    Print("", "", wxString::Format("A stack of more than %d sections cannot be registered deformably",
                                   DeformableRegistrationThread::kTableSize),
          -1);
    return;
  }
  // Only a missing mask is made; a hidden one is the user's and stays.
  if (!mask)
    MakeEmptyMask();
  registrationOutputFolder = registrationInputFolder = folder;
  if (!mask || !histologyPanel->WriteSlicesRGB(wxString::FromUTF8(registrationInputFolder), imageRGB, mask)) {
    Print("", "", "The sections could not be written into the work folder", -1);
    return;
  }
  BindWorkerThreadEvents();
  rigidRegistration = false;
  EnableRegistrationPages(false);

  // All three threads read one table of every pair.
  const auto pairTableA = std::make_shared<DeformableRegistrationThread::PairTable>();
  // The table is filled before any thread starts. The threads hold it as const and share its
  // ownership, so they need no lock and it lives until the last of them lets go.
  MarkAllPairs(*pairTableA);
  std::vector<std::pair<std::unique_ptr<WorkerThread>*, std::unique_ptr<WorkerThread>>> threads;
  const auto thirds = DeformableThirds(count);
  for (int t = 0; t < 3; ++t) {
    auto thread = std::make_unique<DeformableRegistrationThread>(guiLink);
    FillDeformableThread(*thread, histologyPanel, imageRGB, registrationInputFolder);
    thread->rangeFirst = thirds[t].first;
    // Unlike rangeEnd of the rigid threads, rangeLast is itself part of the range.
    thread->rangeLast = thirds[t].last;
    thread->pairTable = pairTableA;
    thread->again = false;
    threads.emplace_back(&deformableThreads[t], std::move(thread));
  }
  // The result can be ignored: a failure has already been shown in the message box and the state
  // put right.
  StartRegistrationThreads(std::move(threads), false);
}

// Registers chosen sections again, with two threads. It does not export the stack first, so the
// work folder must already hold the section files.
void MyFrame::OnRegisterHistologyImageDeformably(wxCommandEvent& /*event*/)
{
  wxBusyCursor busy;
  const std::string folder = StackRegistrationFolder(true);
  if (folder.empty())
    return;
  const RefineSlices slices = ParseRefineSlices(Utf8Of(histologyPanel->refineSlicesText->GetValue()));
  // Sections the stack or the pair tables do not have would register nothing
  // without a word.
  const long lastSection = std::min(SectionCountOf(imageRGB), DeformableRegistrationThread::kTableSize) - 1;
  // Refuses negative, reversed and too high numbers. With 40 sections, and tables at least that
  // large, 39 is the last one accepted.
  if (slices.first < 0 || slices.last < slices.first || slices.last > lastSection) {
    Print("", "", wxString::Format("\"Slices:\" must name sections from 0 to %ld", lastSection), -1);
    return;
  }
  const int first = static_cast<int>(slices.first), last = static_cast<int>(slices.last);
  registrationOutputFolder = registrationInputFolder = folder;
  BindWorkerThreadEvents();
  rigidRegistration = false;
  EnableRegistrationPages(false);

  // Every run gets new tables; running threads keep theirs.
  const auto pairTableA = std::make_shared<DeformableRegistrationThread::PairTable>();
  std::array<std::shared_ptr<const DeformableRegistrationThread::PairTable>, 2> tables;
  std::array<int, 2> neighbourSign{{1, 1}};
  if (slices.rangeForm) {
    const auto pairTableB = std::make_shared<DeformableRegistrationThread::PairTable>();
    // In the range form each thread gets a table of its own and both keep the positive sign.
    MarkRangePairs(*pairTableA, *pairTableB, first, last);
    tables = {{pairTableA, pairTableB}};
  } else {
    // Both threads read one table of every pair, one looking forward, one backward.
    MarkAllPairs(*pairTableA);
    tables = {{pairTableA, pairTableA}};
    neighbourSign[1] = -1;  // the second thread looks backward
  }
  std::vector<std::pair<std::unique_ptr<WorkerThread>*, std::unique_ptr<WorkerThread>>> threads;
  for (int t = 0; t < 2; ++t) {
    auto thread = std::make_unique<DeformableRegistrationThread>(guiLink);
    FillDeformableThread(*thread, histologyPanel, imageRGB, registrationInputFolder);
    // Both threads get the full range; the table or the sign of neighbours is what sets their work
    // apart.
    thread->rangeFirst = first;
    thread->rangeLast = last;
    // Has to follow FillDeformableThread, which sets neighbours from the page. A choice of 3
    // becomes 3 and -3 when the slices are not given as a range.
    thread->neighbours *= neighbourSign[t];
    thread->pairTable = tables[t];
    thread->again = true;
    threads.emplace_back(&deformableThreads[t], std::move(thread));
  }
  StartRegistrationThreads(std::move(threads), false);
}
