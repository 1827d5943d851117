// Opening and saving through the real main window: files written by the tests
// into a temp folder, questions answered without dialogs. Every test leaves
// the image set empty.
#include "GuiHarness.h"

#include "CancelProgress.h"
#include "ChildProcess.h"
#include "CommandGateWindow.h"
#include "DataLoader.h"
#include "DicomFileFixtures.h"
#include "DicomFixtures.h"
#include "DicomSeries.h"
#include "DisplayHelpers.h"
#include "FileChoices.h"
#include "Identifiers.h"
#include "ImageProcessing.h"
#include "ImageWriters.h"
#include "InfoPanel.h"
#include "LoadMaskPanel.h"
#include "MeshFiles.h"
#include "MaskImport.h"
#include "MyClasses.h"
#include "NibabelReport.h"
#include "ProcessMemory.h"
#include "QCTPanel.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "StructureSetFixtures.h"
#include "SystemMemory.h"
#include "UndoStack.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/bmpcbox.h>
#include <wx/dirdlg.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkUnsignedCharArray.h>

#include <zlib.h>

#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/timer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The available memory the program sees, for as long as it lives.
struct StandIn {
  explicit StandIn(std::uint64_t bytes) { AvailableMemoryStandIn() = [bytes] { return bytes; }; }
  ~StandIn() { AvailableMemoryStandIn() = nullptr; }
};

using Volume = MyFrame::ImageType;

// Answers the next GTK message dialog that appears: with its default button,
// as Enter does (`response` 0), or with the given response.
class MessageDialogAnswer : public wxTimer
{
public:
  explicit MessageDialogAnswer(int response = 0) : response(response) { Start(50); }
  void Notify() override
  {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      GtkWidget* widget = GTK_WIDGET(w->data);
      if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_mapped(widget))
        continue;
      ++answered;
      Stop();
      // A question without a default button is closed, which no caller takes as a yes.
      if (response != 0)
        gtk_dialog_response(GTK_DIALOG(widget), response);
      else if (!gtk_window_activate_default(GTK_WINDOW(widget)))
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
      break;
    }
    g_list_free(windows);
  }
  int response;
  int answered = 0;
};

// Answers the next mask-combine dialog: picks the radio button of that label
// ("" picks none) and presses "Done", presses its "Cancel" for "Cancel", or,
// with `close`, closes it from the title bar.
class MaskDialogAnswer : public wxTimer
{
public:
  MaskDialogAnswer(wxString radio, bool close) : radio(std::move(radio)), close(close) { Start(50); }
  void Notify() override
  {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<LoadMaskPanel*>(w);
      if (dialog == nullptr || !dialog->IsModal())
        continue;
      Stop();
      for (wxRadioButton* r : {dialog->replaceRadio, dialog->overwriteRadio, dialog->addRadio})
        shown.push_back(r->GetLabel() + ": " + r->GetToolTipText());
      std::function<void(wxWindow*)> read = [&](wxWindow* w) {
        for (wxWindow* child : w->GetChildren()) {
          if (dynamic_cast<wxStaticText*>(child) != nullptr)
            said.push_back(child->GetLabel());
          read(child);
        }
      };
      read(dialog);
      if (close) {
        dialog->Close();
        return;
      }
      if (radio == "Cancel") {
        wxWindow* cancel = dialog->FindWindow(wxID_CANCEL);
        if (cancel == nullptr) {
          ADD_FAILURE() << "the question has no Cancel";
          dialog->Close();
          return;
        }
        wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
        press.SetEventObject(cancel);
        cancel->GetEventHandler()->ProcessEvent(press);
        return;
      }
      for (wxRadioButton* r : {dialog->replaceRadio, dialog->overwriteRadio, dialog->addRadio})
        if (r->GetLabel() == radio)
          r->SetValue(true);
      wxWindow* done = dialog->FindWindow(ID_LOAD_MASK_DONE);
      wxCommandEvent press(wxEVT_BUTTON, ID_LOAD_MASK_DONE);
      press.SetEventObject(done);
      done->GetEventHandler()->ProcessEvent(press);
      return;
    }
  }
  wxString radio;
  bool close;
  std::vector<wxString> shown;  // each radio button's label and tooltip
  std::vector<wxString> said;   // the dialog's texts
};

// Collects what the program logs as errors instead of showing a message box.
class RecordingLog : public wxLog {
public:
  std::vector<wxString> errors;

protected:
  void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
  {
    if (level <= wxLOG_Error)
      errors.push_back(text);
  }
};

Volume::Pointer MakeVolume(std::array<unsigned, 3> size, const Volume::DirectionType& direction)
{
  auto v = Volume::New();
  v->SetRegions(Volume::RegionType(Volume::SizeType{{size[0], size[1], size[2]}}));
  Volume::SpacingType spacing;
  spacing[0] = 0.5;
  spacing[1] = 0.75;
  spacing[2] = 2.0;
  v->SetSpacing(spacing);
  Volume::PointType origin;
  origin[0] = 10;
  origin[1] = 20;
  origin[2] = 30;
  v->SetOrigin(origin);
  v->SetDirection(direction);
  v->Allocate();
  const size_t n = v->GetBufferedRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    v->GetBufferPointer()[i] = 0.5f * static_cast<float>(i);
  return v;
}

Volume::DirectionType Identity()
{
  Volume::DirectionType d;
  d.SetIdentity();
  return d;
}

MyFrame::MaskType::Pointer MakeMask(std::array<unsigned, 3> size, unsigned char label)
{
  auto m = MyFrame::MaskType::New();
  m->SetRegions(MyFrame::MaskType::RegionType(MyFrame::MaskType::SizeType{{size[0], size[1], size[2]}}));
  m->Allocate(true);
  m->GetBufferPointer()[0] = label;
  return m;
}

class FileIO : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    char pattern[] = "/tmp/vexalo-gui-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    previousLog = wxLog::SetActiveTarget(&log);
    levelText = frame->viewPanel->windowLevelText->GetValue();
    widthText = frame->viewPanel->windowWidthText->GetValue();
    labelCount = frame->segmentPanel->numberOfLabels;
    // Any question not answered by a test is a failure.
    frame->fileQuestions.file = [](const wxString& title, const wxString&, const wxString&, bool) {
      ADD_FAILURE() << "unexpected file dialog " << title;
      return wxString();
    };
    frame->fileQuestions.choice = [this](const wxString&, const wxString&, const wxArrayString&) {
      ++choices;
      return choiceAnswer;
    };
    frame->fileQuestions.confirm = [this](const wxString& caption, const wxString&) {
      confirmations.push_back(caption);
      return confirmAnswer;
    };
    frame->fileQuestions.notify = [this](const wxString&, const wxString& message) { notices.push_back(message); };
    frame->fileQuestions.combine = [this] {
      ++combines;
      return combineAnswer;
    };
  }

  void TearDown() override
  {
    frame->fileQuestions = FileQuestions();
    wxLog::SetActiveTarget(previousLog);
    Clear();
    // Opened masks and structure sets raise the label count; later tests start from this one.
    frame->SetNumberOfLabels(labelCount);
    fs::remove_all(folder);
  }

  // Back to the empty image set of start-up.
  void Clear()
  {
    frame->viewPanel->windowLevelText->ChangeValue(levelText);
    frame->viewPanel->windowWidthText->ChangeValue(widthText);
    gui::ClearImageSet({ID_SAVE_VOLUME, ID_SAVE_MASK, ID_SAVE_CONTOUR_MASK, ID_SAVE_DICOM_MASK, ID_SAVE_MESH,
                        ID_SAVE_DICOM, ID_OPEN_MESH, ID_SAVE_TIME_SEQUENCE, ID_SAVE_TIME_SEQUENCE_MASK});
    gui::Pump(50);
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }

  std::string Write(const std::string& name, const Volume* v)
  {
    std::string error;
    EXPECT_TRUE(WriteImageFile<Volume>(v, Path(name), false, error)) << error;
    return Path(name);
  }

  // The output pane's text after the last line that starts with `prefix`.
  wxString PaneAfter(const wxString& prefix) const
  {
    const wxString text = frame->outputPane->GetValue();
    const size_t at = text.rfind(prefix);
    return at == wxString::npos ? wxString() : text.Mid(at);
  }

  // The image `shown` opened with a mask of label 3 over it, one undo step
  // and the mask's edits unsaved, as after a brush stroke: what an open on
  // `road` must either keep or let go of whole.
  void ShowWithUnsavedMask(const std::string& shown, const char* road)
  {
    ASSERT_TRUE(frame->OpenImagePath(wxString(shown))) << road;
    ASSERT_TRUE(frame->FeedMask(MakeMask({{6, 5, 4}}, 3))) << road;
    frame->SaveForUndo(false, false, true, false, false);
    frame->unsavedMask = true;
    ASSERT_EQ(frame->UndoCount(), 1) << road;
  }

  // What ShowWithUnsavedMask showed is all still there: the same image, the
  // mask, the undo step.
  void ExpectKeptAsItWas(const Volume* before, const char* road, const std::string& what)
  {
    EXPECT_EQ(frame->image.GetPointer(), before) << road << what;
    ASSERT_TRUE(frame->mask) << road << what;
    EXPECT_EQ(frame->mask->GetBufferPointer()[0], 3) << road << what;
    EXPECT_EQ(frame->UndoCount(), 1) << road << what;
  }

  MyFrame* frame = nullptr;
  std::string folder;
  RecordingLog log;
  wxLog* previousLog = nullptr;
  int choices = 0, choiceAnswer = -1, combines = 0;
  MaskCombine combineAnswer = MaskCombine::Cancel;
  bool confirmAnswer = true;
  std::vector<wxString> confirmations, notices;
  wxString levelText, widthText;
  int labelCount = 0;
};

}  // namespace

TEST_F(FileIO, OpenImageShowsTheVolumeOnIdentityDirectionAtItsPlace)
{
  Volume::DirectionType mirrored = Identity();
  mirrored[0][0] = -1;
  mirrored[1][1] = -1;
  const std::string path = Write("ct.mha", MakeVolume({{6, 5, 4}}, mirrored));
  ASSERT_TRUE(frame->OpenImagePath(wxString(path)));
  EXPECT_TRUE(frame->imageShown);
  EXPECT_EQ(frame->lastFileExtension, "mha");
  EXPECT_EQ(frame->lastImagePath, wxString(path));
  const Volume* shown = frame->image;
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_EQ(shown->GetDirection()[r][c], r == c ? 1.0 : 0.0);
  // First voxel of the result is the file's voxel (5, 4, 0): x = 10 - 0.5 * 5, y = 20 - 0.75 * 4.
  EXPECT_NEAR(shown->GetOrigin()[0], 7.5, 1e-9);
  EXPECT_NEAR(shown->GetOrigin()[1], 17.0, 1e-9);
  EXPECT_NEAR(shown->GetOrigin()[2], 30.0, 1e-9);
  EXPECT_EQ(shown->GetBufferPointer()[0], 0.5f * (5 + 4 * 6));
  EXPECT_TRUE(PaneAfter("Loading ").Contains("one"));  // "Done" or " done"
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_VOLUME));
}

TEST_F(FileIO, FailedOpensLeaveTheImageAndMaskAndReportAnError)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("a.nii", MakeVolume({{6, 5, 4}}, Identity())))));
  frame->mask = MakeMask({{6, 5, 4}}, 2);
  frame->PointMaskConnectorAtMask();
  frame->OpenImageMask();
  const Volume* before = frame->image;
  const MyFrame::MaskType* maskBefore = frame->mask;

  // Damaged file, missing file, an image of one axis, an unknown extension, a cancelled dialog.
  FILE* junk = std::fopen(Path("broken.nii").c_str(), "w");
  std::fputs("this is no NIfTI file", junk);
  std::fclose(junk);
  FILE* line = std::fopen(Path("line.mha").c_str(), "w");
  std::fputs("ObjectType = Image\nNDims = 1\nDimSize = 4\nElementType = MET_FLOAT\nElementDataFile = LOCAL\n", line);
  const float data[4] = {1, 2, 3, 4};
  std::fwrite(data, sizeof(float), 4, line);
  std::fclose(line);

  for (const char* name : {"broken.nii", "missing.nrrd", "line.mha"}) {
    log.errors.clear();
    EXPECT_FALSE(frame->OpenImagePath(wxString(Path(name)))) << name;
    EXPECT_EQ(frame->image.GetPointer(), before) << name;
    EXPECT_EQ(frame->mask.GetPointer(), maskBefore) << name;
    EXPECT_TRUE(frame->maskPresent) << name;
    const wxString after = PaneAfter("Loading " + wxString(Path(name)));
    EXPECT_FALSE(after.Contains("Done") || after.Contains(" done")) << name << ": " << after;
    // Below the "Loading" line, one sentence names the file and why it did not open.
    const wxString report = after.AfterFirst('\n');
    EXPECT_TRUE(report.StartsWith("Cannot read " + wxString(Path(name)) + ": ") ||
                report.StartsWith("Cannot open " + wxString(Path(name)) + ": "))
        << name << ": " << after;
  }
  EXPECT_FALSE(frame->OpenImagePath(wxString(Path("notes.txt"))));
  EXPECT_EQ(notices, (std::vector<wxString>{"Unrecognized file extension"}));

  frame->fileQuestions.file = [](const wxString&, const wxString&, const wxString&, bool) { return wxString(); };
  wxCommandEvent open(wxEVT_MENU, ID_OPEN);
  frame->OnOpen(open);
  frame->OnOpenMask(open);
  EXPECT_EQ(frame->image.GetPointer(), before);
  EXPECT_EQ(frame->mask.GetPointer(), maskBefore);
}

// Hostile files through the real opener: each is refused with a message, and
// the image and mask that were open stay as they were.
TEST_F(FileIO, HostileFilesAreRefusedAndKeepWhatWasOpen)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("a.nii", MakeVolume({{6, 5, 4}}, Identity())))));
  frame->mask = MakeMask({{6, 5, 4}}, 2);
  frame->PointMaskConnectorAtMask();
  frame->OpenImageMask();
  const Volume* before = frame->image;
  const MyFrame::MaskType* maskBefore = frame->mask;

  // (An axis of size 0 or below reads as size 1 in the toolkit, and a header
  // without the NIfTI magic as the older format; such files open when their
  // voxels are all there.)
  // A NIfTI-1 header of float voxels with the given axis sizes, then `dataBytes` bytes.
  auto nifti = [](std::vector<short> dims, size_t dataBytes, const char* magic = "n+1") {
    std::string h(352, '\0');
    auto put = [&h](size_t at, const void* v, size_t n) { std::memcpy(&h[at], v, n); };
    const int size = 348;
    put(0, &size, 4);
    short dim[8] = {static_cast<short>(dims.size()), 1, 1, 1, 1, 1, 1, 1};
    for (size_t i = 0; i < dims.size(); ++i)
      dim[i + 1] = dims[i];
    put(40, dim, sizeof dim);
    const short type[2] = {16, 32};
    put(70, type, sizeof type);
    const float pixdim[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    put(76, pixdim, sizeof pixdim);
    const float offset = 352, slope = 1;
    put(108, &offset, 4);
    put(112, &slope, 4);
    put(344, magic, 4);
    return h + std::string(dataBytes, '\0');
  };
  auto meta = [](const std::string& lines, size_t dataBytes) {
    return "ObjectType = Image\nNDims = 3\n" + lines + "ElementType = MET_UCHAR\nElementDataFile = LOCAL\n" +
           std::string(dataBytes, '\1');
  };
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x03\x08\0\0\0\0", 29);
  png += std::string("\x7f\0\0\0IDAT", 8);  // a data chunk of 2 GB that is not there
  // A NIfTI header whose orientation holds a NaN (the toolkit's matrix code aborts on it).
  std::string nanOrientation = nifti({3, 2, 2}, 48);
  const short qform = 1;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(&nanOrientation[252], &qform, 2);
  std::memcpy(&nanOrientation[256], &nan, 4);
  // Float voxels that claim 8 bits each (the toolkit copies past its buffer).
  std::string bitsDisagree = nifti({3, 2, 2}, 48);
  const short eightBits = 8;
  std::memcpy(&bitsDisagree[72], &eightBits, 2);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"nan-orientation.nii", nanOrientation},
      {"bits-disagree.nii", bitsDisagree},
      {"long-line.mha", meta("Comment = " + std::string(300, 'x') + "\nDimSize = 2 2 2\n", 8)},
      {"truncated.nii", nifti({3, 2, 2}, 20)},
      {"zero-without-data.nii", nifti({3, 0, 2}, 0)},
      {"huge.nii", nifti({32767, 32767, 32767}, 64)},
      {"wrong-magic-cut-short.nii", nifti({3, 2, 2}, 8, "xyz")},
      {"gigabyte.mha", meta("DimSize = 1024 1024 1024\n", 8)},
      {"nan-spacing.mha", meta("DimSize = 2 2 2\nElementSpacing = nan 1 1\n", 8)},
      {"zero-spacing.mha", meta("DimSize = 2 2 2\nElementSpacing = 0 1 1\n", 8)},
      {"sized-twice.mha", meta("DimSize = 2 2 2\nNDims = 2\nDimSize = 64 64\n", 8)},
      {"damaged.png", png},
      {"damaged-dimensions.vtk", "# vtk DataFile Version 3.0\nv\nASCII\nDATASET STRUCTURED_POINTS\n"
                                 "DIMENSIONS IMENSIONS 1 2 1\nPOINT_DATA 4\nSCALARS s unsigned_char 1\n"
                                 "LOOKUP_TABLE default\n0 1 2 3\n"},
  };
  for (const Case& c : cases) {
    std::ofstream(Path(c.name), std::ios::binary) << c.bytes;
    log.errors.clear();
    notices.clear();
    EXPECT_FALSE(frame->OpenImagePath(wxString(Path(c.name)))) << c.name;
    EXPECT_EQ(frame->image.GetPointer(), before) << c.name;
    EXPECT_EQ(frame->mask.GetPointer(), maskBefore) << c.name;
    EXPECT_TRUE(frame->maskPresent) << c.name;
    const wxString after = PaneAfter("Loading " + wxString(Path(c.name)));
    EXPECT_TRUE(!log.errors.empty() || !notices.empty() || after.Contains(c.name)) << c.name << ": " << after;
  }
}

// A read that takes long (a reader that stalls on purpose) leaves the window
// repainting, with the gauge running and "Cancel" beside it; Cancel ends the
// read and the image set stays as it was.
TEST_F(FileIO, ASlowReadKeepsTheWindowLiveAndCancelKeepsWhatWasOpen)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("a.nii", MakeVolume({{6, 5, 4}}, Identity())))));
  const Volume* before = frame->image;
  const std::string other = Write("b.nii", MakeVolume({{3, 3, 3}}, Identity()));
  SetReaderProgram(gui::SlowReaderProgram());

  bool inputOff = false, gauge = false, opened = true;
  auto lookAtTheWindow = [&] {
    inputOff = !frame->GetMenuBar()->IsEnabledTop(0) && TheCommandGate().HeldForMainWindow();
    gauge = frame->statusBar->GetGauge() != nullptr && frame->statusBar->GetGauge()->IsShown();
  };
  const gui::SlowReadWatch watch =
      gui::CancelSlowRead([&] { opened = frame->OpenImagePath(wxString(other)); }, lookAtTheWindow);
  SetReaderProgram("");

  EXPECT_FALSE(opened);
  EXPECT_TRUE(watch.cancelled) << "the window did not repaint with Cancel shown";
  EXPECT_TRUE(inputOff);
  EXPECT_TRUE(gauge);
  EXPECT_EQ(frame->image.GetPointer(), before);
  EXPECT_TRUE(PaneAfter("Loading").Contains("was cancelled") || !log.errors.empty());
  EXPECT_EQ(wxWindow::FindWindowByName("cancelRead", frame->statusBar), nullptr);
  EXPECT_TRUE(frame->GetMenuBar()->IsEnabledTop(0));
  EXPECT_TRUE(frame->outputPane->IsEnabled());
  // The reader that replaces the cancelled one reads the file.
  EXPECT_TRUE(frame->OpenImagePath(wxString(other)));
  EXPECT_EQ(frame->image->GetLargestPossibleRegion().GetSize(0), 3u);
}

// Keys the user presses while a file is read come to the window as the
// toolkit hands them out during the read's wait: a view's keys (an arrow, a
// page key), a label's digit and a menu's accelerator are each refused in
// words on the status bar, none acts, and Escape ends the read; once the read
// has ended the same keys act again.
TEST_F(FileIO, KeysPressedDuringAReadAreRefusedInWordsAndEscapeEndsIt)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("a.nii", MakeVolume({{30, 30, 30}}, Identity())))));
  const Volume* before = frame->image;
  const std::string other = Write("b.nii", MakeVolume({{3, 3, 3}}, Identity()));
  wxBitmapComboBox* labels = frame->segmentPanel->labelCombo;
  ASSERT_GE(labels->GetCount(), 3u);
  labels->SetSelection(0);
  for (int v = 0; v < 3; ++v)
    frame->sliceScrollBar[v]->SetThumbPositionInverse(15);
  frame->SetAllSlices();
  frame->viewWindow[0]->SetFocus();
  gui::Pump(50);
  const int slice = frame->sliceScrollBar[0]->GetThumbPositionInverse();
  ASSERT_EQ(slice, 15);
  SetReaderProgram(gui::SlowReaderProgram());

  struct Key {
    unsigned keyval, modifiers;
    const char* refused;
  };
  const Key keys[] = {{GDK_KEY_Up, 0, "\"Up\" is refused"},
                      {GDK_KEY_Page_Down, 0, "\"Page Down\" is refused"},
                      {GDK_KEY_3, 0, "\"3\" is refused"},
                      {GDK_KEY_i, GDK_MOD1_MASK, "\"Open Image\" is refused"}};
  std::vector<wxString> said;
  size_t pressed = 0;
  int ticksSinceEscape = -1;
  bool escapeEndedTheRead = true;
  wxTimer hand;
  hand.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxWindow* cancel = wxWindow::FindWindowByName("cancelRead", frame->statusBar);
    if (cancel == nullptr)
      return;
    if (pressed > said.size())
      said.push_back(frame->statusBar->GetStatusText(0));
    if (pressed < std::size(keys)) {
      frame->statusBar->SetStatusText("", 0);
      gui::QueueKeyPress(keys[pressed].keyval, keys[pressed].modifiers);
      ++pressed;
    } else if (ticksSinceEscape < 0) {
      gui::QueueKeyPress(GDK_KEY_Escape);
      ticksSinceEscape = 0;
    } else if (++ticksSinceEscape == 30) {
      // Escape did not end the read: Cancel does, so that the test goes on.
      escapeEndedTheRead = false;
      wxCommandEvent press(wxEVT_BUTTON, cancel->GetId());
      press.SetEventObject(cancel);
      cancel->GetEventHandler()->ProcessEvent(press);
    }
  });
  hand.Start(100);
  const bool opened = frame->OpenImagePath(wxString(other));
  hand.Stop();
  SetReaderProgram("");

  EXPECT_FALSE(opened);
  EXPECT_TRUE(escapeEndedTheRead);
  ASSERT_EQ(said.size(), std::size(keys));
  for (size_t i = 0; i < said.size(); ++i) {
    EXPECT_TRUE(said[i].Contains(keys[i].refused)) << keys[i].refused << "; the status bar says: " << said[i];
    EXPECT_TRUE(said[i].Contains("a file is being read")) << said[i];
  }
  EXPECT_EQ(frame->image.GetPointer(), before);
  EXPECT_EQ(frame->sliceScrollBar[0]->GetThumbPositionInverse(), slice);
  EXPECT_EQ(labels->GetSelection(), 0);
  // With the read ended, the keys act.
  frame->viewWindow[0]->SetFocus();
  gui::Pump(100);
  gui::QueueKeyPress(GDK_KEY_3);
  gui::QueueKeyPress(GDK_KEY_Up);
  gui::Pump(100);
  EXPECT_EQ(labels->GetSelection(), 2);
  EXPECT_EQ(frame->sliceScrollBar[0]->GetThumbPositionInverse(), slice + 1);
}

// Closing the window during a read ends the read; the close reaches the
// window once the read has let go of it (a forced close as well), so the
// window's own close never runs inside the read's wait.
TEST_F(FileIO, ClosingTheWindowDuringAReadEndsTheReadAndClosesAfterIt)
{
  const std::string other = Write("b.nii", MakeVolume({{3, 3, 3}}, Identity()));
  SetReaderProgram(gui::SlowReaderProgram());
  for (const bool force : {false, true}) {
    bool reading = false, asked = false;
    std::vector<std::string> closes;
    // Not passed on: the window stays open for the tests after this one.
    auto record = [&](wxCloseEvent&) { closes.push_back(reading ? "during the read" : "after it"); };
    frame->Bind(wxEVT_CLOSE_WINDOW, record);
    wxTimer ask;
    ask.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (!asked && wxWindow::FindWindowByName("cancelRead", frame->statusBar) != nullptr) {
        asked = true;
        frame->Close(force);
      }
    });
    ask.Start(100);
    const auto start = std::chrono::steady_clock::now();
    reading = true;
    const bool opened = frame->OpenImagePath(wxString(other));
    reading = false;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ask.Stop();
    gui::Pump(200);
    frame->Unbind(wxEVT_CLOSE_WINDOW, record);
    EXPECT_TRUE(asked) << force;
    EXPECT_FALSE(opened) << force;
    EXPECT_LT(seconds, 10.0) << "the close did not end the read";
    EXPECT_EQ(closes, std::vector<std::string>{"after it"}) << force;
  }
  SetReaderProgram("");
  EXPECT_TRUE(frame->OpenImagePath(wxString(other)));
}

