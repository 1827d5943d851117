/*
 * Finds where one tile lies against a neighbour by trying a grid of rigid poses and keeping the
 * one with the lowest mean squared grey difference. TilePoseMetricFor checks the input, smooths
 * and greys both pictures, and sets up one metric at the start pose. ScoreTilePose reads that
 * metric once, while RegisterTilePair moves its transform from candidate to candidate. The search
 * works with translations relative to the fixed tile, and the fixed tile's translation is added
 * back at the end.
 */
#include "TileRegistration.h"

#include "ToolkitOutput.h"

#include <itkEuler2DTransform.h>
#include <itkMeanSquaresImageToImageMetricv4.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <cmath>
#include <stdexcept>

using GreyTile = itk::Image<float, 2>;

GreyTile::Pointer GreyTilePicture(const ColourPicture2D* picture, const std::array<double, 3>& w)
{
  // Dividing by the squared length keeps neutral greys in range for equal weights of 1: colour
  // (30, 60, 90) gives 180 / 3 = 60. The weights must not all be 0, which TilePoseMetricFor checks
  // beforehand.
  const double norm = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  auto grey = GreyTile::New();
  grey->SetRegions(picture->GetLargestPossibleRegion());
  grey->SetOrigin(picture->GetOrigin());
  grey->SetSpacing(picture->GetSpacing());
  grey->Allocate();
  const auto* rgb = picture->GetBufferPointer();
  float* out = grey->GetBufferPointer();
  for (size_t i = 0, n = picture->GetLargestPossibleRegion().GetNumberOfPixels(); i < n; ++i)
    out[i] = static_cast<float>((w[0] * rgb[i][0] + w[1] * rgb[i][1] + w[2] * rgb[i][2]) / norm);
  return grey;
}

TilePose TileStartPose(const GreyTile* fixedGrey, const TileSearch& search, const TilePose& fixedPose,
                       const TilePose& movingPose)
{
  const auto size = fixedGrey->GetLargestPossibleRegion().GetSize();
  const auto spacing = fixedGrey->GetSpacing();
  TilePose start;
  if (search.startMode == 1) {
    // The transform leads from fixed-tile points to moving-tile points, so a tile lying to the
    // right needs a negative shift. For 1000 pixels of spacing 0.5 it is -3 * 250 * 0.5 = -375,
    // which leaves a quarter of the width overlapping.
    start.x = -3.0 * static_cast<double>(size[0] / 4) * spacing[0];
  } else if (search.startMode == 2) {
    start.y = -3.0 * static_cast<double>(size[1] / 4) * spacing[1];
  } else {
    // The translation is taken relative to the fixed tile, but the angle stays absolute because
    // Place subtracts the fixed angle itself.
    start.angle = movingPose.angle;
    start.x = movingPose.x - fixedPose.x;
    start.y = movingPose.y - fixedPose.y;
  }
  return start;
}

namespace {

ColourPicture2D::ConstPointer Smoothed(const ColourPicture2D* picture, float sigma)
{
  // Without smoothing the caller's own picture is passed on, not a copy; a NaN sigma also ends
  // here.
  if (!(sigma > 0.0f))
    return picture;
  auto filter = itk::SmoothingRecursiveGaussianImageFilter<ColourPicture2D, ColourPicture2D>::New();
  filter->SetInput(picture);
  filter->SetSigma(sigma);
  filter->Update();
  ColourPicture2D::Pointer out = filter->GetOutput();
  // Cuts the result loose from the filter, which goes away when this function returns.
  out->DisconnectPipeline();
  return out.GetPointer();
}

using Transform = itk::Euler2DTransform<double>;
using Metric = itk::MeanSquaresImageToImageMetricv4<GreyTile, GreyTile>;

// Both tiles in grey, the start pose and a metric whose moving transform is
// placed at a pose (angle, t) of the moving tile. The pose maps a fixed-tile
// point x to R(angle) (R(-fixed angle) (x - c0) + t) + c0, one rigid map about
// c0, the centre of the fixed tile's pixel grid. The metric samples every fixed
// pixel and counts only those that fall inside the moving tile.
struct TilePoseMetric {
  itk::Point<double, 2> c0;
  TilePose start;
  double fixedAngle = 0.0;
  Transform::Pointer candidate = Transform::New();
  Metric::Pointer metric = Metric::New();

