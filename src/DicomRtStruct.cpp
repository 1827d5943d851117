/*
 * Turns an RT Structure Set into labelled voxels in two stages that share only the RtRoi map.
 * Reading runs in a reader process: the public calls send a path, a job there runs the matching
 * ...Here function and streams the answer back, so writer and receiver must keep the same field
 * order. Drawing then places each contour text on slices of a grid, gathers the covered voxels in
 * one piece per slice, and lays the pieces on a mask. MatchRtFrame stands apart and decides from
 * the Frame of Reference UIDs whether drawing makes sense at all.
 */
#include "DicomRtStruct.h"

#include "ChildProcess.h"
#include "DicomText.h"
#include "FilterAbort.h"
#include "TextNumbers.h"
#include "Utils.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>

#include <algorithm>
#include <exception>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kRtStructureSetStorage = "1.2.840.10008.5.1.4.1.1.481.3";

// The toolkit works out the transfer syntax itself and accepts files with or without a meta
// header. Values longer than 4096 bytes stay in the file until first asked for, so long contour
// texts are fetched only later, while the dataset is walked.
OFCondition Load(DcmFileFormat& file, const std::string& path)
{
  return file.loadFile(OFFilename(path.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect);
}

// Group and element numbers have 16 bits, so at most four digits and the end mark go into the
// buffer. Leading zeros are not written: 0x0010 gives "10".
std::string Hex(unsigned value)
{
  char text[8];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Every element but the contours themselves, the referenced instances and the
// item markers, depth first through the sequences.
std::vector<std::string> ListElements(DcmDataset* dataset)
{
  std::vector<std::string> lines;
  DcmStack stack;
  while (dataset->nextObject(stack, OFTrue).good()) {
    auto* object = stack.top();
    // Skipping an object does not skip what is inside it: the walk still descends, so a Frame of
    // Reference UID nested in a group 3006 sequence is listed.
    const DcmTag& tag = object->getTag();
    if (tag.getGroup() == 0x3006 || tag == DCM_ReferencedSOPClassUID || tag == DCM_ReferencedSOPInstanceUID ||
        tag == DCM_Item)
      continue;
    std::string value;
    // Only the first value of an element is asked for. An object without a text value, such as a
    // sequence, is listed with nothing after the equals sign.
    if (auto* element = dynamic_cast<DcmElement*>(object)) {
      OFString text;
      if (element->getOFString(text, 0, OFTrue).good())
        value = text.c_str();
    }
    // A tag of its own, because getTagName stores the name it looks up and so cannot be called on
    // the const one.
    DcmTag named(tag.getGroup(), tag.getElement());
    lines.push_back("(" + Hex(tag.getGroup()) + "," + Hex(tag.getElement()) + ") " + named.getTagName() + " = " +
                    value);
  }
  return lines;
}

}  // namespace

// `error` is written only when loading fails. A readable file without a SOP Class UID gives false
// and leaves `error` as it was.
bool IsRtStructureSetHere(const std::string& path, std::string& error)
{
  DcmFileFormat file;
  const OFCondition status = Load(file, path);
  if (status.bad()) {
    error = status.text();
    return false;
  }
  OFString sopClass;
  if (file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).bad())
    return false;
  return sopClass == kRtStructureSetStorage;
}