// A read of the window's that must wait while another thread's read has the
// reader waits through the window as well, and its Cancel ends only the wait.
TEST_F(FileIO, AReadWaitingBehindAnotherThreadsReadKeepsTheWindowLive)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("a.nii", MakeVolume({{6, 5, 4}}, Identity())))));
  const Volume* before = frame->image;
  const std::string other = Write("b.nii", MakeVolume({{3, 3, 3}}, Identity()));
  SetReaderProgram(gui::SlowReaderProgram());
  ASSERT_LE(ReaderProcessId(), 0);
  std::atomic<bool> backgroundRead{false}, backgroundDone{false};
  std::thread background([&] {
    std::string error;
    backgroundRead = static_cast<bool>(ReadImageFile<FloatVolume>(other, error));
    backgroundDone = true;
  });
  // The other thread has the reader once it has started one.
  for (int i = 0; i < 500 && ReaderProcessId() <= 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(ReaderProcessId(), 0);
  bool inputOff = false, gauge = false, opened = true, backgroundWasGoing = false;
  auto lookAtTheWindow = [&] {
    inputOff = !frame->GetMenuBar()->IsEnabledTop(0) && TheCommandGate().HeldForMainWindow();
    gauge = frame->statusBar->GetGauge() != nullptr && frame->statusBar->GetGauge()->IsShown();
    backgroundWasGoing = !backgroundDone;
  };
  const gui::SlowReadWatch watch =
      gui::CancelSlowRead([&] { opened = frame->OpenImagePath(wxString(other)); }, lookAtTheWindow);
  EXPECT_FALSE(opened);
  EXPECT_TRUE(watch.cancelled) << "the window did not repaint with Cancel shown";
  EXPECT_TRUE(backgroundWasGoing) << "the window waited for the other read to end";
  EXPECT_TRUE(inputOff);
  EXPECT_TRUE(gauge);
  EXPECT_EQ(frame->image.GetPointer(), before);
  EXPECT_TRUE(PaneAfter("Loading").Contains("Reading " + other + " was cancelled; nothing was opened."))
      << PaneAfter("Loading");
  EXPECT_TRUE(frame->GetMenuBar()->IsEnabledTop(0));
  // The other thread's read was still going; ending its reader ends it.
  ::kill(static_cast<pid_t>(ReaderProcessId()), SIGKILL);
  background.join();
  EXPECT_FALSE(backgroundRead);
  SetReaderProgram("");
  EXPECT_TRUE(frame->OpenImagePath(wxString(other)));
  EXPECT_EQ(frame->image->GetLargestPossibleRegion().GetSize(0), 3u);
}

TEST_F(FileIO, DroppedLabelMapAsksImageOrMaskAndCombines)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("grey.nrrd", MakeVolume({{6, 5, 4}}, Identity())))));
  auto labels = MyFrame::MaskType::New();
  labels->SetRegions(MyFrame::MaskType::RegionType(MyFrame::MaskType::SizeType{{6, 5, 4}}));
  labels->Allocate(true);
  labels->GetBufferPointer()[3] = 7;
  std::string error;
  ASSERT_TRUE(WriteImageFile<MyFrame::MaskType>(labels, Path("labels.nrrd"), false, error));

  choiceAnswer = -1;  // cancelled: nothing opened
  frame->LoadFile(wxString(Path("labels.nrrd")));
  EXPECT_EQ(choices, 1);
  EXPECT_FALSE(frame->mask);

  choiceAnswer = 1;  // "Mask"
  frame->LoadFile(wxString(Path("labels.nrrd")));
  ASSERT_TRUE(frame->mask);
  EXPECT_TRUE(frame->maskPresent);
  EXPECT_EQ(frame->mask->GetBufferPointer()[3], 7);
  EXPECT_EQ(frame->lastMaskPath, wxString(Path("labels.nrrd")));
  EXPECT_EQ(combines, 0);  // no mask before: no question

  // A second mask on another grid (half the voxels, twice the spacing) is
  // resampled onto the image and combined as chosen; cancelling keeps the mask.
  auto coarse = MyFrame::MaskType::New();
  coarse->SetRegions(MyFrame::MaskType::RegionType(MyFrame::MaskType::SizeType{{3, 5, 4}}));
  MyFrame::MaskType::SpacingType spacing;
  spacing[0] = 1.0;
  spacing[1] = 0.75;
  spacing[2] = 2.0;
  coarse->SetSpacing(spacing);
  MyFrame::MaskType::PointType origin;
  origin[0] = 10.25;
  origin[1] = 20;
  origin[2] = 30;
  coarse->SetOrigin(origin);
  coarse->Allocate(true);
  coarse->FillBuffer(4);
  ASSERT_TRUE(WriteImageFile<MyFrame::MaskType>(coarse, Path("coarse.mha"), false, error));
  const MyFrame::MaskType* current = frame->mask;
  combineAnswer = MaskCombine::Cancel;
  EXPECT_FALSE(frame->OpenMaskPath(wxString(Path("coarse.mha"))));
  EXPECT_EQ(frame->mask.GetPointer(), current);
  EXPECT_EQ(frame->mask->GetBufferPointer()[0], 0);
  combineAnswer = MaskCombine::Add;
  EXPECT_TRUE(frame->OpenMaskPath(wxString(Path("coarse.mha"))));
  EXPECT_EQ(frame->mask->GetBufferPointer()[3], 7);  // Add keeps labels
  EXPECT_EQ(frame->mask->GetBufferPointer()[0], 4);
  EXPECT_EQ(frame->mask->GetLargestPossibleRegion().GetSize()[0], 6u);

  // A float volume replaces the image without asking.
  choices = 0;
  frame->LoadFile(wxString(Write("other.mha", MakeVolume({{3, 3, 3}}, Identity()))));
  EXPECT_EQ(choices, 0);
  EXPECT_EQ(frame->image->GetLargestPossibleRegion().GetSize()[0], 3u);
  EXPECT_FALSE(frame->maskPresent);
}

TEST_F(FileIO, TimeSeriesOpenExportAndMaskSeries)
{
  auto series = MyFrame::Image4DType::New();
  series->SetRegions(MyFrame::Image4DType::RegionType(MyFrame::Image4DType::SizeType{{4, 3, 2, 3}}));
  series->Allocate();
  for (size_t i = 0; i < 72; ++i)
    series->GetBufferPointer()[i] = static_cast<float>(i);
  std::string error;
  ASSERT_TRUE(WriteImageFile<MyFrame::Image4DType>(series, Path("series.nii"), false, error));
  frame->LoadFile(wxString(Path("series.nii")));
  ASSERT_TRUE(frame->is4D);
  ASSERT_TRUE(frame->image4D);
  EXPECT_EQ(frame->image->GetBufferPointer()[0], 0.0f);
  EXPECT_EQ(frame->timeScrollBar->GetRange(), 3);
  EXPECT_TRUE(frame->timeStrip->IsShown());
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_TIME_SEQUENCE));
  EXPECT_EQ(frame->timepointMeshes.size(), 3u);

  // A mask series of another size is refused and nothing is replaced.
  auto wrong = MyFrame::Mask4DType::New();
  wrong->SetRegions(MyFrame::Mask4DType::RegionType(MyFrame::Mask4DType::SizeType{{4, 3, 2, 2}}));
  wrong->Allocate(true);
  ASSERT_TRUE(WriteImageFile<MyFrame::Mask4DType>(wrong, Path("wrong.nii"), false, error));
  EXPECT_FALSE(frame->AddMask(wxString(Path("wrong.nii"))));
  EXPECT_FALSE(frame->mask4D);
  auto right = MyFrame::Mask4DType::New();
  right->SetRegions(MyFrame::Mask4DType::RegionType(MyFrame::Mask4DType::SizeType{{4, 3, 2, 3}}));
  right->Allocate(true);
  right->GetBufferPointer()[1] = 5;
  ASSERT_TRUE(WriteImageFile<MyFrame::Mask4DType>(right, Path("right.nii"), false, error));
  EXPECT_TRUE(frame->AddMask(wxString(Path("right.nii"))));
  ASSERT_TRUE(frame->mask4D);
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(frame->mask->GetBufferPointer()[1], 5);

  // Export: the naming is confirmed first; existing frames are confirmed again.
  ASSERT_TRUE(frame->ExportTimeSeries(wxString(Path("image.nii")), false));
  EXPECT_EQ(confirmations, (std::vector<wxString>{"Confirm Operation"}));
  for (int t = 0; t < 3; ++t) {
    FloatVolume::Pointer frameImage = ReadImageFile<FloatVolume>(Path("image_" + std::to_string(t) + ".nii"), error);
    ASSERT_TRUE(frameImage) << t;
    EXPECT_EQ(frameImage->GetBufferPointer()[0], static_cast<float>(24 * t));
  }
  fs::remove(Path("image_0.nii"));
  confirmations.clear();
  frame->fileQuestions.confirm = [this](const wxString& caption, const wxString&) {
    confirmations.push_back(caption);
    return caption == "Confirm Operation";  // the overwrite question is cancelled
  };
  EXPECT_FALSE(frame->ExportTimeSeries(wxString(Path("image.nii")), false));
  EXPECT_EQ(confirmations, (std::vector<wxString>{"Confirm Operation", "Confirm"}));
  EXPECT_FALSE(fs::exists(Path("image_0.nii")));

  EXPECT_TRUE(frame->ExportTimeSeries(wxString(Path("mask.nii.gz")), true));
  LabelVolume::Pointer maskFrame = ReadImageFile<LabelVolume>(Path("mask_0.nii.gz"), error);
  ASSERT_TRUE(maskFrame) << error;
  EXPECT_EQ(maskFrame->GetBufferPointer()[1], 5);
  EXPECT_TRUE(fs::exists(Path("mask_2.nii.gz")));
}

TEST_F(FileIO, SavedImagesAndMasksReadBackAndFailedSavesSayNoDone)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("in.mha", MakeVolume({{6, 5, 4}}, Identity())))));
  ASSERT_TRUE(frame->FeedMask(MakeMask({{6, 5, 4}}, 9)));
  ASSERT_TRUE(frame->SaveVolume(frame->image, nullptr, wxString(Path("out.nii.gz"))));
  std::string error;
  FloatVolume::Pointer back = ReadImageFile<FloatVolume>(Path("out.nii.gz"), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->GetBufferPointer()[7], frame->image->GetBufferPointer()[7]);
  EXPECT_NEAR(back->GetOrigin()[1], 20.0, 1e-5);
  ASSERT_TRUE(frame->SaveMask(wxString(Path("mask.nrrd"))));
  LabelVolume::Pointer maskBack = ReadImageFile<LabelVolume>(Path("mask.nrrd"), error);
  ASSERT_TRUE(maskBack);
  EXPECT_EQ(maskBack->GetBufferPointer()[0], 9);

  log.errors.clear();
  EXPECT_FALSE(frame->SaveVolume(frame->image, nullptr, wxString(Path("out.unknownformat"))));
  EXPECT_FALSE(frame->SaveColorVolume(wxString(Path("colour.mha"))));  // no colour volume
  ASSERT_EQ(log.errors.size(), 2u);
  EXPECT_TRUE(log.errors[0].StartsWith("Error: "));
  EXPECT_FALSE(fs::exists(Path("out.unknownformat")));

  ASSERT_TRUE(frame->SaveImageSequence(wxString(folder), frame->image));
  EXPECT_TRUE(fs::exists(Path("0003.jpg")));
  EXPECT_FALSE(fs::exists(Path("0004.jpg")));
}

// An opened mask widens the label list to its highest label wherever that
// label lies (the first voxel, the last, a later block of voxels), and never
// narrows it: the highest label, found beside the window, agrees with a
// plain loop over the mask.
TEST_F(FileIO, AnOpenedMaskWidensTheLabelListToItsHighestLabel)
{
  const std::array<unsigned, 3> size{{50, 40, 35}};  // more than one block of voxels
  const std::size_t voxels = std::size_t{size[0]} * size[1] * size[2];
  const struct {
    const char* what;
    std::size_t at;
    unsigned char highest;
    int listBefore;
  } cases[] = {{"last voxel", voxels - 1, 37, 3}, {"first voxel", 0, 200, 3},
               {"a later block", 65536 + 11, 12, 5}, {"below the list", voxels / 2, 4, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(frame->OpenImagePath(wxString(Write("labels.mha", MakeVolume(size, Identity())))));
    frame->SetNumberOfLabels(c.listBefore);
    MyFrame::MaskType::Pointer labels = MakeMask(size, 0);
    for (std::size_t i = 0; i < voxels; i += 97)
      labels->GetBufferPointer()[i] = static_cast<unsigned char>(1 + i % 3);
    labels->GetBufferPointer()[c.at] = c.highest;
    unsigned char highest = 0;
    for (std::size_t i = 0; i < voxels; ++i)
      highest = std::max(highest, labels->GetBufferPointer()[i]);
    ASSERT_TRUE(frame->FeedMask(labels));
    EXPECT_EQ(frame->segmentPanel->numberOfLabels, std::max<int>(c.listBefore, highest));
    frame->unsavedMask = false;
    Clear();
  }
}

// A mask opened in place of the one shown brings its own labels: the label
// list ends at the new mask's highest label, and a selection beyond that
// moves to it; a mask added to the one shown, or an empty one, leaves the
// list as long as it was and the selection where it was.
TEST_F(FileIO, AMaskOpenedInPlaceOfAnotherListsItsOwnLabels)
{
  const std::array<unsigned, 3> size{{7, 6, 5}};
  const std::size_t voxels = std::size_t{size[0]} * size[1] * size[2];
  const struct {
    const char* what;
    int labelsBefore, selectedBefore;
    MaskCombine answer;
    unsigned char openedHighest;  // 0: the opened mask is empty
    int labelsAfter, selectedAfter;
  } cases[] = {
      {"fewer labels, the selection beyond them", 30, 27, MaskCombine::Replace, 5, 5, 5},
      {"fewer labels, the selection among them", 30, 3, MaskCombine::Replace, 5, 5, 3},
      {"more labels", 5, 4, MaskCombine::Replace, 40, 40, 4},
      {"added to the mask shown", 30, 27, MaskCombine::Add, 5, 30, 27},
      {"an empty mask", 30, 27, MaskCombine::Replace, 0, 30, 27},
  };
  wxBitmapComboBox* list = frame->segmentPanel->labelCombo;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(frame->OpenImagePath(wxString(Write("image.mha", MakeVolume(size, Identity())))));
    ASSERT_TRUE(frame->FeedMask(MakeMask(size, static_cast<unsigned char>(c.labelsBefore))));
    frame->SetNumberOfLabels(c.labelsBefore);
    list->SetSelection(c.selectedBefore - 1);
    frame->currentLabel = c.selectedBefore;

    MyFrame::MaskType::Pointer opened = MakeMask(size, 0);
    if (c.openedHighest > 0)
      for (std::size_t i = 0; i < voxels; i += 5)
        opened->GetBufferPointer()[i] = static_cast<unsigned char>(1 + (i / 5) % c.openedHighest);
    std::string error;
    ASSERT_TRUE(WriteImageFile<MyFrame::MaskType>(opened, Path("other.nrrd"), false, error)) << error;
    combineAnswer = c.answer;
    ASSERT_TRUE(frame->OpenMaskPath(wxString(Path("other.nrrd"))));

    EXPECT_EQ(frame->segmentPanel->numberOfLabels, c.labelsAfter);
    EXPECT_EQ(static_cast<int>(list->GetCount()), c.labelsAfter);
    EXPECT_EQ(list->GetString(list->GetCount() - 1), wxString::Format("%d", c.labelsAfter));
    EXPECT_EQ(list->GetSelection() + 1, c.selectedAfter);
    EXPECT_EQ(frame->currentLabel, c.selectedAfter);
    frame->unsavedMask = false;
    Clear();
  }
}

// A Cancel of a save leaves a file that was there byte for byte, makes no
// file where there was none and leaves nothing else in the folder, and is
// not shown as an error; the save run again replaces the file.
TEST_F(FileIO, CancelledSavesLeaveTheFilesAsTheyWere)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("in.mha", MakeVolume({{6, 5, 4}}, Identity())))));
  ASSERT_TRUE(frame->FeedMask(MakeMask({{6, 5, 4}}, 9)));
  const auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const auto leftovers = [this] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
      n += entry.path().filename().string().rfind(".vexalo", 0) == 0;
    return n;
  };
  struct Case {
    const char* name;
    bool mask;
  };
  for (const Case& c : {Case{"labels.nii.gz", true}, Case{"labels.mhd", true}, Case{"volume.nrrd", false}}) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name), fresh = Path(std::string("new-") + c.name);
    const auto save = [&](const std::string& to) {
      return c.mask ? frame->SaveMask(wxString(to)) : frame->SaveVolume(frame->image, nullptr, wxString(to));
    };
    std::ofstream(path, std::ios::binary) << "an older file";
    log.errors.clear();
    frame->outputPane->Clear();
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, true; };
    EXPECT_FALSE(save(path));
    EXPECT_FALSE(save(fresh));
    CancelProgress::pressed = nullptr;
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(bytes(path), "an older file");
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(leftovers(), 0);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_NE(frame->outputPane->GetValue().Find("Saving cancelled; nothing was written and the file is as it was."),
              wxNOT_FOUND);

    ASSERT_TRUE(save(path));
    EXPECT_EQ(leftovers(), 0);
    std::string error;
    if (c.mask) {
      LabelVolume::Pointer back = ReadImageFile<LabelVolume>(path, error);
      ASSERT_TRUE(back) << error;
      EXPECT_EQ(back->GetBufferPointer()[0], 9);  // the one labelled voxel
      EXPECT_EQ(back->GetBufferPointer()[11], 0);
    } else {
      FloatVolume::Pointer back = ReadImageFile<FloatVolume>(path, error);
      ASSERT_TRUE(back) << error;
      EXPECT_EQ(back->GetBufferPointer()[7], frame->image->GetBufferPointer()[7]);
    }
  }
}

// The saves that write a folder of files (a picture sequence, a DICOM
// series of the image or of the mask, the frames of a time series) and the
// mesh save: a Cancel leaves the files that were there byte for byte, makes
// none where there were none (no new folder either) and leaves no temporary
// folder; without it the files are those the writers make when called alone.
TEST_F(FileIO, CancelledFolderAndMeshSavesLeaveTheFilesAsTheyWere)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("in.mha", MakeVolume({{6, 5, 4}}, Identity())))));
  ASSERT_TRUE(frame->FeedMask(MakeMask({{6, 5, 4}}, 9)));
  auto series = MyFrame::Image4DType::New();
  series->SetRegions(MyFrame::Image4DType::RegionType(MyFrame::Image4DType::SizeType{{6, 5, 4, 3}}));
  series->Allocate();
  for (size_t i = 0; i < 360; ++i)
    series->GetBufferPointer()[i] = static_cast<float>(i % 97);
  frame->image4D = series;
  auto sphere = vtkSmartPointer<vtkSphereSource>::New();
  sphere->SetCenter(11, 21, 33);
  sphere->Update();
  frame->shape = sphere->GetOutput();
  if (frame->settings != nullptr && frame->settings->segPanel != nullptr)
    for (wxTextCtrl* offset : {frame->settings->segPanel->offsetX, frame->settings->segPanel->offsetY,
                               frame->settings->segPanel->offsetZ})
      if (offset != nullptr)
        offset->ChangeValue("0");
  const auto bytes = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Every file of a folder by name, with its bytes.
  const auto contents = [&bytes](const std::string& at) {
    std::map<std::string, std::string> files;
    if (fs::exists(at))
      for (const auto& entry : fs::directory_iterator(at))
        files[entry.path().filename().string()] = entry.is_directory() ? "a folder" : bytes(entry.path());
    return files;
  };
  // The voxels of every DICOM file of a folder, which the files' own identifiers do not enter.
  const auto dicomVoxels = [](const std::string& at, size_t slices) {
    std::vector<float> voxels;
    for (const std::string& name : DicomSeriesFileNames(at, slices)) {
      std::string error;
      FloatVolume::Pointer slice = ReadImageFile<FloatVolume>(name, error);
      EXPECT_TRUE(slice) << error;
      if (slice)
        voxels.insert(voxels.end(), slice->GetBufferPointer(),
                      slice->GetBufferPointer() + slice->GetLargestPossibleRegion().GetNumberOfPixels());
    }
    return voxels;
  };
  struct Case {
    const char* name;
    std::function<bool(const std::string& folder)> save;
    std::function<void(const std::string& folder)> reference;  // the writers alone
    std::vector<std::string> written;  // the names the save writes in its folder
    bool dicom;
  };
  const double noShift[3] = {0, 0, 0};
  const std::vector<Case> cases = {
      {"pictures",
       [&](const std::string& to) { return frame->SaveImageSequence(wxString(to), frame->image); },
       [&](const std::string& to) {
         std::vector<std::string> names;
         std::string error;
         EXPECT_TRUE(WriteSliceSequence(to, frame->image.GetPointer(), nullptr, names, error)) << error;
       },
       {"0000.jpg", "0001.jpg", "0002.jpg", "0003.jpg"}, false},
      {"dicom image",
       [&](const std::string& to) {
         frame->outputPane->Clear();
         frame->SaveDICOM(wxString(to), frame->image);
         return frame->outputPane->GetValue().Contains("Done");
       },
       [&](const std::string& to) { EXPECT_EQ(WriteDicomSeries(to, frame->image.GetPointer()).error, ""); },
       {"image000.dcm", "image001.dcm", "image002.dcm", "image003.dcm"}, true},
      {"dicom mask",
       [&](const std::string& to) {
         frame->outputPane->Clear();
         frame->SaveDICOMMask(wxString(to), frame->mask);
         return frame->outputPane->GetValue().Contains("Done");
       },
       [&](const std::string& to) { EXPECT_EQ(WriteDicomSeries(to, frame->mask.GetPointer()).error, ""); },
       {"image000.dcm", "image001.dcm", "image002.dcm", "image003.dcm"}, true},
      {"time frames", [&](const std::string& to) { return frame->SaveTimeSequence(wxString(to), "frame", "nii"); },
       [&](const std::string& to) {
         for (unsigned t = 0; t < 3; ++t) {
           std::string error;
           EXPECT_TRUE(WriteImageFile<Volume>(improc::ExtractFrame<MyFrame::Image4DType, Volume>(series, t),
                                              to + "/frame_" + std::to_string(t) + ".nii", false, error))
               << error;
         }
       },
       {"frame_0.nii", "frame_1.nii", "frame_2.nii"}, false},
      {"mesh", [&](const std::string& to) { return frame->SaveShape(wxString(to + "/shape.ply")); },
       [&](const std::string& to) {
         std::string error;
         EXPECT_TRUE(WriteMeshFile(to + "/shape.ply", frame->shape, noShift, error)) << error;
       },
       {"shape.ply"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string over = Path(std::string(c.name) + " over"), fresh = Path(std::string(c.name) + " new");
    fs::create_directories(over);
    for (const std::string& name : c.written)
      std::ofstream(over + "/" + name, std::ios::binary) << "an older " << name;
    std::ofstream(over + "/other.txt") << "a file no save writes";
    const auto before = contents(over);
    frame->outputPane->Clear();
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, true; };
    EXPECT_FALSE(c.save(over));
    const bool freshSaved = c.dicom ? c.save(fresh) : false;
    CancelProgress::pressed = nullptr;
    EXPECT_GE(asked, 1);
    EXPECT_FALSE(freshSaved);
    EXPECT_EQ(contents(over), before);
    if (c.dicom)
      EXPECT_FALSE(fs::exists(fresh)) << "a cancelled series makes no folder";
    EXPECT_TRUE(frame->outputPane->GetValue().Contains("Saving cancelled; nothing was written")) << c.name;
    EXPECT_EQ(frame->outputPane->GetValue().Lower().Find("done"), wxNOT_FOUND);

    ASSERT_TRUE(c.save(over));
    const std::string reference = Path(std::string(c.name) + " reference");
    fs::create_directories(reference);
    c.reference(reference);
    auto after = contents(over), expected = contents(reference);
    expected["other.txt"] = "a file no save writes";
    if (c.dicom) {
      EXPECT_EQ(dicomVoxels(over, 4), dicomVoxels(reference, 4));
      for (auto& file : after)
        file.second = file.first == "other.txt" ? file.second : "DICOM";
      for (auto& file : expected)
        file.second = file.first == "other.txt" ? file.second : "DICOM";
    }
    EXPECT_EQ(after, expected);
  }
  frame->image4D = nullptr;
}

