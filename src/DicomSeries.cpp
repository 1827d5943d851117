#include "DicomSeries.h"

#include "DetachedThread.h"
#include "DicomText.h"
#include "FilterAbort.h"
#include "MappedPixels.h"
#include "OrientedPlanes.h"
#include "TextNumbers.h"

#include <itkExtractImageFilter.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <gdcmImageHelper.h>
#include <gdcmReader.h>
#include <gdcmStringFilter.h>
#include <gdcmUIDGenerator.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkImageFileReader.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkImageSeriesReader.h>
#include <itkImageSeriesWriter.h>
#include <itkMetaDataObject.h>
#include <itksys/SystemTools.hxx>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>

itk::SmartPointer<itk::GDCMSeriesFileNames> DicomSeriesFinder(const std::string& folder)
{
  auto finder = itk::GDCMSeriesFileNames::New();
  finder->SetUseSeriesDetails(true);
  finder->AddSeriesRestriction("0008|0021");
  finder->SetInputDirectory(folder);
  return finder;
}

DicomSeriesList ListDicomSeries(itk::GDCMSeriesFileNames& finder)
{
  DicomSeriesList list;
  for (const std::string& uid : finder.GetSeriesUIDs()) {
    list.uids.push_back(uid);
    list.files.push_back(finder.GetFileNames(uid));
  }
  return list;
}

DicomSeriesList FindDicomSeries(const std::string& folder)
{
  return ListDicomSeries(*DicomSeriesFinder(folder));
}

DicomTextTags TextTagsOf(const itk::MetaDataDictionary& dictionary)
{
  DicomTextTags tags;
  for (auto it = dictionary.Begin(); it != dictionary.End(); ++it) {
    const auto* text = dynamic_cast<const itk::MetaDataObject<std::string>*>(it->second.GetPointer());
    if (text != nullptr)
      tags[it->first] = text->GetMetaDataObjectValue();
  }
  return tags;
}

void CopyTextEntries(const itk::MetaDataDictionary& source, itk::MetaDataDictionary& target)
{
  for (const auto& [key, value] : TextTagsOf(source))
    itk::EncapsulateMetaData<std::string>(target, key, value);
}

namespace {

using FileReader = itk::ImageFileReader<DicomVolume>;

DicomTextTags ReadFileTags(const std::string& path, DicomVolume::Pointer* image = nullptr)
{
  auto io = itk::GDCMImageIO::New();
  auto reader = FileReader::New();
  reader->SetFileName(path);
  reader->SetImageIO(io);
  reader->Update();
  if (image != nullptr) {
    *image = reader->GetOutput();
    (*image)->DisconnectPipeline();
  }
  return TextTagsOf(io->GetMetaDataDictionary());
}

}  // namespace

DicomTextTags ReadDicomFileTags(const std::string& path)
{
  // The header is enough: the voxels come with the series read.
  auto io = itk::GDCMImageIO::New();
  io->SetFileName(path);
  io->ReadImageInformation();
  return TextTagsOf(io->GetMetaDataDictionary());
}

DicomVolume::Pointer ReadDicomSeriesVolume(const std::vector<std::string>& files)
{
  auto reader = itk::ImageSeriesReader<DicomVolume>::New();
  reader->SetImageIO(itk::GDCMImageIO::New());
  reader->SetFileNames(files);
  reader->Update();
  DicomVolume::Pointer volume = reader->GetOutput();
  volume->DisconnectPipeline();
  return volume;
}

namespace {

// The toolkit's DICOM reader, telling which file it opens before it opens it.
class WatchedDicomIO : public itk::GDCMImageIO {
public:
  using Self = WatchedDicomIO;
  using Superclass = itk::GDCMImageIO;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);
  itkTypeMacro(WatchedDicomIO, GDCMImageIO);

  std::function<void(const std::string&)> opening;

  void ReadImageInformation() override
  {
    if (opening)
      opening(GetFileName());
    Superclass::ReadImageInformation();
  }
  void Read(void* buffer) override
  {
    if (opening)
      opening(GetFileName());
    Superclass::Read(buffer);
  }

protected:
  WatchedDicomIO() = default;
};

}  // namespace

