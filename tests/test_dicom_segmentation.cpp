// Masks saved as DICOM Segmentation objects, checked from outside: pydicom
// reads the file back frame by frame and places every set pixel by its
// frame's position, orientation and spacing; dciodvfy checks the object
// against its definition. Then the file is painted back onto grids.
#include "DicomSegmentation.h"
#include "DicomSeries.h"
#include "Orientation.h"
#include "PydicomSegmentation.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmfg/fgfracon.h>
#include <dcmtk/dcmfg/fgpixmsr.h>
#include <dcmtk/dcmfg/fgplanor.h>
#include <dcmtk/dcmfg/fgplanpo.h>
#include <dcmtk/dcmiod/cielabutil.h>
#include <dcmtk/dcmseg/segdoc.h>
#include <dcmtk/dcmseg/segment.h>

#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace pydicomseg;

namespace {

fs::path Folder(const std::string& name)
{
  const fs::path folder = fs::temp_directory_path() / ("vexalo_seg_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

using Direction = itk::Matrix<double, 3, 3>;

Direction Rows(std::initializer_list<double> v)
{
  Direction m;
  auto it = v.begin();
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      m[r][c] = *it++;
  return m;
}

// A rotation by `degrees` about the axis (1, 1, 1) / sqrt 3: tilted against every axis.
Direction Tilt(double degrees)
{
  const double t = degrees * M_PI / 180, c = std::cos(t), s = std::sin(t), k = (1 - c) / 3, q = s / std::sqrt(3.0);
  return Rows({c + k, k - q, k + q, k + q, c + k, k - q, k - q, k + q, c + k});
}

// An MR series of 5 x 4 x 3 voxels (20 pixels a frame, so binary frames do not
// end on a byte) with anisotropic spacing, on `direction`, written as files
// and read back as the program reads a folder; the patient is set in every file.
struct SourceFixture {
  fs::path folder;
  std::vector<std::string> files;
  DicomVolume::Pointer volume;
  std::string study = "1.2.826.0.1.3680043.2.1125.41", frame = "1.2.826.0.1.3680043.2.1125.42";
};

SourceFixture WriteSource(const std::string& name, const Direction& direction)
{
  SourceFixture fixture;
  fixture.folder = Folder(name);
  auto volume = DicomVolume::New();
  DicomVolume::SizeType size = {{5, 4, 3}};
  volume->SetRegions(size);
  volume->Allocate(true);
  const double spacing[3] = {0.8, 1.1, 2.5}, origin[3] = {-40.2, 17.5, 103.25};
  volume->SetSpacing(spacing);
  volume->SetOrigin(origin);
  volume->SetDirection(direction);
  EXPECT_EQ(WriteDicomSeries(fixture.folder.string(), volume.GetPointer(), {fixture.study, fixture.frame, "MR"}).error,
            "");
  for (const auto& entry : fs::directory_iterator(fixture.folder)) {
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(entry.path().c_str()).good());
    file.getDataset()->putAndInsertString(DCM_PatientName, "Doe^Jane");
    file.getDataset()->putAndInsertString(DCM_PatientID, "P-17");
    EXPECT_TRUE(file.saveFile(entry.path().c_str()).good());
  }
  const DicomSeriesList list = FindDicomSeries(fixture.folder.string());
  EXPECT_EQ(list.files.size(), 1u);
  if (!list.files.empty()) {
    fixture.files = list.files[0];
    fixture.volume = ReadDicomSeriesFiles(fixture.files).volume;
  }
  return fixture;
}

// Labels 1 and 3 on the source grid, label 2 nowhere: label 1 below a plane
// at an angle to every axis, label 3 on two voxels of different slices.
DicomLabels::Pointer MaskOn(const DicomVolume* grid)
{
  auto mask = DicomLabels::New();
  mask->SetRegions(grid->GetLargestPossibleRegion());
  mask->CopyInformation(grid);
  mask->Allocate(true);
  itk::ImageRegionIteratorWithIndex<DicomLabels> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const auto i = it.GetIndex();
    if (i[0] + 2 * i[1] + 3 * i[2] < 7)
      it.Set(1);
  }
  mask->SetPixel({{4, 3, 0}}, 3);
  mask->SetPixel({{2, 0, 2}}, 3);
  return mask;
}

const std::vector<SegmentationLabel> kLabels = {{1, "Liver", {{200, 40, 30}}}, {3, "Spleen", {{20, 90, 240}}}};

std::array<int, 3> DicomLab(const std::array<unsigned char, 3>& rgb)
{
  double L, a, b;
  IODCIELabUtil::rgb2DicomLab(L, a, b, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
  return {{static_cast<int>(std::lround(L)), static_cast<int>(std::lround(a)), static_cast<int>(std::lround(b))}};
}

bool SameVoxels(const DicomLabels* a, const DicomLabels* b)
{
  const size_t n = a->GetLargestPossibleRegion().GetNumberOfPixels();
  if (n != b->GetLargestPossibleRegion().GetNumberOfPixels())
    return false;
  return std::equal(a->GetBufferPointer(), a->GetBufferPointer() + n, b->GetBufferPointer());
}

DicomLabels::Pointer EmptyLike(const itk::ImageBase<3>* grid)
{
  auto empty = DicomLabels::New();
  empty->SetRegions(grid->GetLargestPossibleRegion());
  empty->CopyInformation(grid);
  empty->Allocate(true);
  empty->FillBuffer(9);  // painting clears what was there
  return empty;
}

}  // namespace

// On a series as it lies in its files (axial, LAS, tilted), the Segmentation
// joins the series' patient, study and frame of reference, refers to the
// series and each frame to the image at its place, names and colours the
// labels, and pydicom finds every label voxel where the mask has it. The
// checker finds no error. Painted back onto the same grid it is the mask;
// onto the straightened grid the program shows, it is the mask straightened.
TEST(DicomSegmentation, ASavedMaskIsReadBackByOthersWhereItLies)
{
  const struct {
    const char* name;
    Direction direction;
  } cases[] = {
      {"axial", Rows({1, 0, 0, 0, 1, 0, 0, 0, 1})},
      {"las", Rows({1, 0, 0, 0, -1, 0, 0, 0, 1})},
      {"tilted", Tilt(25)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SourceFixture source = WriteSource(c.name, c.direction);
    ASSERT_TRUE(source.volume);
    const DicomLabels::Pointer mask = MaskOn(source.volume);
    const fs::path out = Folder(std::string(c.name) + "_out");
    const fs::path seg = out / "mask.dcm";
    const SegmentationWriteReport written = WriteDicomSegmentation(seg.string(), mask, kLabels, {source.files, {}});
    ASSERT_EQ(written.error, "");
    EXPECT_EQ(written.segments, 3u);
    EXPECT_TRUE(IsDicomSegmentation(seg.string()));
    EXPECT_FALSE(IsDicomSegmentation(source.files.front()));

    if (const auto errors = IodErrors(seg)) {
      EXPECT_TRUE(errors->empty()) << errors->front();
    }
    if (const auto read = ReadWithPydicom(seg, source.folder)) {
      EXPECT_EQ(read->fields.at("sopclass"), UID_SegmentationStorage);
      EXPECT_EQ(read->fields.at("modality"), "SEG");
      EXPECT_EQ(read->fields.at("segtype"), "BINARY");
      EXPECT_EQ(read->fields.at("patient"), "Doe^Jane P-17");
      EXPECT_EQ(read->fields.at("study"), source.study);
      EXPECT_EQ(read->fields.at("frameofreference"), source.frame);
      ASSERT_EQ(read->segments.size(), 3u);
      const std::string names[3] = {"Liver", "Label 2", "Spleen"};
      const std::array<unsigned char, 3> colours[3] = {{{200, 40, 30}}, {{255, 255, 255}}, {{20, 90, 240}}};
      for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(read->segments[s].number, s + 1);
        EXPECT_EQ(read->segments[s].name, names[s]);
        const auto lab = DicomLab(colours[s]);
        EXPECT_EQ(read->segments[s].L, lab[0]);
        EXPECT_EQ(read->segments[s].a, lab[1]);
        EXPECT_EQ(read->segments[s].b, lab[2]);
      }
      ASSERT_EQ(read->sourceSeries.size(), 1u);
      ASSERT_EQ(read->referencedSeries.size(), 1u);
      EXPECT_EQ(read->referencedSeries[0].first, *read->sourceSeries.begin());
      EXPECT_EQ(read->referencedSeries[0].second, 3);
      ASSERT_FALSE(read->frameReferences.empty());
      for (const std::string& distance : read->frameReferences)
        EXPECT_TRUE(distance != "none" && std::stod(distance) < 1e-3) << distance;
      ExpectVoxelsAsRead(mask, *read);
    }

    SegmentationReadReport report;
    auto back = EmptyLike(mask);
    ASSERT_TRUE(PaintDicomSegmentation(seg.string(), back, report)) << report.error;
    EXPECT_TRUE(SameVoxels(back, mask));
    EXPECT_EQ(report.frameOfReference, source.frame);
    EXPECT_EQ(report.outsideVoxels, 0u);
    ASSERT_EQ(report.segments.size(), 3u);
    EXPECT_EQ(report.segments[0].name, "Liver");
    EXPECT_EQ(report.segments[2].name, "Spleen");

    // The program shows axis-aligned series straightened with every voxel in
    // place; the Segmentation lands on the straightened grid voxel for voxel.
    if (std::string(c.name) != "tilted") {
      auto shown = OrientToIdentity<DicomLabels>(MaskOn(source.volume));
      auto straight = EmptyLike(shown);
      ASSERT_TRUE(PaintDicomSegmentation(seg.string(), straight, report)) << report.error;
      EXPECT_TRUE(SameVoxels(straight, shown));
    }
    fs::remove_all(source.folder);
    fs::remove_all(out);
  }
}

// A mask of an image that came from no DICOM series has the study and frame
// of reference given for it and refers to no image; the checker still finds
// no error, and pydicom reads the voxels where they are.
TEST(DicomSegmentation, AMaskWithoutSourceSeriesHasItsOwnStudy)
{
  auto grid = DicomVolume::New();
  DicomVolume::SizeType size = {{6, 5, 3}};
  grid->SetRegions(size);
  grid->Allocate(true);
  const double spacing[3] = {1.5, 0.7, 3.0}, origin[3] = {10, -20, 30};
  grid->SetSpacing(spacing);
  grid->SetOrigin(origin);
  const DicomLabels::Pointer mask = MaskOn(grid);
  const fs::path out = Folder("own");
  const fs::path seg = out / "mask.dcm";
  const DicomSeriesIdentity identity{"1.2.826.0.1.3680043.2.1125.51", "1.2.826.0.1.3680043.2.1125.52", ""};
  const SegmentationWriteReport written = WriteDicomSegmentation(seg.string(), mask, {}, {{}, identity});
  ASSERT_EQ(written.error, "");
  EXPECT_EQ(written.referencedFrames, 0u);
  if (const auto errors = IodErrors(seg)) {
    EXPECT_TRUE(errors->empty()) << errors->front();
  }
  if (const auto read = ReadWithPydicom(seg)) {
    EXPECT_EQ(read->fields.at("study"), identity.study);
    EXPECT_EQ(read->fields.at("frameofreference"), identity.frameOfReference);
    EXPECT_TRUE(read->referencedSeries.empty());
    for (const std::string& reference : read->frameReferences)
      EXPECT_EQ(reference, "none");
    ASSERT_EQ(read->segments.size(), 3u);
    EXPECT_EQ(read->segments[0].name, "Label 1");
    ExpectVoxelsAsRead(mask, *read);
  }
  SegmentationReadReport report;
  auto back = EmptyLike(mask);
  ASSERT_TRUE(PaintDicomSegmentation(seg.string(), back, report)) << report.error;
  EXPECT_TRUE(SameVoxels(back, mask));
  fs::remove_all(out);
}

// Painted onto a grid that covers only part of the frames, the pixels off
// the grid are counted, not wrapped; a mask without a label is refused, and
// a file that is no Segmentation is refused with its name.
TEST(DicomSegmentation, PaintingKeepsToTheGridAndRefusesOtherFiles)
{
  auto grid = DicomVolume::New();
  DicomVolume::SizeType size = {{5, 4, 3}};
  grid->SetRegions(size);
  grid->Allocate(true);
  const DicomLabels::Pointer mask = MaskOn(grid);
  const fs::path out = Folder("part");
  const fs::path seg = out / "mask.dcm";
  ASSERT_EQ(WriteDicomSegmentation(seg.string(), mask, kLabels, {}).error, "");

  // The grid shifted by two columns: columns 0 and 1 of the frames fall off it.
  auto part = DicomLabels::New();
  DicomLabels::SizeType partSize = {{3, 4, 3}};
  part->SetRegions(partSize);
  const double origin[3] = {2, 0, 0};
  part->SetOrigin(origin);
  part->Allocate(true);
  SegmentationReadReport report;
  ASSERT_TRUE(PaintDicomSegmentation(seg.string(), part, report)) << report.error;
  size_t offGrid = 0;
  itk::ImageRegionConstIteratorWithIndex<DicomLabels> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const auto i = it.GetIndex();
    if (i[0] < 2)
      offGrid += it.Get() != 0;
    else
      EXPECT_EQ(part->GetPixel({{i[0] - 2, i[1], i[2]}}), it.Get()) << i;
  }
  EXPECT_GT(offGrid, 0u);
  EXPECT_EQ(report.outsideVoxels, offGrid);

