#pragma once
// The work of the second-image registration tool, apart from any window:
// landmark pairs and the rigid start transform they give, resampling onto the
// main image's grid, rigid Mattes mutual-information registration, and the
// mirror and axis permutation of the volume commands.

#include "FileGrid.h"

#include <itkCommand.h>
#include <itkImage.h>
#include <itkPoint.h>
#include <itkRGBPixel.h>
#include <itkVersorRigid3DTransform.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace secondimage {

using Image = itk::Image<float, 3>;
using Mask = itk::Image<unsigned char, 3>;
// An 8- or 16-bit scan kept in its stored type: a quarter or half the bytes
// of its floats, which hold exactly the same values.
using Unsigned8 = itk::Image<unsigned char, 3>;
using Signed8 = itk::Image<signed char, 3>;
using Unsigned16 = itk::Image<unsigned short, 3>;
using Signed16 = itk::Image<short, 3>;
using ColourVolume = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using Transform = itk::VersorRigid3DTransform<double>;
using Point = itk::Point<double, 3>;

// Landmark pair k is entry k of both lists; at most the first five pairs, and
// never more than either list holds.
size_t PairCount(const std::vector<Point>& mainLandmarks, const std::vector<Point>& secondLandmarks);

// World point of the voxel (nx/2, ny/2, nz/2) of the image's largest region.
Point CentralVoxelPoint(const Image* image);

// A new identity transform about the main image's central voxel, fitted to the
// landmark pairs: translation from the centroids, rotation only from three
// pairs on. Without a pair it stays the identity about the central voxel.
Transform::Pointer LandmarkStartTransform(const Image* mainImage, const std::vector<Point>& mainLandmarks,
                                          const std::vector<Point>& secondLandmarks);

// Each point mapped by the inverse of the transform (into the resampled image).
std::vector<Point> MapByInverse(const Transform* transform, const std::vector<Point>& points);

// The moving image resampled through the transform onto the grid's spacing,
// origin, direction and buffered size, linear interpolation, `outside` where
// the moving image has no value.
Image::Pointer ResampleOnto(const Image* moving, const Image* grid, const Transform* transform, float outside);
// The same from an 8- or 16-bit moving image read as the floats it holds:
// the same result as from its float copy, without that copy.
Image::Pointer ResampleOnto(const Unsigned8* moving, const Image* grid, const Transform* transform, float outside);
Image::Pointer ResampleOnto(const Signed8* moving, const Image* grid, const Transform* transform, float outside);
Image::Pointer ResampleOnto(const Unsigned16* moving, const Image* grid, const Transform* transform, float outside);
Image::Pointer ResampleOnto(const Signed16* moving, const Image* grid, const Transform* transform, float outside);
// The same written into `into`'s own buffer when it lies on the grid (size,
// index, spacing, origin, direction), which then holds the result and is
// returned: no second volume is made. Off the grid, or null, a new image as
// above. A throw may leave `into` part written.
Image::Pointer ResampleOnto(const Image* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into);
Image::Pointer ResampleOnto(const Unsigned8* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into);
Image::Pointer ResampleOnto(const Signed8* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into);
Image::Pointer ResampleOnto(const Unsigned16* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into);
Image::Pointer ResampleOnto(const Signed16* moving, const Image* grid, const Transform* transform, float outside,
                            Image* into);
// True when `image` lies on `grid`: the same buffered region, spacing, origin and direction.
bool OnGridOf(const Image* image, const Image* grid);

// Whether a new resampled image of `bytes` (floats on the main grid) can be
// made beside the images held, with the `available` memory the system can
// still give (0: not told, taken as room) and a margin for the views and the
// steps around it.
bool RoomToResampleBeside(std::uint64_t bytes, std::uint64_t available);
// Empty when there is that room, else the sentence that refuses the
// resampling, with the memory it needs and the memory there is.
std::string NoRoomToResampleText(std::uint64_t bytes, std::uint64_t available);

// result = minuend - subtrahend voxel by voxel, in single precision; `result`
// may be the subtrahend itself. False, and nothing changed, when the three
// do not share one grid (size, spacing, origin).
bool SubtractVoxels(const Image* minuend, const Image* subtrahend, Image* result);

// Smallest voxel value; 0 for an empty image.
float MinimumValue(const Image* image);
float MinimumValue(const Unsigned8* image);
float MinimumValue(const Signed8* image);
float MinimumValue(const Unsigned16* image);
float MinimumValue(const Signed16* image);