namespace {

// The toolkit's DICOM reader gives the 32-bit voxels of a big-endian file with
// their two 16-bit halves exchanged (it swaps the bytes of 16-bit words), so
// 1023000 comes out as 2618818575. Those files' voxels are taken again from
// their words, most significant first, with the rescale the reader applies:
// the file's first `count` voxels, at `voxels`.
void MendBigEndianWideVoxels(const std::string& path, const DicomTextTags& tags, float* voxels, size_t count)
{
  const std::string* bits = FindDicomTag(tags, "0028|0100");
  if (bits == nullptr || std::atoi(bits->c_str()) != 32)
    return;
  DcmFileFormat file;
  if (file.loadFile(path.c_str()).bad())
    return;
  DcmDataset* data = file.getDataset();
  if (data->getOriginalXfer() != EXS_BigEndianExplicit)
    return;
  const Uint16* words = nullptr;
  unsigned long wordCount = 0;
  if (data->findAndGetUint16Array(DCM_PixelData, words, &wordCount).bad() || words == nullptr)
    return;
  if (count == 0 || wordCount < 2 * count)
    return;
  Uint16 representation = 0;
  data->findAndGetUint16(DCM_PixelRepresentation, representation);
  Float64 slope = 1, intercept = 0;
  if (data->findAndGetFloat64(DCM_RescaleSlope, slope).bad())
    slope = 1;
  if (data->findAndGetFloat64(DCM_RescaleIntercept, intercept).bad())
    intercept = 0;
  for (size_t i = 0; i < count; ++i) {
    const std::uint32_t value = (std::uint32_t(words[2 * i]) << 16) | words[2 * i + 1];
    const double stored = representation == 1 ? static_cast<double>(static_cast<std::int32_t>(value)) : value;
    voxels[i] = static_cast<float>(stored * slope + intercept);
  }
}

// The same for slices `first` to `first` + `count` of `volume`, which the file gave.
void MendBigEndianWideVoxels(const std::string& path, const DicomTextTags& tags, DicomVolume* volume, size_t first,
                             size_t count)
{
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  const size_t slice = size[0] * size[1];
  const size_t end = std::min<size_t>(size[2], first + count);
  if (end > first)
    MendBigEndianWideVoxels(path, tags, volume->GetBufferPointer() + first * slice, (end - first) * slice);
}

// The doses of `count` voxels at `voxels`, which the file with `tags` gave.
void ScaleDoses(const DicomTextTags& tags, float* voxels, size_t count)
{
  const double scaling = DoseGridScaling(tags);
  if (scaling == 1.0)
    return;
  for (size_t i = 0; i < count; ++i)
    voxels[i] = static_cast<float>(voxels[i] * scaling);
}

}  // namespace

void ScaleDoseSlices(DicomVolume* volume, const DicomTextTags& tags, size_t first, size_t count)
{
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  const size_t slice = size[0] * size[1];
  const size_t end = std::min<size_t>(size[2], first + count);
  if (end > first)
    ScaleDoses(tags, volume->GetBufferPointer() + first * slice, (end - first) * slice);
}

namespace {

// Reads file i, one slice of `sliceSize`, and keeps its text entries in
// tags[i], as the series reader reads each file into its slice. With an
// identity `plan` the file is read into slice i of `volume`'s buffer; with
// another, into a slice of its own, which then goes to its place in
// `volume`, the series turned by `plan` (OrientedPlanes.h). Each file's
// voxels are mended and scaled as the file asks before they go there. The
// files are shared out among `threads` threads (at least one); the error of
// the first file that fails is thrown once all have stopped.
void ReadSlices(const std::vector<std::string>& files, const DicomVolume::SizeType& sliceSize, DicomVolume* volume,
                const OrientationPlan& plan, std::vector<DicomTextTags>& tags,
                const std::function<void(size_t)>& reading, unsigned threads)
{
  const DicomVolume::RegionType sliceRegion(sliceSize);
  const size_t sliceVoxels = sliceRegion.GetNumberOfPixels();
  const std::array<size_t, 3> inSize{{sliceSize[0], sliceSize[1], files.size()}};
  float* buffer = volume->GetBufferPointer();
  auto readFile = [&](size_t i) {
    if (reading)
      reading(i);
    auto io = itk::GDCMImageIO::New();
    auto reader = FileReader::New();
    reader->SetFileName(files[i]);
    reader->SetImageIO(io);
    DicomVolume* slice = reader->GetOutput();
    slice->SetRequestedRegion(sliceRegion);
    slice->UpdateOutputInformation();
    slice->PropagateRequestedRegion();
    if (slice->GetLargestPossibleRegion().GetSize() != sliceSize || slice->GetRequestedRegion().GetSize() != sliceSize)
      itkGenericExceptionMacro(<< "Size mismatch! The size of  " << files[i] << " is "
                               << slice->GetLargestPossibleRegion().GetSize()
                               << " and does not match the required size " << sliceSize << " from file " << files[0]);
    std::unique_ptr<float[]> own(plan.identity ? nullptr : new float[sliceVoxels]);
    float* voxels = plan.identity ? buffer + sliceVoxels * i : own.get();
    slice->GetPixelContainer()->SetImportPointer(voxels, sliceVoxels, false);
    slice->UpdateOutputData();
    tags[i] = TextTagsOf(io->GetMetaDataDictionary());
    MendBigEndianWideVoxels(files[i], tags[i], voxels, sliceVoxels);
    ScaleDoses(tags[i], voxels, sliceVoxels);
    if (!plan.identity)
      PutPlaneInPlace(voxels, inSize, i, buffer, plan);
  };
  // Where the files' slices become the turned volume's rows, neighbouring
  // files write neighbouring voxels: each thread takes a run of files that
  // fills whole cache lines, so that no two threads write into one.
  const size_t run = !plan.identity && plan.order[0] == 2 ? 64 / sizeof(float) : 1;
  ForEachOnThreads((files.size() + run - 1) / run, threads, [&](size_t r) {
    for (size_t i = r * run; i < std::min(files.size(), (r + 1) * run); ++i)
      readFile(i);
  });
}

}  // namespace

