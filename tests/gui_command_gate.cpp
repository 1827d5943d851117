// The command gate through the real roads into the main window: the key
// filter, the menus (the road of their accelerators) and a drop, while one of
// the program's own dialogs waits for its answer. Each road must leave the
// image set and the undo list alone and say in the pane why nothing ran.
#include "CancelProgress.h"
#include "ChildProcess.h"
#include "GuiHarness.h"

#include "CommandGateWindow.h"
#include "CommandRoads.h"
#include "DisplayHelpers.h"
#include "Identifiers.h"
#include "LabelFilters.h"
#include "LoadIMGPanel.h"
#include "LoadMaskPanel.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "SegmentationState.h"
#include "Settings.h"
#include "StructureSetFixtures.h"
#include "UndoStack.h"
#include "View3DState.h"
#include "ViewPanel.h"
#include "WindowYield.h"
#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <itkImageFileWriter.h>
#include <itkThreadPool.h>

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkImageMapToColors.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkSphereSource.h>
#include <vtkWeakPointer.h>

#include <wx/bmpcbox.h>
#include <wx/checkbox.h>
#include <wx/tglbtn.h>
#include <wx/msgdlg.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/spinctrl.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/tooltip.h>

#include <gdk/gdk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

// Keeps every worker of the toolkit's pool busy until Release (or the end
// of its life), so that work handed to the pool is sure to last into a yield
// however fast the machine.
class PoolHeld {
public:
  PoolHeld()
  {
    itk::ThreadPool* pool = itk::ThreadPool::GetInstance();
    threads = static_cast<int>(pool->GetMaximumNumberOfThreads());
    for (int t = 0; t < threads; ++t)
      held.push_back(pool->AddWork([this] {
        std::unique_lock<std::mutex> wait(lock);
        ++busy;
        changed.notify_all();
        // Never longer than this, should the roads not be reached.
        changed.wait_for(wait, std::chrono::seconds(10), [this] { return free; });
      }));
  }
  ~PoolHeld()
  {
    Release();
    for (auto& job : held)
      job.get();
  }
  PoolHeld(const PoolHeld&) = delete;
  PoolHeld& operator=(const PoolHeld&) = delete;

  bool AllBusy()
  {
    std::unique_lock<std::mutex> wait(lock);
    return changed.wait_for(wait, std::chrono::seconds(10), [this] { return busy == threads; });
  }
  void Release()
  {
    const std::lock_guard<std::mutex> hold(lock);
    free = true;
    changed.notify_all();
  }

private:
  int threads = 0;
  std::mutex lock;
  std::condition_variable changed;
  int busy = 0;
  bool free = false;
  std::vector<std::future<void>> held;
};

// A label's key, the axis markers' key and Undo's accelerator, queued for the window.
void PressLabelAxisAndUndoKeys()
{
  gui::QueueKeyPress(GDK_KEY_3);
  gui::QueueKeyPress(GDK_KEY_x);
  gui::QueueKeyPress(GDK_KEY_z, GDK_CONTROL_MASK);
}

// The same within a step, once the input clock has passed the time at which
// the step took the gate (which the clock counts in milliseconds).
void PressLabelAxisAndUndoKeysOnceTheClockMoves()
{
  for (const std::uint32_t now = InputClockNow(); InputClockNow() == now;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  PressLabelAxisAndUndoKeys();
}

class CommandGateRoads : public ::testing::Test {
public:
  void SetUp() override
  {
    f = gui::Frame();
    ASSERT_NE(f, nullptr);
    saved = f->fileQuestions;
    other = std::filesystem::temp_directory_path() / ("vexalo_gate_" + std::to_string(::getpid()) + ".mha");
    auto writer = itk::ImageFileWriter<MyFrame::ImageType>::New();
    writer->SetFileName(other.string());
    writer->SetInput(gui::GreyVolume(7, 5, 3, [](unsigned x, unsigned, unsigned) { return 50.0f + x; }));
    writer->Update();
    // Every question but the one under test is answered without a dialog;
    // a file question counts that an open was reached.
    f->fileQuestions.file = [this](const wxString&, const wxString&, const wxString&, bool) {
      if (!nextFile.empty())
        return wxString::FromUTF8(std::exchange(nextFile, std::string()));
      ++fileAsks;
      return wxString::FromUTF8(other.string());
    };
    f->fileQuestions.choice = [](const wxString&, const wxString&, const wxArrayString&) { return 0; };
    f->fileQuestions.notify = [](const wxString&, const wxString&) {};
    f->fileQuestions.combine = nullptr;
  }
  void TearDown() override
  {
    f->fileQuestions = saved;
    f->ClearUndo();
    gui::ClearImageSet();
    std::filesystem::remove(other);
    gui::Pump(50);
  }

  // Shows a grey volume (a small numbered one unless given) with a mask and
  // one undo step of the mask.
  void ShowVolumeWithMask(MyFrame::ImageType::Pointer volume = nullptr)
  {
    if (!volume)
      volume = gui::GreyVolume(6, 4, 3, [](unsigned x, unsigned y, unsigned z) {
        return static_cast<float>(x + 10 * y + 100 * z);
      });
    gui::ShowGreyVolume(volume);
    f->MakeEmptyMask();
    f->mask->SetPixel({{1, 1, 1}}, 4);
    f->OpenImageMask();
    f->ClearUndo();
    f->SaveForUndo(false, false, true, false, false);
    f->outputPane->Clear();
  }

  // A key, the File > Open menu item and a dropped file, sent in the event
  // loop's next turn: the one a yield of the work under test gives.
  void TryTheRoadsInTheNextTurn(bool& arrived, int& keyAnswer)
  {
    f->CallAfter([&, this] {
      arrived = true;
      keyAnswer = TryTheRoads();
    });
  }

  // The same roads; the count of keys the window took.
  int TryTheRoads()
  {
    const int keyAnswer = gui::FilterMenuKey('I', wxMOD_ALT);
    gui::ChooseMenuItem("File", ID_OPEN);
    gui::DropFile(other.string());
    return keyAnswer;
  }

  // What the roads met while work ran beside the window.
  struct RoadsMet {
    bool arrived = false;
    int keyAnswer = 0;
    std::thread::id heldOn;  // the thread the work waited on, where a hook held it
  };

  // What the roads met while a command worked: the key answered as taken,
  // no file question asked, and the pane saying that "Open Image" was
  // refused, for the reason `why` when a test names one.
  void ExpectTheRoadsRefused(int keyAnswer, const std::string& why = "")
  {
    EXPECT_EQ(keyAnswer, 1);
    EXPECT_EQ(fileAsks, 0);
    EXPECT_NE(f->outputPane->GetValue().find("\"Open Image\" is refused while" + why), wxString::npos)
        << f->outputPane->GetValue();
  }

  // Runs `work`, which hands blocks of voxels to the toolkit's pool, with
  // every thread of the pool held until the roads have been tried in the
  // event loop's next turn, so that the work surely yields with the roads
  // still to come however fast the machine: `meanwhile` first looks at what
  // the window shows then. Should the work end without a yield, the call
  // comes after it and does nothing.
  RoadsMet TryTheRoadsWhileThePoolIsHeld(const std::function<void()>& work,
                                         const std::function<void()>& meanwhile = {})
  {
    RoadsMet met;
    PoolHeld pool;
    EXPECT_TRUE(pool.AllBusy());
    fileAsks = 0;
    const auto over = std::make_shared<bool>(false);
    f->CallAfter([&, over] {
      if (*over)
        return;
      if (meanwhile)
        meanwhile();
      met.arrived = true;
      met.keyAnswer = TryTheRoads();
      pool.Release();
    });
    work();
    *over = true;
    pool.Release();
    return met;
  }

  // Runs `work` with `hook` holding the work, wherever it calls the hook,
  // until the roads have been tried in the window's next turn (never longer
  // than 10 s, should that turn not come before the work ends): `meanwhile`
  // first looks at what the window shows then.
  RoadsMet TryTheRoadsWhileTheHookWaits(std::function<void()>& hook, const std::function<void()>& work,
                                        const std::function<void()>& meanwhile)
  {
    RoadsMet met;
    bool tried = false;
    std::mutex lock;
    std::condition_variable changed;
    const auto over = std::make_shared<bool>(false);
    hook = [&, over] {
      met.heldOn = std::this_thread::get_id();
      f->CallAfter([&, over] {
        if (*over)
          return;
        meanwhile();
        met.arrived = true;
        met.keyAnswer = TryTheRoads();
        const std::lock_guard<std::mutex> hold(lock);
        tried = true;
        changed.notify_all();
      });
      std::unique_lock<std::mutex> wait(lock);
      changed.wait_for(wait, std::chrono::seconds(10), [&] { return tried; });
    };
    work();
    *over = true;
    hook = nullptr;
    return met;
  }

  // Runs `roads` while the program's own dialog of type Dialog is up, then
  // cancels the dialog; true when the dialog was seen.
  template <class Dialog>
  bool WhileTheDialogWaits(const std::function<void()>& show, const std::function<void()>& roads)
  {
    bool seen = false;
    wxTimer watcher;
    watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<Dialog*>(window);
        if (dialog == nullptr || !dialog->IsModal() || seen)
          continue;
        seen = true;
        watcher.Stop();
        roads();
        dialog->EndModal(wxID_CANCEL);
        return;
      }
    });
    watcher.Start(30);
    show();
    watcher.Stop();
    return seen;
  }

  MyFrame* f = nullptr;
  FileQuestions saved;
  std::filesystem::path other;
  int fileAsks = 0;      // file questions answered with the other volume
  std::string nextFile;  // the answer to the next file question instead, once
};

}  // namespace

