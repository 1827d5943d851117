// Measure-page routines on tissue masks that no control offers: the seeded
// region walk, tissue surfaces with their osteoid marks, the distance
// surface and the three-dimensional bone parameters. The numeric work is in
// SeededRegion, TissueSurfaces and BoneParameters; these members read and
// fill the page's fields and print the trace.

#include "MeasurePanel.h"

#include "BoneParameters.h"
#include "MeshProcessing.h"
#include "MyClasses.h"
#include "Messages.h"
#include "PageControls.h"
#include "TextNumbers.h"
#include "TissueSurfaces.h"

#include <vtkFloatArray.h>
#include <vtkPolyData.h>

#include <wx/bmpcbox.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <cmath>
#include <iostream>
#include <limits>

// Hands the walk the panel's workStack, which GetSizeFromSeed and the lacuna count in
// Measure3DParameters use as well. Two of these must therefore not run at the same time. The
// result comes back through counter, which the caller sets up beforehand.
void MeasurePanel::VisitPixel(itk::Image<unsigned char, 3>* mask, int x, int y, int z, unsigned char match,
                              unsigned char value, int& counter)
{
  morphometry::VisitVoxel(mask, x, y, z, match, value, counter, workStack);
}

// Takes the upper limit before the lower one. Both are floats, so the compiler does not notice
// when a caller swaps them.
int MeasurePanel::GetSizeFromSeed(itk::Image<unsigned char, 3>* mask, int x, int y, int z, float maxSize,
                                  float minSize, unsigned char marker)
{
  const auto redirect = RedirectOutputTo(logTarget);
  return morphometry::SizeFromSeed(mask, x, y, z, maxSize, minSize, marker, workStack);
}

// Builds the surface, marks its osteoid vertices, smooths it and copies it to output, in that
// order. Without a mask or output nothing is done, and osteoidVertexFlags keeps the marks of the
// surface before.
void MeasurePanel::GetSurface(itk::Image<unsigned char, 3>* mask, vtkPolyData* output, int labelA, int labelB,
                              bool includeB)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "GetSurface" << std::endl;
  if (mask == nullptr || output == nullptr)
    return;
  auto surface = morphometry::LabelSurface(mask, labelA, labelB, includeB);
  // Done before the smoothing: the marks are found by comparing vertices with the mask, and
  // smoothing moves the vertices away from the voxels they came from.
  SetOsteoidColors(surface, mask, labelB);
  const long iterations = smoothingIterationsText != nullptr ? ReadInteger(TextOfField(smoothingIterationsText)) : 0;
  const double relaxation = smoothingWeightText != nullptr ? ReadDecimal(TextOfField(smoothingWeightText)) : 0.0;
  // Brought into the range of int before the cast: -5 becomes 0, and 3000000000 becomes 2147483647
  // instead of wrapping to a negative number.
  const int passes = static_cast<int>(std::max(0L, std::min<long>(iterations, std::numeric_limits<int>::max())));
  // Filled by a copy, so the caller's object stays the same one and a mapper already connected to
  // it shows the new surface.
  output->DeepCopy(morphometry::SmoothSurface(surface, passes, relaxation));
}

// Replaces osteoidVertexFlags, which SetDistanceColors and GetContour replace too. The member
// therefore belongs to whichever surface or contour was handled last.
void MeasurePanel::SetOsteoidColors(vtkSmartPointer<vtkPolyData> surface, itk::Image<unsigned char, 3>* mask,
                                    int osteoid)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "SetOsteoidColors" << std::endl;
  osteoidVertexFlags = morphometry::MarkOsteoidVertices(surface, mask, osteoid);
}

namespace {

// Palette index s shows the colour of label s + 1, as the label chooser does.
void ShowTissueSwatch(wxBitmapComboBox* chooser, MyBitmapButton* button, const std::array<wxBitmap, 10>& bitmaps)
{
  if (chooser == nullptr || button == nullptr)
    return;
  const int s = chooser->GetSelection();
  // Without a selection the index is -1, and the button keeps the bitmap it has, as it does for an
  // entry after the eighth.
  if (s >= 0 && s <= 7) {
    // Selection 2 asks for the swatch of label 3. The position returned indexes ten bitmaps, so it
    // has to stay within 0 to 9.
    button->SetBitmapLabel(bitmaps[static_cast<std::size_t>(SwatchForLabelChoice(s + 1))]);
    button->SetBitmapPosition(wxLEFT);
  }
  button->Refresh(true);
}

}  // namespace

void MeasurePanel::OnLabelChangedOsteoid(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  // The osteoid, adipose and osteocyte handlers differ only in the chooser and button they pair.
  // The event is not read; the selection is taken from the chooser itself.
  ShowTissueSwatch(labelCombo2, osteoidSwatch, colourBitmaps);
}