// The save commands offer their filter lists, keep the chosen path and its
// extension, and a cancelled dialog changes nothing.
TEST_F(FileIO, SaveCommandsOfferTheirFiltersAndKeepTheChosenPath)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("in.mha", MakeVolume({{6, 5, 4}}, Identity())))));
  ASSERT_TRUE(frame->FeedMask(MakeMask({{6, 5, 4}}, 3)));
  wxString answer, lastWildcard;
  frame->fileQuestions.file = [&](const wxString&, const wxString&, const wxString& wildcard, bool save) {
    EXPECT_TRUE(save);
    lastWildcard = wildcard;
    return answer;
  };
  auto run = [&](int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame->GetEventHandler()->ProcessEvent(event);
    return lastWildcard;
  };
  auto filters = [](const wxString& wildcard) { return (wildcard.Freq('|') + 1) / 2; };

  frame->lastDialogPath = "kept";
  // The volume formats and a DICOM Segmentation file.
  EXPECT_EQ(filters(run(ID_SAVE_MASK)), 10);
  EXPECT_TRUE(lastWildcard.Contains("DICOM Segmentation Files (*.dcm)|*.dcm")) << lastWildcard;
  EXPECT_EQ(frame->lastDialogPath, "kept");
  EXPECT_EQ(frame->lastFileExtension, "mha");
  frame->mask4D = MyFrame::Mask4DType::New();  // a mask series: no VTK or Tiff entries
  EXPECT_EQ(filters(run(ID_SAVE_MASK)), 7);
  frame->mask4D = nullptr;

  answer = wxString(Path("labels.NRRD"));
  run(ID_SAVE_MASK);
  EXPECT_TRUE(fs::exists(Path("labels.NRRD")));
  EXPECT_EQ(frame->lastDialogPath, answer);
  EXPECT_EQ(frame->lastFileExtension, "nrrd");
  EXPECT_TRUE(PaneAfter("Saving mask as ").StartsWith("Saving mask as " + answer));

  // A name no writer takes: one line says so, nothing is written, and its extension is not remembered.
  answer = wxString(Path("labels.foo"));
  log.errors.clear();
  run(ID_SAVE_MASK);
  EXPECT_FALSE(fs::exists(Path("labels.foo")));
  ASSERT_EQ(log.errors.size(), 1u);
  EXPECT_EQ(log.errors[0], "Error: no image format is written under this file name's extension.");
  EXPECT_EQ(frame->lastFileExtension, "nrrd");

  // The colour and resampled saves start with the filter of the last extension.
  answer.clear();
  const struct {
    const char* extension;
    int id;
    const char* first;
  } orders[] = {
      {"nrrd", ID_SAVE_COLOR_VOLUME, "NRRD Files (*.nrrd)|*.nrrd|NHDR"},
      {"mhd", ID_SAVE_COLOR_VOLUME, "Meta Files (*.mhd)|*.mhd|Meta Files (*.mha)"},
      {"tiff", ID_SAVE_COLOR_VOLUME, "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)"},
      {"nii", ID_SAVE_RESAMPLED_VOLUME, "NIfTI Files (*.nii)|*.nii|VTK"},
      {"gz", ID_SAVE_RESAMPLED_VOLUME, "Meta Files (*.mha)|*.mha|Meta Files (*.mhd)"},
  };
  for (const auto& o : orders) {
    frame->lastFileExtension = o.extension;
    EXPECT_TRUE(run(o.id).StartsWith(o.first)) << o.extension << ": " << lastWildcard;
    EXPECT_EQ(frame->lastFileExtension, o.extension);
  }
  EXPECT_FALSE(lastWildcard.Contains("*.nii.gz"));  // the resampled save offers no compressed NIfTI
}

// Save Image proposes the file the image was opened from, so that the dialog
// opens in its folder with that file's kind chosen (a compressed NIfTI file
// as such, not as the first kind of the list); an image from no file, or
// from a folder, proposes nothing.
TEST_F(FileIO, SaveImageProposesTheFileItWasOpenedFrom)
{
  wxString proposed, filters;
  int asks = 0;
  frame->fileQuestions.file = [&](const wxString& title, const wxString& name, const wxString& wildcard, bool save) {
    EXPECT_EQ(title, "Save Volume");
    EXPECT_TRUE(save);
    proposed = name;
    filters = wildcard;
    ++asks;
    return wxString();  // cancelled: nothing written
  };
  // The kind the dialog shows for a name: the entry whose pattern the name ends in.
  const auto kindOf = [](const wxString& wildcard, const wxString& name) {
    const wxArrayString fields = wxSplit(wildcard, '|');
    wxString kind;
    size_t longest = 0;
    for (size_t i = 1; i < fields.size(); i += 2)
      for (const wxString& pattern : wxSplit(fields[i], ';'))
        if (pattern.StartsWith("*.") && pattern.size() - 1 > longest && name.Lower().EndsWith(pattern.Mid(1))) {
          kind = fields[i - 1];
          longest = pattern.size() - 1;
        }
    return kind;
  };
  const auto save = [&] {
    wxCommandEvent event(wxEVT_MENU, ID_SAVE_VOLUME);
    frame->GetEventHandler()->ProcessEvent(event);
  };
  std::string error;
  const struct {
    const char* name;
    const char* kind;
  } files[] = {{"scan.nii.gz", "NIfTI Compressed Files (*.nii.gz)"}, {"scan.mha", "Meta Files (*.mha)"},
               {"scan.nrrd", "NRRD Files (*.nrrd)"}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = Path(file.name);
    ASSERT_TRUE(WriteImageFile<Volume>(MakeVolume({{6, 5, 4}}, Identity()), path, false, error)) << error;
    ASSERT_TRUE(frame->OpenImagePath(wxString::FromUTF8(path)));
    save();
    EXPECT_EQ(proposed, wxString::FromUTF8(path));
    EXPECT_EQ(kindOf(filters, proposed), file.kind);
    EXPECT_FALSE(frame->outputPane->GetValue().EndsWith("Done"));
    Clear();
  }
  // Shown from memory: no file to propose.
  frame->lastImagePath.clear();
  gui::ShowGreyVolume(MakeVolume({{6, 5, 4}}, Identity()));
  save();
  EXPECT_EQ(proposed, "");
  EXPECT_EQ(asks, 4);
}

// The real mask-combine dialog answers with its radio button on "Done"
// ("Add", which loses no label, untouched); its "Cancel" and closing it keep
// the current mask; and it says what each answer does to the mask.
TEST_F(FileIO, MaskCombineDialogAnswersWithItsChoiceAndCancelsWhenClosed)
{
  frame->fileQuestions.combine = nullptr;
  const struct {
    const char* radio;
    bool close;
    MaskCombine answer;
  } cases[] = {{"Overwrite", false, MaskCombine::Overwrite},
               {"Replace", false, MaskCombine::Replace},
               {"", false, MaskCombine::Add},
               {"Cancel", false, MaskCombine::Cancel},
               {"Replace", true, MaskCombine::Cancel}};
  std::vector<wxString> shown, said;
  for (const auto& c : cases) {
    MaskDialogAnswer answer(c.radio, c.close);
    EXPECT_EQ(frame->AskMaskCombine(), c.answer) << c.radio << (c.close ? " closed" : "");
    ASSERT_EQ(answer.shown.size(), 3u) << "no dialog for " << c.radio;
    shown = answer.shown;
    said = answer.said;
  }
  for (const char* effect : {"Every label of the current mask is lost; the new mask takes its place.",
                             "Labelled voxels of the new mask take the place of the current labels there.",
                             "Only unlabelled voxels take the new labels; no label of the current mask is lost.",
                             "Cancel keeps the current mask as it is."})
    EXPECT_NE(std::find(said.begin(), said.end(), effect), said.end()) << effect;
  EXPECT_EQ(shown, (std::vector<wxString>{
                            "Replace: Replace the old with the new mask",
                            "Overwrite: Overwrite the pixels in old mask with labeled pixels in the new mask",
                            "Add: Set unlabeled pixels in the old mask to the new pixel value"}));
}

TEST_F(FileIO, ColourPicturesOpenAsColourVolumesWithUnitSpacing)
{
  auto picture = MyFrame::RGBImageType::New();
  picture->SetRegions(MyFrame::RGBImageType::RegionType(MyFrame::RGBImageType::SizeType{{8, 6, 1}}));
  MyFrame::RGBImageType::SpacingType spacing;
  spacing.Fill(0.3);
  picture->SetSpacing(spacing);
  picture->Allocate();
  itk::RGBPixel<unsigned char> red;
  red.Set(200, 10, 10);
  picture->FillBuffer(red);
  std::string error;
  ASSERT_TRUE(WriteImageFile<MyFrame::RGBImageType>(picture, Path("picture.tif"), false, error)) << error;
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("picture.tif"))));
  EXPECT_TRUE(frame->colorImage);
  ASSERT_TRUE(frame->imageRGB);
  EXPECT_DOUBLE_EQ(frame->imageRGB->GetSpacing()[0], 1.0);
  EXPECT_EQ(frame->imageRGB->GetBufferPointer()[5][0], 200);
  ASSERT_TRUE(frame->SaveColorVolume(wxString(Path("colour.mha"))));
  MyFrame::RGBImageType::Pointer back = ReadImageFile<MyFrame::RGBImageType>(Path("colour.mha"), error);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetBufferPointer()[47], red);

  // Three frames of bytes are a time series whether File > Open or a drop opens them: a
  // scalar file is colour only by its pixel type.
  auto frames = MyFrame::Mask4DType::New();
  frames->SetRegions(MyFrame::Mask4DType::RegionType(MyFrame::Mask4DType::SizeType{{4, 3, 2, 3}}));
  frames->Allocate();
  for (size_t c = 0; c < 3; ++c)
    std::fill_n(frames->GetBufferPointer() + 24 * c, 24, static_cast<unsigned char>(50 * (c + 1)));
  ASSERT_TRUE(WriteImageFile<MyFrame::Mask4DType>(frames, Path("three.nii"), false, error));
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("three.nii"))));
  EXPECT_FALSE(frame->colorImage);
  EXPECT_TRUE(frame->is4D);
  EXPECT_EQ(frame->timeScrollBar->GetRange(), 3);
  EXPECT_EQ(frame->image->GetBufferPointer()[0], 50.0f);
  choiceAnswer = 0;  // bytes may be a mask: the drop asks, and "Image" is chosen
  frame->LoadFile(wxString(Path("three.nii")));
  EXPECT_EQ(choices, 1);
  EXPECT_TRUE(frame->is4D) << frame->outputPane->GetValue().Right(400);
  EXPECT_EQ(frame->timeScrollBar->GetRange(), 3);
  EXPECT_FALSE(frame->colorImage);
}

// A MetaImage file of unsigned 16-bit values on axes of the given sizes, its
// first axis mirrored; `values` in storage order.
void WriteShortMetaImage(const std::string& path, const std::vector<unsigned>& sizes,
                         const std::vector<unsigned short>& values)
{
  std::ofstream out(path, std::ios::binary);
  const size_t n = sizes.size();
  out << "ObjectType = Image\nNDims = " << n << "\nBinaryData = True\nBinaryDataByteOrderMSB = False\n";
  out << "TransformMatrix =";
  for (size_t r = 0; r < n; ++r)
    for (size_t c = 0; c < n; ++c)
      out << ' ' << (r != c ? 0 : r == 0 ? -1 : 1);
  out << "\nOffset =";
  for (size_t d = 0; d < n; ++d)
    out << ' ' << (d < 3 ? 10.0 * (d + 1) : 0.0);
  out << "\nElementSpacing =";
  for (size_t d = 0; d < n; ++d)
    out << ' ' << (d == 0 ? 0.5 : 1.0);
  out << "\nDimSize =";
  for (unsigned s : sizes)
    out << ' ' << s;
  out << "\nElementType = MET_USHORT\nElementDataFile = LOCAL\n";
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 2));
}

// A file whose fourth axis holds red, green, blue (and alpha) replaces a grey
// time series by one colour volume on the identity direction; 16-bit values
// come as bytes unscaled, floats truncated to their low byte. A file with
// too few channels, or none at all, replaces nothing.
TEST_F(FileIO, ChannelFilesOpenAsOneColourVolume)
{
  auto frames = MyFrame::Mask4DType::New();
  frames->SetRegions(MyFrame::Mask4DType::RegionType(MyFrame::Mask4DType::SizeType{{2, 1, 1, 3}}));
  frames->Allocate(true);
  std::string error;
  ASSERT_TRUE(WriteImageFile<MyFrame::Mask4DType>(frames, Path("series.nii"), false, error)) << error;
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("series.nii"))));
  ASSERT_TRUE(frame->is4D);
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_TIME_SEQUENCE));

  // Two voxels along a mirrored x: red 10 and 20, green 100 and 110, blue 200 and 190, alpha 7.
  WriteShortMetaImage(Path("rgba.mha"), {2, 1, 1, 4}, {10, 20, 100, 110, 200, 190, 7, 7});
  ASSERT_TRUE(frame->OpenAsRGB(wxString(Path("rgba.mha")))) << frame->outputPane->GetValue().Right(300);
  EXPECT_TRUE(frame->colorImage);
  EXPECT_FALSE(frame->is4D);
  EXPECT_FALSE(frame->isRGB4D);
  EXPECT_FALSE(frame->image4D);
  EXPECT_TRUE(!frame->image || frame->image->GetBufferPointer() == nullptr);
  EXPECT_FALSE(frame->mask);
  ASSERT_TRUE(frame->imageRGB);
  const MyFrame::RGBImageType* colour = frame->imageRGB;
  EXPECT_EQ(colour->GetLargestPossibleRegion().GetSize(), (MyFrame::RGBImageType::SizeType{{2, 1, 1}}));
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      EXPECT_EQ(colour->GetDirection()[r][c], r == c ? 1.0 : 0.0);
  // The file's second voxel lies at x = 10 - 0.5 and comes first now.
  EXPECT_NEAR(colour->GetOrigin()[0], 9.5, 1e-9);
  EXPECT_NEAR(colour->GetSpacing()[0], 0.5, 1e-9);
  EXPECT_NEAR(colour->GetOrigin()[2], 30.0, 1e-9);
  auto rgb = [](unsigned char r, unsigned char g, unsigned char b) {
    itk::RGBPixel<unsigned char> p;
    p.Set(r, g, b);
    return p;
  };
  EXPECT_EQ(colour->GetBufferPointer()[0], rgb(20, 110, 190));
  EXPECT_EQ(colour->GetBufferPointer()[1], rgb(10, 100, 200));
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_VOLUME));
  EXPECT_FALSE(frame->fileMenu->IsEnabled(ID_SAVE_TIME_SEQUENCE));
  EXPECT_FALSE(frame->fileMenu->IsEnabled(ID_SAVE_TIME_SEQUENCE_MASK));

  auto floats = MyFrame::Image4DType::New();
  floats->SetRegions(MyFrame::Image4DType::RegionType(MyFrame::Image4DType::SizeType{{1, 1, 1, 3}}));
  floats->Allocate();
  floats->GetBufferPointer()[0] = 12.9f;
  floats->GetBufferPointer()[1] = 300.0f;
  floats->GetBufferPointer()[2] = -1.0f;
  ASSERT_TRUE(WriteImageFile<MyFrame::Image4DType>(floats, Path("floats.nii"), false, error)) << error;
  ASSERT_TRUE(frame->OpenFloatAsRGB(wxString(Path("floats.nii"))));
  ASSERT_TRUE(frame->imageRGB);
  EXPECT_EQ(frame->imageRGB->GetBufferPointer()[0], rgb(12, 44, 255));

  const MyFrame::RGBImageType* shown = frame->imageRGB;
  WriteShortMetaImage(Path("two.mha"), {2, 1, 1, 2}, {1, 2, 3, 4});
  const struct {
    const char* name;
    bool floats;
    const char* reason;
  } refused[] = {{"two.mha", false, "fewer than three colour channels"},
                 {"two.mha", true, "fewer than three colour channels"},
                 {"missing.nii", false, "there is no such file"}};
  for (const auto& c : refused) {
    const wxString path(Path(c.name));
    EXPECT_FALSE(c.floats ? frame->OpenFloatAsRGB(path) : frame->OpenAsRGB(path)) << c.name;
    EXPECT_EQ(frame->imageRGB.GetPointer(), shown) << c.name;
    EXPECT_TRUE(frame->colorImage) << c.name;
    EXPECT_TRUE(PaneAfter("Cannot read " + path).Contains(c.reason)) << c.name << ": "
                                                                     << frame->outputPane->GetValue().Right(300);
  }
}

// The short-integer import fills the caller's volume, which keeps its
// identity and its direction, with the file's grid and values converted to
// signed 16 bits; an unreadable file leaves it and the image set as they were.
TEST_F(FileIO, ShortIntegerImportFillsTheCallersVolume)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("shown.nii", MakeVolume({{3, 3, 3}}, Identity())))));
  const Volume* shown = frame->image;
  auto target = MyFrame::ShortImageType::New();
  target->SetRegions(MyFrame::ShortImageType::RegionType(MyFrame::ShortImageType::SizeType{{1, 1, 1}}));
  target->Allocate();
  target->FillBuffer(-5);
  MyFrame::ShortImageType::DirectionType mirrored;
  mirrored.SetIdentity();
  mirrored[1][1] = -1;
  target->SetDirection(mirrored);

  // Floats of the file, with negative and fractional values: the reader casts them.
  Volume::Pointer values = MakeVolume({{4, 3, 2}}, Identity());
  for (size_t i = 0; i < 24; ++i)
    values->GetBufferPointer()[i] = -100.0f + 10.0f * static_cast<float>(i);
  ASSERT_TRUE(frame->OpenImageFromFile(wxString(Write("values.mha", values)), target));
  EXPECT_EQ(target->GetLargestPossibleRegion().GetSize(), (MyFrame::ShortImageType::SizeType{{4, 3, 2}}));
  EXPECT_EQ(target->GetBufferedRegion().GetSize(), (MyFrame::ShortImageType::SizeType{{4, 3, 2}}));
  for (size_t i = 0; i < 24; ++i)
    ASSERT_EQ(target->GetBufferPointer()[i], static_cast<short>(-100 + 10 * static_cast<int>(i))) << i;
  EXPECT_DOUBLE_EQ(target->GetSpacing()[1], 0.75);
  EXPECT_DOUBLE_EQ(target->GetOrigin()[2], 30.0);
  EXPECT_EQ(target->GetDirection(), mirrored);
  EXPECT_EQ(frame->image.GetPointer(), shown);

  EXPECT_FALSE(frame->OpenImageFromFile(wxString(Path("missing.mha")), target));
  EXPECT_EQ(target->GetLargestPossibleRegion().GetSize(), (MyFrame::ShortImageType::SizeType{{4, 3, 2}}));
  EXPECT_EQ(target->GetBufferPointer()[23], 130);
  EXPECT_EQ(frame->image.GetPointer(), shown);
  EXPECT_TRUE(PaneAfter("Cannot read " + wxString(Path("missing.mha"))).Contains("there is no such file"));
}

// Odd DICOM files through every road that opens one: the menu, a dropped
// file, a dropped folder and the folder command. Each opens, or is refused
// with a message that leaves the image, its mask, the undo history and the
// landmarks as they were and says no "Done".
TEST_F(FileIO, OddDicomFilesOpenOrAreRefusedOnEveryRoad)
{
  const std::string base = Write("base.nii", MakeVolume({{6, 5, 4}}, Identity()));
  const std::vector<fixtures::OddDicomFile> files = fixtures::WriteOddDicomFiles(folder);
  ASSERT_GE(files.size(), 12u);
  auto prepare = [&] {
    ASSERT_TRUE(frame->OpenImagePath(wxString(base)));
    frame->mask = MakeMask({{6, 5, 4}}, 2);
    frame->PointMaskConnectorAtMask();
    frame->OpenImageMask();
    frame->SaveForUndo(false, false, true, false, false);
    frame->landmarks.assign(2, itk::Point<double, 3>());
  };
  choiceAnswer = 0;  // "Image" when a dropped folder asks
  std::string chosenFolder;
  frame->fileQuestions.folder = [&](const wxString&) { return wxString(chosenFolder); };
  bool prepared = false;  // a refused open leaves everything as prepared
  for (const fixtures::OddDicomFile& file : files) {
    const std::string alone = Path("alone-" + file.name);
    fs::create_directories(alone);
    fs::copy_file(file.path, alone + "/" + file.name + ".dcm");
    const struct {
      const char* road;
      wxString start;
      std::function<void()> open;
    } roads[] = {
        {"menu", "Loading " + wxString(file.path), [&] { frame->OpenImagePath(wxString(file.path)); }},
        {"drop", "Loading " + wxString(file.path), [&] { frame->LoadFile(wxString(file.path)); }},
        {"dropped folder", "Attempting to load " + wxString(alone), [&] { frame->LoadFile(wxString(alone)); }},
        {"folder command", "Reading DICOM",
         [&] {
           chosenFolder = alone;
           wxCommandEvent open(wxEVT_MENU, ID_OPEN_DICOM);
           frame->OnOpenDICOM(open);
         }},
    };
    for (const auto& road : roads) {
      if (!prepared)
        prepare();
      prepared = true;
      const Volume* before = frame->image;
      const MyFrame::MaskType* maskBefore = frame->mask;
      const wxString statusBefore = frame->statusBar->GetStatusText(0);
      road.open();
      const wxString after = PaneAfter(road.start);
      const bool opened = frame->image.GetPointer() != before;
      const std::string what = file.name + " by " + road.road + ": " + after.ToStdString();
      ASSERT_FALSE(after.empty()) << what;
      if (file.outcome == fixtures::DicomFileOutcome::Opens)
        EXPECT_TRUE(opened) << what;
      if (file.outcome == fixtures::DicomFileOutcome::Refused)
        EXPECT_FALSE(opened) << what;
      if (opened) {
        prepared = false;
        EXPECT_TRUE(frame->landmarks.empty()) << what;
        EXPECT_EQ(frame->undoStack->Count(), 0) << what;
        continue;
      }
      EXPECT_EQ(frame->mask.GetPointer(), maskBefore) << what;
      EXPECT_EQ(frame->statusBar->GetStatusText(0), statusBefore) << what;  // the file shown is still the old one
      EXPECT_EQ(frame->landmarks.size(), 2u) << what;
      EXPECT_EQ(frame->undoStack->Count(), 1) << what;
      EXPECT_FALSE(after.Contains("Done")) << what;
      // One plain sentence says why: the reader's reason, its failure or the empty folder.
      EXPECT_TRUE(after.Contains("Cannot read ") || after.Contains("The DICOM reader failed on") ||
                  after.Contains("the file is incomplete") || after.Contains("No DICOM images found") ||
                  after.Contains("is not a DICOM file") || after.Contains("holds no image"))
          << what;
      EXPECT_FALSE(after.Contains("ITK ERROR") || after.Contains("itk::") || after.Contains("premature end"))
          << what;
      const bool alone = road.start.StartsWith("Loading");
      if (alone && (file.name == "not-dicom" || file.name == "random-bytes"))
        EXPECT_TRUE(after.Contains(wxString(file.path) + " is not a DICOM file.")) << what;
      if (alone && file.name == "rt-plan")
        EXPECT_TRUE(after.Contains(wxString(file.path) + " holds no image (RT Plan).")) << what;
      if (alone && file.name == "no-pixel-data")
        EXPECT_TRUE(after.Contains(wxString(file.path) +
                                   " holds no image (CT Image): its pixel data is missing, so the file may have "
                                   "been cut short."))
            << what;
    }
  }
  // What the test added that the image-set reset does not clear.
  frame->ClearUndo();
  frame->landmarks.clear();
}