// A long command's progress window is no modal dialog that the gate hears
// of: the window itself holds the gate while it lasts, so Alt-I and Ctrl-Z
// through the key filter, the menus and a drop run nothing under it, and all
// of them work again once it is gone.
TEST_F(CommandGateRoads, NoCommandRunsUnderALongCommandsProgressWindow)
{
  ShowVolumeWithMask();
  const MyFrame::ImageType::Pointer image = f->image;
  fileAsks = 0;
  {
    CancelProgress progress(f, "Building", "Building the surface", 10, 0);
    ASSERT_TRUE(progress.Step(1));
    EXPECT_EQ(gui::FilterMenuKey('I', wxMOD_ALT), 1);
    EXPECT_EQ(gui::FilterMenuKey('Z', wxMOD_CONTROL), 1);
    gui::ChooseMenuItem("File", ID_OPEN);
    gui::ChooseMenuItem("Edit", ID_UNDO);
    gui::DropFile(other.string());
    EXPECT_EQ(fileAsks, 0);
    EXPECT_EQ(f->image, image);
    EXPECT_EQ(f->UndoCount(), 1);
    EXPECT_EQ(f->mask->GetPixel({{1, 1, 1}}), 4);
    EXPECT_NE(f->outputPane->GetValue().find(
                  "\"Open Image\" is refused while a command works under its progress window."),
              wxString::npos)
        << f->outputPane->GetValue();
  }
  f->unsavedImage = f->unsavedMask = false;
  gui::ChooseMenuItem("File", ID_OPEN);
  EXPECT_EQ(fileAsks, 1);
  EXPECT_NE(f->image, image);
}

// Long work on the window's thread lets it repaint between steps; a key, a
// menu item or a drop that arrives in such a yield runs nothing.
TEST_F(CommandGateRoads, NoCommandRunsWhileLongWorkYields)
{
  ShowVolumeWithMask();
  const MyFrame::ImageType::Pointer image = f->image;
  fileAsks = 0;
  bool arrived = false;
  int keyAnswer = 0;
  TryTheRoadsInTheNextTurn(arrived, keyAnswer);
  // A yield comes only once a tenth of a second of work has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  YieldBetweenSteps();
  ASSERT_TRUE(arrived);
  EXPECT_EQ(f->image, image);
  ExpectTheRoadsRefused(keyAnswer, " a command is still working.");
  f->unsavedImage = f->unsavedMask = false;
  gui::ChooseMenuItem("File", ID_OPEN);
  EXPECT_EQ(fileAsks, 1);
}

// The count of grey voxels between two bounds that the trimming of
// overlapping ranges makes runs beside the window: the window's events go on
// meanwhile, and a key, a menu item or a drop that arrives then runs nothing,
// so the image, the mask and the undo list stay as they were. The toolkit's
// worker threads are kept busy until the roads have been tried, so that the
// count is sure to last into a yield however fast the machine.
TEST_F(CommandGateRoads, NoCommandRunsWhileAGreyCountWorksBesideTheWindow)
{
  // More than one block of voxels, so that the count hands blocks to the pool.
  ShowVolumeWithMask(gui::GreyVolume(64, 48, 32, [](unsigned x, unsigned, unsigned) { return float(x); }));
  const MyFrame::ImageType::Pointer image = f->image;
  const auto savedLower = f->greyLower, savedUpper = f->greyUpper;
  const auto savedSet = f->thresholdSet;
  const int savedSelection = f->segmentPanel->labelCombo->GetSelection();
  // Label 1's range holds label 4's: trimming it counts the voxels on each side.
  f->greyLower.fill(0);
  f->greyUpper.fill(0);
  f->thresholdSet.fill(0);
  f->greyLower[0] = 5;
  f->greyUpper[0] = 50;
  f->thresholdSet[0] = 1;
  f->segmentPanel->labelCombo->SetSelection(3);
  f->greyLower[3] = 15;
  f->greyUpper[3] = 25;
  f->thresholdSet[3] = 1;

  int undoAnswer = 0;
  const RoadsMet met = TryTheRoadsWhileThePoolIsHeld([this] { f->OverwriteThresholds(); }, [&] {
    undoAnswer = gui::FilterMenuKey('Z', wxMOD_CONTROL);
    gui::ChooseMenuItem("Edit", ID_UNDO);
  });

  EXPECT_TRUE(met.arrived);
  EXPECT_EQ(met.keyAnswer + undoAnswer, 2);
  EXPECT_EQ(fileAsks, 0);
  EXPECT_EQ(f->image, image);
  EXPECT_EQ(f->UndoCount(), 1);
  EXPECT_EQ(f->mask->GetPixel({{1, 1, 1}}), 4);
  EXPECT_NE(f->outputPane->GetValue().find("\"Open Image\" is refused while a command is still working."),
            wxString::npos)
      << f->outputPane->GetValue();
  // Values 26 to 49 above label 4's range outnumber 6 to 14 below it: label 1 keeps the upper side.
  EXPECT_EQ(f->greyLower[0], 25.0f);
  EXPECT_EQ(f->greyUpper[0], 50.0f);

  f->greyLower = savedLower;
  f->greyUpper = savedUpper;
  f->thresholdSet = savedSet;
  f->segmentPanel->labelCombo->SetSelection(savedSelection);
}

// Opening a volume reads its range beside the window before anything of the
// display changes: a key, a menu item or a drop that arrives meanwhile runs
// nothing, and the views the window repaints then are still the old ones.
TEST_F(CommandGateRoads, NoCommandRunsWhileAnOpenRangesTheVolume)
{
  ShowVolumeWithMask();
  vtkImageMapToColors* oldColours = f->greyColorMap.GetPointer();
  // More than one block of voxels, so that the range hands blocks to the pool.
  const auto next = gui::GreyVolume(64, 48, 32, [](unsigned x, unsigned y, unsigned) { return float(x) - y; });
  vtkImageMapToColors* shownColours = nullptr;
  const RoadsMet met = TryTheRoadsWhileThePoolIsHeld([&] { gui::ShowGreyVolume(next); },
                                                     [&] { shownColours = f->greyColorMap.GetPointer(); });
  ASSERT_TRUE(met.arrived);
  EXPECT_EQ(shownColours, oldColours) << "the display had changed before the range was known";
  EXPECT_EQ(f->image, next);
  ExpectTheRoadsRefused(met.keyAnswer);
  EXPECT_EQ(f->fullRange[0], -47.0f);
  EXPECT_EQ(f->fullRange[1], 63.0f);
}

// A mask added to the mask (Overwrite or Add) is combined beside the window:
// a key, a menu item or a drop that arrives meanwhile runs nothing, the mask
// shown meanwhile is the old one, untouched, and the result is the rule of
// the mode, voxel for voxel (a plain loop), with one undo step that gives the
// old mask back.
TEST_F(CommandGateRoads, NoCommandRunsWhileAnAddedMaskIsCombined)
{
  for (MaskCombine mode : {MaskCombine::Overwrite, MaskCombine::Add}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // More than one block of voxels, on an anisotropic grid.
    auto volume = gui::GreyVolume(64, 48, 32, [](unsigned x, unsigned, unsigned) { return float(x); });
    const double spacing[3] = {0.6, 1.1, 2.5};
    volume->SetSpacing(spacing);
    ShowVolumeWithMask(volume);
    const size_t n = f->mask->GetLargestPossibleRegion().GetNumberOfPixels();
    for (size_t i = 0; i < n; ++i)
      f->mask->GetBufferPointer()[i] = i % 5 == 0 ? 4 : (i % 7 == 0 ? 1 : 0);
    f->mask->Modified();
    f->OpenImageMask();
    f->ClearUndo();
    const std::vector<unsigned char> old(f->mask->GetBufferPointer(), f->mask->GetBufferPointer() + n);
    auto added = MyFrame::MaskType::New();
    added->SetRegions(f->mask->GetLargestPossibleRegion());
    added->Allocate();
    for (size_t i = 0; i < n; ++i)
      added->GetBufferPointer()[i] = i % 3 == 0 ? 2 : 0;
    std::vector<unsigned char> expected(n);
    for (size_t i = 0; i < n; ++i) {
      const unsigned char incoming = i % 3 == 0 ? 2 : 0;
      expected[i] = mode == MaskCombine::Overwrite ? (incoming != 0 ? incoming : old[i])
                                                   : (old[i] != 0 ? old[i] : incoming);
    }
    f->fileQuestions.combine = [mode] { return mode; };
    const MyFrame::MaskType* shown = f->mask.GetPointer();
    bool untouched = false;
    const RoadsMet met = TryTheRoadsWhileThePoolIsHeld([&] { EXPECT_TRUE(f->FeedMask(added)); }, [&] {
      untouched = f->mask.GetPointer() == shown && std::equal(old.begin(), old.end(), shown->GetBufferPointer());
    });
    f->fileQuestions.combine = nullptr;
    ASSERT_TRUE(met.arrived);
    EXPECT_TRUE(untouched) << "the shown mask changed while the combination was worked out";
    EXPECT_EQ(f->image, volume);
    ExpectTheRoadsRefused(met.keyAnswer);
    ASSERT_EQ(f->mask->GetLargestPossibleRegion().GetNumberOfPixels(), n);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), f->mask->GetBufferPointer()));
    ASSERT_EQ(f->UndoCount(), 1);
    gui::ChooseMenuItem("Edit", ID_UNDO);
    EXPECT_TRUE(std::equal(old.begin(), old.end(), f->mask->GetBufferPointer()));
    f->ClearUndo();
    gui::ClearImageSet();
  }
}

