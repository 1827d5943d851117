/*
 * Probes a scan's header to choose the pixel type it is read in, then turns the loaded volume onto
 * the identity direction without changing that type.
 */
#include "SecondScan.h"

#include "DataLoader.h"
#include "FileDispatch.h"
#include "Orientation.h"

#include <type_traits>

namespace {

template <typename TImage>
SecondScan Read(const std::string& path, std::string& error)
{
  return ReadImageFile<TImage>(path, error);
}

}  // namespace

SecondScan ReadSecondScan(const std::string& path, std::string& error)
{
  ImageFileInfo info;
  std::string probeError;
  // A file the probe refuses is read as floats, whose read says why it fails.
  const bool stored = ProbeImageFile(path, info, probeError) == ProbeResult::Ok && info.pixel == PixelKind::Scalar &&
                      info.components == 1 && info.component == ComponentKind::Integer && info.dimensions <= 3 &&
                      (info.componentSize == 1 || info.componentSize == 2);
  if (!stored)
    return Read<SecondScan::Floats>(path, error);
  // The test above leaves only sizes 1 and 2, so the last return is the two-byte case: a signed
  // two-byte file is read as Signed16.
  if (info.componentSize == 1)
    return info.componentSigned ? Read<SecondScan::Signed8>(path, error) : Read<SecondScan::Unsigned8>(path, error);
  return info.componentSigned ? Read<SecondScan::Signed16>(path, error) : Read<SecondScan::Unsigned16>(path, error);
}

SecondScan SecondScanOnIdentity(SecondScan scan)
{
  // The stated return type makes the lambda give a SecondScan for every pixel type, as std::visit
  // requires.
  return scan.VisitHeld([](auto& image) -> SecondScan {
    using TImage = typename std::decay_t<decltype(image)>::ObjectType;
    // A null pointer of whatever type comes back as the default scan, which holds a null Floats
    // pointer.
    if (!image)
      return SecondScan();
    // Moved, not copied: held nowhere else, the volume turns in place.
    typename TImage::Pointer taken = std::move(image);
    return OrientToIdentity<TImage>(std::move(taken));
  });
}
