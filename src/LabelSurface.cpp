#include "LabelSurface.h"

#include "MeshFiles.h"
#include "MeshProcessing.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkImageRegionConstIterator.h>

#include <vtkAppendPolyData.h>
#include <vtkCleanPolyData.h>
#include <vtkDataArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkQuadricDecimation.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using MaskType = itk::Image<unsigned char, 3>;

const std::array<unsigned char, 3> kDefaultMeshColour = {{199, 195, 184}};

namespace {

// The image box: per axis from the centre of the first voxel to that of the last.
struct ImageBox {
  double lower[3];
  double upper[3];
  double spacing[3];
};

ImageBox BoxOf(const MaskType* mask)
{
  ImageBox box{};
  const auto size = mask->GetLargestPossibleRegion().GetSize();
  for (unsigned d = 0; d < 3; ++d) {
    box.lower[d] = mask->GetOrigin()[d];
    box.spacing[d] = mask->GetSpacing()[d];
    box.upper[d] = box.lower[d] + (static_cast<double>(size[d]) - 1.0) * box.spacing[d];
  }
  return box;
}

vtkSmartPointer<vtkPolyData> Clean(vtkPolyData* mesh)
{
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputData(mesh);
  clean->SetTolerance(0.0);
  clean->PieceInvariantOn();
  clean->PointMergingOn();
  clean->Update();
  return clean->GetOutput();
}

// Vertex ids that the smoothing must leave on a face of the box: per axis, those
// pinned to the lower and to the upper face.
struct FaceLists {
  std::array<std::vector<vtkIdType>, 3> low, high;
};

FaceLists PinToBox(vtkPolyData* mesh, const ImageBox& box)
{
  FaceLists lists;
  vtkPoints* points = mesh->GetPoints();
  if (points == nullptr)
    return lists;
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) {
    double p[3];
    points->GetPoint(i, p);
    for (int d = 2; d >= 0; --d) {
      if (p[d] < box.lower[d]) {
        p[d] = box.lower[d];
        lists.low[d].push_back(i);
      } else if (p[d] > box.upper[d]) {
        p[d] = box.upper[d];
        lists.high[d].push_back(i);
      }
    }
    points->SetPoint(i, p);
  }
  points->Modified();
  return lists;
}

void PutBackOnFaces(vtkPolyData* mesh, const FaceLists& lists, const ImageBox& box)
{
  vtkPoints* points = mesh->GetPoints();
  if (points == nullptr)
    return;
  const vtkIdType n = points->GetNumberOfPoints();
  for (int d = 0; d < 3; ++d) {
    for (vtkIdType id : lists.low[d]) {
      if (id >= n)
        continue;
      double p[3];
      points->GetPoint(id, p);
      p[d] = box.lower[d];
      points->SetPoint(id, p);
    }
    for (vtkIdType id : lists.high[d]) {
      if (id >= n)
        continue;
      double p[3];
      points->GetPoint(id, p);
      p[d] = box.upper[d];
      points->SetPoint(id, p);
    }
  }
  points->Modified();
}

// One pass of the pinned smoothing.
vtkSmartPointer<vtkPolyData> SmoothOnePass(vtkPolyData* mesh, const LabelSurfaceSettings& s, SurfaceFilters* filters)
{
  if (s.windowedSinc) {
    auto sinc = vtkSmartPointer<vtkWindowedSincPolyDataFilter>::New();
    sinc->SetInputData(mesh);
    sinc->SetNumberOfIterations(1);
    sinc->FeatureEdgeSmoothingOn();
    sinc->SetBoundarySmoothing(s.smoothBoundaries);
    sinc->SetFeatureAngle(179);
    sinc->SetPassBand(s.relaxation);
    sinc->NonManifoldSmoothingOn();
    sinc->NormalizeCoordinatesOn();
    sinc->SetEdgeAngle(180);
    sinc->Update();
    return sinc->GetOutput();
  }
  auto laplace = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  laplace->SetInputData(mesh);
  laplace->SetNumberOfIterations(1);
  laplace->SetRelaxationFactor(s.relaxation);
  laplace->SetBoundarySmoothing(s.smoothBoundaries);
  laplace->FeatureEdgeSmoothingOn();
  laplace->SetEdgeAngle(180);
  laplace->SetFeatureAngle(180);
  laplace->Update();
  if (filters != nullptr)
    filters->smoothing = laplace;
  return laplace->GetOutput();
}