void MeasurePanel::OnLabelChangedAdipose(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  ShowTissueSwatch(labelCombo3, adiposeSwatch, colourBitmaps);
}

void MeasurePanel::OnLabelChangedOsteocytes(wxCommandEvent& /*event*/)
{
  const auto redirect = RedirectOutputTo(logTarget);
  ShowTissueSwatch(labelCombo4, osteocytesSwatch, colourBitmaps);
}

void MeasurePanel::OnCollapsiblePaneExpanded(wxCommandEvent& /*event*/)
{
  // Opening or closing the pane changes the size it needs; without a new layout the controls
  // around it would keep their old places.
  Layout();
}

// Like GetSurface, but for a float map and without smoothing. On a missing map or output, minimum
// and maximum are not written, so a caller should give them values first.
void MeasurePanel::GetDistanceSurface(itk::Image<float, 3>* map, vtkPolyData* output, float& minimum,
                                      float& maximum)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "GetSurface" << std::endl;
  if (map == nullptr || output == nullptr)
    return;
  auto surface = morphometry::NonZeroSurface(map);
  // Must come before the copy, so that what it attaches to the surface reaches output.
  SetDistanceColors(surface, map, minimum, maximum);
  output->DeepCopy(surface);
}

void MeasurePanel::SetDistanceColors(vtkSmartPointer<vtkPolyData> surface, itk::Image<float, 3>* map,
                                     float& minimum, float& maximum)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "SetDistanceColors" << std::endl;
  // After this call the member holds values sampled from the map, not osteoid marks.
  osteoidVertexFlags = morphometry::SampleMapBehindVertices(surface, map, minimum, maximum);
}