double DoseGridScaling(const DicomTextTags& tags)
{
  const std::string* text = FindDicomTag(tags, "3004|000E");
  if (text == nullptr)
    return 1.0;
  size_t used = 0;
  const double scaling = ReadDecimal(*text, used);
  return used > 0 && std::isfinite(scaling) && scaling > 0 ? scaling : 1.0;
}

std::string DoseUnitLine(const DicomTextTags& tags)
{
  const std::string* scaling = FindDicomTag(tags, "3004|000E");
  if (scaling == nullptr || DoseGridScaling(tags) == 1.0)
    return std::string();
  std::string units;
  if (const std::string* text = FindDicomTag(tags, "3004|0002"))
    for (char c : *text)
      if (c != ' ')
        units += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string factor = *scaling;
  while (!factor.empty() && factor.back() == ' ')
    factor.pop_back();
  const std::string unit = units == "GY" ? "doses in Gy" : units == "RELATIVE" ? "doses relative to the reference dose"
                                                                               : "doses";
  return "The values are " + unit + ": the stored numbers times the Dose Grid Scaling " + factor + ".";
}

namespace {

// The series reader takes the geometry from the position and the pixel
// spacing of the first and the last file, and aborts the process on
// numbers that are not finite (or so large that their distance is not).
// A coordinate of a million kilometres is past any scanner's reach.
void RefuseNonFiniteGeometry(const std::string& path)
{
  gdcm::Reader header;
  header.SetFileName(path.c_str());
  const gdcm::Tag pixelData(0x7fe0, 0x0010);
  if (!header.ReadUpToTag(pixelData, {pixelData}))
    return;  // the toolkit's reader tells what is wrong with the file
  gdcm::StringFilter strings;
  strings.SetFile(header.GetFile());
  const gdcm::DataSet& data = header.GetFile().GetDataSet();
  struct Entry {
    gdcm::Tag tag;
    const char* name;
  };
  for (const Entry& entry : {Entry{gdcm::Tag(0x0020, 0x0032), "Image Position (Patient)"},
                             Entry{gdcm::Tag(0x0028, 0x0030), "Pixel Spacing"}}) {
    if (!data.FindDataElement(entry.tag))
      continue;
    std::string text = strings.ToString(entry.tag);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
      text.pop_back();
    for (size_t from = 0; from <= text.size();) {
      const size_t to = std::min(text.find('\\', from), text.size());
      size_t used = 0;
      const double value = ReadDecimal(text.substr(from, to - from), used);
      if (used > 0 && !(std::fabs(value) < 1e12))
        throw std::runtime_error(path + " gives its " + entry.name + " as " + text +
                                 ", which is no usable number: the series cannot be placed.");
      from = to + 1;
    }
  }
}

}  // namespace

