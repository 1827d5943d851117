#pragma once
// Where the frames of a multi-frame DICOM file lie, read from its header with
// DCMTK, and what that makes of them: frames at distinct places along the
// slice normal are the slices of one volume; frames that share a place (a
// cine loop) are not.

#include <array>
#include <string>
#include <vector>

struct ChildFailure;

struct DicomFrameGeometry {
  // One Image Position (Patient) per frame, in frame order; empty when the
  // file gives no place for every frame.
  std::vector<std::array<double, 3>> positions;
  std::array<double, 3> row{{1, 0, 0}}, column{{0, 1, 0}};  // Image Orientation (Patient)
  // Pixel Spacing and Slice Thickness as texts, when the file gives them only
  // in its functional groups (as enhanced multi-frame files do); else empty.
  std::string groupPixelSpacing, groupSliceThickness;
};
// The places come from the per-frame functional groups (Plane Position), or
// else from Image Position (Patient) moved along the normal by the Grid Frame
// Offset Vector. A file that cannot be read gives no places. Orientation and
// pixel measures missing from the top level are taken from the functional
// groups shared by all frames, else from those of the first frame.
DicomFrameGeometry ReadDicomFrameGeometry(const std::string& path);

struct DicomFramePlan {
  bool slices = false;        // the frames lie apart along the normal
  std::vector<size_t> order;  // frame numbers by increasing place along the normal
  double spacing = 0;         // between neighbouring slices (their mean when uneven)
  std::array<double, 3> origin{{0, 0, 0}};  // the place of the first frame of `order`
  std::array<double, 3> normal{{0, 0, 1}};
  std::vector<std::string> lines;  // what a reader says about the frames
};
DicomFramePlan PlanDicomFrames(const DicomFrameGeometry& geometry);

// True for a DICOM file of colour pixels (three samples a pixel: RGB, or YBR
// as JPEG stores it); false for grey files and files that cannot be read.
// Read in the reader process; the Here form reads in this one. When the
// read itself failed (cancelled, or the reader died on the file), false,
// with why in `failure` when given.
bool IsColourDicomFile(const std::string& path, ChildFailure* failure = nullptr);
bool IsColourDicomFileHere(const std::string& path);

// The reader's job behind IsColourDicomFile.
struct ReaderJobEntry;
struct ChildFailure;
std::vector<ReaderJobEntry> DicomFrameReaderJobs();
