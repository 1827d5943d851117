#include "FileDispatch.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace {

bool OneOf(const std::string& text, std::initializer_list<const char*> list)
{
  return std::any_of(list.begin(), list.end(), [&](const char* item) { return text == item; });
}

bool EndsWith(const std::string& text, const std::string& tail)
{
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsSlideExtension(const std::string& e)
{
  return OneOf(e, {"svs", "vms", "vmu", "ndpi", "scn", "mrxs", "svslide"});
}

bool IsVideoExtension(const std::string& e)
{
  return OneOf(e, {"avi", "mp4", "mpeg", "mpg", "wmv", "mov"});
}

}  // namespace

std::string LowerCaseBytes(std::string text)
{
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ExtensionAfterLastDot(const std::string& path)
{
  const auto dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : LowerCaseBytes(path.substr(dot + 1));
}

std::string ExtensionOrWholePath(const std::string& path)
{
  const auto dot = path.rfind('.');
  return LowerCaseBytes(dot == std::string::npos ? path : path.substr(dot + 1));
}

std::string FileNameExtension(const std::string& path)
{
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return ExtensionAfterLastDot(name);
}

bool IsMeshExtension(const std::string& e)
{
  return OneOf(e, {"stl", "vtp", "obj", "ply", "wrl"});
}

bool IsImageExtension(const std::string& e)
{
  return OneOf(e, {"vtk", "mha", "mhd", "nii", "hdr", "img", "tif", "tiff", "bmp", "nrrd", "nhdr", "png", "jpg",
                   "jpeg", "gz", "svs", "vms", "vmu", "ndpi", "scn", "mrxs", "svslide", "dcm", "avi", "mp4", "mpeg",
                   "mpg", "wmv", "mov"});
}

bool IsMaskExtension(const std::string& e)
{
  return OneOf(e, {"vtk", "mha", "mhd", "nii", "hdr", "img", "tif", "tiff", "nrrd", "nhdr", "gz"});
}

bool IsColourVolumeExtension(const std::string& e)
{
  return OneOf(e, {"vtk", "mha", "mhd", "nii", "hdr", "img", "tif", "nrrd", "nhdr", "bmp", "jpg", "jpeg", "png", "dcm",
                   "svs", "avi", "mp4", "mpeg", "mpg", "wmv", "mov"});
}

bool IsPictureExtension(const std::string& e)
{
  return OneOf(e, {"bmp", "jpg", "jpeg", "png", "tif", "tiff"});
}

FileRoute RouteForOpenCommand(const std::string& path)
{
  const std::string e = ExtensionAfterLastDot(path);
  if (!IsImageExtension(e))
    return FileRoute::Unrecognized;
  if (IsSlideExtension(e))
    return FileRoute::Slide;
  const std::string lower = LowerCaseBytes(path);
  if (EndsWith(lower, ".ome.tif") || EndsWith(lower, ".ome.tiff"))
    return FileRoute::OmeTiff;
  if (e == "bmp")
    return FileRoute::Picture;
  if (IsVideoExtension(e))
    return FileRoute::Video;
  if (e == "dcm")
    return FileRoute::Dicom;
  return FileRoute::ProbeImage;
}

FileRoute RouteForDroppedFile(const std::string& path)
{
  const std::string e = FileNameExtension(path);
  if (IsMeshExtension(e))
    return FileRoute::Mesh;
  if (!IsImageExtension(e))
    return FileRoute::Ignore;
  if (e == "dcm")
    return FileRoute::Dicom;
  if (IsSlideExtension(e))
    return FileRoute::Slide;
  if (IsVideoExtension(e))
    return FileRoute::Video;
  if (e == "bmp")
    return FileRoute::Picture;
  return FileRoute::ProbeImage;
}

std::uint64_t ImageByteCount(const ImageFileInfo& info)
{
  const std::uint64_t max = ~std::uint64_t(0);
  std::uint64_t bytes = std::uint64_t(info.componentSize) * info.components;
  for (std::uint64_t s : info.sizes) {
    if (s != 0 && bytes > max / s)
      return max;
    bytes *= s;
  }
  return bytes;
}

bool ExceedsImageSizeLimit(const ImageFileInfo& info)
{
  return ImageByteCount(info) > kImageSizeLimit;
}

VolumeOpener ChooseVolumeOpener(const ImageFileInfo& info, bool fromOpenCommand)
{
  const unsigned d = info.dimensions;
  const bool spatial = d == 2 || d == 3;
  const bool colour = info.pixel == PixelKind::RGB || info.pixel == PixelKind::RGBA ||
                      (info.pixel == PixelKind::Vector && (info.components == 3 || info.components == 4));
  if (colour) {
    if (d == 4)
      return VolumeOpener::ColorFile4D;
    return spatial ? VolumeOpener::ColorFile : VolumeOpener::None;
  }
  if (info.pixel != PixelKind::Scalar)
    return VolumeOpener::None;
  if (d == 4) {
    const std::uint64_t channels = info.sizes.size() > 3 ? info.sizes[3] : 0;
    if (fromOpenCommand && info.components == 1 && (channels == 3 || channels == 4))
      return VolumeOpener::AsRGB;
    return VolumeOpener::File4D;
  }
  return spatial ? VolumeOpener::File : VolumeOpener::None;
}

bool OpensAsImageWithoutAsking(const ImageFileInfo& info)
{
  if (info.pixel == PixelKind::RGB || info.pixel == PixelKind::RGBA)
    return true;
  if (info.pixel == PixelKind::Scalar)
    return info.component == ComponentKind::Float || info.component == ComponentKind::Double;
  return info.pixel == PixelKind::Vector && info.components == 3 && info.componentSize == 1;
}

bool IsThreePlaneColourFile(const ImageFileInfo& info)
{
  return info.dimensions >= 3 && info.sizes.size() >= 3 && info.sizes[2] == 3 && info.componentSize == 1 &&
         (info.pixel == PixelKind::RGB || info.pixel == PixelKind::RGBA);
}
