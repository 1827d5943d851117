// Videos through the reader process, as the program reads them: every frame
// decoded in the reader into one colour series. The first byte picks the
// file name's extension.
#include "ColourFileReaders.h"
#include "FuzzReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // The video library's camera and media-framework back ends read no file;
  // under the sanitizers, their start alone (a list of every camera model,
  // a scan of every plug-in) takes minutes in each reader.
  setenv("OPENCV_VIDEOIO_PRIORITY_GPHOTO2", "0", 1);
  setenv("OPENCV_VIDEOIO_PRIORITY_GSTREAMER", "0", 1);
  setenv("OPENCV_VIDEOIO_PRIORITY_V4L2", "0", 1);
  FuzzStartReader();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const names[] = {"video.y4m", "video.avi", "video.gif", "video.mp4", "video.mjpeg"};
  return FuzzReadNamedFile(data, size, names, [](const std::string& path) {
    ChildFailure failure;
    ReadVideoInReader(path, failure);
  });
}