// A 15-frame RT dose grid is one volume of 15 slices 3 mm apart, starting at
// its first frame; a cine file whose frames share one place stays a time series.
TEST_F(FileIO, MultiFrameFilesBecomeVolumesWhenTheirFramesLieApart)
{
  const std::string dose = Path("dose.dcm");
  ASSERT_EQ(fixtures::WriteDicomFile(dose, fixtures::RtDoseOptions(15, 15)), "");
  ASSERT_TRUE(frame->OpenImagePath(wxString(dose)));
  EXPECT_FALSE(frame->is4D);
  ASSERT_EQ(frame->image->GetLargestPossibleRegion().GetSize(), (Volume::SizeType{{10, 10, 15}}));
  EXPECT_NEAR(frame->image->GetSpacing()[0], 2.5, 1e-6);
  EXPECT_NEAR(frame->image->GetSpacing()[2], 3.0, 1e-6);
  EXPECT_NEAR(frame->image->GetOrigin()[2], -20.0, 1e-6);
  // The first voxel of frame 14 stores 1400; the Dose Grid Scaling 0.001 makes it 1.4 Gy.
  EXPECT_FLOAT_EQ(frame->image->GetBufferPointer()[100 * 14], 1.4f);
  EXPECT_TRUE(PaneAfter("Reading DICOM File").Contains("Setting slice spacing from frame positions: 3"));
  EXPECT_TRUE(PaneAfter("Reading DICOM File")
                  .Contains("The values are doses in Gy: the stored numbers times the Dose Grid Scaling 0.001."));

  // Frames listed from the top down come out from the bottom up.
  fixtures::DicomFileOptions reversed = fixtures::RtDoseOptions(3, 0);
  reversed.gridFrameOffsets = "0\\-4\\-8";
  const std::string down = Path("down.dcm");
  ASSERT_EQ(fixtures::WriteDicomFile(down, reversed), "");
  ASSERT_TRUE(frame->OpenImagePath(wxString(down)));
  ASSERT_EQ(frame->image->GetLargestPossibleRegion().GetSize(2), 3u);
  EXPECT_NEAR(frame->image->GetSpacing()[2], 4.0, 1e-6);
  EXPECT_NEAR(frame->image->GetOrigin()[2], -28.0, 1e-6);
  EXPECT_FLOAT_EQ(frame->image->GetBufferPointer()[0], 0.2f);

  // An enhanced file: per-frame places out of order, pixel measures only in the shared groups.
  fixtures::DicomFileOptions enhanced;
  enhanced.frames = 4;
  enhanced.pixelSpacing.clear();
  enhanced.sharedPixelSpacing = "0.6\\0.8";
  enhanced.framePositions = {"10\\20\\5", "10\\20\\1", "10\\20\\3", "10\\20\\7"};
  const std::string groups = Path("enhanced.dcm");
  ASSERT_EQ(fixtures::WriteDicomFile(groups, enhanced), "");
  ASSERT_TRUE(frame->OpenImagePath(wxString(groups)));
  EXPECT_FALSE(frame->is4D);
  ASSERT_EQ(frame->image->GetLargestPossibleRegion().GetSize(2), 4u);
  EXPECT_NEAR(frame->image->GetSpacing()[0], 0.8, 1e-6);
  EXPECT_NEAR(frame->image->GetSpacing()[1], 0.6, 1e-6);
  EXPECT_NEAR(frame->image->GetSpacing()[2], 2.0, 1e-6);
  EXPECT_NEAR(frame->image->GetOrigin()[2], 1.0, 1e-6);
  const float firstOfSlice[4] = {100, 200, 0, 300};  // frames 1, 2, 0 and 3 from the bottom up
  for (unsigned k = 0; k < 4; ++k)
    EXPECT_FLOAT_EQ(frame->image->GetBufferPointer()[20 * k], firstOfSlice[k]) << k;

  fixtures::DicomFileOptions cine;
  cine.frames = 4;
  cine.framePositions.assign(4, "10\\20\\30");
  const std::string loop = Path("cine.dcm");
  ASSERT_EQ(fixtures::WriteDicomFile(loop, cine), "");
  ASSERT_TRUE(frame->OpenImagePath(wxString(loop)));
  EXPECT_TRUE(frame->is4D);
  ASSERT_TRUE(frame->image4D);
  EXPECT_EQ(frame->image4D->GetLargestPossibleRegion().GetSize(3), 4u);
}

// The image and mask series saved from an image join one study and frame of
// reference: the source series' own when the image came from DICOM, else ones
// made up on the first save and kept for the next.
TEST_F(FileIO, SavedDicomSeriesJoinTheImageStudy)
{
  auto uidsOf = [](const std::string& folder) {
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile((folder + "/image000.dcm").c_str()).good()) << folder;
    OFString study, frame, series;
    file.getDataset()->findAndGetOFString(DCM_StudyInstanceUID, study);
    file.getDataset()->findAndGetOFString(DCM_FrameOfReferenceUID, frame);
    file.getDataset()->findAndGetOFString(DCM_SeriesInstanceUID, series);
    return std::array<std::string, 3>{{study.c_str(), frame.c_str(), series.c_str()}};
  };
  const std::string source = Path("source");
  const DicomSeriesIdentity identity{"1.2.826.0.1.3680043.2.1125.7", "1.2.826.0.1.3680043.2.1125.8", ""};
  ASSERT_EQ(WriteDicomSeries(source, MakeVolume({6, 5, 4}, Identity()).GetPointer(), identity).error, "");
  frame->LoadFile(wxString(source));
  ASSERT_TRUE(frame->imageShown);
  ASSERT_TRUE(frame->FeedMask(MakeMask({{6, 5, 4}}, 2)));
  frame->SaveDICOM(wxString(Path("image")), frame->image);
  frame->SaveDICOMMask(wxString(Path("mask")), frame->mask);
  const auto image = uidsOf(Path("image")), mask = uidsOf(Path("mask"));
  EXPECT_EQ(image[0], identity.study);
  EXPECT_EQ(mask[0], identity.study);
  EXPECT_EQ(image[1], identity.frameOfReference);
  EXPECT_EQ(mask[1], identity.frameOfReference);
  EXPECT_NE(image[2], mask[2]);
  Clear();

  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("plain.nii", MakeVolume({{6, 5, 4}}, Identity())))));
  ASSERT_TRUE(frame->FeedMask(MakeMask({{6, 5, 4}}, 2)));
  frame->SaveDICOM(wxString(Path("plain-image")), frame->image);
  frame->SaveDICOMMask(wxString(Path("plain-mask")), frame->mask);
  const auto plainImage = uidsOf(Path("plain-image")), plainMask = uidsOf(Path("plain-mask"));
  EXPECT_FALSE(plainImage[0].empty());
  EXPECT_EQ(plainImage[0], plainMask[0]);
  EXPECT_EQ(plainImage[1], plainMask[1]);
  EXPECT_NE(plainImage[0], identity.study);
  EXPECT_TRUE(frame->imageFrameOfReference.empty()) << "a made-up frame is not the file's";
}

// An MR series as a scanner writes it (files not named as the program names
// them, the patient and study filled in), opened and saved as DICOM: the
// save dialog does not start in the series' folder, saving into it asks
// first and writes nothing when the answer is no, and the saved series is
// an MR series of the same patient and study with a new series UID.
TEST_F(FileIO, ADicomExportKeepsTheSourcePatientStudyAndModalityAndAsksBeforeJoiningAFolder)
{
  const std::string source = Path("scanner");
  const DicomSeriesIdentity identity{"1.2.826.0.1.3680043.2.1125.21", "1.2.826.0.1.3680043.2.1125.22", "MR"};
  // Whole values, as scanners store them.
  Volume::Pointer scanned = MakeVolume({6, 5, 4}, Identity());
  for (size_t i = 0; i < 6 * 5 * 4; ++i)
    scanned->GetBufferPointer()[i] *= 2;
  ASSERT_EQ(WriteDicomSeries(Path("written"), scanned.GetPointer(), identity).error, "");
  fs::create_directory(source);
  std::string sourceSeries;
  for (int k = 0; k < 4; ++k) {
    char from[64], to[64];
    std::snprintf(from, sizeof from, "/image%03d.dcm", k);
    std::snprintf(to, sizeof to, "/IM%04d", k + 1);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((Path("written") + from).c_str()).good());
    DcmDataset* d = file.getDataset();
    d->putAndInsertString(DCM_PatientName, "Doe^Jane");
    d->putAndInsertString(DCM_PatientID, "ID-4711");
    d->putAndInsertString(DCM_PatientSex, "F");
    d->putAndInsertString(DCM_StudyDate, "20240131");
    OFString uid;
    d->findAndGetOFString(DCM_SeriesInstanceUID, uid);
    sourceSeries = uid.c_str();
    ASSERT_TRUE(file.saveFile((source + to).c_str(), EXS_LittleEndianExplicit).good());
  }
  ASSERT_TRUE(frame->OpenDICOM(wxString(source)));
  frame->lastFolder = wxString(source);
  EXPECT_EQ(FolderDialogFor(frame->lastFolder, true).start, wxString(folder)) << "not the series' own folder";
  EXPECT_EQ(FolderDialogFor(frame->lastFolder, false).start, wxString(source)) << "an open starts there";

  // Into the series' folder: asked, refused, nothing written.
  frame->fileQuestions.folder = [&](const wxString&) { return wxString(source); };
  confirmAnswer = false;
  wxCommandEvent save(wxEVT_MENU, ID_SAVE_DICOM);
  frame->OnSaveDICOM(save);
  EXPECT_EQ(confirmations.size(), 1u);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(source))
    files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 4u) << "nothing was written beside the series";

  // Into a folder of its own: no question, the patient, study and modality kept.
  const std::string exported = Path("exported");
  frame->fileQuestions.folder = [&](const wxString&) { return wxString(exported); };
  frame->OnSaveDICOM(save);
  EXPECT_EQ(confirmations.size(), 1u);
  for (int k = 0; k < 4; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/image%03d.dcm", k);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((exported + name).c_str()).good()) << name;
    DcmDataset* d = file.getDataset();
    auto text = [d](const DcmTagKey& tag) {
      OFString value;
      d->findAndGetOFStringArray(tag, value);
      std::string t = value.c_str();
      while (!t.empty() && t.back() == ' ')
        t.pop_back();
      return t;
    };
    EXPECT_EQ(text(DCM_Modality), "MR") << name;
    EXPECT_EQ(text(DCM_SOPClassUID), UID_MRImageStorage) << name;
    EXPECT_EQ(text(DCM_PatientName), "Doe^Jane") << name;
    EXPECT_EQ(text(DCM_PatientID), "ID-4711") << name;
    EXPECT_EQ(text(DCM_PatientSex), "F") << name;
    EXPECT_EQ(text(DCM_StudyDate), "20240131") << name;
    EXPECT_EQ(text(DCM_StudyInstanceUID), identity.study) << name;
    EXPECT_FALSE(text(DCM_SeriesInstanceUID).empty()) << name;
    EXPECT_NE(text(DCM_SeriesInstanceUID), sourceSeries) << name;
  }
}

// DICOM folders: a series written by the program opens as the image and as
// the mask, saving asks before replacing slices, and a structure set is drawn
// into the mask.
TEST_F(FileIO, DicomFoldersOpenSaveAndStructureSets)
{
  const std::string series = Path("series");
  Volume::Pointer v = MakeVolume({6, 5, 4}, Identity());
  ASSERT_EQ(WriteDicomSeries(series, v.GetPointer()).error, "");

  frame->LoadFile(wxString(series));
  ASSERT_TRUE(frame->imageShown);
  ASSERT_EQ(frame->image->GetLargestPossibleRegion().GetSize(), (Volume::SizeType{{6, 5, 4}}));
  EXPECT_NEAR(frame->image->GetSpacing()[0], 0.5, 1e-6);
  EXPECT_NEAR(frame->image->GetSpacing()[1], 0.75, 1e-6);
  EXPECT_NEAR(frame->image->GetSpacing()[2], 2.0, 1e-6);
  EXPECT_NEAR(frame->image->GetOrigin()[2], 30.0, 1e-4);
  EXPECT_NEAR(frame->image->GetBufferPointer()[7], 3.5f, 1e-3);  // kept through the Rescale Slope
  EXPECT_TRUE(PaneAfter("Metadata dictionary:").Contains("(0028,0030) Pixel Spacing = "));
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_DICOM));

  // The same folder as the mask: the drop asks Image or Mask.
  choiceAnswer = 1;
  frame->LoadFile(wxString(series));
  ASSERT_TRUE(frame->mask);
  EXPECT_TRUE(frame->maskPresent);
  EXPECT_EQ(frame->mask->GetBufferPointer()[7], 3);
  EXPECT_EQ(frame->mask->GetBufferPointer()[119], 59);

  // Saving into the folder asks before replacing its slices; No writes nothing.
  const std::string out = Path("out");
  fs::create_directories(out);
  frame->fileQuestions.folder = [&](const wxString&) { return wxString(out); };
  wxCommandEvent none;
  frame->OnSaveDICOM(none);
  EXPECT_TRUE(fs::exists(out + "/image003.dcm"));
  EXPECT_TRUE(confirmations.empty());
  confirmAnswer = false;
  fs::remove(out + "/image000.dcm");
  frame->OnSaveDICOMMask(none);
  EXPECT_EQ(confirmations, (std::vector<wxString>{"Confirm Save As"}));
  EXPECT_FALSE(fs::exists(out + "/image000.dcm"));
  // At the real question, Enter keeps the files; only Yes replaces them.
  frame->fileQuestions.confirm = nullptr;
  {
    MessageDialogAnswer enter;
    frame->OnSaveDICOMMask(none);
    EXPECT_EQ(enter.answered, 1);
  }
  EXPECT_FALSE(fs::exists(out + "/image000.dcm"));
  {
    MessageDialogAnswer yes(GTK_RESPONSE_YES);
    frame->OnSaveDICOMMask(none);
    EXPECT_EQ(yes.answered, 1);
  }
  EXPECT_TRUE(fs::exists(out + "/image000.dcm"));

  // A structure set with one square on the second slice, in the given Frame of Reference.
  const std::string shownFrame = frame->imageFrameOfReference;
  ASSERT_FALSE(shownFrame.empty());
  auto structureSet = [&](const std::string& name, const std::string& frameUid) {
    const std::string rt = Path(name);
    fixtures::StructureSetOptions set;
    set.frames = {frameUid};
    set.structures = {{"Body", "4", {"9.7\\19.6\\32\\12.3\\19.6\\32\\12.3\\23.4\\32\\9.7\\23.4\\32"}, ""}};
    EXPECT_TRUE(fixtures::WriteStructureSet(rt, set));
    return rt;
  };
  auto at = [&](long x, long y, long z) {
    MyFrame::MaskType::IndexType i = {{x, y, z}};
    return static_cast<int>(frame->mask->GetPixel(i));
  };
  // Another series' frame is refused, naming both frames; nothing is drawn.
  notices.clear();
  const int maskValue = at(2, 2, 1);
  frame->LoadFile(wxString(structureSet("other.dcm", "1.2.826.0.1.99")));
  EXPECT_EQ(at(2, 2, 1), maskValue);
  const wxString refusal = PaneAfter(wxString(Path("other.dcm")) + ":");
  EXPECT_TRUE(refusal.Contains("1.2.826.0.1.99") && refusal.Contains(wxString(shownFrame))) << refusal;
  frame->LoadFile(wxString(structureSet("rt.dcm", shownFrame)));
  EXPECT_EQ(at(2, 2, 1), 1);   // inside the square: the first ROI's label
  EXPECT_EQ(at(5, 4, 1), 29);  // outside: kept
  EXPECT_TRUE(PaneAfter("Label 1").StartsWith("Label 1 = Body"));

  // A folder without DICOM files keeps the image shown. The drawn structure
  // set is unsaved, so the open asks first; a Yes before a failed read keeps it unsaved.
  fs::create_directories(Path("empty"));
  choiceAnswer = 0;
  {
    MessageDialogAnswer yes(GTK_RESPONSE_YES);
    frame->LoadFile(wxString(Path("empty")));
    EXPECT_EQ(yes.answered, 1);
  }
  EXPECT_TRUE(frame->UnsavedChanges());
  EXPECT_TRUE(PaneAfter("No DICOM").StartsWith("No DICOM images found"));
  EXPECT_FALSE(PaneAfter("No DICOM").Contains("Done"));
  EXPECT_EQ(frame->image->GetLargestPossibleRegion().GetSize(), (Volume::SizeType{{6, 5, 4}}));

  // On an image without a Frame of Reference (a NIfTI file) the user is asked; No draws nothing.
  frame->fileQuestions.confirm = [this](const wxString& caption, const wxString&) {
    confirmations.push_back(caption);
    return confirmAnswer;
  };
  frame->unsavedMask = false;
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("plain.nii", v))));
  confirmations.clear();
  confirmAnswer = false;
  frame->LoadFile(wxString(Path("rt.dcm")));
  EXPECT_EQ(confirmations, (std::vector<wxString>{"RT Structure Set"}));
  EXPECT_FALSE(frame->mask && frame->maskPresent && at(2, 2, 1) == 1);
  confirmAnswer = true;
  frame->LoadFile(wxString(Path("rt.dcm")));
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(at(2, 2, 1), 1);
}

// The batch conversion: a DICOM folder and two mask files in, a volume file
// and the joined mask out; a folder without DICOM writes nothing.
TEST_F(FileIO, BatchConversionWritesTheSeriesAndTheJoinedMasks)
{
  const std::string series = Path("series");
  ASSERT_EQ(WriteDicomSeries(series, MakeVolume({6, 5, 4}, Identity()).GetPointer()).error, "");
  std::string error;
  MyFrame::MaskType::Pointer first = MakeMask({{6, 5, 4}}, 1), second = MakeMask({{6, 5, 4}}, 0);
  second->GetBufferPointer()[5] = 2;
  ASSERT_TRUE(WriteImageFile<LabelVolume>(first, Path("first.nrrd"), false, error)) << error;
  ASSERT_TRUE(WriteImageFile<LabelVolume>(second, Path("second.nrrd"), false, error)) << error;
  combineAnswer = MaskCombine::Add;

  ASSERT_TRUE(frame->ReadWrite(wxString(series), wxString(Path("first.nrrd")), wxString(Path("second.nrrd")),
                               wxString(Path("volume.nii")), wxString(Path("mask.nrrd"))));
  EXPECT_EQ(combines, 1);
  FloatVolume::Pointer volume = ReadImageFile<FloatVolume>(Path("volume.nii"), error);
  ASSERT_TRUE(volume) << error;
  EXPECT_EQ(volume->GetLargestPossibleRegion().GetSize(), (Volume::SizeType{{6, 5, 4}}));
  EXPECT_NEAR(volume->GetBufferPointer()[7], 3.5f, 1e-3);
  LabelVolume::Pointer mask = ReadImageFile<LabelVolume>(Path("mask.nrrd"), error);
  ASSERT_TRUE(mask) << error;
  EXPECT_EQ(mask->GetBufferPointer()[0], 1);
  EXPECT_EQ(mask->GetBufferPointer()[5], 2);

  fs::create_directories(Path("empty"));
  EXPECT_FALSE(frame->ReadWrite(wxString(Path("empty")), wxString(Path("first.nrrd")),
                                wxString(Path("second.nrrd")), wxString(Path("none.nii")),
                                wxString(Path("none.nrrd"))));
  EXPECT_FALSE(fs::exists(Path("none.nii")));
  EXPECT_FALSE(fs::exists(Path("none.nrrd")));
}

// A folder with two series asks which to open, listing each with its slice
// count; the chosen series is opened, and cancelling keeps the image set.
TEST_F(FileIO, DicomSeriesChoiceOpensTheChosenSeries)
{
  const std::string both = Path("two");
  fixtures::WriteTwoDicomSeries(both);
  const DicomSeriesList list = FindDicomSeries(both);
  ASSERT_EQ(list.uids.size(), 2u);
  const size_t small = fixtures::SeriesWithFiles(list, 2);

  wxString caption, message;
  wxArrayString offered;
  int answer = static_cast<int>(small);
  frame->fileQuestions.choice = [&](const wxString& c, const wxString& m, const wxArrayString& items) {
    ++choices;
    caption = c;
    message = m;
    offered = items;
    return answer;
  };
  frame->OpenDICOM(wxString(both));
  EXPECT_EQ(caption, "DICOM reader");
  EXPECT_EQ(message, "Select DICOM series");
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[small], wxString(list.uids[small]) + " (2 slices)");
  EXPECT_EQ(offered[1 - small], wxString(list.uids[1 - small]) + " (3 slices)");
  EXPECT_TRUE(PaneAfter("The directory: ").StartsWith("The directory: " + both + " contains the following DICOM Series: "));
  ASSERT_TRUE(frame->imageShown);
  ASSERT_EQ(frame->image->GetLargestPossibleRegion().GetSize(), (Volume::SizeType{{4, 3, 2}}));
  EXPECT_FLOAT_EQ(frame->image->GetBufferPointer()[0], 100.0f);

  // Cancelled: the image set and its display stay as they were.
  const Volume* shown = frame->image.GetPointer();
  answer = -1;
  frame->OpenDICOM(wxString(both));
  EXPECT_EQ(choices, 2);
  EXPECT_EQ(frame->image.GetPointer(), shown);
  EXPECT_TRUE(frame->imageShown);

  // The other series, then the mask of the same series on it.
  answer = static_cast<int>(1 - small);
  frame->OpenDICOM(wxString(both));
  ASSERT_EQ(frame->image->GetLargestPossibleRegion().GetSize(2), 3u);
  EXPECT_FLOAT_EQ(frame->image->GetBufferPointer()[0], 10.0f);
  combineAnswer = MaskCombine::Replace;
  frame->OpenDICOMMask(wxString(both));
  ASSERT_TRUE(frame->mask);
  EXPECT_EQ(frame->mask->GetBufferPointer()[1], 11);
  answer = -1;
  const MyFrame::MaskType* mask = frame->mask.GetPointer();
  frame->OpenDICOMMask(wxString(both));
  EXPECT_EQ(frame->mask.GetPointer(), mask);
  EXPECT_EQ(choices, 5);
}

namespace {

// A NIfTI-1 file of 8-bit voxels written byte by byte, as other programs
// store them: its affine in the sform rows (RAS, qform unset).
struct NiftiFile {
  std::array<short, 4> size;  // a fourth axis of 1 for one volume
  std::array<float, 3> pixdim;
  std::array<std::array<float, 4>, 3> srow;
  // Other files than 8-bit ones: colour voxels are datatype 128 of 24 bits.
  short datatype = 2, bitpix = 8, sformCode = 1;
  char units = 2;  // millimetres
};

std::string NiftiBytes(const NiftiFile& n, const std::vector<unsigned char>& voxels)
{
  std::string h(352, '\0');
  auto put = [&h](size_t at, const void* v, size_t bytes) { std::memcpy(&h[at], v, bytes); };
  const int headerSize = 348;
  put(0, &headerSize, 4);
  const short dim[8] = {static_cast<short>(n.size[3] > 1 ? 4 : 3), n.size[0], n.size[1], n.size[2], n.size[3], 1, 1, 1};
  put(40, dim, sizeof dim);
  const short type[2] = {n.datatype, n.bitpix};
  put(70, type, sizeof type);
  const float pixdim[8] = {1, n.pixdim[0], n.pixdim[1], n.pixdim[2], 1, 1, 1, 1};
  put(76, pixdim, sizeof pixdim);
  const float offset = 352, slope = 1;
  put(108, &offset, 4);
  put(112, &slope, 4);
  put(123, &n.units, 1);
  const short qform = 0, sform = n.sformCode;
  put(252, &qform, 2);
  put(254, &sform, 2);
  for (unsigned r = 0; r < 3; ++r)
    put(280 + 16 * r, n.srow[r].data(), 16);
  put(344, "n+1", 4);
  return h + std::string(voxels.begin(), voxels.end());
}

// What nibabel would read from a NIfTI-1 file: the axis sizes, the affine of
// its sform rows and the voxels as 8- or 16-bit integers.
struct NiftiRead {
  short datatype = 0;
  std::vector<short> dims;
  std::array<std::array<float, 4>, 3> srow{};
  std::vector<int> voxels;
};

NiftiRead ReadNiftiBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  NiftiRead read;
  if (bytes.size() < 352)
    return read;
  short dim[8], type = 0;
  std::memcpy(dim, &bytes[40], sizeof dim);
  std::memcpy(&type, &bytes[70], 2);
  read.datatype = type;
  read.dims.assign(dim + 1, dim + 1 + dim[0]);
  for (unsigned r = 0; r < 3; ++r)
    std::memcpy(read.srow[r].data(), &bytes[280 + 16 * r], 16);
  float offset = 0;
  std::memcpy(&offset, &bytes[108], 4);
  for (size_t at = static_cast<size_t>(offset); at < bytes.size();) {
    if (type == 2) {
      read.voxels.push_back(static_cast<unsigned char>(bytes[at]));
      at += 1;
    } else if (type == 4 && at + 2 <= bytes.size()) {
      short v = 0;
      std::memcpy(&v, &bytes[at], 2);
      read.voxels.push_back(v);
      at += 2;
    } else if (type == 16 && at + 4 <= bytes.size()) {
      float v = 0;
      std::memcpy(&v, &bytes[at], 4);
      read.voxels.push_back(static_cast<int>(v));
      at += 4;
    } else {
      break;
    }
  }
  return read;
}

void ExpectSameAffine(const NiftiRead& saved, const NiftiFile& source, const std::string& what)
{
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 4; ++c)
      EXPECT_NEAR(saved.srow[r][c], source.srow[r][c], 1e-4) << what << " srow " << r << "," << c;
}

