#pragma once
// Writing volumes, colour volumes, masks, time-series frames and slice
// pictures through the imaging toolkit, which picks the format from the
// file name's extension. All writer templates are instantiated in
// ImageWriters.cpp only.

#include "DataLoader.h"
#include "SourceFacts.h"

struct SourceGrid;

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Every value a whole number within -32767..32767 (NaN is not); an empty
// volume counts as whole-valued. Stops at the first value that fails.
bool IsWholeValued(const float* values, std::size_t count);

// A float volume with the voxel type WrittenType gives for `source` (the
// source file's type where the values fit it); a NIfTI file with the
// source's codes and units. A volume of one slice written to a picture
// format as a 2D image with the x/y spacing and origin. No compression. The
// form without a source is that of a volume made in the program.
bool WriteVolumeFile(const FloatVolume* volume, const std::string& path, const SourceFacts& source, std::string& error);
bool WriteVolumeFile(const FloatVolume* volume, const std::string& path, std::string& error);
// The same for a series, compressed when asked.
bool WriteSeriesFile(const FloatSeries* series, const std::string& path, const SourceFacts& source, bool compress,
                     std::string& error);
// The same in the grid the series came from, NIfTI files slab by slab.
bool WriteSeriesFile(const FloatSeries* series, const SourceGrid& grid, const std::string& path,
                     const SourceFacts& source, bool compress, std::string& error);
// A mask in the grid the image it lies on came from (InSourceGrid,
// Orientation.h); one slice of that grid to a picture format as a 2D image.
// No compression but a ".gz" name's. A NIfTI file is written slab by slab, as
// a volume is, and gets the codes and units of `source`, the facts of the
// image the mask lies on, in the header it starts with.
bool WriteMaskFile(const LabelVolume* mask, const SourceGrid& grid, const std::string& path, const SourceFacts& source,
                   std::string& error);
// The same for a mask in its own grid.
bool WriteMaskFile(const LabelVolume* mask, const std::string& path, const SourceFacts& source, std::string& error);
// The same in the grid the volume came from (InSourceGrid, Orientation.h).
// NIfTI files, of whichever type WrittenType gives, are written slab by slab
// (VolumeSlabWriter.h): the save holds no copy of the volume, says how far it
// is and stops between slabs.
bool WriteVolumeFile(const FloatVolume* volume, const SourceGrid& grid, const std::string& path,
                     const SourceFacts& source, std::string& error);
bool WriteVolumeFile(const FloatVolume* volume, const SourceGrid& grid, const std::string& path, std::string& error);
bool WriteMaskFile(const LabelVolume* mask, const std::string& path, std::string& error);
// A series of masks, as a mask is written.
bool WriteMaskSeriesFile(const LabelSeries* series, const SourceGrid& grid, const std::string& path,
                         const SourceFacts& source, std::string& error);
bool WriteMaskSeriesFile(const LabelSeries* series, const std::string& path, const SourceFacts& source,
                         std::string& error);
// A colour volume (a frame of a colour series) in the grid it came from, its
// colours as they are; a NIfTI file as a mask is written. `compress` asks the
// other formats to compress.
bool WriteColourFile(const ColourVolume* colour, const SourceGrid& grid, const std::string& path,
                     const SourceFacts& source, std::string& error);
bool WriteColourFile(const ColourVolume* colour, const SourceGrid& grid, const std::string& path,
                     const SourceFacts& source, bool compress, std::string& error);
// The same for a colour series, in the grid of its first three axes frame by frame.
bool WriteColourSeriesFile(const ColourSeries* series, const SourceGrid& grid, const std::string& path,
                           const SourceFacts& source, bool compress, std::string& error);

// Writes an image as it is (its own geometry), with or without compression.
template <typename TImage>
bool WriteImageFile(const TImage* image, const std::string& path, bool compress, std::string& error);
extern template bool WriteImageFile<FloatVolume>(const FloatVolume*, const std::string&, bool, std::string&);
extern template bool WriteImageFile<FloatSeries>(const FloatSeries*, const std::string&, bool, std::string&);
extern template bool WriteImageFile<ColourVolume>(const ColourVolume*, const std::string&, bool, std::string&);
extern template bool WriteImageFile<ColourSeries>(const ColourSeries*, const std::string&, bool, std::string&);
extern template bool WriteImageFile<LabelVolume>(const LabelVolume*, const std::string&, bool, std::string&);
extern template bool WriteImageFile<LabelSeries>(const LabelSeries*, const std::string&, bool, std::string&);
// 2D pictures: slices of a volume, a colour picture, a label slice.
using FloatPicture = itk::Image<float, 2>;
using ColourPicture = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using LabelPicture = itk::Image<unsigned char, 2>;
extern template bool WriteImageFile<FloatPicture>(const FloatPicture*, const std::string&, bool, std::string&);
extern template bool WriteImageFile<ColourPicture>(const ColourPicture*, const std::string&, bool, std::string&);
extern template bool WriteImageFile<LabelPicture>(const LabelPicture*, const std::string&, bool, std::string&);
// A colour picture as a JPEG file of the given quality (0 to 100), whatever the extension.
bool WriteJpegPicture(const ColourPicture* picture, const std::string& path, int quality, std::string& error);

// Folder, base name and extension of a time-series export. The extension is
// the file name's last one, except that "name.nii.gz" keeps "nii.gz" together
// so that the frames stay compressed NIfTI files.
struct TimeSeriesNaming {
  std::string folder, base, extension;
};
TimeSeriesNaming SplitTimeSeriesBase(const std::string& path);

// folder + '/' + base + "_" + t + "." + extension, t without leading zeros.
std::string TimeFrameFileName(const TimeSeriesNaming& naming, unsigned t);

// folder + '/' + z with at least four digits + extension (".jpg" or ".tif").
std::string SliceFileName(const std::string& folder, unsigned z, const std::string& extension);

// Fixed window -1000..2000 onto 0..255, truncated; NaN gives 0.
unsigned char SliceGreyLevel(float value);

// One 2D RGB picture per z slice: grey slices through the fixed window as
// ".jpg", colour slices unchanged as ".tif". `progress` gets z / slices before
// each slice; `written` receives each file name. Stops at the first slice that
// cannot be written (false, `error` says which and why).
using SliceProgress = std::function<void(unsigned z, unsigned slices)>;
bool WriteSliceSequence(const std::string& folder, const FloatVolume* volume, const SliceProgress& progress,
                        std::vector<std::string>& written, std::string& error);
bool WriteSliceSequence(const std::string& folder, const ColourVolume* volume, const SliceProgress& progress,
                        std::vector<std::string>& written, std::string& error);
