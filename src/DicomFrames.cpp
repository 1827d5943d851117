#include "DicomFrames.h"

#include "ChildProcess.h"
#include "DicomText.h"

#include <exception>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Converters that lose the VRs of a file read in implicit VR write its
// entries as UN in an explicit VR file (an RLE dose grid's position, offsets
// and storage class, say). The toolkit's own readers take such entries by the
// dictionary, as other tools do; the program's reads with the DICOM library
// take them so too, in this process and in the reader.
const bool kUnknownEntriesTakenByTheDictionary = [] {
  dcmEnableUnknownVRConversion.set(OFTrue);
  return true;
}();

using Vector = std::array<double, 3>;

Vector Cross(const Vector& a, const Vector& b)
{
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}

double Dot(const Vector& a, const Vector& b)
{
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool ReadValues(DcmItem* item, const DcmTagKey& tag, std::vector<double>& values)
{
  values.clear();
  DcmElement* element = nullptr;
  if (item == nullptr || item->findAndGetElement(tag, element).bad() || element == nullptr)
    return false;
  for (unsigned long i = 0; i < element->getVM(); ++i) {
    Float64 v = 0;
    if (element->getFloat64(v, i).bad() || !std::isfinite(v))
      return false;
    values.push_back(v);
  }
  return !values.empty();
}

// The item of a functional group macro (Pixel Measures, Plane Orientation)
// that all frames share, else the one of the first frame; null when neither exists.
DcmItem* FunctionalGroup(DcmDataset* data, const DcmTagKey& macro)
{
  for (const DcmTagKey& groups : {DCM_SharedFunctionalGroupsSequence, DCM_PerFrameFunctionalGroupsSequence}) {
    DcmItem* first = nullptr;
    DcmItem* item = nullptr;
    if (data->findAndGetSequenceItem(groups, first, 0).good() && first != nullptr &&
        first->findAndGetSequenceItem(macro, item, 0).good() && item != nullptr)
      return item;
  }
  return nullptr;
}

std::string TextOf(DcmItem* item, const DcmTagKey& tag)
{
  OFString text;
  if (item == nullptr || item->findAndGetOFStringArray(tag, text).bad())
    return "";
  return text.c_str();
}

}  // namespace

DicomFrameGeometry ReadDicomFrameGeometry(const std::string& path)
{
  DicomFrameGeometry geometry;
  DcmFileFormat file;
  // Values longer than 4 KiB (the voxels) stay on disk.
  if (file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad())
    return geometry;
  DcmDataset* data = file.getDataset();
  Sint32 frames = 1;
  if (data->findAndGetSint32(DCM_NumberOfFrames, frames).bad())
    frames = 1;
  if (TextOf(data, DCM_PixelSpacing).empty())
    geometry.groupPixelSpacing = TextOf(FunctionalGroup(data, DCM_PixelMeasuresSequence), DCM_PixelSpacing);
  if (TextOf(data, DCM_SliceThickness).empty())
    geometry.groupSliceThickness = TextOf(FunctionalGroup(data, DCM_PixelMeasuresSequence), DCM_SliceThickness);
  if (frames < 2)
    return geometry;

  std::vector<double> values;
  if ((ReadValues(data, DCM_ImageOrientationPatient, values) ||
       ReadValues(FunctionalGroup(data, DCM_PlaneOrientationSequence), DCM_ImageOrientationPatient, values)) &&
      values.size() == 6) {
    geometry.row = {{values[0], values[1], values[2]}};
    geometry.column = {{values[3], values[4], values[5]}};
  }

  DcmSequenceOfItems* perFrame = nullptr;
  if (data->findAndGetSequence(DCM_PerFrameFunctionalGroupsSequence, perFrame).good() && perFrame != nullptr &&
      perFrame->card() == static_cast<unsigned long>(frames)) {
    for (unsigned long f = 0; f < perFrame->card(); ++f) {
      DcmItem* plane = nullptr;
      perFrame->getItem(f)->findAndGetSequenceItem(DCM_PlanePositionSequence, plane, 0);
      if (!ReadValues(plane, DCM_ImagePositionPatient, values) || values.size() != 3) {
        geometry.positions.clear();
        break;
      }
      geometry.positions.push_back({{values[0], values[1], values[2]}});
    }
    if (!geometry.positions.empty())
      return geometry;
  }

  std::vector<double> offsets;
  if (!ReadValues(data, DCM_ImagePositionPatient, values) || values.size() != 3 ||
      !ReadValues(data, DCM_GridFrameOffsetVector, offsets) || offsets.size() != static_cast<size_t>(frames))
    return geometry;
  // Offsets starting at 0 are distances from the first frame; otherwise they
  // are the frames' z coordinates, and the first frame lies at the image position.
  const double start = offsets[0];
  const Vector normal = Cross(geometry.row, geometry.column);
  for (double offset : offsets) {
    const double d = offset - start;
    geometry.positions.push_back({{values[0] + d * normal[0], values[1] + d * normal[1], values[2] + d * normal[2]}});
  }
  return geometry;
}

