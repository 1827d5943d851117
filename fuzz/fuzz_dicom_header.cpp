// DICOM headers in process, parsed with DCMTK (which refuses what it cannot
// read rather than ending the process): structure sets, the colour check,
// contour data text, and the frame geometry of multi-frame files with what
// the program makes of it (the frames laid out as slices along their normal,
// the spacing and time points chosen from the tags, the orientation
// correction of the volume).
#include "DicomFrames.h"
#include "DicomRtStruct.h"
#include "FuzzDicom.h"
#include "FuzzDicomVolume.h"
#include "FuzzInput.h"

#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzQuietDicomToolkits();
  return 0;
}

namespace {

void ReadHeaders(const uint8_t* data, size_t size)
{
  const std::string path = FuzzFile("file.dcm", data, size);
  std::string error;
  if (IsRtStructureSetHere(path, error)) {
    RtStructureSet set;
    ReadRtStructureSetHere(path, set, error);
  }
  IsColourDicomFileHere(path);
  bool ok = false;
  parseContourData(FuzzText(data, size), ok);
  const DicomFrameGeometry frames = ReadDicomFrameGeometry(path);
  DicomRead read;
  read.lastTags = FuzzDicomTags(path);
  read.scan.Add(read.lastTags);
  // The voxels of one file: as many slices as it has frames, as the reader gives them.
  read.volume = FuzzDicomVolume(frames.positions.empty() ? 1 : frames.positions.size());
  FuzzSetPlane(*read.volume, frames);
  read.frames = frames;
  FuzzAssembleDicomRead(read, DicomReadKind::File, &frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // The toolkit throws on some damaged files; the reader's jobs take that
  // for a refusal of the file, and so does the run, which goes on.
  try {
    ReadHeaders(data, size);
  } catch (const std::exception&) {
  }
  return 0;
}
