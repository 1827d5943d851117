#pragma once
// Grey conversion and section pictures of either section page: the page's
// grey-mapping choice, "Vector:" fields, table and export range are read
// from the SectionPage it is given, so the histology and tiling pages share
// one routine each.

#include "GreyConversion.h"
#include "SectionPage.h"

#include <array>
#include <functional>
#include <string>

class wxString;
class wxWindow;

// Fills `grey` by the mapping the page's grey-mapping choice names.
GreyConversionResult ConvertPageToGrey(SectionPage& page, GreyColourVolume* colour, GreyValueVolume* grey);
// Projection onto the page's vector; the page's vector angles follow it.
GreyConversionResult ConvertPageToGreyByVector(SectionPage& page, GreyColourVolume* colour, GreyValueVolume* grey);
// Principal component 1, 2 or 3 as the grey-mapping choice names it.
GreyConversionResult ConvertPageToGreyPCA(SectionPage& page, GreyColourVolume* colour, GreyValueVolume* grey);
// Brightness rank of each voxel's k-means cluster; the page keeps the ordered centres.
GreyConversionResult ConvertPageToGreyKmeans(SectionPage& page, GreyColourVolume* colour, GreyValueVolume* grey,
                                             int k);

// The best projection vector of one slice, as two angles; says "done" on the page's pane.
void FindPageOptimalVector(SectionPage& page, GreyColourVolume* colour, int slice, double& polar, double& azimuth);

// The sections of the page's export range as JPEG pictures in `folder`;
// existing pictures are replaced only when `replaceExisting` (or, without
// it, a question parented to `parent`) agrees. The pictures are written
// under a progress window with Cancel, through a folder of their own, so that
// a Cancel or a failure leaves the folder as it was.
bool WritePageSections(SectionPage& page, GreyColourVolume* colour, const wxString& folder, std::string& error,
                       const std::function<bool(const wxString& question)>& replaceExisting, wxWindow* parent);