DicomRead ReadDicomSeriesFiles(const std::vector<std::string>& files, const std::function<void(size_t)>& reading,
                               const std::function<void*(size_t bytes)>& room, unsigned threads, bool onIdentity)
{
  if (!files.empty()) {
    RefuseNonFiniteGeometry(files.front());
    if (files.size() > 1)
      RefuseNonFiniteGeometry(files.back());
  }
  auto io = WatchedDicomIO::New();
  if (reading) {
    std::unordered_map<std::string, size_t> position;
    for (size_t i = files.size(); i-- > 0;)
      position[files[i]] = i;
    io->opening = [position = std::move(position), &reading](const std::string& name) {
      const auto found = position.find(name);
      if (found != position.end())
        reading(found->second);
    };
  }
  auto reader = itk::ImageSeriesReader<DicomVolume>::New();
  reader->SetImageIO(io);
  reader->SetFileNames(files);
  reader->MetaDataDictionaryArrayUpdateOn();
  DicomRead read;
  // The geometry comes from the series reader, which reads the first and the
  // last file's header for it. A series of single-slice files is then read
  // here, each file once, into its slice and on several threads at a time;
  // other series the series reader reads.
  reader->UpdateOutputInformation();
  DicomVolume* output = reader->GetOutput();
  const DicomVolume::RegionType whole = output->GetLargestPossibleRegion();
  const size_t count = whole.GetNumberOfPixels();
  void* mapping = room && count > 0 ? room(count * sizeof(float)) : nullptr;
  auto takeMapping = [&](DicomVolume* volume) {
    auto voxels = MappedPixelContainer<float>::New();
    voxels->Adopt(mapping, count * sizeof(float), count);
    volume->SetPixelContainer(voxels);
  };
  if (files.size() > 1 && whole.GetSize(2) == files.size()) {
    DicomVolume::SizeType sliceSize = whole.GetSize();
    sliceSize[2] = 1;
    // The series reader read the last file's header last: its entries tell
    // whether the slices are time points, which are split from the slices
    // in their files' order before they are turned.
    OrientationPlan plan;
    if (onIdentity && io->GetFileName() == files.back() &&
        DicomTimePoints(ReadFrameCounts(TextTagsOf(io->GetMetaDataDictionary())), files.size(),
                        DicomReadKind::Series) == 0)
      plan = PlanOrientation(output->GetDirection());
    read.volume = DicomVolume::New();
    if (plan.identity) {
      read.volume->CopyInformation(output);
      read.volume->SetRegions(whole);
    } else {
      // The grid OrientToIdentity turns the series reader's volume onto.
      SetCorrectedGrid<3>(read.volume.GetPointer(), SourceGridOf<3>(output));
      read.fileGrid = {true, whole.GetSize(), output->GetSpacing(), output->GetOrigin(), output->GetDirection()};
    }
    if (mapping != nullptr)
      takeMapping(read.volume);
    else
      read.volume->Allocate();
    if (threads == 0)
      threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    threads = static_cast<unsigned>(std::min<size_t>(threads, files.size()));
    std::vector<DicomTextTags> tags(files.size());
    ReadSlices(files, sliceSize, read.volume, plan, tags, reading, threads);
    // Each file brings its own slice.
    for (size_t i = 0; i < tags.size(); ++i) {
      read.scan.Add(tags[i]);
      read.lastTags = std::move(tags[i]);
    }
    return read;
  }
  // The series reader keeps the entries of every file it reads, so the tags
  // need no read of their own; it reads into a buffer that already has room
  // for the volume.
  if (mapping != nullptr) {
    takeMapping(output);
    reader->ReleaseDataBeforeUpdateFlagOff();
  }
  reader->Update();
  read.volume = reader->GetOutput();
  read.volume->DisconnectPipeline();
  if (files.size() == 1)
    read.frames = ReadDicomFrameGeometry(files[0]);
  const auto* dictionaries = reader->GetMetaDataDictionaryArray();
  if (dictionaries->size() != files.size())
    itkGenericExceptionMacro(<< "The series reader kept the entries of " << dictionaries->size() << " of "
                             << files.size() << " files.");
  // Each file brings its own slices and, for doses, its own scaling.
  const size_t slicesPerFile = read.volume->GetLargestPossibleRegion().GetSize(2) / std::max<size_t>(1, files.size());
  size_t file = 0;
  for (const itk::MetaDataDictionary* dictionary : *dictionaries) {
    read.lastTags = TextTagsOf(*dictionary);
    read.scan.Add(read.lastTags);
    MendBigEndianWideVoxels(files[file], read.lastTags, read.volume, file * slicesPerFile, slicesPerFile);
    ScaleDoseSlices(read.volume, read.lastTags, file++ * slicesPerFile, slicesPerFile);
  }
  return read;
}

DicomRead ReadDicomSingleFile(const std::string& path, const std::function<void*(size_t bytes)>& room)
{
  DicomRead read;
  if (room) {
    // Read into the room offered, so that the voxels are held once.
    auto io = itk::GDCMImageIO::New();
    auto reader = FileReader::New();
    reader->SetFileName(path);
    reader->SetImageIO(io);
    reader->UpdateOutputInformation();
    DicomVolume* output = reader->GetOutput();
    const size_t count = output->GetLargestPossibleRegion().GetNumberOfPixels();
    if (void* mapping = count > 0 ? room(count * sizeof(float)) : nullptr) {
      auto voxels = MappedPixelContainer<float>::New();
      voxels->Adopt(mapping, count * sizeof(float), count);
      output->SetPixelContainer(voxels);
      reader->ReleaseDataBeforeUpdateFlagOff();
    }
    reader->Update();
    read.volume = output;
    read.volume->DisconnectPipeline();
    read.lastTags = TextTagsOf(io->GetMetaDataDictionary());
  } else {
    read.lastTags = ReadFileTags(path, &read.volume);
  }
  read.frames = ReadDicomFrameGeometry(path);
  read.scan.Add(read.lastTags);
  MendBigEndianWideVoxels(path, read.lastTags, read.volume, 0, read.volume->GetLargestPossibleRegion().GetSize(2));
  ScaleDoseSlices(read.volume, read.lastTags, 0, read.volume->GetLargestPossibleRegion().GetSize(2));
  return read;
}