// Joins two sequences by ROI number: one gives the names, the other the contours, and both write
// to the same entry of set.rois. Frames and contours are added to what `set` already holds, so it
// should come in empty. Absent sequences are no failure; only a file that cannot be loaded gives
// false.
bool ReadRtStructureSetHere(const std::string& path, RtStructureSet& set, std::string& error)
{
  DcmFileFormat file;
  const OFCondition status = Load(file, path);
  if (status.bad()) {
    error = status.text();
    return false;
  }
  DcmDataset* dataset = file.getDataset();
  set.listing = ListElements(dataset);

  // UIDs may be padded to an even length. Without the padding, the same UID read from two places
  // compares equal and is kept once, and MatchRtFrame can compare it exactly.
  auto addFrame = [&set](const OFString& uid) {
    std::string text = uid.c_str();
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
      text.pop_back();
    if (!text.empty() && std::find(set.frames.begin(), set.frames.end(), text) == set.frames.end())
      set.frames.push_back(text);
  };
  DcmSequenceOfItems* referenced = nullptr;
  if (dataset->findAndGetSequence(DCM_ReferencedFrameOfReferenceSequence, referenced).good() && referenced != nullptr)
    for (unsigned long i = 0; i < referenced->card(); ++i) {
      OFString uid;
      if (referenced->getItem(i)->findAndGetOFString(DCM_FrameOfReferenceUID, uid).good())
        addFrame(uid);
    }
  DcmSequenceOfItems* rois = nullptr;
  if (dataset->findAndGetSequence(DCM_StructureSetROISequence, rois).good() && rois != nullptr) {
    for (unsigned long i = 0; i < rois->card(); ++i) {
      DcmItem* item = rois->getItem(i);
      Sint32 number = 0;
      OFString name, frame;
      if (item->findAndGetOFString(DCM_ReferencedFrameOfReferenceUID, frame).good())
        addFrame(frame);
      // A missing name leaves an empty one and the ROI is still entered; an item without an ROI
      // number enters none, though its frame has been noted.
      item->findAndGetOFString(DCM_ROIName, name);
      if (item->findAndGetSint32(DCM_ROINumber, number).good())
        set.rois[number].name = name.c_str();
    }
  }
  DcmSequenceOfItems* contours = nullptr;
  if (dataset->findAndGetSequence(DCM_ROIContourSequence, contours).good() && contours != nullptr) {
    // Set as soon as the sequence exists, even with no items, so a caller can tell an absent
    // sequence from an empty one.
    set.hasContourSequence = true;
    for (unsigned long i = 0; i < contours->card(); ++i) {
      DcmItem* item = contours->getItem(i);
      Sint32 number = 0;
      item->findAndGetSint32(DCM_ReferencedROINumber, number);
      // Creates a nameless entry when the contours refer to a number that the ROI list did not
      // give.
      RtRoi& roi = set.rois[number];
      DcmSequenceOfItems* sequence = nullptr;
      if (item->findAndGetSequence(DCM_ContourSequence, sequence).good() && sequence != nullptr)
        for (unsigned long j = 0; j < sequence->card(); ++j) {
          OFString data;
          // The array form returns all values joined with backslashes, as parseContourData splits
          // them; the plain form would give the first number only.
          sequence->getItem(j)->findAndGetOFStringArray(DCM_ContourData, data);
          roi.contours.push_back(data.c_str());
        }
    }
  }
  return true;
}

// The values are taken in threes: "1\2\3\4\5\6\7" gives the points (1,2,3) and (4,5,6), and the 7
// is dropped. One piece from which ReadDecimal uses no character discards the whole contour, since
// leaving out a single value would shift every later coordinate to another axis.
std::vector<Point3D> parseContourData(const std::string& contourData, bool& ok)
{
  ok = true;
  std::vector<double> values;
  for (const std::string& piece : split(contourData, '\\')) {
    size_t used = 0;
    const double v = ReadDecimal(piece, used);
    if (used == 0) {
      ok = false;
      return {};
    }
    values.push_back(v);
  }
  std::vector<Point3D> points;
  // Written as i + 2 < size because size - 2 would wrap round to a huge number for fewer than two
  // values.
  for (size_t i = 0; i + 2 < values.size(); i += 3)
    points.push_back({values[i], values[i + 1], values[i + 2]});
  return points;
}