// How other programs store volumes of 4 x 5 x 6 voxels.
struct SourceLayout {
  const char* name;
  NiftiFile file;
};
// Stored from right to left (i runs toward +x in RAS), as many NIfTI files
// are: direction diag(-1, -1, 1) in patient axes.
const SourceLayout kRasLayout{"ras", {{{4, 5, 6, 1}}, {{2, 2, 2}}, {{{{2, 0, 0, -10}}, {{0, 2, 0, -20}}, {{0, 0, 2, -30}}}}}};
// An MNI template's layout.
const SourceLayout kMniLayout{"mni", {{{4, 5, 6, 1}}, {{2, 2, 2}}, {{{{-2, 0, 0, 90}}, {{0, 2, 0, -126}}, {{0, 0, 2, -72}}}}}};
// Already in the program's own order: nothing to turn.
const SourceLayout kLpsLayout{"lps", {{{4, 5, 6, 1}}, {{2, 2, 2}}, {{{{-2, 0, 0, 10}}, {{0, -2, 0, 20}}, {{0, 0, 2, -30}}}}}};
// Axes exchanged (i along z, j along -x, k along y), without any tilt: a
// left-handed grid.
const SourceLayout kPermutedLayout{
    "permuted", {{{4, 5, 6, 1}}, {{1.5, 2, 3}}, {{{{0, -2, 0, 40}}, {{0, 0, 3, -5}}, {{1.5, 0, 0, 12}}}}}};

// An image whose voxel i holds 1 + i and a mask with labels on one side only.
struct SourcePair {
  static constexpr unsigned nx = 4, ny = 5, nz = 6;
  static constexpr size_t n = nx * ny * nz;
  std::vector<unsigned char> grey, labels;
  SourcePair() : grey(n), labels(n)
  {
    for (size_t i = 0; i < n; ++i) {
      const size_t x = i % nx, y = (i / nx) % ny, z = i / (nx * ny);
      grey[i] = static_cast<unsigned char>(1 + i);
      labels[i] = x < 2 && y < 3 ? 1 : z == 5 ? 2 : 0;
    }
  }
};

// Writes the pair as `stem`.nii and `stem`-labels.nii in the layout and opens
// them as image and mask.
bool OpenSourcePair(MyFrame* frame, const std::string& stem, const NiftiFile& file, const SourcePair& pair)
{
  const std::string image = stem + ".nii", mask = stem + "-labels.nii";
  std::ofstream(image, std::ios::binary) << NiftiBytes(file, pair.grey);
  std::ofstream(mask, std::ios::binary) << NiftiBytes(file, pair.labels);
  return frame->OpenImagePath(wxString(image)) && frame->OpenMaskPath(wxString(mask));
}

}  // namespace

// An image or mask saved after opening a file whose voxels the orientation
// correction turned is written back in the grid of that file: the header's
// affine and axis sizes and the voxel array equal the source's, so that tools
// pairing the arrays find the labels where they were; read back, every file
// lands where the first did.
TEST_F(FileIO, SavedImagesAndMasksKeepTheGridOfTheirSourceFile)
{
  const SourcePair pair;
  const std::vector<unsigned char>& grey = pair.grey;
  const std::vector<unsigned char>& labels = pair.labels;
  const size_t n = SourcePair::n;
  for (const SourceLayout& c : {kRasLayout, kMniLayout, kLpsLayout, kPermutedLayout}) {
    const std::string what = c.name;
    ASSERT_TRUE(OpenSourcePair(frame, Path(what), c.file, pair)) << what;
    // What the views show, to compare the files read back with.
    const Volume::PointType shownOrigin = frame->image->GetOrigin();
    const Volume::SizeType shownSize = frame->image->GetLargestPossibleRegion().GetSize();
    const std::vector<unsigned char> shownLabels(frame->mask->GetBufferPointer(), frame->mask->GetBufferPointer() + n);

    ASSERT_TRUE(frame->SaveMask(wxString(Path(what + "-saved-labels.nii")))) << what;
    ASSERT_TRUE(frame->SaveVolume(frame->image, nullptr, wxString(Path(what + "-saved.nii")))) << what;
    const NiftiRead savedMask = ReadNiftiBytes(Path(what + "-saved-labels.nii"));
    const NiftiRead savedImage = ReadNiftiBytes(Path(what + "-saved.nii"));
    for (const NiftiRead* saved : {&savedMask, &savedImage}) {
      EXPECT_EQ(saved->dims, (std::vector<short>{4, 5, 6})) << what;
      ExpectSameAffine(*saved, c.file, what);
    }
    EXPECT_EQ(savedMask.voxels, std::vector<int>(labels.begin(), labels.end())) << what;
    EXPECT_EQ(savedImage.voxels, std::vector<int>(grey.begin(), grey.end())) << what;

    // Read back as the image, the saved mask lies where the mask was shown.
    Clear();
    ASSERT_TRUE(frame->OpenImagePath(wxString(Path(what + "-saved-labels.nii")))) << what;
    EXPECT_EQ(frame->image->GetLargestPossibleRegion().GetSize(), shownSize) << what;
    for (unsigned d = 0; d < 3; ++d)
      EXPECT_NEAR(frame->image->GetOrigin()[d], shownOrigin[d], 1e-4) << what << " axis " << d;
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(frame->image->GetBufferPointer()[i], shownLabels[i]) << what << " voxel " << i;
    Clear();
  }

  // A volume made in the program (on no file's grid) keeps the grid it has.
  gui::ShowGreyVolume(gui::GreyVolume(3, 2, 2, [](unsigned x, unsigned, unsigned) { return float(x); }));
  ASSERT_TRUE(frame->SaveVolume(frame->image, nullptr, wxString(Path("made.nii"))));
  const NiftiRead made = ReadNiftiBytes(Path("made.nii"));
  EXPECT_EQ(made.dims, (std::vector<short>{3, 2, 2}));
  EXPECT_NEAR(made.srow[0][0], -1, 1e-6);  // the identity direction, in RAS
  EXPECT_EQ(made.voxels.at(1), 1);
}

// A colour volume and a colour series from NIfTI files placed by an MNI
// sform, stored right to left and with millisecond units (in two slices: a
// colour file of three is read as the three planes of one picture), are saved
// plain and gzipped as their files were: nibabel reads the file's codes, units,
// placement and every colour back; a Cancel leaves the file saved before.
// The colour saves used to go through the toolkit's writer, which wrote its
// own codes and units.
TEST_F(FileIO, ColourVolumesAndSeriesAreSavedWithTheirFilesCodesAndPlacement)
{
  NiftiFile file{
      {{5, 4, 2, 1}}, {{0.5f, 0.8f, 1.25f}}, {{{{-0.5f, 0, 0, 10}}, {{0, 0.8f, 0, -20}}, {{0, 0, 1.25f, 5}}}}};
  file.datatype = 128;
  file.bitpix = 24;
  file.sformCode = 4;  // MNI
  file.units = 2 | 16;  // millimetres and milliseconds
  // The colour of file voxel (i, j, k) in frame t.
  const auto colour = [](unsigned i, unsigned j, unsigned k, unsigned t) {
    return std::array<unsigned char, 3>{{static_cast<unsigned char>(40 * i + t), static_cast<unsigned char>(50 * j),
                                         static_cast<unsigned char>(60 * k + 7)}};
  };
  for (const unsigned frames : {1u, 2u}) {
    file.size[3] = static_cast<short>(frames);
    std::vector<unsigned char> voxels;
    for (unsigned t = 0; t < frames; ++t)
      for (unsigned k = 0; k < 2; ++k)
        for (unsigned j = 0; j < 4; ++j)
          for (unsigned i = 0; i < 5; ++i)
            for (unsigned char c : colour(i, j, k, t))
              voxels.push_back(c);
    const std::string source = Path("colour-" + std::to_string(frames) + ".nii");
    std::ofstream(source, std::ios::binary) << NiftiBytes(file, voxels);
    ASSERT_TRUE(frames == 1 ? frame->OpenColorFile(wxString(source)) : frame->OpenColorFile4D(wxString(source)));
    ASSERT_TRUE(frame->colorImage);
    ASSERT_EQ(frame->isRGB4D, frames > 1);
    // Shown on the identity direction: the file's rows stored anterior to
    // posterior, so its first voxel at the start of the last row.
    ASSERT_EQ(frame->imageRGB->GetDirection(), Identity());
    const auto first = frame->imageRGB->GetPixel({{0, 3, 0}});
    EXPECT_EQ(first[0] + first[1] + 0, 0);
    EXPECT_EQ(first[2], 7);

    std::vector<std::string> saved;
    for (const char* extension : {".nii", ".nii.gz"}) {
      saved.push_back(Path("saved-" + std::to_string(frames) + extension));
      ASSERT_TRUE(frame->SaveColorVolume(wxString(saved.back()))) << saved.back();
    }
    std::vector<nibabel_report::NibabelRead> reads;
    if (!nibabel_report::ReadWithNibabel(folder, saved, reads))
      GTEST_SKIP() << "the system's python reads no NIfTI files (no nibabel)";
    for (size_t r = 0; r < reads.size(); ++r) {
      SCOPED_TRACE(saved[r]);
      const nibabel_report::NibabelRead& back = reads[r];
      EXPECT_EQ(back.datatype, 128);
      EXPECT_EQ(back.qformCode, 0);
      EXPECT_EQ(back.sformCode, 4);
      EXPECT_EQ(back.units, 2 | 16);
      for (unsigned row = 0; row < 3; ++row)
        for (unsigned c = 0; c < 4; ++c)
          EXPECT_NEAR(back.affine[4 * row + c], file.srow[row][c], 1e-5) << row << "," << c;
      EXPECT_EQ(back.size, (std::array<size_t, 3>{{5, 4, 2}}));
      EXPECT_EQ(back.voxels, std::vector<double>(voxels.begin(), voxels.end()));
    }

    // A Cancel over the saved file leaves it as it was.
    const auto bytes = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::ofstream(saved[0], std::ios::binary) << "an older file";
    int asked = 0;
    CancelProgress::pressed = [&asked] { return ++asked, true; };
    EXPECT_FALSE(frame->SaveColorVolume(wxString(saved[0])));
    CancelProgress::pressed = nullptr;
    EXPECT_GE(asked, 1);
    EXPECT_EQ(bytes(saved[0]), "an older file");
    Clear();
  }
}

// A micro-CT scan as nibabel writes one, placed by its sform alone: voxels
// 0.02 x 0.02 x 0.025 mm stored left to right, turned by 7 degrees about z
// and tilted by 1 about x (the rows in floats). The toolkit's own reader
// refuses such an sform. Opened, plain and gzipped, as the image and as the
// mask on it, and plain as the second image, each lies on the grid the sform
// gives, and the second image and the mask hold the file's voxels where the
// image holds them.
TEST_F(FileIO, MicroCtFilesPlacedByTheirSformOpenAsImageMaskAndSecondImage)
{
  const NiftiFile microCt{{{4, 5, 6, 1}},
                          {{0.02f, 0.02f, 0.025f}},
                          {{{{-0.0198509227f, 0.00243701553f, -5.31728328e-05f, 1.5f}},
                            {{0.00243738689f, 0.0198478997f, -0.000433057983f, -2.25f}},
                            {{0.0f, 0.000349048118f, 0.0249961931f, 0.75f}}}}};
  const SourcePair pair;
  for (const bool gz : {false, true}) {
    const std::string extension = gz ? ".nii.gz" : ".nii";
    SCOPED_TRACE(extension);
    const std::string stem = Path(gz ? "micro-ct-gz" : "micro-ct");
    const std::string image = stem + extension, labels = stem + "-labels" + extension;
    for (const auto& [path, voxels] : {std::make_pair(image, &pair.grey), std::make_pair(labels, &pair.labels)}) {
      const std::string bytes = NiftiBytes(microCt, *voxels);
      gzFile out = gzopen(path.c_str(), gz ? "wb" : "wbT");  // "T": written plain
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
      gzclose(out);
    }
    ASSERT_TRUE(frame->OpenImagePath(wxString(image)));
    ASSERT_TRUE(frame->OpenMaskPath(wxString(labels)));
    // The second image's opener takes no ".gz" name.
    ASSERT_TRUE(gz || frame->OpenSecondPath(wxString(image)));

    // The voxel sizes are the columns' lengths. The axes, turned by little,
    // stay themselves: i runs toward -x in RAS, +x in the program's LPS
    // axes, and j toward +y in RAS, -y in LPS, so j is run backwards. The
    // first voxel shown is the file's voxel at the far end of j, and the
    // shown origin is where the sform puts it.
    const Volume* shown = frame->image;
    const double j = SourcePair::ny - 1;
    const double expectedOrigin[3] = {-(microCt.srow[0][1] * j + microCt.srow[0][3]),
                                      -(microCt.srow[1][1] * j + microCt.srow[1][3]),
                                      microCt.srow[2][1] * j + microCt.srow[2][3]};
    for (unsigned d = 0; d < 3; ++d) {
      const double x = microCt.srow[0][d], y = microCt.srow[1][d], z = microCt.srow[2][d];
      EXPECT_NEAR(shown->GetSpacing()[d], std::sqrt(x * x + y * y + z * z), 1e-9) << "axis " << d;
      EXPECT_NEAR(shown->GetOrigin()[d], expectedOrigin[d], 1e-9) << "axis " << d;
    }
    const size_t n = SourcePair::n;
    for (size_t i = 0; i < n; ++i) {
      const size_t x = i % SourcePair::nx, y = (i / SourcePair::nx) % SourcePair::ny;
      const size_t z = i / (SourcePair::nx * SourcePair::ny);
      const size_t file = (z * SourcePair::ny + (SourcePair::ny - 1 - y)) * SourcePair::nx + x;
      ASSERT_EQ(shown->GetBufferPointer()[i], pair.grey[file]) << "voxel " << i;
      ASSERT_EQ(frame->mask->GetBufferPointer()[i], pair.labels[file]) << "voxel " << i;
    }
    if (!gz) {
      ASSERT_TRUE(frame->imageSecond);
      // The file's bytes stay bytes in the second scan, with the values shown of the same file.
      frame->imageSecond.Visit([&](const auto* second) {
        EXPECT_EQ(second->GetLargestPossibleRegion(), shown->GetLargestPossibleRegion());
        for (unsigned d = 0; d < 3; ++d) {
          EXPECT_NEAR(second->GetSpacing()[d], shown->GetSpacing()[d], 1e-12);
          EXPECT_NEAR(second->GetOrigin()[d], shown->GetOrigin()[d], 1e-12);
        }
        EXPECT_TRUE(std::equal(shown->GetBufferPointer(), shown->GetBufferPointer() + n, second->GetBufferPointer()));
      });
      EXPECT_EQ(frame->imageSecond.Bytes(), n);
    }
    // The second image goes with its page.
    while (frame->imageNotebook->GetPageCount() > 1)
      frame->imageNotebook->DeletePage(frame->imageNotebook->GetPageCount() - 1);
    frame->imageNotebook->ChangeSelection(0);
    frame->shownImage = 0;
    frame->imageSecond = nullptr;
    Clear();
  }
}

namespace {

// A tilted file as scanners write oblique slices: turned by 15 degrees about
// z and 10 about x, stored right to left, voxels 2 x 2 x 3 mm; voxel (i, j, k)
// holds 10 + 3i + 2j + 5k, a value that varies linearly across space.
struct TiltedFile {
  static constexpr short nx = 10, ny = 12, nz = 8;
  NiftiFile file;
  std::vector<unsigned char> voxels;
  TiltedFile() : voxels(size_t(nx) * ny * nz)
  {
    const double z = 15 * M_PI / 180, x = 10 * M_PI / 180;
    const double rz[3][3] = {{std::cos(z), -std::sin(z), 0}, {std::sin(z), std::cos(z), 0}, {0, 0, 1}};
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(x), -std::sin(x)}, {0, std::sin(x), std::cos(x)}};
    const double size[3] = {-2, 2, 3};  // the first axis runs toward -x (right to left in RAS)
    file.size = {{nx, ny, nz, 1}};
    file.pixdim = {{2, 2, 3}};
    const double offset[3] = {40, -30, 12};
    for (unsigned r = 0; r < 3; ++r) {
      for (unsigned c = 0; c < 3; ++c) {
        double m = 0;
        for (unsigned k = 0; k < 3; ++k)
          m += rz[r][k] * rx[k][c];
        file.srow[r][c] = static_cast<float>(m * size[c]);
      }
      file.srow[r][3] = static_cast<float>(offset[r]);
    }
    for (short k = 0; k < nz; ++k)
      for (short j = 0; j < ny; ++j)
        for (short i = 0; i < nx; ++i)
          voxels[(size_t(k) * ny + j) * nx + i] = static_cast<unsigned char>(Value(i, j, k));
  }
  static double Value(double i, double j, double k) { return 10 + 3 * i + 2 * j + 5 * k; }
  // The source's continuous index of the RAS point p.
  std::array<double, 3> IndexOf(const std::array<double, 3>& p) const
  {
    double m[3][3], b[3];
    for (unsigned r = 0; r < 3; ++r) {
      for (unsigned c = 0; c < 3; ++c)
        m[r][c] = file.srow[r][c];
      b[r] = p[r] - file.srow[r][3];
    }
    // Cramer's rule.
    auto det = [](const double a[3][3]) {
      return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
             a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    std::array<double, 3> index{};
    for (unsigned c = 0; c < 3; ++c) {
      double t[3][3];
      for (unsigned r = 0; r < 3; ++r)
        for (unsigned e = 0; e < 3; ++e)
          t[r][e] = e == c ? b[r] : m[r][e];
      index[c] = det(t) / d;
    }
    return index;
  }
};

}  // namespace

// Resampled to 2.5 mm, a tilted file keeps its tilt: every voxel of the saved
// file, placed by the saved header, holds the source's value at that place
// (its linear ramp, rounded into the source's bytes), and the file keeps the
// source's voxel type.
TEST_F(FileIO, AResampledTiltedImageKeepsItsTiltAndItsVoxelType)
{
  const TiltedFile tilted;
  const std::string source = Path("tilted.nii");
  std::ofstream(source, std::ios::binary) << NiftiBytes(tilted.file, tilted.voxels);
  ASSERT_TRUE(frame->OpenImagePath(wxString(source)));
  for (wxTextCtrl* field : {frame->processPanel->resampleSpacingXText, frame->processPanel->resampleSpacingYText,
                            frame->processPanel->resampleSpacingZText})
    field->ChangeValue("2.5");
  frame->Resample();
  ASSERT_TRUE(frame->SaveVolume(frame->image, nullptr, wxString(Path("tilted-2.5.nii"))));
  const NiftiRead saved = ReadNiftiBytes(Path("tilted-2.5.nii"));
  ASSERT_EQ(saved.dims.size(), 3u);
  EXPECT_EQ(saved.datatype, 2) << "unsigned 8-bit voxels stay so";
  // The saved columns are the source's directions at the new spacing.
  for (unsigned c = 0; c < 3; ++c) {
    double dot = 0, length = 0;
    for (unsigned r = 0; r < 3; ++r) {
      dot += saved.srow[r][c] * tilted.file.srow[r][c];
      length += saved.srow[r][c] * saved.srow[r][c];
    }
    EXPECT_NEAR(std::sqrt(length), 2.5, 1e-3) << "column " << c;
    EXPECT_NEAR(dot / (2.5 * tilted.file.pixdim[c]), 1.0, 1e-4) << "column " << c << " keeps its direction";
  }
  size_t checked = 0;
  for (short k = 0; k < saved.dims[2]; ++k)
    for (short j = 0; j < saved.dims[1]; ++j)
      for (short i = 0; i < saved.dims[0]; ++i) {
        std::array<double, 3> p{};
        for (unsigned r = 0; r < 3; ++r)
          p[r] = saved.srow[r][0] * i + saved.srow[r][1] * j + saved.srow[r][2] * k + saved.srow[r][3];
        const auto at = tilted.IndexOf(p);
        // Inside the source by half a voxel, where the interpolation has both neighbours.
        if (at[0] < 0.5 || at[0] > TiltedFile::nx - 1.5 || at[1] < 0.5 || at[1] > TiltedFile::ny - 1.5 ||
            at[2] < 0.5 || at[2] > TiltedFile::nz - 1.5)
          continue;
        const size_t n = (size_t(k) * saved.dims[1] + j) * saved.dims[0] + i;
        ASSERT_LT(n, saved.voxels.size());
        EXPECT_NEAR(saved.voxels[n], TiltedFile::Value(at[0], at[1], at[2]), 0.5 + 1e-3)
            << "voxel " << i << "," << j << "," << k;
        ++checked;
      }
  EXPECT_GT(checked, 100u);
}

// A resample cancelled from its progress window leaves the tilted volume,
// its file's grid and the undo steps as they were, says so and is not
// followed by "Done"; let run, the same resample changes all three.
TEST_F(FileIO, ACancelledResampleLeavesTheVolumeItsGridAndTheUndoSteps)
{
  const TiltedFile tilted;
  const std::string source = Path("tilted.nii");
  std::ofstream(source, std::ios::binary) << NiftiBytes(tilted.file, tilted.voxels);
  ASSERT_TRUE(frame->OpenImagePath(wxString(source)));
  frame->ClearUndo();
  for (wxTextCtrl* field : {frame->processPanel->resampleSpacingXText, frame->processPanel->resampleSpacingYText,
                            frame->processPanel->resampleSpacingZText})
    field->ChangeValue("2.5");
  const Volume::Pointer before = frame->image;
  const std::vector<float> voxels(before->GetBufferPointer(),
                                  before->GetBufferPointer() + before->GetLargestPossibleRegion().GetNumberOfPixels());
  const SourceGrid grid = frame->sourceGrid;
  ASSERT_TRUE(grid.valid);
  const auto sameGrid = [&grid](const SourceGrid& g) {
    return g.valid == grid.valid && g.plan.identity == grid.plan.identity && g.plan.order == grid.plan.order &&
           g.plan.flip == grid.plan.flip && g.dimension == grid.dimension && g.size == grid.size &&
           g.correctedSize == grid.correctedSize && g.spacing == grid.spacing && g.origin == grid.origin &&
           g.correctedSpacing == grid.correctedSpacing && g.correctedOrigin == grid.correctedOrigin &&
           g.direction == grid.direction;
  };
  const auto resample = [&] {
    frame->outputPane->Clear();
    wxCommandEvent event(wxEVT_BUTTON, ID_RESAMPLE);
    frame->GetEventHandler()->ProcessEvent(event);
    return frame->outputPane->GetValue();
  };
  int asked = 0;
  CancelProgress::pressed = [&asked] { return ++asked, true; };
  const wxString cancelled = resample();
  CancelProgress::pressed = nullptr;
  EXPECT_GE(asked, 1);
  EXPECT_EQ(frame->image, before);
  EXPECT_TRUE(std::equal(voxels.begin(), voxels.end(), frame->image->GetBufferPointer()));
  EXPECT_EQ(frame->image->GetLargestPossibleRegion(), before->GetLargestPossibleRegion());
  EXPECT_TRUE(sameGrid(frame->sourceGrid));
  EXPECT_EQ(frame->UndoCount(), 0);
  const int at = cancelled.Find("Resampling cancelled; nothing was changed.");
  ASSERT_NE(at, wxNOT_FOUND) << cancelled;
  EXPECT_EQ(cancelled.Mid(static_cast<size_t>(at)).Lower().Find("done"), wxNOT_FOUND) << cancelled;

  const wxString done = resample();
  EXPECT_NE(frame->image, before);
  EXPECT_FALSE(sameGrid(frame->sourceGrid));
  EXPECT_EQ(frame->UndoCount(), 1);
  EXPECT_NE(done.Lower().Find("done"), wxNOT_FOUND) << done;
}

// A mask file whose qform and sform disagree, both of code 2 (as atlases
// are shipped), is placed by its sform as other tools place it: on an image
// of that sform it keeps every label where a file of the sform alone puts
// them, and the pane says the two placements disagree.
TEST_F(FileIO, AMaskOfTwoPlacementsLiesWhereItsSformPutsIt)
{
  const SourcePair pair;
  const NiftiFile& mni = kMniLayout.file;
  ASSERT_TRUE(OpenSourcePair(frame, Path("sform-only"), mni, pair));
  const std::vector<unsigned char> expected(frame->mask->GetBufferPointer(),
                                            frame->mask->GetBufferPointer() + SourcePair::n);
  ASSERT_EQ(std::count(expected.begin(), expected.end(), 0), std::count(pair.labels.begin(), pair.labels.end(), 0));
  std::string both = NiftiBytes(mni, pair.labels);
  const short code = 2;
  std::memcpy(&both[252], &code, 2);
  std::memcpy(&both[254], &code, 2);
  // The qform: x mirrored (a half turn about y with qfac -1), offset (90, 0, 0).
  const float qfac = -1, quaternion[3] = {0, 1, 0}, offset[3] = {90, 0, 0};
  std::memcpy(&both[76], &qfac, 4);
  std::memcpy(&both[256], quaternion, 12);
  std::memcpy(&both[268], offset, 12);
  const std::string path = Path("two-placements-labels.nii");
  std::ofstream(path, std::ios::binary) << both;
  frame->mask->FillBuffer(0);
  combineAnswer = MaskCombine::Replace;
  ASSERT_TRUE(frame->OpenMaskPath(wxString(path)));
  const std::vector<unsigned char> placed(frame->mask->GetBufferPointer(),
                                          frame->mask->GetBufferPointer() + SourcePair::n);
  EXPECT_EQ(placed, expected);
  EXPECT_TRUE(frame->outputPane->GetValue().Contains("apart: it is placed by the sform"))
      << frame->outputPane->GetValue().Right(400);
}

