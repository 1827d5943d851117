#pragma once
// Shape-based interpolation of one label of a mask: gaps between labelled
// slices (or time points) are filled by blending the signed distance maps of
// the two labelled slices (or volumes) that bound them.

#include <itkImage.h>

using InterpolationMask = itk::Image<unsigned char, 3>;
using InterpolationMask4D = itk::Image<unsigned char, 4>;

// Plane families: 0 axial (x-y planes stepped along z), 1 coronal (x-z along
// y), 2 sagittal (y-z along x).
enum InterpolationPlane { kAxialPlanes = 0, kCoronalPlanes = 1, kSagittalPlanes = 2 };

// Fills every gap of the label between two labelled slices along the plane
// family's axis. Voxels within the blended shape take the label; nothing is erased.
void InterpolateLabelAcrossSlices(InterpolationMask* mask, unsigned char label, int plane);
// Fills slice s from the nearest labelled slices below and above it; false
// (and no change) when one of them is missing.
bool InterpolateLabelInSlice(InterpolationMask* mask, unsigned char label, int plane, int s);

// Rebuilds the label in time point t from the nearest earlier and later time
// points that hold it. Inside the blended shape voxels take the label; voxels
// of the label outside it become background; other labels stay.
// False (and no change) when either neighbour is missing.
bool InterpolateLabelInTimepoint(InterpolationMask4D* mask4D, unsigned char label, int t);
// Rebuilds, in increasing order, every time point between the first and the
// last labelled ones that lacks the label; needs last - first > 2.
void InterpolateLabelAcrossTimepoints(InterpolationMask4D* mask4D, unsigned char label);
