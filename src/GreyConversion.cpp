/*
 * Turns a colour volume into a grey one and searches for a good projection direction.
 * ConvertColourToGrey looks up the method name and passes its list position on to a channel or HSL
 * mapping, the projection, the principal components or k-means; each path checks the two volumes
 * before it writes through their raw buffers. The k-means entry points all end in KmeansOfColumns,
 * which wants one sample per column, so the matrix and vector forms transpose first.
 * FindOptimalVectorAngles stands apart: it reads one slice, scores candidate directions with
 * HistogramFlatness and writes no volume.
 */
#include "GreyConversion.h"
#include "KMeansClusters.h"

#include "ColourHSL.h"
#include "QuickSort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>

namespace {

size_t VoxelCount(const itk::ImageBase<3>* image)
{
  return image->GetLargestPossibleRegion().GetNumberOfPixels();
}

// Compares voxel counts, not dimensions: 10 x 20 x 1 and 20 x 10 x 1 match. Both volumes must be
// fully buffered, since the callers run over the raw buffers for the whole count. A null volume
// gives false, which the callers report as SizeMismatch.
bool SameVoxelCount(const GreyColourVolume* colour, const GreyValueVolume* grey)
{
  return colour != nullptr && grey != nullptr && VoxelCount(colour) == VoxelCount(grey) &&
         colour->GetBufferedRegion().GetNumberOfPixels() == VoxelCount(colour) &&
         grey->GetBufferedRegion().GetNumberOfPixels() == VoxelCount(grey);
}

// Applies `value(r, g, b)` to every voxel in storage order.
template <typename ValueOf>
void MapVoxels(const GreyColourVolume* colour, GreyValueVolume* grey, ValueOf value)
{
  const auto* in = colour->GetBufferPointer();
  float* out = grey->GetBufferPointer();
  const size_t n = VoxelCount(colour);
  for (size_t i = 0; i < n; ++i)
    out[i] = value(static_cast<float>(in[i][0]), static_cast<float>(in[i][1]), static_cast<float>(in[i][2]));
  // Writing through the buffer pointer does not touch the image's time stamp, so without this ITK
  // filters and other users of the time stamp would not notice the new values.
  grey->Modified();
}

double SquaredDistance(const double* a, const double* b, arma::uword n)
{
  double sum = 0.0;
  for (arma::uword i = 0; i < n; ++i)
    sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum;
}

// Index of the nearest centre, ties to the lower index. Comparing squared
// distances keeps the order of the plain distances.
int NearestCentre(const std::vector<arma::rowvec>& centres, const double* sample, arma::uword columns)
{
  int best = 0;
  double bestDistance = 0.0;
  for (size_t c = 0; c < centres.size(); ++c) {
    const double d = SquaredDistance(centres[c].memptr(), sample, columns);
    if (c == 0 || d < bestDistance) {
      best = static_cast<int>(c);
      bestDistance = d;
    }
  }
  return best;
}

// Declared early because ConvertToGreyKmeans calls it before its definition, which follows in the
// second unnamed namespace; within one translation unit both are the same namespace.
double KmeansOfColumns(const arma::mat& rows, int k, std::vector<arma::rowvec>& centres,
                       std::vector<std::vector<int>>* clustersOut, unsigned randomSeed);

}  // namespace

// The order is part of the contract: ConvertColourToGrey switches on the position in this list and
// derives the component number and k from it, so inserting or moving a name means changing the
// switch too.
const std::vector<std::string>& GreyConversionMethods()
{
  static const std::vector<std::string> methods = {"Red",  "Green",   "Blue",    "Hue",     "Saturation",
                                                   "Lightness", "PCA1", "PCA2", "PCA3",  "2-means",
                                                   "3-means", "4-means", "5-means", "6-means"};
  return methods;
}

