// The tiling page's mosaic: the tiles of its table read, corrected, placed by
// their transforms and feathered into one colour picture.
#include "TilingPanel.h"

#include "SectionStackOps.h"

#include "ColourHSL.h"
#include "MyClasses.h"
#include "MyGrid.h"
#include "Messages.h"
#include "PageControls.h"
#include "TextNumbers.h"
#include "WindowYield.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include <iostream>
#include <new>

namespace {

// Table rows are turned into corrected tile pictures with transforms, and an empty mosaic is sized
// to receive them. LoadHistologyImages2D reads the reference tile first, since its pixel size
// decides the mosaic's, then fills the page's lists so that one index means one table row in all
// of them. It ends by allocating the colour volume and mask with plain start values; blending is a
// separate call on that volume. The lightness pattern is shared state: setPattern stores it and
// removePattern applies it to one tile at a time.
std::string CellText(const MyGrid* grid, int row, int col)
{
  return Utf8Of(grid->GetCellValue(row, col));
}

}  // namespace

void TilingPanel::RGB2HSL(float r, float g, float b, float& h, float& s, float& l)
{
  ::RGB2HSL(r, g, b, h, s, l);
}

// Returns 0 when the mosaic is ready and 1 on failure. The reference row, tile count and transform
// lists change before the first check, so after a 1 they may be empty or partly filled. The two
// volumes stay untouched unless the failure came while they were being allocated.
int TilingPanel::LoadHistologyImages2D(MosaicVolume* colour, MosaicMask* mask)
{
  // The redirection lasts as long as this local, so output goes to the log on every return path.
  // An unnamed temporary would end it at once.
  const auto redirect = RedirectOutputTo(logTarget);
  const int rows = sectionGrid->GetNumberRows();
  std::vector<std::string> names(static_cast<size_t>(rows)), centres(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    names[static_cast<size_t>(i)] = CellText(sectionGrid, i, 1);
    centres[static_cast<size_t>(i)] = CellText(sectionGrid, i, 2);
  }
  const TileTableScan scan = ScanTileTable(names, centres);
  // Several rows can be listed as candidates, but the load goes on with the single
  // scan.referenceRow.
  for (int row : scan.candidateRows)
    std::cout << row << " is reference" << std::endl;
  referenceRow = scan.referenceRow;
  tileCount = scan.tileCount;

  const double inX = ReadDecimal(TextOfField(inputPixelSizeXText));
  const double inY = ReadDecimal(TextOfField(inputPixelSizeYText));
  // The output sizes pass through single precision while the input sizes stay double. A typed 0.1
  // becomes about 0.1000000015 and reaches the mosaic spacing in that form.
  const auto outX = static_cast<float>(ReadDecimal(TextOfField(outputPixelSizeXText)));
  const auto outY = static_cast<float>(ReadDecimal(TextOfField(outputPixelSizeYText)));
  // The row loop appends to both lists, so they must start empty; leftovers would shift row i's
  // transform away from index i.
  tileTransforms.clear();
  loadTimeTransforms.clear();

  // The row count is tested first because an empty table leaves no name to index.
  if (rows == 0 || names[static_cast<size_t>(referenceRow)].empty()) {
    std::cout << "error: the reference row " << referenceRow << " names no tile" << std::endl;
    return 1;
  }
  const std::string& referenceName = names[static_cast<size_t>(referenceRow)];
  std::cout << "Reading " << referenceName << std::endl;
  YieldBetweenSteps(true);
  ColourPicture2D::Pointer reference = ReadTilePicture(referenceName, true, std::cout);
  YieldBetweenSteps(true);
  if (!reference) {
    std::cout << "error: the reference tile cannot be read, so the mosaic has no size" << std::endl;
    return 1;
  }
  const auto referenceSize = reference->GetLargestPossibleRegion().GetSize();
  const MosaicSize size = MosaicSizeOf(static_cast<long>(referenceSize[0]), static_cast<long>(referenceSize[1]), inX,
                                       inY, outX, outY, ReadInteger(TextOfField(tilesXText)),
                                       ReadInteger(TextOfField(tilesYText)));
  if (!size.valid()) {
    std::cout << "error: the pixel sizes and the numbers of tiles must be positive" << std::endl;
    return 1;
  }

  const bool usePattern = usePatternCheck->GetValue();
  if (usePattern)
    setPattern();
  if (statusBar != nullptr)
    statusBar->ShowMemoryUsage();

  // Every slot is filled afresh, so no tile of an earlier mosaic can slip in.
  tiles.assign(static_cast<size_t>(rows), nullptr);
  // These lists grow but do not shrink: going from six rows to four leaves entries 4 and 5 with
  // old values, so their length is not the number of tiles.
  if (static_cast<size_t>(rows) > luminanceSlope.size()) {
    luminanceSlope.resize(static_cast<size_t>(rows), 1.0f);
    luminanceIntercept.resize(static_cast<size_t>(rows), 0.0f);
  }
  ColourPicture2D::SpacingType tileSpacing;
  tileSpacing[0] = inX;
  tileSpacing[1] = inY;
  ColourPicture2D::PointType tileOrigin;
  tileOrigin.Fill(0.0);
  for (int i = 0; i < rows; ++i) {
    const auto slot = static_cast<size_t>(i);
    const int percent = RowGaugePercent(i, tileCount);
    // A negative percentage means there is nothing to show, and the gauge stays as it is.
    if (statusBar != nullptr && percent >= 0)
      statusBar->SetGaugeValue(percent);
    const SectionLuminance luminance = LuminanceOfCells(CellText(sectionGrid, i, 7), CellText(sectionGrid, i, 8));
    luminanceSlope[slot] = luminance.slope;
    luminanceIntercept[slot] = luminance.intercept;
    // Each row gets two separate transforms with equal values, so moving the tile later leaves the
    // load-time copy alone. This runs before the test for an empty name, which keeps the lists
    // aligned with the table.
    for (auto* list : {&tileTransforms, &loadTimeTransforms}) {
      TileTransform::Pointer transform = TileTransform::New();
      TileTransform::InputPointType centre;
      centre[0] = ReadDecimal(CellText(sectionGrid, i, 2));
      centre[1] = ReadDecimal(CellText(sectionGrid, i, 3));
      transform->SetCenter(centre);
      transform->SetAngle(ReadDecimal(CellText(sectionGrid, i, 4)));
      TileTransform::OutputVectorType translation;
      translation[0] = ReadDecimal(CellText(sectionGrid, i, 5));
      translation[1] = ReadDecimal(CellText(sectionGrid, i, 6));
      transform->SetTranslation(translation);
      list->push_back(transform);
    }
    if (names[slot].empty())
      continue;
    std::cout << "Reading " << names[slot] << std::endl;
    YieldBetweenSteps(true);
    ChildFailure failure;
    // The reference is reused, not read twice. Its failure record then keeps its default state.
    ColourPicture2D::Pointer tile =
        i == referenceRow ? reference : ReadTilePicture(names[slot], false, std::cout, &failure);
    YieldBetweenSteps(true);
    // A cancelled read ends the load: no mosaic of the tiles read so far.
    if (failure.cancelled) {
      if (statusBar != nullptr)
        statusBar->SetGaugeValue(0);
      return 1;
    }
    // An unreadable tile does not stop the load. Its slot stays null, so users of the list must
    // test for that.
    if (!tile)
      continue;
    // The typed pixel sizes replace whatever the file stated, and the zero origin leaves placement
    // to the transform alone.
    tile->SetSpacing(tileSpacing);
    tile->SetOrigin(tileOrigin);
    if (usePattern)
      removePattern(tile);
    // Comes after the pattern removal, so offset and scale act on lightness already evened out.
    // The offset is passed before the scale.
    adjustLuminance(tile, luminance.intercept, luminance.slope);
    tiles[slot] = tile;
  }
  if (statusBar != nullptr)
    statusBar->SetGaugeValue(0);
  // Widening before multiplying avoids int overflow: 40000 by 30000 pixels at 3 bytes make
  // 3,600,000,000, above 2,147,483,647. The mask is not counted.
  const unsigned long long bytes = static_cast<unsigned long long>(size.width) *
                                   static_cast<unsigned long long>(size.height) * 3ull;
  std::cout << "Required memory = " << bytes << " bytes" << std::endl;

  MosaicVolume::RegionType region;
  region.SetSize(0, static_cast<itk::SizeValueType>(size.width));
  region.SetSize(1, static_cast<itk::SizeValueType>(size.height));
  region.SetSize(2, 1);
  MosaicVolume::SpacingType spacing;
  spacing[0] = outX;
  spacing[1] = outY;
  spacing[2] = inY;
  MosaicVolume::PointType origin;
  origin.Fill(0.0);
  try {
    colour->SetRegions(region);
    colour->SetSpacing(spacing);
    colour->SetOrigin(origin);
    colour->Allocate();
    // The mask takes the same region as the colour volume, since AddHistologyImagesToVolume
    // refuses to paste when the two differ.
    mask->SetRegions(region);
    mask->SetSpacing(spacing);
    mask->SetOrigin(origin);
    mask->Allocate();
  } catch (const std::bad_alloc&) {
    std::cout << "error: not enough memory for a mosaic of " << bytes << " bytes" << std::endl;
    return 1;
  } catch (const itk::ExceptionObject& e) {
    std::cout << "error: " << e.GetDescription() << std::endl;
    return 1;
  }
  itk::RGBPixel<unsigned char> start;
  // Uncovered areas come out white for bright field and black for any other choice. The comparison
  // is on the exact text, so renaming the entry would turn the background black.
  start.Fill(imageTypeCombo->GetValue() == "Bright field" ? 255 : 0);
  colour->FillBuffer(start);
  mask->FillBuffer(1);
  if (statusBar != nullptr) {
    statusBar->ShowMemoryUsage();
    statusBar->SetGaugeValue(0);
  }
  return 0;
}

