#pragma once
// The histology page's section table and stack arrays as a test found them,
// put back when the test ends so later tests see the page as start-up left it.
#include "HistologyPanel.h"
#include "SectionTableCells.h"

#include <array>
#include <vector>

namespace gui {

struct HistologyPageState {
  SectionTableCells cells;
  int sectionCount = 0;
  std::vector<HistologyPanel::TransformType::Pointer> transforms;
  std::vector<float> slope, intercept;

  void Save(const HistologyPanel* page)
  {
    cells = CellsOf(page->sectionGrid);
    sectionCount = page->sectionCount;
    transforms = page->sectionTransforms;
    slope = page->luminanceSlope;
    intercept = page->luminanceIntercept;
  }

  void Restore(HistologyPanel* page) const
  {
    PutBackCells(page->sectionGrid, cells);
    page->sectionCount = sectionCount;
    page->sectionTransforms = transforms;
    page->luminanceSlope = slope;
    page->luminanceIntercept = intercept;
  }
};

}  // namespace gui