namespace {

// A result shown as "n/a" when it could not be measured (no surface, an empty divisor).
wxString Shown(double value, const char* format = "%f")
{
  // Catches infinities as well as NaN.
  return std::isfinite(value) ? wxString::Format(format, value) : wxString("n/a");
}

// A zero divisor gives NaN, which Shown turns into "n/a"; a NaN operand passes through, so one
// missing figure marks the ratios built on it as missing too.
double Ratio(double numerator, double denominator)
{
  return denominator != 0.0 ? numerator / denominator : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// Measures volumes, lacunae, adipocytes, surfaces and connectivity in one run, stores them in
// members and shows each as soon as it is known. Without a mask the boxes and members keep their
// earlier contents.
void MeasurePanel::Measure3DParameters(itk::Image<unsigned char, 3>* mask, int bone, int osteoid, int adipose)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "MeasureVolumes" << std::endl;
  if (mask == nullptr || mask->GetBufferPointer() == nullptr) {
    std::cout << "There is no mask to measure." << std::endl;
    return;
  }
  // The order of the show calls decides which box a figure lands in: the ten volumes and ratios
  // take 0 to 9, the connectivity density comes last at 22. The counter moves on even when a box
  // is missing, so the later figures stay in place.
  std::size_t field = 0;
  auto show = [&](const wxString& text) {
    if (field < parameterResultTexts.size() && parameterResultTexts[field] != nullptr)
      parameterResultTexts[field]->SetValue(text);
    ++field;
  };

  // Spacings in micrometres give cubic millimetres.
  const auto spacing = mask->GetSpacing();
  // The volume of one voxel: spacings of 20 give 0.02 cubed, 0.000008 cubic millimetres, so
  // 1000000 voxels make 8.
  const double u = (spacing[0] / 1000.0) * (spacing[1] / 1000.0) * (spacing[2] / 1000.0);
  const morphometry::TissueCounts counts = morphometry::CountTissues(mask, bone, osteoid, adipose);
  const double total = counts.all * u, boneVolume = counts.bone * u, boneOrOsteoid = counts.boneOrOsteoid * u;
  const double osteoidVolume = counts.osteoid * u, zeroVolume = counts.zero * u, adiposeVolume = counts.adipose * u;
  // Six volumes, then four ratios, in the order of the boxes. With a total of 10, bone 2 and
  // osteoid 0.5, together 2.5, the first three ratios are 0.25, 0.2 and 0.2.
  tissueVolumes = {total,
                   boneVolume,
                   boneOrOsteoid,
                   osteoidVolume,
                   zeroVolume,
                   adiposeVolume,
                   Ratio(boneOrOsteoid, total),
                   Ratio(osteoidVolume, boneOrOsteoid),
                   Ratio(boneVolume, total),
                   Ratio(adiposeVolume, zeroVolume)};
  for (double v : tissueVolumes)
    show(Shown(v));

  std::cout << "Counting lacunae" << std::endl;
  lacunaCount = morphometry::CountLacunae(mask, workStack);
  // A negative count means that nothing was counted. Both boxes are still filled, with "n/a", or
  // the later figures would move up by one.
  if (lacunaCount < 0) {
    std::cout << "Every mask value is in use; the lacunae were not counted." << std::endl;
    show("n/a");
    lacunaDensity = std::numeric_limits<double>::quiet_NaN();
  } else {
    std::cout << "NOtLc " << lacunaCount << std::endl;
    show(wxString::Format("%i", lacunaCount));
    lacunaDensity = Ratio(lacunaCount, boneVolume);
  }
  show(Shown(lacunaDensity));

  std::cout << "Measure adipocyte sizes" << std::endl;
  // Emptied first, as the loop below appends and would otherwise add to the sizes of the run
  // before.
  adipocyteCounts.clear();
  const int adipocytes = static_cast<int>(counts.adipocytes.size());
  std::cout << "number_of_adipocytes " << adipocytes << std::endl;
  show(wxString::Format("%i", adipocytes));
  double radiusSum = 0;
  // For 1000 voxels of 0.000008 the volume is 0.008, its cube root 0.2 and the radius about 0.124
  // millimetres.
  for (const auto& adipocyte : counts.adipocytes) {
    adipocyteCounts.push_back(adipocyte.voxels);
    std::cout << "count " << adipocyte.number << " " << adipocyte.voxels << std::endl;
    // The radius of the sphere of the adipocyte's volume.
    radiusSum += 0.62035 * std::cbrt(adipocyte.voxels * u);
  }
  // Without adipocytes this is 0.0 / 0 in floating point, which gives NaN and is shown as "n/a".
  adipocyteRadius = radiusSum / adipocytes;
  show(Shown(adipocyteRadius));
  std::cout << "AdDm " << adipocyteRadius << std::endl;

  std::cout << "MeasureShapes" << std::endl;
  MeshProcessing meshing;
  meshing.outputPane = logTarget;
  boneSurface = vtkSmartPointer<vtkPolyData>::New();
  unionSurface = vtkSmartPointer<vtkPolyData>::New();
  // The bone label alone first, then bone and osteoid together. After the second call
  // osteoidVertexFlags belongs to unionSurface.
  GetSurface(mask, boneSurface, bone, osteoid, false);
  GetSurface(mask, unionSurface, bone, osteoid, true);

  // Areas in square micrometres / 1e6 = square millimetres, like the volumes.
  // The bone surface is the outside of bone and osteoid together, the
  // osteoid surface its part over osteoid, and the mineralised surface the
  // outside of the bone label alone.
  static const unsigned char kOsteoidColour[3] = {145, 28, 41};
  // A surface without cells gives NaN instead of 0, so its area and the ratios using it read
  // "n/a". With byColour only the part in kOsteoidColour is added up.
  auto area = [&](vtkPolyData* surface, bool byColour) {
    return surface->GetNumberOfCells() > 0 ? meshing.GetSurfaceArea(surface, nullptr, byColour, kOsteoidColour)
                                           : std::numeric_limits<double>::quiet_NaN();
  };
  BS = area(unionSurface, false) * 0.000001;
  OS = area(unionSurface, true) * 0.000001;
  MdS = area(boneSurface, false) * 0.000001;
  std::cout << "BS = " << BS << std::endl;
  std::cout << "OS = " << OS << std::endl;
  std::cout << "MdS = " << MdS << std::endl;
  show(Shown(BS));
  show(Shown(OS));
  show(Shown(MdS));

  std::cout << "extent = " << 1.0 << std::endl;
  // Called after the areas are taken, so that what it does to unionSurface does not enter them.
  meshing.GrowSurface(unionSurface, 1.0);

  OSBS = Ratio(OS, BS);
  BSTV = Ratio(BS, total);
  MdSTV = Ratio(MdS, total);
  MdSMdV = Ratio(MdS, boneVolume);
  const std::pair<const char*, double> densities[] = {
      {"OSBS = ", OSBS}, {"BSTV = ", BSTV}, {"MdSTV = ", MdSTV}, {"MdSMdV = ", MdSMdV}};
  for (const auto& d : densities) {
    std::cout << d.first << d.second << std::endl;
    show(Shown(d.second));
  }

  std::cout << "Calculating Connectivity" << std::endl;
  const int handles = GetConnectivity(mask, bone);
  show(wxString::Format("%i", handles));
  // Handles per cubic millimetre of the whole volume, not of bone: 50 handles in 8 give 6.25.
  ConnD = Ratio(handles, total);
  std::cout << "ConnD = " << ConnD << std::endl;
  show(Shown(ConnD));
}
