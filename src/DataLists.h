#pragma once
// Tables of study-data locations (volumes, masks, DICOM series folders, case
// identifiers and surface meshes of spine, hip, femur and L1 study cases).
// They name storage of one particular site, so this build ships them empty;
// nothing reads them.

#include <string>

namespace datalists {

extern std::string volumesSpine[33];
extern std::string masksSpine2[33];
extern std::string masksL1[17];
extern std::string DICOMSVertebra[58];
extern std::string meshes2[58];
extern std::string meshes[116];
extern std::string DICOMS[30];
extern std::string DICOMSspine[30];
extern std::string femurMasks[52];
extern std::string data2[260];
extern std::string data[74];
extern std::string volumesSpineDICOM[30];
extern std::string masksSpine[30];
extern std::string volumesHipDICOM[30];
extern std::string masksHip[30];
extern std::string volumesHip[30];

}  // namespace datalists
