/*
 * Turns a label mask into a DICOM Segmentation file and paints such a file back onto a voxel grid.
 * The writer makes segment n of label n and one bit-packed frame for each slice a label lies on;
 * the painter unpacks those bits itself and places the pixels by their patient coordinates.
 * Painting, probing and folder listing also come as reader jobs: the InReader functions send a
 * request, the job calls the plain function in the reader process, and the answer is read back
 * field by field. Each job and its collector must therefore keep the same field order.
 */
#include "DicomSegmentation.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmfg/fgderimg.h>
#include <dcmtk/dcmfg/fgfracon.h>
#include <dcmtk/dcmfg/fgpixmsr.h>
#include <dcmtk/dcmfg/fgplanor.h>
#include <dcmtk/dcmfg/fgplanpo.h>
#include <dcmtk/dcmfg/fgseg.h>
#include <dcmtk/dcmiod/cielabutil.h>
#include <dcmtk/dcmiod/iodreferences.h>
#include <dcmtk/dcmseg/segdoc.h>
#include <dcmtk/dcmseg/segment.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>

// The fallback name for a label the caller gave no name, such as "Label 3" for 3.
std::string SegmentationLabelName(int label)
{
  return "Label " + std::to_string(label);
}

namespace {

// A file's entries, the long values (the pixel data) left unread on disk.
OFCondition LoadHeader(DcmFileFormat& file, const std::string& path)
{
  // Values longer than 1024 bytes stay on disk, so probing a large file costs little more than its
  // header.
  return file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 1024);
}

// What a segmentation needs of one image of its source series.
struct SourceImage {
  std::string sopClass, sopInstance;
  // Holds a place only when `positioned` is true; otherwise it stays at zeros, which must not be
  // taken for a real position.
  std::array<double, 3> position{};
  bool positioned = false;
  long rows = 0, columns = 0, frames = 1;
};

// The series, study and patient identifiers are those of the first file; later files add nothing
// but their entry in `images`. The caller must therefore pass files of one series.
struct SourceSeries {
  std::vector<SourceImage> images;
  std::string series, study, patientId;
  DcmFileFormat first;  // the header of the first readable file: patient, study, frame of reference
  bool haveFirst = false;
};

// A missing entry gives an empty string, as `value` is then left as it was made. Callers test for
// emptiness instead of a status.
std::string Text(DcmItem& item, const DcmTagKey& key)
{
  OFString value;
  item.findAndGetOFString(key, value);
  return value.c_str();
}

// The headers of the source files, up to their pixel data. A file that cannot
// be read is named in `error`.
bool ReadSourceSeries(const std::vector<std::string>& files, SourceSeries& out, std::string& error)
{
  for (const std::string& path : files) {
    DcmFileFormat file;
    if (LoadHeader(file, path).bad()) {
      error = "the source image " + path + " cannot be read any more";
      return false;
    }
    DcmDataset& data = *file.getDataset();
    SourceImage image;
    image.sopClass = Text(data, DCM_SOPClassUID);
    image.sopInstance = Text(data, DCM_SOPInstanceUID);
    Float64 p[3];
    image.positioned = true;
    // Once one coordinate is missing the rest are not looked up, and `p` is used only when all
    // three were read.
    for (unsigned long d = 0; d < 3; ++d)
      image.positioned = image.positioned && data.findAndGetFloat64(DCM_ImagePositionPatient, p[d], d).good();
    if (image.positioned)
      image.position = {p[0], p[1], p[2]};
    Uint16 rows = 0, columns = 0;
    data.findAndGetUint16(DCM_Rows, rows);
    data.findAndGetUint16(DCM_Columns, columns);
    image.rows = rows;
    image.columns = columns;
    long frames = 1;
    Sint32 counted = 0;
    // A missing count, 0 and 1 all come out as one frame. ImageAt and the writer's choice of a
    // whole source rely on that to tell single-frame images from multi-frame ones.
    if (data.findAndGetSint32(DCM_NumberOfFrames, counted).good() && counted > 1)
      frames = counted;
    image.frames = frames;
    // A reference needs both UIDs, so one image without them stops the save before a frame could
    // refer to nothing.
    if (image.sopClass.empty() || image.sopInstance.empty()) {
      error = "the source image " + path + " has no SOP Class or Instance UID";
      return false;
    }
    if (!out.haveFirst) {
      out.series = Text(data, DCM_SeriesInstanceUID);
      out.study = Text(data, DCM_StudyInstanceUID);
      out.patientId = Text(data, DCM_PatientID);
      // The header is copied because `file` ends with this turn of the loop, while the writer
      // imports patient and study from it later.
      out.first = file;
      out.haveFirst = true;
    }
    out.images.push_back(image);
  }
  return true;
}

