#pragma once
// Marking one rod of a calibration phantom in the label mask: the connected
// region around a seed voxel whose grey values lie within a tolerance of the
// seed's value, searched in a box around the seed.

#include <itkImage.h>

#include <functional>
#include <string>

struct PhantomRegionSettings {
  long boxSize = 0;         // voxels per axis; the box reaches boxSize / 2 voxels to each side of the seed
  float tolerance = 0.0f;   // grey units, both sides of the seed's value
  float sigma = 0.0f;       // Gaussian smoothing of the box in physical units; 0 for none
  int label = 0;            // written into the mask; 0 erases
};

// Writes "AddPhantomRegion" and the seed on standard output, then sets the
// settings' label wherever the grown region lies. A seed outside the volume
// does nothing. Voxels of every other label inside the region are overwritten.
// `keepGoing`, when set, is asked every few million voxels grown (the window
// may repaint and offer a Cancel there); once it answers false the growth
// ends and the mask is left as it was. True when the region was written.
bool AddPhantomRegion(const itk::Index<3>& seed, const itk::Image<float, 3>* grey, itk::Image<unsigned char, 3>* mask,
                      const PhantomRegionSettings& settings, const std::function<bool()>& keepGoing = {});

// The define-phantom button's label after one press: "Select seed" and
// "Cancel" swap, any other text stays.
std::string NextDefinePhantomLabel(const std::string& label);
