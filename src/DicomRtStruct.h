#pragma once
// RT Structure Sets: regions of interest drawn as closed axial contours in
// patient coordinates, read with DCMTK and burnt into a label mask.

#include <itkImage.h>

#include <map>
#include <string>
#include <vector>

struct ChildFailure;

struct Point3D {
  double x = 0, y = 0, z = 0;
};

struct RtRoi {
  std::string name;
  std::vector<std::string> contours;  // Contour Data texts, values joined with backslashes
};

// True when the file's SOP Class UID is RT Structure Set Storage. `error`
// tells why a file could not be read (then the answer is false). Read in the
// reader process; the ...Here forms read in this one (the reader runs them).
// When the read itself failed (cancelled, or the reader died on the file),
// `failure`, when given, says so.
bool IsRtStructureSet(const std::string& path, std::string& error, ChildFailure* failure = nullptr);
bool IsRtStructureSetHere(const std::string& path, std::string& error);

struct RtStructureSet {
  std::map<long, RtRoi> rois;          // by ROI number
  std::vector<std::string> listing;    // "(10,10) PatientName = ..." of the other elements
  bool hasContourSequence = false;
  // The Frame of Reference UIDs the set names (referenced frames and the
  // ROIs' frames), each once.
  std::vector<std::string> frames;
};
bool ReadRtStructureSet(const std::string& path, RtStructureSet& set, std::string& error);
bool ReadRtStructureSetHere(const std::string& path, RtStructureSet& set, std::string& error);

// The reader's jobs behind the two.
struct ReaderJobEntry;
std::vector<ReaderJobEntry> RtStructureReaderJobs();

// The points of one Contour Data text; an incomplete last point is dropped.
// `ok` is false when a value is not a number (no points are returned then).
std::vector<Point3D> parseContourData(const std::string& contourData, bool& ok);

// Fills every contour on the axial mask slice of its last point. ROIs get the
// labels 1, 2, ... in ascending ROI number; ROIs past label 255, contours that
// are not numbers and contours off the mask are skipped. Returns the lines to
// show ("Label 1 = Body", and why anything was skipped) and the highest label used.
// Between slices it tells its progress to a stopping scope (FilterAbort.h),
// which may stop it there with itk::ProcessAborted, the mask part drawn.
struct RtBurnResult {
  std::vector<std::string> lines;
  int highestLabel = 0;
};
RtBurnResult BurnRtStructureSet(itk::Image<unsigned char, 3>* mask, const std::map<long, RtRoi>& rois);

// The same drawing held apart from any mask, as only what the contours
// cover: for each axial slice with a drawn voxel, the box of that slice's
// drawn voxels (labels row by row, 0 where nothing is drawn), so that a
// large image's drawing takes memory as its drawn area does. `grid` gives
// the geometry; its buffer is not read. Stopped (as the burn), `pieces`
// holds the slices drawn so far. The burn above is this drawing laid on the
// mask.
struct RtDrawnPiece {
  long k = 0;                         // the slice
  long first[2] = {0, 0};             // the box's first column and row
  long size[2] = {0, 0};              // its columns and rows
  std::vector<unsigned char> labels;  // size[0] * size[1], row by row
};
RtBurnResult DrawRtStructureSet(const itk::ImageBase<3>* grid, const std::map<long, RtRoi>& rois,
                                std::vector<RtDrawnPiece>& pieces);
// Each drawn voxel of the pieces takes the place of the mask's; the mask
// keeps its voxels elsewhere. Pieces off the mask's grid are cropped to it.
void LayRtDrawing(const std::vector<RtDrawnPiece>& pieces, itk::Image<unsigned char, 3>* mask);

// Whether the contours of a set may be drawn on an image of the Frame of
// Reference `imageFrame` (empty when the image has none, as any file other
// than DICOM). Different frames are refused with `text` naming both; where
// either side names none, `text` is the question to ask.
enum class RtFrameMatch { Same, Different, Unknown };
RtFrameMatch MatchRtFrame(const std::string& imageFrame, const std::vector<std::string>& setFrames, std::string& text);
