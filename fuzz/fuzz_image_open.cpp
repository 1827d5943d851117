// Image files through the program's opening path, as the program takes it:
// the header probe in the reader process, the size check here, then the read
// the chosen opener does, in the reader. The first byte picks the file name's
// extension, so every registered format sees the inputs.
#include "DataLoader.h"
#include "FileDispatch.h"
#include "FuzzReader.h"
#include "IOFactories.h"
#include "Orientation.h"

#include <itkImage.h>

namespace {
// Larger images are refused here only to keep the fuzzer's memory bounded.
constexpr std::uint64_t kFuzzImageBytes = std::uint64_t(64) << 20;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  RegisterImageAndTransformIOFactories();
  FuzzStartReader(kFuzzImageBytes * 4);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const names[] = {"image.nii", "image.mha", "image.nrrd", "image.vtk", "image.mhd", "image.nii.gz",
                                      "image.hdr", "image.dcm", "image.png", "image.tif"};
  return FuzzReadNamedFile(data, size, names, [](const std::string& path) {
    ImageFileInfo info;
    std::string error;
    const ProbeResult probed = ProbeImageFile(path, info, error);
    if (probed == ProbeResult::Ok && !ExceedsImageSizeLimit(info) && ImageByteCount(info) <= kFuzzImageBytes) {
      switch (ChooseVolumeOpener(info)) {
        case VolumeOpener::File: {
          // As File > Open reads it, onto the identity direction (slab by
          // slab where the file allows), and as the other openers read it.
          SourceGrid grid;
          ReadVolumeOnIdentity(path, error, grid);
          ReadImageFile<FloatVolume>(path, error);
          break;
        }
        case VolumeOpener::File4D:
          ReadImageFile<FloatSeries>(path, error);
          break;
        case VolumeOpener::ColorFile:
          ReadImageFile<ColourVolume>(path, error);
          break;
        case VolumeOpener::ColorFile4D:
          ReadImageFile<ColourSeries>(path, error);
          break;
        case VolumeOpener::None:
          break;
      }
      ReadImageFile<LabelVolume>(path, error);
    }
  });
}