namespace {

// Columns and rows of a slice, both ends included.
struct SliceWindow {
  // A direction with no voxels has last = first - 1, so last - first + 1 is its count in every
  // case.
  long first[2], last[2];
};

// The voxels of slice k whose centres can lie inside a contour with the given
// x and y coordinates: the contour's bounding box taken back into the slice's
// index plane, a voxel wider on each side against rounding, cropped to the
// image. The whole slice when the slice's axes do not span the x-y plane.
SliceWindow ContourWindow(const itk::ImageBase<3>* mask, long k, const std::vector<float>& xs,
                          const std::vector<float>& ys)
{
  const auto region = mask->GetLargestPossibleRegion();
  SliceWindow whole;
  for (int a = 0; a < 2; ++a) {
    whole.first[a] = region.GetIndex(a);
    whole.last[a] = region.GetIndex(a) + static_cast<long>(region.GetSize(a)) - 1;
  }
  // One NaN or infinite coordinate would make the bounding box meaningless, so such a contour gets
  // the whole slice to test.
  const auto finite = [](float value) { return std::isfinite(value); };
  if (xs.empty() || !std::all_of(xs.begin(), xs.end(), finite) || !std::all_of(ys.begin(), ys.end(), finite))
    return whole;
  // The voxel centres of the slice as an affine map of (i, j): origin + i * ci + j * cj.
  itk::Point<double, 3> origin, alongI, alongJ;
  // Three probe points are enough, as the index-to-space map is affine. Index 0 serves even if the
  // region starts elsewhere: the result is an absolute index, compared with the region's own
  // bounds below.
  mask->TransformIndexToPhysicalPoint(itk::Index<3>{{0, 0, k}}, origin);
  mask->TransformIndexToPhysicalPoint(itk::Index<3>{{1, 0, k}}, alongI);
  mask->TransformIndexToPhysicalPoint(itk::Index<3>{{0, 1, k}}, alongJ);
  const double ci[2] = {alongI[0] - origin[0], alongI[1] - origin[1]};
  const double cj[2] = {alongJ[0] - origin[0], alongJ[1] - origin[1]};
  // det over scale is the sine of the angle between the two axes as seen in the x-y plane, so the
  // test does not depend on voxel size. When an axis runs along z, both are 0 and the map cannot
  // be inverted. The negated comparison also catches NaN.
  const double det = ci[0] * cj[1] - ci[1] * cj[0];
  const double scale = std::hypot(ci[0], ci[1]) * std::hypot(cj[0], cj[1]);
  if (!(std::fabs(det) > 1e-9 * scale))
    return whole;
  const float xLow = *std::min_element(xs.begin(), xs.end()), xHigh = *std::max_element(xs.begin(), xs.end());
  const float yLow = *std::min_element(ys.begin(), ys.end()), yHigh = *std::max_element(ys.begin(), ys.end());
  double low[2] = {HUGE_VAL, HUGE_VAL}, high[2] = {-HUGE_VAL, -HUGE_VAL};
  // An affine map takes the box to a parallelogram whose extremes lie at its corners, so four
  // points bound it even on a rotated grid. With 2 mm voxels and an origin at x = -100, a contour
  // from -80 to -60 spans the columns 10 to 20 and gets the window 9 to 21.
  for (double x : {static_cast<double>(xLow), static_cast<double>(xHigh)})
    for (double y : {static_cast<double>(yLow), static_cast<double>(yHigh)}) {
      const double dx = x - origin[0], dy = y - origin[1];
      const double ij[2] = {(dx * cj[1] - dy * cj[0]) / det, (ci[0] * dy - ci[1] * dx) / det};
      for (int a = 0; a < 2; ++a) {
        low[a] = std::min(low[a], ij[a]);
        high[a] = std::max(high[a], ij[a]);
      }
    }
  SliceWindow window;
  for (int a = 0; a < 2; ++a) {
    if (!std::isfinite(low[a]) || !std::isfinite(high[a]))
      return whole;
    // Clamped in doubles first: a contour far off the image must not overflow a long.
    const double first = std::max(static_cast<double>(whole.first[a]), std::floor(low[a]) - 1.0);
    const double last = std::min(static_cast<double>(whole.last[a]), std::ceil(high[a]) + 1.0);
    window.first[a] = static_cast<long>(first);
    // A contour wholly beside the image crosses over here: on columns 0 to 99, one spanning 150 to
    // 160 gives first 149 and last 99, which is stored as the empty window 149 to 148.
    window.last[a] = last < first ? window.first[a] - 1 : static_cast<long>(last);
  }
  return window;
}

// The spacing of a structure's contour planes: the least distance between
// two of its distinct planes (a missing contour leaves a wider gap, never a
// narrower one); 0 when all its contours lie in one plane.
template <typename Contour, typename PlaneOf>
double ContourPlaneSpacing(const std::vector<Contour>& contours, PlaneOf planeOf)
{
  constexpr double kSamePlane = 1e-3;  // in slices: contours of one plane
  std::vector<double> planes;
  for (const Contour& c : contours)
    planes.push_back(planeOf(c));
  // Sorted, so that the least distance is found among neighbours alone: the planes 6, 2, 0, 2
  // become 0, 2, 2, 6 with the gaps 2, 0, 4, and the answer is 2. The zero gap is two contours on
  // one plane and does not count.
  std::sort(planes.begin(), planes.end());
  double spacing = 0;
  for (size_t i = 1; i < planes.size(); ++i) {
    const double gap = planes[i] - planes[i - 1];
    if (gap > kSamePlane && (spacing == 0 || gap < spacing))
      spacing = gap;
  }
  return spacing;
}

// Widens a slice's piece to hold the columns and rows low..high, its labels kept in place.
void WidenPiece(RtDrawnPiece& piece, const long low[2], const long high[2])
{
  // The new box is the union of the old one and low..high, ends included: columns 10 to 14 widened
  // by 12 to 20 become first 10, size 11. An empty piece has no box yet and takes low..high as it
  // is. Expects low <= high in both directions.
  long first[2], size[2];
  for (int a = 0; a < 2; ++a) {
    first[a] = piece.labels.empty() ? low[a] : std::min(piece.first[a], low[a]);
    const long last = piece.labels.empty() ? high[a] : std::max(piece.first[a] + piece.size[a] - 1, high[a]);
    size[a] = last - first[a] + 1;
  }
  if (!piece.labels.empty() && first[0] == piece.first[0] && first[1] == piece.first[1] &&
      size[0] == piece.size[0] && size[1] == piece.size[1])
    return;
  // The row length may change, so the old labels cannot stay where they are: each old row is
  // copied to its shifted place in a zeroed buffer.
  std::vector<unsigned char> labels(static_cast<size_t>(size[0]) * static_cast<size_t>(size[1]), 0);
  for (long j = 0; j < piece.size[1]; ++j)
    std::copy_n(piece.labels.begin() + j * piece.size[0], piece.size[0],
                labels.begin() + (j + piece.first[1] - first[1]) * size[0] + (piece.first[0] - first[0]));
  piece.labels.swap(labels);
  for (int a = 0; a < 2; ++a) {
    piece.first[a] = first[a];
    piece.size[a] = size[a];
  }
}

}  // namespace

