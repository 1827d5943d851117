#pragma once
// Pair registrations of neighbouring sections of a histology stack. Everything
// a pair needs lies in the work folder (section image, mask and transform
// files) and in the arguments; the results go back to the folder. An object
// keeps nothing from one pair to the next, and each worker thread has its own.
// Only the joint B-spline runs (two moving sections onto one reference) keep
// state between calls: what their initialiser prepared and the best result.

#include <functional>
#include <string>
#include <vector>

#include "itkOptimizerParameters.h"
#include "itkSmartPointer.h"
#include "itkVector.h"

class wxRichTextCtrl;

namespace itk {
template <typename TPixel, unsigned int VImageDimension> class Image;
template <typename TParametersValueType> class Similarity2DTransform;
template <typename TParametersValueType, unsigned int NDimensions, unsigned int VSplineOrder>
class BSplineDeformableTransform;
template <typename TFixedImage, typename TMovingImage> class ImageRegistrationMethod;
template <typename TFixedImage, typename TMovingImage> class MattesMutualInformationImageToImageMetricDoubleBspline;
template <typename TParametersValueType> class Generic2DTransform;
template <typename TCoordRep, unsigned int NPointDimension> class Point;
template <typename T, unsigned int NRows, unsigned int NColumns> class Matrix;
template <unsigned int VImageDimension> class ImageRegion;
template <typename TComponent> class RGBPixel;
} // namespace itk

class Registration {
public:
  using SectionImage = itk::Image<float, 2u>;
  using SectionImagePointer = itk::SmartPointer<SectionImage>;
  using SectionMaskPointer = itk::SmartPointer<itk::Image<unsigned char, 2u>>;
  using SimilarityPointer = itk::SmartPointer<itk::Similarity2DTransform<double>>;
  using BsplinePointer = itk::SmartPointer<itk::BSplineDeformableTransform<double, 2u, 3u>>;
  using JointBsplineMetric = itk::MattesMutualInformationImageToImageMetricDoubleBspline<SectionImage, SectionImage>;
  using JointRegistrationMethod = itk::ImageRegistrationMethod<SectionImage, SectionImage>;

  Registration();
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  // Registers section j (moving) onto section i (fixed), rigid then affine,
  // fits a rigid transform to the result and writes the pair transform files
  // "transformationFixed<i>Moving<j>.tfm" and its inverse for j, i. 0 when
  // done or skipped (overwrite off, both files present), 1 when the pair files
  // could not be made; the reason goes to the standard error stream. A check
  // image that cannot be written does not fail the pair. The log pane is only
  // recorded.
  int RigidRegistrationAndWriteTransformsRigidAffine(int i, int j, int levels, float sigma, int iterations,
                                                     float learningRate, float minimumStepLength, bool overwrite,
                                                     std::string inputFolder, std::string outputFolder,
                                                     wxRichTextCtrl* log, float weightRed, float weightGreen,
                                                     float weightBlue);

  // The rigid stage alone: section j onto section i with the rigid result
  // composed into the pair files. Prints the path of the check image
  // "out.vtk"; `resultValue` takes the final metric value, or 1.0 when the
  // pair files could not be made (a pair whose section transforms cannot be
  // read gets none). 0 when done or skipped, 1 otherwise.
  int RigidRegistrationAndWriteTransformsRigid(int i, int j, int levels, float sigma, int iterations,
                                               float learningRate, float minimumStepLength, bool overwrite,
                                               std::string inputFolder, std::string outputFolder,
                                               wxRichTextCtrl* log, float weightRed, float weightGreen,
                                               float weightBlue);
  // One affine stage (mean squares, on the unlabelled pixels) whose rigid fit
  // at the fixed section's corners, written to "eulerTransform.tfm", makes the
  // pair files. The learning rate and minimum step have no effect. Standard
  // output goes to the log pane for the call, starting with the pair line.
  // 0 when done or skipped, 1 otherwise; `resultValue` is left as it is.
  int RigidRegistrationAndWriteTransformsAffine(int i, int j, int levels, float sigma, int iterations,
                                                float learningRate, float minimumStepLength, bool overwrite,
                                                std::string inputFolder, std::string outputFolder,
                                                wxRichTextCtrl* log, float weightRed, float weightGreen,
                                                float weightBlue);