DicomSeries4D::Pointer SplitIntoTimePoints(DicomVolume::Pointer volume, int timePoints, const DicomSpacing& spacing)
{
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  const size_t t = static_cast<size_t>(std::max(1, timePoints));
  const size_t nz = size[2] / t;
  auto series = DicomSeries4D::New();
  DicomSeries4D::SizeType size4;
  size4[0] = size[0];
  size4[1] = size[1];
  size4[2] = nz;
  size4[3] = t;
  series->SetRegions(DicomSeries4D::RegionType(size4));
  const auto origin = volume->GetOrigin();
  const double origin4[4] = {origin[0], origin[1], origin[2], 0.0};
  const double spacing4[4] = {spacing.x, spacing.y, spacing.zTimeSeries, 1.0};
  series->SetOrigin(origin4);
  series->SetSpacing(spacing4);
  // Every time point lies where the volume's slices lie.
  DicomSeries4D::DirectionType direction4;
  direction4.SetIdentity();
  for (unsigned r = 0; r < 3; ++r)
    for (unsigned c = 0; c < 3; ++c)
      direction4[r][c] = volume->GetDirection()[r][c];
  series->SetDirection(direction4);
  const size_t sliceVoxels = size[0] * size[1];
  if (volume->GetReferenceCount() == 1 && volume->GetBufferedRegion() == volume->GetLargestPossibleRegion() &&
      volume->GetBufferPointer() != nullptr) {
    // Nobody else sees the volume: its slices are put in their time
    // points' order where they are, and the series takes over its voxels.
    // Slice tp + k t goes to tp nz + k: the first nz t slices are an nz x t
    // matrix, transposed.
    TransposeBlocksInPlace(volume->GetBufferPointer(), sliceVoxels, nz, t);
    series->SetPixelContainer(volume->GetPixelContainer());
    return series;
  }
  series->Allocate(true);

  const float* in = volume->GetBufferPointer();
  float* out = series->GetBufferPointer();
  for (size_t tp = 0; tp < t; ++tp)
    for (size_t k = 0; k < nz; ++k) {
      const size_t source = tp + k * t;
      std::memcpy(out + (tp * nz + k) * sliceVoxels, in + source * sliceVoxels, sliceVoxels * sizeof(float));
    }
  return series;
}

DicomVolume::Pointer FirstTimePoint(const DicomSeries4D* series)
{
  auto region = series->GetLargestPossibleRegion();
  region.SetSize(3, 0);
  region.SetIndex(3, 0);
  auto extract = itk::ExtractImageFilter<DicomSeries4D, DicomVolume>::New();
  extract->SetInput(series);
  extract->SetExtractionRegion(region);
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  DicomVolume::Pointer first = extract->GetOutput();
  first->DisconnectPipeline();
  return first;
}

