#pragma once
// Components and handles (tunnels) of one label of a mask, from the Euler
// characteristic of the label's closed, hole-filled surface.

#include <itkImage.h>

struct LabelConnectivityCounts {
  int components = 0;        // face-connected pieces of the label
  int filledComponents = 0;  // pieces once enclosed cavities are filled
  int euler = 0;             // V - E + F of the surface
  int handles = 0;           // total genus
};

// The low byte of `label` is the voxel value looked for. A label that
// touches the image border is closed there as if the image went on.
LabelConnectivityCounts CountLabelConnectivity(const itk::Image<unsigned char, 3>* mask, int label);