// Works through the ROIs in ascending number, so where two structures overlap the later one's
// label stays. Each contour goes through three steps: find its plane, spread it over the slices of
// its slab, then test voxel centres slice by slice. `pieces` holds at most one entry per slice,
// and is in slice order only after a full run, not when filterabort::Check throws.
RtBurnResult DrawRtStructureSet(const itk::ImageBase<3>* grid, const std::map<long, RtRoi>& rois,
                                std::vector<RtDrawnPiece>& pieces)
{
  using Mask = itk::ImageBase<3>;
  RtBurnResult result;
  pieces.clear();
  const Mask::RegionType region = grid->GetLargestPossibleRegion();
  const long zFirst = region.GetIndex(2), zLast = zFirst + static_cast<long>(region.GetSize(2)) - 1;
  int label = 0;
  // The share of the work done, told between slices to a scope that may stop it.
  const double perRoi = rois.empty() ? 0.0 : 1.0 / static_cast<double>(rois.size());
  double done = 0;
  // Each drawn slice's place among the pieces, and which voxels of a slice one contour covers.
  std::vector<long> pieceOf(region.GetSize(2), -1);
  std::vector<unsigned char> inside;
  for (const auto& [number, roi] : rois) {
    // Labels are stored as unsigned char, and 256 would wrap to 0, which means nothing drawn.
    if (label == 255) {
      result.lines.push_back("ROI " + std::to_string(number) + " = " + roi.name +
                             " skipped: a mask holds at most 255 labels");
      continue;
    }
    // A label is used up even if no contour of the ROI can be drawn, so the numbering follows the
    // ROI list alone: ROIs 3, 7 and 12 get the labels 1, 2 and 3.
    ++label;
    result.lines.push_back("Label " + std::to_string(label) + " = " + roi.name);
    // Each contour stands for a slab as thick as the spacing of the
    // structure's contour planes: on an image of finer slices it fills every
    // slice whose centre lies in that slab, not only the one it lies on.
    struct Planar {
      std::vector<float> xs, ys;
      double k = 0;  // the contour's plane, in continuous slice index
    };
    std::vector<Planar> planars;
    // Contours beyond the image's slices are counted and said once for the structure.
    size_t outside = 0;
    for (const std::string& text : roi.contours) {
      bool ok = true;
      const std::vector<Point3D> points = parseContourData(text, ok);
      if (!ok) {
        result.lines.push_back("A contour of " + roi.name + " holds a value that is not a number; skipped");
        continue;
      }
      if (points.empty())
        continue;
      itk::Point<double, 3> last;
      last[0] = points.back().x;
      last[1] = points.back().y;
      last[2] = points.back().z;
      itk::ContinuousIndex<double, 3> continuous;
      grid->TransformPhysicalPointToContinuousIndex(last, continuous);
      // Rounds to the nearest slice, halves upward: 3.4 goes to 3 and 3.5 to 4.
      const long k = static_cast<long>(std::floor(continuous[2] + 0.5));
      // Dropped before the plane spacing is taken, so contours beyond the image have no say in how
      // thick the slabs are.
      if (k < zFirst || k > zLast) {
        ++outside;
        continue;
      }
      Planar planar;
      planar.k = continuous[2];
      for (const Point3D& p : points) {
        planar.xs.push_back(static_cast<float>(p.x));
        planar.ys.push_back(static_cast<float>(p.y));
      }
      planars.push_back(std::move(planar));
    }
    const double slab = ContourPlaneSpacing(planars, [](const Planar& p) { return p.k; });
    for (size_t c = 0; c < planars.size(); ++c) {
      const Planar& planar = planars[c];
      const long nearest = static_cast<long>(std::floor(planar.k + 0.5));
      // The slab [k - slab / 2, k + slab / 2) in slice index units; at least the nearest slice.
      long from = static_cast<long>(std::ceil(planar.k - slab / 2));
      // Half open, so that slabs side by side share no slice: with planes at 4 and 6 the slab is
      // 2, and the contours fill slices 3 to 4 and 5 to 6.
      long to = static_cast<long>(std::ceil(planar.k + slab / 2)) - 1;
      // The nearest slice is forced in because a thin slab may hold no slice centre: with slab 0
      // and k = 4.2 the range starts as 5 to 4 and becomes 4 to 4.
      from = std::max(zFirst, std::min(from, nearest));
      to = std::min(zLast, std::max(to, nearest));
      for (long k = from; k <= to; ++k) {
        // Asked before the slice is touched, so a stop leaves no slice half written by a contour.
        // With four ROIs, the second one halfway through its contours reports 0.25 + 0.25 * 0.5 =
        // 0.375.
        filterabort::Check(done + perRoi * static_cast<double>(c) / static_cast<double>(planars.size()));
        const SliceWindow window = ContourWindow(grid, k, planar.xs, planar.ys);
        const long columns = window.last[0] - window.first[0] + 1, rows = window.last[1] - window.first[1] + 1;
        if (columns <= 0 || rows <= 0)
          continue;
        // The covered voxels are marked first and written later, because the box the piece must
        // hold is known only after the whole window has been tested.
        inside.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
        // The box of the voxels the contour covers on this slice.
        long low[2] = {window.last[0] + 1, window.last[1] + 1}, high[2] = {window.first[0] - 1, window.first[1] - 1};
        Mask::IndexType index;
        index[2] = k;
        for (long j = window.first[1]; j <= window.last[1]; ++j)
          for (long i = window.first[0]; i <= window.last[0]; ++i) {
            index[0] = i;
            index[1] = j;
            itk::Point<double, 3> centre;
            grid->TransformIndexToPhysicalPoint(index, centre);
            // Only x and y are compared; the contour's z has already done its work in choosing the
            // slices.
            if (pnpoly(static_cast<int>(planar.xs.size()), planar.xs, planar.ys, static_cast<float>(centre[0]),
                       static_cast<float>(centre[1]))) {
              inside[(j - window.first[1]) * columns + (i - window.first[0])] = 1;
              low[0] = std::min(low[0], i);
              low[1] = std::min(low[1], j);
              high[0] = std::max(high[0], i);
              high[1] = std::max(high[1], j);
            }
          }
        // low starts past the window and high before it, so they are still crossed if no voxel was
        // covered. Such a contour creates no piece.
        if (low[0] > high[0])
          continue;
        // A position in `pieces` rather than a pointer, since adding a piece can move the others
        // in memory.
        long& place = pieceOf[k - zFirst];
        if (place < 0) {
          place = static_cast<long>(pieces.size());
          pieces.emplace_back();
          pieces.back().k = k;
        }
        RtDrawnPiece& piece = pieces[place];
        WidenPiece(piece, low, high);
        // Only covered voxels are written, which keeps other labels within the box. Contours of
        // one structure add up: one drawn inside another leaves no hole.
        for (long j = low[1]; j <= high[1]; ++j)
          for (long i = low[0]; i <= high[0]; ++i)
            if (inside[(j - window.first[1]) * columns + (i - window.first[0])] != 0)
              piece.labels[(j - piece.first[1]) * piece.size[0] + (i - piece.first[0])] =
                  static_cast<unsigned char>(label);
      }
    }
    if (outside == 1)
      result.lines.push_back("1 contour of " + roi.name + " lies outside the image; skipped");
    else if (outside > 1)
      result.lines.push_back(std::to_string(outside) + " contours of " + roi.name +
                             " lie outside the image; skipped");
    result.highestLabel = label;
    done += perRoi;
  }
  std::sort(pieces.begin(), pieces.end(), [](const RtDrawnPiece& a, const RtDrawnPiece& b) { return a.k < b.k; });
  return result;
}