// For a file not stored as the views show it, the Set origin fields show
// the origin the Info page gives (the file's first voxel), and an origin set
// there is that voxel's new place: saved, the file's affine starts there.
TEST_F(FileIO, TheSetOriginFieldsHoldTheFilesOriginAndSetIt)
{
  const SourcePair pair;
  const NiftiFile& ras = kRasLayout.file;  // first voxel at RAS (-10, -20, -30): LPS (10, 20, -30)
  ASSERT_TRUE(OpenSourcePair(frame, Path("ras"), ras, pair));
  QCTPanel* page = frame->processPanel;
  EXPECT_EQ(page->originXText->GetValue(), "10");
  EXPECT_EQ(page->originYText->GetValue(), "20");
  EXPECT_EQ(page->originZText->GetValue(), "-30");
  EXPECT_TRUE(frame->infoPanel->imageText->GetValue().Contains("Origin: [10, 20, -30]"))
      << frame->infoPanel->imageText->GetValue();
  page->originXText->ChangeValue("4");
  page->originYText->ChangeValue("-6");
  wxCommandEvent set(wxEVT_BUTTON, ID_SET_ORIGIN);
  frame->OnSetOrigin(set);
  EXPECT_TRUE(frame->infoPanel->imageText->GetValue().Contains("Origin: [4, -6, -30]"))
      << frame->infoPanel->imageText->GetValue();
  EXPECT_EQ(page->originXText->GetValue(), "4");
  ASSERT_TRUE(frame->SaveVolume(frame->image, nullptr, wxString(Path("moved.nii"))));
  const NiftiRead saved = ReadNiftiBytes(Path("moved.nii"));
  NiftiFile expected = ras;
  expected.srow[0][3] = -4;  // LPS (4, -6, -30) is RAS (-4, 6, -30)
  expected.srow[1][3] = 6;
  ExpectSameAffine(saved, expected, "moved");
  EXPECT_EQ(saved.voxels, std::vector<int>(pair.grey.begin(), pair.grey.end()));
}

// A crop or a resampling taken back brings the image back as it was opened:
// saved after the Undo, the file has the source's grid, affine, voxel type
// and voxels, not the corrected grid's.
TEST_F(FileIO, UndoOfACropOrAResamplingSavesTheImageAsItWasRead)
{
  const SourcePair pair;
  const TiltedFile tilted;
  struct Case {
    std::string name;
    NiftiFile file;
    const std::vector<unsigned char>* voxels;
  };
  for (const Case& c : {Case{"ras", kRasLayout.file, &pair.grey}, Case{"tilted", tilted.file, &tilted.voxels}}) {
    for (const bool crop : {true, false}) {
      const std::string what = c.name + (crop ? " crop" : " resample");
      const std::string source = Path(c.name + ".nii");
      std::ofstream(source, std::ios::binary) << NiftiBytes(c.file, *c.voxels);
      ASSERT_TRUE(frame->OpenImagePath(wxString(source))) << what;
      frame->ClearUndo();
      if (crop) {
        const auto size = frame->image->GetLargestPossibleRegion().GetSize();
        Volume::PointType a, b;
        frame->image->TransformIndexToPhysicalPoint(Volume::IndexType{{1, 1, 1}}, a);
        frame->image->TransformIndexToPhysicalPoint(
            Volume::IndexType{{static_cast<long>(size[0]) - 2, static_cast<long>(size[1]) - 2, 1}}, b);
        frame->cropBox = {{a[0], b[0], a[1], b[1], a[2], b[2]}};
        frame->Crop();
      } else {
        for (wxTextCtrl* field : {frame->processPanel->resampleSpacingXText,
                                  frame->processPanel->resampleSpacingYText, frame->processPanel->resampleSpacingZText})
          field->ChangeValue("1.25");
        frame->Resample();
      }
      ASSERT_EQ(frame->UndoCount(), 1) << what;
      wxCommandEvent undo(wxEVT_MENU, ID_UNDO);
      frame->OnUndo(undo);
      ASSERT_TRUE(frame->SaveVolume(frame->image, nullptr, wxString(Path(c.name + "-undone.nii")))) << what;
      const NiftiRead saved = ReadNiftiBytes(Path(c.name + "-undone.nii"));
      EXPECT_EQ(saved.datatype, 2) << what;
      EXPECT_EQ(saved.dims, (std::vector<short>{c.file.size[0], c.file.size[1], c.file.size[2]})) << what;
      ExpectSameAffine(saved, c.file, what);
      EXPECT_EQ(saved.voxels, std::vector<int>(c.voxels->begin(), c.voxels->end())) << what;
      Clear();
    }
  }
}

// A crop of an image opened from a turned file, saved, is the file's own
// sub-box: the source's affine moved to the box's first voxel and the
// source's voxels in the source's order; a resampling keeps the file's axis
// order and direction with the new spacing.
TEST_F(FileIO, CropsAndResamplingsAreSavedInTheFileGrid)
{
  const SourcePair pair;
  for (const SourceLayout& c : {kRasLayout, kPermutedLayout}) {
    const std::string what = c.name;
    ASSERT_TRUE(OpenSourcePair(frame, Path(what), c.file, pair)) << what;
    // The box as source indices: i 1..2, j 2..4, k 2..4.
    const std::array<long, 3> lo{{1, 2, 2}}, hi{{2, 4, 4}};
    auto lps = [&c](const std::array<long, 3>& i) {
      std::array<double, 3> p{};
      for (unsigned r = 0; r < 3; ++r)
        p[r] = c.file.srow[r][0] * i[0] + c.file.srow[r][1] * i[1] + c.file.srow[r][2] * i[2] + c.file.srow[r][3];
      p[0] = -p[0];  // RAS to LPS
      p[1] = -p[1];
      return p;
    };
    const auto a = lps(lo), b = lps(hi);
    frame->cropBox = {{a[0], b[0], a[1], b[1], a[2], b[2]}};
    frame->Crop();
    ASSERT_TRUE(frame->SaveVolume(frame->image, nullptr, wxString(Path(what + "-crop.nii")))) << what;
    ASSERT_TRUE(frame->SaveMask(wxString(Path(what + "-crop-labels.nii")))) << what;
    NiftiFile expected = c.file;
    std::vector<int> greyBox, labelBox;
    for (long k = lo[2]; k <= hi[2]; ++k)
      for (long j = lo[1]; j <= hi[1]; ++j)
        for (long i = lo[0]; i <= hi[0]; ++i) {
          const size_t at = static_cast<size_t>((k * SourcePair::ny + j) * SourcePair::nx + i);
          greyBox.push_back(pair.grey[at]);
          labelBox.push_back(pair.labels[at]);
        }
    for (unsigned r = 0; r < 3; ++r)
      expected.srow[r][3] = static_cast<float>(c.file.srow[r][0] * lo[0] + c.file.srow[r][1] * lo[1] +
                                               c.file.srow[r][2] * lo[2] + c.file.srow[r][3]);
    const NiftiRead image = ReadNiftiBytes(Path(what + "-crop.nii"));
    const NiftiRead labels = ReadNiftiBytes(Path(what + "-crop-labels.nii"));
    for (const NiftiRead* saved : {&image, &labels}) {
      EXPECT_EQ(saved->dims, (std::vector<short>{2, 3, 3})) << what;
      ExpectSameAffine(*saved, expected, what + " crop");
    }
    EXPECT_EQ(image.voxels, greyBox) << what;
    EXPECT_EQ(labels.voxels, labelBox) << what;

    // Resampled to half the spacing: twice the voxels on each axis, in the file's order and direction.
    frame->processPanel->resampleSpacingXText->ChangeValue("0.5");
    frame->processPanel->resampleSpacingYText->ChangeValue("0.5");
    frame->processPanel->resampleSpacingZText->ChangeValue("0.5");
    const auto before = frame->image->GetLargestPossibleRegion().GetSize();
    const auto spacingBefore = frame->image->GetSpacing();
    frame->Resample();
    ASSERT_TRUE(frame->SaveVolume(frame->image, nullptr, wxString(Path(what + "-resampled.nii")))) << what;
    const NiftiRead resampled = ReadNiftiBytes(Path(what + "-resampled.nii"));
    const auto after = frame->image->GetLargestPossibleRegion().GetSize();
    ASSERT_EQ(resampled.dims.size(), 3u) << what;
    // Source axis i runs along the shown axis it is stored along.
    for (unsigned i = 0; i < 3; ++i) {
      unsigned shown = 0;
      for (unsigned r = 0; r < 3; ++r)
        if (std::fabs(c.file.srow[r][i]) > 0)
          shown = r;
      EXPECT_EQ(static_cast<size_t>(resampled.dims[i]), after[shown]) << what << " axis " << i;
      EXPECT_GT(after[shown], before[shown]) << what;
      for (unsigned r = 0; r < 3; ++r)
        EXPECT_NEAR(resampled.srow[r][i], c.file.srow[r][i] * 0.5 / spacingBefore[shown], 1e-4)
            << what << " srow " << r << "," << i;
    }
    Clear();
  }
}

// The folder dialogs, set up as the folder commands set them up and never
// shown: GTK opens them in the folder the last command used, and offers to
// make a new folder only when the folder is one to save into.
TEST_F(FileIO, FolderDialogsOpenInTheLastFolderUsedAndOnlySaveDialogsMakeFolders)
{
  const std::string chosen = Path("series");
  fs::create_directory(chosen);
  frame->fileQuestions.folder = [&](const wxString&) { return wxString(chosen); };
  wxCommandEvent open(wxEVT_MENU, ID_OPEN_DICOM);
  frame->OnOpenDICOM(open);  // an empty folder: refused, but it was the folder used
  EXPECT_EQ(frame->lastFolder, wxString(chosen));
  for (bool save : {false, true}) {
    const FolderDialogSetup setup = FolderDialogFor(frame->lastFolder, save);
    wxDirDialog dialog(frame, "Folder", setup.start, setup.style);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.GetHandle());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(gtk_file_chooser_get_create_folders(chooser) != FALSE, save);
    // The chooser takes its folder once the folder has been looked at.
    gchar* current = nullptr;
    for (int wait = 0; wait < 50 && current == nullptr; ++wait) {
      gui::Pump(20);
      current = gtk_file_chooser_get_current_folder(chooser);
    }
    EXPECT_EQ(current != nullptr ? std::string(current) : std::string(), chosen) << (save ? "save" : "open");
    g_free(current);
  }
}

namespace {

// One file of a DICOM series as DCMTK reads it: the geometry entries and the
// stored values with the rescale applied, row after row.
struct DicomSliceRead {
  std::vector<double> orientation, position, spacing;
  unsigned rows = 0, columns = 0;
  std::vector<int> values;
};

DicomSliceRead ReadDicomSliceFile(const std::string& path)
{
  DicomSliceRead read;
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad())
    return read;
  DcmDataset* d = file.getDataset();
  Float64 v = 0;
  for (unsigned long i = 0; d->findAndGetFloat64(DCM_ImageOrientationPatient, v, i).good(); ++i)
    read.orientation.push_back(v);
  for (unsigned long i = 0; d->findAndGetFloat64(DCM_ImagePositionPatient, v, i).good(); ++i)
    read.position.push_back(v);
  for (unsigned long i = 0; d->findAndGetFloat64(DCM_PixelSpacing, v, i).good(); ++i)
    read.spacing.push_back(v);
  Uint16 rows = 0, columns = 0, representation = 0;
  d->findAndGetUint16(DCM_Rows, rows);
  d->findAndGetUint16(DCM_Columns, columns);
  d->findAndGetUint16(DCM_PixelRepresentation, representation);
  read.rows = rows;
  read.columns = columns;
  Float64 slope = 1, intercept = 0;
  d->findAndGetFloat64(DCM_RescaleSlope, slope);
  d->findAndGetFloat64(DCM_RescaleIntercept, intercept);
  Uint16 bits = 0;
  d->findAndGetUint16(DCM_BitsAllocated, bits);
  const unsigned long pixels = static_cast<unsigned long>(rows) * columns;
  std::vector<double> stored;
  unsigned long count = 0;
  if (bits == 8) {
    const Uint8* data = nullptr;
    if (d->findAndGetUint8Array(DCM_PixelData, data, &count).good())
      for (unsigned long i = 0; i < count && i < pixels; ++i)
        stored.push_back(representation == 1 ? static_cast<double>(static_cast<Sint8>(data[i])) : data[i]);
  } else {
    const Uint16* data = nullptr;
    if (d->findAndGetUint16Array(DCM_PixelData, data, &count).good())
      for (unsigned long i = 0; i < count && i < pixels; ++i)
        stored.push_back(representation == 1 ? static_cast<double>(static_cast<Sint16>(data[i])) : data[i]);
  }
  for (double value : stored)
    read.values.push_back(static_cast<int>(std::lround(value * slope + intercept)));
  return read;
}

// The patient (LPS) point of a NIfTI voxel: the sform gives RAS.
std::array<double, 3> NiftiVoxelPoint(const NiftiFile& n, double i, double j, double k)
{
  std::array<double, 3> p{};
  for (unsigned r = 0; r < 3; ++r)
    p[r] = n.srow[r][0] * i + n.srow[r][1] * j + n.srow[r][2] * k + n.srow[r][3];
  return {{-p[0], -p[1], p[2]}};
}

}  // namespace

// A series saved as DICOM after opening a file whose voxels the orientation
// correction turned is written in the grid of that file: slice k of the
// folder is slice k of the file, with the file's row and column directions,
// the position of its first voxel and its voxel order. Read back, every voxel
// lands where it was shown. A volume made in the program keeps its grid.
TEST_F(FileIO, DicomSeriesSavedFromAFileKeepItsGrid)
{
  const SourcePair pair;
  const unsigned nx = SourcePair::nx, ny = SourcePair::ny, nz = SourcePair::nz;
  const size_t n = SourcePair::n;
  // The permuted grid is left-handed: a reader stacks its slices along the other normal.
  for (const SourceLayout& c : {kRasLayout, kPermutedLayout}) {
    const std::string what = c.name;
    ASSERT_TRUE(OpenSourcePair(frame, Path(what), c.file, pair)) << what;
    const Volume::PointType shownOrigin = frame->image->GetOrigin();
    const Volume::SizeType shownSize = frame->image->GetLargestPossibleRegion().GetSize();
    const std::vector<float> shownGrey(frame->image->GetBufferPointer(), frame->image->GetBufferPointer() + n);
    const std::vector<unsigned char> shownLabels(frame->mask->GetBufferPointer(), frame->mask->GetBufferPointer() + n);

    const std::string greyFolder = Path(what + "-grey"), maskFolder = Path(what + "-mask");
    frame->SaveDICOM(wxString(greyFolder), frame->image);
    frame->SaveDICOMMask(wxString(maskFolder), frame->mask);
    EXPECT_TRUE(notices.empty()) << what << ": " << (notices.empty() ? wxString() : notices[0]);
    for (const auto& [saved, voxels] :
         {std::make_pair(greyFolder, &pair.grey), std::make_pair(maskFolder, &pair.labels)}) {
      for (unsigned k = 0; k < nz; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/image%03u.dcm", k);
        const std::string at = what + " " + saved + name;
        const DicomSliceRead slice = ReadDicomSliceFile(saved + name);
        ASSERT_EQ(slice.rows, ny) << at;
        ASSERT_EQ(slice.columns, nx) << at;
        // Rows run along the file's i axis, columns along its j axis.
        const std::array<double, 3> first = NiftiVoxelPoint(c.file, 0, 0, k);
        const std::array<double, 3> alongI = NiftiVoxelPoint(c.file, 1, 0, k);
        const std::array<double, 3> alongJ = NiftiVoxelPoint(c.file, 0, 1, k);
        ASSERT_EQ(slice.orientation.size(), 6u) << at;
        ASSERT_EQ(slice.position.size(), 3u) << at;
        ASSERT_EQ(slice.spacing.size(), 2u) << at;
        EXPECT_NEAR(slice.spacing[0], c.file.pixdim[1], 1e-5) << at;
        EXPECT_NEAR(slice.spacing[1], c.file.pixdim[0], 1e-5) << at;
        for (unsigned d = 0; d < 3; ++d) {
          EXPECT_NEAR(slice.orientation[d], (alongI[d] - first[d]) / c.file.pixdim[0], 1e-6) << at << " row " << d;
          EXPECT_NEAR(slice.orientation[3 + d], (alongJ[d] - first[d]) / c.file.pixdim[1], 1e-6)
              << at << " column " << d;
          EXPECT_NEAR(slice.position[d], first[d], 1e-4) << at << " position " << d;
        }
        ASSERT_EQ(slice.values.size(), size_t(nx) * ny) << at;
        for (size_t v = 0; v < slice.values.size(); ++v)
          ASSERT_EQ(slice.values[v], (*voxels)[k * nx * ny + v]) << at << " pixel " << v;
      }
    }

    // Opened again, the series lies where the image was shown, voxel by voxel.
    Clear();
    ASSERT_TRUE(frame->OpenDICOM(wxString(greyFolder))) << what;
    EXPECT_EQ(frame->image->GetLargestPossibleRegion().GetSize(), shownSize) << what;
    for (unsigned d = 0; d < 3; ++d)
      EXPECT_NEAR(frame->image->GetOrigin()[d], shownOrigin[d], 1e-3) << what << " axis " << d;
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(frame->image->GetBufferPointer()[i], shownGrey[i]) << what << " voxel " << i;
    Clear();
    ASSERT_TRUE(frame->OpenDICOM(wxString(maskFolder))) << what;
    for (size_t i = 0; i < n; ++i)
      ASSERT_EQ(frame->image->GetBufferPointer()[i], shownLabels[i]) << what << " label " << i;
    Clear();
  }

  // A sagittal DICOM series opened and saved again: every file of the copy
  // carries the geometry and the pixels of the file it came from.
  auto sagittal = Volume::New();
  sagittal->SetRegions(Volume::RegionType(Volume::SizeType{{nx, ny, nz}}));
  sagittal->Allocate();
  for (size_t i = 0; i < n; ++i)
    sagittal->GetBufferPointer()[i] = static_cast<float>(pair.grey[i]);
  Volume::DirectionType direction;  // rows toward posterior, columns toward the feet, slices toward the right
  direction.Fill(0);
  direction[1][0] = 1;
  direction[2][1] = -1;
  direction[0][2] = -1;
  sagittal->SetDirection(direction);
  sagittal->SetSpacing(std::array<double, 3>{{0.5, 0.75, 2}}.data());
  sagittal->SetOrigin(std::array<double, 3>{{30, -40, 50}}.data());
  ASSERT_EQ(WriteDicomSeries(Path("sagittal"), sagittal.GetPointer()).error, "");
  ASSERT_TRUE(frame->OpenDICOM(wxString(Path("sagittal"))));
  frame->SaveDICOM(wxString(Path("sagittal-again")), frame->image);
  for (unsigned k = 0; k < nz; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/image%03u.dcm", k);
    const DicomSliceRead source = ReadDicomSliceFile(Path("sagittal") + name);
    const DicomSliceRead again = ReadDicomSliceFile(Path("sagittal-again") + name);
    ASSERT_EQ(source.orientation, (std::vector<double>{0, 1, 0, 0, 0, -1})) << k;
    EXPECT_EQ(again.orientation, source.orientation) << k;
    ASSERT_EQ(again.position.size(), 3u) << k;
    for (unsigned d = 0; d < 3; ++d)
      EXPECT_NEAR(again.position[d], source.position[d], 1e-4) << k << " position " << d;
    EXPECT_EQ(again.values, source.values) << k;
  }
  Clear();

  // A volume made in the program keeps the identity direction and its voxel order.
  gui::ShowGreyVolume(gui::GreyVolume(3, 2, 2, [](unsigned x, unsigned y, unsigned z) { return float(x + 3 * y + 6 * z); }));
  frame->SaveDICOM(wxString(Path("made")), frame->image);
  for (unsigned k = 0; k < 2; ++k) {
    const DicomSliceRead slice = ReadDicomSliceFile(Path("made") + (k == 0 ? "/image000.dcm" : "/image001.dcm"));
    EXPECT_EQ(slice.orientation, (std::vector<double>{1, 0, 0, 0, 1, 0})) << k;
    ASSERT_EQ(slice.values.size(), 6u) << k;
    for (unsigned v = 0; v < 6; ++v)
      EXPECT_EQ(slice.values[v], int(v + 6 * k)) << k << " pixel " << v;
  }
}

// A series opened from a file stored from right to left is shown as the same
// volume opened alone; its saved series and exported frames, images and
// masks alike, carry the file's own header.
TEST_F(FileIO, TimeSeriesAreShownLikeTheirVolumeAndExportedInTheirFilesGrid)
{
  const NiftiFile file{{{4, 3, 2, 2}}, {{2, 2, 3}}, {{{{2, 0, 0, -10}}, {{0, 2, 0, -20}}, {{0, 0, 3, 5}}}}};
  std::vector<unsigned char> voxels(48);
  for (size_t i = 0; i < 48; ++i)
    voxels[i] = static_cast<unsigned char>(i + 1);
  std::ofstream(Path("series.nii"), std::ios::binary) << NiftiBytes(file, voxels);
  NiftiFile first = file;
  first.size[3] = 1;
  std::ofstream(Path("first.nii"), std::ios::binary)
      << NiftiBytes(first, std::vector<unsigned char>(voxels.begin(), voxels.begin() + 24));

  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("first.nii"))));
  const Volume::PointType origin = frame->image->GetOrigin();
  const std::vector<float> alone(frame->image->GetBufferPointer(), frame->image->GetBufferPointer() + 24);
  Clear();
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("series.nii"))));
  ASSERT_TRUE(frame->is4D);
  EXPECT_EQ(frame->image->GetDirection(), Identity());
  for (unsigned d = 0; d < 3; ++d)
    EXPECT_NEAR(frame->image->GetOrigin()[d], origin[d], 1e-6) << d;
  EXPECT_EQ(std::vector<float>(frame->image->GetBufferPointer(), frame->image->GetBufferPointer() + 24), alone);

  // A mask on the shown frame, one label where the file's first voxel is:
  // shown at (3, 2, 0), the end of the first row and column.
  MyFrame::MaskType::Pointer labels = MakeMask({{4, 3, 2}}, 0);
  labels->GetBufferPointer()[3 + 4 * 2] = 7;
  ASSERT_TRUE(frame->FeedMask(labels));
  ASSERT_TRUE(frame->ExportTimeSeries(wxString(Path("mask.nii")), true));
  ASSERT_TRUE(frame->ExportTimeSeries(wxString(Path("image.nii")), false));
  for (int t = 0; t < 2; ++t) {
    const std::string what = "frame " + std::to_string(t);
    const NiftiRead maskFrame = ReadNiftiBytes(Path("mask_" + std::to_string(t) + ".nii"));
    const NiftiRead imageFrame = ReadNiftiBytes(Path("image_" + std::to_string(t) + ".nii"));
    EXPECT_EQ(maskFrame.dims, (std::vector<short>{4, 3, 2})) << what;
    ExpectSameAffine(maskFrame, file, what);
    ExpectSameAffine(imageFrame, file, what);
    ASSERT_EQ(imageFrame.voxels.size(), 24u) << what;
    EXPECT_EQ(imageFrame.voxels[0], voxels[24 * t]) << what;
    ASSERT_EQ(maskFrame.voxels.size(), 24u) << what;
    EXPECT_EQ(maskFrame.voxels[0], t == 0 ? 7 : 0) << what;
  }
  ASSERT_TRUE(frame->SaveVolume(frame->image, frame->image4D, wxString(Path("saved-series.nii"))));
  const NiftiRead saved = ReadNiftiBytes(Path("saved-series.nii"));
  EXPECT_EQ(saved.dims, (std::vector<short>{4, 3, 2, 2}));
  ExpectSameAffine(saved, file, "saved series");
  EXPECT_EQ(saved.voxels, std::vector<int>(voxels.begin(), voxels.end()));
}

