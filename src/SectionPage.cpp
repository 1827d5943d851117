#include "SectionPage.h"

#include "HistologyPanel.h"
#include "MyClasses.h"
#include "TilingPanel.h"

#include <wx/checkbox.h>

std::array<unsigned char, 256> IdentityValueMap()
{
  std::array<unsigned char, 256> map{};
  for (int v = 0; v < 256; ++v)
    map[static_cast<size_t>(v)] = static_cast<unsigned char>(v);
  return map;
}

bool UsesFourSections(const SectionPage& page)
{
  if (page.fourSectionCheck != nullptr)
    return page.fourSectionCheck->GetValue();
  return page.fourSectionFlag != nullptr && *page.fourSectionFlag;
}

SectionPage HistologyPanel::Page()
{
  SectionPage page{SectionPageTraits{"HistologyPanel", true, false,
                                     SectionPageTraits::RelaxationGrid::EightOrSixteen, true, false},
                   logTarget,
                   statusBar,
                   histologySettings,
                   histology2DSettings,
                   sectionGrid,
                   workFolderText,
                   inputPixelSizeXText,
                   inputPixelSizeYText,
                   outputPixelSizeXText,
                   outputPixelSizeYText,
                   vectorRedText,
                   vectorGreenText,
                   vectorBlueText,
                   imageTypeCombo,
                   rigidLevelsCombo,
                   upsamplingMeasureCombo,
                   nullptr,
                   &upsampleOuterNeighbours,
                   grayConversionCombo,
                   sectionSpin,
                   nullptr,  // the page has no "blend tiles" box
                   showSelectedCheck,
                   nullptr,  // nor a "Number of tiles:" field
                   translateStepText,
                   rotateStepText,
                   usePatternCheck,
                   patternFileText,
                   sectionTransforms,
                   loadTimeTransforms,
                   luminanceSlope,
                   luminanceIntercept,
                   tilePictures,
                   blendSums,
                   tileWeightMap,
                   sectionCount,
                   referenceTileIndex,
                   firstSectionIndex,
                   lastSectionIndex,
                   backgroundColour,
                   brightFieldBackground,
                   colourSeeds,
                   valueMap,
                   texturedFaces,
                   lightnessPattern,
                   fieldTransform,
                   forwardField,
                   inverseField,
                   quickSort,
                   minLightness,
                   maxLightness,
                   vectorTheta,
                   vectorPhi,
                   outputSliceSpacingText};
  return page;
}

SectionPage TilingPanel::Page()
{
  SectionPage page{SectionPageTraits{"TilingPanel", false, true,
                                     SectionPageTraits::RelaxationGrid::FourEightOrSixteen, false, true},
                   logTarget,
                   statusBar,
                   histologySettings,
                   histology2DSettings,
                   sectionGrid,
                   workFolderText,
                   inputPixelSizeXText,
                   inputPixelSizeYText,
                   outputPixelSizeXText,
                   outputPixelSizeYText,
                   vectorRedText,
                   vectorGreenText,
                   vectorBlueText,
                   imageTypeCombo,
                   levelsCombo,
                   measureCombo,
                   fourSectionCheck,
                   nullptr,
                   grayConversionCombo,
                   sectionSpin,
                   blendTilesCheck,
                   showSelectedCheck,
                   tilesXText,
                   translateStepText,
                   rotateStepText,
                   usePatternCheck,
                   patternFileText,
                   tileTransforms,
                   loadTimeTransforms,
                   luminanceSlope,
                   luminanceIntercept,
                   tiles,
                   blendSums,
                   tileWeightMap,
                   tileCount,
                   referenceRow,
                   firstSectionIndex,
                   lastSectionIndex,
                   backgroundColour,
                   brightFieldBackground,
                   colourSeeds,
                   valueMap,
                   texturedFaces,
                   pattern,
                   fieldTransform,
                   forwardField,
                   inverseField,
                   quickSort,
                   minLightness,
                   maxLightness,
                   vectorTheta,
                   vectorPhi,
                   nullptr};
  return page;
}
