#pragma once
// Otsu thresholds of a float volume and how the automatic thresholding
// command turns them into per-label ranges (entry i of the arrays belongs to
// label i + 1; the order lists the labels by priority, the last one on top).

#include <itkImage.h>

#include <array>
#include <vector>

// The largest number of thresholds: one fewer than the histogram's 256 bins,
// and the table holds no label above 255.
constexpr int kMaxOtsuThresholds = 255;

// n <= 1: the single Otsu threshold; otherwise n thresholds, ascending. The
// histogram is the toolkit Otsu filters' own (256 bins from the lowest value
// to just above the highest, thresholds at bin midpoints), so one threshold
// is the one the toolkit's Otsu filter finds; NaN and infinite voxels are
// left out of it. Empty when no voxel is a finite number. The voxels are
// read in at least 16 slabs a pass, two passes (the bounds, then the
// counts), and the scope open on this thread (FilterAbort.h) hears the share
// done before each slab: a Cancel stops the work within a slab (it throws
// itk::ProcessAborted).
std::vector<float> OtsuThresholds(const itk::Image<float, 3>* volume, int n);

// The n threshold bins (ascending) that maximise the between-class variance of
// a histogram, the multi-level Otsu criterion: bin t_j is the last bin of
// class j, the first class starts at bin 0 and the last ends at the last bin,
// which no threshold takes. Found by dynamic programming in O(n * bins^2)
// rather than by trying every combination; among equally good choices the
// one with the lowest thresholds, in order, is returned. Empty when n < 1 or
// n >= the number of bins.
std::vector<std::size_t> MultiOtsuBins(const std::vector<double>& frequency, const std::vector<double>& measurement,
                                       int n);

struct RangeTable {
  std::array<float, 256>& lower;
  std::array<float, 256>& upper;
  std::array<unsigned char, 256>& hasRange;
  std::array<unsigned char, 256>& order;
};

// One threshold t: `label` gets [t, top] and goes on top; nothing else changes.
// Several: every bound becomes `reset`, every flag and the order are reset,
// labels 1 to n get the classes between consecutive thresholds (the last up
// to `top`) and labels n, n - 1, ..., 1 go on top in this order.
void StoreOtsuRanges(RangeTable table, const std::vector<float>& thresholds, int label, float top, float reset);
