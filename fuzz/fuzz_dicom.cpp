// DICOM files a user opens: structure sets, the frame geometry of multi-frame
// files, contour data text, and the guarded toolkit read of one file (which
// runs in the reader process, so a crash there must come back as a refusal).
#include "DicomFrames.h"
#include "DicomRtStruct.h"
#include "DicomSafeRead.h"
#include "FuzzInput.h"
#include "IOFactories.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool registered = (RegisterImageAndTransformIOFactories(), true);
  (void)registered;
  const std::string path = FuzzFile("file.dcm", data, size);
  std::string error;
  // The program reads these in the reader process; their parsing is fuzzed here.
  if (IsRtStructureSetHere(path, error)) {
    RtStructureSet set;
    ReadRtStructureSetHere(path, set, error);
  }
  IsColourDicomFileHere(path);
  bool ok = false;
  parseContourData(FuzzText(data, size), ok);
  ReadDicomFrameGeometry(path);
  // A read that kills the reader costs a new one; give it the inputs that look like DICOM files.
  if (size > 132 && std::string(reinterpret_cast<const char*>(data) + 128, 4) == "DICM") {
    DicomRead read;
    DicomReadFailure failure;
    ReadDicomSingleFileSafely(path, read, failure);
  }
  return 0;
}
