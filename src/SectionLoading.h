#pragma once
// Pixel work of the section stack: sizing the colour volume from the section
// pictures, resampling one section into its slice, the manual corrections of
// a section's transform, and slice moves, deletions and insertions. Free of
// any window, so the histology commands and the tests share one routine.
//
// Section k is slice k of the colour volume and of the mask. A section
// transform maps a point of the slice plane to a point of the section picture.

#include "PyramidBMP.h"
#include "SectionExport.h"
#include "SystemMemory.h"

#include <itkEuler2DTransform.h>
#include <itkImage.h>
#include <itkRGBPixel.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using SectionPicture = PyramidBMP::Picture;
using SectionTransformType = itk::Euler2DTransform<double>;
using SectionGreyVolume = itk::Image<float, 3>;

// Identity with the centre, then the angle (radians), then the translation set.
void PlaceTransform(SectionTransformType* transform, double centerX, double centerY, double angle,
                    double translationX, double translationY);

// The pyramid level a section is read at.
struct SectionLevel {
  float pixelSizeX = 0.0f;
  float pixelSizeY = 0.0f;
  int width = 0;
  int height = 0;
};

// In-plane voxel counts of the stack: the widest and the tallest level times
// the largest pixel size, over the output pixel size, each maximum on its own,
// single precision, truncated.
std::array<unsigned long, 2> StackPlaneSize(const std::vector<SectionLevel>& levels, float sx, float sy);

// Bytes that a stack of this size needs: three per colour voxel, one per mask
// voxel and four per voxel of the float grey copy made after the load.
uint64_t StackBytes(uint64_t nx, uint64_t ny, uint64_t nz);

// Gives both images the stack geometry: spacing (sx, sy, sz), origin
// (sx/2, sy/2, 0), identity direction; colour filled with `fill`, mask with 1.
void AllocateStack(SectionColourVolume* colour, SectionMaskVolume* mask, unsigned long nx, unsigned long ny,
                   unsigned long nz, float sx, float sy, float sz, unsigned char fill);

// A mask of ones on the stack's region, origin and spacing.
SectionMaskVolume::Pointer StackMaskOfOnes(const SectionColourVolume* colour);
// The mask itself when it covers the stack's region, else StackMaskOfOnes: the
// mask overlay and the export need the mask on the colour stack's grid.
SectionMaskVolume::Pointer MaskFittingStack(SectionMaskVolume::Pointer mask, const SectionColourVolume* colour);

// Mean of the picture's outermost frame per channel, truncated; (0, 0, 0) for
// a picture without pixels.
itk::RGBPixel<unsigned char> SectionBackgroundColor(const SectionPicture* picture);

// The rectangle of section picture space that slice plane of `colour` maps
// to: x0, y0, width, height.
std::array<float, 4> SectionFootprint(const SectionColourVolume* colour, const SectionTransformType* transform);

// Resamples the picture through the transform into slice `slice`: covered
// voxels get the picture's colour and mask 0, the others the picture's
// background colour and mask 1, or, with `keepUncovered` (tiles pasted one
// after the other into one mosaic), what they held.
void PasteSection(SectionColourVolume* colour, SectionMaskVolume* mask, int slice, const SectionPicture* picture,
                  const SectionTransformType* transform, bool keepUncovered = false);

// Reads the footprint of the section file at the volume's pixel size and
// pastes it into `slice`; prints "Reading " and the path. False, with the
// slice untouched, when the file cannot be read as a pyramid BMP file.
bool AddSectionFromFile(const std::string& path, SectionColourVolume* colour, SectionMaskVolume* mask, int slice,
                        const SectionTransformType* transform, std::ostream& out);

// Physical point of the in-plane voxel (nx/2, ny/2), halves rounded down.
SectionTransformType::InputPointType StackCentre(const SectionColourVolume* colour);

// `section` followed by the shift (dx, dy) on the picture's side, re-centred
// on `centre`; the angle is kept within -pi to pi.
SectionTransformType::Pointer ShiftedTransform(const SectionTransformType* section,
                                               const SectionTransformType::InputPointType& centre, double dx,
                                               double dy);

// `section` followed by a turn of `angle` radians about `centre`.
SectionTransformType::Pointer TurnedTransform(const SectionTransformType* section,
                                              const SectionTransformType::InputPointType& centre, double angle);

// Exchanges slices a and b over the whole plane.
template <typename TVolume>
void SwapSlices(TVolume* volume, int a, int b);

// A copy without slice `slice`.
template <typename TVolume>
typename TVolume::Pointer WithoutSlice(const TVolume* volume, int slice);

// A copy with one slice of `fill` inserted after slice `after`.
template <typename TVolume>
typename TVolume::Pointer WithSliceAfter(const TVolume* volume, int after, typename TVolume::PixelType fill);

// Luminance (0.30 R + 0.59 G + 0.11 B) rescaled to 0 .. 1000 over the whole
// stack, as a volume of its own. The luminance range it was scaled from is kept
// with the volume, for UpdateLuminanceSlice.
SectionGreyVolume::Pointer RescaledLuminance(const SectionColourVolume* colour);

// Recomputes slice `slice` of a grey copy made by RescaledLuminance from the
// colour volume, with the copy's own scale. False, with the copy untouched,
// when the grids differ, the copy carries no scale, or the stack's luminance
// range is no longer the one the copy was scaled from (the slice reaches beyond
// it, or it held an end of it that no slice now holds): then the whole copy
// must be made again.
bool UpdateLuminanceSlice(const SectionColourVolume* colour, SectionGreyVolume* grey, int slice);

// Mirrors the picture of a pyramid BMP file left to right (`acrossX`) or top
// to bottom, keeping its pixel size. The new file is written beside the old
// one and renamed over it, so a failed write leaves the original; the first
// mirror also keeps the file as it was at MirrorBackupPath(path). False with
// `error` set when the file cannot be read or written.
bool MirrorPyramidFile(const std::string& path, bool acrossX, std::string& error);
std::string MirrorBackupPath(const std::string& path);
