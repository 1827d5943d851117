// Star volumes and fractal dimension of one X-Y slice of the label mask, and
// the stored three-dimensional bone star volume; the sampling is in
// Morphometry.h. No control offers them.

#include "MeasurePanel.h"

#include "Messages.h"
#include "Morphometry.h"
#include "PageControls.h"

#include <wx/textctrl.h>

#include <iostream>

namespace {

void ShowIn(wxTextCtrl* field, double value)
{
  if (field != nullptr)
    field->SetValue(wxString::Format("%f", value));
}

}  // namespace

double MeasurePanel::StarVolume2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* /*unused*/, bool inside,
                                  int slice, int label)
{
  const auto redirect = RedirectOutputTo(logTarget);
  std::cout << "StarVolume" << std::endl;
  const morphometry::StarVolumeResult r = morphometry::StarVolume2D(mask, inside, slice, label);
  std::cout << "actual number of samples = " << r.samples << std::endl;
  std::cout << "length/n " << r.meanCube << std::endl;
  std::cout << "V_star " << r.volume << std::endl;
  std::cout << "The star volume is 4 pi / 3 times the mean cube of the lengths seen along random in-plane rays "
               "from random points of the phase, in the image's units cubed."
            << std::endl;
  return r.volume;
}

double MeasurePanel::MarrowStarVolume2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int slice,
                                        int label)
{
  marrowStarVolume = StarVolume2D(mask, renderer, false, slice, label);
  ShowIn(marrowStarVolumeText, marrowStarVolume);
  return marrowStarVolume;
}

double MeasurePanel::BoneStarVolume2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int slice,
                                      int label)
{
  boneStarVolume = StarVolume2D(mask, renderer, true, slice, label);
  ShowIn(boneStarVolumeText, boneStarVolume);
  return boneStarVolume;
}

double MeasurePanel::BoneStarVolume(itk::Image<unsigned char, 3>* mask, vtkRenderer* renderer, int label)
{
  boneStarVolume = StarVolume(mask, renderer, true, label);
  ShowIn(boneStarVolumeText, boneStarVolume);
  return boneStarVolume;
}

float MeasurePanel::FractalDimension2D(itk::Image<unsigned char, 3>* mask, vtkRenderer* /*unused*/, int slice,
                                       int /*label*/)
{
  // The box trace goes to the program's standard output, not to the output pane.
  const auto dimension = static_cast<float>(morphometry::FractalDimension2D(mask, slice, std::cout));
  ShowIn(fractalDimensionText, dimension);
  return dimension;
}