// The unpinned smoothing, whose settings differ per command.
vtkSmartPointer<vtkPolyData> SmoothAll(vtkPolyData* mesh, SurfaceKind kind, const LabelSurfaceSettings& s,
                                       SurfaceFilters* filters)
{
  const int n = s.iterations;
  if (s.windowedSinc) {
    auto sinc = vtkSmartPointer<vtkWindowedSincPolyDataFilter>::New();
    sinc->SetInputData(mesh);
    sinc->NonManifoldSmoothingOn();
    sinc->NormalizeCoordinatesOn();
    if (kind == SurfaceKind::Label) {
      sinc->SetNumberOfIterations(5 * n);
      sinc->SetPassBand(std::pow(10.0, -4.0 * s.relaxation));
      sinc->BoundarySmoothingOn();
      sinc->FeatureEdgeSmoothingOn();
      sinc->SetEdgeAngle(180);
      sinc->SetFeatureAngle(180);
    } else {
      sinc->SetNumberOfIterations(n);
      sinc->FeatureEdgeSmoothingOff();
      sinc->SetBoundarySmoothing(s.smoothBoundaries);
      sinc->SetPassBand(s.relaxation);
      if (kind == SurfaceKind::AllLabels) {
        sinc->SetFeatureAngle(179);
        sinc->SetEdgeAngle(180);
      }
    }
    sinc->Update();
    return sinc->GetOutput();
  }
  auto laplace = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  laplace->SetInputData(mesh);
  laplace->SetNumberOfIterations(n);
  laplace->SetRelaxationFactor(s.relaxation);
  if (kind == SurfaceKind::Label) {
    laplace->BoundarySmoothingOn();
    laplace->FeatureEdgeSmoothingOff();
  } else {
    laplace->SetBoundarySmoothing(s.smoothBoundaries);
    laplace->FeatureEdgeSmoothingOn();
  }
  laplace->SetEdgeAngle(180);
  laplace->SetFeatureAngle(180);
  laplace->Update();
  if (filters != nullptr)
    filters->smoothing = laplace;
  return laplace->GetOutput();
}

vtkSmartPointer<vtkUnsignedCharArray> NewColours(vtkIdType n)
{
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("Colors");
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(n);
  return colours;
}

float SingleLength(const double* v)
{
  return static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

// The value of the voxel nearest to a world point (rounded half up per axis), or -1 outside the mask.
int ValueNear(const MaskType* mask, const double* p)
{
  const auto region = mask->GetLargestPossibleRegion();
  itk::Index<3> index;
  for (unsigned d = 0; d < 3; ++d) {
    const double continuous = (p[d] - mask->GetOrigin()[d]) / mask->GetSpacing()[d];
    index[d] = static_cast<itk::IndexValueType>(std::floor(continuous + 0.5));
  }
  if (!region.IsInside(index))
    return -1;
  return mask->GetPixel(index);
}

// The label under each vertex of the merged surface: searched along the
// vertex normal, then against it, in steps of half the smallest spacing.
void ColourByLabelProbe(vtkPolyData* mesh, const MaskType* labels, const LabelSurfaceSettings& s,
                        vtkLookupTable* labelColours)
{
  vtkSmartPointer<vtkPolyDataNormals> normals = UnsplitPointNormals(mesh);
  normals->Update();
  vtkDataArray* probe = normals->GetOutput()->GetPointData()->GetNormals();

  const vtkIdType n = mesh->GetNumberOfPoints();
  auto colours = NewColours(n);
  const ImageBox box = BoxOf(labels);
  const auto spacing = labels->GetSpacing();
  const float ds = static_cast<float>(std::min({spacing[0], spacing[1], spacing[2]}));
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3];
    mesh->GetPoint(i, p);
    double u[3] = {0, 0, 0};
    if (probe != nullptr && i < probe->GetNumberOfTuples())
      probe->GetTuple(i, u);
    if (s.addBoundary) {
      double border[3] = {0, 0, 0};
      bool onBorder = false;
      for (int d = 0; d < 3; ++d) {
        const double margin = box.spacing[d] / 10.0;
        if (p[d] < box.lower[d] + margin) {
          border[d] = -1;
          onBorder = true;
        }
        if (p[d] > box.upper[d] - margin) {
          border[d] = 1;
          onBorder = true;
        }
      }
      if (onBorder) {
        const float length = SingleLength(border);
        for (int d = 0; d < 3; ++d)
          u[d] = border[d] / length;
      }
    }
    const float length = SingleLength(u);
    if (length > 0)
      for (double& c : u)
        c /= length;
    int label = 0;
    for (int k = 0; k < 100 && label == 0; ++k) {
      const double d = k * 0.5 * ds;
      const double ahead[3] = {p[0] + d * u[0], p[1] + d * u[1], p[2] + d * u[2]};
      const int front = ValueNear(labels, ahead);
      if (front > 0) {
        label = front;
        break;
      }
      const double behind[3] = {p[0] - d * u[0], p[1] - d * u[1], p[2] - d * u[2]};
      const int back = ValueNear(labels, behind);
      if (back > 0)
        label = back;
    }
    const auto colour = LabelSurfaceColour(labelColours, label);
    colours->SetTypedTuple(i, colour.data());
  }
  mesh->GetPointData()->SetScalars(colours);
}

