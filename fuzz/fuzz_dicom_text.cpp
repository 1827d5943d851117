// DICOM tag texts as the readers hand them over: frame timing, frame counts,
// slice positions and the spacing chosen from them.
#include "DicomText.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // Tag values separated by line feeds, given to the keys in a fixed order.
  static const char* const keys[] = {"0018|1063", "0018|1065", "0018|1090", "0028|0008", "0054|0081",
                                     "0028|0030", "0018|0050", "0018|0088", "0020|0032", "0020|1041",
                                     "3004|000c", "0020|0037"};
  const std::vector<std::string> values = split(FuzzText(data, size), '\n');
  DicomTextTags tags;
  for (size_t i = 0; i < values.size() && i < sizeof keys / sizeof *keys; ++i)
    tags[keys[i]] = values[i];
  AverageFramesPerSecond(FindDicomTag(tags, "0018|1065") ? *FindDicomTag(tags, "0018|1065") : "");
  const DicomFrameCounts counts = ReadFrameCounts(tags);
  ReadFrameTiming(tags, counts.cardiac);
  DicomSliceScan scan;
  scan.Add(tags);
  scan.Add(tags);
  for (DicomReadKind kind : {DicomReadKind::Series, DicomReadKind::File, DicomReadKind::Mask}) {
    ChooseDicomSpacing(tags, &scan, kind);
    ChooseDicomSpacing(tags, nullptr, kind);
    DicomTimePoints(counts, 1 + size % 7, kind);
  }
  return 0;
}
