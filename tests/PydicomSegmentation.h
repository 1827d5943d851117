/*
 * Runs Python and dciodvfy as child processes and turns their printed text into values that a test
 * can compare. ReadWithPydicom writes the embedded script to a temporary file, runs it through Run
 * and sorts its lines by their first word into a PydicomRead. ExpectVoxelsAsRead then maps the
 * voxels of that result back onto a label image's grid. An empty optional from the readers means
 * the tool is absent, which callers must tell apart from a result with nothing in it.
 */
#pragma once
// Reading a DICOM Segmentation from outside the program: pydicom (the
// system's Python) reads it frame by frame and places every set pixel by its
// frame's position, orientation and spacing; dciodvfy checks it against its
// definition. Both are skipped where they are not installed.

#include "DicomSeries.h"

#include <gtest/gtest.h>

#include <itkImageRegionConstIteratorWithIndex.h>

#include <array>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace pydicomseg {


// Gives back only the command's standard output, so callers append 2>&1 when they need its errors
// too. The exit status is dropped; a pipe that cannot be opened looks the same as a command that
// printed nothing.
inline std::string Run(const std::string& command)
{
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char buffer[4096];
  // A line longer than the buffer arrives in pieces, and appending them joins it again.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    out += buffer;
  ::pclose(pipe);
  return out;
}

// The system's Python, which has the Debian pydicom, when it can import it.
inline std::optional<std::string> PythonWithPydicom()
{
  // The fixed path is tried before whatever python3 the PATH gives. numpy is tested as well,
  // because the script's pixel_array needs it.
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (std::system((std::string(python) + " -c 'import pydicom, numpy' >/dev/null 2>&1").c_str()) == 0)
      return std::string(python);
  return std::nullopt;
}

// The error lines dciodvfy gives for a file; nothing when it is not installed.
inline std::optional<std::vector<std::string>> IodErrors(const std::filesystem::path& file)
{
  if (std::system("command -v dciodvfy >/dev/null 2>&1") != 0)
    return std::nullopt;
  // From here an empty list means that dciodvfy ran and printed no error line.
  std::vector<std::string> errors;
  std::istringstream lines(Run("dciodvfy '" + file.string() + "' 2>&1"));
  // rfind with position 0 can match only at the start, so a line with "Error" further in is not
  // counted.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("Error", 0) == 0)
      errors.push_back(line);
  return errors;
}

// What pydicom finds in a Segmentation: its identifiers, its segments, for
// each frame the distance from its position to that of the source image it
// names, and every set pixel's segment and place in patient coordinates.
inline const char* const kReader = R"(
import sys, glob, os, pydicom
ds = pydicom.dcmread(sys.argv[1])
print("sopclass", ds.SOPClassUID)
print("modality", ds.Modality)
print("patient", str(ds.PatientName) or "-", ds.PatientID or "-")
print("study", ds.StudyInstanceUID)
print("frameofreference", ds.FrameOfReferenceUID)
print("segtype", ds.SegmentationType)
for s in ds.SegmentSequence:
    print("segment", s.SegmentNumber, *[int(v) for v in s.RecommendedDisplayCIELabValue], s.SegmentLabel)
for r in ds.get("ReferencedSeriesSequence", []):
    print("refseries", r.SeriesInstanceUID, len(r.ReferencedInstanceSequence))
source = {}
if len(sys.argv) > 2:
    for f in sorted(glob.glob(os.path.join(sys.argv[2], "*.dcm"))):
        s = pydicom.dcmread(f, stop_before_pixels=True)
        source[s.SOPInstanceUID] = [float(v) for v in s.ImagePositionPatient]
        print("sourceseries", s.SeriesInstanceUID)
pixels = ds.pixel_array
if pixels.ndim == 2:
    pixels = pixels[None]
shared = ds.SharedFunctionalGroupsSequence[0]
def group(frame, name):
    return (frame if name in frame else shared)[name][0]
for k, frame in enumerate(ds.PerFrameFunctionalGroupsSequence):
    position = [float(v) for v in group(frame, "PlanePositionSequence").ImagePositionPatient]
    o = [float(v) for v in group(frame, "PlaneOrientationSequence").ImageOrientationPatient]
    rowStep, columnStep = [float(v) for v in group(frame, "PixelMeasuresSequence").PixelSpacing]
    segment = int(group(frame, "SegmentIdentificationSequence").ReferencedSegmentNumber)
    if "DerivationImageSequence" in frame:
        uid = frame.DerivationImageSequence[0].SourceImageSequence[0].ReferencedSOPInstanceUID
        place = source.get(uid)
        print("frameref", k, "%.6f" % (max(abs(a - b) for a, b in zip(place, position)) if place else 1e9))
    else:
        print("frameref", k, "none")
    for r in range(pixels.shape[1]):
        for c in range(pixels.shape[2]):
            if pixels[k, r, c]:
                p = [position[d] + c * columnStep * o[d] + r * rowStep * o[3 + d] for d in range(3)]
                print("voxel", segment, "%.6f %.6f %.6f" % tuple(p))
)";

