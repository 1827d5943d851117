#pragma once
// A volume or series saved slab by slab: each slab of the file's planes is
// taken from the volume shown (back into the file's own grid when it came
// from one), converted to the file's pixel type and written before the next
// is made, so that a save holds two slabs beside the volume and can stop
// between them.

#include "DataLoader.h"
#include "Orientation.h"
#include "SourceFacts.h"

#include <cstdint>
#include <string>

// Whether `path` names a file the slabs can be written to: a NIfTI file,
// plain (".nii") or gzipped (".nii.gz").
bool WritesInSlabs(const std::string& path);

// Writes `volume` to `path` as TPixel (any integer type up to 32 bits, float
// or double; each value converted by StoredValue, SourceFacts.h) in the grid
// InSourceGrid would give it: the header as the toolkit's NIfTI writer makes
// it for that grid, then the voxels a slab of about `slabBytes` at a time.
// Between slabs the abort scope open on this thread (FilterAbort.h) hears the
// share written and may stop the save, which then throws itk::ProcessAborted.
// The header carries the qform and sform codes and the units of `codes`
// when it came from a NIfTI file (SetNiftiCodes), so that the file is
// complete once the last slab is in: a gzipped file is compressed once.
// False with `error` when the file cannot be written.
constexpr std::uint64_t kSaveSlabBytes = std::uint64_t(32) << 20;
template <typename TPixel>
bool WriteNiftiInSlabs(const FloatVolume* volume, const SourceGrid& grid, const std::string& path, std::string& error,
                       std::uint64_t slabBytes = kSaveSlabBytes, const SourceFacts& codes = SourceFacts());
// The same for a series, in the grid of its first three axes frame by frame.
template <typename TPixel>
bool WriteNiftiInSlabs(const FloatSeries* series, const SourceGrid& grid, const std::string& path, std::string& error,
                       std::uint64_t slabBytes = kSaveSlabBytes, const SourceFacts& codes = SourceFacts());
// The same for a mask or a series of masks, their labels written as they are
// (TPixel unsigned char), and for a colour volume, its colours as they are
// (TPixel its RGB pixel).
template <typename TPixel>
bool WriteNiftiInSlabs(const LabelVolume* mask, const SourceGrid& grid, const std::string& path, std::string& error,
                       std::uint64_t slabBytes = kSaveSlabBytes, const SourceFacts& codes = SourceFacts());
template <typename TPixel>
bool WriteNiftiInSlabs(const LabelSeries* masks, const SourceGrid& grid, const std::string& path, std::string& error,
                       std::uint64_t slabBytes = kSaveSlabBytes, const SourceFacts& codes = SourceFacts());
template <typename TPixel>
bool WriteNiftiInSlabs(const ColourVolume* colour, const SourceGrid& grid, const std::string& path,
                       std::string& error, std::uint64_t slabBytes = kSaveSlabBytes,
                       const SourceFacts& codes = SourceFacts());
template <typename TPixel>
bool WriteNiftiInSlabs(const ColourSeries* colours, const SourceGrid& grid, const std::string& path,
                       std::string& error, std::uint64_t slabBytes = kSaveSlabBytes,
                       const SourceFacts& codes = SourceFacts());
extern template bool WriteNiftiInSlabs<unsigned char>(const FloatVolume*, const SourceGrid&, const std::string&,
                                                      std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<signed char>(const FloatVolume*, const SourceGrid&, const std::string&,
                                                    std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<unsigned short>(const FloatVolume*, const SourceGrid&, const std::string&,
                                                       std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<short>(const FloatVolume*, const SourceGrid&, const std::string&,
                                              std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<unsigned int>(const FloatVolume*, const SourceGrid&, const std::string&,
                                                     std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<int>(const FloatVolume*, const SourceGrid&, const std::string&,
                                            std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<float>(const FloatVolume*, const SourceGrid&, const std::string&,
                                              std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<double>(const FloatVolume*, const SourceGrid&, const std::string&,
                                               std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<unsigned char>(const FloatSeries*, const SourceGrid&, const std::string&,
                                                      std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<signed char>(const FloatSeries*, const SourceGrid&, const std::string&,
                                                    std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<unsigned short>(const FloatSeries*, const SourceGrid&, const std::string&,
                                                       std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<short>(const FloatSeries*, const SourceGrid&, const std::string&,
                                              std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<unsigned int>(const FloatSeries*, const SourceGrid&, const std::string&,
                                                     std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<int>(const FloatSeries*, const SourceGrid&, const std::string&,
                                            std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<float>(const FloatSeries*, const SourceGrid&, const std::string&,
                                              std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<double>(const FloatSeries*, const SourceGrid&, const std::string&,
                                               std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<unsigned char>(const LabelVolume*, const SourceGrid&, const std::string&,
                                                      std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<unsigned char>(const LabelSeries*, const SourceGrid&, const std::string&,
                                                      std::string&, std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<itk::RGBPixel<unsigned char>>(const ColourVolume*, const SourceGrid&,
                                                                     const std::string&, std::string&,
                                                                     std::uint64_t, const SourceFacts&);
extern template bool WriteNiftiInSlabs<itk::RGBPixel<unsigned char>>(const ColourSeries*, const SourceGrid&,
                                                                     const std::string&, std::string&,
                                                                     std::uint64_t, const SourceFacts&);
