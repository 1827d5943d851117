/*
 * Bins the finite voxels of a grey image, and fits a model of two Gaussians, with or without a
 * mixing term, to a list of bin counts. FitHistogram runs the optimizer twice on one shared cost
 * object, whose form and counts must be set before each run because they fix the numbers of
 * parameters and residuals. On each evaluation the optimizer calls GetValue, which calls
 * ModelValue once per bin with the bin index as x. CurvesOf then evaluates the fitted parameters
 * again, and the bone fraction is summed from those curves.
 */
#include "HistogramFit.h"

#include <itkImageRegionConstIterator.h>
#include <itkLevenbergMarquardtOptimizer.h>
#include <itkMultipleValuedCostFunction.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace itk {

// Residuals model(n) - count(n) of the bins for the current model form.
class CostFunctionBVF : public MultipleValuedCostFunction {
public:
  ITK_DISALLOW_COPY_AND_MOVE(CostFunctionBVF);
  using Self = CostFunctionBVF;
  using Superclass = MultipleValuedCostFunction;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(CostFunctionBVF, MultipleValuedCostFunction);

  // Must equal the length of the start vector given to the optimizer. A form other than 1 or 2
  // counts as the plain two Gaussians, as it does in ModelValue.
  unsigned int GetNumberOfParameters() const override { return form == 1 ? 7 : form == 2 ? 8 : 6; }
  unsigned int GetNumberOfValues() const override { return static_cast<unsigned int>(counts.size()); }

  MeasureType GetValue(const ParametersType& parameters) const override
  {
    std::vector<double> p(parameters.begin(), parameters.end());
    // Rounding to single precision means that parameters closer together than the float spacing
    // can give identical residuals. Near 240000 that spacing is 0.015625.
    for (double& v : p)
      v = static_cast<float>(v);
    MeasureType residuals(GetNumberOfValues());
    for (unsigned n = 0; n < GetNumberOfValues(); ++n)
      residuals[n] = static_cast<double>(bvf::ModelValue(form, p, static_cast<float>(n))) - counts[n];
    return residuals;
  }

  void GetDerivative(const ParametersType&, DerivativeType&) const override
  {
    // The base class requires this override. FitHistogram switches the gradient off, so the
    // optimizer estimates derivatives from differences of GetValue instead of coming here.
    throw ExceptionObject(__FILE__, __LINE__, "No derivative available.", "Unknown");
  }

  int form = 0;
  std::vector<float> counts;

protected:
  CostFunctionBVF() = default;
  ~CostFunctionBVF() override = default;
};

}  // namespace itk

namespace bvf {

float normal_pdf(float x, float m, float s)
{
  // s must not be zero. At x = m the result is 0.3989423 / s, so s = 4 gives about 0.0997.
  const float z = (x - m) / s;
  return (0.3989423f / s) * std::exp(-0.5f * z * z);
}

double erf(double x)
{
  // The polynomial holds for x >= 0 only, so it is evaluated on |x| and the sign is put back, erf
  // being odd.
  const double sign = x < 0 ? -1.0 : 1.0;
  const double t = 1.0 / (1.0 + 0.3275911 * std::fabs(x));
  const double poly =
      t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  return sign * (1.0 - poly * std::exp(-x * x));
}

namespace {

// k is the area under the curve, not its height: k = 240000 with s = 4 peaks near 23936.
float Gaussian(float x, float m, float s, float k)
{
  return normal_pdf(x, m, s) * k;
}

// The mixing term of form 1 or 2 without its multiplier; `own` picks the
// program's error function, else the C library's single-precision one.
float Mixing(int form, const std::vector<double>& p, float x, bool own)
{
  // The unqualified erf is the one of this namespace. The fit passes own = true and CurvesOf
  // false, so the drawn mixing curve can differ minutely from the fitted one.
  auto errorFunction = [own](double v) { return own ? erf(v) : static_cast<double>(std::erf(static_cast<float>(v))); };
  const double m1 = p[0], s1 = p[1], m2 = p[3], s2 = p[4];
  // D divides every part of both forms, so the two means must differ.
  const double D = m2 - m1, a = m1 - x, b = m2 - x;
  if (form == 2) {
    const double v = p[6];
    // Between well separated means this is a plateau of 1 / D: with means 10 and 20, small v and x
    // = 15, it is (1 + 1) / 20 = 0.1. The multiplier is thus an area in form 2.
    return static_cast<float>((errorFunction(b / std::sqrt(2 * v)) - errorFunction(a / std::sqrt(2 * v))) / (2 * D));
  }
  // Here the plateau is about 1, so the multiplier is a height. With means 10 and 20, s1 = s2 = 1
  // and x = 15, the exponentials cancel and the error functions leave 0.5 + 0.5.
  const double pi2 = 2 * 3.14159265358979323846;
  // s1 and s2 enter this term as variances.
  const double term = std::sqrt(s1 / pi2) / D * (std::exp(-b * b / (2 * s1)) - std::exp(-a * a / (2 * s1))) +
                      b / (2 * D) * (errorFunction(b / std::sqrt(2 * s1)) - errorFunction(a / std::sqrt(2 * s1))) -
                      a / (2 * D) * (errorFunction(b / std::sqrt(2 * s2)) - errorFunction(a / std::sqrt(2 * s2))) -
                      std::sqrt(s2 / pi2) / D * (std::exp(-b * b / (2 * s2)) - std::exp(-a * a / (2 * s2)));
  return static_cast<float>(term);
}

// The multiplier is the last parameter, after v in form 2. A form 0 vector ends at index 5, so
// this must not be called for it.
float MixingMultiplier(int form, const std::vector<double>& p)
{
  return static_cast<float>(form == 2 ? p[7] : p[6]);
}

Histogram Binned(const ImageType* image, int bins, bool pad, std::ostream& trace)
{
  Histogram h;
  if (image == nullptr || bins < 1 || image->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    return h;
  // Voxels without a finite value have no bin and stay out of the range.
  itk::ImageRegionConstIterator<ImageType> it(image, image->GetLargestPossibleRegion());
  float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
  for (; !it.IsAtEnd(); ++it)
    if (std::isfinite(it.Get())) {
      low = std::min(low, it.Get());
      high = std::max(high, it.Get());
    }
  // Still true only if no finite voxel moved the two limits; the histogram then stays without
  // bins.
  if (low > high)
    return h;
  if (pad) {
    const float p = (high - low) / 5.0f;
    low -= p;
    high += p;
  }
  h.low = low;
  h.high = high;
  // The added 1 keeps the width above zero for a constant image. Values 0 to 255 in 256 unpadded
  // bins give span 256 and width 1, so 255 falls into bin 255.
  const float span = high - low + 1.0f;
  h.width = span / static_cast<float>(bins);
  h.counts.assign(static_cast<std::size_t>(bins), 0.0f);
  trace << low << "\n" << high << "\n" << span << "\n" << h.width << "\n";
  // Uses high - low without the added 1, hence 255 rather than 256 in the example above.
  const double quotient = static_cast<double>((high - low) / h.width);
  trace << quotient << "\n" << static_cast<int>(quotient) << "\n";
  for (it.GoToBegin(); !it.IsAtEnd(); ++it) {
    if (!std::isfinite(it.Get()))
      continue;
    const auto offset = static_cast<float>(static_cast<double>(it.Get()) - low);
    // Once the range reaches 16777216 the added 1 is lost in float rounding, and the highest value
    // could get the index `bins`; the clamp keeps it in the last bin.
    const long bin = std::min(static_cast<long>(offset / h.width), static_cast<long>(bins - 1));
    h.counts[static_cast<std::size_t>(std::max(bin, 0L))] += 1.0f;
  }
  return h;
}

}  // namespace

float ModelValue(int form, const std::vector<double>& p, float x)
{
  const float twoGaussians = Gaussian(x, static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])) +
                             Gaussian(x, static_cast<float>(p[3]), static_cast<float>(p[4]), static_cast<float>(p[5]));
  if (form != 1 && form != 2)
    return twoGaussians;
  return twoGaussians + MixingMultiplier(form, p) * Mixing(form, p, x, true);
}