std::string Number(double value)
{
  // Decimal strings hold 16 characters; 10 significant digits fit with sign and exponent.
  char text[32];
  // Adding 0.0 turns a negative zero into a plain one, so that a direction cosine is written "0"
  // and not "-0". The longest usual results just fit the 16 characters: -1.234567891e-05 takes all
  // of them.
  std::snprintf(text, sizeof text, "%.10g", value + 0.0);
  return text;
}

// The single-frame source image whose place and size are those of a frame at
// `position` with `rows` x `columns` pixels, or null. Places agree within a
// twentieth of the smallest voxel step.
const SourceImage* ImageAt(const SourceSeries& source, const std::array<double, 3>& position, long rows, long columns,
                           double tolerance)
{
  // The first match in file order wins; an empty series gives null, and the frame is then written
  // without a source image.
  for (const SourceImage& image : source.images) {
    if (!image.positioned || image.frames != 1 || image.rows != rows || image.columns != columns)
      continue;
    double distance = 0;
    for (unsigned d = 0; d < 3; ++d)
      distance += (image.position[d] - position[d]) * (image.position[d] - position[d]);
    // The distance is taken in space, not per axis. For voxels of 0.7 x 0.7 x 3 mm the writer
    // passes a tolerance of 0.035, so an image 0.02 mm off matches and one 0.05 mm off does not.
    if (std::sqrt(distance) <= tolerance)
      return &image;
  }
  return nullptr;
}

// Owns the raw pointers that the toolkit's create and load calls hand out, so that the many early
// returns of the writer and the painter free them.
struct SegmentationDeleter {
  void operator()(DcmSegmentation* s) const { delete s; }
};

}  // namespace

