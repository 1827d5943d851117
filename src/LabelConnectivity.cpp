#include "LabelConnectivity.h"

#include "FilterAbort.h"
#include "LabelSurface.h"
#include "MeasurePanel.h"
#include "MeshProcessing.h"
#include "Messages.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkConnectedComponentImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkRegionOfInterestImageFilter.h>


#include <wx/textctrl.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

namespace {

using MaskType = itk::Image<unsigned char, 3>;

int CountComponents(MaskType* binary)
{
  using Components = itk::ConnectedComponentImageFilter<MaskType, itk::Image<unsigned int, 3>>;
  auto components = Components::New();
  components->SetInput(binary);
  filterabort::Watch(components);
  components->Update();
  return static_cast<int>(components->GetObjectCount());
}

// The label's voxels of `binary` (1) padded by one voxel of background on
// every side, as one flat array with x fastest.
struct PaddedBinary {
  long n[3] = {0, 0, 0};
  std::vector<unsigned char> v;
  std::size_t Index(long x, long y, long z) const { return static_cast<std::size_t>(x + n[0] * (y + n[1] * z)); }
};

PaddedBinary Padded(const MaskType* binary)
{
  PaddedBinary out;
  const auto size = binary->GetLargestPossibleRegion().GetSize();
  for (int a = 0; a < 3; ++a)
    out.n[a] = static_cast<long>(size[a]) + 2;
  out.v.assign(static_cast<std::size_t>(out.n[0] * out.n[1] * out.n[2]), 0);
  const unsigned char* in = binary->GetBufferPointer();
  for (long z = 0; z < static_cast<long>(size[2]); ++z)
    for (long y = 0; y < static_cast<long>(size[1]); ++y)
      for (long x = 0; x < static_cast<long>(size[0]); ++x)
        out.v[out.Index(x + 1, y + 1, z + 1)] = *in++ != 0 ? 1 : 0;
  return out;
}

// Fills the background that does not reach the padding through background
// voxels sharing a face, an edge or a corner: the cavities that the label's
// face-connected voxels enclose.
void FillCavities(PaddedBinary& b)
{
  std::vector<unsigned char> reached(b.v.size(), 0);
  std::vector<std::size_t> stack;
  stack.push_back(0);  // a corner of the padding
  reached[0] = 1;
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    const long x = static_cast<long>(i % static_cast<std::size_t>(b.n[0]));
    const long y = static_cast<long>((i / static_cast<std::size_t>(b.n[0])) % static_cast<std::size_t>(b.n[1]));
    const long z = static_cast<long>(i / static_cast<std::size_t>(b.n[0] * b.n[1]));
    for (long dz = -1; dz <= 1; ++dz)
      for (long dy = -1; dy <= 1; ++dy)
        for (long dx = -1; dx <= 1; ++dx) {
          const long u = x + dx, w = y + dy, t = z + dz;
          if (u < 0 || w < 0 || t < 0 || u >= b.n[0] || w >= b.n[1] || t >= b.n[2])
            continue;
          const std::size_t j = b.Index(u, w, t);
          if (b.v[j] == 0 && reached[j] == 0) {
            reached[j] = 1;
            stack.push_back(j);
          }
        }
  }
  for (std::size_t i = 0; i < b.v.size(); ++i)
    if (b.v[i] == 0 && reached[i] == 0)
      b.v[i] = 1;
}

// Euler characteristic of the label's voxels joined through their faces:
// that of the cubical complex on the voxel centres, with a vertex for every
// voxel, an edge for every two face neighbours, a square for every 2 x 2
// voxels of a plane and a cube for every 2 x 2 x 2 voxels, V - E + F - C.
std::int64_t EulerOfVoxels(const PaddedBinary& b)
{
  std::int64_t vertices = 0, edges = 0, squares = 0, cubes = 0;
  const std::size_t sx = 1, sy = static_cast<std::size_t>(b.n[0]), sz = static_cast<std::size_t>(b.n[0] * b.n[1]);
  // The padding is background, so every cell is counted from its lowest voxel.
  for (long z = 0; z + 1 < b.n[2]; ++z) {
    filterabort::Check(static_cast<double>(z) / static_cast<double>(b.n[2]));
    for (long y = 0; y + 1 < b.n[1]; ++y)
      for (long x = 0; x + 1 < b.n[0]; ++x) {
        const std::size_t i = b.Index(x, y, z);
        if (b.v[i] == 0)
          continue;
        const bool px = b.v[i + sx] != 0, py = b.v[i + sy] != 0, pz = b.v[i + sz] != 0;
        const bool pxy = b.v[i + sx + sy] != 0, pxz = b.v[i + sx + sz] != 0, pyz = b.v[i + sy + sz] != 0;
        const bool pxyz = b.v[i + sx + sy + sz] != 0;
        ++vertices;
        edges += px + py + pz;
        squares += (px && py && pxy) + (px && pz && pxz) + (py && pz && pyz);
        cubes += px && py && pz && pxy && pxz && pyz && pxyz;
      }
  }
  return vertices - edges + squares - cubes;
}