// A mask file opened over the mask shown takes its place; the undo step, a
// copy of the whole old mask, is packed beside the window, and a key, a menu
// item or a drop that arrives meanwhile runs nothing while the old mask is
// still shown. The mask then shown is the file's labels on the image's grid
// (the file lies with two axes mirrored), and Undo gives the old mask back
// bit for bit.
TEST_F(CommandGateRoads, AMaskFileOpenedOverTheMaskKeepsItsUndoStepBesideTheWindow)
{
  const unsigned nx = 24, ny = 20, nz = 12;
  auto volume = gui::GreyVolume(nx, ny, nz, [](unsigned x, unsigned y, unsigned) { return float(x) + y; });
  const double spacing[3] = {0.6, 1.1, 2.5};
  const double origin[3] = {-3.0, 4.5, 7.0};
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  ShowVolumeWithMask(volume);
  const size_t n = size_t{nx} * ny * nz;
  for (size_t i = 0; i < n; ++i)
    f->mask->GetBufferPointer()[i] = i % 5 == 0 ? 4 : (i % 7 == 0 ? 1 : 0);
  f->mask->Modified();
  f->OpenImageMask();
  f->ClearUndo();
  const std::vector<unsigned char> old(f->mask->GetBufferPointer(), f->mask->GetBufferPointer() + n);
  const MyFrame::MaskType* shown = f->mask.GetPointer();

  // File voxel (i, j, k) lies on image voxel (nx - 1 - i, ny - 1 - j, k).
  const auto label = [](unsigned i, unsigned j, unsigned k) {
    return static_cast<unsigned char>((i + 3 * j + 7 * k) % 6);
  };
  auto labels = MyFrame::MaskType::New();
  labels->SetRegions(MyFrame::MaskType::RegionType(itk::Size<3>{{nx, ny, nz}}));
  labels->SetSpacing(spacing);
  const double fileOrigin[3] = {origin[0] + spacing[0] * (nx - 1), origin[1] + spacing[1] * (ny - 1), origin[2]};
  labels->SetOrigin(fileOrigin);
  MyFrame::MaskType::DirectionType mirrored;
  mirrored.SetIdentity();
  mirrored[0][0] = mirrored[1][1] = -1;
  labels->SetDirection(mirrored);
  labels->Allocate();
  for (unsigned k = 0; k < nz; ++k)
    for (unsigned j = 0; j < ny; ++j)
      for (unsigned i = 0; i < nx; ++i)
        labels->SetPixel({{i, j, k}}, label(i, j, k));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vexalo_gate_labels_" + std::to_string(::getpid()) + ".mha");
  auto writer = itk::ImageFileWriter<MyFrame::MaskType>::New();
  writer->SetFileName(path.string());
  writer->SetInput(labels);
  writer->Update();
  labels = nullptr;

  // The packing waits until the roads have been tried in the window's next turn.
  bool untouched = false, opened = false;
  f->fileQuestions.combine = [] { return MaskCombine::Replace; };
  f->outputPane->Clear();
  const RoadsMet met = TryTheRoadsWhileTheHookWaits(
      packingUndoMask, [&] { opened = f->OpenMaskPath(wxString::FromUTF8(path.string())); },
      [&] {
        untouched = f->mask.GetPointer() == shown && std::equal(old.begin(), old.end(), shown->GetBufferPointer());
      });
  f->fileQuestions.combine = nullptr;
  std::filesystem::remove(path);
  ASSERT_TRUE(opened);
  EXPECT_NE(met.heldOn, std::this_thread::get_id()) << "the undo step was packed on the window's thread";
  ASSERT_TRUE(met.arrived);
  EXPECT_TRUE(untouched) << "the shown mask changed while its undo step was packed";
  ExpectTheRoadsRefused(met.keyAnswer);
  EXPECT_EQ(f->image, volume);

  ASSERT_EQ(f->mask->GetLargestPossibleRegion().GetSize(), (itk::Size<3>{{nx, ny, nz}}));
  for (unsigned d = 0; d < 3; ++d) {
    EXPECT_DOUBLE_EQ(f->mask->GetSpacing()[d], spacing[d]);
    EXPECT_DOUBLE_EQ(f->mask->GetOrigin()[d], origin[d]);
  }
  size_t differing = 0;
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x)
        differing += f->mask->GetPixel({{x, y, z}}) != label(nx - 1 - x, ny - 1 - y, z) ? 1 : 0;
  EXPECT_EQ(differing, 0u);

  ASSERT_EQ(f->UndoCount(), 1);
  gui::ChooseMenuItem("Edit", ID_UNDO);
  ASSERT_EQ(f->mask->GetLargestPossibleRegion().GetNumberOfPixels(), n);
  EXPECT_TRUE(std::equal(old.begin(), old.end(), f->mask->GetBufferPointer())) << "Undo gave another mask";
}

// An RT structure set is drawn beside the window into a volume of its own:
// a key, a menu item or a drop that arrives meanwhile runs nothing, and the
// mask shown meanwhile is untouched. A Cancel of the drawing leaves the mask
// bit for bit as it was, with no undo step. Drawn, the triangle's voxels take
// its label and every other voxel keeps its own, with one undo step that
// gives the old mask back. The grid is anisotropic and turned in the axial
// plane; the triangle's corners lie between voxel centres, so its inside
// voxels are worked out by hand below.
TEST_F(CommandGateRoads, AStructureSetIsDrawnBesideTheWindowAndACancelLeavesTheMask)
{
  const unsigned nx = 8, ny = 6, nz = 4;
  auto volume = gui::GreyVolume(nx, ny, nz, [](unsigned x, unsigned y, unsigned z) { return float(x + y + z); });
  const double spacing[3] = {0.6, 1.1, 2.5};
  const double origin[3] = {10.0, -3.0, 5.0};
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  // Index i runs along physical y, index j along -x: voxel (i, j, k) lies at
  // x = 10 - 1.1 j, y = -3 + 0.6 i, z = 5 + 2.5 k.
  MyFrame::ImageType::DirectionType turned;
  turned.Fill(0);
  turned[0][1] = -1;
  turned[1][0] = 1;
  turned[2][2] = 1;
  volume->SetDirection(turned);
  ShowVolumeWithMask(volume);
  f->mask->SetPixel({{2, 1, 2}}, 3);  // inside the triangle: drawn over
  f->mask->SetPixel({{6, 3, 2}}, 3);  // outside it: kept
  f->mask->SetPixel({{2, 1, 3}}, 2);  // under it on the next slice: kept
  f->mask->Modified();
  f->OpenImageMask();
  f->ClearUndo();
  f->unsavedMask = false;
  const size_t n = size_t{nx} * ny * nz;
  const std::vector<unsigned char> old(f->mask->GetBufferPointer(), f->mask->GetBufferPointer() + n);
  const MyFrame::MaskType* shown = f->mask.GetPointer();

  // The triangle of index corners (0.5, 0.5), (6.5, 0.5), (0.5, 4.5) on slice
  // 2 (z = 10), in patient coordinates.
  const std::filesystem::path rt =
      std::filesystem::temp_directory_path() / ("vexalo_gate_rt_" + std::to_string(::getpid()) + ".dcm");
  fixtures::StructureSetOptions set;
  set.structures = {{"Wedge", "7", {"9.45\\-2.7\\10\\9.45\\0.9\\10\\5.05\\-2.7\\10"}, ""}};
  ASSERT_TRUE(fixtures::WriteStructureSet(rt.string(), set));
  // The image has no Frame of Reference: the question is answered Yes.
  f->imageFrameOfReference.clear();
  f->fileQuestions.confirm = [](const wxString&, const wxString&) { return true; };

  // A Cancel while it draws: the mask as it was, no undo step, nothing unsaved.
  int asked = 0;
  CancelProgress::pressed = [&asked] { return ++asked, true; };
  f->outputPane->Clear();
  EXPECT_FALSE(f->OpenRTSTRUCTFile(wxString::FromUTF8(rt.string())));
  CancelProgress::pressed = nullptr;
  EXPECT_GT(asked, 0) << "no progress window with a Cancel";
  EXPECT_EQ(f->mask.GetPointer(), shown);
  EXPECT_TRUE(std::equal(old.begin(), old.end(), f->mask->GetBufferPointer())) << "a Cancel changed the mask";
  EXPECT_EQ(f->UndoCount(), 0);
  EXPECT_FALSE(f->unsavedMask);
  EXPECT_NE(f->outputPane->GetValue().find("Cancelled; the mask is as it was"), wxString::npos)
      << f->outputPane->GetValue();

  // Drawn, with the roads tried while the drawing waits for them.
  bool untouched = false, drawn = false;
  fileAsks = 0;
  f->outputPane->Clear();
  const RoadsMet met = TryTheRoadsWhileTheHookWaits(
      MyFrame::burningStructures, [&] { drawn = f->OpenRTSTRUCTFile(wxString::FromUTF8(rt.string())); },
      [&] {
        untouched = f->mask.GetPointer() == shown && std::equal(old.begin(), old.end(), shown->GetBufferPointer());
      });
  std::filesystem::remove(rt);
  ASSERT_TRUE(drawn);
  EXPECT_NE(met.heldOn, std::this_thread::get_id()) << "the structures were drawn on the window's thread";
  ASSERT_TRUE(met.arrived);
  EXPECT_TRUE(untouched) << "the shown mask changed while the structures were drawn";
  ExpectTheRoadsRefused(met.keyAnswer);
  EXPECT_EQ(f->image, volume);
  EXPECT_NE(f->outputPane->GetValue().find("Label 1 = Wedge"), wxString::npos) << f->outputPane->GetValue();

  // Centre (i, j) is inside when i >= 1, j >= 1 and (i - 0.5) / 6 + (j - 0.5) / 4 < 1, that is
  // 4 i + 6 j < 29 (never equal: the left side is even): i = 1..5 on row 1, 1..4 on row 2,
  // 1..2 on row 3 and 1 on row 4.
  const unsigned lastInside[6] = {0, 5, 4, 2, 1, 0};  // per row j; 0: none
  std::vector<unsigned char> expected = old;
  for (unsigned j = 1; j < ny; ++j)
    for (unsigned i = 1; i <= lastInside[j]; ++i)
      expected[(2 * ny + j) * nx + i] = 1;
  ASSERT_EQ(f->mask->GetLargestPossibleRegion().GetNumberOfPixels(), n);
  size_t differing = 0;
  for (size_t v = 0; v < n; ++v)
    differing += f->mask->GetBufferPointer()[v] != expected[v] ? 1 : 0;
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(f->mask->GetPixel({{6, 3, 2}}), 3);
  EXPECT_EQ(f->mask->GetPixel({{2, 1, 3}}), 2);
  EXPECT_TRUE(f->unsavedMask);

  ASSERT_EQ(f->UndoCount(), 1);
  gui::ChooseMenuItem("Edit", ID_UNDO);
  EXPECT_TRUE(std::equal(old.begin(), old.end(), f->mask->GetBufferPointer())) << "Undo gave another mask";
}