// Checks the mask, sets up the document, adds the segments, then the frames, and saves last.
// `path` is not touched before the final save, so an earlier error leaves a file already there as
// it was. Success is a report with an empty `error`; the counts in a report with an error tell how
// far the work got.
SegmentationWriteReport WriteDicomSegmentation(const std::string& path, const DicomLabels* mask,
                                               const std::vector<SegmentationLabel>& labels,
                                               const SegmentationSource& source)
{
  SegmentationWriteReport report;
  if (mask == nullptr || mask->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    report.error = "there is no mask to save";
    return report;
  }
  const auto region = mask->GetLargestPossibleRegion();
  const size_t sx = region.GetSize(0), sy = region.GetSize(1), sz = region.GetSize(2);
  // Both sizes are cast to Uint16 below, where 65536 would become 0. The number of slices has no
  // such limit here.
  if (sx > 65535 || sy > 65535) {
    report.error = "a DICOM frame holds at most 65535 rows and columns";
    return report;
  }
  const unsigned char* voxels = mask->GetBufferPointer();
  const size_t plane = sx * sy;

  // Which labels lie on which slices.
  int highest = 0;
  // Indexed by the voxel value itself, so row 0 stays unused. Label 2 on the middle one of three
  // slices gives onSlice[2] = false, true, false, and the frame loop skips the two empty slices
  // without scanning them again.
  std::vector<std::vector<bool>> onSlice(256, std::vector<bool>(sz, false));
  for (size_t z = 0; z < sz; ++z)
    for (size_t i = 0; i < plane; ++i) {
      const unsigned char v = voxels[z * plane + i];
      if (v != 0) {
        onSlice[v][z] = true;
        highest = std::max<int>(highest, v);
      }
    }
  if (highest == 0) {
    report.error = "the mask holds no label";
    return report;
  }

  // Without source files this stays empty and `haveFirst` false, which selects the image's own
  // identity below and leaves the frames without references.
  SourceSeries series;
  if (!source.sourceFiles.empty() && !ReadSourceSeries(source.sourceFiles, series, report.error))
    return report;

  // The module asks for every one of these; the program is its own device.
  const IODGeneralEquipmentModule::EquipmentInfo equipment("Vexalo", "Vexalo", "1", "1");
  const ContentIdentificationMacro content("1", "SEGMENTATION", "Label mask", "");
  DcmSegmentation* made = nullptr;
  // Rows come first: `sy` is the number of rows and `sx` the number of columns.
  OFCondition status = DcmSegmentation::createBinarySegmentation(made, static_cast<Uint16>(sy),
                                                                 static_cast<Uint16>(sx), equipment, content);
  // Ownership is taken before the status is looked at, so that an object made by a call that
  // failed is freed too.
  std::unique_ptr<DcmSegmentation, SegmentationDeleter> seg(made);
  if (status.bad() || !seg) {
    report.error = std::string("the segmentation could not be made: ") + status.text();
    return report;
  }

  // Patient, study and frame of reference: those of the source series, or the image's own.
  if (series.haveFirst) {
    status = seg->importFromSourceImage(*series.first.getDataset());
    if (status.bad()) {
      report.error = std::string("the patient and study of the source series could not be taken: ") + status.text();
      return report;
    }
  } else {
    // An unknown study or frame of reference gets a new UID, since an empty one could not identify
    // it; the segmentation then belongs to no other image's study or space.
    seg->getStudy().setStudyInstanceUID(source.identity.study.empty() ? NewDicomUid() : source.identity.study);
    seg->getFrameOfReference().setFrameOfReferenceUID(
        source.identity.frameOfReference.empty() ? NewDicomUid() : source.identity.frameOfReference);
  }
  // Each save is a new series and a new instance, even when it joins the source's study, so two
  // saves of one mask never share an identity.
  seg->getSeries().setSeriesInstanceUID(NewDicomUid());
  seg->getSeries().setSeriesNumber("1");
  seg->getSeries().setSeriesDescription("Segmentation");
  seg->getSOPCommon().setSOPInstanceUID(NewDicomUid());

  // The frames share their orientation and voxel size.
  const auto& direction = mask->GetDirection();
  const auto spacing = mask->GetSpacing();
  // The columns of the direction matrix are the axes: column 0 runs along a row of pixels, column
  // 1 down the rows. An unturned mask gives 1, 0, 0, 0, 1, 0. The slice axis is not written here;
  // the frames' positions carry it.
  FGPlaneOrientationPatient* orientation = FGPlaneOrientationPatient::createMinimal(
      Number(direction[0][0]), Number(direction[1][0]), Number(direction[2][0]), Number(direction[0][1]),
      Number(direction[1][1]), Number(direction[2][1]));
  std::unique_ptr<FGPlaneOrientationPatient> orientationOwner(orientation);
  FGPixelMeasures measures;
  // The distance between rows comes first, which is the y step. Steps of 0.5 in x and 0.7 in y are
  // written as 0.7, then 0.5; swapped, a mask with unequal steps would be stretched.
  measures.setPixelSpacing(Number(spacing[1]) + "\\" + Number(spacing[0]));
  measures.setSliceThickness(Number(std::fabs(spacing[2])));
  measures.setSpacingBetweenSlices(Number(std::fabs(spacing[2])));
  if (!orientation || seg->addForAllFrames(*orientation).bad() || seg->addForAllFrames(measures).bad()) {
    report.error = "the frames' orientation and spacing could not be written";
    return report;
  }
  // Frames are told apart by segment, then by place.
  const std::string dimensions = NewDicomUid();
  // The order of these two calls fixes what positions 0 and 1 of a frame's dimension index values
  // mean: the segment, then the place. Both share one organization UID, as they describe one
  // ordering.
  seg->getDimensions().addDimensionIndex(DCM_ReferencedSegmentNumber, dimensions.c_str(),
                                         DCM_SegmentIdentificationSequence, "ReferencedSegmentNumber");
  seg->getDimensions().addDimensionIndex(DCM_ImagePositionPatient, dimensions.c_str(), DCM_PlanePositionSequence,
                                         "ImagePositionPatient");

  // When `labels` names a label twice, the later entry wins. Entries above the highest label in
  // the mask are never looked up.
  std::map<int, SegmentationLabel> named;
  for (const SegmentationLabel& l : labels)
    named[l.label] = l;
  // Segments are made without gaps, so that a segment's number equals its label. A mask with
  // labels 1 and 3 gets three segments; segment 2 has no frames, but without it label 3 would
  // become segment 2.
  for (int label = 1; label <= highest; ++label) {
    // White and the fallback name hold unless the caller described the label; a description found
    // replaces both, and just an empty name is filled in again.
    SegmentationLabel description{label, SegmentationLabelName(label), {{255, 255, 255}}};
    if (auto found = named.find(label); found != named.end()) {
      description = found->second;
      if (description.name.empty())
        description.name = SegmentationLabelName(label);
    }
    DcmSegment* segment = nullptr;
    status = DcmSegment::create(segment, description.name.c_str(), CodeSequenceMacro("85756007", "SCT", "Tissue"),
                                CodeSequenceMacro("85756007", "SCT", "Tissue"), DcmSegTypes::SAT_MANUAL);
    if (status.bad() || segment == nullptr) {
      report.error = "segment " + std::to_string(label) + " could not be made: " + status.text();
      return report;
    }
    double L = 0, a = 0, b = 0;
    IODCIELabUtil::rgb2DicomLab(L, a, b, description.colour[0] / 255.0, description.colour[1] / 255.0,
                                description.colour[2] / 255.0);
    // The conversion already gives values on the scale of 0 to 65535. They are clamped before the
    // cast, as a result that rounded to 65536 would wrap to 0 and turn the brightest value into
    // the darkest.
    auto code = [](double v) { return static_cast<Uint16>(std::lround(std::clamp(v, 0.0, 65535.0))); };
    segment->setRecommendedDisplayCIELabValue(code(L), code(a), code(b));
    Uint16 number = 0;
    if (seg->addSegment(segment, number).bad() || number != label) {
      delete segment;
      report.error = "segment " + std::to_string(label) + " could not be added";
      return report;
    }
    ++report.segments;
  }

  // The source images, referred to as one series of the segmentation's study.
  const double tolerance = std::max(1e-4, 0.05 * std::min({spacing[0], spacing[1], spacing[2]}));
  IODReferences references;
  // Every source image is listed, whether or not a frame turns out to lie on it.
  for (const SourceImage& image : series.images)
    references.add(new IODImageReference(series.patientId.c_str(), series.study.c_str(), series.series.c_str(),
                                         image.sopInstance.c_str(), image.sopClass.c_str()));
  if (references.size() > 0)
    seg->getCommonInstanceReference().addReferences(references, series.study.c_str());
  // A multi-frame source is one image for all frames: each refers to it whole.
  const SourceImage* wholeSource =
      series.images.size() == 1 && series.images.front().frames > 1 ? &series.images.front() : nullptr;

  // The pixel data are packed here, one bit a pixel from the lowest bit up,
  // the frames running on without padding, as the standard has them: the
  // toolkit's own packing puts some frames of sizes that are no multiple of 8
  // in the wrong bits.
  std::vector<Uint8> frame(plane);
  std::vector<Uint8> bits;
  // Runs on over all frames and is never set back, because a frame may begin in the middle of a
  // byte.
  size_t bit = 0;
  // The order of these loops is the order of the frames. The bits are appended in the same turn as
  // addFrame, so the packed data and the frame descriptions stay in step; a frame skipped must be
  // skipped for both.
  for (int label = 1; label <= highest; ++label) {
    for (size_t z = 0; z < sz; ++z) {
      if (!onSlice[label][z])
        continue;
      const unsigned char* slice = voxels + z * plane;
      // addFrame takes one byte a pixel, 0 or 1, whatever the label's number; the label goes along
      // as the segment number.
      for (size_t i = 0; i < plane; ++i)
        frame[i] = slice[i] == label ? 1 : 0;
      // Counted from the region's own start index, which need not be 0. The point found is the
      // centre of the slice's first voxel, which is what a DICOM image position means.
      DicomLabels::IndexType index = region.GetIndex();
      index[2] += static_cast<itk::IndexValueType>(z);
      DicomLabels::PointType corner;
      mask->TransformIndexToPhysicalPoint(index, corner);
      const std::array<double, 3> position{{corner[0], corner[1], corner[2]}};
      std::unique_ptr<FGPlanePosPatient> place(
          FGPlanePosPatient::createMinimal(Number(position[0]), Number(position[1]), Number(position[2])));
      FGFrameContent frameContent;
      // Index values count from 1, hence z + 1: label 2 on slice z = 3 is written as 2, 4. The
      // positions 0 and 1 follow the order in which the dimensions were added.
      frameContent.setDimensionIndexValues(static_cast<Uint32>(label), 0);
      frameContent.setDimensionIndexValues(static_cast<Uint32>(z + 1), 1);
      // Holds bare pointers: the objects behind them belong to this turn of the loop and must live
      // until addFrame has returned.
      OFVector<FGBase*> groups;
      groups.push_back(place.get());
      groups.push_back(&frameContent);
      std::unique_ptr<FGDerivationImage> derivation;
      const SourceImage* image =
          wholeSource != nullptr ? wholeSource
                                 : ImageAt(series, position, static_cast<long>(sy), static_cast<long>(sx), tolerance);
      // A frame without a matching image is no error; it goes in without a derivation and is not
      // counted in `referencedFrames`.
      if (image != nullptr) {
        ImageSOPInstanceReferenceMacro reference;
        reference.setReferencedSOPClassUID(image->sopClass.c_str());
        reference.setReferencedSOPInstanceUID(image->sopInstance.c_str());
        OFVector<ImageSOPInstanceReferenceMacro> derivedFrom;
        derivedFrom.push_back(reference);
        derivation.reset(DcmSegmentation::createDerivationImageFG(derivedFrom, "Label mask drawn on the image"));
        if (derivation) {
          groups.push_back(derivation.get());
          ++report.referencedFrames;
        }
      }
      // `place` may be null although it is already in `groups`, so it is tested before addFrame
      // gets the list.
      if (!place || seg->addFrame(frame.data(), static_cast<Uint16>(label), groups).bad()) {
        report.error = "frame " + std::to_string(report.frames + 1) + " could not be added";
        return report;
      }
      // Grows to the bytes needed so far, rounded up, with new bytes zero so that only set pixels
      // need writing. Frames of 3 x 3 pixels: the first takes bits 0 to 8 and 2 bytes, the second
      // starts at bit 9, which is bit 1 of byte 1, and makes it 3 bytes.
      bits.resize((bit + plane + 7) / 8, 0);
      for (size_t i = 0; i < plane; ++i, ++bit)
        if (frame[i] != 0)
          bits[bit / 8] = static_cast<Uint8>(bits[bit / 8] | (1u << (bit % 8)));
      ++report.frames;
    }
  }

  DcmFileFormat file;
  // Must come before the pixel data is put in: it writes the toolkit's own packing, which the bits
  // packed above then replace.
  status = seg->writeDataset(*file.getDataset());
  if (status.bad()) {
    report.error = std::string("the segmentation could not be written: ") + status.text();
    return report;
  }
  // A DICOM value has an even length, so 3 bytes are padded to 4. The painter accepts the extra
  // byte, as it asks just for enough.
  if (bits.size() % 2 != 0)
    bits.push_back(0);
  status =
      file.getDataset()->putAndInsertUint8Array(DCM_PixelData, bits.data(), static_cast<unsigned long>(bits.size()));
  // Saved uncompressed, so the packed bits reach the file as they are. `status` carries a failure
  // of either step to the one check below.
  if (status.good())
    status = file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
  if (status.bad()) {
    report.error = std::string("the file could not be written: ") + status.text();
    return report;
  }
  return report;
}