DicomLabels::Pointer LabelsFromDicomVolume(const DicomVolume* volume)
{
  auto labels = DicomLabels::New();
  labels->CopyInformation(volume);
  labels->SetRegions(volume->GetLargestPossibleRegion());
  labels->Allocate();
  itk::ImageRegionConstIterator<DicomVolume> in(volume, volume->GetLargestPossibleRegion());
  itk::ImageRegionIterator<DicomLabels> out(labels, labels->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out) {
    const float v = in.Get();
    out.Set(!(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<unsigned char>(v));
  }
  return labels;
}

std::vector<std::string> DicomSeriesFileNames(const std::string& folder, size_t slices)
{
  std::vector<std::string> names;
  names.reserve(slices);
  for (size_t k = 0; k < slices; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/image%03zu.dcm", k);
    names.push_back(folder + name);
  }
  return names;
}

long FirstExistingDicomSlice(const std::string& folder, size_t slices)
{
  const std::vector<std::string> names = DicomSeriesFileNames(folder, slices);
  for (size_t k = 0; k < names.size(); ++k)
    if (itksys::SystemTools::FileExists(names[k], true))
      return static_cast<long>(k);
  return -1;
}

namespace {

// What the image modules of a CT or an MR image ask for beyond the geometry
// and what the toolkit's writer supplies. Nothing of the acquisition is known
// when a volume is written, so those entries are present but empty where
// they may be, and Image Type says the pixels were derived rather than acquired.
void AddImageModuleEntries(itk::MetaDataDictionary& base, const std::string& modality)
{
  static const char* const unknown[] = {
      "0010|0010", "0010|0020", "0010|0030", "0010|0040",               // patient name, ID, birth date, sex
      "0008|0020", "0008|0030", "0008|0090", "0020|0010", "0008|0050",  // study date, time, referrer, ID, accession
      "0020|0011", "0020|0060", "0018|5100",                            // series number, laterality, patient position
      "0008|0070",                                                      // manufacturer
      "0020|1040",                                                      // position reference indicator
      "0020|0012",                                                      // acquisition number
  };
  for (const char* key : unknown)
    itk::EncapsulateMetaData<std::string>(base, key, "");
  if (modality == "MR") {
    // Scan options, acquisition type, repetition and echo time, echo train length: unknown.
    for (const char* key : {"0018|0022", "0018|0023", "0018|0080", "0018|0081", "0018|0091"})
      itk::EncapsulateMetaData<std::string>(base, key, "");
    // The two that must have a value: the sequence is not one of the named
    // kinds as far as anything here knows ("research mode"), without variants.
    itk::EncapsulateMetaData<std::string>(base, "0018|0020", "RM");
    itk::EncapsulateMetaData<std::string>(base, "0018|0021", "NONE");
  } else {
    itk::EncapsulateMetaData<std::string>(base, "0018|0060", "");  // KVP
  }
  itk::EncapsulateMetaData<std::string>(base, "0008|0008", "DERIVED\\SECONDARY\\AXIAL");
  // What the writer would assume anyway, given so that it does not warn about it.
  itk::EncapsulateMetaData<std::string>(base, "0028|0004", "MONOCHROME2");
}

}  // namespace

std::string WrittenModality(const std::string& modality)
{
  return modality == "MR" ? modality : "CT";
}

namespace {

const char* const kPatientAndStudy[] = {
    "0010|0010", "0010|0020", "0010|0030", "0010|0040",  // patient name, ID, birth date, sex
    "0008|0020", "0008|0030", "0020|0010",               // study date, time, ID
    "0008|0090", "0008|0050", "0008|1030",               // referring physician, accession number, description
};

}  // namespace

DicomTextTags PatientAndStudyOf(const DicomTextTags& tags)
{
  DicomTextTags kept;
  for (const char* key : kPatientAndStudy)
    if (const std::string* value = FindDicomTag(tags, key))
      kept[key] = *value;
  return kept;
}

void CopyPatientAndStudy(const DicomTextTags& patientAndStudy, itk::MetaDataDictionary& into)
{
  for (const char* key : kPatientAndStudy) {
    const auto found = patientAndStudy.find(key);
    if (found != patientAndStudy.end())
      itk::EncapsulateMetaData<std::string>(into, key, found->second);
  }
}

std::string ImageStorageClassOf(const std::string& writtenModality)
{
  return writtenModality == "MR" ? "1.2.840.10008.5.1.4.1.1.4" : "1.2.840.10008.5.1.4.1.1.2";
}

namespace {

template <typename TVolume>
DicomWriteReport WriteSlices(const std::string& folder, const TVolume* volume, const DicomSeriesIdentity& identity,
                             DicomWriteReport report,
                             const itk::MetaDataDictionary& pixelEntries = itk::MetaDataDictionary())
{
  using Slice = itk::Image<typename TVolume::PixelType, 2>;
  report.modality = WrittenModality(identity.modality);
  const auto region = volume->GetLargestPossibleRegion();
  const size_t slices = region.GetSize(2);
  const auto spacing = volume->GetSpacing();

  itk::MetaDataDictionary base;
  // Pixel Spacing is the row spacing (y) first, then the column spacing (x).
  itk::EncapsulateMetaData<std::string>(base, "0028|0030",
                                        DicomNumberText(spacing[1]) + "\\" + DicomNumberText(spacing[0]));
  const std::string thickness = DicomNumberText(std::fabs(spacing[2]));
  itk::EncapsulateMetaData<std::string>(base, "0018|0050", thickness);
  itk::EncapsulateMetaData<std::string>(base, "0018|0088", thickness);
  // The rows run along the first index axis and the columns along the
  // second, wherever the volume's direction points them; the slices follow
  // its third axis through their positions below. Adding 0 turns -0 into 0.
  const auto& direction = volume->GetDirection();
  std::string orientation;
  for (unsigned axis = 0; axis < 2; ++axis)
    for (unsigned d = 0; d < 3; ++d)
      orientation += (orientation.empty() ? "" : "\\") + DicomNumberText(direction[d][axis] + 0.0);
  itk::EncapsulateMetaData<std::string>(base, "0020|0037", orientation);
  // Without a modality the files get no storage class, and readers then drop
  // the image position, so a series would not come back where it was. CT and
  // MR are storage classes that keep it, for label masks too (a segmentation
  // object would need a different encoding altogether); Image Type and the
  // writer's Rescale Type "US" keep the files from claiming an acquisition
  // in Hounsfield units.
  itk::EncapsulateMetaData<std::string>(base, "0008|0060", report.modality);
  itk::EncapsulateMetaData<std::string>(base, "0008|0016", ImageStorageClassOf(report.modality));
  AddImageModuleEntries(base, report.modality);
  CopyPatientAndStudy(identity.patientAndStudy, base);
  CopyTextEntries(pixelEntries, base);
  // A series saved from an image keeps the image's study and frame of reference.
  itk::EncapsulateMetaData<std::string>(base, "0020|000d", identity.study.empty() ? NewDicomUid() : identity.study);
  itk::EncapsulateMetaData<std::string>(base, "0020|0052",
                                        identity.frameOfReference.empty() ? NewDicomUid() : identity.frameOfReference);
  itk::EncapsulateMetaData<std::string>(base, "0020|000e", NewDicomUid());
  // Slice Location is the position along the slices' normal (row x column direction).
  // Its sense is that of the patient axis it lies nearest, as readers take
  // it: an axial series' locations are its heights, whichever way its rows
  // and columns run.
  std::array<double, 3> normal{};
  for (unsigned d = 0; d < 3; ++d) {
    const unsigned a = (d + 1) % 3, b = (d + 2) % 3;
    normal[d] = direction[a][0] * direction[b][1] - direction[b][0] * direction[a][1];
  }
  unsigned nearest = 0;
  for (unsigned d = 1; d < 3; ++d)
    if (std::fabs(normal[d]) > std::fabs(normal[nearest]))
      nearest = d;
  if (normal[nearest] < 0)
    for (double& n : normal)
      n = -n;

  typename itk::ImageSeriesWriter<TVolume, Slice>::DictionaryArrayType dictionaries;
  std::vector<itk::MetaDataDictionary> storage(slices);
  for (size_t k = 0; k < slices; ++k) {
    CopyTextEntries(base, storage[k]);
    typename TVolume::IndexType index = region.GetIndex();
    index[2] += static_cast<long>(k);
    typename TVolume::PointType point;
    volume->TransformIndexToPhysicalPoint(index, point);
    itk::EncapsulateMetaData<std::string>(storage[k], "0020|0032",
                                          DicomNumberText(point[0]) + "\\" + DicomNumberText(point[1]) + "\\" +
                                              DicomNumberText(point[2]));
    itk::EncapsulateMetaData<std::string>(
        storage[k], "0020|1041",
        DicomNumberText(point[0] * normal[0] + point[1] * normal[1] + point[2] * normal[2] + 0.0));
    itk::EncapsulateMetaData<std::string>(storage[k], "0008|0018", NewDicomUid());
    // Readers that order or group the files by number rely on it.
    itk::EncapsulateMetaData<std::string>(storage[k], "0020|0013", std::to_string(k + 1));
  }
  for (auto& d : storage)
    dictionaries.push_back(&d);

  if (!itksys::SystemTools::MakeDirectory(folder)) {
    report.error = "Cannot create the folder " + folder;
    return report;
  }
  try {
    auto writer = itk::ImageSeriesWriter<TVolume, Slice>::New();
    writer->SetInput(volume);
    auto io = itk::GDCMImageIO::New();
    // The files carry the identifiers set above, not ones the writer makes up.
    io->KeepOriginalUIDOn();
    writer->SetImageIO(io);
    writer->SetFileNames(DicomSeriesFileNames(folder, slices));
    writer->SetMetaDataDictionaryArray(&dictionaries);
    // A cancelled save stops between two files.
    filterabort::Watch(writer);
    // Left to itself the DICOM library writes an MR image with a rescale as
    // an Enhanced MR image, whose functional groups these files lack; kept
    // MR images, the rescale goes into the image's own entries, where the
    // toolkits and other readers take it, as scanners that rescale write it.
    const bool forced = gdcm::ImageHelper::GetForceRescaleInterceptSlope();
    gdcm::ImageHelper::SetForceRescaleInterceptSlope(report.modality == "MR" || forced);
    try {
      writer->Update();
    } catch (...) {
      gdcm::ImageHelper::SetForceRescaleInterceptSlope(forced);
      throw;
    }
    gdcm::ImageHelper::SetForceRescaleInterceptSlope(forced);
  } catch (const itk::ExceptionObject& e) {
    report.error = e.GetDescription();
  }
  return report;
}

// A Decimal String as DICOM readers parse it, whatever the program's locale.
std::string DecimalText(double value)
{
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(9);  // at most 16 characters, the limit of the form
  out << value;
  return out.str();
}

double ParsedDecimal(const std::string& text)
{
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  return value;
}

struct VoxelRange {
  float low = 0, high = 0;
  bool any = false, whole = true;
  size_t notFinite = 0;
};

VoxelRange RangeOf(const DicomVolume* volume)
{
  VoxelRange r;
  itk::ImageRegionConstIterator<DicomVolume> in(volume, volume->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in) {
    const float v = in.Get();
    if (!std::isfinite(v)) {
      ++r.notFinite;
      continue;
    }
    r.low = r.any ? std::min(r.low, v) : v;
    r.high = r.any ? std::max(r.high, v) : v;
    r.any = true;
    r.whole = r.whole && v == std::trunc(v);
  }
  return r;
}

// Slope and intercept that take the range into signed 16-bit codes: a shift
// alone when whole values span no more than 16 bits, so they come back
// exactly; else the range spread over nearly all codes. Both are taken back
// from the texts written, which are what readers apply, and the slope leaves
// a code to spare at either end for the rounding of those texts.
void ChooseRescale(const VoxelRange& r, DicomWriteReport& report)
{
  const double low = r.low, high = r.high;
  double slope = 1, intercept = 0;
  if (r.whole && high - low <= 65535.0 && std::fabs(low) < 1e8) {
    intercept = low + 32768.0;
  } else {
    report.exactValues = false;
    intercept = ParsedDecimal(DecimalText((high + low) / 2.0));
    const double reach = std::max(high - intercept, intercept - low);
    if (reach > 0)
      slope = ParsedDecimal(DecimalText(reach / 32766.0 * (1.0 + 1e-7)));
  }
  report.rescaleSlope = DecimalText(slope);
  report.rescaleIntercept = DecimalText(intercept);
}

}  // namespace

std::string NewDicomUid()
{
  gdcm::UIDGenerator generator;
  return generator.Generate();
}

DicomWriteReport WriteDicomSeries(const std::string& folder, const DicomVolume* volume,
                                  const DicomSeriesIdentity& identity)
{
  using ShortVolume = itk::Image<short, 3>;
  DicomWriteReport report;
  const VoxelRange range = RangeOf(volume);
  report.clampedVoxels = range.notFinite;
  constexpr float low = std::numeric_limits<short>::min(), high = std::numeric_limits<short>::max();
  if (!range.any || (range.whole && range.low >= low && range.high <= high)) {
    // The values are 16-bit integers already: stored as they are.
    auto converted = ShortVolume::New();
    converted->CopyInformation(volume);
    converted->SetRegions(volume->GetLargestPossibleRegion());
    converted->Allocate();
    itk::ImageRegionConstIterator<DicomVolume> in(volume, volume->GetLargestPossibleRegion());
    itk::ImageRegionIterator<ShortVolume> out(converted, converted->GetLargestPossibleRegion());
    for (; !in.IsAtEnd(); ++in, ++out) {
      const float v = in.Get();
      out.Set(std::isnan(v) ? 0 : static_cast<short>(std::clamp(v, low, high)));
    }
    return WriteSlices(folder, converted.GetPointer(), identity, report);
  }

  // Fractions or a wider range: signed 16-bit codes with a Rescale Slope and
  // Intercept, which the toolkit's writer applies to the float voxels.
  ChooseRescale(range, report);
  itk::MetaDataDictionary pixelEntries;
  itk::EncapsulateMetaData<std::string>(pixelEntries, "0028|1053", report.rescaleSlope);
  itk::EncapsulateMetaData<std::string>(pixelEntries, "0028|1052", report.rescaleIntercept);
  itk::EncapsulateMetaData<std::string>(pixelEntries, "0028|0100", "16");
  itk::EncapsulateMetaData<std::string>(pixelEntries, "0028|0101", "16");
  itk::EncapsulateMetaData<std::string>(pixelEntries, "0028|0102", "15");
  itk::EncapsulateMetaData<std::string>(pixelEntries, "0028|0103", "1");
  if (range.notFinite == 0)
    return WriteSlices(folder, volume, identity, report, pixelEntries);
  // Values that are no numbers become the nearest value the codes hold.
  auto finite = DicomVolume::New();
  finite->CopyInformation(volume);
  finite->SetRegions(volume->GetLargestPossibleRegion());
  finite->Allocate();
  itk::ImageRegionConstIterator<DicomVolume> in(volume, volume->GetLargestPossibleRegion());
  itk::ImageRegionIterator<DicomVolume> out(finite, finite->GetLargestPossibleRegion());
  for (; !in.IsAtEnd(); ++in, ++out) {
    const float v = in.Get();
    out.Set(std::isnan(v) ? std::clamp(0.0f, range.low, range.high) : std::clamp(v, range.low, range.high));
  }
  return WriteSlices(folder, finite.GetPointer(), identity, report, pixelEntries);
}

DicomWriteReport WriteDicomSeries(const std::string& folder, const DicomLabels* mask,
                                  const DicomSeriesIdentity& identity)
{
  // The image storage classes hold 16-bit pixels; labels of 8 bits would not be valid files of them.
  using ShortVolume = itk::Image<short, 3>;
  auto labels = ShortVolume::New();
  labels->CopyInformation(mask);
  labels->SetRegions(mask->GetLargestPossibleRegion());
  labels->Allocate();
  std::copy_n(mask->GetBufferPointer(), mask->GetLargestPossibleRegion().GetNumberOfPixels(),
              labels->GetBufferPointer());
  return WriteSlices(folder, labels.GetPointer(), identity, DicomWriteReport{});
}
