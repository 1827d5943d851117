// The histology page's members over the shared section-stack routines: tile
// edits of a blended mosaic, tile lightness, histogram equalisation, single
// colours and the table helpers.
#include "HistologyPanel.h"

#include "ColourHSL.h"
#include "ColourSpaces.h"
#include "Messages.h"
#include "PageControls.h"
#include "SectionNumbers.h"
#include "SectionStackOps.h"
#include "VolumeRenderingPresets.h"

#include <wx/app.h>
#include <wx/grid.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/utils.h>

#include <iostream>

// The page goes into a named local because the shared routines take it by non-const reference,
// which a temporary cannot bind to. EditTile's result is dropped here, so the message it prints is
// the only sign of a refused edit.
void HistologyPanel::RemoveTile(RGBVolumeType* colour, MaskVolumeType* /*mask*/, int tile)
{
  SectionPage page = Page();
  stackops::EditTile(page, colour, tile, stackops::TileEdit::Remove);
}

void HistologyPanel::AddTile(RGBVolumeType* colour, MaskVolumeType* /*mask*/, int tile)
{
  SectionPage page = Page();
  stackops::EditTile(page, colour, tile, stackops::TileEdit::Add);
}

void HistologyPanel::setPattern()
{
  SectionPage page = Page();
  stackops::SetPattern(page);
}

// The smart pointer is taken by value, so the picture stays alive for the whole call even if its
// other holders let go of it.
void HistologyPanel::removePattern(PictureType::Pointer tile)
{
  SectionPage page = Page();
  stackops::RemovePattern(page, tile);
}

void HistologyPanel::adjustLuminance(PictureType::Pointer tile, float intercept, float slope)
{
  SectionPage page = Page();
  stackops::AdjustLuminance(page, tile, intercept, slope);
}

// The fit's details are not handed on, and a std::out_of_range for a tile without transform or
// picture passes through to the caller.
void HistologyPanel::UpdateLuminance(int reference, int tile, bool average)
{
  SectionPage page = Page();
  stackops::UpdateLuminance(page, reference, tile, average);
}

void HistologyPanel::GetLuminanceRange()
{
  SectionPage page = Page();
  stackops::GetLuminanceRange(page);
}

// The mask plays no part: the range is taken from the image alone.
void HistologyPanel::ComputeMinMax(itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* /*mask*/,
                                   unsigned char& minimum, unsigned char& maximum)
{
  ByteRangeOf(image, minimum, maximum);
}

// For a slice outside the stack nothing changes, and the caller is not told.
void HistologyPanel::EqualizeHistograms(RGBVolumeType* colour, double* source, double* reference, int slice,
                                        int channel)
{
  SectionPage page = Page();
  stackops::EqualizeHistograms(page, colour, source, reference, slice, channel);
}

// The leading :: is essential. Without it the name would resolve to this member, which has the
// same parameters, and the call would recurse without end. The same holds for HSVToRGB below.
void HistologyPanel::RGBToHSV(float r, float g, float b, float* h, float* s, float* v)
{
  ::RGBToHSV(r, g, b, h, s, v);
}

void HistologyPanel::HSVToRGB(float h, float s, float v, float* r, float* g, float* b)
{
  ::HSVToRGB(h, s, v, r, g, b);
}

// All three components are computed and only the hue is returned. The pixel pointer is
// dereferenced without a test, so it must not be null.
float HistologyPanel::GetHue(const itk::RGBPixel<unsigned char>* pixel)
{
  float h = 0, s = 0, l = 0;
  ::RGB2HSL((*pixel)[0], (*pixel)[1], (*pixel)[2], h, s, l);
  return h;
}

// The bounds are packed in the order hue, saturation, lightness, matching the order of the values
// tested.
bool HistologyPanel::InColorRange(float h, float s, float l, float hueLower, float saturationLower,
                                  float lightnessLower, float hueUpper, float saturationUpper, float lightnessUpper)
{
  const float lower[3] = {hueLower, saturationLower, lightnessLower};
  const float upper[3] = {hueUpper, saturationUpper, lightnessUpper};
  return InHslRange(h, s, l, lower, upper);
}

