/*
 * Combines two DICOM series into a third, with readwrite driving the whole run. It first guards
 * the output folder, then loads the voxel series through read into the member reader and the
 * header series into a local one. The voxel image takes over the header image's origin and
 * direction, and each output slice gets a copy of the header's first dictionary with its own
 * entries written over it. One series writer then saves the slices, matching file names and
 * dictionaries by position. Errors from the toolkit while reading or writing are caught here and
 * become a return value of 1.
 */
#include "DICOMreader.h"

#include "DicomSeries.h"
#include "DicomText.h"

#include <gdcmUIDGenerator.h>
#include <itkGDCMImageIO.h>
#include <itkGDCMSeriesFileNames.h>
#include <itkImageSeriesReader.h>
#include <itkImageSeriesWriter.h>
#include <itkMetaDataObject.h>
#include <itksys/SystemTools.hxx>

#include <filesystem>
#include <iostream>
#include <vector>

namespace {

using ImageType = DICOMreader::ImageType;
using ReaderType = DICOMreader::ReaderType;

// The first series the finder meets in the folder, read through `io`; null
// (reported on the error stream) when the folder holds none or it cannot be read.
ReaderType::Pointer ReadFirstSeries(const std::string& folder, itk::GDCMImageIO* io)
{
  auto names = itk::GDCMSeriesFileNames::New();
  names->SetInputDirectory(folder);
  const std::vector<std::string> files = names->GetInputFileNames();
  if (files.empty()) {
    std::cerr << "No DICOM series found in " << folder << std::endl;
    return nullptr;
  }
  auto reader = ReaderType::New();
  // The callers pass a temporary pointer that ends with the call; the reader takes its own
  // reference here, which keeps the IO alive for as long as the reader.
  reader->SetImageIO(io);
  reader->SetFileNames(files);
  try {
    reader->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << "Exception thrown while reading the series" << std::endl << e << std::endl;
    return nullptr;
  }
  return reader;
}

// The generator hands out text it owns itself, so the result is copied into a string before the
// local generator is destroyed.
std::string NewUid()
{
  gdcm::UIDGenerator generator;
  return generator.Generate();
}

void SetText(itk::MetaDataDictionary& dictionary, const std::string& key, const std::string& value)
{
  itk::EncapsulateMetaData<std::string>(dictionary, key, value);
}

}  // namespace

DICOMreader::DICOMreader(std::string voxelFolder, std::string headerFolder, std::string outputFolder)
    : voxelFolder(std::move(voxelFolder)), headerFolder(std::move(headerFolder)), outputFolder(std::move(outputFolder))
{
}

DICOMreader::~DICOMreader() = default;

void DICOMreader::CopyDictionary(itk::MetaDataDictionary& source, itk::MetaDataDictionary& target)
{
  CopyTextEntries(source, target);
}

// A failed read sets the member reader to null, so a series loaded earlier is dropped and not
// mistaken for the new one.
int DICOMreader::read()
{
  reader = ReadFirstSeries(voxelFolder, itk::GDCMImageIO::New());
  return reader ? 0 : 1;
}

ConvertedSpacing ChooseConvertedSpacing(const std::array<double, 3>& voxel, const std::array<double, 3>& header)
{
  ConvertedSpacing out;
  for (size_t i = 0; i < 3; ++i) {
    out.spacing[i] = voxel[i] != 0.0 ? voxel[i] : header[i];
    out.changed = out.changed || voxel[i] != 0.0;
  }
  return out;
}

// Has to run after the header's entries were copied into the slice, since a later copy would put
// the old values back.
void SetConvertedSliceEntries(itk::MetaDataDictionary& slice, const itk::MetaDataDictionary& source,
                              const ConvertedSeriesUids& uids, const std::string& sopInstanceUid, unsigned f,
                              const itk::Point<double, 3>& position, const ConvertedSpacing& spacing)
{
  SetText(slice, "0020|000d", uids.study);
  SetText(slice, "0020|000e", uids.series);
  SetText(slice, "0020|0052", uids.frameOfReference);
  // The instance identifier stands both in the data set and in the file meta header, and DICOM
  // requires the two to be equal.
  SetText(slice, "0008|0018", sopInstanceUid);
  SetText(slice, "0002|0003", sopInstanceUid);
  SetText(slice, "0020|0013", std::to_string(f + 1));

  std::string description;
  itk::ExposeMetaData<std::string>(source, "0008|103e", description);
  // The added text takes 31 characters before its first number, so with a long header description
  // the cut at 64 drops the spacing, not the description. A header without a description leaves
  // the text starting with the colon.
  description += ": Resampled with pixel spacing " + DicomNumberText(spacing.spacing[0]) + ", " +
                 DicomNumberText(spacing.spacing[1]) + ", " + DicomNumberText(spacing.spacing[2]);
  // Long String: at most 64 characters.
  SetText(slice, "0008|103e", description.substr(0, 64));
  SetText(slice, "0020|0011", "1001");
  SetText(slice, "0008|2111", std::string(": itk version 4.13.0").substr(0, 1024));
  // The backslash is DICOM's separator between the values of one entry.
  SetText(slice, "0020|0032",
          DicomNumberText(position[0]) + "\\" + DicomNumberText(position[1]) + "\\" + DicomNumberText(position[2]));
  SetText(slice, "0020|1041", DicomNumberText(position[2]));
  // When nothing changed, the slice keeps whatever thickness and slice distance were copied from
  // the header.
  if (spacing.changed) {
    SetText(slice, "0018|0050", DicomNumberText(spacing.spacing[2]));
    SetText(slice, "0018|0088", DicomNumberText(spacing.spacing[2]));
  }
}