// Works in any order of pieces, as no two from one drawing share a slice; a stopped, unsorted
// drawing can therefore be laid too.
void LayRtDrawing(const std::vector<RtDrawnPiece>& pieces, itk::Image<unsigned char, 3>* mask)
{
  // The buffered region, not the largest possible one, since offsets from the buffer pointer count
  // from its start.
  const auto region = mask->GetBufferedRegion();
  const long x0 = region.GetIndex(0), y0 = region.GetIndex(1), z0 = region.GetIndex(2);
  const long nx = static_cast<long>(region.GetSize(0)), ny = static_cast<long>(region.GetSize(1)),
             nz = static_cast<long>(region.GetSize(2));
  unsigned char* buffer = mask->GetBufferPointer();
  for (const RtDrawnPiece& piece : pieces) {
    if (piece.k < z0 || piece.k >= z0 + nz)
      continue;
    const long iFrom = std::max(piece.first[0], x0), iTo = std::min(piece.first[0] + piece.size[0], x0 + nx);
    for (long j = std::max(piece.first[1], y0); j < std::min(piece.first[1] + piece.size[1], y0 + ny); ++j) {
      // Both row pointers are shifted so that the image column i indexes them directly. For a
      // piece starting at column 10 with 5 columns, column 12 of its third row is label 2 * 5 + 2
      // = 12.
      const unsigned char* from = piece.labels.data() + (j - piece.first[1]) * piece.size[0] - piece.first[0];
      unsigned char* row = buffer + ((piece.k - z0) * ny + (j - y0)) * nx - x0;
      for (long i = iFrom; i < iTo; ++i)
        if (from[i] != 0)
          row[i] = from[i];
    }
  }
  // Writing through the raw pointer leaves ITK's time stamp unchanged; without this call, filters
  // fed by the mask could keep their old output.
  mask->Modified();
}