// The volume is overwritten in place and carries no mark of its colour space, so calls must
// alternate with ConvertBack; a second Convert would read HSL bytes as RGB. The bytes are
// truncated, so a round trip need not restore the exact colours.
void HistologyPanel::Convert(RGBVolumeType* colour)
{
  SectionPage page = Page();
  stackops::ConvertToHslBytes(page, colour);
}

void HistologyPanel::ConvertBack(RGBVolumeType* colour)
{
  SectionPage page = Page();
  stackops::ConvertFromHslBytes(page, colour);
}

// Needs no page, since the routine works on the given grid alone.
void HistologyPanel::RecalculateGridSize(wxGrid* grid, int columns)
{
  stackops::RecalculateGridSize(grid, columns);
}

// The event is neither vetoed nor skipped: the edit goes ahead, and handlers further along the
// chain do not get the event.
void HistologyPanel::OnGridChanging(wxGridEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "OnGridChanging" << std::endl;
}

void HistologyPanel::DeleteSlice(int row)
{
  SectionPage page = Page();
  stackops::DeleteSlice(page, row);
}

void HistologyPanel::GetMask(itk::Image<float, 2>* image, itk::Image<unsigned char, 2>* mask)
{
  EnclosedMask(image, mask);
}

// Callers should test the result: after a 1 the volumes still hold their former size and content.
int HistologyPanel::LoadHistologyImages2D(RGBVolumeType* colour, MaskVolumeType* mask)
{
  SectionPage page = Page();
  return stackops::PrepareStack2D(page, colour, mask);
}

// Whether the folder was accepted is not passed back.
void HistologyPanel::WriteSlices(std::string folder, RGBVolumeType* colour, MaskVolumeType* mask)
{
  SectionPage page = Page();
  stackops::WriteGreySections(page, folder, colour, mask);
}

// This member takes y before x, while the shared routine takes x first. A call ending in 10, 20, 5
// means y = 10, x = 20, z = 5.
void HistologyPanel::ConvertToGrayAngle(RGBVolumeType* colour, itk::Image<float, 3>* grey, int y, int x, int z)
{
  SectionPage page = Page();
  stackops::ConvertToGreyOnPlanes(page, colour, grey, x, y, z);
}

// The last two arguments change places on the way through. Both are int, so the compiler would not
// notice a mix-up.
void HistologyPanel::MorphologicalOpening(RGBVolumeType* colour, MaskVolumeType* mask, int maxCount, int label)
{
  SectionPage page = Page();
  stackops::NeighbourCountOpening(page, colour, mask, label, maxCount);
}

void HistologyPanel::ConvertForVolumeRendering(RGBVolumeType* colour, itk::Image<float, 3>* grey, MaskVolumeType* mask,
                                               wxString name, float sigma, float lowerLightness, float upperLightness)
{
  SectionPage page = Page();
  stackops::ConvertColourForVolumeRendering(page, colour, grey, mask, name, sigma, lowerLightness, upperLightness);
}

// The two unnamed floats are accepted and ignored; the shared routine uses the full lightness
// range instead.
void HistologyPanel::ConvertForVolumeRenderingGrayscale(itk::Image<float, 3>* grey, MaskVolumeType* mask,
                                                        wxString name, float sigma, float, float)
{
  SectionPage page = Page();
  stackops::ConvertGreyForVolumeRendering(page, grey, mask, name, sigma);
}

// Shares the routine's name with the float form; the byte type of `grey` selects the overload.
void HistologyPanel::ConvertForVolumeRenderingChar(RGBVolumeType* colour, itk::Image<unsigned char, 3>* grey,
                                                   MaskVolumeType* mask, wxString name, float sigma,
                                                   float lowerLightness, float upperLightness)
{
  SectionPage page = Page();
  stackops::ConvertColourForVolumeRendering(page, colour, grey, mask, name, sigma, lowerLightness, upperLightness);
}

void HistologyPanel::ConvertForVolumeRenderingGrayscaleChar(itk::Image<unsigned char, 3>* grey, MaskVolumeType* mask,
                                                            wxString name, float sigma, float, float)
{
  SectionPage page = Page();
  stackops::ConvertGreyForVolumeRendering(page, grey, mask, name, sigma);
}
