#pragma once
// What nibabel, the system's python NIfTI reader, reads from files the
// program wrote: an outside reader's view of their headers and voxels.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nibabel_report {

// What nibabel reads from each file: one line per file of the header fields
// (datatype, the scaling it reads from scl_slope and scl_inter, qform and
// sform codes, xyzt_units), the
// twelve numbers of the affine it places the voxels by, the sizes of the
// first three axes and every voxel as stored, x fastest (a colour voxel as
// its red, green and blue, the frames of a series one after the other).
// Empty when the system's python has no nibabel.
inline const char* const kNibabelReport = R"(
import sys, nibabel, numpy
for path in sys.argv[2:]:
    image = nibabel.load(path)
    h = image.header
    raw = numpy.asanyarray(image.dataobj.get_unscaled())
    shape = list(raw.shape[:3])
    if raw.dtype.names:
        raw = numpy.stack([raw[n] for n in raw.dtype.names], axis=0)
    fields = [int(h['datatype']), float(image.dataobj.slope), float(image.dataobj.inter), int(h['qform_code']),
              int(h['sform_code']), int(h['xyzt_units'])]
    affine = [float(v) for v in image.affine[:3, :].reshape(-1)]
    values = [repr(v) for v in raw.reshape(-1, order='F').tolist()]
    with open(sys.argv[1], 'a') as out:
        out.write(' '.join(str(v) for v in fields + affine + shape) + ' ' + ' '.join(values) + '\n')
)";

struct NibabelRead {
  short datatype = 0;
  double slope = 0, inter = 0;
  short qformCode = 0, sformCode = 0;
  int units = 0;
  std::array<double, 12> affine{};
  std::array<size_t, 3> size{};
  std::vector<double> voxels;
};

inline bool ReadWithNibabel(const std::string& folder, const std::vector<std::string>& paths, std::vector<NibabelRead>& reads)
{
  const std::string script = folder + "/report.py", report = folder + "/report.txt";
  std::ofstream(script) << kNibabelReport;
  // The script adds to the report: one of an earlier call would be read too.
  std::remove(report.c_str());
  std::string command = "/usr/bin/python3 " + script + " " + report;
  for (const std::string& path : paths)
    command += " " + path;
  if (std::system("/usr/bin/python3 -c 'import nibabel' 2>/dev/null") != 0 ||
      std::system(command.c_str()) != 0)
    return false;
  std::ifstream in(report);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    NibabelRead r;
    words >> r.datatype >> r.slope >> r.inter >> r.qformCode >> r.sformCode >> r.units;
    for (double& a : r.affine)
      words >> a;
    words >> r.size[0] >> r.size[1] >> r.size[2];
    for (std::string v; words >> v;)
      r.voxels.push_back(std::strtod(v.c_str(), nullptr));
    reads.push_back(r);
  }
  return reads.size() == paths.size();
}

}  // namespace nibabel_report
