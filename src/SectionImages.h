#pragma once
// The 2-D section images of the work folder as the pair registrations read
// them: colour sections, their grey versions and the reports of a failed read.

#include "DataLoader.h"

#include <itkImage.h>
#include <itkMacro.h>
#include <itkRGBPixel.h>

#include <string>

using SectionRGBImage = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using SectionGreyImage = itk::Image<float, 2>;

// Grey = (R wR + G wG + B wB) / (wR^2 + wG^2 + wB^2), in double precision with
// the norm held in single precision; same region, origin and spacing, identity direction.
SectionGreyImage::Pointer SectionToGrey(const SectionRGBImage* colour, float wr, float wg, float wb);

// A colour-to-grey direction that can map anything: its length is not 0.
bool UsableColourVector(float wr, float wg, float wb);

bool SectionFileExists(const std::string& path);

// "ExceptionObject caught !", a line end, the exception's report and a line end, on standard error.
void ReportSectionException(const itk::ExceptionObject& e);

// Reads a whole image file by the guarded read that the File menu uses (from
// any thread); a file that cannot be read raises an itk::ExceptionObject that
// says why.
template <typename T>
typename T::Pointer ReadSectionImage(const std::string& path)
{
  std::string error;
  typename T::Pointer image = ReadImageFile<T>(path, error);
  if (!image)
    throw itk::ExceptionObject(__FILE__, __LINE__, "Cannot read " + path + ": " + error, "ReadSectionImage");
  return image;
}