// Decides by the SOP class alone. A file that cannot be read and one without a class both give
// false, so the answer does not tell why.
bool IsDicomSegmentation(const std::string& path)
{
  DcmFileFormat file;
  if (LoadHeader(file, path).bad())
    return false;
  OFString sopClass;
  file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
  return sopClass == UID_SegmentationStorage;
}

namespace {

void ProbeJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  out.Value<char>(IsDicomSegmentation(path) ? 1 : 0);
}

void FilesJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  const std::string folder = args.Text();
  progress = 0;
  out.Texts(SegmentationFilesIn(folder));
}

// The grid's geometry comes with the request; the painted voxels go back
// through the block when the caller sent one that holds them, else with the answer.
void PaintJob(RequestArgs& args, ChildStream& out, SharedBlock& block, std::atomic<long>& progress)
{
  // The arguments are taken in the order in which PaintDicomSegmentationInReader adds them: the
  // path, then for each axis its size, origin, spacing and row of the direction matrix.
  const std::string path = args.Text();
  DicomLabels::SizeType size;
  DicomLabels::PointType origin;
  DicomLabels::SpacingType spacing;
  DicomLabels::DirectionType direction;
  for (unsigned d = 0; d < 3; ++d) {
    size[d] = static_cast<DicomLabels::SizeValueType>(args.Value<uint64_t>());
    origin[d] = args.Value<double>();
    spacing[d] = args.Value<double>();
    for (unsigned e = 0; e < 3; ++e)
      direction[d][e] = args.Value<double>();
  }
  progress = 0;
  auto grid = DicomLabels::New();
  grid->SetRegions(DicomLabels::RegionType(size));
  grid->SetOrigin(origin);
  grid->SetSpacing(spacing);
  grid->SetDirection(direction);
  grid->Allocate(true);
  SegmentationReadReport report;
  const bool painted = PaintDicomSegmentation(path, grid.GetPointer(), report);
  // The report goes out even when painting failed, as it holds the reason. The voxels follow only
  // after a success, and the collector stops reading at the same point.
  out.Value<char>(painted ? 1 : 0);
  out.Text(report.error);
  out.Text(report.frameOfReference);
  out.Value<uint64_t>(report.segments.size());
  for (const SegmentationLabel& segment : report.segments) {
    out.Value<int64_t>(segment.label);
    out.Text(segment.name);
    out.Value(segment.colour);
  }
  // These four counts carry no names, so their order here must be that of the collector's list.
  for (const size_t count : {report.paintedVoxels, report.outsideVoxels, report.overlappingVoxels,
                             report.unnumberedSegments})
    out.Value<uint64_t>(count);
  if (!painted)
    return;
  // A voxel is one byte, so this count is the number of bytes as well.
  const size_t voxels = grid->GetLargestPossibleRegion().GetNumberOfPixels();
  const bool inBlock = block.Valid() && block.Put(grid->GetBufferPointer(), voxels);
  out.Value<char>(inBlock ? 1 : 0);
  if (!inBlock)
    out.Bytes(grid->GetBufferPointer(), voxels);
}

}  // namespace

