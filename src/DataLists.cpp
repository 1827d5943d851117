#include "DataLists.h"

namespace datalists {

// Defined in this order, so they are destroyed at exit in the reverse order.
std::string volumesSpine[33];
std::string masksSpine2[33];
std::string masksL1[17];
std::string DICOMSVertebra[58];
std::string meshes2[58];
std::string meshes[116];
std::string DICOMS[30];
std::string DICOMSspine[30];
std::string femurMasks[52];
std::string data2[260];
std::string data[74];
std::string volumesSpineDICOM[30];
std::string masksSpine[30];
std::string volumesHipDICOM[30];
std::string masksHip[30];
std::string volumesHip[30];

}  // namespace datalists
