// Measures of an oblique 50 x 50 section of a grey image: the section is
// resampled on the plane with the look-at transform and weighed pixel by
// pixel (value / 1850) for its centre, area and second moments.

#include "CrossSection.h"

#include "Messages.h"
#include "PageControls.h"
#include "itkLookAtTransformInitializer.h"

#include <itkImageFileWriter.h>
#include <itkResampleImageFilter.h>
#include <itkRigid3DTransform.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

// Works in two passes: the first finds the weighted centre, the second the moments about it, which
// need that centre complete. Only slice 0 of the section is read, and the pointer must not be
// null. If every pixel is zero, the area and moments are 0, while the centre and the section
// modulus come out as 0 / 0, not a number.
SectionMeasures MeasureSection(const itk::Image<float, 3>* section)
{
  using ImageType = itk::Image<float, 3>;
  SectionMeasures m;
  const auto size = section->GetLargestPossibleRegion().GetSize();
  const auto spacing = section->GetSpacing();
  auto pointAt = [&](long i, long j) {
    ImageType::PointType p;
    section->TransformIndexToPhysicalPoint(ImageType::IndexType{{i, j, 0}}, p);
    return p;
  };
  long count = 0;
  float weights = 0, sumX = 0, sumY = 0;
  for (long i = 0; i < static_cast<long>(size[0]); ++i)
    for (long j = 0; j < static_cast<long>(size[1]); ++j) {
      // A value of 1850 weighs 1 and 925 weighs 0.5. Only an exact zero is skipped, which also
      // drops the pixels the resampler filled with its default of 0 outside the image.
      const float w = section->GetPixel({{i, j, 0}}) / 1850.0f;
      if (w == 0.0f)
        continue;
      const auto p = pointAt(i, j);
      ++count;
      weights += w;
      sumX += static_cast<float>(p[0]) * w;
      sumY += static_cast<float>(p[1]) * w;
    }
  m.centreX = sumX / weights;
  m.centreY = sumY / weights;
  // Unlike the moments, the area ignores how much a pixel weighs: at spacing 1, 300 pixels of
  // non-zero weight give 0.1 * 300 * 0.1 = 3 cm^2.
  m.area = (0.1 * spacing[0]) * static_cast<double>(count) * (0.1 * spacing[1]);
  double sxx = 0, syy = 0, sxy = 0, rmax = 0;
  for (long i = 0; i < static_cast<long>(size[0]); ++i)
    for (long j = 0; j < static_cast<long>(size[1]); ++j) {
      const double w = section->GetPixel({{i, j, 0}}) / 1850.0;
      if (w == 0.0)
        continue;
      const auto p = pointAt(i, j);
      const double dx = (p[0] - m.centreX) * 0.1, dy = (p[1] - m.centreY) * 0.1;
      // A pixel of value 1850 lying 10 mm from the centre along x has dx = 1 cm and adds 1 * 1 * 1
      // * 0.01 = 0.01 cm^4.
      sxx += dx * dx * w * 0.01;
      syy += dy * dy * w * 0.01;
      sxy += dx * dy * w * 0.01;
      rmax = std::max(rmax, std::sqrt(dx * dx + dy * dy));
    }
  m.CSMI = sxx + syy;
  // Principal moments are the eigenvalues of the matrix of sxx, syy and sxy: half the trace plus
  // or minus d. With sxx = 3, syy = 1 and sxy = 0, d is 1, so the largest is 3 and the smallest 1.
  const double d = std::sqrt((sxx - syy) / 2 * ((sxx - syy) / 2) + sxy * sxy);
  m.CSMImax = m.CSMI / 2 + d;
  m.CSMImin = m.CSMI / 2 - d;
  m.sectionModulus = m.CSMI / rmax;
  return m;
}

// Must succeed before GetMeasurements has anything to work on. The member section is replaced only
// after the resampling has gone through, so an earlier error leaves the previous section in place;
// a failed file write also returns 1, but by then the new section is already kept.
double CrossSection::GetArea(ImageType::Pointer image, double cx, double cy, double cz, double nx, double ny,
                             double nz, double ux, double uy, double uz)
{
  using TransformType = itk::Rigid3DTransform<double>;
  using Initializer = itk::LookAtTransformInitializer<TransformType, ImageType>;
  using Resampler = itk::ResampleImageFilter<ImageType, ImageType, double, double>;
  try {
    // The macro throws an itk::ExceptionObject, so a null image ends in the same catch block as
    // toolkit errors and returns 1.
    if (!image)
      itkGenericExceptionMacro(<< "There is no image to cut a section from");
    const Initializer::SizeType size{{50, 50, 1}};
    const double spacing[3] = {1, 1, 1}, origin[3] = {0, 0, 0};
    // The section's grid: the look-at transform centres the plane by half
    // the grid's extent in the grid's own spacing. Given the image, it would
    // take the image's spacing, and for any spacing but 1 mm the 1 mm
    // section would sit off the centre.
    auto sectionGrid = ImageType::New();
    sectionGrid->SetRegions(size);
    sectionGrid->SetSpacing(spacing);
    sectionGrid->SetOrigin(origin);
    auto transform = TransformType::New();
    auto initializer = Initializer::New();
    initializer->SetImage(sectionGrid);
    initializer->SetTransform(transform);
    Initializer::PointType centre;
    centre[0] = cx;
    centre[1] = cy;
    centre[2] = cz;
    Initializer::VectorType normal, up;
    normal[0] = nx;
    normal[1] = ny;
    normal[2] = nz;
    up[0] = ux;
    up[1] = uy;
    up[2] = uz;
    initializer->SetPlane(centre, normal, up, size);
    initializer->InitializeTransform();

    auto resampler = Resampler::New();
    resampler->SetInput(image);
    resampler->SetTransform(transform);
    // The resampler's transform takes points of the output grid into the image's space, so size,
    // spacing and origin here must equal those of sectionGrid, or the plane would be sampled off
    // its centre.
    resampler->SetSize(size);
    resampler->SetOutputSpacing(spacing);
    resampler->SetOutputOrigin(origin);
    resampler->Update();
    section = resampler->GetOutput();
    // Cuts the section loose from the resampler, which goes away at the end of this block while
    // the section lives on as a member.
    section->DisconnectPipeline();

    if (!sectionFile.empty()) {
      auto writer = itk::ImageFileWriter<ImageType>::New();
      writer->SetInput(section);
      writer->SetFileName(sectionFile);
      writer->Update();
    }
  } catch (const itk::ExceptionObject& error) {
    std::cerr << "ExceptionObject caught !" << std::endl;
    std::cerr << error << std::endl;
    return 1;
  }
  return 0;
}

void CrossSection::GetMeasurements()
{
  const auto redirect = RedirectOutputTo(outputPane);
  // Returns before touching the stored area, CSMI and sectionModulus, so these keep the values of
  // an earlier measurement.
  if (!section) {
    std::cout << "There is no section to measure." << std::endl;
    return;
  }
  const SectionMeasures m = MeasureSection(section);
  std::cout << "center " << m.centreX << " " << m.centreY << std::endl;
  area = m.area;
  std::cout << "area (cm)" << area << std::endl;
  CSMI = m.CSMI;
  std::cout << "CSMImax " << m.CSMImax << std::endl;
  std::cout << "CSMImin " << m.CSMImin << std::endl;
  std::cout << "CSMI " << m.CSMI << std::endl;
  sectionModulus = m.sectionModulus;
  std::cout << "section_modulus " << sectionModulus << std::endl;
}