// Two kinds of failure come back apart: `failure` tells of a reader that died or gave a broken
// answer, `report.error` of a file that the reader read and refused.
bool PaintDicomSegmentationInReader(const std::string& path, DicomLabels* grid, SegmentationReadReport& report,
                                    ChildFailure& failure)
{
  report = SegmentationReadReport();
  failure = ChildFailure();
  if (grid == nullptr || grid->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    report.error = "there is no grid to paint the segmentation onto";
    return false;
  }
  ReaderRequest request("dicom-segmentation-paint");
  request.Text(path);
  for (unsigned d = 0; d < 3; ++d) {
    request.Value<uint64_t>(grid->GetLargestPossibleRegion().GetSize(d));
    request.Value<double>(grid->GetOrigin()[d]);
    request.Value<double>(grid->GetSpacing()[d]);
    for (unsigned e = 0; e < 3; ++e)
      request.Value<double>(grid->GetDirection()[d][e]);
  }
  const size_t voxels = grid->GetLargestPossibleRegion().GetNumberOfPixels();
  const SharedBlock block;
  // Taken apart from `grid`, so that a read that breaks off leaves it as it was.
  std::vector<unsigned char> painted;
  char read = 0;
  SegmentationReadReport got;
  auto collect = [&](ParentStream& in) {
    uint64_t segments = 0;
    if (!in.Value(read) || !in.Text(got.error) || !in.Text(got.frameOfReference) || !in.Value(segments))
      return false;
    for (uint64_t n = 0; n < segments; ++n) {
      int64_t label = 0;
      SegmentationLabel segment;
      if (!in.Value(label) || !in.Text(segment.name) || !in.Value(segment.colour))
        return false;
      segment.label = static_cast<int>(label);
      got.segments.push_back(std::move(segment));
    }
    for (size_t* count : {&got.paintedVoxels, &got.outsideVoxels, &got.overlappingVoxels, &got.unnumberedSegments}) {
      uint64_t value = 0;
      if (!in.Value(value))
        return false;
      *count = static_cast<size_t>(value);
    }
    // A refusal is a complete answer, so this is true; false would make it count as a broken one
    // and lose the reason in `got.error`.
    if (read != 1)
      return true;
    char inBlock = 0;
    if (!in.Value(inBlock))
      return false;
    painted.resize(voxels);
    return inBlock == 1 ? block.Take(painted.data(), voxels) : in.Bytes(painted.data(), voxels);
  };
  if (!RunInReader(request, block.Valid() ? &block : nullptr, collect, {path},
                   ChildReader{"DICOM reader", "the DICOM Segmentation"}, failure))
    return false;
  // Handed over only once the whole answer has arrived, so a broken answer leaves the caller an
  // empty report and not half of one.
  report = std::move(got);
  if (read != 1)
    return false;
  std::copy(painted.begin(), painted.end(), grid->GetBufferPointer());
  return true;
}

