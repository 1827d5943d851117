// DICOM series of several files in process: the input is cut into files at
// each "\xff\xfeNEXT" mark, their headers are parsed with DCMTK, and the
// program's assembly of a series from its files' tags runs on them: slice
// positions and locations gathered file by file, the spacing chosen, the
// split into time points and the orientation correction, for a series and
// for a mask.
#include "FuzzDicom.h"
#include "FuzzDicomVolume.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  FuzzQuietDicomToolkits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<DicomTextTags> files;
  for (const std::string& part : FuzzParts(data, size, "\xff\xfeNEXT", 64))
    files.push_back(FuzzDicomTags(FuzzFile("slice" + std::to_string(files.size()) + ".dcm",
                                           reinterpret_cast<const uint8_t*>(part.data()), part.size())));
  for (DicomReadKind kind : {DicomReadKind::Series, DicomReadKind::Mask}) {
    DicomRead read;
    for (const DicomTextTags& tags : files)
      read.scan.Add(tags);
    read.lastTags = files.back();
    read.volume = FuzzDicomVolume(files.size());
    FuzzAssembleDicomRead(read, kind, nullptr);
  }
  return 0;
}