// Showing another time point of a series copies its frame beside the
// window: a key, a menu item or a drop that arrives meanwhile runs nothing,
// the volume shown meanwhile is the old frame, and the new one is the
// series' frame voxel for voxel (voxels without a value included) on the
// series' anisotropic grid.
TEST_F(CommandGateRoads, NoCommandRunsWhileATimeFrameIsCopied)
{
  // Frames of more than one block of voxels, so that the copy hands blocks to the pool.
  const unsigned nx = 64, ny = 48, nz = 24, frames = 3;
  auto series = MyFrame::Image4DType::New();
  MyFrame::Image4DType::RegionType region;
  region.SetSize({{nx, ny, nz, frames}});
  series->SetRegions(region);
  const double spacing[4] = {0.7, 1.3, 2.9, 1.0};
  series->SetSpacing(spacing);
  series->Allocate();
  const size_t voxels = size_t{nx} * ny * nz;
  for (size_t i = 0; i < voxels * frames; ++i)
    series->GetBufferPointer()[i] = i % 97 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * static_cast<float>(i % 1013);
  gui::ShowGreySeries(series);
  f->unsavedImage = f->unsavedMask = false;
  const MyFrame::ImageType* before = f->image.GetPointer();
  ASSERT_NE(before, nullptr);

  const MyFrame::ImageType* shown = nullptr;
  const RoadsMet met = TryTheRoadsWhileThePoolIsHeld(
      [this] {
        f->SetTimepoint(0, 2);
        f->currentTimepoint = 2;
      },
      [&] { shown = f->image.GetPointer(); });
  ASSERT_TRUE(met.arrived);
  EXPECT_EQ(shown, before) << "the shown volume was replaced before its frame was whole";
  EXPECT_EQ(f->image4D, series);
  ExpectTheRoadsRefused(met.keyAnswer);
  ASSERT_TRUE(f->image);
  ASSERT_EQ(f->image->GetLargestPossibleRegion().GetNumberOfPixels(), voxels);
  for (unsigned d = 0; d < 3; ++d)
    EXPECT_DOUBLE_EQ(f->image->GetSpacing()[d], spacing[d]);
  const float* frame = series->GetBufferPointer() + 2 * voxels;
  size_t differing = 0;
  for (size_t i = 0; i < voxels; ++i) {
    const float a = f->image->GetBufferPointer()[i], b = frame[i];
    differing += (std::isnan(a) != std::isnan(b) || (!std::isnan(b) && a != b)) ? 1 : 0;
  }
  EXPECT_EQ(differing, 0u);
}

// The regional minima and their preview are made beside the window: a key, a
// menu item or a drop that arrives meanwhile runs nothing, and the mask shown
// meanwhile is the old one. The minima are the routine's own, slice by slice;
// their range, the preview at the middle of it and the preview merged over
// the mask are the rules the commands state, checked by plain loops.
TEST_F(CommandGateRoads, NoCommandRunsWhileTheMinimaPreviewIsMade)
{
  // More than one block of voxels with pits between the voxel rows, on an anisotropic grid.
  auto volume = gui::GreyVolume(64, 48, 24, [](unsigned x, unsigned y, unsigned z) {
    return 100.0f + 20.0f * std::sin(0.7f * x) * std::cos(0.45f * y) + 3.0f * z;
  });
  const double spacing[3] = {0.8, 1.4, 3.0};
  volume->SetSpacing(spacing);
  ShowVolumeWithMask(volume);
  const size_t n = f->mask->GetLargestPossibleRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    f->mask->GetBufferPointer()[i] = i % 6 == 0 ? 3 : 0;
  f->mask->Modified();
  f->OpenImageMask();
  const std::vector<unsigned char> old(f->mask->GetBufferPointer(), f->mask->GetBufferPointer() + n);
  const MyFrame::MaskType* shownMask = f->mask.GetPointer();
  const int label = f->segmentPanel->labelCombo->GetSelection() + 1;
  const auto press = [this](int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(f);
    f->GetEventHandler()->ProcessEvent(event);
  };

  bool untouched = false;
  const RoadsMet met = TryTheRoadsWhileThePoolIsHeld([&] { press(ID_FIND_LOCAL_MINIMA); }, [&] {
    untouched = f->mask.GetPointer() == shownMask && std::equal(old.begin(), old.end(), shownMask->GetBufferPointer());
  });
  ASSERT_TRUE(met.arrived);
  EXPECT_TRUE(untouched);
  EXPECT_EQ(f->image, volume);
  ExpectTheRoadsRefused(met.keyAnswer);

  const auto& state = f->Segmentation();
  ASSERT_TRUE(state.localMinima);
  const auto minima = RegionalMinimaBySlice(volume, false);
  const float* m = minima->GetBufferPointer();
  ASSERT_EQ(state.localMinima->GetLargestPossibleRegion().GetNumberOfPixels(), n);
  EXPECT_TRUE(std::equal(m, m + n, state.localMinima->GetBufferPointer()));
  float lowest = m[0], highest = m[0];
  for (size_t i = 0; i < n; ++i) {
    lowest = std::min(lowest, m[i]);
    highest = std::max(highest, m[i]);
  }
  ASSERT_LT(lowest, highest) << "the volume has no pit";
  EXPECT_EQ(state.minimaMinimum, lowest);
  EXPECT_EQ(state.minimaMaximum, highest);
  const float middle = (lowest + highest) * 0.5f;
  std::vector<unsigned char> preview(n);
  for (size_t i = 0; i < n; ++i)
    preview[i] = lowest <= m[i] && m[i] <= middle ? static_cast<unsigned char>(label) : 0;
  ASSERT_TRUE(state.minimaPreview);
  EXPECT_TRUE(std::equal(preview.begin(), preview.end(), state.minimaPreview->GetBufferPointer()));

  press(ID_MERGE_WITH_MASK);
  std::vector<unsigned char> merged(n);
  for (size_t i = 0; i < n; ++i)
    merged[i] = preview[i] != 0 ? preview[i] : old[i];
  EXPECT_TRUE(std::equal(merged.begin(), merged.end(), f->mask->GetBufferPointer()));
  EXPECT_TRUE(std::equal(preview.begin(), preview.end(), state.minimaPreview->GetBufferPointer()))
      << "the merge changed the preview";
  for (unsigned d = 0; d < 3; ++d)
    EXPECT_DOUBLE_EQ(f->mask->GetSpacing()[d], spacing[d]);
}

// The main window's close box comes as no menu item or key the filter sees,
// yet closing would take the windows from under the command that works: under
// a command's progress window it is kept, said where the user looks, and
// the window closes once the command has ended, asking first about unsaved
// changes, once however often the box was pressed. (Here the answer is No,
// so that the window stays for the other tests.)
TEST_F(CommandGateRoads, TheCloseBoxDuringACommandClosesOnceItEnds)
{
  ShowVolumeWithMask();
  f->unsavedImage = false;
  f->unsavedMask = true;
  int asked = 0;
  f->fileQuestions.confirm = [&asked](const wxString&, const wxString& question) {
    ++asked;
    EXPECT_TRUE(question.Contains("unsaved changes")) << question;
    return false;
  };
  const auto pressTheCloseBox = [this] {
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, f->GetId());
    close.SetEventObject(f);
    close.SetCanVeto(true);
    f->GetEventHandler()->ProcessEvent(close);
    return close.GetVeto();
  };
  {
    CancelProgress progress(f, "Building", "Building the surface", 10, 0);
    ASSERT_TRUE(progress.Step(1));
    EXPECT_TRUE(pressTheCloseBox());
    EXPECT_TRUE(pressTheCloseBox());
    EXPECT_FALSE(wxGetApp().closing);
    EXPECT_TRUE(f->statusBar->GetStatusText(0).Contains("closes once the command has ended"))
        << f->statusBar->GetStatusText(0);
    gui::Pump(50);
    ASSERT_TRUE(progress.Step(2));
    EXPECT_EQ(asked, 0) << "nothing is asked while the command works";
  }
  EXPECT_NE(f->outputPane->GetValue().find("The window closes once the command has ended."), wxString::npos)
      << f->outputPane->GetValue();
  for (wxStopWatch watch; asked == 0 && watch.Time() < 2000;)
    gui::Pump(10);
  gui::Pump(50);
  EXPECT_EQ(asked, 1) << "the kept close asks once the command has ended";
  EXPECT_FALSE(wxGetApp().closing);
  // Answered, the line under the views no longer says that the window will close.
  EXPECT_FALSE(f->statusBar->GetStatusText(0).Contains("closes once")) << f->statusBar->GetStatusText(0);
  // The No kept the window; the close asked for then is not kept for a later command.
  {
    CancelProgress progress(f, "Building", "Building the surface", 10, 0);
    ASSERT_TRUE(progress.Step(1));
  }
  gui::Pump(50);
  EXPECT_EQ(asked, 1);
}

// The commands that yield on the window's thread before or between their
// steps: a key, a menu item or a drop that arrives in such a yield opens
// nothing, and the volume shown is still the one the command worked on.
TEST_F(CommandGateRoads, NoCommandRunsWhileACommandOfTheWindowYields)
{
  const auto press = [](MyFrame& frame, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(&frame);
    frame.GetEventHandler()->ProcessEvent(event);
  };
  const struct {
    const char* name;
    std::function<void(MyFrame&)> run;
    std::function<void(MyFrame&)> after;
  } commands[] = {
      {"distance map", [&](MyFrame& frame) { press(frame, ID_DISTANCE_MAP); }, {}},
      {"denoising the mask", [&](MyFrame& frame) { press(frame, ID_DENOISE_MASK); }, {}},
      {"measuring the label", [&](MyFrame& frame) { press(frame, ID_MEASURE_3D); }, {}},
      {"volume rendering",
       [](MyFrame& frame) {
         frame.volumeToggle->SetValue(true);
         wxCommandEvent event(wxEVT_TOGGLEBUTTON, ID_VOLUME_RENDERING);
         frame.OnSetVolumeRendering(event);
       },
       [](MyFrame& frame) {
         frame.volumeToggle->SetValue(false);
         wxCommandEvent event(wxEVT_TOGGLEBUTTON, ID_VOLUME_RENDERING);
         frame.OnSetVolumeRendering(event);
       }},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.name);
    ShowVolumeWithMask();
    // Nothing asks about unsaved work, so that an open that got through would replace the volume.
    f->unsavedImage = f->unsavedMask = false;
    fileAsks = 0;
    bool arrived = false;
    int keyAnswer = 0;
    TryTheRoadsInTheNextTurn(arrived, keyAnswer);
    // The command's first yield comes only once a tenth of a second of work has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    command.run(*f);
    ASSERT_TRUE(arrived);
    // The other volume is 7 voxels wide, the one shown 6.
    ASSERT_TRUE(f->image);
    EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize()[0], 6u);
    ExpectTheRoadsRefused(keyAnswer);
    if (command.after)
      command.after(*f);
    gui::ClearImageSet();
  }
}

