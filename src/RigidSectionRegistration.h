#pragma once
// Rigid registration of one grey section onto another with the program's own
// multi-resolution method, and what is built on it: the alignment of a stack
// section with its neighbours (for the histology page and the tiling page
// alike) and the single-pair registration of two stack sections. The two
// rigid instances of the method are instantiated once, in
// RegistrationDeformable.cpp, beside the displacement-field instance.

#include "RegistrationDeformable.h"
#include "SectionPage.h"

#include <armadillo>

#include <itkEuler2DTransform.h>
#include <itkImage.h>
#include <itkRGBPixel.h>
#include <itkRigid2DTransform.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

using SectionEulerMethod = itk::ImageRegistrationMethodv4Modified<SectionWorkingImage, SectionWorkingImage,
                                                                  itk::Euler2DTransform<double>, SectionWorkingImage,
                                                                  SectionPointSet>;
using SectionRigidMethod = itk::ImageRegistrationMethodv4Modified<SectionWorkingImage, SectionWorkingImage,
                                                                  itk::Rigid2DTransform<double>, SectionWorkingImage,
                                                                  SectionPointSet>;
extern template class itk::ImageRegistrationMethodv4Modified<SectionWorkingImage, SectionWorkingImage,
                                                             itk::Euler2DTransform<double>, SectionWorkingImage,
                                                             SectionPointSet>;
extern template class itk::ImageRegistrationMethodv4Modified<SectionWorkingImage, SectionWorkingImage,
                                                             itk::Rigid2DTransform<double>, SectionWorkingImage,
                                                             SectionPointSet>;

// Metric, optimizer and sampling of one rigid registration. Level k of
// `levels` shrinks by levels - k and smooths with sigma / 2^k (physical units);
// one more level follows on the sections themselves, unsmoothed, with two
// samples a pixel (at most a million), which settles the last hundredths of
// a pixel that the smoothed finest level leaves.
struct RigidMI2DSettings {
  int histogramBins = 30;  // the metric raises fewer than 5 to 5
  double minimumStepLength = 0.0001;
  int iterations = 500;    // per level
  double learningRate = 0.005;
  // Random sampling of this fraction of each level's grid, in (0, 1].
  double samplingFraction = 0.25;
  int levels = 5;
  double sigma = 50.0;
};

// Shrink factor and smoothing sigma of each level, coarsest first: level k
// of n shrinks by n - k and smooths with sigma / 2^k.
struct RigidSchedule {
  std::vector<unsigned int> shrinkFactors;
  std::vector<double> sigmas;
};
RigidSchedule RigidScheduleFor(int levels, double sigma);

// What a run left: whether it ran, and the optimizer's last iteration count,
// metric value and stop condition.
struct RigidMI2DResult {
  bool ok = false;
  unsigned long iterations = 0;
  double value = 0.0;
  std::string stopCondition;
};

// Registers `moving` onto `fixed` (Mattes mutual information, regular-step
// gradient descent, the levels of RigidMI2DSettings and the one after them)
// in place on the caller's transform, whose centre stays
// as it is: after a run the transform maps fixed-image points to the matching
// moving-image points. Writes "Optimizer stop condition: ..." to `out`; a
// failed run writes "ExceptionObject caught !" and the report to `err` and
// leaves the transform as the run left it. Settings that cannot work (no
// level, sampling fraction outside (0, 1]) are reported and nothing runs.
RigidMI2DResult RigidMI2D(const SectionWorkingImage* fixed, const SectionWorkingImage* moving,
                          itk::Euler2DTransform<double>* transform, const RigidMI2DSettings& settings,
                          std::ostream& out, std::ostream& err);
RigidMI2DResult RigidMI2D(const SectionWorkingImage* fixed, const SectionWorkingImage* moving,
                          itk::Rigid2DTransform<double>* transform, const RigidMI2DSettings& settings,
                          std::ostream& out, std::ostream& err);

