#include "DicomRtStruct.h"

#include "DicomText.h"
#include "TextNumbers.h"
#include "Utils.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kRtStructureSetStorage = "1.2.840.10008.5.1.4.1.1.481.3";

OFCondition Load(DcmFileFormat& file, const std::string& path)
{
  return file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
}

std::string Hex(unsigned value)
{
  char text[8];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Every element but the contours themselves, the referenced instances and the
// item markers, depth first through the sequences.
std::vector<std::string> ListElements(DcmDataset* dataset)
{
  std::vector<std::string> lines;
  DcmStack stack;
  while (dataset->nextObject(stack, OFTrue).good()) {
    auto* object = stack.top();
    const DcmTag& tag = object->getTag();
    if (tag.getGroup() == 0x3006 || tag == DCM_ReferencedSOPClassUID || tag == DCM_ReferencedSOPInstanceUID ||
        tag == DCM_Item)
      continue;
    std::string value;
    if (auto* element = dynamic_cast<DcmElement*>(object)) {
      OFString text;
      if (element->getOFString(text, 0, OFTrue).good())
        value = text.c_str();
    }
    DcmTag named(tag.getGroup(), tag.getElement());
    lines.push_back("(" + Hex(tag.getGroup()) + "," + Hex(tag.getElement()) + ") " + named.getTagName() + " = " +
                    value);
  }
  return lines;
}

}  // namespace

bool IsRtStructureSet(const std::string& path, std::string& error)
{
  DcmFileFormat file;
  const OFCondition status = Load(file, path);
  if (status.bad()) {
    error = status.text();
    return false;
  }
  OFString sopClass;
  if (file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).bad())
    return false;
  return sopClass == kRtStructureSetStorage;
}

bool ReadRtStructureSet(const std::string& path, RtStructureSet& set, std::string& error)
{
  DcmFileFormat file;
  const OFCondition status = Load(file, path);
  if (status.bad()) {
    error = status.text();
    return false;
  }
  DcmDataset* dataset = file.getDataset();
  set.listing = ListElements(dataset);

  DcmSequenceOfItems* rois = nullptr;
  if (dataset->findAndGetSequence(DCM_StructureSetROISequence, rois).good() && rois != nullptr) {
    for (unsigned long i = 0; i < rois->card(); ++i) {
      DcmItem* item = rois->getItem(i);
      Sint32 number = 0;
      OFString name;
      item->findAndGetOFString(DCM_ROIName, name);
      if (item->findAndGetSint32(DCM_ROINumber, number).good())
        set.rois[number].name = name.c_str();
    }
  }
  DcmSequenceOfItems* contours = nullptr;
  if (dataset->findAndGetSequence(DCM_ROIContourSequence, contours).good() && contours != nullptr) {
    set.hasContourSequence = true;
    for (unsigned long i = 0; i < contours->card(); ++i) {
      DcmItem* item = contours->getItem(i);
      Sint32 number = 0;
      item->findAndGetSint32(DCM_ReferencedROINumber, number);
      RtRoi& roi = set.rois[number];
      DcmSequenceOfItems* sequence = nullptr;
      if (item->findAndGetSequence(DCM_ContourSequence, sequence).good() && sequence != nullptr)
        for (unsigned long j = 0; j < sequence->card(); ++j) {
          OFString data;
          sequence->getItem(j)->findAndGetOFStringArray(DCM_ContourData, data);
          roi.contours.push_back(data.c_str());
        }
    }
  }
  return true;
}

std::vector<Point3D> parseContourData(const std::string& contourData, bool& ok)
{
  ok = true;
  std::vector<double> values;
  for (const std::string& piece : split(contourData, '\\')) {
    size_t used = 0;
    const double v = ReadDecimal(piece, used);
    if (used == 0) {
      ok = false;
      return {};
    }
    values.push_back(v);
  }
  std::vector<Point3D> points;
  for (size_t i = 0; i + 2 < values.size(); i += 3)
    points.push_back({values[i], values[i + 1], values[i + 2]});
  return points;
}

RtBurnResult BurnRtStructureSet(itk::Image<unsigned char, 3>* mask, const std::map<long, RtRoi>& rois)
{
  using Mask = itk::Image<unsigned char, 3>;
  RtBurnResult result;
  const Mask::RegionType region = mask->GetLargestPossibleRegion();
  const long zFirst = region.GetIndex(2), zLast = zFirst + static_cast<long>(region.GetSize(2)) - 1;
  int label = 0;
  for (const auto& [number, roi] : rois) {
    if (label == 255) {
      result.lines.push_back("ROI " + std::to_string(number) + " = " + roi.name +
                             " skipped: a mask holds at most 255 labels");
      continue;
    }
    ++label;
    result.lines.push_back("Label " + std::to_string(label) + " = " + roi.name);
    for (const std::string& text : roi.contours) {
      bool ok = true;
      const std::vector<Point3D> points = parseContourData(text, ok);
      if (!ok) {
        result.lines.push_back("A contour of " + roi.name + " holds a value that is not a number; skipped");
        continue;
      }
      if (points.empty())
        continue;
      Mask::PointType last;
      last[0] = points.back().x;
      last[1] = points.back().y;
      last[2] = points.back().z;
      itk::ContinuousIndex<double, 3> continuous;
      mask->TransformPhysicalPointToContinuousIndex(last, continuous);
      const long k = static_cast<long>(std::floor(continuous[2] + 0.5));
      if (k < zFirst || k > zLast) {
        result.lines.push_back("A contour of " + roi.name + " lies outside the image; skipped");
        continue;
      }
      std::vector<float> xs, ys;
      for (const Point3D& p : points) {
        xs.push_back(static_cast<float>(p.x));
        ys.push_back(static_cast<float>(p.y));
      }
      Mask::IndexType index;
      index[2] = k;
      for (long j = region.GetIndex(1); j < region.GetIndex(1) + static_cast<long>(region.GetSize(1)); ++j)
        for (long i = region.GetIndex(0); i < region.GetIndex(0) + static_cast<long>(region.GetSize(0)); ++i) {
          index[0] = i;
          index[1] = j;
          Mask::PointType centre;
          mask->TransformIndexToPhysicalPoint(index, centre);
          if (pnpoly(static_cast<int>(xs.size()), xs, ys, static_cast<float>(centre[0]),
                     static_cast<float>(centre[1])))
            mask->SetPixel(index, static_cast<unsigned char>(label));
        }
    }
    result.highestLabel = label;
  }
  return result;
}
