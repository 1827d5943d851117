#pragma once
// Row moves of either section page: a section changes places with another
// together with everything that belongs to its row.

#include "SectionPage.h"

#include <itkImage.h>
#include <itkRGBPixel.h>

// Exchanges sections a and b: the table texts of columns 1 to 8 ("Nr" stays
// with the row), the transforms and their copies, the luminance entries, the
// tile pictures, and the colour and (when given) mask slices. Nothing for a
// row outside the table.
void ExchangePageSections(SectionPage& page, int a, int b, itk::Image<itk::RGBPixel<unsigned char>, 3>* colour,
                          itk::Image<unsigned char, 3>* mask);
