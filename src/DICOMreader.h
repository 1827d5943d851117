#pragma once
// Rewrites the voxels of one DICOM series (the voxel series) as a new series
// that carries the metadata, origin and direction of another (the header
// series). Voxels are 8-bit signed throughout; the new files are named
// "IM1.dcm", "IM2.dcm", ... in the output folder. Failures are written to the
// error stream.

#include <itkImage.h>
#include <itkMetaDataDictionary.h>
#include <itkPoint.h>

#include <array>
#include <string>

namespace itk {
template <typename TOutputImage>
class ImageSeriesReader;
}

class DICOMreader {
public:
  using ImageType = itk::Image<signed char, 3>;
  using ReaderType = itk::ImageSeriesReader<ImageType>;

  DICOMreader(std::string voxelFolder, std::string headerFolder, std::string outputFolder);
  ~DICOMreader();

  // Without it, an output folder that already holds anything is left alone.
  void ConfirmOverwrite() { overwriteConfirmed = true; }

  // Reads the first series found in the voxel folder: 0 on success, 1 when it failed.
  int read();
  // Reads both series and writes the new one: 0 when it was written, 1 when a read or the write failed.
  int readwrite();
  // Copies every text entry of `source` into `target`, replacing entries of the same key.
  static void CopyDictionary(itk::MetaDataDictionary& source, itk::MetaDataDictionary& target);

private:
  itk::SmartPointer<ReaderType> reader;
  std::string voxelFolder, headerFolder, outputFolder;
  bool overwriteConfirmed = false;
};

// The spacing the new series reports: the voxel series' own, the header
// series' on an axis where the voxel spacing is 0. `changed` when any voxel
// spacing is not 0; only then are the thickness entries rewritten.
struct ConvertedSpacing {
  std::array<double, 3> spacing{};
  bool changed = false;
};
ConvertedSpacing ChooseConvertedSpacing(const std::array<double, 3>& voxel, const std::array<double, 3>& header);

// The identifiers one run shares over all its slices.
struct ConvertedSeriesUids {
  std::string study, series, frameOfReference;
};

// Writes over the copied header entries what differs in slice `f` (from 0) of
// the new series: the run's identifiers, the slice's own instance, its number,
// position and location, the description and the thickness.
void SetConvertedSliceEntries(itk::MetaDataDictionary& slice, const itk::MetaDataDictionary& source,
                              const ConvertedSeriesUids& uids, const std::string& sopInstanceUid, unsigned f,
                              const itk::Point<double, 3>& position, const ConvertedSpacing& spacing);