struct PydicomRead {
  // A word that comes twice keeps its last line.
  std::map<std::string, std::string> fields;  // first word -> the rest of its line
  struct Segment {
    int number;
    // The stored integers of the recommended display colour, not converted to real Lab values.
    int L, a, b;
    std::string name;
  };
  std::vector<Segment> segments;
  std::vector<std::pair<std::string, int>> referencedSeries;
  // The script prints the series once per source file; the set folds these repeats together.
  std::set<std::string> sourceSeries;
  // One entry per frame, in frame order: a distance with six decimals, "none" without a derivation
  // image, or 1000000000.000000 when the named image is not in the source folder.
  std::vector<std::string> frameReferences;
  // With frame position (0, 0, 5), axes along x and y and spacing 0.5, the pixel in row 2, column
  // 3 has p = (1.5, 1, 5).
  struct Voxel {
    int segment;
    double p[3];
  };
  std::vector<Voxel> voxels;
};

inline std::optional<PydicomRead> ReadWithPydicom(const std::filesystem::path& seg,
                                                  const std::filesystem::path& sourceFolder = {})
{
  const auto python = PythonWithPydicom();
  if (!python)
    return std::nullopt;
  // The process id keeps test processes running side by side from overwriting each other's script.
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("vexalo_seg_reader_" + std::to_string(::getpid()) + ".py");
  // The unnamed stream closes at the end of this statement, so the whole script is on disk before
  // Python starts.
  std::ofstream(script) << kReader;
  // Without a source folder the script knows no source positions. Error output is merged in so
  // that a Python traceback reaches the failure message below.
  const std::string out = Run(*python + " '" + script.string() + "' '" + seg.string() + "'" +
                              (sourceFolder.empty() ? "" : " '" + sourceFolder.string() + "'") + " 2>&1");
  std::filesystem::remove(script);
  PydicomRead read;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "segment") {
      PydicomRead::Segment s{};
      words >> s.number >> s.L >> s.a >> s.b;
      // The label is printed last and read to the end of the line, so it may contain spaces.
      std::getline(words >> std::ws, s.name);
      read.segments.push_back(s);
    } else if (key == "refseries") {
      std::string uid;
      int count = 0;
      words >> uid >> count;
      read.referencedSeries.emplace_back(uid, count);
    } else if (key == "sourceseries") {
      std::string uid;
      words >> uid;
      read.sourceSeries.insert(uid);
    } else if (key == "frameref") {
      int k = 0;
      std::string distance;
      words >> k >> distance;
      read.frameReferences.push_back(distance);
    } else if (key == "voxel") {
      PydicomRead::Voxel v{};
      words >> v.segment >> v.p[0] >> v.p[1] >> v.p[2];
      read.voxels.push_back(v);
    } else if (!key.empty()) {
      std::string rest;
      std::getline(words >> std::ws, rest);
      read.fields[key] = rest;
    }
  }
  // The script prints this line first after opening the file, so its absence means that the read
  // failed early. The check does not stop the function, and the caller still gets whatever was
  // parsed.
  EXPECT_TRUE(read.fields.count("sopclass")) << "pydicom could not read " << seg << ":\n" << out;
  return read;
}

// Every labelled voxel of `mask` once among pydicom's set pixels, at the
// voxel's centre, with the voxel's label as segment; nothing else set.
inline void ExpectVoxelsAsRead(const DicomLabels* mask, const PydicomRead& read)
{
  std::map<std::array<long, 3>, int> found;
  for (const auto& v : read.voxels) {
    DicomLabels::PointType p;
    for (unsigned d = 0; d < 3; ++d)
      p[d] = v.p[d];
    itk::ContinuousIndex<double, 3> c;
    mask->TransformPhysicalPointToContinuousIndex(p, c);
    std::array<long, 3> index{};
    for (unsigned d = 0; d < 3; ++d) {
      // An index of 4.0004 rounds to 4 and passes; 4.3 also rounds to 4 but fails the tolerance.
      index[d] = std::lround(c[d]);
      EXPECT_NEAR(c[d], index[d], 1e-3) << "a set pixel between voxel centres";
    }
    // Must come before the assignment, which would itself create the entry.
    EXPECT_EQ(found.count(index), 0u) << "voxel set twice";
    found[index] = v.segment;
  }
  size_t labelled = 0;
  itk::ImageRegionConstIteratorWithIndex<DicomLabels> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const auto i = it.GetIndex();
    const auto f = found.find({{i[0], i[1], i[2]}});
    if (it.Get() == 0) {
      EXPECT_TRUE(f == found.end()) << "set at unlabelled voxel " << i;
      continue;
    }
    ++labelled;
    // Has to end the function on failure, since the next check dereferences f.
    ASSERT_TRUE(f != found.end()) << "voxel " << i << " of label " << int(it.Get()) << " missing";
    EXPECT_EQ(f->second, it.Get()) << i;
  }
  // Catches pixels that fall outside the mask, which the loop over its region never looks up.
  EXPECT_EQ(found.size(), labelled);
}

}  // namespace pydicomseg
