#pragma once
// The deformable correction of a section stack: each section's displacement
// field is relaxed towards what its neighbours' pair fields say, one pass per
// neighbour distance, and the sections are finally resampled through their
// committed fields.
//
// Work-folder fields of a pass (MetaImage, 2-D, two floats per pixel):
//   "deformationF<i>.mha", "deformationF<i>Inverse.mha"        committed field of section i and its inverse
//   "deformationF<i>tmp.mha", "deformationF<i>Inversetmp.mha"  what a pass wrote for section i
// A pass reads only committed fields and writes only "tmp" ones, so every
// section of a pass sees the same state of its neighbours; the driver commits
// the "tmp" pair of every section after the pass.

#include "DeformableUpsampling.h"

#include <itkEuler2DTransform.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using FieldList = std::vector<DisplacementField2D::Pointer>;

// ---- Averaging fields that lie on one grid ----

// Every pixel of the output's buffered region from the leading `countA`
// fields of `a` followed by the leading `countB` of `b`, read at the same
// index: with n = countA + countB and t = n / 4, each component is w times the
// sum of all n values (t = 0) or of the sorted values t .. n - t - 1, x and y
// trimmed independently. Throws std::out_of_range, before writing anything,
// when a count exceeds its list or a field does not cover the output's region.
void TrimmedFieldAverage(float w, const FieldList* a, const FieldList* b, int countA, int countB,
                         DisplacementField2D* output);
// target = w * source at every pixel of the target's buffered region; throws
// std::out_of_range, target untouched, when the source does not cover it.
void ScaledField(float w, const DoubleField2D* source, DoubleField2D* target);

// ---- One relaxation pass ----

enum class RelaxationGridRule {
  EightOrSixteen,      // 8 up to 4 neighbours, else 16
  FourEightOrSixteen,  // 4 up to 1 neighbour, 8 up to 4, else 16
};

// Spacing of the coarse grid the neighbour candidates are averaged on.
double RelaxationGridSpacing(RelaxationGridRule rule, int neighbours);
// The weight of every candidate: 0.5 for a two-section stack, else 0.25 for
// one neighbour and 1 / (2K) for K.
float RelaxationWeight(int neighbours, int sectionCount);
// The coarse grid of a stack: origin cut to whole numbers, spacing g, size
// (ceil(nx * sx / g), ceil(ny * sy / g)) taken in single precision.
SliceGrid RelaxationGrid(const UpsampleColourVolume* stack, RelaxationGridRule rule, int neighbours);

// Warping each section once its new fields are written.
struct RelaxationWarp {
  bool fromFile = false;  // re-read the section picture and map it through its rigid transform
  std::vector<std::string> sectionFiles;  // table order
  std::vector<itk::Euler2DTransform<double>::Pointer> sectionTransforms;
  double pixelX = 1.0, pixelY = 1.0;  // pixel size of the section pictures
};

std::string PassFieldPath(const std::string& folder, int section);
std::string PassInverseFieldPath(const std::string& folder, int section);

// Sections first..last in ascending order: averages the candidates of the K
// neighbours on each side (pair field, through the neighbour's committed field
// when it has one) on the coarse grid, brings the average to the stack's grid,
// composes it after the section's committed field, inverts that (25
// iterations) and writes both "tmp" files. With `warp`, slice i of the stack
// is then resampled through the new inverse. Returns false with `error` set at
// the first section that fails; the files written for earlier sections stay.
// `stopRequested` (empty: never) is asked before each section and while a
// section's field is inverted; once it says yes the pass ends there, without
// the files of the section it was inverting, and `error` is kRelaxationStopped.
bool RelaxationPass(UpsampleColourVolume* stack, int first, int last, int neighbours, const std::string& folder,
                    RelaxationGridRule rule, const RelaxationWarp* warp, std::string& error,
                    const std::function<bool()>& stopRequested = {});
inline constexpr const char* kRelaxationStopped = "The pass was stopped";

// ---- Committing a pass and resampling the stack ----

// For every section 0..count-1 whose two "tmp" files both exist, renames them
// over the committed fields. The two are committed together or not at all: a
// section lacking one, or whose second rename fails, keeps both committed
// fields as they were, and its "tmp" files go. Returns the sections that
// could not be committed (empty when all were).
std::vector<int> CommitPassResults(const std::string& folder, int count);

// Rebuilds every slice through the committed inverse field of its section:
// from its pyramid picture through the rigid transform (fromFile, reading only
// the rectangle the slice covers) or in place. Prints "Resample", and with
// fromFile "Reading <file>" before each section; calls `beforeSection` before
// each. Returns false with `error` set at the first section that cannot be
// read; the slices before it are rebuilt, the others unchanged.
bool ResampleSections(UpsampleColourVolume* stack, const std::string& folder, bool fromFile,
                      const std::vector<std::string>& sectionFiles,
                      const std::vector<itk::Euler2DTransform<double>::Pointer>& sectionTransforms,
                      std::ostream& out, std::string& error, const std::function<void()>& beforeSection = {});

// ---- The deformation pass driver's plan ----

// The neighbour distances of a pass from the "Levels:" text: with cumulative,
// 64 when it reads exactly 64, then each of 32, 16, 8, 4, 2, 1 not above it;
// without, the value alone when it is one of 1, 2, 4, ..., 64. Text that does
// not start with a number reads as 0.
std::vector<int> DeformationDistances(const std::string& levelsText, bool cumulative);
// Eight worker ranges [first, last] over `count` sections: q = count / 8 each,
// the remainder to the last worker.
std::vector<std::pair<int, int>> DeformationWorkerRanges(int count);