// Vertices on or beyond a face of the box get the face's axis directions as normal.
void SetBorderNormals(vtkPolyData* mesh, const ImageBox& box)
{
  vtkDataArray* normals = mesh->GetPointData()->GetNormals();
  if (normals == nullptr)
    return;
  const vtkIdType n = std::min(mesh->GetNumberOfPoints(), normals->GetNumberOfTuples());
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3];
    mesh->GetPoint(i, p);
    double normal[3] = {0, 0, 0};
    bool onBorder = false;
    for (int d = 0; d < 3; ++d) {
      if (p[d] <= box.lower[d]) {
        normal[d] = -1;
        onBorder = true;
      }
      if (p[d] >= box.upper[d]) {
        normal[d] = 1;
        onBorder = true;
      }
    }
    if (!onBorder)
      continue;
    const float length = SingleLength(normal);
    for (double& c : normal)
      c /= length;
    normals->SetTuple(i, normal);
  }
  normals->Modified();
}

}  // namespace

std::array<unsigned char, 3> LabelSurfaceColour(vtkLookupTable* labelColours, int label)
{
  if (labelColours == nullptr)
    return kDefaultMeshColour;
  double rgba[4] = {0, 0, 0, 1};
  const vtkIdType entries = labelColours->GetNumberOfTableValues();
  if (label >= 0 && label < entries)
    labelColours->GetTableValue(label, rgba);
  std::array<unsigned char, 3> colour{};
  for (int c = 0; c < 3; ++c)
    colour[c] = static_cast<unsigned char>(std::clamp(rgba[c], 0.0, 1.0) * 204);
  return colour;
}

vtkSmartPointer<vtkPolyData> BuildLabelSurface(MeshProcessing& processing, MaskType* meshed, int label,
                                               SurfaceKind kind, const LabelSurfaceSettings& s,
                                               vtkLookupTable* labelColours, SurfaceFilters* filters,
                                               MaskType* labels)
{
  // P1: the raw surface.
  vtkSmartPointer<vtkPolyData> mesh = vtkSmartPointer<vtkPolyData>::New();
  processing.Mesh(meshed, mesh, label, s.addBoundary);
  if (meshed == nullptr || mesh->GetNumberOfPoints() == 0)
    return mesh;

  // P2, P3: clean and orient the cells consistently.
  if (kind != SurfaceKind::AllLabels) {
    mesh = Clean(mesh);
    auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
    normals->SetInputData(mesh);
    normals->ConsistencyOn();
    normals->SplittingOff();
    normals->AutoOrientNormalsOff();
    normals->ComputeCellNormalsOn();
    normals->ComputePointNormalsOn();
    normals->NonManifoldTraversalOn();
    normals->SetFeatureAngle(180);
    normals->Update();
    mesh = normals->GetOutput();
  }

  // P4 to P6: smoothing, with border vertices held on the faces of the image box.
  const ImageBox box = BoxOf(meshed);
  if (s.keepBoundary) {
    // The filters replace their input's points; pin a copy we own.
    auto pinned = vtkSmartPointer<vtkPolyData>::New();
    pinned->DeepCopy(mesh);
    mesh = pinned;
    const FaceLists lists = PinToBox(mesh, box);
    for (int pass = 0; pass < s.iterations; ++pass) {
      mesh = SmoothOnePass(mesh, s, filters);
      PutBackOnFaces(mesh, lists, box);
    }
  } else if (s.iterations > 0) {
    mesh = SmoothAll(mesh, kind, s, filters);
  }

  // P7: decimation.
  if (s.decimate < 1.0f) {
    auto decimation = vtkSmartPointer<vtkQuadricDecimation>::New();
    decimation->SetInputData(mesh);
    decimation->SetTargetReduction(s.decimate);
    decimation->VolumePreservationOn();
    decimation->Update();
    if (filters != nullptr)
      filters->decimation = decimation;
    mesh = decimation->GetOutput();
  }

  // P8: colour.
  const vtkIdType n = mesh->GetNumberOfPoints();
  if (kind == SurfaceKind::Merged && s.maskColour && labels != nullptr) {
    ColourByLabelProbe(mesh, labels, s, labelColours);
  } else {
    const auto colour = s.maskColour ? LabelSurfaceColour(labelColours, label) : kDefaultMeshColour;
    auto colours = NewColours(n);
    for (vtkIdType i = 0; i < n; ++i)
      colours->SetTypedTuple(i, colour.data());
    mesh->GetPointData()->SetScalars(colours);
  }

  // P9, P10: clean again and take the final point normals.
  mesh = Clean(mesh);
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(mesh);
  normals->ConsistencyOn();
  normals->AutoOrientNormalsOn();
  normals->ComputePointNormalsOn();
  normals->ComputeCellNormalsOff();
  normals->NonManifoldTraversalOn();
  if (kind == SurfaceKind::AllLabels) {
    normals->SplittingOn();
  } else {
    normals->SplittingOff();
    normals->SetFeatureAngle(180);
  }
  normals->Update();
  mesh = normals->GetOutput();

  // P11: vertices on the image border get the border's normals.
  if (kind == SurfaceKind::Label && s.addBoundary)
    SetBorderNormals(mesh, box);
  return mesh;
}

