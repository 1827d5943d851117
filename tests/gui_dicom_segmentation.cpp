// A mask saved as a DICOM Segmentation through the main window's Save Mask
// and opened back through Open Mask, on DICOM series that the program shows
// straightened (LAS) or tilted, and on an image from no DICOM series.
#include "GuiHarness.h"

#include "ChildProcess.h"
#include "DicomSeries.h"
#include "FileQuestions.h"
#include "Identifiers.h"
#include "ImageWriters.h"
#include "PydicomSegmentation.h"
#include "SegmentPanel.h"

#include <gtest/gtest.h>

#include <itkImageRegionIteratorWithIndex.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace pydicomseg;

namespace {

using Volume = MyFrame::ImageType;
using Mask = MyFrame::MaskType;

class DicomSegmentationWindow : public ::testing::Test {
protected:
  void SetUp() override
  {
    frame = gui::Frame();
    ASSERT_NE(frame, nullptr);
    char pattern[] = "/tmp/vexalo-gui-seg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    labelCount = frame->segmentPanel->numberOfLabels;
    frame->fileQuestions.confirm = [](const wxString&, const wxString&) { return true; };
    frame->fileQuestions.combine = [] { return MaskCombine::Replace; };
    frame->fileQuestions.choice = [](const wxString&, const wxString&, const wxArrayString&) { return 0; };
  }
  void TearDown() override
  {
    frame->fileQuestions = FileQuestions();
    gui::ClearImageSet({ID_SAVE_VOLUME, ID_SAVE_MASK, ID_SAVE_CONTOUR_MASK, ID_SAVE_DICOM_MASK, ID_SAVE_MESH,
                        ID_SAVE_DICOM, ID_OPEN_MESH, ID_SAVE_TIME_SEQUENCE, ID_SAVE_TIME_SEQUENCE_MASK});
    gui::Pump(50);
    frame->SetNumberOfLabels(labelCount);
    fs::remove_all(folder);
  }
  std::string Path(const std::string& name) const { return folder + "/" + name; }

  // Labels 1 and 2 on the shown grid: 1 below a plane at an angle to the axes, 2 on one voxel.
  Mask::Pointer ShownMask() const
  {
    auto mask = Mask::New();
    mask->SetRegions(frame->image->GetLargestPossibleRegion());
    mask->CopyInformation(frame->image);
    mask->Allocate(true);
    itk::ImageRegionIteratorWithIndex<Mask> it(mask, mask->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
      const auto i = it.GetIndex();
      if (2 * i[0] + i[1] + 3 * i[2] < 9)
        it.Set(1);
    }
    mask->SetPixel({{5, 4, 3}}, 2);
    return mask;
  }

  MyFrame* frame = nullptr;
  std::string folder;
  int labelCount = 0;
};

bool SameVoxels(const Mask* a, const Mask* b)
{
  const size_t n = a->GetLargestPossibleRegion().GetNumberOfPixels();
  return n == b->GetLargestPossibleRegion().GetNumberOfPixels() &&
         std::equal(a->GetBufferPointer(), a->GetBufferPointer() + n, b->GetBufferPointer());
}

Volume::DirectionType Direction(std::initializer_list<double> rows)
{
  Volume::DirectionType d;
  auto v = rows.begin();
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      d[r][c] = *v++;
  return d;
}

}  // namespace