Histogram PaddedHistogram(const ImageType* image, int bins, std::ostream& trace)
{
  return Binned(image, bins, true, trace);
}

Histogram PlainHistogram(const ImageType* image, int bins, std::ostream& trace)
{
  return Binned(image, bins, false, trace);
}

// Takes form 1 or 2 only, since the multiplier is read for each bin.
Curves CurvesOf(int form, const std::vector<double>& p, int bins)
{
  Curves c;
  for (int n = 0; n < bins; ++n) {
    const auto x = static_cast<float>(n);
    c.first.push_back(Gaussian(x, static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])));
    c.second.push_back(Gaussian(x, static_cast<float>(p[3]), static_cast<float>(p[4]), static_cast<float>(p[5])));
    c.mixing.push_back(MixingMultiplier(form, p) * Mixing(form, p, x, false));
    c.peak = std::max(c.peak, c.first.back() + c.second.back());
  }
  return c;
}

Fit FitHistogram(const std::vector<float>& counts)
{
  Fit fit;
  const int n = static_cast<int>(counts.size());
  auto cost = itk::CostFunctionBVF::New();
  cost->counts = counts;
  // Each run gets a fresh optimizer but shares the cost object, so no optimizer state carries over
  // from the first fit to the second.
  auto run = [&cost](const std::vector<double>& start) {
    auto optimizer = itk::LevenbergMarquardtOptimizer::New();
    optimizer->SetCostFunction(cost);
    optimizer->SetNumberOfIterations(1000);
    optimizer->SetUseCostFunctionGradient(false);
    itk::OptimizerParameters<double> initial(static_cast<unsigned>(start.size()));
    for (unsigned k = 0; k < start.size(); ++k)
      initial[k] = start[k];
    optimizer->SetInitialPosition(initial);
    optimizer->StartOptimization();
    const auto& at = optimizer->GetCurrentPosition();
    return std::vector<double>(at.begin(), at.end());
  };
  cost->form = 0;
  // The divisions are integer ones: 100 bins start the means at 33 and 50.
  fit.twoGaussians = run({static_cast<double>(n / 3), 4, 240000, static_cast<double>(n / 2), 6, 160000});
  cost->form = 1;
  // Form 1 keeps the first six parameters in the same order, so the appended value lands at index
  // 6, where the multiplier is read.
  std::vector<double> start = fit.twoGaussians;
  start.push_back(500);
  fit.withMixing = run(start);
  fit.curves = CurvesOf(1, fit.withMixing, n);
  float bone = 0, all = 0;
  for (int k = 0; k < n; ++k) {
    const auto i = static_cast<std::size_t>(k);
    // A bin with curve values 2, 6 and 4 adds 6 + 2 = 8 to bone and 12 to the total.
    bone += fit.curves.second[i] + 0.5f * fit.curves.mixing[i];
    all += fit.curves.first[i] + fit.curves.second[i] + fit.curves.mixing[i];
  }
  fit.fraction = bone / all;
  return fit;
}

}  // namespace bvf
