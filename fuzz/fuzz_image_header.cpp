// The program's own checks of image file headers, in process: the checks
// before any toolkit reader sees a file, the header read through the
// toolkit's reader of the file's kind (never the DICOM layer, whose
// assertions end the process: the program reads DICOM in the reader), what
// the opener makes of the header (size limit, opener, colour questions), the
// completeness of plain and compressed voxels, the correction of the
// header's orientation, and the read of the voxels slab by slab. With the first byte's top bit set, a stub decoder
// gives the header from the input's next bytes instead, so that the size and
// completeness checks see headers no toolkit reader would produce.
#include "DataLoader.h"
#include "FileDispatch.h"
#include "FuzzInput.h"
#include "IOFactories.h"
#include "Orientation.h"
#include "VoxelSlabReader.h"

#include <itkImage.h>
#include <itkMetaImageIO.h>
#include <itkNiftiImageIO.h>
#include <itkNrrdImageIO.h>
#include <itkPNGImageIO.h>
#include <itkVTKImageIO.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

const char* const kNames[] = {"image.nii", "image.nii.gz", "image.hdr", "image.mha",
                              "image.mhd", "image.nrrd",   "image.vtk", "image.png",
                              "image.raw.gz", "image.hdr.gz", "image.img.gz", "image.img"};
constexpr size_t kNameCount = sizeof kNames / sizeof *kNames;

itk::ImageIOBase::Pointer ReaderFor(const std::string& name)
{
  const std::string e = ExtensionAfterLastDot(name);
  if (name.find(".nii") != std::string::npos || name.find(".hdr") != std::string::npos ||
      name.find(".img") != std::string::npos)
    return itk::NiftiImageIO::New().GetPointer();
  if (e == "mha" || e == "mhd")
    return itk::MetaImageIO::New().GetPointer();
  if (e == "nrrd")
    return itk::NrrdImageIO::New().GetPointer();
  if (e == "vtk")
    return itk::VTKImageIO::New().GetPointer();
  if (e == "png")
    return itk::PNGImageIO::New().GetPointer();
  return nullptr;
}

// What the openers decide from a header.
void Decide(const ImageFileInfo& info)
{
  ImageByteCount(info);
  ExceedsImageSizeLimit(info);
  ChooseVolumeOpener(info);
  OpensAsImageWithoutAsking(info);
  IsThreePlaneColourFile(info);
}

// The orientation correction of a small volume with the header's geometry.
void Orient(const itk::ImageIOBase& io)
{
  using Volume = itk::Image<float, 3>;
  Volume::Pointer volume = Volume::New();
  Volume::SizeType size{{2, 3, 2}};
  volume->SetRegions(size);
  Volume::SpacingType spacing;
  spacing.Fill(1.0);
  Volume::PointType origin;
  origin.Fill(0.0);
  Volume::DirectionType direction;
  direction.SetIdentity();
  for (unsigned r = 0; r < 3 && r < io.GetNumberOfDimensions(); ++r) {
    spacing[r] = io.GetSpacing(r) > 0 ? io.GetSpacing(r) : 1.0;
    origin[r] = io.GetOrigin(r);
    const std::vector<double> axis = io.GetDirection(r);
    for (unsigned c = 0; c < 3 && c < axis.size(); ++c)
      direction[c][r] = axis[c];
  }
  try {
    volume->SetSpacing(spacing);
    volume->SetOrigin(origin);
    // A geometry the toolkit cannot invert never reaches the program: the
    // reader's own image refuses it.
    volume->SetDirection(direction);
  } catch (const itk::ExceptionObject&) {
    return;
  }
  volume->Allocate(true);
  const SourceGrid grid = SourceGridOf<3>(volume.GetPointer());
  Volume::Pointer oriented = OrientToIdentity<Volume>(volume);
  OnCorrectedGrid<3>(oriented.GetPointer(), grid);
  InSourceGrid<Volume>(oriented.GetPointer(), grid);
}

// A header as the stub decoder gives it: dimensions, kinds, and axis sizes
// of up to 64 bits each; the bytes after them are the file.
size_t StubHeader(const uint8_t* data, size_t size, ImageFileInfo& info)
{
  if (size < 4)
    return size;
  info.dimensions = data[0] % 6;
  info.pixel = static_cast<PixelKind>(data[1] % 5);
  info.component = static_cast<ComponentKind>(data[1] / 5 % 4);
  info.components = data[2] % 5;
  info.componentSize = data[3] % 9;
  size_t at = 4;
  for (unsigned d = 0; d < info.dimensions; ++d) {
    std::uint64_t axis = 0;
    const size_t take = std::min<size_t>(8, size - at);
    std::memcpy(&axis, data + at, take);
    at += take;
    // Most headers name small sizes; the top byte of the first says how large.
    if (data[0] < 0xf0)
      axis %= 1u << 12;
    info.sizes.push_back(axis);
  }
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  RegisterImageAndTransformIOFactories();
  itk::Object::SetGlobalWarningDisplay(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const bool stub = (data[0] & 0x80) != 0;
  const char* name = kNames[(data[0] & 0x7f) % kNameCount];
  std::string error;
  if (stub) {
    ImageFileInfo info;
    const size_t header = StubHeader(data + 1, size - 1, info);
    const std::string path = FuzzFile(name, data + 1 + header, size - 1 - header);
    Decide(info);
    CutShortReason(path, info, false);
    CutShortReason(path, info, true);
    return 0;
  }
  const std::string path = FuzzFile(name, data + 1, size - 1);
  if (!ReadersCanTake(path, error))
    return 0;
  itk::ImageIOBase::Pointer io = ReaderFor(name);
  // The factory asks a reader whether it takes the file before it reads it;
  // what it throws there the probe takes as a refusal.
  try {
    if (!io || !io->CanReadFile(path.c_str()))
      return 0;
  } catch (const itk::ExceptionObject&) {
    return 0;
  }
  ImageFileInfo info;
  // The probe's header read, and the check its read makes with inflating.
  if (ProbeImageHeader(path, *io, info, error) != ProbeResult::Ok)
    return 0;
  Decide(info);
  CutShortReason(path, info, true);
  Orient(*io);
  // The open's read slab by slab where it takes the file, of a volume small
  // enough here, turned so that every axis but one runs backwards.
  VoxelStore store;
  if (ImageByteCount(info) <= (std::uint64_t(1) << 24) && VoxelsReadableInSlabs(path, info, *io, &store)) {
    const std::array<size_t, 3> sizes{{info.sizes[0], info.sizes[1], info.sizes[2]}};
    OrientationPlan plan;
    plan.identity = false;
    plan.flip = {{true, false, true}};
    std::vector<float> out(sizes[0] * sizes[1] * sizes[2]);
    try {
      ReadVoxelSlabs(store, path, info, io->GetComponentType(), sizes, plan, out.data(), 4096);
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}