bool SegmentationFilesInReader(const std::string& folder, std::vector<std::string>& files, ChildFailure& failure)
{
  files.clear();
  failure = ChildFailure();
  // Filled apart from `files`, which stays empty when the answer breaks off.
  std::vector<std::string> found;
  auto collect = [&](ParentStream& in) {
    uint64_t count = 0;
    if (!in.Value(count))
      return false;
    for (uint64_t i = 0; i < count; ++i) {
      std::string path;
      if (!in.Text(path))
        return false;
      found.push_back(std::move(path));
    }
    return true;
  };
  ReaderRequest request("dicom-segmentation-files");
  request.Text(folder);
  if (!RunInReader(request, nullptr, collect, {"the folder " + folder},
                   ChildReader{"DICOM reader", "the DICOM Segmentation"}, failure))
    return false;
  files = std::move(found);
  return true;
}

// False means either that the file is no segmentation or that the reader failed; a caller who must
// know which has to look at `failure`.
bool IsDicomSegmentationInReader(const std::string& path, ChildFailure& failure)
{
  failure = ChildFailure();
  char is = 0;
  ReaderRequest request("dicom-segmentation-probe");
  request.Text(path);
  return RunInReader(request, nullptr, [&](ParentStream& in) { return in.Value(is); }, {path},
                     ChildReader{"DICOM reader", "the DICOM Segmentation"}, failure) &&
         is == 1;
}

// The names are the contract with the requests above: a ReaderRequest finds its job by the same
// string.
std::vector<ReaderJobEntry> SegmentationReaderJobs()
{
  return {{"dicom-segmentation-probe", &ProbeJob}, {"dicom-segmentation-paint", &PaintJob},
          {"dicom-segmentation-files", &FilesJob}};
}

