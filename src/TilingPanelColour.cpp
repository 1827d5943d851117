// The tiling page's colour, numeric and k-means helpers. They keep no page
// state: each forwards to the routine the histology page and the label tools
// use, so both pages convert, sort and cluster alike.
#include "TilingPanel.h"

#include "ColourHSL.h"
#include "ColourSpaces.h"
#include "KMeansClusters.h"
#include "Messages.h"
#include "NeighbourMerging.h"
#include "PageControls.h"
#include "SectionLoading.h"
#include "SectionPageColour.h"
#include "MoviePaths.h"
#include "SectionNumbers.h"
#include "SectionStackOps.h"

#include <armadillo>

#include <iostream>
#include <stdexcept>

// Same-named free functions do the conversions, sorting and clustering here, and the leading :: is
// what reaches them: without it a call would find the member itself and recurse. Colour samples
// take a longer path, from nested vectors to Armadillo rows, to one matrix, to a k-means run with
// a fixed seed. The grey conversions at the end take a SectionPage from Page() and pass it with
// both volumes to a shared routine, whose result they return unchanged where they return one.
void TilingPanel::HSL2RGB(float h, float s, float l, float& r, float& g, float& b) { ::HSL2RGB(h, s, l, r, g, b); }

void TilingPanel::RGBtoHSV2(float& r, float& g, float& b, float& h, float& s, float& v)
{
  ::RGBtoHSV2(r, g, b, h, s, v);
}

void TilingPanel::HSVtoRGB2(float& r, float& g, float& b, float& h, float& s, float& v)
{
  ::HSVtoRGB2(r, g, b, h, s, v);
}

void TilingPanel::RGBToHSV(float r, float g, float b, float* h, float* s, float* v)
{
  ::RGBToHSV(r, g, b, h, s, v);
}

void TilingPanel::HSVToRGB(float h, float s, float v, float* r, float* g, float* b)
{
  ::HSVToRGB(h, s, v, r, g, b);
}

float TilingPanel::GetHue(const itk::RGBPixel<unsigned char>* pixel)
{
  // The channel bytes go in unscaled, as 0 to 255. Saturation and lightness are by-products that
  // the call has to store somewhere and are dropped.
  float h, s, l;
  ::RGB2HSL((*pixel)[0], (*pixel)[1], (*pixel)[2], h, s, l);
  return h;
}

float TilingPanel::GetLightness(const itk::RGBPixel<unsigned char>* pixel)
{
  return LightnessOfBytes((*pixel)[0], (*pixel)[1], (*pixel)[2]);
}

void TilingPanel::GetBackgroundColor(ColourPicture2D* section, itk::RGBPixel<unsigned char>& colour)
{
  colour = SectionBackgroundColor(section);
}

float TilingPanel::GetColorValue(arma::Col<double>& weights, itk::RGBPixel<unsigned char>* pixel)
{
  // Armadillo's [] does no bounds check, so the length is tested before three elements are read. A
  // vector of two would be read past its end, and one of four would silently lose its last weight.
  if (weights.n_elem != 3)
    throw std::logic_error("dot(): objects must have the same number of elements");
  return ColourValueAlong({weights[0], weights[1], weights[2]}, *pixel);
}

// The vector arrives as a copy, so the caller's order of values survives whatever the free
// function does to it.
double TilingPanel::median(std::vector<int> values) { return ::median(std::move(values)); }

void TilingPanel::insertion_sort(float* values, int n) { ::insertion_sort(values, n); }

void TilingPanel::insertion_sort(double* values, int n) { ::insertion_sort(values, n); }

// Reads p[0] to p[3], so the caller must supply at least four values.
double TilingPanel::cubicInterpolate(double* p, double x) { return ::cubicInterpolate(p[0], p[1], p[2], p[3], x); }

bool TilingPanel::isNumber(std::string text) { return ::isNumber(std::move(text)); }

// ---- k-means over colour samples ----

namespace {

// Keeps the order of the samples: {{1, 2, 3}, {4, 5, 6}} becomes two rows of three, and row n is
// still sample n.
std::vector<arma::rowvec> RowsOf(const std::vector<std::vector<double>>& samples)
{
  std::vector<arma::rowvec> rows;
  rows.reserve(samples.size());
  for (const auto& sample : samples)
    rows.emplace_back(sample);
  return rows;
}

}  // namespace

arma::Mat<double> TilingPanel::vec2mat(std::vector<std::vector<double>>& samples)
{
  return ::vec2mat(RowsOf(samples));
}

double TilingPanel::getDistance(arma::Row<double> a, arma::Row<double> b) { return ::getDistance(a, b); }

double TilingPanel::which_is_nearest(std::vector<arma::Row<double>>& centres, arma::Row<double> x)
{
  return ::which_is_nearest(centres, x);
}

double TilingPanel::getDistortionFunction(arma::Mat<double> data, std::vector<std::vector<int>>& members,
                                          std::vector<arma::Row<double>>& centres)
{
  return ::getDistortionFunction(data, members, centres);
}

double TilingPanel::kmeans(std::vector<std::vector<double>>& samples, int k, std::vector<arma::Row<double>>& centres)
{
  // This vec2mat is the member above, which takes nested vectors. The fixed seed makes a repeated
  // run on the same samples and k start from the same random state.
  return KmeansOfMatrix(vec2mat(samples), k, centres, nullptr, kTilingKmeansSeed);
}

// ---- grey conversion of the stack ----

GreyConversionResult TilingPanel::ConvertToGray(RGBVolumeType* colour, GreyVolumeType* grey)
{
  // The page object is a local that ends with this call, so a routine must not keep its address.
  SectionPage page = Page();
  return ConvertPageToGrey(page, colour, grey);
}

GreyConversionResult TilingPanel::ConvertToGrayAngle(RGBVolumeType* colour, GreyVolumeType* grey)
{
  SectionPage page = Page();
  return ConvertPageToGreyByVector(page, colour, grey);
}

// Rows come before columns in this signature, but the shared routine takes x first. A call with
// (10, 20, 3) therefore goes on as x0 = 20, y0 = 10, z0 = 3; all three are ints, so the compiler
// cannot catch a swap.
void TilingPanel::ConvertToGrayAngle(RGBVolumeType* colour, GreyVolumeType* grey, int y0, int x0, int z0)
{
  SectionPage page = Page();
  stackops::ConvertToGreyOnPlanes(page, colour, grey, x0, y0, z0);
}

GreyConversionResult TilingPanel::ConvertToGrayPCA(RGBVolumeType* colour, GreyVolumeType* grey)
{
  SectionPage page = Page();
  return ConvertPageToGreyPCA(page, colour, grey);
}

GreyConversionResult TilingPanel::ConvertToGrayKmeans(RGBVolumeType* colour, GreyVolumeType* grey, int k)
{
  SectionPage page = Page();
  return ConvertPageToGreyKmeans(page, colour, grey, k);
}

// There is no status to test: the two angles, passed by reference, are all that the caller gets
// back.
void TilingPanel::FindOptimalVector(RGBVolumeType* colour, int slice, double& polar, double& azimuth)
{
  SectionPage page = Page();
  FindPageOptimalVector(page, colour, slice, polar, azimuth);
}