// The "3D Histology" settings of the page (its defaults where the page has no
// settings link), with `levels` and `sigma` as given.
RigidMI2DSettings PageRigidSettings(const SectionPage& page, int levels, float sigma);

using SectionColourStack = itk::Image<itk::RGBPixel<unsigned char>, 3>;

// Slice z of the stack as grey (R wr + G wg + B wb) / (wr^2 + wg^2 + wb^2),
// with the stack's x and y size and spacing; its origin is the stack's, or
// with `wholeOrigin` the stack's cut toward zero to whole numbers. Null for a
// slice outside the stack.
SectionWorkingImage::Pointer StackSliceToGrey(const SectionColourStack* stack, int z, const std::array<double, 3>& w,
                                              bool wholeOrigin = false);

// "<folder>/transformation<neighbour>and<target>.tfm".
std::string NeighbourTransformPath(const std::string& folder, int neighbour, int target);

// Plain mean of up to three values in double precision, a trimmed mean above
// (single-precision values sorted with `sorter`, floor(k/4) dropped at each
// end). Prints "combination_type 1" for five values when `announce` is set.
double CombineNeighbourValues(const std::vector<double>& values, QuickSort& sorter, std::ostream& out,
                              bool announce);

// The neighbours an alignment registers, in order: neighbours[15], then
// neighbours[14] down to neighbours[0] until one is -1 or `sections`, or
// until the count so far is the number `levelsText` reads exactly.
std::vector<int> NeighbourList(const std::array<int, 16>& neighbours, int sections, const std::string& levelsText);

enum class NeighbourAlignment {
  Reset,    // neighbour files chain the section transform; the target's transform is reset
  Combine,  // neighbour files hold the bare results; their mean corrects the target
};
// Registers the target's grey slice onto each neighbour's in turn,
// neighbours[15] first, down to neighbours[0]; -1 or nz ends the list (the
// first one always counts), and so does the page's "Levels:" text when it is
// the count so far. Each registered neighbour's transform goes to its file in
// the work folder. A neighbour whose registration failed is left out of the
// files and of the mean. Then the target's transform is reset (Reset) or
// composed with the trimmed mean of the results (Combine, which also stores
// the mean in the target's copy entry), and its table row is rewritten.
// False, with the transforms and the table unchanged, when an index lies
// outside the stack, no neighbour could be registered, or a file could not
// be written (which ends the loop at once).
bool AlignWithNeighbours(SectionPage& page, SectionColourStack* stack, const std::array<int, 16>& neighbours,
                         int target, NeighbourAlignment mode);

// Section j of the work folder onto section i ("<n>.vtk" read as grey, masks
// "<n>.mha" where 0 marks a pixel that counts), both resampled onto the
// working grid of pixel size p (WorkingGridFor), rigid stage as the pair
// drivers run it. The result, or null after a report on the standard error
// stream.
itk::Euler2DTransform<double>::Pointer RegisterWorkFolderPair(const std::string& folder, int i, int j,
                                                              float pixelSize, int levels, float sigma,
                                                              int iterations, float learningRate,
                                                              float minimumStepLength);

// One section of a colour stack onto another with the rigid instance, about
// the fixed section's middle pixel. The result goes to standard output and to
// the file outputPrefix + fixed + "Target" + moving + ".tfm" in outputFolder;
// nothing runs until outputFolder names an existing, writable folder.
class RigidRegistration {
public:
  RigidRegistration();
  // Where the written transform goes, and the start of its file name.
  std::string outputFolder;
  std::string outputPrefix = "rigid";
  // 10 levels (shrink 10 .. 1, sigma 2048 / 2^k), 1 % random sampling,
  // 30 bins, up to 10000 steps from 0.1 down to 0.001 per level.
  RigidMI2DSettings settings;
  void registerRigidly(const SectionColourStack* stack, int fixedIndex, int movingIndex,
                       const arma::Col<double>& weights);
  // The file the result of (fixed, moving) goes to.
  std::string TransformFileName(int fixedIndex, int movingIndex) const;
};