GreyConversionResult ConvertColourToGrey(const GreyColourVolume* colour, GreyValueVolume* grey,
                                         const std::string& method, const std::array<double, 3>& vector,
                                         std::ostream& log, GreyConversionExtras* extras, unsigned kmeansSeed)
{
  const auto& methods = GreyConversionMethods();
  const auto found = std::find(methods.begin(), methods.end(), method);
  if (found == methods.end())
    return GreyConversionResult::UnknownMethod;
  // The name is checked first, so an unknown method is reported even when the volumes do not
  // match.
  if (!SameVoxelCount(colour, grey))
    return GreyConversionResult::SizeMismatch;
  const int index = static_cast<int>(found - methods.begin());
  switch (index) {
  case 0:
  case 1:
  case 2:
    MapVoxels(colour, grey, [index](float r, float g, float b) { return index == 0 ? r : index == 1 ? g : b; });
    return GreyConversionResult::Done;
  case 3:
  case 4:
  case 5:
    MapVoxels(colour, grey, [index](float r, float g, float b) {
      float h, s, l;
      RGB2HSL(r, g, b, h, s, l);
      return index == 3 ? h : index == 4 ? s : l;
    });
    return GreyConversionResult::Done;
  case 6:
  case 7:
  case 8:
    // Positions 6 to 8 become components 1 to 3.
    return ConvertToGreyPCA(colour, grey, index - 5, log, extras);
  case 9:
    return ConvertToGreyProjection(colour, grey, vector);
  default:
    // Positions 10 to 13 become k = 3 to 6; "2-means" at position 9 was taken by the projection
    // above.
    return ConvertToGreyKmeans(colour, grey, index - 7, extras, kmeansSeed);
  }
}

GreyConversionResult ConvertToGreyProjection(const GreyColourVolume* colour, GreyValueVolume* grey,
                                             const std::array<double, 3>& v)
{
  if (!SameVoxelCount(colour, grey))
    return GreyConversionResult::SizeMismatch;
  const double norm2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // Written as a negated comparison so that a NaN component is refused too; the second test
  // catches a squared length that overflows to infinity.
  if (!(norm2 > 0.0) || !std::isfinite(norm2))
    return GreyConversionResult::ZeroVector;
  MapVoxels(colour, grey, [&v, norm2](float r, float g, float b) {
    // Dividing by the squared length means a longer vector gives smaller values: (30, 60, 90)
    // gives 180 / 3 = 60 on (1, 1, 1) but 360 / 12 = 30 on (2, 2, 2).
    return static_cast<float>((r * v[0] + g * v[1] + b * v[2]) / norm2);
  });
  return GreyConversionResult::Done;
}

GreyConversionResult ConvertToGreyPCA(const GreyColourVolume* colour, GreyValueVolume* grey, int component,
                                      std::ostream& log, GreyConversionExtras* extras)
{
  if (!SameVoxelCount(colour, grey))
    return GreyConversionResult::SizeMismatch;
  if (component < 1 || component > 3)
    return GreyConversionResult::UnknownMethod;
  const size_t n = VoxelCount(colour);
  const auto* in = colour->GetBufferPointer();
  // The 3 x 3 covariance of all voxels in one pass: the components are the
  // same as those of the N x 3 decomposition, without holding N x 3 twice.
  arma::vec mean(3, arma::fill::zeros);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      mean[c] += in[i][c];
  if (n > 0)
    mean /= static_cast<double>(n);
  // Filled before the decomposition, so the mean is there even when the result is Failed.
  if (extras != nullptr) {
    extras->hasMean = true;
    extras->meanColour = {{mean[0], mean[1], mean[2]}};
  }
  // The sums are not divided by the voxel count: that would scale the eigenvalues but leave the
  // directions, and only those are used.
  arma::mat covariance(3, 3, arma::fill::zeros);
  for (size_t i = 0; i < n; ++i) {
    const double d[3] = {in[i][0] - mean[0], in[i][1] - mean[1], in[i][2] - mean[2]};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        covariance(a, b) += d[a] * d[b];
  }
  log << "princomp" << std::endl;
  arma::vec eigenvalues;
  arma::mat eigenvectors;
  if (!arma::eig_sym(eigenvalues, eigenvectors, covariance))
    return GreyConversionResult::Failed;
  // eig_sym sorts ascending: component 1 is the last column.
  arma::vec axis = eigenvectors.col(static_cast<arma::uword>(3 - component));
  const double sum = arma::accu(axis);
  // An eigenvector's sign is arbitrary, so it is fixed here to keep the grey from coming out
  // inverted. When the weights sum to exactly 0, the weight of largest magnitude decides: a
  // direction along (-2, 1, 1) is turned to (2, -1, -1).
  if (sum < 0.0 || (sum == 0.0 && axis[arma::abs(axis).index_max()] < 0.0))
    axis = -axis;
  MapVoxels(colour, grey, [&mean, &axis](float r, float g, float b) {
    return static_cast<float>((r - mean[0]) * axis[0] + (g - mean[1]) * axis[1] + (b - mean[2]) * axis[2]);
  });
  return GreyConversionResult::Done;
}