// What the meshes held is freed beside the window once their removal has
// taken them out of every view and slot: a key, a menu item or a drop that
// arrives meanwhile runs nothing. A removal asked for while a command works
// is refused as any command is, and leaves the meshes as they were.
TEST_F(CommandGateRoads, TheMeshesAreFreedBesideTheWindowAndTheirRemovalWaitsForTheGate)
{
  ShowVolumeWithMask();
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(3, 2, 1);
  sphere->SetRadius(1.5);
  sphere->Update();
  f->labelMesh[1] = sphere->GetOutput();
  sphere = nullptr;
  f->GenerateMesh();
  ASSERT_TRUE(f->shapePresent);
  wxWindow* button = gui::FindById(ID_CLEAR_MESH);
  ASSERT_NE(button, nullptr);
  const auto press = [button] {
    wxCommandEvent event(wxEVT_BUTTON, ID_CLEAR_MESH);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
  };
  {
    CancelProgress progress(f, "Building", "Building the surface", 10, 0);
    ASSERT_TRUE(progress.Step(1));
    press();
    EXPECT_TRUE(f->shapePresent);
    EXPECT_TRUE(f->labelMesh[1]);
    EXPECT_NE(f->outputPane->GetValue().find("is refused while a command works under its progress window."),
              wxString::npos)
        << f->outputPane->GetValue();
  }
  const vtkWeakPointer<vtkPolyData> surface = f->labelMesh[1].GetPointer();
  const RoadsMet met = TryTheRoadsWhileThePoolIsHeld(press, [this] {
    EXPECT_FALSE(f->shapePresent);
    EXPECT_FALSE(f->shape);
    EXPECT_FALSE(f->labelMesh[1]);
    EXPECT_FALSE(f->View3D().shownMesh);
  });
  ASSERT_TRUE(met.arrived);
  ExpectTheRoadsRefused(met.keyAnswer);
  EXPECT_FALSE(surface);
  EXPECT_FALSE(f->shapePresent);
  f->ClearUndo();
  gui::ClearImageSet();
}

// The 8-bit and RGBA copies that volume rendering makes of the volume are
// made beside the window, also when a change of preset asks for them: a key,
// a menu item or a drop that arrives meanwhile runs nothing, and the volume
// is then shown of the image it was asked for.
TEST_F(CommandGateRoads, NoCommandRunsWhileAVolumeCopyIsMadeBesideTheWindow)
{
  const auto savedSet = f->thresholdSet;
  // No label grows: the growth would wait on the held threads without a yield.
  f->thresholdSet.fill(0);
  for (const char* preset : {"Realistic CT", "Mask shaded"}) {
    SCOPED_TRACE(preset);
    // More than one block of voxels, so that the copy hands blocks to the pool.
    ShowVolumeWithMask(gui::GreyVolume(64, 48, 32, [](unsigned x, unsigned, unsigned) { return float(x); }));
    f->mask->SetPixel({{30, 20, 10}}, 1);
    f->unsavedImage = f->unsavedMask = false;
    auto* presets = f->viewPanel->volumePresetCombo;
    if (presets->FindString(preset) == wxNOT_FOUND)
      presets->Append(preset);
    presets->SetSelection(presets->FindString(preset));
    f->volumeToggle->SetValue(true);
    const RoadsMet met = TryTheRoadsWhileThePoolIsHeld([this] {
      wxCommandEvent event(wxEVT_COMBOBOX, ID_VOLUME_PRESET);
      f->OnSetVolumeColor(event);
    });
    EXPECT_TRUE(met.arrived);
    ASSERT_TRUE(f->image);
    EXPECT_EQ(f->image->GetLargestPossibleRegion().GetSize()[0], 64u);
    ExpectTheRoadsRefused(met.keyAnswer, " a command is still working.");
    EXPECT_TRUE(f->volumeRendering);
    f->volumeToggle->SetValue(false);
    wxCommandEvent off(wxEVT_TOGGLEBUTTON, ID_VOLUME_RENDERING);
    f->OnSetVolumeRendering(off);
    gui::ClearImageSet();
  }
  f->thresholdSet = savedSet;
}

