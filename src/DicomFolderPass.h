#pragma once
// Finding the series of a folder and reading one of them: the pass parses
// the header of each file once (the pixel data are left unread, so that it
// holds no more than the headers), tells the series apart and orders them as
// FindDicomSeries tells and orders them; the chosen series is then read as
// ReadDicomSeriesFiles reads it, file by file into the volume's buffer.
// Failures of the toolkit come out as itk::ExceptionObject, refused files as
// std::runtime_error naming the file.

#include "DicomSeries.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The files directly in `folder` that a series may be made of (regular
// files, sorted by name), as full paths.
std::vector<std::string> DicomFolderFiles(const std::string& folder);

// Whether the file at `path`, a DICOM file by its name (`namedDicom`) or by
// the "DICM" after its 128-byte preamble, is cut short for the parser: a
// length of a top-level element (or within one) runs past the file's end, or
// the file ends with its meta header or inside an element's tag, VR or
// length. The parser would make room for such a length before it reads the
// value, or end the process. False for a file that is DICOM by neither, when
// the lengths fit, the file cannot be read, or the walk cannot tell (a
// deflated data set). The file is opened once for both looks.
bool DicomFileCutShort(const std::string& path, bool namedDicom);

// The DICOM parser fails an assertion, which ends the process, on an RT dose
// grid with a Number of Frames and fewer than two Grid Frame Offsets, as a
// sound single-frame grid has, and on one with offsets and no Number of
// Frames. A plain DICOM read takes such a file (the latter as one frame), so
// the toolkit reads a copy of it less that vector, which only spaces the
// frames, and with the one frame counted.
class DoseGridCopy {
public:
  // The copy of the file at `path`; null for every other file (or when no
  // copy could be made).
  static std::unique_ptr<DoseGridCopy> For(const std::string& path);
  ~DoseGridCopy();
  DoseGridCopy(const DoseGridCopy&) = delete;
  DoseGridCopy& operator=(const DoseGridCopy&) = delete;
  // Where the toolkit reads the copy.
  const std::string& Path() const { return path_; }
  // The file's own vector entry (as the parser tells it) and, for a read of
  // it alone, its frames, from the file at `path`, back in a read whose last
  // file was the copy.
  void Restore(DicomRead& read, const std::string& path) const;

private:
  DoseGridCopy() = default;
  int fd_ = -1;
  std::string path_;
  std::pair<std::string, std::string> entry_;
  bool addedFrameCount_ = false;  // the copy counts the frame the file does not
};

// What the voxels of a series take, from its files' headers: the rows and
// columns of its first file, its slices (each file's frames, at least one,
// added up) and the bits each stored value takes; all 0 when not known.
struct DicomSeriesSize {
  std::uint64_t rows = 0, columns = 0, slices = 0, bitsAllocated = 0;
  bool multiFrame = false;  // some file holds more than one frame
  bool Known() const { return rows > 0 && columns > 0 && slices > 0; }
  // The series' voxels as floats, as the window holds them; saturates.
  std::uint64_t FloatBytes() const;
  // What a read of it takes at its height: the floats and what the reader
  // holds beside them, a file's stored voxels (all of them for a file of
  // several frames, which the toolkit reads whole).
  std::uint64_t ReadBytes() const;
};

class DicomFolderPass {
public:
  // Parses `files` (DicomFolderFiles of a folder) on `threads` threads at a
  // time (0: one per core, up to 8). `reading` hears the number of each file
  // as it is read, from each thread (it must be safe to call so). Files that
  // are no DICOM images are left out, as the series finder leaves them out.
  DicomFolderPass(const std::vector<std::string>& files, const std::function<void(size_t)>& reading = {},
                  unsigned threads = 0);
  ~DicomFolderPass();
  DicomFolderPass(const DicomFolderPass&) = delete;
  DicomFolderPass& operator=(const DicomFolderPass&) = delete;

  // The series found, in the finder's order, each with its files in order.
  const DicomSeriesList& Series() const;
  // The size of series `k` (all 0 once it has been read, or for no such series).
  DicomSeriesSize SeriesSize(size_t k) const;
  // The bytes of the files' headers the pass holds.
  size_t BytesHeld() const;
  // Series `k` as ReadDicomSeriesFiles reads its files; `room` as there, and
  // `reading` hears the number in `files` of each file as it is read. A file
  // of it that ends before its pixel data does is refused. The headers of
  // the series are let go, so a series is read once. `onIdentity` as there.
  DicomRead Read(size_t k, const std::function<void*(size_t bytes)>& room = {},
                 const std::function<void(size_t)>& reading = {}, bool onIdentity = false);

private:
  struct Parsed;
  std::vector<std::string> files_;
  std::vector<std::unique_ptr<Parsed>> parsed_;  // by number in `files_`; null: no DICOM image
  std::vector<std::vector<size_t>> members_;     // each series' files in order, by number
  DicomSeriesList series_;
  unsigned threads_;
};
