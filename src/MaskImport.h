#pragma once
// Bringing an imported label mask onto the grid of the shown image and
// combining it with the mask already there.

#include <itkImage.h>

using LabelVolume = itk::Image<unsigned char, 3>;

enum class MaskCombine { Replace, Overwrite, Add, Cancel };

// Same size as the reference: the mask takes the reference's origin, spacing
// and direction, voxel for voxel. Otherwise it is resampled by physical
// position onto the reference grid (nearest neighbour, 0 where it does not reach).
LabelVolume::Pointer PlaceMaskOnGrid(LabelVolume::Pointer mask, const itk::ImageBase<3>* reference);

// Overwrite: every labelled voxel of `incoming` replaces the current label.
// Add: only unlabelled voxels of `current` take the incoming label.
// Replace and Cancel leave `current` alone (the caller swaps or drops).
// Walks storage order over the voxels both masks have.
void CombineMasks(LabelVolume* current, const LabelVolume* incoming, MaskCombine mode);