// The mask, range and colour correction arguments have no effect here.
void TilingPanel::BlendTiles(MosaicVolume* colour, MosaicMask* /*mask*/, int* /*range*/, bool /*colourCorrection*/)
{
  SectionPage page = Page();
  stackops::BlendTiles(page, colour);
}

void TilingPanel::FixTiles(MosaicVolume* colour)
{
  SectionPage page = Page();
  stackops::FixTiles(page, colour);
}

void TilingPanel::setPattern()
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "setPattern" << std::endl;
  const std::string path = TextOfField(patternFileText);
  std::string error;
  ColourPicture2D::Pointer picture = ReadColourPicture(path, false, error);
  if (!picture)
    std::cout << "error: " << error << std::endl;
  // The assignment also runs after a failed read, so an earlier pattern is not kept. This is why
  // removePattern tests pattern.image.
  pattern = LightnessPatternOf(picture);
}

void TilingPanel::removePattern(ColourPicture2D* tile)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "removePattern" << std::endl;
  if (pattern.image)
    RemoveLightnessPattern(tile, pattern);
}

void TilingPanel::adjustLuminance(ColourPicture2D* tile, float offset, float scale)
{
  // During a load this nests inside the caller's redirection and ends first; it is needed when the
  // method is called alone.
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "adjustLuminance " << offset << " " << scale << std::endl;
  AdjustTileLuminance(tile, offset, scale);
}
