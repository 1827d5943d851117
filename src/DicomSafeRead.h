#pragma once
// Reading DICOM through the imaging toolkit without putting the program at
// risk. The toolkit's DICOM layer ends the whole process on some files it
// does not expect (a failed internal assertion on an RT dose grid without a
// frame count, a decoder running off its buffer), so each read runs in the
// reader process and only its result comes back. A reader that dies is a
// refused file here, with the file it was reading named.

#include "ChildProcess.h"
#include "DicomSeries.h"

#include <string>
#include <vector>

using DicomReadFailure = ChildFailure;

bool FindDicomSeriesSafely(const std::string& folder, DicomSeriesList& list, DicomReadFailure& failure);
bool ReadDicomSeriesFilesSafely(const std::vector<std::string>& files, DicomRead& read, DicomReadFailure& failure);
bool ReadDicomSingleFileSafely(const std::string& path, DicomRead& read, DicomReadFailure& failure);