// Looks at the folder itself, not at its subfolders. A folder that cannot be opened gives an empty
// list.
std::vector<std::string> SegmentationFilesIn(const std::string& folder)
{
  std::vector<std::string> found;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    if (!entry.is_regular_file(failed))
      continue;
    // Other files are told apart by their first bytes, before the toolkit parses them.
    char head[132] = {};
    std::ifstream in(entry.path(), std::ios::binary);
    // A DICOM file has 128 bytes of preamble and then "DICM". A file shorter than 132 bytes fails
    // the read and is passed over, as is DICOM data stored without that preamble.
    if (!in.read(head, sizeof head) || std::string(head + 128, 4) != "DICM")
      continue;
    if (IsDicomSegmentation(entry.path().string()))
      found.push_back(entry.path().string());
  }
  // The file system lists entries in no set order; sorting gives the same list each time.
  std::sort(found.begin(), found.end());
  return found;
}

// Clears the grid and paints each frame's set pixels into the nearest voxels as their segment
// number. The grid is untouched until the checks on the file as a whole have passed; a frame
// refused after that leaves it cleared or partly painted, which is why the reader job paints a
// grid of its own.
bool PaintDicomSegmentation(const std::string& path, DicomLabels* grid, SegmentationReadReport& report)
{
  report = SegmentationReadReport();
  if (grid == nullptr || grid->GetLargestPossibleRegion().GetNumberOfPixels() == 0) {
    report.error = "there is no grid to paint the segmentation onto";
    return false;
  }
  if (!IsDicomSegmentation(path)) {
    report.error = path + " is no DICOM Segmentation";
    return false;
  }
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad()) {
    report.error = "cannot read " + path;
    return false;
  }
  DcmDataset& data = *file.getDataset();
  // The frames are taken from the pixel data as the standard packs them (see the writer).
  std::vector<Uint8> pixelData;
  {
    const Uint8* bytes = nullptr;
    unsigned long length = 0;
    if (data.findAndGetUint8Array(DCM_PixelData, bytes, &length).bad() || bytes == nullptr) {
      report.error = path + " holds no pixel data";
      return false;
    }
    // Copied because `bytes` points into storage that the dataset owns.
    pixelData.assign(bytes, bytes + length);
  }
  Uint16 rows = 0, columns = 0, maximum = 1;
  data.findAndGetUint16(DCM_Rows, rows);
  data.findAndGetUint16(DCM_Columns, columns);
  data.findAndGetUint16(DCM_MaximumFractionalValue, maximum);
  // With a maximum of 0 the test for fractional pixels, twice the value against the maximum, would
  // hold for every pixel, empty ones included.
  maximum = std::max<Uint16>(maximum, 1);
  DcmSegmentation* loaded = nullptr;
  const OFCondition status = DcmSegmentation::loadDataset(data, loaded);
  std::unique_ptr<DcmSegmentation, SegmentationDeleter> seg(loaded);
  if (status.bad() || !seg) {
    report.error = std::string("cannot read the segmentation ") + path + ": " + status.text();
    return false;
  }
  OFString frameOfReference;
  seg->getFrameOfReference().getFrameOfReferenceUID(frameOfReference);
  report.frameOfReference = frameOfReference.c_str();

  const size_t segments = seg->getNumberOfSegments();
  // Segments count from 1, and their number becomes the label.
  for (size_t n = 1; n <= segments; ++n) {
    DcmSegment* segment = seg->getSegment(n);
    if (segment == nullptr)
      continue;
    SegmentationLabel description;
    description.label = static_cast<int>(n);
    OFString name;
    segment->getSegmentLabel(name);
    description.name = name.c_str();
    Uint16 L = 0, a = 0, b = 0;
    // A segment without a colour keeps the one a new SegmentationLabel starts with.
    if (segment->getRecommendedDisplayCIELabValue(L, a, b).good()) {
      double R = 1, G = 1, B = 1;
      IODCIELabUtil::dicomLab2RGB(R, G, B, L, a, b);
      // Some Lab colours lie outside what RGB can show, so the clamp comes first: 1.02 would give
      // 260, which wraps to 4 in a byte.
      auto byte = [](double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      description.colour = {{byte(R), byte(G), byte(B)}};
    }
    report.segments.push_back(description);
    // Such a segment is still listed in the report, but its number does not fit a one-byte voxel
    // and its frames are passed over below.
    if (n > 255)
      ++report.unnumberedSegments;
  }

  if (rows == 0 || columns == 0) {
    report.error = path + " gives no frame size";
    return false;
  }
  const bool fractional = seg->getSegmentationType() == DcmSegTypes::ST_FRACTIONAL;
  const size_t count = static_cast<size_t>(rows) * columns;
  const size_t frames = seg->getNumberOfFrames();
  // A fractional pixel takes a byte, a binary one a bit, with just the end of the data rounded up
  // to a byte. Three frames of 10 x 10 pixels need 300 bytes or 38.
  const size_t needed = fractional ? frames * count : (frames * count + 7) / 8;
  // Without this check pixelSet would read past the end of the data. More bytes than needed are
  // accepted, as the data may be padded.
  if (pixelData.size() < needed) {
    report.error = path + " holds fewer pixels than its frames";
    return false;
  }

  grid->FillBuffer(0);
  const auto region = grid->GetLargestPossibleRegion();
  unsigned char* voxels = grid->GetBufferPointer();
  FGInterface& groups = seg->getFunctionalGroups();
  for (size_t k = 0; k < frames; ++k) {
    const Uint32 f = static_cast<Uint32>(k);
    // The lookup finds a group whether it is shared by the frames, as the writer stores
    // orientation and spacing, or a frame's own. A missing group gives null, which the check below
    // refuses.
    auto* place = dynamic_cast<FGPlanePosPatient*>(groups.get(f, DcmFGTypes::EFG_PLANEPOSPATIENT));
    auto* orientation = dynamic_cast<FGPlaneOrientationPatient*>(groups.get(f, DcmFGTypes::EFG_PLANEORIENTPATIENT));
    auto* measures = dynamic_cast<FGPixelMeasures*>(groups.get(f, DcmFGTypes::EFG_PIXELMEASURES));
    auto* identification = dynamic_cast<FGSegmentation*>(groups.get(f, DcmFGTypes::EFG_SEGMENTATION));
    Float64 p[3], o[6], rowStep = 0, columnStep = 0;
    Uint16 number = 0;
    if (place == nullptr || place->getImagePositionPatient(p[0], p[1], p[2]).bad() || orientation == nullptr ||
        orientation->getImageOrientationPatient(o[0], o[1], o[2], o[3], o[4], o[5]).bad() || measures == nullptr ||
        measures->getPixelSpacing(rowStep, 0).bad() || measures->getPixelSpacing(columnStep, 1).bad() ||
        identification == nullptr || identification->getReferencedSegmentNumber(number).bad()) {
      report.error = "frame " + std::to_string(k + 1) + " of " + path +
                     " lacks its position, orientation, pixel spacing or segment number";
      return false;
    }
    auto pixelSet = [&](size_t i) {
      const size_t at = k * count + i;
      // A fractional pixel counts from half the maximum up: with 255, 128 is set (256 >= 255) and
      // 127 is not (254). Binary pixels are read lowest bit first, as the writer packs them: pixel
      // 9 is bit 1 of byte 1.
      return fractional ? 2u * pixelData[at] >= maximum : ((pixelData[at / 8] >> (at % 8)) & 1u) != 0;
    };
    // These numbers have no label in a one-byte grid, where 0 means empty. The frame adds nothing
    // to the voxel counts.
    if (number == 0 || number > 255)
      continue;
    const unsigned char label = static_cast<unsigned char>(number);
    // Pixel spacing is the distance between rows, then between columns.
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < columns; ++c) {
        if (!pixelSet(r * columns + c))
          continue;
        DicomLabels::PointType point;
        // o[0] to o[2] point along a row and go with the distance between columns; o[3] to o[5]
        // point down the rows and go with the distance between rows. In an unturned frame at the
        // origin with rows 0.7 and columns 0.5 apart, r = 2 and c = 4 give the point (2, 1.4, 0).
        for (unsigned d = 0; d < 3; ++d)
          point[d] = p[d] + c * columnStep * o[d] + r * rowStep * o[3 + d];
        // Rounds to the nearest voxel, so several pixels of a finer segmentation can land in the
        // same one.
        const auto index = grid->TransformPhysicalPointToIndex(point);
        if (!region.IsInside(index)) {
          // Counts pixels of the segmentation, not voxels, since there is no voxel to count out
          // there.
          ++report.outsideVoxels;
          continue;
        }
        unsigned char& voxel = voxels[grid->ComputeOffset(index)];
        // A voxel counts as painted once, on its first hit. A later hit by the same label counts
        // as nothing, and one by another label as an overlap, each time it happens.
        if (voxel == 0)
          ++report.paintedVoxels;
        else if (voxel != label)
          ++report.overlappingVoxels;
        // The higher number wins whatever the order of the frames: 5 over 2 and 2 over 5 both
        // leave 5.
        voxel = std::max(voxel, label);
      }
  }
  // The voxels were written through a bare pointer, which ITK does not notice; this tells filters
  // downstream that the image has changed.
  grid->Modified();
  return true;
}