  auto empty = EmptyLike(mask);
  empty->FillBuffer(0);
  EXPECT_NE(WriteDicomSegmentation((out / "empty.dcm").string(), empty, {}, {}).error, "");
  EXPECT_FALSE(fs::exists(out / "empty.dcm"));

  ASSERT_EQ(WriteDicomSeries(out.string(), grid.GetPointer()).error, "");
  const std::string slice = (out / "image000.dcm").string();
  EXPECT_FALSE(PaintDicomSegmentation(slice, part, report));
  EXPECT_NE(report.error.find(slice), std::string::npos) << report.error;
  fs::remove_all(out);
}

// A fractional Segmentation as another program writes it (through the
// toolkit's segmentation module, one byte a pixel, maximum 200), its frames
// in no particular order and tilted in the plane: a pixel from half the
// maximum on belongs to its segment, and each lands on the voxel at its place.
TEST(DicomSegmentation, AFractionalSegmentationPaintsItsLikelyPixels)
{
  const fs::path out = Folder("fractional");
  const fs::path path = out / "fractional.dcm";
  const unsigned rows = 3, columns = 4;
  // The rows run along +y (0.5 mm between columns), the columns along -x (2 mm
  // between rows); frames at z = 2, 0, 1 (mm) of segments 2, 1, 1.
  const struct {
    int segment;
    double z;
    Uint8 values[12];
  } frames[] = {
      {2, 2.0, {0, 0, 0, 0, 0, 100, 99, 0, 0, 0, 200, 0}},
      {1, 0.0, {200, 150, 0, 0, 0, 0, 0, 0, 0, 0, 0, 101}},
      {1, 1.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  {
    DcmSegmentation* made = nullptr;
    const IODGeneralEquipmentModule::EquipmentInfo equipment("T", "T", "1", "1");
    ASSERT_TRUE(DcmSegmentation::createFractionalSegmentation(made, rows, columns, DcmSegTypes::SFT_PROBABILITY, 200,
                                                              equipment, ContentIdentificationMacro("1", "OTHER", "", ""))
                    .good());
    std::unique_ptr<DcmSegmentation> seg(made);
    seg->getStudy().setStudyInstanceUID("1.2.826.0.1.3680043.2.1125.61");
    seg->getFrameOfReference().setFrameOfReferenceUID("1.2.826.0.1.3680043.2.1125.62");
    seg->getSeries().setSeriesNumber("7");
    seg->getDimensions().addDimensionIndex(DCM_ReferencedSegmentNumber, "1.2.826.0.1.3680043.2.1125.63",
                                           DCM_SegmentIdentificationSequence);
    for (const char* name : {"One", "Two"}) {
      DcmSegment* segment = nullptr;
      ASSERT_TRUE(DcmSegment::create(segment, name, CodeSequenceMacro("85756007", "SCT", "Tissue"),
                                     CodeSequenceMacro("85756007", "SCT", "Tissue"), DcmSegTypes::SAT_MANUAL)
                      .good());
      Uint16 number = 0;
      ASSERT_TRUE(seg->addSegment(segment, number).good());
    }
    std::unique_ptr<FGPlaneOrientationPatient> orientation(
        FGPlaneOrientationPatient::createMinimal("0", "1", "0", "-1", "0", "0"));
    FGPixelMeasures measures;
    measures.setPixelSpacing("2\\0.5");
    measures.setSliceThickness("1");
    ASSERT_TRUE(seg->addForAllFrames(*orientation).good());
    ASSERT_TRUE(seg->addForAllFrames(measures).good());
    for (const auto& f : frames) {
      std::unique_ptr<FGPlanePosPatient> place(
          FGPlanePosPatient::createMinimal("10", "-5", std::to_string(f.z).c_str()));
      FGFrameContent content;
      content.setDimensionIndexValues(static_cast<Uint32>(f.segment), 0);
      OFVector<FGBase*> groups{place.get(), &content};
      Uint8 values[12];
      std::copy(std::begin(f.values), std::end(f.values), values);
      ASSERT_TRUE(seg->addFrame(values, static_cast<Uint16>(f.segment), groups).good());
    }
    ASSERT_TRUE(seg->saveFile(path.c_str()).good());
  }
  // The grid: x from 6 to 10 mm (2 mm steps), y from -5 to -3.5 (0.5 mm steps), z 0 to 2.
  auto grid = DicomLabels::New();
  DicomLabels::SizeType size = {{3, 4, 3}};
  grid->SetRegions(size);
  const double spacing[3] = {2, 0.5, 1}, origin[3] = {6, -5, 0};
  grid->SetSpacing(spacing);
  grid->SetOrigin(origin);
  grid->Allocate(true);
  SegmentationReadReport report;
  ASSERT_TRUE(PaintDicomSegmentation(path.string(), grid, report)) << report.error;
  // Pixel (r, c) of a frame lies at x = 10 - 2 r, y = -5 + 0.5 c: grid index (2 - r, c).
  std::map<std::array<long, 3>, int> expected;
  for (const auto& f : frames)
    for (unsigned r = 0; r < rows; ++r)
      for (unsigned c = 0; c < columns; ++c)
        if (f.values[r * columns + c] >= 100)
          expected[{{2 - static_cast<long>(r), static_cast<long>(c), std::lround(f.z)}}] = f.segment;
  EXPECT_EQ(expected.size(), 5u);
  itk::ImageRegionConstIteratorWithIndex<DicomLabels> it(grid, grid->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const auto i = it.GetIndex();
    const auto e = expected.find({{i[0], i[1], i[2]}});
    EXPECT_EQ(it.Get(), e == expected.end() ? 0 : e->second) << i;
  }
  ASSERT_EQ(report.segments.size(), 2u);
  EXPECT_EQ(report.segments[1].name, "Two");
  EXPECT_EQ(report.frameOfReference, "1.2.826.0.1.3680043.2.1125.62");
  fs::remove_all(out);
}
