// Image files through the program's opening path: the header probe and size
// check first, then the read the chosen opener does. The first byte picks the
// file name's extension, so every registered format sees the inputs.
#include "DataLoader.h"
#include "FileDispatch.h"
#include "FuzzInput.h"
#include "IOFactories.h"

#include <itkImage.h>

#include <sys/resource.h>

#include <csignal>

namespace {
// Larger images are refused here only to keep the fuzzer's memory bounded.
constexpr std::uint64_t kFuzzImageBytes = std::uint64_t(64) << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool registered = [] {
    RegisterImageAndTransformIOFactories();
    // The reader process keeps a file's pixels in a memory file; bounding
    // file sizes (the reader, started later, inherits the bound) keeps a
    // lying header from taking the machine's memory there, where the
    // fuzzer's own limits do not reach.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit files{kFuzzImageBytes * 4, kFuzzImageBytes * 4};
    setrlimit(RLIMIT_FSIZE, &files);
    return true;
  }();
  (void)registered;
  static const char* const names[] = {"image.nii", "image.mha", "image.nrrd", "image.vtk", "image.mhd", "image.nii.gz",
                                      "image.hdr", "image.dcm"};
  if (size < 1)
    return 0;
  const std::string path = FuzzFile(names[data[0] % (sizeof names / sizeof *names)], data + 1, size - 1);
  ImageFileInfo info;
  std::string error;
  // The program probes in the reader process; the probe itself is fuzzed here.
  if (ProbeImageFileHere(path, info, error) != ProbeResult::Ok)
    return 0;
  if (ExceedsImageSizeLimit(info) || ImageByteCount(info) > kFuzzImageBytes)
    return 0;
  switch (ChooseVolumeOpener(info, true)) {
    case VolumeOpener::File:
      ReadImageFile<FloatVolume>(path, error);
      break;
    case VolumeOpener::File4D:
      ReadImageFile<FloatSeries>(path, error);
      break;
    case VolumeOpener::ColorFile:
    case VolumeOpener::AsRGB:
      ReadImageFile<ColourVolume>(path, error);
      break;
    case VolumeOpener::ColorFile4D:
      ReadImageFile<ColourSeries>(path, error);
      break;
    case VolumeOpener::None:
      break;
  }
  ReadImageFile<LabelVolume>(path, error);
  return 0;
}
