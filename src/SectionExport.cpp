/*
 * Writes a section stack to the work folder as a picture, a transform and a mask per section. Both
 * public functions hand a fill callback to WriteSections, which does the checks, the file names
 * and the error reports, while the callback decides whether the picture holds copied colours or
 * projected grey values. One picture slice and one mask slice are allocated before the loop and
 * refilled per section, so the image writers stay connected to the same objects. The first failure
 * ends the loop; files written before it stay on disk.
 */
#include "SectionExport.h"

#include "IOFactories.h"
#include "WorkFolder.h"

#include <itkImageFileWriter.h>
#include <itkTransformFileWriter.h>

#include <iostream>

namespace {

// The slice's own size gives the loop bounds, so the volume must be at least as wide and high and
// must have a plane n: GetPixel does no range check.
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

// Takes the untyped image base, so a picture slice and a mask slice can get their geometry from
// the same volume. The direction stays at its identity default, and the pixels are undefined until
// a fill, because Allocate does not clear them.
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

namespace {

using ColourSlice = itk::Image<itk::RGBPixel<unsigned char>, 2>;
using GreySlice = itk::Image<float, 2>;
using MaskSlice = itk::Image<unsigned char, 2>;

// One loop for both export forms; `Slice` is the picture written as "n.vtk",
// filled from section n by `fill`.
template <typename Slice, typename Fill>
bool WriteSections(const std::string& folderText, const SectionColourVolume* colour, const SectionMaskVolume* mask,
                   const std::vector<itk::Euler2DTransform<double>::Pointer>& transforms, std::ostream& out,
                   bool announceTransforms, Fill fill)
{
  if (colour == nullptr || mask == nullptr)
    return false;
  const std::string folder = UsableWorkFolder(folderText);
  if (folder.empty()) {
    std::cerr << "Error while saving the image" << std::endl << kWorkFolderRefusal << std::endl;
    return false;
  }
  // The writers look for a matching IO among the registered factories when they run, so this comes
  // before the first Update.
  RegisterImageAndTransformIOFactories();
  auto picture = MakeSlice<Slice>(colour);
  // Shaped like the colour volume, not like the mask, so that both files of a section share origin
  // and spacing.
  auto maskSlice = MakeSlice<MaskSlice>(colour);
  auto pictureWriter = itk::ImageFileWriter<Slice>::New();
  auto maskWriter = itk::ImageFileWriter<MaskSlice>::New();
  pictureWriter->SetInput(picture);
  maskWriter->SetInput(maskSlice);

  const auto size = colour->GetLargestPossibleRegion().GetSize();
  // The mask is copied with bounds taken from the colour volume, so a smaller mask would be read
  // out of range.
  if (mask->GetLargestPossibleRegion().GetSize() != size) {
    std::cerr << "Error while saving the mask" << std::endl << "the mask and the colour volume differ in size" << std::endl;
    return false;
  }
  const auto count = static_cast<itk::IndexValueType>(size[2]);
  for (itk::IndexValueType n = 0; n < count; ++n) {
    // Tested per section and before its picture is written: with five sections and three
    // transforms, sections 0 to 2 are written in full and n = 3 ends the export without a file of
    // its own.
    if (static_cast<std::size_t>(n) >= transforms.size() || !transforms[n]) {
      std::cerr << "Error while saving the transform" << std::endl << "section " << n << " has no transform" << std::endl;
      return false;
    }
    fill(picture.GetPointer(), n);
    CopySlice(mask, maskSlice.GetPointer(), n);
    // SetPixel leaves an image's time stamp alone, so the reused slices are marked as changed by
    // hand.
    picture->Modified();
    maskSlice->Modified();
    // The number is appended directly, which relies on `folder` ending in its separator: "/work/"
    // and n = 3 give "/work/3".
    const std::string stem = folder + std::to_string(n);
    out << "writing image " << stem << ".vtk" << std::endl;
    try {
      pictureWriter->SetFileName(stem + ".vtk");
      pictureWriter->Update();
    } catch (const itk::ExceptionObject& e) {
      std::cerr << "Error while saving the image" << std::endl << e.GetDescription() << std::endl;
      return false;
    }
    // The flag governs the printed line alone; the transform file is written either way.
    if (announceTransforms)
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

}  // namespace

bool WriteSectionFiles(const std::string& folder, const SectionColourVolume* colour, const SectionMaskVolume* mask,
                       const std::vector<itk::Euler2DTransform<double>::Pointer>& transforms, std::ostream& out)
{
  // The callback runs inside WriteSections after its null checks, so a null `colour` is captured
  // here but not read.
  return WriteSections<ColourSlice>(folder, colour, mask, transforms, out, true,
                                    [colour](ColourSlice* slice, itk::IndexValueType n) { CopySlice(colour, slice, n); });
}

bool WriteGreySectionFiles(const std::string& folder, const SectionColourVolume* colour,
                           const SectionMaskVolume* mask,
                           const std::vector<itk::Euler2DTransform<double>::Pointer>& transforms,
                           const std::array<double, 3>& vector, std::ostream& out)
{
  // The squared length of the vector. For (1, 1, 1) it is 3, and a pixel (30, 60, 90) becomes 180
  // / 3 = 60, the mean of its channels.
  const double norm = vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2];
  // `vector` is captured by reference, which holds because WriteSections finishes with the
  // callback before this function returns.
  auto project = [colour, &vector, norm](GreySlice* slice, itk::IndexValueType n) {
    const auto size = slice->GetLargestPossibleRegion().GetSize();
    SectionColourVolume::IndexType from;
    from[2] = n;
    for (itk::SizeValueType y = 0; y < size[1]; ++y)
      for (itk::SizeValueType x = 0; x < size[0]; ++x) {
        from[0] = static_cast<itk::IndexValueType>(x);
        from[1] = static_cast<itk::IndexValueType>(y);
        const auto p = colour->GetPixel(from);
        const double grey = (p[0] * vector[0] + p[1] * vector[1] + p[2] * vector[2]) / norm;
        slice->SetPixel({{from[0], from[1]}}, static_cast<float>(grey));
      }
  };
  return WriteSections<GreySlice>(folder, colour, mask, transforms, out, false, project);
}