GreyConversionResult ConvertToGreyKmeans(const GreyColourVolume* colour, GreyValueVolume* grey, int k,
                                         GreyConversionExtras* extras, unsigned randomSeed)
{
  if (!SameVoxelCount(colour, grey))
    return GreyConversionResult::SizeMismatch;
  const size_t n = VoxelCount(colour);
  // With no voxels or no clusters there is nothing to rank; the grey volume and the extras stay as
  // they were and the result is still Done.
  if (n == 0 || k < 1)
    return GreyConversionResult::Done;
  const auto* in = colour->GetBufferPointer();
  // One column per voxel, built in that layout: no second copy of all samples.
  arma::mat samples(3, n);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      samples(static_cast<arma::uword>(c), i) = in[i][c];
  std::vector<arma::rowvec> centres;
  KmeansOfColumns(samples, k, centres, nullptr, randomSeed);

  std::vector<float> lightness(centres.size()), order(centres.size());
  for (size_t c = 0; c < centres.size(); ++c) {
    float h, s, l;
    RGB2HSL(static_cast<float>(centres[c][0]), static_cast<float>(centres[c][1]), static_cast<float>(centres[c][2]),
            h, s, l);
    lightness[c] = l;
    // Holds each centre's original index through the sort; a float represents such small whole
    // numbers exactly, so the cast back below is lossless.
    order[c] = static_cast<float>(c);
  }
  QuickSort sorter;
  // The last argument is the index of the last element, not the count.
  sorter.sort(lightness.data(), order.data(), 0, static_cast<int>(centres.size()) - 1);
  std::vector<arma::rowvec> sorted;
  for (float index : order)
    sorted.push_back(centres[static_cast<size_t>(index)]);
  if (extras != nullptr) {
    extras->hasCentres = true;
    extras->orderedCentres.clear();
    for (const auto& centre : sorted)
      extras->orderedCentres.push_back({{centre[0], centre[1], centre[2]}});
  }

  float* out = grey->GetBufferPointer();
  for (size_t i = 0; i < n; ++i) {
    const double sample[3] = {static_cast<double>(in[i][0]), static_cast<double>(in[i][1]),
                              static_cast<double>(in[i][2])};
    // Each voxel is assigned afresh against the sorted centres, so the index found is already the
    // brightness rank. This also uses the final centres, which may have moved since the last
    // assignment inside the clustering.
    out[i] = static_cast<float>(NearestCentre(sorted, sample, 3));
  }
  grey->Modified();
  return GreyConversionResult::Done;
}

// One sample per row, as wide as the first sample: shorter samples are padded with zeros and the
// surplus values of longer ones are dropped.
arma::mat vec2mat(const std::vector<arma::rowvec>& samples)
{
  if (samples.empty())
    return arma::mat();
  arma::mat m(samples.size(), samples.front().n_elem, arma::fill::zeros);
  for (size_t i = 0; i < samples.size(); ++i)
    for (arma::uword c = 0; c < m.n_cols && c < samples[i].n_elem; ++c)
      m(i, c) = samples[i][c];
  return m;
}

double getDistance(const arma::rowvec& a, const arma::rowvec& b) { return arma::norm(a - b, 2); }

// Gives the index of the nearest centre as a double, with ties going to the lower index; an empty
// list of centres also gives 0.
double which_is_nearest(const std::vector<arma::rowvec>& centres, const arma::rowvec& sample)
{
  int best = 0;
  double bestDistance = 0.0;
  for (size_t c = 0; c < centres.size(); ++c) {
    const double d = getDistance(centres[c], sample);
    if (c == 0 || d < bestDistance) {
      best = static_cast<int>(c);
      bestDistance = d;
    }
  }
  return best;
}