  // Registers the moving section image onto the fixed one deformably (symmetric
  // diffeomorphic, neighbourhood correlation) on a grid of spacing ws, and
  // writes the forward field (fixed to moving) and the inverse field, both on
  // the fixed working grid, plus the check images whose names are not null.
  // 0 when done or skipped (overwrite off, both fields present), 1 when it
  // stopped on an error, which it reports on the standard error stream.
  int DeformableRegistration(const char* fixedName, const char* movingName, const char* forwardName,
                             const char* inverseName, float ws, int radius, int levels, float sigma, int iterations,
                             float updateFieldVariance, float totalFieldVariance, const char* checkFixed,
                             const char* checkMoving, const char* checkResampled, const char* checkResampledInverse,
                             bool overwrite, float weightRed, float weightGreen, float weightBlue);
  // The same, starting from the pair's stored fields and replacing them by their
  // composition with the new result. Stored fields that cannot be read count as
  // zero fields, so the pair is registered afresh.
  int DeformableRegistrationAgain(const char* fixedName, const char* movingName, const char* forwardName,
                                  const char* inverseName, float ws, int radius, int levels, float sigma,
                                  int iterations, float updateFieldVariance, float totalFieldVariance,
                                  const char* checkFixed, const char* checkMoving, const char* checkResampled,
                                  const char* checkResampledInverse, bool overwrite, float weightRed,
                                  float weightGreen, float weightBlue);

  // Joint registration of two moving sections onto one reference section,
  // each moving section under its own transform, optimised as one vector (the
  // first transform's parameters, then the second's). Progress goes to the log
  // pane; with `observe` one line per iteration, which yields to the GUI, so
  // the call then belongs on the GUI thread.

  // Similarity transforms by regular-step gradient descent on the two-image
  // mutual information. Both transforms start as the identity about the
  // reference centre and end holding the final parameters. 0 when the run
  // ended, 1 when it stopped on a toolkit error (reported in the log).
  int RegisterSimilarity(SectionImagePointer reference, SectionImagePointer moving1, SectionImagePointer moving2,
                         SimilarityPointer transform1, SimilarityPointer transform2, SectionMaskPointer referenceMask,
                         SectionMaskPointer movingMask, bool observe);

  // The control-point grid that covers `image` with spacing `spacing` (two
  // values): one spacing before the origin and three more points per axis
  // than the image extent needs. Keeps the region's start index; the
  // direction comes from the metric's smoothed fixed image.
  void GetBsplineParameters(itk::Vector<double, 2u>& gridSpacingOut, itk::Point<double, 2u>& gridOrigin,
                            itk::ImageRegion<2u>& gridRegion, itk::Matrix<double, 2u, 2u>& gridDirection,
                            double* spacing, SectionImagePointer image);
  // Prepare the joint B-spline runs: metric, method, grids (over the reference,
  // or over one grid image per transform in the dual form) and zero coefficients.
  // Without the reference, both moving sections and both transforms they print
  // why and set nothing up (a later run refuses); the masks may be absent.
  void InitializeBspline(SectionImagePointer reference, SectionImagePointer moving1, SectionImagePointer moving2,
                         BsplinePointer transform1, BsplinePointer transform2, SectionMaskPointer referenceMask,
                         SectionMaskPointer movingMask, double spacing, double sigma, double boundFactor, int bins,
                         SimilarityPointer bulk1, SimilarityPointer bulk2, double sampleFraction, bool unused);
  void InitializeBsplineDual(SectionImagePointer reference, SectionImagePointer grid1, SectionImagePointer grid2,
                             SectionImagePointer moving1, SectionImagePointer moving2, BsplinePointer transform1,
                             BsplinePointer transform2, SectionMaskPointer referenceMask,
                             SectionMaskPointer movingMask, double spacing, double sigma, double boundFactor,
                             int bins, SimilarityPointer bulk1, SimilarityPointer bulk2, double sampleFraction,
                             bool unused);
  // One bounded quasi-Newton run from the best coefficients so far; keeps the
  // result when its value is lower and leaves the transforms holding the best
  // coefficients. Returns the value of this run; NaN when nothing was set up
  // or the run stopped on a toolkit error (nothing is kept then).
  double RunBspline(SectionImagePointer reference, SectionImagePointer moving1, SectionImagePointer moving2,
                    double convergenceFactor, double gradientTolerance, int iterations, int evaluations,
                    int corrections, bool observe);
  double RunBspline(SectionImagePointer reference, SectionImagePointer moving1, SectionImagePointer moving2,
                    bool observe);
  // A self-contained joint B-spline registration from zero coefficients; the
  // transforms end holding the optimiser's final coefficients. Without every
  // image, transform and mask it prints why and changes nothing.
  void RegisterBspline(SectionImagePointer reference, SectionImagePointer moving1, SectionImagePointer moving2,
                       BsplinePointer transform1, BsplinePointer transform2, SectionMaskPointer referenceMask,
                       SectionMaskPointer movingMask, double spacing, double sigma, double boundFactor,
                       SimilarityPointer bulk1, SimilarityPointer bulk2, bool observe);

