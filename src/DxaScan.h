#pragma once
// DXA scan files: the 516-byte header of a dual-energy X-ray absorptiometry
// scanner followed by its samples, read into a 2D value image and a mask of
// the samples the scanner marked as missing.

#include <itkImage.h>

#include <wx/string.h>

#include <iosfwd>
#include <optional>
#include <string>

class wxRichTextCtrl;

using DxaValueImage = itk::Image<float, 2>;
using DxaNoDataImage = itk::Image<unsigned char, 2>;

struct DxaScanImages {
  DxaValueImage::Pointer values;  // sample / multiplier x factor; 0 where missing
  DxaNoDataImage::Pointer noData;  // 1 where the sample holds a no-data code
};

// Reads a scan from `in`, printing every header field to `log` one a line.
// Samples are little-endian int16, stored line after line; the image is the
// file's raster turned by 180 degrees. Every read is checked: a file that
// ends early, has no samples, a sample size that is not positive and finite,
// or a multiplier of 0 is refused (false, with the reason in `error`), and
// nothing is allocated before the samples are known to be in the file.
bool ReadDxaScan(std::istream& in, float factor, std::ostream& log, DxaScanImages& out, std::string& error);

// Reads one scan file; what it prints goes to the output pane when one is set.
class ReadIMG {
public:
  ReadIMG() = default;
  // False (with `error` set) when the file cannot be opened or is refused.
  bool Read(const wxString& path, float factor);

  wxRichTextCtrl* outputPane = nullptr;
  DxaValueImage::Pointer image;
  DxaNoDataImage::Pointer noDataMask;
  std::string error;
};

// The factor that turns a scan's values into bone mineral density: a constant
// of the scanner's scan type for the modality "Bone Mineral Density", 1 for any
// other modality. Empty for a scan type the table does not know, whose values
// would mean nothing.
std::optional<float> DxaScaleFactor(const wxString& scanType, const wxString& modality);
