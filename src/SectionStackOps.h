#pragma once
// The section-stack routines that the histology page and the tiling page
// share: mosaic blending and single-tile edits, the lightness corrections of
// tiles, histogram equalisation and the small table helpers. Each works on
// the SectionPage it is given and on the images passed in; the pages'
// members forward to them. Output goes to the page's output pane.

#include "SectionPage.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

#include <wx/string.h>

#include <functional>
#include <string>

class wxGrid;

namespace stackops {

using ColourStack = itk::Image<itk::RGBPixel<unsigned char>, 3>;
using MaskStack = itk::Image<unsigned char, 3>;

// ---- the stack load ----

// Sizes the stack from the headers of the table's files at the output pixel
// sizes, sets every row's transform and lightness correction from its cells
// and allocates both volumes empty (white in bright field). With the page's
// rows as sections, a row that names no file is removed from the table and a
// file whose header cannot be read refuses the load; with the rows as tiles
// such a file only does not size the mosaic, and a table without tiles gives
// empty volumes. Returns 0; 1, with the reason printed and the page and the
// volumes as they were, when the sizes, the files or the memory refuse it.
int LoadStack(SectionPage& page, ColourStack* colour, MaskStack* mask);
// The mask back to ones and every table row pasted in again by `pasteRow`,
// the gauge following the rows. Prints "ReformatHistologyImages".
void ReformatStack(SectionPage& page, ColourStack* colour, MaskStack* mask,
                   const std::function<void(int row)>& pasteRow);

// ---- the mosaic of a 2-D tile set (slice 0 of the colour stack) ----

// Blends every loaded tile into slice 0 and keeps the weight map for later
// single-tile edits; the accumulators (four float planes of the mosaic's
// size) are released once slice 0 is written. The table ends at its first row
// without a file; rows without a tile, or with a tile of another size than
// the first one (whose weight map all share), are left out and counted.
void BlendTiles(SectionPage& page, ColourStack* colour);
// Slice 0 from the mosaic's tiles summed afresh; uncovered pixels take the
// bright-field background while "Image type:" is "Bright field", else the
// background colour.
void FixTiles(SectionPage& page, ColourStack* colour);

enum class TileEdit { Remove, Add };
// Takes one tile out of the blend, or puts it back, then rewrites the part of
// slice 0 the tile can reach: there the tiles in the mosaic are summed afresh,
// so the pixels are those a blend of the whole mosaic gives; no sums are kept
// afterwards. Prints "Remove Tile" (for an addition only when the page's
// traits say so) and, where the traits say so, "numCPU " with the resampling
// threads. A row
// with an empty "Filename" changes nothing. False, with a message, when there
// is no blend to edit or the tile has no picture or transform.
bool EditTile(SectionPage& page, ColourStack* colour, int tile, TileEdit edit);

// The stack of a 2-D tile set: one transform pair and luminance entry per
// table row (sized to the table), one slice per named row, the in-plane
// extent from the tiles' placed bounds at the output voxel size. Returns 0
// with both volumes allocated and filled; 1, with the reason printed and the
// volumes untouched, when no tile is loaded or the voxel size is not positive.
int PrepareStack2D(SectionPage& page, ColourStack* colour, MaskStack* mask);

// ---- lightness corrections of tiles ----

// Reads the pattern picture named by the page's pattern-file field into the
// page's lightness pattern (its mean summed in double). An unreadable picture
// is reported and leaves no pattern.
void SetPattern(SectionPage& page);
// Lowers each tile pixel's lightness by the pattern's deviation from its mean,
// over the pixels pattern and tile both have. Nothing without a pattern.
void RemovePattern(SectionPage& page, ColourPicture2D* tile);
// Lightness becomes slope * l + intercept; the page's lightness range widens
// by the unclamped values and both background colours are reset.
void AdjustLuminance(SectionPage& page, ColourPicture2D* tile, float intercept, float slope);
// Prints the smallest and largest lightness over the tiles of all table rows.
void GetLuminanceRange(SectionPage& page);

struct LuminanceFit {
  long overlap = 0;  // reference pixels that map into the tile
  int step = 1;      // every step-th reference pixel is examined
  int pairs = 0;     // pairs the line was fitted through
  float intercept = 0.0f, slope = 0.0f;  // the fitted line
  bool stored = false;  // false: a degenerate fit, the old correction kept
};
// Fits the lightness of `tile` against the corrected lightness of the
// overlapping `reference` (at most 10000 pairs, every step-th overlapping
// pixel) and stores it as the tile's slope and intercept, or their mean with
// the stored ones when `average` is set. A degenerate fit (fewer than three
// pairs, or all tile values equal) keeps the old correction and says so. The
// table's "Slope"/"Intercept" cells show the stored values. Throws
// std::out_of_range for a tile without transform or picture.
LuminanceFit UpdateLuminance(SectionPage& page, int reference, int tile, bool average);

// ---- colour matching ----

// Channel 0 is red, 1 green, every other number blue.
int ChannelOf(int channel);
// Rebuilds the page's value map from the two cumulative histograms and remaps
// that channel of that slice through it. False (nothing changed) for a slice
// outside the stack.
bool EqualizeHistograms(SectionPage& page, ColourStack* colour, const double* source, const double* reference,
                        int slice, int channel);

// Every voxel becomes the bytes trunc(255 h), trunc(255 s), trunc(255 l) of
// its hue, saturation and lightness; the other converts such bytes back.
// Each prints "Convert" and "Convert done".
void ConvertToHslBytes(SectionPage& page, ColourStack* colour);
void ConvertFromHslBytes(SectionPage& page, ColourStack* colour);

// The volume-rendering presets' grey volume (a float or a byte volume), made
// from the colour stack or rewritten from itself, printed through the page's
// prefix into its output pane. Without a colour stack the colour forms print
// a line and leave the grey volume as it was; the float grey form first lets
// the window process pending events three times.
void ConvertColourForVolumeRendering(SectionPage& page, const ColourStack* colour, itk::Image<float, 3>* grey,
                                     const MaskStack* mask, const wxString& name, float sigma, float lowerLightness,
                                     float upperLightness);
void ConvertColourForVolumeRendering(SectionPage& page, const ColourStack* colour, MaskStack* grey,
                                     const MaskStack* mask, const wxString& name, float sigma, float lowerLightness,
                                     float upperLightness);
void ConvertGreyForVolumeRendering(SectionPage& page, itk::Image<float, 3>* grey, const MaskStack* mask,
                                   const wxString& name, float sigma);
void ConvertGreyForVolumeRendering(SectionPage& page, MaskStack* grey, const MaskStack* mask, const wxString& name,
                                   float sigma);

// The page's "Vector:" fields as numbers (text without a number reads 0).
std::array<double, 3> VectorOf(const SectionPage& page);
// The text of a section-table cell as UTF-8; "" outside the table.
std::string CellOf(const SectionPage& page, int row, int col);
// The projection onto the "Vector:" direction on the three planes through
// (x, y, z) only; refreshes the page's angle pair. False (nothing changed)
// when an index lies outside the stack or the grids differ.
bool ConvertToGreyOnPlanes(SectionPage& page, const ColourStack* colour, itk::Image<float, 3>* grey, int x, int y,
                           int z);
// Per section n the grey projection "n.vtk", "n.tfm" and "n.mha" in `folder`
// (refused, nothing written, unless it is an existing, writable folder).
bool WriteGreySections(SectionPage& page, const std::string& folder, const ColourStack* colour,
                       const MaskStack* mask);
// Clears every interior voxel of `label` whose 3 x 3 x 3 neighbourhood holds
// at most `maxCount` voxels of the label (itself included), in one sweep in
// storage order; for label 2 a cleared voxel whose colour lies in the range
// of the page's label-1 seeds becomes 4. Returns the voxels changed.
long NeighbourCountOpening(SectionPage& page, const ColourStack* colour, MaskStack* mask, int label, int maxCount);

// ---- the table ----

// Fits every column to its content, then widens columns 0 .. columns - 1 to
// fill the grid's client width, unless their fitted widths are already wider.
void RecalculateGridSize(wxGrid* grid, int columns);
// Row `row` takes the nine texts of the row below (the last row is emptied).
void DeleteSlice(SectionPage& page, int row);

}  // namespace stackops
