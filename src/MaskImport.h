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

// Puts into `incoming` the two masks combined, for the caller to take in
// place of `current`, which is only read (a view may draw it meanwhile).
// Overwrite: every labelled voxel of `incoming` keeps its label, the others
// take the current one. Add: only the voxels unlabelled in `current` keep the
// incoming label, the others take the current one. Replace and Cancel leave
// both alone (the caller swaps or drops). Walks storage order over the voxels
// both masks have, on every core.
void CombineMasks(const LabelVolume* current, LabelVolume* incoming, MaskCombine mode);