  using DisplacementFieldPointer = itk::SmartPointer<itk::Image<itk::Vector<float, 2u>, 2u>>;
  // One relaxation pass over sections first..last with K neighbours a side on
  // a grid of 4, 8 or 16 units, writing each section's "tmp" field pair into
  // `folder` (FieldRelaxation.h); the stack gives only its geometry. false when
  // a section stopped the pass, with the reason in `error` when given, else on
  // the standard error stream. `stopRequested` ends the pass early, as
  // RelaxationPass says.
  bool ApplyDeformations(const itk::Image<itk::RGBPixel<unsigned char>, 3u>* stack, int first, int last, int K,
                         bool, bool, std::string name, std::string folder, std::string* error = nullptr,
                         const std::function<bool()>& stopRequested = {});
  // The trimmed weighted sum of the leading countA fields of listA and countB
  // of listB (TrimmedFieldAverage).
  static void AverageDisplacementFields(float w, std::vector<DisplacementFieldPointer>* listA,
                                        std::vector<DisplacementFieldPointer>* listB, int countA, int countB,
                                        DisplacementFieldPointer output);

  // Ascending, in place; equal elements keep their order.
  static void insertion_sort(float* values, int count);
  static void insertion_sort(double* values, int count);

  wxRichTextCtrl* log = nullptr;

  // State of the joint B-spline runs, set by the initialisers.
  itk::SmartPointer<JointBsplineMetric> metric;
  itk::Vector<double, 2u> gridSpacing;
  itk::SmartPointer<JointRegistrationMethod> registrationMethod;
  itk::SmartPointer<itk::Generic2DTransform<double>> transform;
  double controlPointSpacing = 0.0;
  double coefficientBound = 0.0;
  itk::OptimizerParameters<double> bestParameters1;
  itk::OptimizerParameters<double> bestParameters2;
  double resultValue = 0.0;
};

// The working grid of a deformable pair: the section grid (w x h pixels of
// spacing sx, sy) brought to spacing ws, and the box mean that averages the
// section over about ws first, used only when the grid gets at least twice as
// coarse on both axes.
struct DeformableWorkingGrid {
  unsigned long long nx = 0, ny = 0;
  bool meanFilter = false;
  long meanRadiusX = 0, meanRadiusY = 0;
};
DeformableWorkingGrid WorkingGridFor(unsigned long long w, unsigned long long h, double sx, double sy, float ws);

// The name of the displacement field that takes section `fixedSection` onto
// `movingSection`, as the deformable registration writes it into the work folder.
std::string PairFieldName(int fixedSection, int movingSection);
