#pragma once
// The text tags of a DICOM file's top level as the program's DICOM reader
// keys them ("0028|0030"), read with DCMTK, which refuses a damaged file
// instead of ending the process. The program takes them from the toolkit's
// reader in the reader process; this stands in for it in process.
#include "DicomText.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/oflog/oflog.h>
#include <gdcmTrace.h>
#include <itkObject.h>

#include <cstdio>
#include <string>

inline DicomTextTags FuzzDicomTags(const std::string& path)
{
  DicomTextTags tags;
  DcmFileFormat file;
  if (file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad())
    return tags;
  DcmDataset* data = file.getDataset();
  for (unsigned long i = 0; i < data->card(); ++i) {
    DcmElement* element = data->getElement(i);
    // Sequences, private elements and long values (the voxels) give no tag.
    if (element == nullptr || element->ident() == EVR_SQ || element->getTag().isPrivate() ||
        element->getLength() > 4096)
      continue;
    OFString value;
    if (element->getOFStringArray(value).bad())
      continue;
    char key[10];
    std::snprintf(key, sizeof key, "%04x|%04x", element->getGTag(), element->getETag());
    tags[key] = value.c_str();
  }
  return tags;
}

// The toolkits' warnings about damaged files, which would take most of the
// time of an input, are no news here.
inline void FuzzQuietDicomToolkits()
{
  OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
  gdcm::Trace::SetWarning(false);
  gdcm::Trace::SetError(false);
  itk::Object::SetGlobalWarningDisplay(false);
}
