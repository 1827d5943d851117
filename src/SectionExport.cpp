#include "SectionExport.h"

#include "IOFactories.h"

#include <itkImageFileWriter.h>
#include <itkTransformFileWriter.h>

#include <iostream>

namespace {

template <typename Volume, typename Slice>
void CopySlice(const Volume* volume, Slice* slice, itk::IndexValueType n)
{
  const auto size = slice->GetLargestPossibleRegion().GetSize();
  typename Volume::IndexType from;
  typename Slice::IndexType to;
  from[2] = n;
  for (itk::SizeValueType y = 0; y < size[1]; ++y)
    for (itk::SizeValueType x = 0; x < size[0]; ++x) {
      from[0] = to[0] = static_cast<itk::IndexValueType>(x);
      from[1] = to[1] = static_cast<itk::IndexValueType>(y);
      slice->SetPixel(to, volume->GetPixel(from));
    }
}

template <typename Slice>
typename Slice::Pointer MakeSlice(const itk::ImageBase<3>* volume)
{
  auto slice = Slice::New();
  typename Slice::SizeType size;
  typename Slice::PointType origin;
  typename Slice::SpacingType spacing;
  for (int a = 0; a < 2; ++a) {
    size[a] = volume->GetLargestPossibleRegion().GetSize()[a];
    origin[a] = volume->GetOrigin()[a];
    spacing[a] = volume->GetSpacing()[a];
  }
  slice->SetRegions(size);
  slice->SetOrigin(origin);
  slice->SetSpacing(spacing);
  slice->Allocate();
  return slice;
}

}  // namespace

bool WriteSectionFiles(const std::string& folder, const SectionColourVolume* colour, const SectionMaskVolume* mask,
                       const std::vector<itk::Euler2DTransform<double>::Pointer>& transforms, std::ostream& out)
{
  if (colour == nullptr || mask == nullptr)
    return false;
  RegisterImageAndTransformIOFactories();
  using ColourSlice = itk::Image<itk::RGBPixel<unsigned char>, 2>;
  using MaskSlice = itk::Image<unsigned char, 2>;
  auto colourSlice = MakeSlice<ColourSlice>(colour);
  auto maskSlice = MakeSlice<MaskSlice>(colour);
  auto colourWriter = itk::ImageFileWriter<ColourSlice>::New();
  auto maskWriter = itk::ImageFileWriter<MaskSlice>::New();
  colourWriter->SetInput(colourSlice);
  maskWriter->SetInput(maskSlice);

  const auto size = colour->GetLargestPossibleRegion().GetSize();
  if (mask->GetLargestPossibleRegion().GetSize() != size) {
    std::cerr << "Error while saving the mask" << std::endl << "the mask and the colour volume differ in size" << std::endl;
    return false;
  }
  const auto count = static_cast<itk::IndexValueType>(size[2]);
  for (itk::IndexValueType n = 0; n < count; ++n) {
    if (static_cast<std::size_t>(n) >= transforms.size() || !transforms[n]) {
      std::cerr << "Error while saving the transform" << std::endl << "section " << n << " has no transform" << std::endl;
      return false;
    }
    CopySlice(colour, colourSlice.GetPointer(), n);
    CopySlice(mask, maskSlice.GetPointer(), n);
    colourSlice->Modified();
    maskSlice->Modified();
    const std::string stem = folder + std::to_string(n);
    out << "writing image " << stem << ".vtk" << std::endl;
    try {
      colourWriter->SetFileName(stem + ".vtk");
      colourWriter->Update();
    } catch (const itk::ExceptionObject& e) {
      std::cerr << "Error while saving the image" << std::endl << e.GetDescription() << std::endl;
      return false;
    }
    out << "writing transform " << stem << ".tfm" << std::endl;
    try {
      auto writer = itk::TransformFileWriterTemplate<double>::New();
      writer->SetInput(transforms[n]);
      writer->SetFileName(stem + ".tfm");
      writer->Update();
    } catch (const itk::ExceptionObject& e) {
      std::cerr << "Error while saving the transform" << std::endl << e.GetDescription() << std::endl;
      return false;
    }
    out << "writing mask " << stem << ".mha" << std::endl;
    try {
      maskWriter->SetFileName(stem + ".mha");
      maskWriter->Update();
    } catch (const itk::ExceptionObject& e) {
      std::cerr << "Error while saving the mask" << std::endl << e.GetDescription() << std::endl;
      return false;
    }
  }
  return true;
}