// An LAS series (whose slices the reader stacks along the normal, -z) is
// shown mirrored with every voxel in place, a tilted one on the straightened
// grid in the file's voxel order; either way the saved Segmentation's set pixels lie
// at the places of the series' own voxels that the shown mask labels, it refers
// to the series, and opened again it is the mask that was saved.
TEST_F(DicomSegmentationWindow, SaveMaskAsSegmentationAndOpenItBackOnItsSeries)
{
  const double t = 20 * M_PI / 180, c = std::cos(t), s = std::sin(t);
  const struct {
    const char* name;
    Volume::DirectionType direction;
    bool inPlace;  // the shown voxels keep their physical places (else their file indices)
  } cases[] = {
      {"las", Direction({1, 0, 0, 0, -1, 0, 0, 0, 1}), true},
      {"tilted", Direction({c, 0, s, 0, 1, 0, -s, 0, c}), false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string source = Path(std::string("series-") + k.name);
    auto volume = Volume::New();
    volume->SetRegions(Volume::RegionType(Volume::SizeType{{7, 6, 5}}));
    volume->Allocate(true);
    const double spacing[3] = {0.9, 1.3, 2.2}, origin[3] = {-31, 44.5, -12};
    volume->SetSpacing(spacing);
    volume->SetOrigin(origin);
    volume->SetDirection(k.direction);
    ASSERT_EQ(WriteDicomSeries(source, volume.GetPointer(), {"", "", "MR"}).error, "");
    ASSERT_TRUE(frame->OpenDICOM(wxString(source)));
    const Mask::Pointer shown = ShownMask();
    ASSERT_TRUE(frame->FeedMask(shown));
    const std::string seg = Path(std::string(k.name) + ".dcm");
    ASSERT_TRUE(frame->SaveMask(wxString(seg)));
    EXPECT_NE(frame->outputPane->GetValue().find("refers to the series the image was read from, each frame"),
              wxString::npos);

    // The series as the toolkit reads it from its files, and the shown labels on its voxels.
    const DicomSeriesList list = FindDicomSeries(source);
    ASSERT_EQ(list.files.size(), 1u);
    const DicomVolume::Pointer files = ReadDicomSeriesFiles(list.files[0]).volume;
    auto expected = DicomLabels::New();
    expected->SetRegions(files->GetLargestPossibleRegion());
    expected->CopyInformation(files);
    expected->Allocate(true);
    itk::ImageRegionIteratorWithIndex<DicomLabels> it(expected, expected->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
      auto i = it.GetIndex();
      if (k.inPlace) {
        DicomLabels::PointType p;
        expected->TransformIndexToPhysicalPoint(i, p);
        ASSERT_TRUE(shown->TransformPhysicalPointToIndex(p, i)) << p;
      }
      it.Set(shown->GetPixel(i));
    }
    if (const auto errors = IodErrors(seg)) {
      EXPECT_TRUE(errors->empty()) << errors->front();
    }
    if (const auto read = ReadWithPydicom(seg, source)) {
      ExpectVoxelsAsRead(expected, *read);
      ASSERT_EQ(read->referencedSeries.size(), 1u);
      EXPECT_EQ(read->referencedSeries[0].second, 5);
      EXPECT_EQ(read->fields.at("frameofreference"), frame->imageFrameOfReference);
    }

    const Mask::Pointer saved = frame->mask;
    ASSERT_TRUE(frame->AddMask(wxString(seg)));
    ASSERT_TRUE(frame->mask);
    EXPECT_NE(frame->mask.GetPointer(), saved.GetPointer());
    EXPECT_TRUE(SameVoxels(frame->mask, shown));

    // Open DICOM as Mask on the series' folder with the Segmentation in it takes the mask from it.
    fs::copy_file(seg, source + "/segmentation.dcm");
    frame->mask->FillBuffer(0);
    ASSERT_TRUE(frame->OpenDICOMMask(wxString(source)));
    EXPECT_TRUE(SameVoxels(frame->mask, saved));
  }
}

// An image from a NIfTI file has no series to refer to: the Segmentation is
// written all the same, with the image's own study, says so, and opens back.
TEST_F(DicomSegmentationWindow, ASegmentationOfAnImageFromNoSeriesSaysItHasItsOwnStudy)
{
  auto volume = Volume::New();
  volume->SetRegions(Volume::RegionType(Volume::SizeType{{7, 6, 5}}));
  volume->Allocate(true);
  std::string error;
  ASSERT_TRUE(WriteImageFile<Volume>(volume, Path("plain.nii"), false, error)) << error;
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("plain.nii"))));
  const Mask::Pointer shown = ShownMask();
  ASSERT_TRUE(frame->FeedMask(shown));
  ASSERT_TRUE(frame->SaveMask(wxString(Path("plain.dcm"))));
  EXPECT_NE(frame->outputPane->GetValue().find("did not come from a DICOM series"), wxString::npos);
  if (const auto errors = IodErrors(Path("plain.dcm"))) {
    EXPECT_TRUE(errors->empty()) << errors->front();
  }
  ASSERT_TRUE(frame->AddMask(wxString(Path("plain.dcm"))));
  EXPECT_TRUE(SameVoxels(frame->mask, shown));
}

