// The deformable pair registration members of the histology and tiling pages,
// and the tiling page's tile search and score: both pages share one routine of
// each (RegisterPairFiles, SectionPageTiles).

#include "HistologyPanel.h"
#include "TilingPanel.h"

#include "SectionPageTiles.h"
#include "SyNPairRegistration.h"

namespace {

// Packs the pages' loose arguments into one SyNSettings, so both pages register with the same
// settings for the same input. Several neighbouring arguments share a type, such as the two
// variances, and swapping them would still compile; keep the order in step with both callers.
int RegisterPageFiles(const char* fixedName, const char* movingName, const char* forwardName, const char* inverseName,
                      float workingSpacing, int radius, int levels, float sigma, int iterations,
                      int updateFieldVariance, int totalFieldVariance, const char* checkFixed,
                      const char* checkMoving, const char* checkResampled, const char* checkResampledInverse)
{
  SyNSettings settings;
  settings.radius = radius;
  settings.levels = levels;
  settings.sigma = sigma;
  settings.iterations = iterations;
  // The pages hand the variances over as whole numbers, while the settings hold them as doubles,
  // so a fraction cannot get through this route.
  settings.updateFieldVariance = static_cast<double>(updateFieldVariance);
  settings.totalFieldVariance = static_cast<double>(totalFieldVariance);
  // Fixed for both pages; no argument reaches it.
  settings.workUnits = 8;
  return RegisterPairFiles(fixedName, movingName, forwardName, inverseName, workingSpacing, settings, checkFixed,
                           checkMoving, checkResampled, checkResampledInverse);
}

}  // namespace

// Forwards every argument in order and reads no state of the panel. The four check names arrive as
// plain char pointers but are passed on as const.
int HistologyPanel::DeformableRegistration(const char* fixedName, const char* movingName, const char* forwardName,
                                           const char* inverseName, float workingSpacing, int radius, int levels,
                                           float sigma, int iterations, int updateFieldVariance,
                                           int totalFieldVariance, char* checkFixed, char* checkMoving,
                                           char* checkResampled, char* checkResampledInverse)
{
  return RegisterPageFiles(fixedName, movingName, forwardName, inverseName, workingSpacing, radius, levels, sigma,
                           iterations, updateFieldVariance, totalFieldVariance, checkFixed, checkMoving,
                           checkResampled, checkResampledInverse);
}

// Same argument list and same route as the histology page's member, so a change to one signature
// has to be made in both and in RegisterPageFiles.
int TilingPanel::DeformableRegistration(const char* fixedName, const char* movingName, const char* forwardName,
                                        const char* inverseName, float workingSpacing, int radius, int levels,
                                        float sigma, int iterations, int updateFieldVariance, int totalFieldVariance,
                                        char* checkFixed, char* checkMoving, char* checkResampled,
                                        char* checkResampledInverse)
{
  return RegisterPageFiles(fixedName, movingName, forwardName, inverseName, workingSpacing, radius, levels, sigma,
                           iterations, updateFieldVariance, totalFieldVariance, checkFixed, checkMoving,
                           checkResampled, checkResampledInverse);
}

// Bundles the step counts, step sizes, start mode, smoothing and averaging flag into a TileSearch,
// then runs the shared routine for tile `moving` against tile `fixed`. Its result is returned
// unchanged.
double TilingPanel::RigidRegistrationAndWriteTransforms2D(int fixed, int moving, int stepsX, int stepsY,
                                                          int stepsRotation, float translationStep,
                                                          float rotationStep, int startMode, float smoothing,
                                                          bool average)
{
  // Taken anew on each call and held in a local, so no page is kept between two registrations.
  SectionPage page = Page();
  const TileSearch search = stackops::TileSearchOf(stepsX, stepsY, stepsRotation, translationStep, rotationStep,
                                                   startMode, smoothing, average);
  return stackops::RegisterPageTilePair(page, fixed, moving, search);
}

// Takes the same list of argument types as the registration above, but scores one placement and
// searches nothing. The unnamed arguments, which stand where the step counts, step sizes,
// smoothing and averaging flag do there, have no effect on the score; `placement` sits in the
// position of `startMode`.
double TilingPanel::GetSimilarityValue(int fixed, int moving, int, int, int, float, float, int placement,
                                       float, bool)
{
  SectionPage page = Page();
  return stackops::PageTileSimilarity(page, fixed, moving, placement);
}