int DICOMreader::readwrite()
{
  std::error_code ignored;
  // The check comes before any reading. A folder that does not exist passes; one whose contents
  // cannot be listed counts as not empty, because is_empty returns false on an error.
  if (!overwriteConfirmed && std::filesystem::is_directory(outputFolder, ignored) &&
      !std::filesystem::is_empty(outputFolder, ignored)) {
    std::cerr << "The output folder " << outputFolder << " is not empty; nothing was written." << std::endl;
    return 1;
  }
  if (read() != 0)
    return 1;
  ReaderType::Pointer header = ReadFirstSeries(headerFolder, itk::GDCMImageIO::New());
  if (!header)
    return 1;

  ImageType* voxels = reader->GetOutput();
  const ImageType* headerImage = header->GetOutput();
  std::array<double, 3> voxelSpacing{}, headerSpacing{};
  for (unsigned i = 0; i < 3; ++i) {
    voxelSpacing[i] = voxels->GetSpacing()[i];
    headerSpacing[i] = headerImage->GetSpacing()[i];
  }
  const ConvertedSpacing spacing = ChooseConvertedSpacing(voxelSpacing, headerSpacing);
  // Origin and direction must be set before the loop below, which computes every slice position
  // from them.
  voxels->SetOrigin(headerImage->GetOrigin());
  voxels->SetDirection(headerImage->GetDirection());
  const unsigned slices = static_cast<unsigned>(voxels->GetLargestPossibleRegion().GetSize(2));

  // Only the first header slice serves as the template, so the two series may differ in their
  // number of slices.
  const itk::MetaDataDictionary& source = *(*header->GetMetaDataDictionaryArray())[0];
  ConvertedSeriesUids uids;
  uids.series = NewUid();
  uids.frameOfReference = NewUid();
  // The study identifier is the header's own, so the new series joins that study under a new
  // series identifier.
  itk::ExposeMetaData<std::string>(source, "0020|000d", uids.study);
  // A fresh IO: the one that read the header series would store the voxels in
  // the header series' pixel type (16 bits, say) without converting them.
  auto writeIO = itk::GDCMImageIO::New();
  // The files carry the identifiers set here, not ones the writer makes up.
  writeIO->KeepOriginalUIDOn();

  // Sized once and never grown: dictionaries holds pointers to these elements, which must stay put
  // until the writer has finished.
  std::vector<itk::MetaDataDictionary> storage(slices);
  using WriterType = itk::ImageSeriesWriter<ImageType, itk::Image<signed char, 2>>;
  WriterType::DictionaryArrayType dictionaries;
  for (unsigned f = 0; f < slices; ++f) {
    CopyTextEntries(source, storage[f]);
    ImageType::IndexType index = {{0, 0, static_cast<long>(f)}};
    itk::Point<double, 3> position;
    voxels->TransformIndexToPhysicalPoint(index, position);
    SetConvertedSliceEntries(storage[f], source, uids, NewUid(), f, position, spacing);
    dictionaries.push_back(&storage[f]);
  }

  itksys::SystemTools::MakeDirectory(outputFolder);
  // The names are built here rather than by a printf-style pattern, so a "%"
  // in the folder stays part of its name.
  std::vector<std::string> names;
  names.reserve(slices);
  // File numbers start at 1 while slices start at 0: three slices give IM1.dcm to IM3.dcm, with
  // IM1.dcm holding slice 0.
  for (unsigned f = 1; f <= slices; ++f)
    names.push_back(outputFolder + "/IM" + std::to_string(f) + ".dcm");
  auto writer = WriterType::New();
  writer->SetInput(voxels);
  writer->SetImageIO(writeIO);
  writer->SetFileNames(names);
  writer->SetMetaDataDictionaryArray(&dictionaries);
  try {
    // Files written before an error stay in the folder.
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << "Exception thrown while writing the series " << std::endl << e << std::endl;
    return 1;
  }
  return 0;
}