// The frames of a series from a right-anterior-superior file (shown turned
// onto the identity direction) go back into the file's grid as they are
// written: each frame of 128 MB of floats is copied out of the series once,
// and the writer holds a slab of the file's bytes beside it, not a second
// float copy of the frame in the file's grid.
TEST_F(FileIO, AnExportedGreyFrameIsWrittenIntoItsFilesGridWithoutASecondCopy)
{
  const NiftiFile file{{{512, 256, 256, 2}}, {{1, 1, 1}}, {{{{1, 0, 0, -10}}, {{0, 1, 0, -20}}, {{0, 0, 1, 5}}}}};
  const size_t perFrame = size_t{512} * 256 * 256;
  {
    std::vector<unsigned char> voxels(2 * perFrame);
    for (size_t i = 0; i < voxels.size(); ++i)
      voxels[i] = static_cast<unsigned char>(i % 251);
    std::ofstream(Path("large-series.nii"), std::ios::binary) << NiftiBytes(file, voxels);
  }
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("large-series.nii"))));
  ASSERT_TRUE(frame->is4D);
  const long long frameBytes = static_cast<long long>(perFrame * sizeof(float));
  process_memory::ResetPeak();
  const long long before = process_memory::Resident("VmRSS");
  ASSERT_TRUE(frame->ExportTimeSeries(wxString(Path("frame.nii")), false));
  const long long grew = process_memory::Resident("VmHWM") - before;
  RecordProperty("frame_export_peak_growth_bytes", std::to_string(grew));
  EXPECT_LT(grew, frameBytes * 8 / 5) << "a frame is " << frameBytes << " bytes";
  // The last frame's first row in the file: its stored bytes, as the file held them.
  std::ifstream in(Path("frame_1.nii"), std::ios::binary);
  std::string header(352, '\0');
  ASSERT_TRUE(in.read(&header[0], 352));
  short type = 0;
  std::memcpy(&type, &header[70], 2);
  EXPECT_EQ(type, 2);
  float offset = 0;
  std::memcpy(&offset, &header[108], 4);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<char> row(512);
  ASSERT_TRUE(in.read(row.data(), 512));
  for (size_t i = 0; i < 512; ++i)
    ASSERT_EQ(static_cast<unsigned char>(row[i]), (perFrame + i) % 251) << i;
  Clear();
}

// Without a mask the export of the masks writes nothing and says so.
TEST_F(FileIO, ExportOfTimeSeriesMasksWithoutAMaskIsRefused)
{
  auto series = MyFrame::Image4DType::New();
  series->SetRegions(MyFrame::Image4DType::RegionType(MyFrame::Image4DType::SizeType{{4, 3, 2, 2}}));
  series->Allocate(true);
  std::string error;
  ASSERT_TRUE(WriteImageFile<MyFrame::Image4DType>(series, Path("series.nii"), false, error)) << error;
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("series.nii"))));
  notices.clear();
  EXPECT_FALSE(frame->ExportTimeSeries(wxString(Path("mask.nii")), true));
  EXPECT_EQ(notices, (std::vector<wxString>{"There is no mask to export; nothing was written."}));
  EXPECT_FALSE(fs::exists(Path("mask_0.nii")));

  // The menu item waits for a mask, and its command says so before asking for a file.
  EXPECT_FALSE(frame->fileMenu->IsEnabled(ID_SAVE_TIME_SEQUENCE_MASK));
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_TIME_SEQUENCE));
  int asked = 0;
  frame->fileQuestions.file = [&](const wxString&, const wxString&, const wxString&, bool) {
    ++asked;
    return wxString();
  };
  notices.clear();
  wxCommandEvent command(wxEVT_MENU, ID_SAVE_TIME_SEQUENCE_MASK);
  frame->OnSaveTimeSequenceMask(command);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(notices, (std::vector<wxString>{"There is no mask to export; nothing was written."}));
  frame->MakeEmptyMask();
  frame->OpenImageMask();
  EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_TIME_SEQUENCE_MASK));
}

namespace {

// Where world point `p` lies in view v: the window position (top-left origin)
// and the display position (bottom-left origin) of the render window.
struct ViewSpot {
  wxPoint window;
  int x = 0, y = 0;
};

ViewSpot SpotOf(MyFrame* f, int v, const std::array<double, 3>& p)
{
  vtkRenderer* r = f->renderer[v];
  r->SetWorldPoint(p[0], p[1], p[2], 1);
  r->WorldToDisplay();
  double d[3];
  r->GetDisplayPoint(d);
  ViewSpot spot;
  spot.x = static_cast<int>(std::lround(d[0]));
  spot.y = static_cast<int>(std::lround(d[1]));
  spot.window = wxPoint(spot.x, r->GetSize()[1] - 1 - spot.y);
  return spot;
}

// The grey level view v shows at world point p, read back from its window.
int ShownLevelAt(MyFrame* f, int v, const std::array<double, 3>& p)
{
  f->viewWindow[v]->Render();
  const ViewSpot spot = SpotOf(f, v, p);
  auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
  f->renderWindow[v]->GetPixelData(spot.x, spot.y, spot.x, spot.y, 0, pixels);
  return pixels->GetValue(0);
}

// Writes `bytes` as a gzip file.
void WriteGzip(const std::string& path, const std::string& bytes)
{
  gzFile file = gzopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  gzclose(file);
}

}  // namespace

// A usual 4D NIfTI (stored from right to left: direction diag(-1, -1, 1) once
// read) of a ball moving along x, opened through the Open command, plain and
// gzipped: each slice view shows the ball of the shown time point where the
// file puts it and dark voxels around it, a stroke of the display's own
// pointer paints that time point only, and a click reads out this image's
// voxel, not the previous image's.
TEST_F(FileIO, FlippedTimeSeriesShowsPaintsAndReadsOutLikeAVolume)
{
  // Five time points.
  constexpr int nx = 20, ny = 16, nz = 12, nt = 5, radius = 3;
  const NiftiFile file{{{nx, ny, nz, nt}}, {{2, 2, 3}}, {{{{2, 0, 0, -10}}, {{0, 2, 0, -20}}, {{0, 0, 3, 5}}}}};
  // File voxel (i, j, k) of the ball's centre at time t.
  const auto centre = [](int t) { return std::array<int, 3>{{5 + 2 * t, 6, 5}}; };
  std::vector<unsigned char> voxels;
  for (int t = 0; t < nt; ++t)
    for (int k = 0; k < nz; ++k)
      for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
          const auto c = centre(t);
          const int d2 = (i - c[0]) * (i - c[0]) + (j - c[1]) * (j - c[1]) + (k - c[2]) * (k - c[2]);
          voxels.push_back(d2 <= radius * radius ? 200 : 20);
        }
  // The world (LPS) point of file voxel (i, j, k): the sform gives RAS.
  const auto world = [](int i, int j, int k) {
    return std::array<double, 3>{{-(2.0 * i - 10), -(2.0 * j - 20), 3.0 * k + 5}};
  };
  // Its index in the shown volume, which lies on the identity direction: x and y reversed.
  const auto shownIndex = [](int i, int j, int k) { return itk::Index<3>{{nx - 1 - i, ny - 1 - j, k}}; };
  const std::string plain = NiftiBytes(file, voxels);
  std::ofstream(Path("ball.nii"), std::ios::binary) << plain;
  WriteGzip(Path("ball.nii.gz"), plain);
  const std::string before = Write("before.mha", MakeVolume({{6, 5, 4}}, Identity()));

  std::string chosen;
  frame->fileQuestions.file = [&](const wxString&, const wxString&, const wxString&, bool) { return wxString(chosen); };
  const auto open = [&](const std::string& path) {
    chosen = path;
    wxCommandEvent command(wxEVT_MENU, ID_OPEN);
    frame->OnOpen(command);
    gui::Pump(50);
  };
  const auto showTime = [&](int t) {
    frame->timeScrollBar->SetThumbPosition(t);
    wxScrollEvent changed(wxEVT_SCROLL_CHANGED, ID_TIME_SCROLLBAR, t, wxHORIZONTAL);
    changed.SetEventObject(frame->timeScrollBar);
    frame->timeScrollBar->GetEventHandler()->ProcessEvent(changed);
    gui::Pump(50);
  };
  // The display's own pointer and buttons.
  const auto pointerTo = [&](int v, const std::array<double, 3>& p) {
    gui::MovePointerTo(frame->viewWindow[v]->ClientToScreen(SpotOf(frame, v, p).window));
    gui::Pump(60);
  };
  const auto button = [](bool down) {
    gui::PointerButton(1, down);
    gui::Pump(60);
  };
  const auto readOut = [&] { return frame->statusBar->GetStatusText(1); };

  for (const char* name : {"ball.nii", "ball.nii.gz"}) {
    SCOPED_TRACE(name);
    // A click in the previous image reads out its own value.
    open(before);
    ASSERT_TRUE(frame->imageShown);
    const int z = frame->slice[2];
    const std::array<double, 3> inBefore = WorldOfIndex(frame->image, 3, 2, z);
    pointerTo(2, inBefore);
    if (wxGetMousePosition() != frame->viewWindow[2]->ClientToScreen(SpotOf(frame, 2, inBefore).window))
      GTEST_SKIP() << "the pointer cannot be moved on this display";
    button(true);
    button(false);
    ASSERT_TRUE(readOut().EndsWith(wxString::Format("value = %g", 0.5 * (3 + 6 * 2 + 30 * z)))) << readOut();

    open(Path(name));
    ASSERT_TRUE(frame->is4D) << PaneAfter("Loading") << " choices " << choices << " notices " << notices.size();
    for (int t : {0, 4}) {
      SCOPED_TRACE("time point " + std::to_string(t));
      showTime(t);
      const auto c = centre(t);
      // Each view's slice through the ball's centre: the ball bright where the
      // file puts it, a voxel away from it dark (an empty view shows neither).
      const itk::Index<3> shown = shownIndex(c[0], c[1], c[2]);
      for (int v = 0; v < 3; ++v) {
        frame->sliceScrollBar[v]->SetThumbPositionInverse(static_cast<int>(shown[v == 0 ? 1 : v == 1 ? 0 : 2]));
        frame->SetSlicesOf(v);
        const int ball = ShownLevelAt(frame, v, world(c[0], c[1], c[2]));
        const std::array<int, 3> away = v == 0 ? std::array<int, 3>{{18, c[1], 10}}
                                        : v == 1 ? std::array<int, 3>{{c[0], 14, 10}}
                                                 : std::array<int, 3>{{18, 14, c[2]}};
        const int dark = ShownLevelAt(frame, v, world(away[0], away[1], away[2]));
        EXPECT_GT(ball, 150) << "view " << v + 1;
        EXPECT_LT(dark, 60) << "view " << v + 1;
      }
      // Where the ball was at the other time point, the axial view is dark now.
      const auto other = centre(4 - t);
      EXPECT_LT(ShownLevelAt(frame, 2, world(other[0], other[1], other[2])), 60);
    }

    // A click on the ball and one beside it read out this image's voxels.
    const auto c = centre(4);
    pointerTo(2, world(c[0], c[1], c[2]));
    button(true);
    button(false);
    // The read-out names the file's own voxel, not the flipped grid's.
    std::ostringstream position;
    position << "position = [" << c[0] << "," << c[1] << "," << c[2] << "]";
    EXPECT_TRUE(readOut().StartsWith(position.str())) << readOut();
    EXPECT_TRUE(readOut().EndsWith("value = 200")) << readOut();
    // So do the slice counters: view 1 steps j (16 slices), view 2 i (20), view 3 k (12).
    frame->SetScrollbarToolTips(true);
    EXPECT_EQ(frame->sliceScrollBar[0]->GetToolTipText(), wxString::Format("%d of %d", c[1] + 1, ny));
    EXPECT_EQ(frame->sliceScrollBar[1]->GetToolTipText(), wxString::Format("%d of %d", c[0] + 1, nx));
    EXPECT_EQ(frame->sliceScrollBar[2]->GetToolTipText(), wxString::Format("%d of %d", c[2] + 1, nz));
    pointerTo(2, world(18, 14, c[2]));
    button(true);
    button(false);
    EXPECT_TRUE(readOut().EndsWith("value = 20")) << readOut();

    // A stroke on time point 1 paints that time point only.
    showTime(1);
    const auto painted = centre(1);
    const itk::Index<3> paintedIndex = shownIndex(painted[0], painted[1], painted[2]);
    frame->sliceScrollBar[2]->SetThumbPositionInverse(static_cast<int>(paintedIndex[2]));
    frame->SetSlicesOf(2);
    wxCommandEvent paint(wxEVT_TOGGLEBUTTON, ID_PAINT);
    frame->OnPaint(paint);
    ASSERT_TRUE(frame->painting);
    const std::array<double, 3> at = world(painted[0], painted[1], painted[2]);
    pointerTo(2, at);
    button(true);
    const wxPoint start = wxGetMousePosition();
    gui::MovePointerTo(start + wxPoint(3, 0));
    gui::Pump(60);
    button(false);
    frame->StopPaint();
    ASSERT_TRUE(frame->mask);
    EXPECT_EQ(frame->mask->GetPixel(paintedIndex), frame->currentLabel);
    EXPECT_TRUE(frame->fileMenu->IsEnabled(ID_SAVE_MASK));
    showTime(0);
    EXPECT_EQ(frame->mask->GetPixel(paintedIndex), 0) << "time point 0 is not painted";
    showTime(1);
    EXPECT_EQ(frame->mask->GetPixel(paintedIndex), frame->currentLabel) << "time point 1 keeps its stroke";
    frame->ClearUndo();
    Clear();
  }
}

// Opening anything that replaces the image asks first while edits are
// unsaved, as closing does; No keeps the image, its mask and the edits.
TEST_F(FileIO, UnsavedEditsAreAskedAboutBeforeAnOpenReplacesThem)
{
  const std::string first = Write("first.nii", MakeVolume({{6, 5, 4}}, Identity()));
  const std::string second = Write("second.mha", MakeVolume({{3, 3, 3}}, Identity()));
  std::vector<wxString> questions;
  frame->fileQuestions.confirm = [&](const wxString&, const wxString& message) {
    questions.push_back(message);
    return confirmAnswer;
  };
  const struct {
    const char* road;
    std::function<void()> open;
  } roads[] = {
      {"menu", [&] { frame->OpenImagePath(wxString(second)); }},
      {"drop", [&] { frame->LoadFile(wxString(second)); }},
      {"colour command", [&] { frame->OpenColorVolumePath(wxString(second)); }},
  };
  for (const auto& road : roads) {
    ASSERT_TRUE(frame->OpenImagePath(wxString(first))) << road.road;
    ASSERT_TRUE(frame->FeedMask(MakeMask({{6, 5, 4}}, 3))) << road.road;
    frame->unsavedMask = true;  // as after a brush stroke
    const Volume* before = frame->image;
    questions.clear();
    confirmAnswer = false;
    road.open();
    EXPECT_EQ(questions, (std::vector<wxString>{"There are unsaved changes. Open anyway?"})) << road.road;
    EXPECT_EQ(frame->image.GetPointer(), before) << road.road;
    ASSERT_TRUE(frame->mask) << road.road;
    EXPECT_EQ(frame->mask->GetBufferPointer()[0], 3) << road.road;
    EXPECT_TRUE(frame->unsavedMask) << road.road;
    confirmAnswer = true;
    road.open();
    EXPECT_EQ(questions.size(), 2u) << road.road;
    EXPECT_NE(frame->image.GetPointer(), before) << road.road;
    EXPECT_FALSE(frame->unsavedMask) << road.road;
    // Nothing unsaved: no question.
    questions.clear();
    ASSERT_TRUE(frame->OpenImagePath(wxString(first))) << road.road;
    EXPECT_TRUE(questions.empty()) << road.road;
    Clear();
  }
}

// The question comes before the file is read: what is opened is the file as
// it is when Yes is answered. A Yes followed by a read that fails keeps the
// image, its mask and their unsaved state, so the next open asks again.
TEST_F(FileIO, TheUnsavedQuestionComesBeforeTheRead)
{
  const std::string first = Write("first.nii", MakeVolume({{6, 5, 4}}, Identity()));
  const std::string second = Path("second.mha");
  std::function<void()> whenAsked;
  std::vector<wxString> questions;
  frame->fileQuestions.confirm = [&](const wxString&, const wxString& message) {
    questions.push_back(message);
    if (whenAsked)
      whenAsked();
    return true;
  };
  const auto writeSecond = [&](unsigned side) {
    std::string error;
    ASSERT_TRUE(WriteImageFile<Volume>(MakeVolume({{side, side, side}}, Identity()), second, false, error)) << error;
  };
  const struct {
    const char* road;
    std::function<bool()> open;
    std::function<size_t()> shownWidth;
  } roads[] = {
      {"menu", [&] { return frame->OpenImagePath(wxString(second)); },
       [&] { return static_cast<size_t>(frame->image->GetLargestPossibleRegion().GetSize()[0]); }},
      {"drop", [&] { frame->LoadFile(wxString(second)); return true; },
       [&] { return static_cast<size_t>(frame->image->GetLargestPossibleRegion().GetSize()[0]); }},
      {"colour command", [&] { return frame->OpenColorVolumePath(wxString(second)); },
       [&] { return static_cast<size_t>(frame->imageRGB->GetLargestPossibleRegion().GetSize()[0]); }},
  };
  for (const auto& road : roads) {
    ASSERT_TRUE(frame->OpenImagePath(wxString(first))) << road.road;
    ASSERT_TRUE(frame->FeedMask(MakeMask({{6, 5, 4}}, 3))) << road.road;
    frame->unsavedMask = true;  // as after a brush stroke
    const Volume* before = frame->image;

    // Yes, and the file is broken by the time it is read.
    writeSecond(3);
    whenAsked = [&] { std::ofstream(second, std::ios::binary | std::ios::trunc) << "no longer an image"; };
    questions.clear();
    road.open();
    EXPECT_EQ(questions.size(), 1u) << road.road;
    EXPECT_EQ(frame->image.GetPointer(), before) << road.road;
    ASSERT_TRUE(frame->mask) << road.road;
    EXPECT_EQ(frame->mask->GetBufferPointer()[0], 3) << road.road;
    EXPECT_TRUE(frame->unsavedMask) << road.road;

    // Still unsaved: asked again; the file written while asking is the one opened, after one question.
    writeSecond(3);
    whenAsked = [&] { writeSecond(5); };
    questions.clear();
    road.open();
    EXPECT_EQ(questions, (std::vector<wxString>{"There are unsaved changes. Open anyway?"})) << road.road;
    EXPECT_EQ(road.shownWidth(), 5u) << road.road << ": the file was read before the question";
    EXPECT_FALSE(frame->unsavedMask) << road.road;
    whenAsked = nullptr;
    Clear();
  }
}

// A second open that must let the image shown go first lets it go only once
// the question about unsaved edits has been answered Yes and the new file's
// header has been read. When the new file's voxels then cannot be read, the
// window is empty as after Edit > Clear, undo steps gone, and the status bar
// and the pane say why the image went; the next open works. A small open that
// fails beside the image keeps it, on every road that opens a file.
TEST_F(FileIO, AnOpenThatLetTheImageGoAndFailedLeavesAnEmptyWindowThatSaysWhy)
{
  const std::string shown = Write("shown.nii", MakeVolume({{6, 5, 4}}, Identity()));
  // Its header whole and its length as the header says, its compressed
  // voxels garbage: only the read of the voxels finds it out.
  const std::string cut = Path("garbled.mha");
  std::string error;
  ASSERT_TRUE(WriteImageFile<Volume>(MakeVolume({{4, 4, 4}}, Identity()), cut, true, error)) << error;
  {
    std::fstream file(cut, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string last = "ElementDataFile = LOCAL\n";
    const size_t voxels = bytes.find(last);
    ASSERT_NE(voxels, std::string::npos);
    file.seekp(static_cast<std::streamoff>(voxels + last.size()));
    file << std::string(bytes.size() - voxels - last.size(), '\xa5');
  }
  // A header cut short, and one that is no header: plainly wrong before any read.
  const std::string shortened = Write("cut.mha", MakeVolume({{4, 4, 4}}, Identity()));
  fs::resize_file(shortened, fs::file_size(shortened) - 200);
  const std::string junk = Path("junk.mha");
  std::ofstream(junk) << "no header at all";
  std::vector<wxString> questions;
  frame->fileQuestions.confirm = [&](const wxString&, const wxString& message) {
    questions.push_back(message);
    return confirmAnswer;
  };
  // A machine with no more than the open's margin to spare: whatever the cut
  // file needs, only the bytes of the image shown (600 here) make room for it.
  const std::uint64_t margin = std::uint64_t(256) << 20;
  const struct {
    const char* road;
    std::function<void(const std::string&)> open;
  } roads[] = {
      {"menu", [&](const std::string& path) { frame->OpenImagePath(wxString(path)); }},
      {"drop", [&](const std::string& path) { frame->LoadFile(wxString(path)); }},
      {"colour command", [&](const std::string& path) { frame->OpenColorVolumePath(wxString(path)); }},
  };
  for (const auto& road : roads) {
    ShowWithUnsavedMask(shown, road.road);
    const Volume* before = frame->image;
    // With the memory there is, the cut file is read beside the image, which stays.
    confirmAnswer = true;
    road.open(cut);
    ExpectKeptAsItWas(before, road.road, ": beside");
    EXPECT_FALSE(PaneAfter("Loading").Contains("closed")) << road.road;
    {
      const StandIn tight(margin);
      // A No, or a header that cannot be read, lets nothing go.
      confirmAnswer = false;
      questions.clear();
      road.open(cut);
      EXPECT_EQ(questions.size(), 1u) << road.road;
      ExpectKeptAsItWas(before, road.road, ": No");
      confirmAnswer = true;
      for (const std::string& wrong : {shortened, junk}) {
        road.open(wrong);
        ExpectKeptAsItWas(before, road.road, wrong);
      }
      frame->unsavedMask = true;
      questions.clear();
      frame->outputPane->Clear();
      road.open(cut);
    }
    EXPECT_EQ(questions, (std::vector<wxString>{"There are unsaved changes. Open anyway?"})) << road.road;
    const wxString said = "The previous image was closed to make room for " + wxString(cut) +
                          ", which could not be opened; its undo steps are gone.";
    // The empty image set of start-up: images without voxels, no mask.
    EXPECT_EQ(frame->image->GetLargestPossibleRegion().GetNumberOfPixels(), 0u) << road.road;
    EXPECT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetNumberOfPixels(), 0u) << road.road;
    EXPECT_FALSE(frame->mask) << road.road;
    EXPECT_FALSE(frame->imageShown) << road.road;
    EXPECT_FALSE(frame->maskPresent) << road.road;
    EXPECT_FALSE(frame->UnsavedChanges()) << road.road;
    EXPECT_EQ(frame->UndoCount(), 0) << road.road;
    EXPECT_EQ(frame->statusBar->GetStatusText(0), said) << road.road;
    const wxString pane = frame->outputPane->GetValue();
    EXPECT_TRUE(pane.Contains(said)) << road.road << ": " << pane;
    // The read's own reason comes before the sentence, and nothing says Done.
    EXPECT_TRUE(pane.Contains("Cannot read " + wxString(cut))) << road.road << ": " << pane;
    EXPECT_LT(pane.Find("Cannot read "), pane.Find(said)) << road.road << ": " << pane;
    EXPECT_FALSE(pane.Contains("Done")) << road.road << ": " << pane;
    // The empty window takes the next file as after a Clear.
    questions.clear();
    ASSERT_TRUE(frame->OpenImagePath(wxString(shown))) << road.road;
    EXPECT_TRUE(questions.empty()) << road.road;
    EXPECT_TRUE(frame->imageShown) << road.road;
    Clear();
  }
}