// Keys pressed while the window's thread works through a step queue in the
// toolkit and are handed out only once the step has ended, when the gate no
// longer refuses them: a label's key, the axis markers' key and Undo's
// accelerator that queued so act neither then nor later. While a new image's
// views are built nothing yields, so the keys queue as the views are first
// drawn and wait until the loop turns again; a distance map yields before its
// pass, and the keys come during the pass, under its progress window, after
// which the map is shown without a yield. Pressed afterwards, the same keys act.
TEST_F(CommandGateRoads, KeysThatQueueDuringAStepDoNotActOnceItEnds)
{
  const struct {
    const char* name;
    bool underItsProgressWindow;  // else the keys queue as the step first draws the views
    std::function<void(MyFrame&)> run;
  } steps[] = {
      {"a new image's views being built", false,
       [](MyFrame& frame) {
         frame.OpenImage(Rebuild::NewViews | Rebuild::NewScrollBars);
       }},
      {"a distance map", true,
       [](MyFrame& frame) {
         wxCommandEvent event(wxEVT_BUTTON, ID_DISTANCE_MAP);
         event.SetEventObject(&frame);
         frame.GetEventHandler()->ProcessEvent(event);
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ShowVolumeWithMask();
    f->segmentPanel->labelCombo->SetSelection(0);
    f->viewWindow[0]->SetFocus();
    const bool axisMarkers = f->viewPanel->axisCheck->GetValue();
    bool pressed = false;
    gui::Pump(10);
    if (step.underItsProgressWindow) {
      CancelProgress::pressed = [&] {
        if (!pressed)
          PressLabelAxisAndUndoKeysOnceTheClockMoves();
        pressed = true;
        return false;
      };
    }
    vtkNew<vtkCallbackCommand> draw;
    draw->SetClientData(&pressed);
    draw->SetCallback([](vtkObject*, unsigned long, void* data, void*) {
      auto* done = static_cast<bool*>(data);
      if (!*done)
        PressLabelAxisAndUndoKeysOnceTheClockMoves();
      *done = true;
    });
    const unsigned long drawTag =
        step.underItsProgressWindow ? 0 : f->renderWindow[0]->AddObserver(vtkCommand::StartEvent, draw);
    step.run(*f);
    if (!step.underItsProgressWindow)
      f->renderWindow[0]->RemoveObserver(drawTag);
    CancelProgress::pressed = nullptr;
    ASSERT_TRUE(pressed);
    const int undoSteps = f->UndoCount();
    ASSERT_GE(undoSteps, 1);
    gui::Pump(100);
    EXPECT_EQ(f->segmentPanel->labelCombo->GetSelection(), 0);
    EXPECT_EQ(f->viewPanel->axisCheck->GetValue(), axisMarkers);
    EXPECT_EQ(f->UndoCount(), undoSteps);
    // Said under the views, where the user looks: set aside once the step
    // ended or, on a loaded machine where a yield of the pass handed them out
    // while it lasted, refused then.
    const wxString status = f->statusBar->GetStatusText(0);
    EXPECT_TRUE(status.Contains("were not carried out") || status.Contains("is refused while")) << status;

    PressLabelAxisAndUndoKeys();
    gui::Pump(100);
    EXPECT_EQ(f->segmentPanel->labelCombo->GetSelection(), 2);
    EXPECT_NE(f->viewPanel->axisCheck->GetValue(), axisMarkers);
    EXPECT_EQ(f->UndoCount(), undoSteps - 1);
    if (f->viewPanel->axisCheck->GetValue() != axisMarkers) {
      gui::QueueKeyPress(GDK_KEY_x);
      gui::Pump(50);
    }
    gui::ClearImageSet();
  }
}

// Keys the user pressed before a step began are the next commands, typed
// ahead: they wait in the queue while the step works and act once it has
// ended; only what came while the gate was held is set aside.
TEST_F(CommandGateRoads, KeysPressedBeforeAStepBeganActOnceItEnds)
{
  ShowVolumeWithMask();
  f->segmentPanel->labelCombo->SetSelection(0);
  f->viewWindow[0]->SetFocus();
  const bool axisMarkers = f->viewPanel->axisCheck->GetValue();
  gui::Pump(10);
  const int undoSteps = f->UndoCount();
  ASSERT_GE(undoSteps, 1);
  f->statusBar->SetStatusText("", 0);
  PressLabelAxisAndUndoKeys();
  // The step begins once the input clock has passed the keys' time.
  for (const std::uint32_t pressed = InputClockNow(); InputClockNow() == pressed;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  f->OpenImage(Rebuild::NewViews | Rebuild::NewScrollBars);
  gui::Pump(100);
  EXPECT_EQ(f->segmentPanel->labelCombo->GetSelection(), 2);
  EXPECT_NE(f->viewPanel->axisCheck->GetValue(), axisMarkers);
  EXPECT_EQ(f->UndoCount(), undoSteps - 1);
  EXPECT_FALSE(f->statusBar->GetStatusText(0).Contains("were not carried out"));
  if (f->viewPanel->axisCheck->GetValue() != axisMarkers) {
    gui::QueueKeyPress(GDK_KEY_x);
    gui::Pump(50);
  }
}

// Alt-I and Ctrl-Z through the key filter, Open Image and Undo through the
// menus, and a dropped volume: while a dialog of the program waits, none of
// them opens, undoes or replaces, and each says why in the pane.
TEST_F(CommandGateRoads, NoCommandRunsUnderTheProgramsOwnDialogs)
{
  const struct {
    const char* name;
    std::function<void(CommandGateRoads&)> show;
    bool (CommandGateRoads::*wait)(const std::function<void()>&, const std::function<void()>&);
  } dialogs[] = {
      {"mask combine question",
       [](CommandGateRoads& t) {
         MyFrame* f = t.f;
         auto second = MyFrame::MaskType::New();
         second->SetRegions(f->mask->GetLargestPossibleRegion());
         second->Allocate();
         second->FillBuffer(2);
         second->SetSpacing(f->image->GetSpacing());
         second->SetOrigin(f->image->GetOrigin());
         second->SetDirection(f->image->GetDirection());
         f->FeedMask(second);
       },
       &CommandGateRoads::WhileTheDialogWaits<LoadMaskPanel>},
      {"scan type question of an IMG file",
       [](CommandGateRoads& t) {
         // The open asks for an .img file and then for its scan type.
         t.nextFile = "/tmp/vexalo-gate-absent.img";
         wxCommandEvent open(wxEVT_MENU, ID_OPEN_DXA);
         t.f->OnOpenDXA(open);
       },
       &CommandGateRoads::WhileTheDialogWaits<LoadIMGPanel>},
  };
  for (const auto& dialog : dialogs) {
    SCOPED_TRACE(dialog.name);
    ShowVolumeWithMask();
    const MyFrame::ImageType::Pointer image = f->image;
    fileAsks = 0;
    int altI = 0, ctrlZ = 0;
    const bool seen = (this->*dialog.wait)([&] { dialog.show(*this); },
                                           [&] {
                                             altI = gui::FilterMenuKey('I', wxMOD_ALT);
                                             ctrlZ = gui::FilterMenuKey('Z', wxMOD_CONTROL);
                                             gui::ChooseMenuItem("File", ID_OPEN);
                                             gui::ChooseMenuItem("Edit", ID_UNDO);
                                             gui::DropFile(other.string());
                                           });
    ASSERT_TRUE(seen);
    EXPECT_EQ(altI, 1);  // the key is taken, not passed on to the dialog's controls
    EXPECT_EQ(ctrlZ, 1);
    EXPECT_EQ(fileAsks, 0);
    EXPECT_EQ(f->image, image);
    EXPECT_EQ(f->UndoCount(), 1);
    EXPECT_EQ(f->mask->GetPixel({{1, 1, 1}}), 4);
    const wxString pane = f->outputPane->GetValue();
    size_t refusals = 0;
    for (size_t at = pane.find("while a dialog waits for an answer"); at != wxString::npos;
         at = pane.find("while a dialog waits for an answer", at + 1))
      ++refusals;
    EXPECT_EQ(refusals, 5u) << pane;
    EXPECT_NE(pane.find("\"Open Image\" is refused while a dialog waits for an answer."), wxString::npos) << pane;
    EXPECT_NE(pane.find("\"Dropping " + std::filesystem::path(other).filename().string() + "\" is refused"),
              wxString::npos)
        << pane;
    // With the dialog gone the same roads work again (the mask is let go without a question).
    f->unsavedImage = f->unsavedMask = false;
    gui::ChooseMenuItem("File", ID_OPEN);
    EXPECT_EQ(fileAsks, 1);
    EXPECT_NE(f->image, image);
    gui::ClearImageSet();
  }
}

// The doors by which the data change without a command, each delivered by a
// real timer inside the yields of each kind of long step: a time-playback
// tick and a rotation tick of the animation timer, work handed over to the
// window (a queued call) and the end of a worker thread. Until the step ends
// the frame shown, the mask series' other frames and the 3D camera are as
// they were and the handed-over work has not run; once it has ended, the
// playback and the rotation go on and the waiting work runs, in turn.
TEST_F(CommandGateRoads, NoDoorChangesTheDataUntilALongStepEnds)
{
  using namespace std::chrono_literals;
  const unsigned nx = 32, ny = 24, nz = 6, frames = 3;
  auto series = MyFrame::Image4DType::New();
  MyFrame::Image4DType::RegionType region;
  region.SetSize({{nx, ny, nz, frames}});
  series->SetRegions(region);
  series->Allocate();
  auto masks = MyFrame::Mask4DType::New();
  masks->SetRegions(region);
  masks->Allocate(true);
  const size_t voxels = size_t{nx} * ny * nz;
  for (size_t i = 0; i < voxels * frames; ++i) {
    series->GetBufferPointer()[i] = static_cast<float>(i % nx);
    // Every frame holds label 1 in its first voxels and its own label beside them.
    const size_t t = i / voxels, at = i % voxels;
    masks->GetBufferPointer()[i] = at < 40 ? 1 : (at < 80 ? static_cast<unsigned char>(t + 2) : 0);
  }
  const std::vector<unsigned char> seriesMasks(masks->GetBufferPointer(), masks->GetBufferPointer() + voxels * frames);
  const auto savedLower = f->greyLower, savedUpper = f->greyUpper;
  const auto savedSet = f->thresholdSet;
  const int savedSelection = f->segmentPanel->labelCombo->GetSelection();
  const wxString savedSpeed = f->settings->volPanel->timeScrollSpeed->GetValue();
  // Ten frames a second: a tick's draw ends well before the next one is due.
  f->settings->volPanel->timeScrollSpeed->ChangeValue("10");

  const auto question = [](MyFrame& frame) {
    wxDialog dialog(&frame, wxID_ANY, "A question of the program");
    wxTimer answer;
    answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { dialog.EndModal(wxID_OK); });
    answer.StartOnce(400);
    dialog.ShowModal();
  };
  const struct {
    const char* name;
    std::function<void(MyFrame&)> run;
  } steps[] = {
      // Label 1's range over the grey values 5 to 20, rebuilt with a progress window's steps.
      {"the grey-range rebuild", [](MyFrame& frame) { frame.ApplyThresholds(); }},
      {"a mesh", [](MyFrame& frame) { frame.AddMesh(); }},
      {"a mask command's progress window",
       [](MyFrame& frame) {
         CancelProgress progress(&frame, "Dilate", "Dilating", 4, 0);
         for (int i = 0; i < 4; ++i)
           progress.Step(i);
       }},
      {"a pass beside the window",
       [](MyFrame&) { WorkBesideWindow([] { std::this_thread::sleep_for(400ms); }); }},
      {"a command that yields as a read waits",
       [](MyFrame& frame) {
         const MyFrame::BusyOperation working(frame);
         for (int i = 0; i < 4; ++i) {
           std::this_thread::sleep_for(120ms);
           wxTheApp->Yield(true);
         }
       }},
      {"a question of the program", question},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    std::copy(seriesMasks.begin(), seriesMasks.end(), masks->GetBufferPointer());
    gui::ShowGreySeries(series, masks);
    f->timeScrollBar->SetScrollbar(0, 1, static_cast<int>(frames), 1);
    f->BindWorkerThreadEvents();
    f->greyLower.fill(0);
    f->greyUpper.fill(0);
    f->thresholdSet.fill(0);
    f->greyLower[0] = 5;
    f->greyUpper[0] = 20;
    f->thresholdSet[0] = 1;
    f->segmentPanel->labelCombo->SetSelection(0);
    f->outputPane->Clear();
    const MyFrame::ImageType* frameShown = f->image.GetPointer();
    double camera[3];
    f->renderer[3]->GetActiveCamera()->GetPosition(camera);
    StartAnimation(*f, Animation::Rotation);
    StartAnimation(*f, Animation::TimePlayback);

    // Every step sleeps long enough at its progress steps for the timers to be due when it yields.
    CancelProgress::pressed = [] {
      std::this_thread::sleep_for(150ms);
      return false;
    };
    bool inStep = false, handedOverRan = false;
    int ticksInStep = 0;
    wxTimer witness;
    witness.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!inStep || ticksInStep++ > 0)
        return;
      f->WhenNotBusy([&handedOverRan] { handedOverRan = true; });
      f->pendingThreads = 1;
      f->GetEventHandler()->QueueEvent(new wxCommandEvent(THREAD_FINISHED_EVENT));
    });
    witness.Start(15);
    inStep = true;
    step.run(*f);
    inStep = false;
    CancelProgress::pressed = nullptr;

    EXPECT_GE(ticksInStep, 1) << "no timer fired inside the step";
    EXPECT_EQ(f->currentTimepoint, 0);
    EXPECT_EQ(f->image.GetPointer(), frameShown) << "the frame was replaced under the step";
    double during[3];
    f->renderer[3]->GetActiveCamera()->GetPosition(during);
    EXPECT_TRUE(std::equal(camera, camera + 3, during)) << "the 3D view turned under the step";
    EXPECT_FALSE(handedOverRan);
    EXPECT_EQ(f->pendingThreads, 1);
    // The frames not shown keep their own labels.
    EXPECT_TRUE(std::equal(seriesMasks.begin() + voxels, seriesMasks.end(), masks->GetBufferPointer() + voxels));

    bool played = false, turned = false;
    for (int i = 0; i < 100 && !(played && turned && handedOverRan && f->pendingThreads == 0); ++i) {
      gui::PumpWhileTicking(20);
      played = played || f->currentTimepoint != 0;
      f->renderer[3]->GetActiveCamera()->GetPosition(during);
      turned = turned || !std::equal(camera, camera + 3, during);
    }
    witness.Stop();
    EXPECT_TRUE(handedOverRan);
    EXPECT_EQ(f->pendingThreads, 0);
    EXPECT_NE(f->outputPane->GetValue().find("Thread Finished"), wxString::npos) << f->outputPane->GetValue();
    EXPECT_TRUE(played) << "time playback did not go on after the step";
    EXPECT_TRUE(turned) << "the rotation did not go on after the step";
    EndAnimation(*f, Animation::Rotation);
    EndAnimation(*f, Animation::TimePlayback);
    gui::Pump(20);
    f->ClearUndo();
    f->ClearMesh();
    gui::ClearImageSet();
    // The time bar as a single image leaves it, for the tests after this one.
    f->timeScrollBar->SetScrollbar(0, 1, 1, 1);
  }
  f->settings->volPanel->timeScrollSpeed->ChangeValue(savedSpeed);
  f->greyLower = savedLower;
  f->greyUpper = savedUpper;
  f->thresholdSet = savedSet;
  f->segmentPanel->labelCombo->SetSelection(savedSelection);
}