  void Place(double angle, double tx, double ty)
  {
    const double c = std::cos(angle), s = std::sin(angle);
    Transform::ParametersType parameters(3);
    // Multiplying out the pose gives R(angle - fixedAngle) (x - c0) + R(angle) t + c0, so the
    // translation has to be turned by the full angle. At 90 degrees t = (10, 0) becomes (0, 10).
    parameters[0] = angle - fixedAngle;
    parameters[1] = c * tx - s * ty;
    parameters[2] = s * tx + c * ty;
    candidate->SetParameters(parameters);
  }
};

TilePoseMetric TilePoseMetricFor(const ColourPicture2D* fixed, const ColourPicture2D* moving,
                                 const TilePose& fixedPose, const TilePose& movingPose,
                                 const std::array<double, 3>& weights, const TileSearch& search)
{
  if (fixed == nullptr || moving == nullptr || fixed->GetLargestPossibleRegion().GetNumberOfPixels() == 0 ||
      moving->GetLargestPossibleRegion().GetNumberOfPixels() == 0)
    throw std::invalid_argument("a tile picture is empty");
  // A zero vector would make GreyTilePicture divide by zero, so it is refused before any picture
  // work.
  if (weights[0] * weights[0] + weights[1] * weights[1] + weights[2] * weights[2] == 0.0)
    throw std::invalid_argument("the colour-to-grey vector is zero");

  const GreyTile::Pointer fixedGrey = GreyTilePicture(Smoothed(fixed, search.smoothing), weights);
  const GreyTile::Pointer movingGrey = GreyTilePicture(Smoothed(moving, search.smoothing), weights);

  TilePoseMetric m;
  const auto size = fixedGrey->GetLargestPossibleRegion().GetSize();
  const auto spacing = fixedGrey->GetSpacing();
  // Halving is done in whole pixels, so 1001 pixels give 500, and the origin is left out because
  // the grid has to start at (0, 0).
  m.c0[0] = static_cast<double>(size[0] / 2) * spacing[0];
  m.c0[1] = static_cast<double>(size[1] / 2) * spacing[1];
  m.start = TileStartPose(fixedGrey, search, fixedPose, movingPose);
  m.fixedAngle = fixedPose.angle;
  // Place sets only angle and translation, so this centre holds for every candidate.
  m.candidate->SetCenter(m.c0);
  m.Place(m.start.angle, m.start.x, m.start.y);
  m.metric->SetFixedImage(fixedGrey);
  m.metric->SetMovingImage(movingGrey);
  // The metric shares this transform object, so a later Place moves the metric without setting it
  // up again.
  m.metric->SetMovingTransform(m.candidate);
  m.metric->Initialize();
  return m;
}

}  // namespace

double ScoreTilePose(const ColourPicture2D* fixed, const ColourPicture2D* moving, const TilePose& fixedPose,
                     const TilePose& movingPose, const std::array<double, 3>& weights, int startMode)
{
  TileSearch search;
  search.startMode = startMode;
  search.smoothing = 0.0f;
  TilePoseMetric m = TilePoseMetricFor(fixed, moving, fixedPose, movingPose, weights, search);
  // TilePoseMetricFor has already placed the transform at the start pose. The minimum overlap of
  // the search is not applied here.
  return m.metric->GetValue();
}

TilePairResult RegisterTilePair(const ColourPicture2D* fixed, const ColourPicture2D* moving,
                                const TilePose& fixedPose, const TilePose& movingPose,
                                const std::array<double, 3>& weights, const TileSearch& search)
{
  TilePoseMetric m = TilePoseMetricFor(fixed, moving, fixedPose, movingPose, weights, search);
  const TilePose start = m.start;
  const itk::Point<double, 2> c0 = m.c0;

  TilePairResult result;
  // Stands as the result when no candidate is accepted; bestValue then stays at 100000.
  TilePose best = start;
  // Candidates that miss the moving tile have no valid points, and the metric
  // warns about each of them; the search expects them and counts them out.
  // Only this thread's toolkit text is dropped: the workers of a pass that
  // runs meanwhile keep their warnings.
  const QuietToolkitOnThisThread quiet;
  // The grid is symmetric about the start pose. Half-widths 2, 2 and 1 give 5 * 5 * 3 - 1 = 74
  // candidates, so the cost grows with the product of all three.
  for (int a = -search.stepsX; a <= search.stepsX; ++a)
    for (int b = -search.stepsY; b <= search.stepsY; ++b)
      for (int c = -search.stepsRotation; c <= search.stepsRotation; ++c) {
        if (a == 0 && b == 0 && c == 0)
          continue;
        const double angle = start.angle + static_cast<double>(static_cast<float>(c) * search.rotationStep);
        const double tx = start.x + static_cast<double>(static_cast<float>(a) * search.translationStep);
        const double ty = start.y + static_cast<double>(static_cast<float>(b) * search.translationStep);
        m.Place(angle, tx, ty);
        double value = 0.0;
        itk::SizeValueType valid = 0;
        try {
          value = m.metric->GetValue();
          valid = m.metric->GetNumberOfValidPoints();
        } catch (const itk::ExceptionObject&) {
          // A pose the metric cannot evaluate is dropped and the search goes on.
          continue;
        }
        // A few overlapping pixels can match well by chance, hence the minimum; exactly 10000 is
        // still too few. Of equal values the later candidate wins, and one above 100000 is never
        // taken.
        if (valid > kMinimumTileOverlap && value <= result.bestValue) {
          result.bestValue = value;
          best = {angle, tx, ty};
        }
      }

  if (search.average) {
    // best.x is relative to the fixed tile, so fixedPose.x is added before averaging with the old
    // position: fixed 100, best 280 and old 400 give (100 + 280 + 400) / 2 = 390.
    result.pose.x = (fixedPose.x + best.x + movingPose.x) / 2.0;
    result.pose.y = (fixedPose.y + best.y + movingPose.y) / 2.0;
    result.pose.angle = (movingPose.angle + best.angle) / 2.0;
  } else {
    result.pose.x = fixedPose.x + best.x;
    result.pose.y = fixedPose.y + best.y;
    result.pose.angle = best.angle;
  }
  // With this centre, centre plus translation equals c0, so the tile turns about its own middle.
  // c0 250 and a translation of -375 put the centre at 625.
  result.centre[0] = c0[0] - result.pose.x;
  result.centre[1] = c0[1] - result.pose.y;
  return result;
}
