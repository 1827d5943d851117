#pragma once
// Deformable registration of one section pair with the program's own SyN
// method, without the method's template headers: the callers need only these
// declarations, and the method itself is compiled in RegistrationDeformable.cpp.

#include <itkImage.h>
#include <itkIntTypes.h>
#include <itkVector.h>

// What the SyN set-up of one pair takes besides the two images. Level k of L
// shrinks by L - k and smooths with sigma / 2^k.
struct SyNSettings {
  int radius = 1;
  int levels = 1;
  float sigma = 0.0f;
  int iterations = 0;
  double updateFieldVariance = 0.0;
  double totalFieldVariance = 0.0;
  itk::ThreadIdType workUnits = 8;
  // The working images are smoothed with sigma before the method sees them.
  bool preSmooth = true;
  // Each level's sigma goes to standard output as it is computed.
  bool printSigmas = false;
};

using SyNGreyImage = itk::Image<float, 2>;
using SyNField = itk::Image<itk::Vector<double, 2>, 2>;

// Registers `moving` onto `fixed` (both in memory) from zero fields on the two
// grids. On success `forward` gets a copy of the field on the fixed grid that
// carries fixed points to the moving image, `inverse` one of the field that
// carries them back, and the result is true. A failed run is reported on
// standard error and gives false, with both fields as they were. Exceptions of
// the set-up reach the caller.
bool RegisterGreyPairSyN(const SyNGreyImage* fixed, const SyNGreyImage* moving, const SyNSettings& settings,
                         SyNField::Pointer& forward, SyNField::Pointer& inverse);
