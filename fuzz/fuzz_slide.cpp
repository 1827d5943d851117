// Whole-slide images through the reader process, as the program reads them:
// the levels listed in the reader, one chosen here (the smallest), and that
// level read in the reader. The first byte picks the file name's extension.
#include "ColourFileReaders.h"
#include "FuzzReader.h"

#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzStartReader();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const names[] = {"slide.svs", "slide.tif", "slide.ndpi", "slide.scn", "slide.bif", "slide.vms"};
  return FuzzReadNamedFile(data, size, names, [](const std::string& path) {
    std::ostringstream log;
    ChildFailure failure;
    ReadSlideInReader(
        path, [](const std::vector<std::string>& entries) { return static_cast<int>(entries.size()) - 1; }, log,
        failure);
  });
}
