#pragma once
// k-means clustering of colour samples, the grey conversion's rank method.

#include <armadillo>

#include <vector>

// One row per sample, as many columns as the first sample has entries.
arma::mat vec2mat(const std::vector<arma::rowvec>& samples);
double getDistance(const arma::rowvec& a, const arma::rowvec& b);
// Index of the nearest centre (ties to the lower index); 0 for no centres.
double which_is_nearest(const std::vector<arma::rowvec>& centres, const arma::rowvec& sample);
// Sum of the plain (not squared) distances of every member to its centre.
double getDistortionFunction(const arma::mat& samples, const std::vector<std::vector<int>>& clusters,
                             const std::vector<arma::rowvec>& centres);
// Initial centres are k rows drawn as r % N. With `randomSeed` 0 the draws
// continue the C library's process-wide rand() sequence; any other seed draws
// them from a generator of their own started at that seed, so that the same
// samples always give the same clusters and rand() is left alone.
// A centre without members moves to the zero row. Stops when no centre moved
// by 1e-6 or more, when no assignment changed, or after kMaxKmeansIterations.
// Appends the k final centres and returns the distortion.
constexpr int kMaxKmeansIterations = 100;
double kmeans(std::vector<arma::rowvec>& samples, int k, std::vector<arma::rowvec>& centres,
              unsigned randomSeed = 0);
// The same over a matrix of samples, one per row; the clusters of the last
// iteration are returned through `clusters` when it is not null.
double KmeansOfMatrix(const arma::mat& samples, int k, std::vector<arma::rowvec>& centres,
                      std::vector<std::vector<int>>* clusters = nullptr, unsigned randomSeed = 0);
