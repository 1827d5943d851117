#pragma once
// The displacement-field routines of a section page: the relaxation pass and
// the resampling of its stack, and the up-sampling of the stack, on either
// page's controls and data. Messages go to the page's output pane; each
// routine returns false when it did not complete, having said why there.

#include "SectionPage.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <functional>

namespace arma {
template <typename eT>
class Col;
}

namespace stackops {

using FieldStack = itk::Image<itk::RGBPixel<unsigned char>, 3>;

// One relaxation pass over sections first..last with K neighbours a side on
// the page's grid rule; with `apply` (and where the page warps) each section
// is warped at once, from its file and rigid transform with `fromFile`.
bool ApplyDeformations(SectionPage& page, FieldStack* colour, int first, int last, int neighbours, bool apply,
                       bool fromFile);

// Every slice rebuilt through its section's committed inverse field.
// `beforeSection` runs before each section (the GUI's chance to repaint).
bool Resample(SectionPage& page, FieldStack* colour, bool fromFile, const std::function<void()>& beforeSection = {});

// Two-neighbour up-sampling: sections read whole with the page's input pixel
// size, on a grid at the whole-number origin, each half reading its fields
// and then its section.
bool UpSampleDeformableDenoised(SectionPage& page, const FieldStack* input, FieldStack* output);
// The same with the page's four-section option and merge measure.
bool UpSampleDeformableWithMeasure(SectionPage& page, const FieldStack* input, FieldStack* output);

bool UpSampleSimple(SectionPage& page, const FieldStack* input, FieldStack* output);
// Slice s from slices s and s + 1 and the page's forward field (halved).
bool InterpolatingSlice(SectionPage& page, FieldStack* colour, int s);
// Every odd slice interpolated after `registerPair` (fixed, moving) has left
// the pair's fields in the page's forward and inverse slots; sets the gauge to
// 0 at the end. Returns false when a slice was left as it was.
bool UpSample(SectionPage& page, FieldStack* colour, const std::function<bool(int fixed, int moving)>& registerPair);
// The in-memory registration of one pair of sections, with the arguments of
// SyNImageRegistration::registerSyN in its order.
using SectionPairRegistration = std::function<bool(
    const FieldStack* stack, int fixed, int moving, SectionField::Pointer& forward, SectionField::Pointer& inverse,
    int radius, int levels, float sigma, int iterations, int updateFieldVariance, int totalFieldVariance,
    const arma::Col<double>& weights)>;
// The same with the in-memory SyN registration of each pair (or `registration`
// when given), on the values of the "3D Histology" settings page's deformable
// registration box and the page's colour vector.
bool UpSampleRegistered(SectionPage& page, FieldStack* colour, const SectionPairRegistration& registration = {});

}  // namespace stackops