DicomFramePlan PlanDicomFrames(const DicomFrameGeometry& geometry)
{
  DicomFramePlan plan;
  const size_t n = geometry.positions.size();
  if (n < 2)
    return plan;
  plan.normal = Cross(geometry.row, geometry.column);
  const double length = std::sqrt(Dot(plan.normal, plan.normal));
  if (!(length > 0))
    return plan;
  for (double& c : plan.normal)
    c /= length;

  std::vector<double> place(n);
  for (size_t i = 0; i < n; ++i)
    place[i] = Dot(geometry.positions[i], plan.normal);
  plan.order.resize(n);
  std::iota(plan.order.begin(), plan.order.end(), size_t{0});
  std::stable_sort(plan.order.begin(), plan.order.end(), [&](size_t a, size_t b) { return place[a] < place[b]; });
  // Places closer than a micrometre are the same place: frames of a cine loop.
  constexpr double samePlace = 1e-3;
  double smallest = HUGE_VAL, largest = 0;
  for (size_t i = 1; i < n; ++i) {
    const double step = place[plan.order[i]] - place[plan.order[i - 1]];
    smallest = std::min(smallest, step);
    largest = std::max(largest, step);
  }
  if (smallest < samePlace) {
    plan.order.clear();
    return plan;
  }
  plan.slices = true;
  plan.spacing = (place[plan.order[n - 1]] - place[plan.order[0]]) / static_cast<double>(n - 1);
  plan.origin = geometry.positions[plan.order[0]];
  plan.lines.push_back("The " + std::to_string(n) + " frames are slices " + DicomNumberText(plan.spacing) +
                       " apart");
  if (largest - smallest > samePlace)
    plan.lines.push_back("The frames are not evenly spaced (" + DicomNumberText(smallest) + " to " +
                         DicomNumberText(largest) + "); their mean spacing is used");
  return plan;
}

bool IsColourDicomFileHere(const std::string& path)
{
  DcmFileFormat file;
  if (file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad())
    return false;
  Uint16 samples = 1;
  return file.getDataset()->findAndGetUint16(DCM_SamplesPerPixel, samples).good() && samples == 3;
}

namespace {

void ColourJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  // A file the toolkit throws on is no colour file; the image read says why it cannot be opened.
  bool colour = false;
  try {
    colour = IsColourDicomFileHere(path);
  } catch (const std::exception&) {
  }
  out.Value<char>(colour ? 1 : 0);
}

}  // namespace

bool IsColourDicomFile(const std::string& path, ChildFailure* failure)
{
  char colour = 0;
  ReaderRequest request("dicom-colour");
  request.Text(path);
  ChildFailure failed;
  const bool read = RunInReader(request, nullptr, [&](ParentStream& in) { return in.Value(colour); }, {path},
                                ChildReader{"DICOM reader", "the DICOM data"}, failed);
  if (failure != nullptr)
    *failure = failed;
  return read && colour == 1;
}

std::vector<ReaderJobEntry> DicomFrameReaderJobs()
{
  return {{"dicom-colour", &ColourJob}};
}
