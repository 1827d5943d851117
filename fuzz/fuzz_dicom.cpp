// DICOM files and folders through the reader process, as the program reads
// them: with the first byte even, the input is one file, read alone; odd, it
// is cut into the files of a folder at each "\xff\xfeNEXT" mark, whose series
// are found and the first read in one pass. What comes back is assembled as
// the program assembles it (frames, spacing, time points, orientation).
#include "DicomFrames.h"
#include "DicomSafeRead.h"
#include "FuzzDicomVolume.h"
#include "FuzzInput.h"
#include "FuzzReader.h"
#include "IOFactories.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  RegisterImageAndTransformIOFactories();
  FuzzStartReader();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  DicomReadFailure failure;
  if (data[0] % 2 == 0) {
    const std::string path = FuzzFile("file.dcm", data + 1, size - 1);
    DicomRead read;
    if (ReadDicomSingleFileSafely(path, read, failure)) {
      const DicomFrameGeometry frames = read.frames;
      FuzzAssembleDicomRead(read, DicomReadKind::File, &frames);
    }
    IsColourDicomFile(path);
  } else {
    const std::string folder = FuzzFolder(FuzzParts(data + 1, size - 1, "\xff\xfeNEXT", 32), "slice");
    DicomFolderRead found;
    if (ReadDicomFolderSafely(folder, [](const DicomSeriesList& list) { return list.uids.empty() ? -1 : 0; }, found,
                              failure)) {
      const DicomFrameGeometry frames = found.read.frames;
      const bool oneFile = found.list.files[static_cast<size_t>(found.chosen)].size() == 1;
      FuzzAssembleDicomRead(found.read, DicomReadKind::Series, oneFile ? &frames : nullptr);
    }
  }
  FuzzCheckReader();
  return 0;
}
