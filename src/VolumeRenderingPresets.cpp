/*
 * Rewrites the grey volume in place for a preset, so the grey stack is both input and output and a
 * second call would smooth it again. Both Convert overloads lead to one template that differs by
 * pixel type and by whether colours are given. The hue code and the byte label copy return early,
 * without smoothing. Every other preset burns bone in from the mask, smooths the result into a
 * separate copy, then writes that copy back voxel by voxel while setting osteoid, tissue or
 * lacunae apart. The checks for size and mask come before the first write, so a refusal leaves the
 * grey volume as it was.
 */
#include "VolumeRenderingPresets.h"

#include "ColourHSL.h"
#include "ImageProcessing.h"

#include <itkDiscreteGaussianImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>

#include <algorithm>
#include <type_traits>

namespace volumepresets {

namespace {

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names)
{
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// "Bone surface with Osteoid" is not among these: it needs no auxiliary volumes, since its label 4
// is burnt in as bone.
bool IsOsteoid(const std::string& name)
{
  return IsOneOf(name, {"Osteoid", "Mineralized bone with Osteoid", "Mineralized surface with Osteoid"});
}

template <class Grey>
typename Grey::Pointer Smoothed(const Grey* image, float sigma)
{
  auto filter = itk::DiscreteGaussianImageFilter<Grey, Grey>::New();
  filter->SetInput(image);
  // The filter takes a variance, so a sigma of 0.5 is passed as 0.25.
  filter->SetVariance(static_cast<double>(sigma) * sigma);
  filter->Update();
  typename Grey::Pointer result = filter->GetOutput();
  // Detaches the image from the filter, which ends with this function, so that a later update
  // cannot reach back to it.
  result->DisconnectPipeline();
  return result;
}

// Zero is the neutral background: after smoothing, only voxels near a marked one become negative.
template <class Grey>
typename Grey::Pointer Blank(const Grey* like)
{
  auto image = improc::NewLike<Grey>(like);
  image->FillBuffer(0);
  return image;
}

template <class Grey>
bool ConvertAny(const ColourStack* colour, Grey* grey, const MaskStack* mask, const Request& request, std::ostream& out)
{
  // The tests on this constant are plain ifs, so both branches compile for both pixel types; hence
  // the casts on every value.
  constexpr bool bytes = std::is_same<typename Grey::PixelType, unsigned char>::value;
  const bool fromColour = colour != nullptr;
  const std::string& name = request.name;
  const std::string form = std::string("ConvertForVolumeRendering") + (fromColour ? "" : "Grayscale") + (bytes ? "Char" : "");
  if (fromColour)
    out << request.prefix << " " << form << std::endl;
  if (grey == nullptr)
    return false;
  // Only the sizes are compared. The loops below walk this region on every image, so the start
  // indices must agree as well.
  const auto region = grey->GetLargestPossibleRegion();
  if ((fromColour && colour->GetLargestPossibleRegion().GetSize() != region.GetSize()) ||
      (mask != nullptr && mask->GetLargestPossibleRegion().GetSize() != region.GetSize())) {
    out << form << ": the images differ in size; the grey volume is unchanged" << std::endl;
    return false;
  }

  if (fromColour && name == "Color volume") {
    if (bytes)
      out << request.prefix << " " << form << " Color volume" << std::endl;
    itk::ImageRegionConstIterator<ColourStack> c(colour, region);
    itk::ImageRegionIterator<Grey> g(grey, region);
    for (; !c.IsAtEnd(); ++c, ++g) {
      const auto p = c.Get();
      float h = 0, s = 0, l = 0;
      RGB2HSL(p[0], p[1], p[2], h, s, l);
      // Lightness is tested before hue. Hues from 0 to 1 become 2 to 253 (0.5 gives 127), which
      // keeps 0 for dark and 255 for light voxels. The float form marks them outside the hue range
      // instead, light with -1 and dark with 2.
      if (bytes)
        g.Set(static_cast<typename Grey::PixelType>(l >= request.upperLightness   ? 255
                                                    : l <= request.lowerLightness ? 0
                                                                                  : static_cast<int>(251.0f * h + 2.0f)));
      else
        g.Set(static_cast<typename Grey::PixelType>(l >= request.upperLightness   ? -1.0f
                                                    : l <= request.lowerLightness ? 2.0f
                                                                                  : h));
    }
    // Iterators write straight to the buffer without touching the modification time; without this
    // call, consumers would take the volume as unchanged.
    grey->Modified();
    return true;
  }

  // Every other path reads labels when colours are the source; the grey
  // source needs them for the label-copy, lacunae and osteoid presets.
  const bool needsMask = fromColour || (bytes && name == "Mask") || name == "Lacunae" || IsOsteoid(name);
  if (needsMask && mask == nullptr) {
    out << form << " " << name << ": no mask is given; the grey volume is unchanged" << std::endl;
    return false;
  }
  // Labels are copied unsmoothed, because averaging 2 and 6 would give 4, a different label.
  if (bytes && name == "Mask") {
    out << request.prefix << " " << form << " Mask" << std::endl;
    itk::ImageRegionConstIterator<MaskStack> m(mask, region);
    itk::ImageRegionIterator<Grey> g(grey, region);
    for (; !m.IsAtEnd(); ++m, ++g)
      g.Set(m.Get());
    grey->Modified();
    return true;
  }

  using Pixel = typename Grey::PixelType;
  const Pixel bone = static_cast<Pixel>(bytes ? (fromColour ? 0 : 100) : 1000);
  // From colours, bone is always burnt in, and the check above has ensured a mask. From grey, a
  // missing mask or one of the listed presets leaves the values alone.
  const bool marks =
      fromColour || (mask != nullptr && !IsOneOf(name, {"Realistic CT", "Realistic transparent", "Rainbow",
                                                        "Inversed rainbow", "Single hue", "Thickness",
                                                        "Color volume"}));
  if (marks) {
    const bool surface = IsOneOf(name, {"Bone surface", "Bone surface with Osteoid"});
    itk::ImageRegionConstIterator<MaskStack> m(mask, region);
    itk::ImageRegionIterator<Grey> g(grey, region);
    for (; !m.IsAtEnd(); ++m, ++g) {
      const unsigned char label = m.Get();
      if (label == 3 || label == 6 || (surface && label == 4))
        g.Set(bone);
    }
  }
  // Smoothing follows the burning so that the bone edges are softened too.
  const typename Grey::Pointer smoothed = Smoothed<Grey>(grey, request.sigma);

  // The auxiliary volumes are made only for the presets that read them.
  typename Grey::Pointer osteoid, tissue;
  // Float only, since a byte cannot hold the negative markers. Once smoothed, a marker shows how
  // much of the neighbourhood has that label: -500 is half osteoid, and -1001 about a fifth
  // tissue.
  if (!bytes && IsOsteoid(name)) {
    osteoid = Blank<Grey>(grey);
    tissue = Blank<Grey>(grey);
    itk::ImageRegionConstIterator<MaskStack> m(mask, region);
    itk::ImageRegionIterator<Grey> a(osteoid, region), b(tissue, region);
    for (; !m.IsAtEnd(); ++m, ++a, ++b) {
      if (m.Get() == 4)
        a.Set(static_cast<Pixel>(-1000));
      if (m.Get() == 2)
        b.Set(static_cast<Pixel>(-5000));
    }
    osteoid = Smoothed<Grey>(osteoid, request.sigma);
    tissue = Smoothed<Grey>(tissue, request.sigma);
  }
  const bool lacunae = name == "Lacunae" && !(bytes && fromColour);
  // Set after smoothing, so lacunae keep sharp edges and stand above the burnt bone value of 100
  // or 1000.
  const Pixel lacunaMarker = static_cast<Pixel>(bytes ? 208 : 2000);

  itk::ImageRegionConstIterator<Grey> s(smoothed, region);
  itk::ImageRegionIterator<Grey> g(grey, region);
  for (; !s.IsAtEnd(); ++s, ++g) {
    Pixel value = s.Get();
    const auto index = g.GetIndex();
    if (osteoid) {
      const unsigned char label = mask->GetPixel(index);
      const float sa = osteoid->GetPixel(index), sb = tissue->GetPixel(index);
      // The "Osteoid" preset takes any trace of osteoid, even inside bone.
      if (name == "Osteoid" && sa < 0.0f)
        value = static_cast<Pixel>(sa);
      // Tissue is tested last and wins over osteoid: on label 2, -600 and -1500 give -1500. Label
      // 4 never takes the tissue value, and label 3 takes neither here.
      if (label != 3) {
        if (sa >= -1000.0f && sa <= -500.0f)
          value = static_cast<Pixel>(sa);
        if (label != 4 && sb >= -5000.0f && sb <= -1001.0f)
          value = static_cast<Pixel>(sb);
      }
    } else if (lacunae && mask->GetPixel(index) == 6) {
      value = lacunaMarker;
    }
    g.Set(value);
  }
  grey->Modified();
  if (!fromColour)
    out << "ConvertForVolumeRendering done" << std::endl;
  return true;
}

}  // namespace

bool Convert(const ColourStack* colour, FloatGrey* grey, const MaskStack* mask, const Request& request,
             std::ostream& out)
{
  return ConvertAny(colour, grey, mask, request, out);
}

bool Convert(const ColourStack* colour, ByteGrey* grey, const MaskStack* mask, const Request& request,
             std::ostream& out)
{
  return ConvertAny(colour, grey, mask, request, out);
}

}  // namespace volumepresets
