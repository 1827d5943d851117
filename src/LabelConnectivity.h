#pragma once
// Components and handles (tunnels) of one label of a mask, from the Euler
// characteristic of its hole-filled voxels (pieces joined through faces,
// background through faces, edges and corners), counted on their cubical
// complex.

#include <itkImage.h>

struct LabelConnectivityCounts {
  int components = 0;        // face-connected pieces of the label
  int filledComponents = 0;  // pieces once enclosed cavities are filled
  int euler = 0;             // of the filled label's closed surface: twice that of its voxels
  int handles = 0;           // total genus
};

// The low byte of `label` is the voxel value looked for. A label that
// touches the image border is closed there as if the image went on.
LabelConnectivityCounts CountLabelConnectivity(const itk::Image<unsigned char, 3>* mask, int label);