RtBurnResult BurnRtStructureSet(itk::Image<unsigned char, 3>* mask, const std::map<long, RtRoi>& rois)
{
  std::vector<RtDrawnPiece> pieces;
  RtBurnResult result;
  try {
    result = DrawRtStructureSet(mask, rois, pieces);
  } catch (const itk::ProcessAborted&) {
    // A stopped drawing still reaches the mask as far as it got. The exception is passed on, so
    // the caller gets no result lines but learns of the stop.
    LayRtDrawing(pieces, mask);
    throw;
  }
  LayRtDrawing(pieces, mask);
  return result;
}


// The image is checked first, so when both sides lack a frame the question speaks of the image.
// One equal UID among several in the set is enough for Same, which leaves `text` empty.
RtFrameMatch MatchRtFrame(const std::string& imageFrame, const std::vector<std::string>& setFrames, std::string& text)
{
  text.clear();
  if (imageFrame.empty()) {
    text = "The image shown has no DICOM Frame of Reference, so nothing tells whether the structure set belongs to "
           "it. Draw the structures anyway?";
    return RtFrameMatch::Unknown;
  }
  if (setFrames.empty()) {
    text = "The structure set names no Frame of Reference, so nothing tells whether it belongs to the image shown "
           "(Frame of Reference " + imageFrame + "). Draw the structures anyway?";
    return RtFrameMatch::Unknown;
  }
  if (std::find(setFrames.begin(), setFrames.end(), imageFrame) != setFrames.end())
    return RtFrameMatch::Same;
  std::string named;
  for (const std::string& uid : setFrames)
    named += (named.empty() ? "" : ", ") + uid;
  text = "The structure set lies in the Frame of Reference " + named + ", the image shown in " + imageFrame +
         ": its structures would be drawn in the wrong place, so none were drawn.";
  return RtFrameMatch::Different;
}

