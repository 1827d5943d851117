/*
 * Builds the common view through which stack routines reach either page's state. Each Page() fills
 * a SectionPageData with addresses inside its panel, and the SectionPage constructor checks these
 * and turns them into references. Only then are the control pointers copied in, because they are
 * optional and have null defaults. Writes through the references therefore land directly in the
 * panel, whereas the traits and control pointers are copies taken at the time of the call.
 */
#include "SectionPage.h"

#include "GreyConversion.h"
#include "HistologyPanel.h"
#include "MyClasses.h"
#include "Settings.h"
#include "TilingPanel.h"

#include <wx/checkbox.h>

#include <stdexcept>
#include <utility>

std::array<unsigned char, 256> IdentityValueMap()
{
  std::array<unsigned char, 256> map{};
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int v = 0; v < 256; ++v)
    map[static_cast<size_t>(v)] = static_cast<unsigned char>(v);
  return map;
}

// The check box wins when a page has both sources. Either one is read at the time of the call, so
// a view built earlier still sees the current choice.
bool UsesFourSections(const SectionPage& page)
{
  if (page.fourSectionCheck != nullptr)
    return page.fourSectionCheck->GetValue();
  return page.fourSectionFlag != nullptr && *page.fourSectionFlag;
}

namespace {

template <class T>
T& Bound(T* member, const char* name)
{
  // Tested before the dereference, since a reference made from a null pointer would be undefined
  // behaviour. The name ends up in the message, as in "The section page's tiles is not bound".
  if (member == nullptr)
    throw std::logic_error(std::string("The section page's ") + name + " is not bound");
  return *member;
}

}  // namespace

// References cannot be bound later, so all data must be set before this runs. Members are
// initialised in the order the struct declares them, which this list follows, and that order
// decides which unset member is reported first. A new reference member needs its pointer in
// SectionPageData, a line here and a binding for both pages.
SectionPage::SectionPage(SectionPageTraits traits, const SectionPageData& data)
    : traits(std::move(traits)),
      transforms(Bound(data.transforms, "transforms")),
      transformsCopy(Bound(data.transformsCopy, "transformsCopy")),
      luminanceSlope(Bound(data.luminanceSlope, "luminanceSlope")),
      luminanceIntercept(Bound(data.luminanceIntercept, "luminanceIntercept")),
      tiles(Bound(data.tiles, "tiles")),
      blendSums(Bound(data.blendSums, "blendSums")),
      tilesOutOfMosaic(Bound(data.tilesOutOfMosaic, "tilesOutOfMosaic")),
      weightMap(Bound(data.weightMap, "weightMap")),
      sectionCount(Bound(data.sectionCount, "sectionCount")),
      referenceIndex(Bound(data.referenceIndex, "referenceIndex")),
      firstExportIndex(Bound(data.firstExportIndex, "firstExportIndex")),
      lastExportIndex(Bound(data.lastExportIndex, "lastExportIndex")),
      backgroundColour(Bound(data.backgroundColour, "backgroundColour")),
      brightFieldBackground(Bound(data.brightFieldBackground, "brightFieldBackground")),
      colourSeeds(Bound(data.colourSeeds, "colourSeeds")),
      valueMap(Bound(data.valueMap, "valueMap")),
      texturedBox(Bound(data.texturedBox, "texturedBox")),
      pattern(Bound(data.pattern, "pattern")),
      fieldTransform(Bound(data.fieldTransform, "fieldTransform")),
      forwardField(Bound(data.forwardField, "forwardField")),
      inverseField(Bound(data.inverseField, "inverseField")),
      quickSort(Bound(data.quickSort, "quickSort")),
      minLightness(Bound(data.minLightness, "minLightness")),
      maxLightness(Bound(data.maxLightness, "maxLightness")),
      vectorTheta(Bound(data.vectorTheta, "vectorTheta")),
      vectorPhi(Bound(data.vectorPhi, "vectorPhi"))
{
}