// Sums plain distances, not squared ones, of each member to its own cluster's centre. Samples are
// rows here and the members are row indices, so they must lie within the matrix.
double getDistortionFunction(const arma::mat& samples, const std::vector<std::vector<int>>& clusters,
                             const std::vector<arma::rowvec>& centres)
{
  double sum = 0.0;
  for (size_t c = 0; c < clusters.size() && c < centres.size(); ++c)
    for (int member : clusters[c])
      sum += getDistance(samples.row(static_cast<arma::uword>(member)), centres[c]);
  return sum;
}

namespace {

// k-means of the samples held one per column: the layout in which each
// sample's values lie side by side for the N x k distance evaluations.
double KmeansOfColumns(const arma::mat& rows, int k, std::vector<arma::rowvec>& centres,
                       std::vector<std::vector<int>>* clustersOut, unsigned randomSeed)
{
  const arma::uword n = rows.n_cols, columns = rows.n_rows;
  if (n == 0 || k < 1)
    return 0.0;
  std::mt19937 own(randomSeed);
  // Seed 0 advances the process-wide rand() sequence, so successive calls can start differently;
  // any other seed uses only the local generator and leaves rand() alone.
  auto draw = [&]() -> arma::uword {
    return randomSeed == 0 ? static_cast<arma::uword>(std::rand()) : static_cast<arma::uword>(own());
  };
  std::vector<arma::rowvec> current;
  // The draws are independent, so two centres can start on the same sample; ties then go to the
  // lower index.
  for (int c = 0; c < k; ++c)
    current.push_back(rows.col(draw() % n).t());

  std::vector<std::vector<int>> clusters(static_cast<size_t>(k));
  // No cluster has index -1, so the first round counts every sample as changed and cannot end the
  // loop by that test.
  std::vector<int> assignment(n, -1);
  for (int iteration = 0; iteration < kMaxKmeansIterations; ++iteration) {
    for (auto& members : clusters)
      members.clear();
    bool changed = false;
    for (arma::uword s = 0; s < n; ++s) {
      const int nearest = NearestCentre(current, rows.colptr(s), columns);
      clusters[static_cast<size_t>(nearest)].push_back(static_cast<int>(s));
      if (assignment[s] != nearest) {
        assignment[s] = nearest;
        changed = true;
      }
    }
    bool moved = false;
    for (size_t c = 0; c < clusters.size(); ++c) {
      // A cluster without members skips the inner loop, so nothing is divided by its count of 0
      // and its centre becomes the zero vector.
      arma::rowvec centre(columns, arma::fill::zeros);
      const double count = static_cast<double>(clusters[c].size());
      for (int member : clusters[c])
        centre += rows.col(static_cast<arma::uword>(member)).t() / count;
      // Compared before the old centre is overwritten in the next statement; a shift below 1e-6
      // counts as standing still.
      if (getDistance(current[c], centre) >= 1e-6)
        moved = true;
      current[c] = centre;
    }
    // Unchanged assignments give the same centres again, so either test ends it.
    if (!moved || !changed)
      break;
  }
  // Measured after the last update, against the means of the very clusters that are handed out.
  double distortion = 0.0;
  for (size_t c = 0; c < clusters.size() && c < current.size(); ++c)
    for (int member : clusters[c])
      distortion += getDistance(rows.col(static_cast<arma::uword>(member)).t(), current[c]);
  // Appends, so centres already in the caller's vector stay in front; pass an empty vector to get
  // exactly k.
  centres.insert(centres.end(), current.begin(), current.end());
  if (clustersOut != nullptr)
    *clustersOut = clusters;
  return distortion;
}

}  // namespace

double KmeansOfMatrix(const arma::mat& samples, int k, std::vector<arma::rowvec>& centres,
                      std::vector<std::vector<int>>* clustersOut, unsigned randomSeed)
{
  // The transpose turns one sample per row into one per column; cluster members are therefore row
  // indices of the caller's matrix.
  return KmeansOfColumns(samples.t(), k, centres, clustersOut, randomSeed);
}

