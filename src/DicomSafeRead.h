#pragma once
// Reading DICOM through the imaging toolkit without putting the program at
// risk. The toolkit's DICOM layer ends the whole process on some files it
// does not expect (a failed internal assertion on an RT dose grid without a
// frame count, a decoder running off its buffer), so each read runs in the
// reader process and only its result comes back. A reader that dies is a
// refused file here, with the file it was reading named.

#include "ChildProcess.h"
#include "DicomFolderPass.h"
#include "DicomSeries.h"

#include <functional>
#include <string>
#include <vector>

using DicomReadFailure = ChildFailure;

bool FindDicomSeriesSafely(const std::string& folder, DicomSeriesList& list, DicomReadFailure& failure);
// `onIdentity` as ReadDicomSeriesFiles takes it.
bool ReadDicomSeriesFilesSafely(const std::vector<std::string>& files, DicomRead& read, DicomReadFailure& failure,
                                bool onIdentity = false);
bool ReadDicomSingleFileSafely(const std::string& path, DicomRead& read, DicomReadFailure& failure);

// Finds the series of a folder and reads one in one pass over its files,
// each file parsed once. `choose` hears the series found (also when there is
// one, or none) and gives the one to read, -1 for none. A folder of one
// series is read before `choose` hears of it, unless a `room` check is given.
struct DicomFolderRead {
  DicomSeriesList list;
  // Each series' size as its headers tell it, when the pass over the
  // folder told it (empty otherwise).
  std::vector<DicomSeriesSize> sizes;
  int chosen = -1;
  DicomRead read;  // of series `chosen`
};
// False with the reason in `failure`, or with an empty reason when `choose`
// chose none. `onIdentity` as ReadDicomSeriesFiles takes it. `room`, when
// given, hears the chosen series' size once chosen and before any of its
// voxels is read (a folder of one series included, which is then read
// after it), where the headers told it; its false ends the read there (with
// an empty reason) and lets the folder go.
using DicomRoomCheck = std::function<bool(const DicomSeriesSize&)>;
bool ReadDicomFolderSafely(const std::string& folder, const std::function<int(const DicomSeriesList&)>& choose,
                           DicomFolderRead& result, DicomReadFailure& failure, bool onIdentity = false,
                           const DicomRoomCheck& room = {});