namespace {

// The state both pages keep under the same names.
template <class Panel>
void BindSharedState(Panel& panel, SectionPageData& data)
{
  // Leaves transforms, tiles, sectionCount, referenceIndex and pattern unset, because the panels
  // name these differently. Each Page() must add them before constructing the view, or the
  // constructor throws.
  data.transformsCopy = &panel.loadTimeTransforms;
  data.luminanceSlope = &panel.luminanceSlope;
  data.luminanceIntercept = &panel.luminanceIntercept;
  data.blendSums = &panel.blendSums;
  data.tilesOutOfMosaic = &panel.tilesOutOfMosaic;
  data.weightMap = &panel.tileWeightMap;
  data.firstExportIndex = &panel.firstSectionIndex;
  data.lastExportIndex = &panel.lastSectionIndex;
  data.backgroundColour = &panel.backgroundColour;
  data.brightFieldBackground = &panel.brightFieldBackground;
  data.colourSeeds = &panel.colourSeeds;
  data.valueMap = &panel.valueMap;
  data.texturedBox = &panel.texturedBox;
  data.fieldTransform = &panel.fieldTransform;
  data.forwardField = &panel.forwardField;
  data.inverseField = &panel.inverseField;
  data.quickSort = &panel.quickSort;
  data.minLightness = &panel.minLightness;
  data.maxLightness = &panel.maxLightness;
  data.vectorTheta = &panel.vectorTheta;
  data.vectorPhi = &panel.vectorPhi;
}

// The links and controls both pages hold under the same names.
template <class Panel>
void BindSharedControls(const Panel& panel, SectionPage& page)
{
  // These are copies of the pointers, so a control the panel creates or replaces later is not seen
  // by a view that already exists. Controls that only one page has, or that the pages name
  // differently, are set in Page().
  page.logTarget = panel.logTarget;
  page.statusBar = panel.statusBar;
  page.histologySettings = panel.histologySettings;
  page.histology2DSettings = panel.histology2DSettings;
  page.sectionGrid = panel.sectionGrid;
  page.workFolderText = panel.workFolderText;
  page.inputPixelSizeXText = panel.inputPixelSizeXText;
  page.inputPixelSizeYText = panel.inputPixelSizeYText;
  page.outputPixelSizeXText = panel.outputPixelSizeXText;
  page.outputPixelSizeYText = panel.outputPixelSizeYText;
  page.vectorRedText = panel.vectorRedText;
  page.vectorGreenText = panel.vectorGreenText;
  page.vectorBlueText = panel.vectorBlueText;
  page.imageTypeCombo = panel.imageTypeCombo;
  page.greyMappingCombo = panel.grayConversionCombo;
  page.sectionSpin = panel.sectionSpin;
  page.showSelectedCheck = panel.showSelectedCheck;
  page.translateStepText = panel.translateStepText;
  page.rotateStepText = panel.rotateStepText;
  page.usePatternCheck = panel.usePatternCheck;
  page.patternFileText = panel.patternFileText;
}

}  // namespace

// The traits not set here keep their defaults: each row is a section, and a k-means seed of 0
// continues rand(). The keepGreyConversionExtras function stays empty, so it must be tested before
// it is called; calling an empty std::function throws.
SectionPage HistologyPanel::Page()
{
  SectionPageTraits traits;
  traits.printPrefix = "HistologyPanel";
  traits.addTilePrintsRemoveLine = true;
  traits.tileEditPrintsThreadCount = true;
  traits.blendPrintsTransforms = false;

  SectionPageData data;
  BindSharedState(*this, data);
  data.transforms = &sectionTransforms;
  data.tiles = &tilePictures;
  data.sectionCount = &sectionCount;
  data.referenceIndex = &referenceTileIndex;
  data.pattern = &lightnessPattern;

  SectionPage page(traits, data);
  BindSharedControls(*this, page);
  page.levelsCombo = rigidLevelsCombo;
  page.measureCombo = upsamplingMeasureCombo;
  // The flag's address is passed, not its value, so later changes show through the view. With
  // fourSectionCheck left null, UsesFourSections falls back to this flag.
  page.fourSectionFlag = &upsampleOuterNeighbours;  // the page has no check box for it
  page.outputSliceSpacingText = outputSliceSpacingText;
  return page;  // no "blend tiles" box and no "Number of tiles:" field
}

SectionPage TilingPanel::Page()
{
  SectionPageTraits traits;
  traits.printPrefix = "TilingPanel";
  // Makes all table rows tiles of one mosaic instead of one slice per row.
  traits.stackRows = StackRows::Tiles;
  traits.addTilePrintsRemoveLine = false;
  traits.tileEditPrintsThreadCount = false;
  traits.blendPrintsTransforms = true;
  // Nothing in the window clusters this page's colours, so its clusterings
  // may start from a fixed seed: the same stack always gives the same classes.
  traits.kmeansSeed = kTilingKmeansSeed;

  SectionPageData data;
  BindSharedState(*this, data);
  data.transforms = &tileTransforms;
  data.tiles = &tiles;
  data.sectionCount = &tileCount;
  data.referenceIndex = &referenceRow;
  data.pattern = &pattern;

  SectionPage page(traits, data);
  BindSharedControls(*this, page);
  page.levelsCombo = levelsCombo;
  page.measureCombo = measureCombo;
  // With the check box set, UsesFourSections never looks at the flag, which stays null here.
  page.fourSectionCheck = fourSectionCheck;
  page.blendTilesCheck = blendTilesCheck;
  page.tilesXText = tilesXText;
  // The lambda captures the panel itself, so copies of the view that carry it must not be called
  // after the panel is gone. It reads histologySettings when it runs, not when the view is built.
  page.keepGreyConversionExtras = [this](const GreyConversionExtras& extras) {
    // The mean and the centres are handled separately: a conversion that supplies only one of them
    // leaves the other's stored value as it was.
    if (extras.hasMean)
      meanColour = {static_cast<float>(extras.meanColour[0]), static_cast<float>(extras.meanColour[1]),
                    static_cast<float>(extras.meanColour[2])};
    if (extras.hasCentres && histologySettings != nullptr) {
      // Emptied first so that centres of an earlier conversion do not pile up. The new ones keep
      // the order of orderedCentres.
      histologySettings->clusterColours.clear();
      for (const auto& centre : extras.orderedCentres)
        histologySettings->clusterColours.push_back({centre[0], centre[1], centre[2]});
    }
  };
  return page;  // the page has no slice-spacing field
}
