#include "DicomSeries.h"

#include <itkExtractImageFilter.h>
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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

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

DicomRead ReadDicomSeriesFiles(const std::vector<std::string>& files)
{
  DicomRead read;
  for (const std::string& file : files) {
    read.lastTags = ReadDicomFileTags(file);
    read.scan.Add(read.lastTags);
  }
  read.volume = ReadDicomSeriesVolume(files);
  return read;
}

DicomRead ReadDicomSingleFile(const std::string& path)
{
  DicomRead read;
  read.lastTags = ReadFileTags(path, &read.volume);
  read.scan.Add(read.lastTags);
  return read;
}

DicomSeries4D::Pointer SplitIntoTimePoints(const DicomVolume* volume, int timePoints, const DicomSpacing& spacing)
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
  series->Allocate(true);

  const size_t sliceVoxels = size[0] * size[1];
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

template <typename TVolume>
DicomWriteReport WriteSlices(const std::string& folder, const TVolume* volume, DicomWriteReport report)
{
  using Slice = itk::Image<typename TVolume::PixelType, 2>;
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
  itk::EncapsulateMetaData<std::string>(base, "0020|0037", "1\\0\\0\\0\\1\\0");
  // Without a modality the files get no storage class, and readers then drop
  // the image position, so a series would not come back where it was.
  itk::EncapsulateMetaData<std::string>(base, "0008|0060", "CT");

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
    itk::EncapsulateMetaData<std::string>(storage[k], "0020|1041",
                                          DicomNumberText(static_cast<double>(k) * std::fabs(spacing[2])));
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
    writer->SetImageIO(itk::GDCMImageIO::New());
    writer->SetFileNames(DicomSeriesFileNames(folder, slices));
    writer->SetMetaDataDictionaryArray(&dictionaries);
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    report.error = e.GetDescription();
  }
  return report;
}

}  // namespace

DicomWriteReport WriteDicomSeries(const std::string& folder, const DicomVolume* volume)
{
  using ShortVolume = itk::Image<short, 3>;
  DicomWriteReport report;
  auto converted = ShortVolume::New();
  converted->CopyInformation(volume);
  converted->SetRegions(volume->GetLargestPossibleRegion());
  converted->Allocate();
  itk::ImageRegionConstIterator<DicomVolume> in(volume, volume->GetLargestPossibleRegion());
  itk::ImageRegionIterator<ShortVolume> out(converted, converted->GetLargestPossibleRegion());
  constexpr float low = std::numeric_limits<short>::min(), high = std::numeric_limits<short>::max();
  for (; !in.IsAtEnd(); ++in, ++out) {
    float v = in.Get();
    if (!(v >= low && v <= high)) {
      ++report.clampedVoxels;
      v = std::isnan(v) ? 0.0f : std::clamp(v, low, high);
    } else if (v != std::trunc(v)) {
      ++report.fractionalVoxels;
    }
    out.Set(static_cast<short>(v));
  }
  return WriteSlices(folder, converted.GetPointer(), report);
}

DicomWriteReport WriteDicomSeries(const std::string& folder, const DicomLabels* mask)
{
  return WriteSlices(folder, mask, DicomWriteReport{});
}
