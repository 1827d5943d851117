// The rigid alignment members of the histology page and the tiling page: the
// same routines (RigidSectionRegistration, SectionComposition) over each
// page's own stack state, work folder and settings.

#include "HistologyPanel.h"
#include "TilingPanel.h"

#include "Messages.h"
#include "PageControls.h"
#include "RigidSectionRegistration.h"
#include "SectionComposition.h"

#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <iostream>

// ---- histology page ----

bool HistologyPanel::RigidRegistration(itk::Image<float, 2>* fixed, itk::Image<float, 2>* moving,
                                       itk::SmartPointer<TransformType> transform, int levels, float sigma)
{
  // Levels and sigma come from the caller, the other settings from the page as it stands at the
  // call. No redirect is set up here, so both message streams follow whatever std::cout points to:
  // a caller that wants the messages in the log pane has to keep its own redirect alive during the
  // call.
  return RigidMI2D(fixed, moving, transform, PageRigidSettings(Page(), levels, sigma), std::cout, std::cout).ok;
}

// The sixteen neighbour numbers are packed into one array in argument order, so n1 becomes entry 0
// and n16 entry 15; swapping two arguments swaps two neighbours without a compile error. The Reset
// mode is what sets this member apart from AlignHistologyImagesAndGetTransform.
bool HistologyPanel::AlignHistologyImages(RGBVolumeType* stack, int n1, int n2, int n3, int n4, int n5, int n6,
                                          int n7, int n8, int n9, int n10, int n11, int n12, int n13, int n14,
                                          int n15, int n16, int target)
{
  SectionPage page = Page();
  return AlignWithNeighbours(page, stack, {{n1, n2, n3, n4, n5, n6, n7, n8, n9, n10, n11, n12, n13, n14, n15, n16}},
                             target, NeighbourAlignment::Reset);
}

// Runs the same neighbour alignment as AlignHistologyImages, but in Combine mode. Stack, neighbour
// order and target are passed on in the same way, so a change to the packing here has to be made
// there too, and in the tiling page's pair.
bool HistologyPanel::AlignHistologyImagesAndGetTransform(RGBVolumeType* stack, int n1, int n2, int n3, int n4,
                                                         int n5, int n6, int n7, int n8, int n9, int n10, int n11,
                                                         int n12, int n13, int n14, int n15, int n16, int target)
{
  SectionPage page = Page();
  return AlignWithNeighbours(page, stack, {{n1, n2, n3, n4, n5, n6, n7, n8, n9, n10, n11, n12, n13, n14, n15, n16}},
                             target, NeighbourAlignment::Combine);
}

HistologyPanel::TransformType::Pointer HistologyPanel::RigidRegistrationAndWriteTransforms(
    int fixed, int moving, float pixelSize, int levels, float sigma, int iterations, float learningRate,
    float minimumStepLength)
{
  // Takes no SectionPage: the work folder is read from its text field at the moment of the call
  // and the numeric settings are the arguments, so the page's own registration settings are not
  // consulted here.
  return RegisterWorkFolderPair(TextOfField(workFolderText), fixed, moving, pixelSize, levels, sigma, iterations,
                                learningRate, minimumStepLength);
}

int HistologyPanel::CalcTransformsReference(RGBVolumeType* colour, int levels)
{
  // The redirect has to be a named variable. It then lasts until the function returns, which keeps
  // the composition's output in the log pane; an unnamed result would be destroyed at the end of
  // this statement, before anything is printed.
  const auto redirect = RedirectOutputTo(logTarget);
  SectionPage page = Page();
  return ComposePageTransforms(page, colour, CompositionPlanKind::Reference, levels);
}

int HistologyPanel::CalcTransformsAll2(RGBVolumeType* colour, int levels)
{
  const auto redirect = RedirectOutputTo(logTarget);
  SectionPage page = Page();
  // Only the plan kind differs from CalcTransformsReference; levels and stack take the same path.
  return ComposePageTransforms(page, colour, CompositionPlanKind::All2, levels);
}

// ---- tiling page ----

bool TilingPanel::GetTransform(TileTransform::Pointer target, int i, int j)
{
  // The histology page's GetTransform makes the same call without a redirect; here, messages
  // printed while the pair is read go to this page's log pane.
  const auto redirect = RedirectOutputTo(logTarget);
  return ReadPagePairTransform(Page(), target, i, j);
}

int TilingPanel::CalcTransformsAll(RGBVolumeType* colour, int levels)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // Printed after the redirect is in place, so that the name heads this run's output in the pane.
  std::cout << "CalcTransformsAll" << std::endl;
  SectionPage page = Page();
  return ComposePageTransforms(page, colour, CompositionPlanKind::All, levels);
}

int TilingPanel::CalcTransformsReference(RGBVolumeType* colour, int levels)
{
  const auto redirect = RedirectOutputTo(logTarget);
  SectionPage page = Page();
  return ComposePageTransforms(page, colour, CompositionPlanKind::Reference, levels);
}

int TilingPanel::CalcTransformsAll2(RGBVolumeType* colour, int levels)
{
  const auto redirect = RedirectOutputTo(logTarget);
  SectionPage page = Page();
  return ComposePageTransforms(page, colour, CompositionPlanKind::All2, levels);
}

bool TilingPanel::RigidRegistration(itk::Image<float, 2>* fixed, itk::Image<float, 2>* moving,
                                    itk::SmartPointer<TileTransform> transform, int levels, float sigma)
{
  return RigidMI2D(fixed, moving, transform, PageRigidSettings(Page(), levels, sigma), std::cout, std::cout).ok;
}

bool TilingPanel::AlignHistologyImages(RGBVolumeType* stack, int n1, int n2, int n3, int n4, int n5, int n6, int n7,
                                       int n8, int n9, int n10, int n11, int n12, int n13, int n14, int n15, int n16,
                                       int target)
{
  SectionPage page = Page();
  // The array keeps the argument order, as on the histology page; the page state handed over is
  // this page's own.
  return AlignWithNeighbours(page, stack, {{n1, n2, n3, n4, n5, n6, n7, n8, n9, n10, n11, n12, n13, n14, n15, n16}},
                             target, NeighbourAlignment::Reset);
}

bool TilingPanel::AlignHistologyImagesAndGetTransform(RGBVolumeType* stack, int n1, int n2, int n3, int n4, int n5,
                                                      int n6, int n7, int n8, int n9, int n10, int n11, int n12,
                                                      int n13, int n14, int n15, int n16, int target)
{
  SectionPage page = Page();
  return AlignWithNeighbours(page, stack, {{n1, n2, n3, n4, n5, n6, n7, n8, n9, n10, n11, n12, n13, n14, n15, n16}},
                             target, NeighbourAlignment::Combine);
}

TileTransform::Pointer TilingPanel::RigidRegistrationAndWriteTransforms(int fixed, int moving, float pixelSize,
                                                                        int levels, float sigma, int iterations,
                                                                        float learningRate, float minimumStepLength)
{
  // The pair is looked up through this page's work folder field, so the two pages work on
  // different files when their fields name different folders.
  return RegisterWorkFolderPair(TextOfField(workFolderText), fixed, moving, pixelSize, levels, sigma, iterations,
                                learningRate, minimumStepLength);
}
