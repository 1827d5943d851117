#pragma once
// The work-folder files of a section stack, read by the registration threads:
// per slice n the colour slice "n.vtk", its section transform "n.tfm" and its
// mask slice "n.mha".

#include <itkEuler2DTransform.h>
#include <itkImage.h>
#include <itkRGBPixel.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

using SectionColourVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using SectionMaskVolume = itk::Image<unsigned char, 3>;

// `folder` is the work folder, with or without a final "/"; one that is empty,
// missing or unwritable is refused before any file is written. Prints one
// line per file to `out`; the first failed write is reported on the standard
// error stream and ends the export (false). Slices without a transform entry
// end it too.
bool WriteSectionFiles(const std::string& folder, const SectionColourVolume* colour, const SectionMaskVolume* mask,
                       const std::vector<itk::Euler2DTransform<double>::Pointer>& transforms, std::ostream& out);

// The grey form: each "n.vtk" holds the section's colour projected onto
// `vector`, (R wR + G wG + B wB) / (wR² + wG² + wB²), as floats; transforms
// are written without a line of their own.
bool WriteGreySectionFiles(const std::string& folder, const SectionColourVolume* colour,
                           const SectionMaskVolume* mask,
                           const std::vector<itk::Euler2DTransform<double>::Pointer>& transforms,
                           const std::array<double, 3>& vector, std::ostream& out);