bool MaskHasLabel(const MaskType* mask, int label)
{
  if (mask == nullptr || label < 0 || label > 255)
    return false;
  const auto value = static_cast<unsigned char>(label);
  itk::ImageRegionConstIterator<MaskType> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    if (it.Get() == value)
      return true;
  return false;
}

int HighestLabel(const MaskType* mask)
{
  int highest = 0;
  if (mask == nullptr)
    return 0;
  itk::ImageRegionConstIterator<MaskType> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    highest = std::max<int>(highest, it.Get());
  return highest;
}

std::vector<bool> LabelPresence(const MaskType* mask, int highest)
{
  std::vector<bool> present(static_cast<size_t>(std::max(0, highest) + 1), false);
  if (mask == nullptr)
    return present;
  itk::ImageRegionConstIterator<MaskType> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    if (it.Get() <= highest)
      present[it.Get()] = true;
  return present;
}

MaskType::Pointer UnionOfLabels(MaskType* mask)
{
  auto threshold = itk::BinaryThresholdImageFilter<MaskType, MaskType>::New();
  threshold->SetInput(mask);
  threshold->SetLowerThreshold(1);
  threshold->SetUpperThreshold(255);
  threshold->SetInsideValue(1);
  threshold->SetOutsideValue(0);
  threshold->Update();
  MaskType::Pointer result = threshold->GetOutput();
  result->DisconnectPipeline();
  return result;
}

MaskType::Pointer ExtractMaskFrame(itk::Image<unsigned char, 4>* series, int t, std::string& error)
{
  using Series = itk::Image<unsigned char, 4>;
  error.clear();
  if (series == nullptr) {
    error = "no mask series";
    return nullptr;
  }
  auto extract = itk::ExtractImageFilter<Series, MaskType>::New();
  extract->SetInput(series);
  extract->SetDirectionCollapseToSubmatrix();
  Series::RegionType region = series->GetLargestPossibleRegion();
  Series::IndexType index = region.GetIndex();
  Series::SizeType size = region.GetSize();
  index[3] = t;
  size[3] = 0;
  region.SetIndex(index);
  region.SetSize(size);
  try {
    extract->SetExtractionRegion(region);
    extract->Update();
  } catch (const itk::ExceptionObject& e) {
    std::ostringstream text;
    text << e;
    error = text.str();
    return nullptr;
  }
  MaskType::Pointer frame = extract->GetOutput();
  frame->DisconnectPipeline();
  return frame;
}

vtkSmartPointer<vtkPolyData> AppendSurfaces(const std::array<vtkSmartPointer<vtkPolyData>, 256>& slots)
{
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  int inputs = 0;
  for (const auto& slot : slots) {
    if (!slot || slot->GetNumberOfPoints() == 0 || slot->GetNumberOfCells() == 0)
      continue;
    append->AddInputData(slot);
    ++inputs;
  }
  auto shape = vtkSmartPointer<vtkPolyData>::New();
  if (inputs == 0)
    return shape;
  append->Update();
  shape->DeepCopy(append->GetOutput());
  return shape;
}
