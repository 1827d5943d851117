#pragma once
// The stack state of a section page, held apart from any page. A windowless
// test makes its page from it (View()); a test of a real page keeps what it
// found there, with the section table's cells, and puts it back when it ends
// (Save, Restore), so later tests see the page as start-up left it.
#include "SectionPage.h"
#include "SectionTableCells.h"
#include "TexturedBox.h"

#include <itkDisplacementFieldTransform.h>

#include <array>
#include <vector>

struct SectionPageState {
  SectionPage::TransformList transforms, copies;
  std::vector<float> slope = std::vector<float>(1000, 1.0f), intercept = std::vector<float>(1000, 0.0f);
  SectionPage::PictureList tiles = SectionPage::PictureList(200);
  BlendAccumulators sums;
  SectionPage::PictureList outOfMosaic;
  BlendPlane::Pointer weightMap;
  int count = 0, reference = 0, first = 0, last = 0;
  std::array<unsigned char, 3> background{{0, 0, 0}}, brightBackground{{255, 255, 255}};
  ColourSeeds seeds;
  std::array<unsigned char, 256> valueMap = IdentityValueMap();
  TexturedBox box;
  LightnessPattern pattern;
  itk::SmartPointer<SectionFieldTransform> fieldTransform;
  SectionField::Pointer forward, inverse;
  QuickSort quickSort;
  float minLightness = 1000000.0f, maxLightness = 0.0f;
  double theta = 0.0, phi = 0.0;
  // Only for a real page: its table and its colour-normalisation flag.
  gui::SectionTableCells cells;
  bool normalize = false;

  SectionPage View()
  {
    SectionPageData data;
    data.transforms = &transforms;
    data.transformsCopy = &copies;
    data.luminanceSlope = &slope;
    data.luminanceIntercept = &intercept;
    data.tiles = &tiles;
    data.blendSums = &sums;
    data.tilesOutOfMosaic = &outOfMosaic;
    data.weightMap = &weightMap;
    data.sectionCount = &count;
    data.referenceIndex = &reference;
    data.firstExportIndex = &first;
    data.lastExportIndex = &last;
    data.backgroundColour = &background;
    data.brightFieldBackground = &brightBackground;
    data.colourSeeds = &seeds;
    data.valueMap = &valueMap;
    data.texturedBox = &box;
    data.pattern = &pattern;
    data.fieldTransform = &fieldTransform;
    data.forwardField = &forward;
    data.inverseField = &inverse;
    data.quickSort = &quickSort;
    data.minLightness = &minLightness;
    data.maxLightness = &maxLightness;
    data.vectorTheta = &theta;
    data.vectorPhi = &phi;
    return SectionPage(SectionPageTraits{}, data);
  }

  // The table, the lists of its rows and the colour state of the histology
  // or the tiling page.
  template <class Panel>
  void Save(Panel* panel)
  {
    const SectionPage page = panel->Page();
    cells = gui::CellsOf(page.sectionGrid);
    transforms = page.transforms;
    copies = page.transformsCopy;
    tiles = page.tiles;
    slope = page.luminanceSlope;
    intercept = page.luminanceIntercept;
    count = page.sectionCount;
    seeds = page.colourSeeds;
    valueMap = page.valueMap;
    minLightness = page.minLightness;
    maxLightness = page.maxLightness;
    normalize = panel->normalizeColors;
  }

  template <class Panel>
  void Restore(Panel* panel) const
  {
    SectionPage page = panel->Page();
    gui::PutBackCells(page.sectionGrid, cells);
    page.transforms = transforms;
    page.transformsCopy = copies;
    page.tiles = tiles;
    page.luminanceSlope = slope;
    page.luminanceIntercept = intercept;
    page.sectionCount = count;
    page.colourSeeds = seeds;
    page.valueMap = valueMap;
    page.minLightness = minLightness;
    page.maxLightness = maxLightness;
    panel->normalizeColors = normalize;
  }
};
