/*
 * Swaps two sections of a page by exchanging their table texts, per-row list entries and volume
 * slices together, so that index k means the same section everywhere.
 */
#include "SectionPageRows.h"

#include "MyGrid.h"
#include "SectionLoading.h"

#include <utility>

namespace {

// A list too short for either index is left alone. Negative indices are not tested here; the
// caller has ruled them out.
template <class List>
void SwapEntries(List& list, int a, int b)
{
  if (a < static_cast<int>(list.size()) && b < static_cast<int>(list.size()))
    std::swap(list[static_cast<size_t>(a)], list[static_cast<size_t>(b)]);
}

}  // namespace

void ExchangePageSections(SectionPage& page, int a, int b, itk::Image<itk::RGBPixel<unsigned char>, 3>* colour,
                          itk::Image<unsigned char, 3>* mask)
{
  const int rows = page.sectionGrid->GetNumberRows();
  if (a < 0 || b < 0 || a >= rows || b >= rows)
    return;
  for (int col = 1; col <= 8; ++col) {
    const wxString saved = page.sectionGrid->GetCellValue(b, col);
    page.sectionGrid->SetCellValue(b, col, page.sectionGrid->GetCellValue(a, col));
    page.sectionGrid->SetCellValue(a, col, saved);
  }
  // Entry k of every per-row list belongs to row k; they change places with
  // the rows so the pairing holds.
  SwapEntries(page.transforms, a, b);
  SwapEntries(page.transformsCopy, a, b);
  // Slope and intercept move together or not at all, so a section never ends up with one value of
  // another.
  if (a < static_cast<int>(page.luminanceSlope.size()) && b < static_cast<int>(page.luminanceSlope.size()) &&
      a < static_cast<int>(page.luminanceIntercept.size()) && b < static_cast<int>(page.luminanceIntercept.size())) {
    SwapEntries(page.luminanceSlope, a, b);
    SwapEntries(page.luminanceIntercept, a, b);
  }
  SwapEntries(page.tiles, a, b);
  // Either volume may be null and is then skipped.
  if (colour != nullptr)
    SwapSlices(colour, a, b);
  if (mask != nullptr)
    SwapSlices(mask, a, b);
}
