#pragma once
// Deformable registration of one section pair with the program's own SyN
// method, without the method's template headers: the callers need only these
// declarations, and the method itself is compiled in RegistrationDeformable.cpp.

#include <itkImage.h>
#include <itkIntTypes.h>
#include <itkVector.h>

#include <string>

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

// Registers the grey image in file `movingName` onto the one in `fixedName`
// (colour files read as their luminance) on square working pixels of `ws`,
// sized from the fixed image, and writes the forward and inverse fields as
// single-precision vectors. Each check image (fixed and moving working image,
// moving warped onto the fixed grid, fixed warped back) is written when its
// name is not null. 0 on success; 1 after a refused setting, an unreadable
// input ("ExceptionObject caught !" and the report on standard error) or a
// failed run, with no file written. Writer exceptions reach the caller.
int RegisterPairFiles(const char* fixedName, const char* movingName, const char* forwardName,
                      const char* inverseName, float ws, const SyNSettings& settings, const char* checkFixed,
                      const char* checkMoving, const char* checkResampled, const char* checkResampledInverse);

// The double-precision SyN method over six levels (shrink 6 ... 1, no
// smoothing, 12 ... 2 iterations) on the two image files, with a correlation
// radius of 20. Every setting is read back first; one that does not hold ends
// the call before the run. Writes nothing; gives the forward field (on the
// fixed grid, carrying fixed points to the moving image), null when a setting
// did not hold or the run failed. A read failure leaves as an
// itk::ExceptionObject; a failed run is reported on standard error.
SyNField::Pointer RunDoubleSyNDevelopmentDriver(const std::string& fixedPath, const std::string& movingPath);
