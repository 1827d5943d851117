#pragma once
// RT structure sets written element by element with DCMTK: structures with
// their names, numbers, contours and frames, for the readers' and the
// drawing's tests and benchmarks.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <string>
#include <vector>

namespace fixtures {

struct RtStructure {
  std::string name;
  std::string number;
  // Contour Data of each contour, "x\y\z\x\y\z..." in patient coordinates.
  // A structure without contours gets no item in the ROI Contour Sequence.
  std::vector<std::string> contours;
  std::string frameUid;  // its Referenced Frame of Reference UID; empty for none
};

struct StructureSetOptions {
  std::string patientName;                // empty for none
  std::vector<std::string> frames;        // the Referenced Frame of Reference Sequence
  std::vector<RtStructure> structures;
};

// Writes the structure set to `path`; false when the file could not be saved.
inline bool WriteStructureSet(const std::string& path, const StructureSetOptions& o)
{
  DcmFileFormat file;
  DcmDataset* data = file.getDataset();
  data->putAndInsertString(DCM_SOPClassUID, UID_RTStructureSetStorage);
  if (!o.patientName.empty())
    data->putAndInsertString(DCM_PatientName, o.patientName.c_str());
  for (const std::string& frame : o.frames) {
    DcmItem* referenced = nullptr;
    data->findOrCreateSequenceItem(DCM_ReferencedFrameOfReferenceSequence, referenced, -2);
    referenced->putAndInsertString(DCM_FrameOfReferenceUID, frame.c_str());
  }
  for (const RtStructure& s : o.structures) {
    DcmItem* roi = nullptr;
    data->findOrCreateSequenceItem(DCM_StructureSetROISequence, roi, -2);
    roi->putAndInsertString(DCM_ROIName, s.name.c_str());
    roi->putAndInsertString(DCM_ROINumber, s.number.c_str());
    if (!s.frameUid.empty())
      roi->putAndInsertString(DCM_ReferencedFrameOfReferenceUID, s.frameUid.c_str());
  }
  for (const RtStructure& s : o.structures) {
    if (s.contours.empty())
      continue;
    DcmItem* contourRoi = nullptr;
    data->findOrCreateSequenceItem(DCM_ROIContourSequence, contourRoi, -2);
    contourRoi->putAndInsertString(DCM_ReferencedROINumber, s.number.c_str());
    for (const std::string& points : s.contours) {
      DcmItem* contour = nullptr;
      contourRoi->findOrCreateSequenceItem(DCM_ContourSequence, contour, -2);
      contour->putAndInsertString(DCM_ContourData, points.c_str());
    }
  }
  return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

}  // namespace fixtures