// Whether an opened or dropped file is a Segmentation is asked of the reader
// process, which also paints it: a reader that dies on the question or the
// painting, or a read the user cancels, refuses the file by name through every
// way a Segmentation opens, the image and mask shown stay, and the reader that
// follows opens the file.
TEST_F(DicomSegmentationWindow, AReaderThatDiesOrIsCancelledOnASegmentationRefusesTheFileAndKeepsTheMask)
{
  auto volume = Volume::New();
  volume->SetRegions(Volume::RegionType(Volume::SizeType{{7, 6, 5}}));
  volume->Allocate(true);
  std::string error;
  ASSERT_TRUE(WriteImageFile<Volume>(volume, Path("plain.nii"), false, error)) << error;
  ASSERT_TRUE(frame->OpenImagePath(wxString(Path("plain.nii"))));
  ASSERT_TRUE(frame->FeedMask(ShownMask()));
  // The mask fed is the window's own, emptied below: the saved labels are kept apart.
  const Mask::Pointer saved = ShownMask();
  const std::string seg = Path("plain.dcm");
  ASSERT_TRUE(frame->SaveMask(wxString(seg)));
  const wxString path(seg);
  const std::string killed = "Cannot read " + seg + ": The DICOM reader failed on " + seg + " (";
  struct Case {
    const char* way;
    std::function<bool()> open;
    bool cancel;  // else the reader is killed
    std::string said;
  };
  const Case cases[] = {
      {"Open Mask", [&] { return frame->OpenMaskPath(path); }, false, killed},
      {"a dropped mask", [&] { return frame->AddMask(path); }, false, killed},
      {"Open Image", [&] { return frame->OpenImagePath(path); }, false, killed},
      // The read of a file known to be a Segmentation, after the question.
      {"the Segmentation's read", [&] { return frame->OpenDicomSegmentation(path); }, false, killed},
      // The folder's files are asked about in the reader too.
      {"Open DICOM as Mask on its folder", [&] { return frame->OpenDICOMMask(wxString(folder)); }, false,
       "Cannot read " + folder + ": The DICOM reader failed on the folder " + folder + " ("},
      {"Open Mask, cancelled", [&] { return frame->OpenMaskPath(path); }, true,
       "Reading " + seg + " was cancelled; nothing was opened."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    frame->mask->FillBuffer(0);
    const Mask* maskBefore = frame->mask.GetPointer();
    const auto* imageBefore = frame->image.GetPointer();
    frame->outputPane->Clear();
    // The stalling reader waits before it reads: it dies, or is cancelled, on the question.
    SetReaderProgram(gui::SlowReaderProgram());
    bool opened = true;
    if (c.cancel) {
      const gui::SlowReadWatch watch = gui::CancelSlowRead([&] { opened = c.open(); });
      EXPECT_TRUE(watch.cancelled);
    } else {
      ASSERT_TRUE(StartReader());
      const long dying = ReaderProcessId();
      std::thread killer([dying] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(static_cast<pid_t>(dying), SIGKILL);
      });
      opened = c.open();
      killer.join();
    }
    SetReaderProgram("");
    EXPECT_FALSE(opened);
    const wxString said = frame->outputPane->GetValue();
    EXPECT_NE(said.find(wxString(c.said)), wxString::npos) << said;
    ASSERT_EQ(frame->mask.GetPointer(), maskBefore);
    EXPECT_EQ(frame->image.GetPointer(), imageBefore);
    EXPECT_EQ(std::count(maskBefore->GetBufferPointer(),
                         maskBefore->GetBufferPointer() + maskBefore->GetLargestPossibleRegion().GetNumberOfPixels(),
                         0),
              static_cast<long>(maskBefore->GetLargestPossibleRegion().GetNumberOfPixels()));

    ASSERT_TRUE(c.open());
    EXPECT_TRUE(SameVoxels(frame->mask, saved));
  }
}

// Save Mesh with "mesh1.stl" typed while the dialog's filter was PLY (the
// dialog hands back "mesh1.stl.ply"): an STL file named mesh1.stl is written.
TEST_F(DicomSegmentationWindow, SaveMeshKeepsTheTypedMeshExtension)
{
  const std::string source = Path("tetra.ply");
  {
    std::ofstream out(source);
    out << "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 4\nproperty list uchar int vertex_indices\nend_header\n"
           "0 0 0\n2 0 0\n0 3 0\n0 0 5\n3 0 2 1\n3 0 1 3\n3 0 3 2\n3 1 2 3\n";
  }
  ASSERT_TRUE(frame->OpenMesh(wxString(source)));
  frame->fileQuestions.file = [this](const wxString&, const wxString&, const wxString&, bool) {
    return wxString(Path("mesh1.stl.ply"));
  };
  wxCommandEvent save(wxEVT_MENU, ID_SAVE_MESH);
  frame->OnSave(save);
  EXPECT_FALSE(fs::exists(Path("mesh1.stl.ply")));
  ASSERT_TRUE(fs::exists(Path("mesh1.stl")));
  std::ifstream in(Path("mesh1.stl"));
  std::string first;
  in >> first;
  EXPECT_EQ(first, "solid") << "an STL file";
  frame->ClearMesh();
}
