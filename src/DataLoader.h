#pragma once
// Reading image files through the imaging toolkit. Every reader of the main
// window's file openers is instantiated in ImageReaderJobs.cpp only, so that
// the toolkit's IO templates are compiled once.

#include <itkImage.h>
#include <itkRGBAPixel.h>
#include <itkRGBPixel.h>

#include <wx/string.h>

#include <string>

#include "FileDispatch.h"
#include "SourceFacts.h"

struct SourceGrid;

namespace itk {
class ImageIOBase;
}

// A path as the toolkit and the C library take it: the locale's multibyte
// encoding; empty when the path cannot be converted.
std::string NarrowPath(const wxString& path);

class DataLoader {
public:
  using ImageType = itk::Image<float, 3>;

  // Reads any scalar or multi-component file of two or three axes as a float
  // volume (a 2D file gives one slice). `extension` receives the lower-cased
  // text after the path's last '.' (empty without one) before anything is read.
  // Picture formats get spacing 1, 1, 1. Null on failure; the reason goes to
  // standard error and, when asked for, into `error`.
  // `facts`, when given, receives what the file says beyond its grid. With
  // `grid` given, the volume comes on the identity direction (Orientation.h),
  // turned as it is read, and `grid` receives the grid it had in its file.
  static ImageType::Pointer LoadImage(const wxString& path, std::string& extension, std::string* error = nullptr,
                                      SourceFacts* facts = nullptr, SourceGrid* grid = nullptr);
};

enum class ProbeResult { Ok, NoReader, Failed };

// Reads only the header. NoReader: no registered format accepts the file;
// Failed: a format accepted it but the header could not be read (`error` says
// why), or the reader process died on it. Read in the reader process; the
// Here form reads in this one.
ProbeResult ProbeImageFile(const std::string& path, ImageFileInfo& info, std::string& error);
ProbeResult ProbeImageFileHere(const std::string& path, ImageFileInfo& info, std::string& error);

// The checks the probe makes before any toolkit reader sees the file, of what
// those readers would end the process on (a damaged PNG stream, a VTK header
// without three sizes, a NIfTI header of no finite geometry, a MetaImage
// header whose axes disagree): false with the reason in `error`.
bool ReadersCanTake(const std::string& path, std::string& error);
// The rest of the probe once `io` is chosen for a file that passed those
// checks: its header read through `io`, and the voxels it promises looked for.
ProbeResult ProbeImageHeader(const std::string& path, itk::ImageIOBase& io, ImageFileInfo& info, std::string& error);
// Why the voxels the header (`info`) promises are not all in the file, or
// empty when they are or when the file alone cannot tell. Plain data are
// counted by the file's size; compressed data (a gzipped NIfTI or other
// file, compressed MetaImage or NRRD voxels) only when `inflate` is set, by
// inflating the whole stream, which also finds data damaged on the way.
std::string CutShortReason(const std::string& path, const ImageFileInfo& info, bool inflate);

// Reads a whole file into the given image type, converting the pixel type as
// the toolkit does. Null on failure, with the toolkit's description in `error`.
// A NIfTI file is placed as the format's rule chooses (NiftiPlacement.h);
// `facts`, when given, receives what the file says beyond its grid.
template <typename TImage>
typename TImage::Pointer ReadImageFile(const std::string& path, std::string& error, SourceFacts* facts = nullptr);

using FloatVolume = itk::Image<float, 3>;

// A float volume read onto the identity direction: where its file allows,
// the reader converts and turns its voxels slab by slab as it reads them,
// so that no second copy of the volume is ever made. `grid` receives the
// grid the file holds it in (invalid when the file's direction is the
// identity). Null on failure, with the reason in `error`.
// `facts`, when given, receives what the file says beyond its grid.
FloatVolume::Pointer ReadVolumeOnIdentity(const std::string& path, std::string& error, SourceGrid& grid,
                                          SourceFacts* facts = nullptr);

using FloatSeries = itk::Image<float, 4>;
using ColourVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using ColourSeries = itk::Image<itk::RGBPixel<unsigned char>, 4>;
using LabelVolume = itk::Image<unsigned char, 3>;
using LabelSeries = itk::Image<unsigned char, 4>;
using ShortVolume = itk::Image<short, 3>;
// With ShortVolume and LabelVolume, the 8- and 16-bit scans kept as their files store them.
using SignedByteVolume = itk::Image<signed char, 3>;
using UnsignedShortVolume = itk::Image<unsigned short, 3>;
// The section pictures and the displacement fields of a section stack, and
// the grey sections, masks and double-precision fields of its work folder.
using ColourPicture = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using VectorField2D = itk::Image<itk::Vector<float, 2>, 2>;
using GreyPicture = itk::Image<float, 2>;
using LabelPicture = itk::Image<unsigned char, 2>;
using DoubleVectorField2D = itk::Image<itk::Vector<double, 2>, 2>;
using DoublePicture = itk::Image<double, 2>;

extern template FloatVolume::Pointer ReadImageFile<FloatVolume>(const std::string&, std::string&, SourceFacts*);
extern template FloatSeries::Pointer ReadImageFile<FloatSeries>(const std::string&, std::string&, SourceFacts*);
extern template ColourVolume::Pointer ReadImageFile<ColourVolume>(const std::string&, std::string&, SourceFacts*);
extern template ColourSeries::Pointer ReadImageFile<ColourSeries>(const std::string&, std::string&, SourceFacts*);
extern template LabelVolume::Pointer ReadImageFile<LabelVolume>(const std::string&, std::string&, SourceFacts*);
extern template LabelSeries::Pointer ReadImageFile<LabelSeries>(const std::string&, std::string&, SourceFacts*);
extern template ShortVolume::Pointer ReadImageFile<ShortVolume>(const std::string&, std::string&, SourceFacts*);
extern template SignedByteVolume::Pointer ReadImageFile<SignedByteVolume>(const std::string&, std::string&,
                                                                          SourceFacts*);
extern template UnsignedShortVolume::Pointer ReadImageFile<UnsignedShortVolume>(const std::string&, std::string&,
                                                                                SourceFacts*);
extern template ColourPicture::Pointer ReadImageFile<ColourPicture>(const std::string&, std::string&, SourceFacts*);
extern template VectorField2D::Pointer ReadImageFile<VectorField2D>(const std::string&, std::string&, SourceFacts*);
extern template GreyPicture::Pointer ReadImageFile<GreyPicture>(const std::string&, std::string&, SourceFacts*);
extern template LabelPicture::Pointer ReadImageFile<LabelPicture>(const std::string&, std::string&, SourceFacts*);
extern template DoubleVectorField2D::Pointer ReadImageFile<DoubleVectorField2D>(const std::string&, std::string&, SourceFacts*);
extern template DoublePicture::Pointer ReadImageFile<DoublePicture>(const std::string&, std::string&, SourceFacts*);

// A one-slice colour volume whose red, green and blue are planes 0, 1 and 2
// of a grey volume (the three-plane colour files).
ColourVolume::Pointer ColourSliceFromPlanes(const LabelVolume* planes);

// A colour volume from a 4D image whose fourth axis holds the channels
// (0 red, 1 green, 2 blue; a fourth is ignored), on the first three axes'
// spacing, origin and direction. Null with fewer than three channels. The
// float form truncates toward zero and keeps the low 8 bits: 300 gives 44,
// -1 gives 255, what is no finite number gives 0.
ColourVolume::Pointer ColourVolumeFromChannels(const LabelSeries* channels);
ColourVolume::Pointer ColourVolumeFromChannels(const FloatSeries* channels);