MaskType::Pointer ImageOf(const PaddedBinary& b, const MaskType* like)
{
  auto image = MaskType::New();
  MaskType::RegionType region;
  region.SetSize({{static_cast<unsigned long>(b.n[0]), static_cast<unsigned long>(b.n[1]), static_cast<unsigned long>(b.n[2])}});
  image->SetRegions(region);
  image->SetSpacing(like->GetSpacing());
  image->Allocate();
  std::copy(b.v.begin(), b.v.end(), image->GetBufferPointer());
  return image;
}

}  // namespace

LabelConnectivityCounts CountLabelConnectivity(const MaskType* mask, int label)
{
  LabelConnectivityCounts counts;
  if (mask == nullptr)
    return counts;
  const unsigned char value = static_cast<unsigned char>(label & 0xff);
  // Filling, Euler number and component counts come out the same on the
  // label's region as on the whole image: everything outside it is
  // background joined to the border.
  const itk::ImageRegion<3> box = LabelRegion(mask, value);
  if (box.GetNumberOfPixels() == 0)
    return counts;

  auto roi = itk::RegionOfInterestImageFilter<MaskType, MaskType>::New();
  roi->SetInput(mask);
  roi->SetRegionOfInterest(box);

  auto threshold = itk::BinaryThresholdImageFilter<MaskType, MaskType>::New();
  threshold->SetInput(roi->GetOutput());
  threshold->SetLowerThreshold(value);
  threshold->SetUpperThreshold(value);
  threshold->SetInsideValue(1);
  threshold->SetOutsideValue(0);
  filterabort::Watch(threshold);
  threshold->Update();
  MaskType::Pointer binary = threshold->GetOutput();
  binary->DisconnectPipeline();

  // The label's pieces join through faces, the background through faces,
  // edges and corners: the pair of connectivities under which the voxels'
  // Euler number counts pieces, tunnels and cavities exactly. The grid's
  // border closes the label as if the image went on empty.
  PaddedBinary filled = Padded(binary);
  FillCavities(filled);
  const std::int64_t euler = EulerOfVoxels(filled);
  counts.euler = static_cast<int>(2 * euler);  // that of the filled label's closed surface
  counts.components = CountComponents(binary);
  // A piece inside an enclosed cavity of another has no surface of its own
  // after filling; counting pieces after filling keeps it out of the handles.
  counts.filledComponents = CountComponents(ImageOf(filled, binary));
  counts.handles = static_cast<int>(counts.filledComponents - euler);
  return counts;
}

int MeasurePanel::GetConnectivity(itk::Image<unsigned char, 3>* mask, int label)
{
  std::unique_ptr<wxStreamToRichTextRedirector> redirect;
  if (logTarget != nullptr)
    redirect = std::make_unique<wxStreamToRichTextRedirector>(logTarget, std::cout);
  const auto counts = CountLabelConnectivity(mask, label);
  handleCount = counts.handles;
  eulerCharacteristic = counts.euler;
  return counts.handles;
}

void MeasurePanel::MeasureConnectivity(itk::Image<unsigned char, 3>* mask, int label, wxString& report)
{
  std::unique_ptr<wxStreamToRichTextRedirector> redirect;
  if (logTarget != nullptr)
    redirect = std::make_unique<wxStreamToRichTextRedirector>(logTarget, std::cout);
  std::cout << "Calculating Connectivity" << std::endl;
  double tv = 0.0;
  if (mask != nullptr) {
    const auto size = mask->GetLargestPossibleRegion().GetSize();
    const auto spacing = mask->GetSpacing();
    tv = static_cast<double>(size[0] * size[1] * size[2]) * (spacing[0] * spacing[1] * spacing[2]);
  }
  wholeImageVolume = tv;
  // One count serves the handles and the components.
  const auto counts = CountLabelConnectivity(mask, label);
  const int handles = counts.handles;
  handleCount = counts.handles;
  eulerCharacteristic = counts.euler;
  connectivityDensity = tv > 0 ? handles / tv : 0.0;
  const wxString unit = unitText != nullptr ? unitText->GetValue() : wxString("mm");
  report += wxString::Format("Connected components: %d", counts.components) + "<br>";
  report += wxString::Format("Handles: %d", handles) + "<br>";
  report += "Conn.D (#/" + unit + "<sup>3</sup>): " + wxString::Format("%.3e", connectivityDensity) + "<br>";
}