// A DICOM folder finds its room as an image file does, once its series is
// chosen and its headers tell its size, before any voxel is read: beside the
// image shown when there is memory for both, else after the image shown has
// gone (so a read that then fails leaves an empty window that says why), or
// not at all, with the figures, when even that makes no room.
TEST_F(FileIO, ADicomFolderMakesItsRoomBeforeItsVoxelsAreRead)
{
  const std::string shown = Write("shown.nii", MakeVolume({{6, 5, 4}}, Identity()));
  const std::string good = Path("good");
  ASSERT_EQ(WriteDicomSeries(good, MakeVolume({{4, 3, 2}}, Identity()).GetPointer()).error, "");
  // Its header whole, its pixel data cut short: only the read of the voxels refuses it.
  const std::string broken = Path("broken");
  fs::create_directory(broken);
  fixtures::DicomFileOptions cut;
  cut.cutBytes = 6;
  ASSERT_EQ(fixtures::WriteDicomFile(broken + "/cut.dcm", cut), "");
  const std::uint64_t margin = std::uint64_t(256) << 20;
  const struct {
    const char* road;
    std::function<void(const std::string&)> open;
  } roads[] = {
      {"command", [&](const std::string& path) { frame->OpenDICOM(wxString(path)); }},
      {"drop", [&](const std::string& path) { frame->LoadFile(wxString(path)); }},
  };
  choiceAnswer = 0;  // a dropped folder opens as the image
  for (const auto& road : roads) {
    ShowWithUnsavedMask(shown, road.road);
    const Volume* before = frame->image;
    // With the memory there is, the broken folder is read beside the image, which stays.
    road.open(broken);
    ExpectKeptAsItWas(before, road.road, ": beside");
    EXPECT_FALSE(PaneAfter("Reading DICOM").Contains("closed")) << road.road;
    EXPECT_TRUE(PaneAfter("Reading DICOM").Contains("incomplete")) << road.road;
    {
      // Too little memory even once the image has gone: refused with the figures.
      const StandIn none(1);
      frame->outputPane->Clear();
      road.open(good);
      ExpectKeptAsItWas(before, road.road, ": no room");
      EXPECT_TRUE(PaneAfter("Reading DICOM").Contains("Not enough memory to open " + wxString(good) + ": it needs "))
          << road.road << ": " << frame->outputPane->GetValue();
    }
    {
      const StandIn tight(margin);
      // A No to the unsaved changes lets nothing go and reads nothing.
      confirmAnswer = false;
      road.open(good);
      ExpectKeptAsItWas(before, road.road, ": No");
      confirmAnswer = true;
      frame->unsavedMask = true;
      confirmations.clear();
      frame->outputPane->Clear();
      road.open(broken);
    }
    EXPECT_EQ(confirmations.size(), 1u) << road.road;
    const wxString said = "The previous image was closed to make room for " + wxString(broken) +
                          ", which could not be opened; its undo steps are gone.";
    EXPECT_EQ(frame->image->GetLargestPossibleRegion().GetNumberOfPixels(), 0u) << road.road;
    EXPECT_FALSE(frame->mask) << road.road;
    EXPECT_FALSE(frame->imageShown) << road.road;
    EXPECT_EQ(frame->UndoCount(), 0) << road.road;
    EXPECT_EQ(frame->statusBar->GetStatusText(0), said) << road.road;
    wxString pane = frame->outputPane->GetValue();
    // The series was listed before the image went, and the read's reason comes before the sentence.
    const wxString closing = "The image shown is closed first, with its undo steps, to make room for " +
                             wxString(broken) + ".";
    ASSERT_TRUE(pane.Contains(closing)) << road.road << ": " << pane;
    EXPECT_LT(pane.Find("contains the following DICOM Series"), pane.Find(closing)) << road.road << ": " << pane;
    EXPECT_LT(pane.Find(closing), pane.Find("incomplete")) << road.road << ": " << pane;
    EXPECT_LT(pane.Find("incomplete"), pane.Find(said)) << road.road << ": " << pane;
    EXPECT_FALSE(pane.Contains("Done")) << road.road << ": " << pane;

    // The same room for a folder that reads: the image goes first, the series comes.
    ShowWithUnsavedMask(shown, road.road);
    {
      const StandIn tight(margin);
      frame->unsavedMask = true;
      confirmations.clear();
      frame->outputPane->Clear();
      road.open(good);
    }
    EXPECT_EQ(confirmations.size(), 1u) << road.road;
    pane = frame->outputPane->GetValue();
    EXPECT_TRUE(pane.Contains("The image shown is closed first, with its undo steps, to make room for " +
                              wxString(good) + "."))
        << road.road << ": " << pane;
    ASSERT_TRUE(frame->imageShown) << road.road;
    EXPECT_EQ(frame->image->GetLargestPossibleRegion().GetSize(), (Volume::SizeType{{4, 3, 2}})) << road.road;
    EXPECT_FALSE(frame->mask) << road.road;
    Clear();
  }
}

// A file the user asked for that cannot be read is named, with the reason,
// in one sentence: in the output pane and in a message box.
TEST_F(FileIO, ReadErrorsOfACommandAreOneSentenceInThePaneAndABox)
{
  ASSERT_TRUE(frame->OpenImagePath(wxString(Write("a.nii", MakeVolume({{6, 5, 4}}, Identity())))));
  std::ofstream(Path("broken.nii"), std::ios::binary) << "this is no NIfTI file";
  std::string chosen;
  frame->fileQuestions.file = [&](const wxString&, const wxString&, const wxString&, bool) { return wxString(chosen); };
  wxCommandEvent open(wxEVT_MENU, ID_OPEN);
  for (const char* name : {"broken.nii", "missing.nrrd"}) {
    chosen = Path(name);
    notices.clear();
    frame->OnOpen(open);
    ASSERT_EQ(notices.size(), 1u) << name;
    const wxString& message = notices[0];
    EXPECT_TRUE(message.StartsWith("Cannot read " + wxString(chosen) + ": ")) << message;
    EXPECT_TRUE(message.EndsWith(".")) << message;
    EXPECT_FALSE(message.Contains("\n") || message.Contains("itk::") || message.Contains("Tried to create")) << message;
    EXPECT_TRUE(PaneAfter("Loading " + wxString(chosen)).Contains(message)) << name;
  }
  EXPECT_EQ(notices.back(), "Cannot read " + wxString(Path("missing.nrrd")) + ": there is no such file.");
  // Without a command (a file named on the command line) the pane alone tells.
  notices.clear();
  EXPECT_FALSE(frame->OpenImagePath(wxString(Path("broken.nii"))));
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(PaneAfter("Loading " + wxString(Path("broken.nii"))).Contains("Cannot read "));
}

// Colour DICOM files open in colour through the Open command, as colour
// files of the other formats do; here one of RGB pixels, RLE-compressed.
TEST_F(FileIO, ColourDicomFilesOpenInColour)
{
  DcmFileFormat file;
  DcmDataset* d = file.getDataset();
  char uid[100];
  d->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
  d->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
  d->putAndInsertString(DCM_Modality, "OT");
  d->putAndInsertUint16(DCM_Rows, 2);
  d->putAndInsertUint16(DCM_Columns, 3);
  d->putAndInsertUint16(DCM_SamplesPerPixel, 3);
  d->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
  d->putAndInsertUint16(DCM_PlanarConfiguration, 0);
  d->putAndInsertUint16(DCM_BitsAllocated, 8);
  d->putAndInsertUint16(DCM_BitsStored, 8);
  d->putAndInsertUint16(DCM_HighBit, 7);
  d->putAndInsertUint16(DCM_PixelRepresentation, 0);
  std::vector<Uint8> rgb;
  for (unsigned i = 0; i < 6; ++i)
    for (unsigned char c : {static_cast<unsigned char>(200 + i), static_cast<unsigned char>(10 * i), static_cast<unsigned char>(50)})
      rgb.push_back(c);
  d->putAndInsertUint8Array(DCM_PixelData, rgb.data(), static_cast<unsigned long>(rgb.size()));
  DcmRLEEncoderRegistration::registerCodecs();
  ASSERT_TRUE(d->chooseRepresentation(EXS_RLELossless, nullptr).good());
  const std::string path = Path("colour.dcm");
  ASSERT_TRUE(file.saveFile(path.c_str(), EXS_RLELossless).good());

  ASSERT_TRUE(frame->OpenImagePath(wxString(path)));
  EXPECT_TRUE(frame->colorImage);
  ASSERT_EQ(frame->imageRGB->GetLargestPossibleRegion().GetSize(), (MyFrame::RGBImageType::SizeType{{3, 2, 1}}));
  const auto pixel = frame->imageRGB->GetBufferPointer()[4];
  EXPECT_EQ(pixel[0], 204);
  EXPECT_EQ(pixel[1], 40);
  EXPECT_EQ(pixel[2], 50);
}

// A new image does not keep the read-out of a voxel of the one before.
TEST_F(FileIO, ANewImageStartsWithoutTheOldReadOut)
{
  const std::string first = Write("first.nii", MakeVolume({{6, 5, 4}}, Identity()));
  const std::string second = Write("second.nii", MakeVolume({{4, 4, 4}}, Identity()));
  ASSERT_TRUE(frame->OpenImagePath(wxString(first)));
  frame->ShowPixelValues({{1, 2, 3}});
  ASSERT_TRUE(frame->statusBar->GetStatusText(1).StartsWith("position = [")) << frame->statusBar->GetStatusText(1);
  ASSERT_TRUE(frame->OpenImagePath(wxString(second)));
  EXPECT_FALSE(frame->statusBar->GetStatusText(1).Contains("position")) << frame->statusBar->GetStatusText(1);
}

// While edits are unsaved, the line that announces an open comes only after
// a Yes to letting them go: a No prints no such line, only that nothing was
// opened, and keeps the image. So on every road that asks: the menu, a
// dropped file, a DICOM file and the colour command. With nothing unsaved
// the line comes first, before any question or read.
TEST_F(FileIO, AnOpenIsAnnouncedOnlyOnceUnsavedWorkMayGo)
{
  const std::string first = Write("kept.nii", MakeVolume({{6, 5, 4}}, Identity()));
  const std::string second = Write("refused.nii", MakeVolume({{4, 4, 4}}, Identity()));
  const std::string dicom = Path("refused.dcm");
  ASSERT_EQ(fixtures::WriteDicomFile(dicom, fixtures::DicomFileOptions()), "");
  choiceAnswer = 0;  // "Image", should a dropped file ask
  const struct {
    const char* road;
    wxString line;
    std::function<void()> open;
  } roads[] = {
      {"menu", "Loading " + wxString(second), [&] { frame->OpenImagePath(wxString(second)); }},
      {"drop", "Loading " + wxString(second), [&] { frame->LoadFile(wxString(second)); }},
      {"DICOM file by the menu", "Loading " + wxString(dicom), [&] { frame->OpenImagePath(wxString(dicom)); }},
      {"dropped DICOM file", "Loading " + wxString(dicom), [&] { frame->LoadFile(wxString(dicom)); }},
      {"colour command", "Opening color image/volume " + wxString(second),
       [&] { frame->OpenColorVolumePath(wxString(second)); }},
  };
  // What the pane gained while `step` ran.
  const auto printedBy = [&](const std::function<void()>& step) {
    const size_t before = frame->outputPane->GetValue().length();
    step();
    return frame->outputPane->GetValue().Mid(before);
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.road);
    ASSERT_TRUE(frame->OpenImagePath(wxString(first)));
    const Volume* kept = frame->image;
    frame->unsavedMask = true;  // as after a brush stroke
    confirmations.clear();
    confirmAnswer = false;
    const wxString refused = printedBy(road.open);
    EXPECT_EQ(confirmations.size(), 1u);
    EXPECT_FALSE(refused.Contains(road.line)) << refused;
    EXPECT_EQ(refused.Strip(wxString::both), "Not opened: the unsaved changes are kept.") << refused;
    EXPECT_EQ(frame->image.GetPointer(), kept);
    EXPECT_TRUE(frame->unsavedMask);

    confirmAnswer = true;
    const wxString agreed = printedBy(road.open);
    EXPECT_EQ(confirmations.size(), 2u);
    EXPECT_TRUE(agreed.Strip(wxString::leading).StartsWith(road.line)) << agreed;
    EXPECT_NE(frame->image.GetPointer(), kept);

    // Nothing unsaved: no question, and the line first.
    ASSERT_TRUE(frame->OpenImagePath(wxString(first)));
    frame->unsavedImage = frame->unsavedMask = false;
    const wxString plain = printedBy(road.open);
    EXPECT_EQ(confirmations.size(), 2u);
    EXPECT_TRUE(plain.Strip(wxString::leading).StartsWith(road.line)) << plain;
    frame->unsavedImage = frame->unsavedMask = false;
    Clear();
  }
}

// Save Mask proposes a name of its own beside the image, so one Return does
// not overwrite the mask opened last; Save Mesh without a mesh asks for no file.
TEST_F(FileIO, SaveMaskProposesANewNameAndSaveMeshNeedsAMesh)
{
  const std::string image = Write("head.nii", MakeVolume({{6, 5, 4}}, Identity()));
  ASSERT_TRUE(frame->OpenImagePath(wxString(image)));
  std::string error;
  ASSERT_TRUE(WriteImageFile<LabelVolume>(MakeMask({{6, 5, 4}}, 1), Path("labels.nii"), false, error)) << error;
  ASSERT_TRUE(frame->OpenMaskPath(wxString(Path("labels.nii"))));
  // The opening line gets its ending.
  EXPECT_NE(frame->outputPane->GetValue().Find("Opening mask " + wxString(Path("labels.nii")) + "... done"), wxNOT_FOUND)
      << frame->outputPane->GetValue();
  std::vector<wxString> proposed;
  frame->fileQuestions.file = [&](const wxString&, const wxString& name, const wxString&, bool) {
    proposed.push_back(name);
    return wxString();
  };
  wxCommandEvent save(wxEVT_MENU, ID_SAVE_MASK);
  frame->OnSaveMask(save);
  EXPECT_EQ(proposed, (std::vector<wxString>{wxString(Path("head_mask.nii"))}));

  frame->shape = nullptr;
  notices.clear();
  frame->OnSave(save);
  EXPECT_EQ(proposed.size(), 1u);
  EXPECT_EQ(notices, (std::vector<wxString>{"There is no mesh to save."}));

  // With a mesh, Save Mesh proposes a mesh name; a typed mesh name is saved,
  // a name no mesh writer takes says so in a box.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(0, 0, 0);
  points->InsertNextPoint(1, 0, 0);
  points->InsertNextPoint(0, 1, 0);
  auto triangles = vtkSmartPointer<vtkCellArray>::New();
  const vtkIdType corners[3] = {0, 1, 2};
  triangles->InsertNextCell(3, corners);
  frame->shape = vtkSmartPointer<vtkPolyData>::New();
  frame->shape->SetPoints(points);
  frame->shape->SetPolys(triangles);
  wxString typed = Path("mesh1.stl");
  frame->fileQuestions.file = [&](const wxString&, const wxString& name, const wxString&, bool) {
    proposed.push_back(name);
    return typed;
  };
  frame->OnSave(save);
  EXPECT_EQ(proposed.back(), "head.ply");
  EXPECT_TRUE(fs::exists(Path("mesh1.stl")));
  typed = Path("mesh1.nii");
  notices.clear();
  frame->OnSave(save);
  EXPECT_FALSE(fs::exists(Path("mesh1.nii")));
  EXPECT_EQ(notices.size(), 1u);
  frame->shape = nullptr;
}

namespace {

using Axes = std::array<std::array<double, 3>, 3>;  // a direction: one +-1 in each row and column

// A volume of the file's grid (`direction`, `spacing`, `origin`, x fastest)
// turned onto the identity direction, worked out plainly: each axis takes
// the spacing and length of the file axis along it and starts at the lowest
// voxel centre, and each voxel takes the file voxel at its place.
struct PlainTurn {
  std::array<size_t, 3> size{};
  std::array<double, 3> spacing{}, origin{};
  std::vector<float> voxels;
};

PlainTurn TurnPlainly(const std::vector<float>& voxels, const std::array<size_t, 3>& size, const Axes& direction,
                      const std::array<double, 3>& spacing, const std::array<double, 3>& origin)
{
  PlainTurn turned;
  for (unsigned r = 0; r < 3; ++r) {
    turned.origin[r] = origin[r];
    for (unsigned c = 0; c < 3; ++c)
      if (direction[r][c] != 0) {
        turned.size[r] = size[c];
        turned.spacing[r] = spacing[c];
        if (direction[r][c] < 0)
          turned.origin[r] -= spacing[c] * static_cast<double>(size[c] - 1);
      }
  }
  for (size_t k = 0; k < turned.size[2]; ++k)
    for (size_t j = 0; j < turned.size[1]; ++j)
      for (size_t i = 0; i < turned.size[0]; ++i) {
        const size_t at[3] = {i, j, k};
        long index[3] = {0, 0, 0};
        for (unsigned c = 0; c < 3; ++c) {
          double along = 0;
          for (unsigned r = 0; r < 3; ++r)
            along += direction[r][c] * (turned.origin[r] + turned.spacing[r] * at[r] - origin[r]);
          index[c] = std::lround(along / spacing[c]);
        }
        turned.voxels.push_back(voxels[index[0] + size[0] * (index[1] + size[1] * index[2])]);
      }
  return turned;
}

void ExpectTurnedPlainly(const Volume* volume, const PlainTurn& plain, const std::string& what)
{
  for (unsigned d = 0; d < 3; ++d) {
    EXPECT_EQ(volume->GetLargestPossibleRegion().GetSize(d), plain.size[d]) << what;
    EXPECT_NEAR(volume->GetSpacing()[d], plain.spacing[d], 1e-9) << what;
    EXPECT_NEAR(volume->GetOrigin()[d], plain.origin[d], 1e-9) << what;
    for (unsigned e = 0; e < 3; ++e)
      EXPECT_EQ(volume->GetDirection()[d][e], d == e ? 1.0 : 0.0) << what;
  }
  ASSERT_EQ(volume->GetLargestPossibleRegion().GetNumberOfPixels(), plain.voxels.size()) << what;
  EXPECT_TRUE(std::equal(plain.voxels.begin(), plain.voxels.end(), volume->GetBufferPointer())) << what;
}

void ExpectSameVolume(const Volume* a, const Volume* b, const std::string& what)
{
  ASSERT_EQ(a->GetLargestPossibleRegion(), b->GetLargestPossibleRegion()) << what;
  EXPECT_EQ(a->GetSpacing(), b->GetSpacing()) << what;
  EXPECT_EQ(a->GetOrigin(), b->GetOrigin()) << what;
  EXPECT_EQ(a->GetDirection(), b->GetDirection()) << what;
  const size_t n = a->GetLargestPossibleRegion().GetNumberOfPixels();
  EXPECT_TRUE(std::equal(a->GetBufferPointer(), a->GetBufferPointer() + n, b->GetBufferPointer())) << what;
}

}  // namespace

// Each time point of a series stored off the identity direction is shown as
// the same volume opened alone is: on the identity direction, at its place,
// with its spacing, voxel for voxel as worked out plainly from the file, and
// (time point 1) as the volume in a file of its own opens. A 4D NIfTI file
// stored RAS or LAS or with its axes exchanged, plain and compressed, and a
// DICOM series whose slices are time points (two cardiac phases at each
// position), mirrored or sagittal.
TEST_F(FileIO, TimePointsOffTheIdentityAreShownAsTheVolumeOpenedAlone)
{
  // Opens `path` and hands back each time point shown.
  auto timePoints = [this](const std::string& path) {
    std::vector<Volume::Pointer> shown;
    frame->LoadFile(wxString(path));
    if (!frame->is4D || !frame->image4D)
      return shown;
    const int frames = static_cast<int>(frame->image4D->GetLargestPossibleRegion().GetSize(3));
    for (int t = 0; t < frames; ++t) {
      frame->SetTimepoint(std::max(0, t - 1), t);
      shown.push_back(frame->image);
    }
    Clear();
    return shown;
  };

  const std::array<size_t, 3> size{{5, 4, 3}};
  const size_t frameVoxels = 60, frames = 3;
  const std::array<double, 3> spacing{{0.5, 0.75, 2.0}}, origin{{10, 20, 30}};
  struct Stored {
    const char* name;
    Axes direction;  // the toolkit's (LPS) direction of the file
  };
  const Stored stored[] = {
      {"RAS", {{{{-1, 0, 0}}, {{0, -1, 0}}, {{0, 0, 1}}}}},
      {"LAS", {{{{1, 0, 0}}, {{0, -1, 0}}, {{0, 0, 1}}}}},
      {"axes exchanged", {{{{0, 0, -1}}, {{1, 0, 0}}, {{0, 1, 0}}}}},
  };
  for (const Stored& s : stored)
    for (const std::string extension : {".nii", ".nii.gz"}) {
      const std::string what = std::string(s.name) + extension;
      using Series = MyFrame::Image4DType;
      auto series = Series::New();
      series->SetRegions(Series::RegionType(Series::SizeType{{size[0], size[1], size[2], frames}}));
      Series::DirectionType d4;
      d4.SetIdentity();
      Volume::DirectionType d3;
      for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c)
          d4[r][c] = d3[r][c] = s.direction[r][c];
      series->SetDirection(d4);
      const double origin4[4] = {origin[0], origin[1], origin[2], 0}, spacing4[4] = {spacing[0], spacing[1], spacing[2], 1};
      series->SetOrigin(origin4);
      series->SetSpacing(spacing4);
      series->Allocate();
      for (size_t i = 0; i < frameVoxels * frames; ++i)
        series->GetBufferPointer()[i] = 0.25f * static_cast<float>(i);
      std::string error;
      const std::string name = "series_" + std::to_string(&s - stored) + extension;
      ASSERT_TRUE(WriteImageFile<Series>(series, Path(name), false, error)) << error;
      const std::vector<Volume::Pointer> shown = timePoints(Path(name));
      ASSERT_EQ(shown.size(), frames) << what;
      for (size_t t = 0; t < frames; ++t) {
        const std::string at = what + ", time point " + std::to_string(t);
        const std::vector<float> voxels(series->GetBufferPointer() + t * frameVoxels,
                                        series->GetBufferPointer() + (t + 1) * frameVoxels);
        const PlainTurn plain = TurnPlainly(voxels, size, s.direction, spacing, origin);
        ExpectTurnedPlainly(shown[t], plain, at);
        if (t != 1)
          continue;
        // The same volume in a file of its own, opened the usual way.
        auto volume = Volume::New();
        volume->SetRegions(Volume::RegionType(Volume::SizeType{{size[0], size[1], size[2]}}));
        volume->SetDirection(d3);
        volume->SetOrigin(origin.data());
        volume->SetSpacing(spacing.data());
        volume->Allocate();
        std::copy(voxels.begin(), voxels.end(), volume->GetBufferPointer());
        frame->LoadFile(wxString(Write("frame" + extension, volume)));
        const Volume::Pointer alone = frame->image;
        ASSERT_TRUE(alone) << what;
        Clear();
        ExpectTurnedPlainly(alone, plain, at + " opened alone");
        ExpectSameVolume(shown[t], alone, at);
      }
    }

  // DICOM: slices 0.75 apart along a row, rows 0.5 apart, positions 2.5
  // apart along row x column; phase t of position k adds 1000 t + 100 k to
  // the stored values.
  struct Plane {
    const char* name;
    std::array<double, 3> row, column;
  };
  const Plane planes[] = {{"mirrored", {{-1, 0, 0}}, {{0, -1, 0}}}, {"sagittal", {{0, 1, 0}}, {{0, 0, -1}}}};
  const unsigned phases = 2, positions = 3;
  for (const Plane& plane : planes) {
    const std::array<double, 3> normal{{plane.row[1] * plane.column[2] - plane.row[2] * plane.column[1],
                                        plane.row[2] * plane.column[0] - plane.row[0] * plane.column[2],
                                        plane.row[0] * plane.column[1] - plane.row[1] * plane.column[0]}};
    const Axes direction{{{{plane.row[0], plane.column[0], normal[0]}},
                          {{plane.row[1], plane.column[1], normal[1]}},
                          {{plane.row[2], plane.column[2], normal[2]}}}};
    // The folder of the series, and one of phase 1 alone.
    const std::string times = Path(std::string("phases_") + plane.name);
    const std::string alone = Path(std::string("phase1_") + plane.name);
    fs::create_directories(times);
    fs::create_directories(alone);
    auto text = [](const std::vector<double>& values) {
      std::string out;
      for (double v : values)
        out += (out.empty() ? "" : "\\") + std::to_string(v);
      return out;
    };
    fixtures::DicomFileOptions o;
    o.pixelSpacing = "0.5\\0.75";
    o.sliceThickness = "2.5";
    o.rescaleSlope = "1";
    o.orientation = text({plane.row[0], plane.row[1], plane.row[2], plane.column[0], plane.column[1], plane.column[2]});
    for (unsigned k = 0; k < positions; ++k)
      for (unsigned t = 0; t < phases; ++t) {
        o.position = text({10 + 2.5 * k * normal[0], 20 + 2.5 * k * normal[1], 30 + 2.5 * k * normal[2]});
        o.rescaleIntercept = std::to_string(1000 * t + 100 * k);
        const std::string name = "/p" + std::to_string(k) + "t" + std::to_string(t) + ".dcm";
        o.seriesUid = "1.2.826.0.1.3680043.9.7433.1.5300";
        ASSERT_EQ(fixtures::WriteDicomFile(times + name, o), "");
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(OFFilename((times + name).c_str())).good());
        ASSERT_TRUE(file.getDataset()->putAndInsertString(DCM_CardiacNumberOfImages, "2").good());
        ASSERT_TRUE(file.saveFile(OFFilename((times + name).c_str()), EXS_LittleEndianExplicit).good());
        o.seriesUid = "1.2.826.0.1.3680043.9.7433.1.5301";
        if (t == 1)
          ASSERT_EQ(fixtures::WriteDicomFile(alone + name, o), "");
      }
    const std::vector<Volume::Pointer> shown = timePoints(times);
    ASSERT_EQ(shown.size(), phases) << plane.name;
    for (unsigned t = 0; t < phases; ++t) {
      const std::string at = std::string(plane.name) + " DICOM, time point " + std::to_string(t);
      std::vector<float> voxels;
      for (unsigned k = 0; k < positions; ++k)
        for (unsigned y = 0; y < o.rows; ++y)
          for (unsigned x = 0; x < o.columns; ++x)
            voxels.push_back(static_cast<float>(fixtures::FixtureVoxel(o, x, y, 0) + 1000 * t + 100 * k));
      const PlainTurn plain =
          TurnPlainly(voxels, {{o.columns, o.rows, positions}}, direction, {{0.75, 0.5, 2.5}}, {{10, 20, 30}});
      ExpectTurnedPlainly(shown[t], plain, at);
      if (t != 1)
        continue;
      frame->LoadFile(wxString(alone));
      const Volume::Pointer one = frame->image;
      ASSERT_TRUE(one) << at;
      Clear();
      ExpectTurnedPlainly(one, plain, at + " opened alone");
      ExpectSameVolume(shown[t], one, at);
    }
  }
}