// The voxels of the image's buffered region (of `within`, when given, cut to
// the buffered region) inside the mask (every voxel without one; inside: the
// mask voxel nearest to the voxel's centre is not 0), in the image's own
// order, when there are at most `limit` of them. Past the limit false and an
// empty list: the scan stops there, so no more than `limit` voxels are ever
// listed.
bool VoxelsInside(const Image* image, const Mask* mask, size_t limit, std::vector<Image::IndexType>& voxels,
                  const Image::RegionType* within = nullptr);

// A coarse copy for the registration's pyramid: smoothed with sigma =
// factor / 2 voxels and then averaged over `factor` voxels along every axis
// at least twice as long as its factor; the image itself when no axis is
// shrunk. Only pieces of the smoothed image are ever held, so the copy takes
// little more memory than its own voxels. `betweenPieces`, when set, is
// called after each piece with the share of the copy made (the window may
// repaint there).
Image::ConstPointer CoarseCopy(const Image* image, const std::array<unsigned, 3>& factor,
                               const std::function<void(double)>& betweenPieces = {});
// The copy at twice the factors of `copy`, itself a CoarseCopy at some
// factors (or a CoarserCopy of one), along every axis whose `ratio` is 2:
// nearly what CoarseCopy of the image at the doubled factors holds, the same
// smoothing and grid, from an eighth of the voxels.
Image::ConstPointer CoarserCopy(const Image* copy, const std::array<unsigned, 3>& ratio,
                                const std::function<void(double)>& betweenPieces = {});

// The parameters read from the settings window's "Registration" page.
struct RigidParameters {
  float maximumStep = 0.05f;
  float minimumStep = 0.000001f;
  long bins = 30;
  unsigned long samples = 100000;
  long iterations = 1000;
  float fixedSmoothing = 0;
  float movingSmoothing = 0;
};

// Why these parameters cannot be run (a smoothing width below 0 or not a
// number, a step length that is not positive, no samples); empty when they can.
std::string RigidParametersProblem(const RigidParameters& parameters);

// Rigid registration of moving onto fixed maximising mutual information
// (ParzenMutualInformationMetric), starting from and writing into `transform`
// (its centre is kept). The mask, when used and present, restricts the metric
// to its non-zero voxels. When the number of samples reaches the number of
// voxels (inside the mask) every voxel is taken once; fewer are drawn at
// random from a fixed seed, so a run repeats. Unless no iteration is asked
// for, the start first comes from coarse copies of the pair, when an axis has
// 32 or more voxels: on the coarsest copy, whose every such axis has from 16
// to 47 voxels, a search over shifts of up to a quarter of the image along
// each axis, one coarse voxel apart, and in a slice over turns of up to 15
// degrees about its normal, each trial scored on at most 20000 samples of the
// copy's central part (the copy less that quarter at each end of every axis,
// so that every trial scores the same samples); then descents on each finer
// copy from the search's best trial and from the given start alike, the one
// that scores better on the central part of the finest copy kept (the given
// start on a tie); then descents on the images themselves; the settings'
// descent then starts from there. On the images themselves the samples are
// spread over their voxels (ParzenMutualInformationMetric::
// SetSamplesOffVoxelCentres), so that the measure has no dip at the true
// alignment when the motion is a whole number of voxels; when the samples
// asked for are at least a sixteenth of the voxels (inside the mask), every
// voxel is sampled there (one sample each, four when that many are no more
// than 32 times the samples asked for) instead of a random draw. The last
// descents score only the samples that the coarse levels' position maps at
// least a voxel inside the moving image (unless that leaves fewer than a
// quarter), so that no sample crosses its border as the position moves.
// `afterTrial`, when set, is called after
// every trial of the search (the window may repaint there). `progress`, when
// set, is called after every trial and every iteration of the descents with
// the share of the run done (0 to 1); when it returns false the run stops
// there, is cancelled, and `error` is kRigidCancelled. The log gets the stop
// condition and the result of that last descent. False when the parameters
// are refused, the toolkit failed (smoothing included) or the run was
// cancelled: `error` says why and the transform keeps its start parameters.
// The moving image may be an 8- or 16-bit scan in its stored type: its voxels are
// then read as the floats they stand for, by the metric and by the making of
// its coarse copies, and no float copy of it is made (unless it is smoothed
// first); the run and its result are those of its float copy.
inline constexpr char kRigidCancelled[] = "The registration was cancelled.";
bool RegisterRigid(const Image* fixed, const Image* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial = {}, const std::function<bool(double)>& progress = {});
bool RegisterRigid(const Image* fixed, const Unsigned8* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial = {}, const std::function<bool(double)>& progress = {});
bool RegisterRigid(const Image* fixed, const Signed8* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial = {}, const std::function<bool(double)>& progress = {});
bool RegisterRigid(const Image* fixed, const Unsigned16* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial = {}, const std::function<bool(double)>& progress = {});
bool RegisterRigid(const Image* fixed, const Signed16* moving, const Mask* mask, bool useMask,
                   const RigidParameters& parameters, Transform* transform, std::ostream& log, std::string& error,
                   const std::function<void()>& afterTrial = {}, const std::function<bool(double)>& progress = {});