// The toolkit turns a toggle button or a check box before its command asks
// the gate: one refused while a command works is shown as it was again, and
// the same press afterwards turns it and runs.
TEST_F(CommandGateRoads, ARefusedToggleIsShownAsItWas)
{
  ShowVolumeWithMask();
  wxWindow* showSelected = gui::FindById(ID_SHOW_SELECTED);
  ASSERT_NE(showSelected, nullptr);
  const struct {
    const char* name;
    wxWindow* control;
    wxEventType type;
  } controls[] = {
      {"the rotation toggle", f->rotateToggle, wxEVT_TOGGLEBUTTON},
      {"show selected", showSelected, wxEVT_CHECKBOX},
  };
  const auto value = [](wxWindow* control) {
    if (auto* toggle = wxDynamicCast(control, wxToggleButton))
      return toggle->GetValue();
    return wxDynamicCast(control, wxCheckBox)->GetValue();
  };
  const auto press = [&](wxWindow* control, wxEventType type) {
    const bool now = !value(control);
    if (auto* toggle = wxDynamicCast(control, wxToggleButton))
      toggle->SetValue(now);
    else
      wxDynamicCast(control, wxCheckBox)->SetValue(now);
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(now ? 1 : 0);
    control->GetEventHandler()->ProcessEvent(event);
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.control, nullptr);
    const bool before = value(c.control);
    {
      CancelProgress progress(f, "Building", "Building the surface", 10, 0);
      f->outputPane->Clear();
      press(c.control, c.type);
      EXPECT_EQ(value(c.control), before) << "the refused control stays turned";
      EXPECT_NE(f->outputPane->GetValue().find("is refused while"), wxString::npos) << f->outputPane->GetValue();
      // Said in the status bar too, under the views where the user looks.
      EXPECT_TRUE(f->statusBar->GetStatusText(0).Contains("is refused while")) << f->statusBar->GetStatusText(0);
    }
    // The checks of the toggle against the gate leave the control usable.
    if (c.type == wxEVT_TOGGLEBUTTON) {
      press(c.control, c.type);
      EXPECT_NE(value(c.control), before);
      EXPECT_TRUE(f->rotating);
      press(c.control, c.type);
      EXPECT_FALSE(f->rotating);
    }
  }
}

// Keep largest, denoise, smoothing, interpolation and handle removal read the
// Segment page on the window's thread and then work beside it: while the
// progress window answers (its Cancel asked), the mask changes under it. The
// toolkit's threads are held as the work begins, so that the work is sure to
// be under way when the window first answers, however fast the machine. A
// Cancel then leaves the mask bit for bit as it was, with no undo step and
// nothing unsaved; without it the command keeps its change and one undo step.
TEST_F(CommandGateRoads, MaskCommandsThatReadThePageWorkBesideTheWindow)
{
  constexpr unsigned nx = 96, ny = 96, nz = 48;
  using Mask = MyFrame::MaskType;
  const auto box = [](Mask* m, long x0, long x1, long y0, long y1, long z0, long z1) {
    for (long z = z0; z <= z1; ++z)
      for (long y = y0; y <= y1; ++y)
        for (long x = x0; x <= x1; ++x)
          m->SetPixel({{x, y, z}}, 1);
  };
  // A block with a small piece apart, scattered holes and a thin loop on
  // top (a handle), and for the interpolation the block on every fourth slice.
  const auto block = [&](Mask* m) {
    box(m, 8, 80, 8, 80, 4, 36);
    box(m, 88, 91, 88, 91, 4, 6);
    for (long z = 6; z <= 34; z += 3)
      for (long y = 10; y <= 78; y += 5)
        for (long x = 10; x <= 78; x += 7)
          m->SetPixel({{x, y, z}}, 0);
    box(m, 30, 30, 40, 40, 37, 42);
    box(m, 50, 50, 40, 40, 37, 42);
    box(m, 30, 50, 40, 40, 42, 42);
  };
  const auto everyFourthSlice = [&](Mask* m) {
    for (long z = 4; z <= 36; z += 4)
      box(m, 8 + z, 60 + z, 8, 70, z, z);
  };
  // The majority filter hands no work to the toolkit's threads: over every
  // label its cost grows with the radius's square, and a wide one makes it
  // last well past the window's first answer.
  const struct {
    const char* name;
    int command;
    std::function<void(Mask*)> paint;
    int denoiseRadius;
  } commands[] = {
      {"keep largest", ID_KEEP_LARGEST, block, 1},       {"denoise", ID_DENOISE_MASK, block, 12},
      {"smoothing", ID_SMOOTH_MASK, block, 1},           {"remove handles", ID_REMOVE_HANDLES, block, 1},
      {"interpolation", ID_INTERPOLATE_MASK_ALL, everyFourthSlice, 1},
  };
  const int radius = f->segmentPanel->denoiseRadiusSpin->GetValue();
  f->fileQuestions.notify = [](const wxString&, const wxString&) {};
  const wxString axis = f->segmentPanel->interpolationAxisCombo->GetValue();
  f->segmentPanel->interpolationAxisCombo->SetValue("Z-axis");
  f->segmentPanel->labelCombo->SetSelection(0);
  f->currentLabel = 1;
  f->segmentPanel->selectedLabelRadio->SetValue(true);
  gui::ShowGreyVolume(gui::GreyVolume(nx, ny, nz, [](unsigned x, unsigned, unsigned) { return float(x); }));
  for (const auto& c : commands) {
    for (const bool cancel : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (cancel ? ", cancelled" : ""));
      f->segmentPanel->denoiseRadiusSpin->SetValue(c.denoiseRadius);
      (c.command == ID_DENOISE_MASK ? f->segmentPanel->allLabelsRadio : f->segmentPanel->selectedLabelRadio)
          ->SetValue(true);
      f->MakeEmptyMask();
      c.paint(f->mask);
      f->PointMaskConnectorAtMask();
      f->OpenImageMask();
      f->maskPresent = true;
      f->ClearUndo();
      f->unsavedMask = false;
      const unsigned char* voxels = f->mask->GetBufferPointer();
      const std::vector<unsigned char> before(voxels, voxels + size_t(nx) * ny * nz);
      const auto differs = [&](const std::vector<unsigned char>& from) {
        return !std::equal(from.begin(), from.end(), f->mask->GetBufferPointer());
      };
      const auto changed = [&] { return differs(before); };
      std::optional<PoolHeld> pool;
      int asked = 0;
      bool changedWhileTheWindowAnswered = false;
      CancelProgress::pressed = [&] {
        // The first ask comes just before the work begins.
        if (++asked == 1) {
          pool.emplace();
          EXPECT_TRUE(pool->AllBusy());
          return false;
        }
        if (asked == 2) {
          pool->Release();
          // Work on the window's own thread could not go on meanwhile.
          const unsigned char* now = f->mask->GetBufferPointer();
          const std::vector<unsigned char> atTheAsk(now, now + before.size());
          for (wxStopWatch watch; !differs(atTheAsk) && watch.Time() < 5000;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          changedWhileTheWindowAnswered = differs(atTheAsk);
        }
        return cancel;
      };
      wxCommandEvent event(wxEVT_BUTTON, c.command);
      f->GetEventHandler()->ProcessEvent(event);
      CancelProgress::pressed = nullptr;
      pool.reset();
      EXPECT_GE(asked, 2);
      EXPECT_TRUE(changedWhileTheWindowAnswered);
      if (cancel) {
        EXPECT_FALSE(changed()) << "a Cancel leaves the mask as it was";
        EXPECT_EQ(f->UndoCount(), 0);
        EXPECT_FALSE(f->unsavedMask);
      } else {
        EXPECT_TRUE(changed());
        EXPECT_EQ(f->UndoCount(), 1);
        EXPECT_TRUE(f->unsavedMask);
      }
    }
  }
  f->segmentPanel->interpolationAxisCombo->SetValue(axis);
  f->segmentPanel->denoiseRadiusSpin->SetValue(radius);
  f->segmentPanel->selectedLabelRadio->SetValue(true);
}

// While a command works, the File and Edit menus open with the items whose
// commands the gate refuses disabled, as the user sees them; once the gate
// opens they are enabled again, and an item the window had disabled for its
// own reason (here Save Mesh) stays disabled.
namespace {

// Counts the left presses that reach a window, letting them act as usual.
struct ClickCount : wxEvtHandler {
  int clicks = 0;
  void OnClick(wxMouseEvent& event)
  {
    ++clicks;
    event.Skip();
  }
};

}  // namespace

// A read's waiting turns the event loop from its first wait on, so that the
// window answers through the whole read, however short. Meanwhile no command
// runs by any road, the menus are off, and the user's clicks and keys reach
// none of the window's controls but the status bar's, a command's key being
// refused on the status bar; the controls themselves stay enabled (disabling
// them restyled the whole window as the read began and again as it ended).
TEST_F(CommandGateRoads, AReadsWaitingTurnsTheLoopAtOnceAndHoldsTheUsersInputBack)
{
  ShowVolumeWithMask();
  const ReadWaitingStart windowWaiting = SetReadWaiting({});
  SetReadWaiting(windowWaiting);
  ASSERT_TRUE(windowWaiting) << "the window does not wait for reads";
  wxMenuBar* bar = f->GetMenuBar();
  wxWindow* scrollBar = f->sliceScrollBar[0];
  ASSERT_NE(scrollBar, nullptr);
  ClickCount pane, scroll, status;
  const std::vector<std::pair<wxWindow*, ClickCount*>> counted = {
      {f->outputPane, &pane}, {scrollBar, &scroll}, {f->statusBar, &status}};
  for (const auto& [window, clicks] : counted)
    window->Bind(wxEVT_LEFT_DOWN, &ClickCount::OnClick, clicks);
  const auto click = [](wxWindow* window) {
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(press);
  };
  // Alt-I (the Info page) as it comes from the toolkit, to a control.
  const auto keyTo = [](wxWindow* window) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'I';
    key.m_altDown = true;
    key.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(key);
  };
  fileAsks = 0;
  bool turned = false, menusOff = false, controlsEnabled = false;
  int keyAnswer = 0;
  wxString statusLine;
  f->statusBar->SetStatusText("", 0);
  f->CallAfter([&] {
    turned = true;
    menusOff = bar->GetMenuCount() > 0 && !bar->IsEnabledTop(0);
    controlsEnabled = f->outputPane->IsEnabled() && scrollBar->IsEnabled() && f->IsEnabled();
    click(f->outputPane);
    click(scrollBar);
    click(f->statusBar);
    keyTo(scrollBar);
    statusLine = f->statusBar->GetStatusText(0);
    keyAnswer = TryTheRoads();
  });
  {
    const std::unique_ptr<ReadWaiting> waiting = windowWaiting(ChildReader{"file reader", "the image"});
    ASSERT_NE(waiting, nullptr);
    // The first wait of a read comes a fiftieth of a second in.
    EXPECT_TRUE(waiting->Going(-1, 0.02));
    EXPECT_TRUE(turned) << "the first wait of the read did not turn the event loop";
  }
  EXPECT_TRUE(menusOff);
  EXPECT_TRUE(controlsEnabled);
  EXPECT_EQ(pane.clicks, 0);
  EXPECT_EQ(scroll.clicks, 0);
  EXPECT_EQ(status.clicks, 1);
  EXPECT_TRUE(statusLine.Contains("is refused while a file is being read")) << statusLine;
  ExpectTheRoadsRefused(keyAnswer, " a file is being read");
  EXPECT_TRUE(bar->IsEnabledTop(0));
  // Once the read is over, clicks reach the controls again.
  click(f->outputPane);
  EXPECT_EQ(pane.clicks, 1);
  for (const auto& [window, clicks] : counted)
    window->Unbind(wxEVT_LEFT_DOWN, &ClickCount::OnClick, clicks);
}