namespace {

const ChildReader kStructureReader{"DICOM reader", "the structure set"};

void ProbeJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  std::string error;
  bool is = false;
  // The toolkit throws on some damaged files: such a file is no structure
  // set, and the sentence says why it could not be read.
  try {
    is = IsRtStructureSetHere(path, error);
  } catch (const std::exception& e) {
    error = DamagedFileText("DICOM", e.what());
  }
  // The answer and then the error text, in the order IsRtStructureSet takes them.
  out.Value<char>(is ? 1 : 0);
  out.Text(error);
}

void ReadJob(RequestArgs& args, ChildStream& out, SharedBlock&, std::atomic<long>& progress)
{
  const std::string path = args.Text();
  progress = 0;
  RtStructureSet set;
  std::string error;
  bool read = false;
  try {
    read = ReadRtStructureSetHere(path, set, error);
  } catch (const std::exception& e) {
    // An exception can leave the set half filled; it is emptied so that no partial structures are
    // sent. The message keeps its full shape, with counts of 0.
    set = RtStructureSet();
    error = DamagedFileText("DICOM", e.what());
  }
  out.Value<char>(read ? 1 : 0);
  out.Text(error);
  // Each list is preceded by its count, which tells the receiver how many entries to take. Numbers
  // travel in fixed widths, as the size of a long differs between platforms.
  out.Value<uint64_t>(set.rois.size());
  for (const auto& [number, roi] : set.rois) {
    out.Value<int64_t>(number);
    out.Text(roi.name);
    out.Value<uint64_t>(roi.contours.size());
    for (const std::string& contour : roi.contours)
      out.Text(contour);
  }
  for (const std::vector<std::string>* texts : {&set.listing, &set.frames}) {
    out.Value<uint64_t>(texts->size());
    for (const std::string& text : *texts)
      out.Text(text);
  }
  out.Value<char>(set.hasContourSequence ? 1 : 0);
}