// When either volume was read in a grid the program corrected (axes reordered
// or turned, a tilt dropped), writes the transform as it applies between the
// two original files: "In the files' own space (LPS mm):", then "Matrix = "
// and its rows, "Offset = " and the offset, ten significant digits. A side
// whose map is the identity is named as shown ("From the main volume as shown
// to the second file's own space (LPS mm):", or the other way round): that
// volume is the file only if it was read as it lies and left so, and a
// flipped or rearranged one no longer is. Nothing when both maps are the
// identity: the transform above already is that one.
void WriteFileSpaceTransform(std::ostream& log, const Transform* transform, const FileSpaceMap& fixed,
                             const FileSpaceMap& moving);

// Iteration observer of RegisterRigidv4's optimizer: per iteration one line
// "iteration   value   [position]   count", where the iteration restarts at
// every pyramid level and the count runs on over all levels; then
// `afterLine` (the page lets the GUI repaint there).
class CommandIterationUpdateRigidV4 : public itk::Command {
public:
  using Self = CommandIterationUpdateRigidV4;
  using Superclass = itk::Command;
  using Pointer = itk::SmartPointer<Self>;
  itkNewMacro(Self);

  void Execute(itk::Object* caller, const itk::EventObject& event) override;
  void Execute(const itk::Object* caller, const itk::EventObject& event) override;

  std::ostream* log = nullptr;  // not owned; no lines without one
  std::uint32_t linesWritten = 0;
  std::function<void()> afterLine;

protected:
  CommandIterationUpdateRigidV4() = default;
};

// Rigid registration of moving onto fixed with the newer registration
// framework: normalised correlation inside the fixed mask (every fixed voxel
// without one), regular-step gradient descent with physical-shift scales,
// five pyramid levels (shrink 5 to 1, smoothing 0.4 to 0 world units). The
// transform is optimised in place from its current parameters, centre kept.
// The log gets the progress (through `observer` when given) and the result.
// After a successful run the moving image resampled onto the fixed grid is
// written to `forwardPath` and the fixed image resampled onto the moving grid
// by the inverse to `inversePath` (VTK image files; an empty path writes
// nothing). False with `error` when the run failed (the transform then holds
// the optimizer's last parameters) or a check image could not be written.
bool RegisterRigidv4(const Image* fixed, const Image* moving, const Mask* mask, Transform* transform,
                     std::ostream& log, CommandIterationUpdateRigidV4* observer, const std::string& forwardPath,
                     const std::string& inversePath, std::string& error);

// The image mirrored along the flagged axes on an unchanged grid: the voxel at
// i along a flipped axis of n voxels takes the value at n - 1 - i; size,
// spacing, direction and `origin` are those of the result.
template <typename TImage>
typename TImage::Pointer Mirrored(const TImage* image, const std::array<bool, 3>& flip,
                                  const typename TImage::PointType& origin);

// Axis j of the result is axis order[j] of the image; spacing and origin are
// permuted alike, and the direction in its rows and columns (an identity
// direction stays the identity).
template <typename TImage>
typename TImage::Pointer Permuted(const TImage* image, const std::array<unsigned, 3>& order);

// The axis order a "Rearrange" list text stands for; false for another text.
bool AxisOrderOfText(const std::string& text, std::array<unsigned, 3>& order);

// Every frame of a time series mirrored (about the reference origin) or
// permuted; the time spacing and time origin stay.
template <typename TPixel>
typename itk::Image<TPixel, 4>::Pointer MirroredSeries(const itk::Image<TPixel, 4>* series,
                                                       const std::array<bool, 3>& flip,
                                                       const itk::Point<double, 3>& origin);
template <typename TPixel>
typename itk::Image<TPixel, 4>::Pointer PermutedSeries(const itk::Image<TPixel, 4>* series,
                                                       const std::array<unsigned, 3>& order);

// The colour volume with x and y swapped: voxel (i, j, k) takes (j, i, k);
// spacing and origin swapped alike, identity direction.
ColourVolume::Pointer SwappedXY(const ColourVolume* volume);
// Luminance of a colour volume rescaled to 0..1000.
Image::Pointer GreyFromColour(const ColourVolume* volume);

// Every voxel equal to `from` becomes `to`; the number changed.
size_t ReplaceValue(Image* image, float from, float to);

}  // namespace secondimage
