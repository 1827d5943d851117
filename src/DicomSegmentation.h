#pragma once
// Label masks as DICOM Segmentation objects (Segmentation Storage): one
// binary segment per label, frames placed in the patient coordinates of the
// series the mask was drawn on, and the way back, a Segmentation painted onto
// a label grid by its frames' positions. Written and read through DCMTK's
// segmentation module; no window is touched.

#include "ChildProcess.h"
#include "DicomSeries.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// What a segment tells of its label: the number, the name other programs show
// and the colour the label is drawn in (0-255 per channel).
struct SegmentationLabel {
  int label = 0;
  std::string name;
  std::array<unsigned char, 3> colour{{255, 255, 255}};
};

// "Label 3": the name a label's segment is given (labels are numbers here).
std::string SegmentationLabelName(int label);

// Where a Segmentation comes from. With `sourceFiles` (the files of the DICOM
// series the image was read from), the object joins their patient, study and
// frame of reference, refers to their series, and each frame refers to the
// image at its place. Without, it has `identity`'s study and frame of
// reference (fresh ones when empty) and refers to no image.
struct SegmentationSource {
  std::vector<std::string> sourceFiles;
  DicomSeriesIdentity identity;
};

struct SegmentationWriteReport {
  std::string error;           // empty on success
  size_t segments = 0;         // labels written as segments
  size_t frames = 0;           // frames written (one per label and slice it is on)
  size_t referencedFrames = 0; // frames that refer to the source image at their place
};

// Writes `mask` (its grid in patient coordinates, as the series' files place
// it) as one Segmentation file at `path`. Segment n is label n for every
// label from 1 to the highest one present, so that labels keep their
// numbers; a label no voxel holds gets a segment without frames. `labels`
// gives names and colours (a label not in it is named by
// SegmentationLabelName and drawn white). The mask's voxel (x, y, z) is pixel
// (row y, column x) of the frames of slice z.
SegmentationWriteReport WriteDicomSegmentation(const std::string& path, const DicomLabels* mask,
                                               const std::vector<SegmentationLabel>& labels,
                                               const SegmentationSource& source);

// True when the file is a DICOM Segmentation (its SOP Class says so). Parses
// the file in this process: files from outside go through the InReader form.
bool IsDicomSegmentation(const std::string& path);
// The same probe run in the reader process, since the toolkit parses whatever
// the user opens or drops. False with `failure` empty for a file that is no
// Segmentation or cannot be parsed; false with the reason in `failure` when
// the reader could not start, died or stalled on the file, or was cancelled.
bool IsDicomSegmentationInReader(const std::string& path, ChildFailure& failure);
// The DICOM Segmentation files directly in `folder` (files with the DICOM
// preamble only), in name order.
std::vector<std::string> SegmentationFilesIn(const std::string& folder);
// The same search run in the reader process. False with the reason in
// `failure` when the reader could not start, died or stalled on the folder, or
// was cancelled.
bool SegmentationFilesInReader(const std::string& folder, std::vector<std::string>& files, ChildFailure& failure);

struct SegmentationReadReport {
  std::string error;             // empty on success
  std::string frameOfReference;  // the object's Frame of Reference UID, empty without
  std::vector<SegmentationLabel> segments;  // number, label and colour of each segment
  size_t paintedVoxels = 0;      // grid voxels given a label
  size_t outsideVoxels = 0;      // set pixels of frames that lie off the grid
  size_t overlappingVoxels = 0;  // voxels two segments claim (the higher number is kept)
  size_t unnumberedSegments = 0; // segments numbered above 255, left out
};

// Paints the Segmentation at `path` onto `grid`, whose voxels are set to 0
// first: every set pixel of a frame of segment n gives the grid voxel nearest
// to its centre's position (the frame's Image Position plus the row and
// column steps along its orientation) the label n. A fractional segment counts
// a pixel as set from half its maximum value on. False with the reason in
// `report.error` for a file that is no Segmentation or whose frames lack a
// position, an orientation or a pixel spacing.
bool PaintDicomSegmentation(const std::string& path, DicomLabels* grid, SegmentationReadReport& report);
// The same painting done in the reader process, onto a grid of `grid`'s
// geometry whose voxels come back into `grid`. False with `failure` empty and
// the reason in `report.error` as above; false with the reason in `failure`
// (and `grid` left as it was) when the reader could not start, died or
// stalled on the file, or was cancelled.
bool PaintDicomSegmentationInReader(const std::string& path, DicomLabels* grid, SegmentationReadReport& report,
                                    ChildFailure& failure);

// The reader's jobs behind the InReader forms above.
std::vector<ReaderJobEntry> SegmentationReaderJobs();
