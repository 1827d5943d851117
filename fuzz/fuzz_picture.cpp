// Pictures through the reader process, as the program reads them with the
// picture reader of the video and picture openers. The first byte picks the
// file name's extension.
#include "ColourFileReaders.h"
#include "FuzzReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzStartReader();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const names[] = {"picture.png", "picture.jpg", "picture.bmp", "picture.ppm", "picture.tif",
                                      "picture.webp", "picture.pgm"};
  return FuzzReadNamedFile(data, size, names, [](const std::string& path) {
    ChildFailure failure;
    ReadPictureInReader(path, failure);
  });
}
