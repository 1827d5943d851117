#include "DicomAssembly.h"

#include "TextNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

std::vector<std::string> ArrangeFramesAsSlices(DicomRead& read, const DicomFrameGeometry& geometry)
{
  const DicomFramePlan plan = PlanDicomFrames(geometry);
  DicomVolume* volume = read.volume;
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  if (!plan.slices || plan.order.size() != size[2])
    return {};
  if (!std::is_sorted(plan.order.begin(), plan.order.end())) {
    // Slice k takes frame order[k]: each cycle of those moves is followed
    // with one slice held aside, so the frames are never held twice.
    const size_t sliceVoxels = size[0] * size[1];
    float* voxels = volume->GetBufferPointer();
    std::vector<float> held(sliceVoxels);
    std::vector<bool> placed(plan.order.size(), false);
    for (size_t start = 0; start < plan.order.size(); ++start) {
      if (placed[start])
        continue;
      std::memcpy(held.data(), voxels + start * sliceVoxels, sliceVoxels * sizeof(float));
      size_t k = start;
      for (size_t from = plan.order[k]; from != start; k = from, from = plan.order[k]) {
        std::memcpy(voxels + k * sliceVoxels, voxels + from * sliceVoxels, sliceVoxels * sizeof(float));
        placed[k] = true;
      }
      std::memcpy(voxels + k * sliceVoxels, held.data(), sliceVoxels * sizeof(float));
      placed[k] = true;
    }
  }
  volume->SetOrigin(plan.origin.data());
  auto direction = volume->GetDirection();
  for (unsigned r = 0; r < 3; ++r)
    direction[r][2] = plan.normal[r];
  volume->SetDirection(direction);
  read.scan.frameSpacing = static_cast<float>(plan.spacing);
  return plan.lines;
}

namespace {

// A tag's text without the padding (space or NUL) DICOM adds to even lengths; empty without the tag.
std::string TrimmedTag(const DicomRead& read, const char* key)
{
  std::string text;
  if (const std::string* value = FindDicomTag(read.lastTags, key))
    text = *value;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  return text;
}

}  // namespace

StoredType DicomStoredType(const DicomTextTags& tags)
{
  auto number = [&tags](const char* key, double otherwise) {
    const std::string* text = FindDicomTag(tags, key);
    if (text == nullptr)
      return otherwise;
    size_t used = 0;
    const double value = ReadDecimal(*text, used);
    return used > 0 ? value : otherwise;
  };
  const double intercept = number("0028|1052", 0);
  if (number("0028|1053", 1) != 1 || std::floor(intercept) != intercept || DoseGridScaling(tags) != 1.0 ||
      number("0028|0002", 1) != 1)
    return StoredType::Unknown;
  // A whole intercept (a CT's -1024) shifts whole numbers: they are signed
  // numbers of the stored width, as those modalities give them.
  const bool signedValues = number("0028|0103", 0) == 1 || intercept != 0;
  switch (static_cast<int>(number("0028|0100", 0))) {
  case 8: return signedValues ? (intercept != 0 ? StoredType::Int16 : StoredType::Int8) : StoredType::UInt8;
  case 16: return signedValues ? StoredType::Int16 : StoredType::UInt16;
  case 32: return signedValues ? StoredType::Int32 : StoredType::UInt32;
  default: return StoredType::Unknown;
  }
}

bool AssembleDicomVolumes(DicomRead& read, DicomReadKind kind, const DicomFrameGeometry* frames, DicomVolumes& out,
                          std::vector<std::string>& lines)
{
  auto say = [&lines](const std::vector<std::string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
  out.frameOfReference = TrimmedTag(read, "0020|0052");
  out.study = TrimmedTag(read, "0020|000d");
  out.modality = TrimmedTag(read, "0008|0060");
  out.patientAndStudy = PatientAndStudyOf(read.lastTags);
  out.storedType = DicomStoredType(read.lastTags);
  DicomFrameCounts counts;
  if (kind != DicomReadKind::Mask) {
    counts = ReadFrameCounts(read.lastTags);
    say(counts.lines);
    const DicomFrameTiming timing = ReadFrameTiming(read.lastTags, counts.cardiac);
    say(timing.lines);
    out.framesPerSecond = timing.framesPerSecond;
  }

  if (frames != nullptr) {
    say(ArrangeFramesAsSlices(read, *frames));
    // Enhanced files keep their pixel measures in the functional groups only.
    if (!frames->groupPixelSpacing.empty())
      read.lastTags["0028|0030"] = frames->groupPixelSpacing;
    if (!frames->groupSliceThickness.empty())
      read.lastTags["0018|0050"] = frames->groupSliceThickness;
  }
  const DicomSpacing spacing = ChooseDicomSpacing(read.lastTags, &read.scan, kind);
  say(spacing.lines);
  const double s[3] = {spacing.x, spacing.y, spacing.z};
  const DicomFileGrid& file = read.fileGrid;
  if (file.turned) {
    // The spacing is that of the files' axes: the turned volume takes it, and
    // the origin it gives, as the volume would if it were turned now. The
    // reader turns no series whose slices are time points.
    auto header = itk::ImageBase<3>::New();
    header->SetRegions(itk::ImageBase<3>::RegionType(file.size));
    header->SetSpacing(s);
    header->SetOrigin(file.origin);
    header->SetDirection(file.direction);
    out.grid = SourceGridOf<3>(header.GetPointer());
    read.volume->SetSpacing(out.grid.correctedSpacing.data());
    read.volume->SetOrigin(out.grid.correctedOrigin.data());
    out.oriented = true;
    out.volume = read.volume;
    return true;
  }
  read.volume->SetSpacing(s);

  const size_t slices = read.volume->GetLargestPossibleRegion().GetSize(2);
  const bool slicesApart = read.scan.frameSpacing > 0;
  const int timePoints = kind == DicomReadKind::Mask || slicesApart ? 0 : DicomTimePoints(counts, slices, kind);
  if (timePoints == 0) {
    out.volume = read.volume;
    return true;
  }
  lines.push_back("Loading " + std::to_string(timePoints) + " timeframes");
  // The series takes the read's voxels over.
  const DicomVolume::PointType origin = read.volume->GetOrigin();
  out.series = SplitIntoTimePoints(std::move(read.volume), timePoints, spacing);
  try {
    out.volume = FirstTimePoint(out.series);
  } catch (const itk::ExceptionObject& e) {
    std::ostringstream text;
    text << "Error extracting the 3D image: " << e;
    lines.push_back(text.str());
    return false;
  }
  const double ts[3] = {spacing.x, spacing.y, spacing.zTimeSeries};
  out.volume->SetOrigin(origin);
  out.volume->SetSpacing(ts);
  return true;
}
