#pragma once
// The section transforms of a page recomputed from the pair registrations in
// its work folder, for the histology page and the tiling page alike.

#include "PairTransforms.h"
#include "SectionPage.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

// Reads the pair transform of fixed section i onto moving section j from the
// page's work folder into `target`, printing "reading <file>"; false, with the
// reason printed and `target` unchanged, when the file holds no Euler
// transform that can be read.
bool ReadPagePairTransform(const SectionPage& page, SectionTransform* target, int i, int j);

// Runs the plan of `kind` over the slices of `colour` (one transform entry
// each) about the stack's middle pixel, with the page's reference section;
// the gauge follows the sections (not for Reference) and the GUI gets a
// chance to repaint before each section. Only the transform list changes.
// Returns the number of pair files that could not be read.
int ComposePageTransforms(SectionPage& page, const itk::Image<itk::RGBPixel<unsigned char>, 3>* colour,
                          CompositionPlanKind kind, int levels);