// Takes what ReadJob writes for a list: a count, then that many texts. False as soon as the stream
// yields less; the texts received by then stay in `texts`.
bool ReceiveTexts(ParentStream& in, std::vector<std::string>& texts)
{
  uint64_t count = 0;
  if (!in.Value(count))
    return false;
  for (uint64_t i = 0; i < count; ++i) {
    std::string text;
    if (!in.Text(text))
      return false;
    texts.push_back(std::move(text));
  }
  return true;
}

}  // namespace

bool IsRtStructureSet(const std::string& path, std::string& error, ChildFailure* failure)
{
  char is = 0;
  ReaderRequest request("rt-struct-probe");
  request.Text(path);
  ChildFailure failed;
  // `read` says whether the exchange worked, `is` what the reader found. A file that the reader
  // could not load still counts as a good exchange, with the reason in `error`.
  const bool read = RunInReader(request, nullptr, [&](ParentStream& in) { return in.Value(is) && in.Text(error); },
                                {path}, kStructureReader, failed);
  if (failure != nullptr)
    *failure = failed;
  if (!read) {
    error = failed.text;
    return false;
  }
  return is == 1;
}

bool ReadRtStructureSet(const std::string& path, RtStructureSet& set, std::string& error)
{
  char read = 0;
  // Mirrors ReadJob field by field: the flag, the error, the ROIs, the listing, the frames, the
  // contour flag. A change to one side needs the same change in the other.
  auto collect = [&](ParentStream& in) {
    uint64_t rois = 0;
    if (!in.Value(read) || !in.Text(error) || !in.Value(rois))
      return false;
    for (uint64_t i = 0; i < rois; ++i) {
      int64_t number = 0;
      RtRoi roi;
      if (!in.Value(number) || !in.Text(roi.name) || !ReceiveTexts(in, roi.contours))
        return false;
      set.rois[static_cast<long>(number)] = std::move(roi);
    }
    char contours = 0;
    if (!ReceiveTexts(in, set.listing) || !ReceiveTexts(in, set.frames) || !in.Value(contours))
      return false;
    set.hasContourSequence = contours == 1;
    return true;
  };
  ReaderRequest request("rt-struct");
  request.Text(path);
  ChildFailure failure;
  if (!RunInReader(request, nullptr, collect, {path}, kStructureReader, failure)) {
    // `collect` may have stored some ROIs before the exchange broke off, so the set is emptied and
    // the caller never sees part of one.
    set = RtStructureSet();
    error = failure.text;
    return false;
  }
  return read == 1;
}

// These names must match the ones given to ReaderRequest above, which is how a request finds its
// job.
std::vector<ReaderJobEntry> RtStructureReaderJobs()
{
  return {{"rt-struct-probe", &ProbeJob}, {"rt-struct", &ReadJob}};
}
