#pragma once
// The aligned stack written out as ordinary pictures: one JPEG file per
// section, named after the section's source file.

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <ostream>
#include <string>
#include <vector>

using SectionPictureVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;

// The file name of a section's picture: the last component of its
// "Filename" cell (after "/" or "\"), without ".p.bmp" or its last extension
// and without leading dots, plus ".jpg". Empty when nothing is left.
std::string SectionPictureName(const std::string& filenameCell);

// Target paths (folder + "/" + name) of sections first..last, in order.
std::vector<std::string> SectionPicturePaths(const std::vector<std::string>& filenameCells, int first, int last,
                                             const std::string& folder);

// Writes slice i - first of the volume as section i's picture (JPEG quality
// 80, the slice's pixels unchanged, the volume's first row on top), for i from
// first to last. Prints "WriteSections", then "writing <i>" per section.
// Stops with `error` set, keeping what was written, at a section without a
// name, a target that is one of the section source files, an existing target
// while `overwrite` is off, a section beyond the volume or a failed write.
// With `writeInto` set, the pictures go there under the names they take in
// `folder` (a save's temporary folder), while the refusals still look at
// `folder`. Asks filterabort::Check before each section.
bool WriteSectionPictures(const SectionPictureVolume* colour, int first, int last,
                          const std::vector<std::string>& filenameCells, const std::string& folder, bool overwrite,
                          std::ostream& out, std::string& error, const std::string& writeInto = std::string());
