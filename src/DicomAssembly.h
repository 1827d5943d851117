#pragma once
// What a DICOM read becomes once its voxels are in: the frames of a
// multi-frame file laid out as slices along their normal, the spacing chosen
// from the tags, and the split into time points. No window is touched.

#include "DicomFrames.h"
#include "DicomSeries.h"
#include "DicomText.h"
#include "Orientation.h"
#include "SourceFacts.h"

#include <optional>
#include <string>
#include <vector>

// A multi-frame file whose frames lie apart along the slice normal is one
// volume: its slices in order along the normal, starting where the first
// lies, the slice axis along the normal and the frame spacing noted in the
// read's scan. Nothing changes when the frames are no slices or when their
// number is not the volume's slice count. What a reader says of the frames.
std::vector<std::string> ArrangeFramesAsSlices(DicomRead& read, const DicomFrameGeometry& geometry);

// The volume of a read, and the series when its slices are time points.
struct DicomVolumes {
  DicomVolume::Pointer volume;
  DicomSeries4D::Pointer series;
  std::optional<double> framesPerSecond;
  std::string frameOfReference;  // Frame of Reference UID, empty without one
  std::string study;             // Study Instance UID, empty without one
  std::string modality;          // Modality, empty without one
  DicomTextTags patientAndStudy; // the patient and study entries (PatientAndStudyOf)
  // The voxel type the files store, when the values read are those numbers
  // themselves (no rescale, no dose scaling); unknown otherwise.
  StoredType storedType = StoredType::Unknown;
  // True when the read turned the volume onto the identity direction
  // (DicomFileGrid); `grid` is then the grid its files hold it in, with the
  // spacing chosen, as SourceGridOf gives it. False: the volume lies on the
  // files' grid.
  bool oriented = false;
  SourceGrid grid;
};

// The voxel type of files with these entries, as DicomVolumes::storedType.
StoredType DicomStoredType(const DicomTextTags& tags);

// The frame counts and timing, the frames laid out as slices (`frames`, for
// a read of one file; null for a series), the spacing, and the split into
// time points. A mask has neither timing nor time points. `lines` hears what
// the readers print of it, in order. False when the first time point cannot
// be taken out of the series (said in `lines`). A read whose slices are time
// points hands its voxels to the series (read.volume is null after).
bool AssembleDicomVolumes(DicomRead& read, DicomReadKind kind, const DicomFrameGeometry* frames, DicomVolumes& out,
                          std::vector<std::string>& lines);