TEST_F(CommandGateRoads, MenusOpenWithTheirRefusedItemsDisabledWhileACommandWorks)
{
  ShowVolumeWithMask();
  wxMenuBar* bar = f->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->IsEnabled(ID_OPEN));
  ASSERT_TRUE(bar->IsEnabled(ID_UNDO));
  const bool saveMesh = bar->IsEnabled(ID_SAVE_MESH);
  bar->Enable(ID_SAVE_MESH, false);
  const auto openMenu = [&](const char* title) {
    wxMenuEvent open(wxEVT_MENU_OPEN, 0, bar->GetMenu(bar->FindMenu(title)));
    open.SetEventObject(f);
    f->GetEventHandler()->ProcessEvent(open);
  };
  {
    CancelProgress progress(f, "Building", "Building the surface", 10, 0);
    ASSERT_TRUE(progress.Step(1));
    openMenu("File");
    openMenu("Edit");
    EXPECT_FALSE(bar->IsEnabled(ID_OPEN));
    EXPECT_FALSE(bar->IsEnabled(ID_UNDO));
    EXPECT_FALSE(bar->IsEnabled(ID_SAVE_MESH));
  }
  EXPECT_TRUE(bar->IsEnabled(ID_OPEN));
  EXPECT_TRUE(bar->IsEnabled(ID_UNDO));
  EXPECT_FALSE(bar->IsEnabled(ID_SAVE_MESH));
  // Opened with nothing at work, every item is as the window set it.
  openMenu("File");
  EXPECT_TRUE(bar->IsEnabled(ID_OPEN));
  EXPECT_FALSE(bar->IsEnabled(ID_SAVE_MESH));
  bar->Enable(ID_SAVE_MESH, saveMesh);
}

// A menu opened while a command works leaves its refused items disabled; their
// keys pressed afterwards are still refused in words on the status bar, not
// dropped without a word, and act again once the command has ended.
TEST_F(CommandGateRoads, AMenusKeysAreRefusedInWordsAfterTheMenuOpenedDuringACommand)
{
  ShowVolumeWithMask();
  wxMenuBar* bar = f->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  const MyFrame::ImageType::Pointer image = f->image;
  fileAsks = 0;
  {
    CancelProgress progress(f, "Building", "Building the surface", 10, 0);
    ASSERT_TRUE(progress.Step(1));
    for (const char* title : {"File", "Edit"}) {
      wxMenuEvent open(wxEVT_MENU_OPEN, 0, bar->GetMenu(bar->FindMenu(title)));
      open.SetEventObject(f);
      f->GetEventHandler()->ProcessEvent(open);
    }
    ASSERT_FALSE(bar->IsEnabled(ID_OPEN));
    ASSERT_FALSE(bar->IsEnabled(ID_UNDO));
    const struct {
      int key, modifiers;
      const char* label;
    } keys[] = {{'I', wxMOD_ALT, "\"Open Image\" is refused"}, {'Z', wxMOD_CONTROL, "\"Undo\" is refused"}};
    for (const auto& key : keys) {
      f->statusBar->SetStatusText("", 0);
      EXPECT_EQ(gui::FilterMenuKey(key.key, key.modifiers), 1) << key.label;
      EXPECT_NE(f->statusBar->GetStatusText(0).find(key.label), wxString::npos) << f->statusBar->GetStatusText(0);
    }
    EXPECT_EQ(fileAsks, 0);
    EXPECT_EQ(f->image, image);
    EXPECT_EQ(f->UndoCount(), 1);
  }
  f->unsavedImage = f->unsavedMask = false;
  EXPECT_EQ(gui::FilterMenuKey('I', wxMOD_ALT), 1);
  EXPECT_EQ(fileAsks, 1);
  EXPECT_NE(f->image, image);
}

// Keys the user presses while a long step works beside the window come to it
// as the toolkit hands them out, through its key hook, during the step's
// yields: with a menu opened and closed meanwhile or not, Undo's accelerator
// is refused in words on the status bar and a label's key is named there,
// neither acts; once the step has ended the same keys act again.
TEST_F(CommandGateRoads, KeysPressedWhileAStepYieldsAreRefusedInWords)
{
  wxMenuBar* bar = f->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  for (bool menuOpened : {false, true}) {
    SCOPED_TRACE(menuOpened ? "after the File menu opened and closed" : "with no menu opened");
    ShowVolumeWithMask();
    f->segmentPanel->labelCombo->SetSelection(0);
    f->viewWindow[0]->SetFocus();
    gui::Pump(20);
    const int undoSteps = f->UndoCount();
    ASSERT_GE(undoSteps, 1);
    f->statusBar->SetStatusText("", 0);
    {
      CancelProgress progress(f, "Filtering", "Filtering", 10, 0);
      ASSERT_TRUE(progress.Step(1));
      if (menuOpened) {
        wxMenu* file = bar->GetMenu(bar->FindMenu("File"));
        wxMenuEvent open(wxEVT_MENU_OPEN, 0, file);
        open.SetEventObject(f);
        f->GetEventHandler()->ProcessEvent(open);
        wxMenuEvent close(wxEVT_MENU_CLOSE, 0, file);
        close.SetEventObject(f);
        f->GetEventHandler()->ProcessEvent(close);
      }
      for (const auto& [keyval, modifiers, refused] :
           {std::make_tuple(unsigned(GDK_KEY_z), unsigned(GDK_CONTROL_MASK), "\"Undo\" is refused"),
            std::make_tuple(unsigned(GDK_KEY_3), 0u, "\"3\" is refused")}) {
        f->statusBar->SetStatusText("", 0);
        gui::QueueKeyPress(keyval, modifiers);
        // The step's worker runs while the window's thread yields.
        ASSERT_TRUE(progress.RunBeside([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }, 1, 2));
        const wxString status = f->statusBar->GetStatusText(0);
        EXPECT_TRUE(status.Contains(refused)) << "the status bar says: " << status;
        EXPECT_TRUE(status.Contains("still working")) << status;
      }
      EXPECT_EQ(f->UndoCount(), undoSteps);
      EXPECT_EQ(f->segmentPanel->labelCombo->GetSelection(), 0);
    }
    gui::Pump(100);
    gui::QueueKeyPress(GDK_KEY_3);
    gui::QueueKeyPress(GDK_KEY_z, GDK_CONTROL_MASK);
    gui::Pump(100);
    EXPECT_EQ(f->segmentPanel->labelCombo->GetSelection(), 2);
    EXPECT_EQ(f->UndoCount(), undoSteps - 1);
    gui::ClearImageSet();
  }
}

// Time playback copies each frame on the window's thread without turning its
// loop, so that nothing holds the gate meanwhile: a click on Stop made while a
// frame's copy lasts (here the toolkit's threads are held, as a large frame
// keeps them busy) waits in the queue and stops the playback once the frame
// is shown, instead of being swallowed by a yield or set aside as input that
// came while the gate was held.
TEST_F(CommandGateRoads, AClickOnStopDuringALongFrameCopyStopsThePlayback)
{
  // Frames of more than one block of voxels, so that the copy hands blocks to the pool.
  const bool stripShown = gui::ShowRampSeriesWithTimeStrip(64, 48, 24, 4);
  const wxSize size = f->timePlayToggle->GetClientSize();
  const wxPoint toggleCentre = f->timePlayToggle->ClientToScreen(wxPoint(size.x / 2, size.y / 2));
  gui::MovePointerTo(toggleCentre);
  gui::PumpWhileTicking(100);
  if (wxGetMousePosition() != toggleCentre || !f->timePlayToggle->IsShownOnScreen())
    GTEST_SKIP() << "the pointer cannot be moved on this display";
  // Without a window manager a tooltip shown under the pointer would take the click.
  wxToolTip::Enable(false);
  gui::PointerButton(1, true);
  gui::PointerButton(1, false);
  for (wxStopWatch watch; !f->scrollTime && watch.Time() < 2000;)
    gui::PumpWhileTicking(10);
  ASSERT_TRUE(f->scrollTime);
  {
    PoolHeld pool;
    ASSERT_TRUE(pool.AllBusy());
    // The click comes once a tick has begun a frame's copy, which waits for
    // the pool; the pool is let go after it.
    std::thread hand([&pool] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      gui::PointerButton(1, true);
      gui::PointerButton(1, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      pool.Release();
    });
    for (wxStopWatch watch; f->scrollTime && watch.Time() < 3000;)
      gui::PumpWhileTicking(10);
    hand.join();
  }
  for (wxStopWatch watch; f->scrollTime && watch.Time() < 1000;)
    gui::PumpWhileTicking(10);
  EXPECT_FALSE(f->scrollTime) << "the click on Stop was lost";
  EXPECT_FALSE(f->timePlayToggle->GetValue());
  f->StopRotateAndScroll();
  wxToolTip::Enable(true);
  f->timeScrollBar->SetScrollbar(0, 1, 1, 1);
  f->timeStrip->Show(stripShown);
  gui::ClearImageSet();
}
