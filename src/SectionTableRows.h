#pragma once
// The section table's rows and the per-row state beside them, shared by the
// histology and tiling pages: the transform cells written from the section
// transforms, the raster reset, and the rebuild of the transforms and the
// luminance values from the cells after a load.

#include "SectionTable.h"

#include <itkEuler2DTransform.h>

#include <functional>
#include <vector>

class MyGrid;
class MyStatusBar;

using RowTransform = itk::Euler2DTransform<double>;
using RowTransformList = std::vector<RowTransform::Pointer>;

// Writes CenterX, CenterY, Rotation, TranslationX and TranslationY of `row`
// (the seven-digit texts of `convert`).
void WriteTransformCells(MyGrid* grid, int row, const RowTransform& transform);

// Empties columns 2 to 8 of every row, column by column.
void ClearTransformCells(MyGrid* grid);

// Places every row on the raster: the translation and centre cells, a
// "Rotation" of 0 and the row's transform to match (a row without a
// transform gets a new one). `halfTileOfRow` gives the distance from a
// tile's corner to its centre of rotation; it may change the raster's
// halfTileX/Y per row.
void ResetRowsOnRaster(MyGrid* grid, RowTransformList& transforms, const TileRaster& raster,
                       const std::function<void(int row, TileRaster& raster)>& halfTileOfRow = nullptr);

// One new transform in each list per row, from its cells, and the row's
// luminance slope and intercept (the lists grow with the table); without a
// list of copies the page's copies stay as they are. The gauge moves by
// `count`, the number of sections the load put into the table.
void RebuildRowTransforms(MyGrid* grid, int count, MyStatusBar* gauge, RowTransformList& transforms,
                          RowTransformList* copies, std::vector<float>& slope, std::vector<float>& intercept);