double kmeans(std::vector<arma::rowvec>& samples, int k, std::vector<arma::rowvec>& centres, unsigned randomSeed)
{
  return KmeansOfMatrix(vec2mat(samples), k, centres, nullptr, randomSeed);
}

// Lower is flatter. With 512 pixels the expected count is 2, so two in each bin give 0, while all
// 512 in one bin give (510 + 255 * 2) / 512, about 1.99.
float HistogramFlatness(const std::array<int, 256>& bins, long long pixels)
{
  if (pixels <= 0)
    return 0.0f;
  const long long expected = pixels / 256;
  long long sum = 0;
  for (int count : bins)
    sum += std::llabs(expected - count);
  return static_cast<float>(sum) / static_cast<float>(pixels);
}

VectorAngles FindOptimalVectorAngles(const GreyColourVolume* colour, int slice)
{
  VectorAngles best;
  if (colour == nullptr)
    return best;
  const auto size = colour->GetLargestPossibleRegion().GetSize();
  // The slice's address is computed from the full size, so the buffer must cover the whole volume;
  // otherwise the default angles are returned.
  if (slice < 0 || static_cast<itk::SizeValueType>(slice) >= size[2] ||
      colour->GetBufferedRegion() != colour->GetLargestPossibleRegion())
    return best;
  const size_t perSlice = size[0] * size[1];
  const auto* in = colour->GetBufferPointer() + perSlice * static_cast<size_t>(slice);
  // Every candidate visits the slice twice; its distinct colours with their
  // counts give the same minimum, maximum and histogram far faster.
  std::vector<uint32_t> codes(perSlice);
  for (size_t i = 0; i < perSlice; ++i)
    codes[i] = (static_cast<uint32_t>(in[i][0]) << 16) | (static_cast<uint32_t>(in[i][1]) << 8) | in[i][2];
  std::sort(codes.begin(), codes.end());
  std::vector<std::array<double, 3>> colours;
  std::vector<int> counts;
  for (size_t i = 0; i < codes.size();) {
    size_t j = i;
    while (j < codes.size() && codes[j] == codes[i])
      ++j;
    colours.push_back({{static_cast<double>(codes[i] >> 16), static_cast<double>((codes[i] >> 8) & 255),
                        static_cast<double>(codes[i] & 255)}});
    counts.push_back(static_cast<int>(j - i));
    i = j;
  }

  // Allocated once and overwritten by every candidate.
  std::vector<float> values(colours.size());
  float bestScore = 0.0f;
  bool first = true;
  double polar = 0.0;
  for (int a = 0; a < 21; ++a, polar += 0.6284) {
    double azimuth = 0.0;
    for (int b = 0; b < 21; ++b, azimuth += 0.6284) {
      const double v[3] = {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                           std::cos(polar)};
      const double norm2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      float minimum = 1000000.0f, maximum = 0.0f;
      for (size_t c = 0; c < colours.size(); ++c) {
        const auto& rgb = colours[c];
        // The angles give a vector of length 1 up to rounding, so the division hardly changes the
        // value.
        values[c] = 255.0f * static_cast<float>((rgb[0] * v[0] + rgb[1] * v[1] + rgb[2] * v[2]) / norm2);
        minimum = std::min(minimum, values[c]);
        maximum = std::max(maximum, values[c]);
      }
      std::array<int, 256> bins{};
      const float scale = 255.0f / (maximum - minimum);
      for (size_t c = 0; c < colours.size(); ++c) {
        const float p = (values[c] - minimum) * scale;
        // When all projected values are equal and not negative, the range is 0, the scale infinite
        // and p NaN, which fails this test. The bins then stay empty instead of being indexed by
        // an undefined conversion.
        if (p >= 0.0f && p <= 255.0f)
          bins[static_cast<size_t>(p)] += counts[c];
      }
      const float score = HistogramFlatness(bins, static_cast<long long>(perSlice));
      // The first candidate is taken whatever its score; after that only a strictly lower one
      // replaces it, so ties keep the earlier pair and an all-black slice gives (0, 0).
      if (first || score < bestScore) {
        first = false;
        bestScore = score;
        best.polar = polar;
        best.azimuth = azimuth;
      }
    }
  }
  return best;
}
