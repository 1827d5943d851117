#include "MeshProcessing.h"

#include "ImageConnector.h"
#include "MeshFiles.h"
#include "Messages.h"
#include "Morphometry.h"
#include "VectorCalculus.h"

#include <itkImageRegionConstIteratorWithIndex.h>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkDiscreteMarchingCubes.h>
#include <vtkIdList.h>
#include <vtkMassProperties.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkTriangleFilter.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>

namespace {

std::unique_ptr<wxStreamToRichTextRedirector> Redirect(wxRichTextCtrl* pane)
{
  if (pane == nullptr)
    return nullptr;
  return std::make_unique<wxStreamToRichTextRedirector>(pane, std::cout);
}

// A label's voxel bounding box grown by one voxel, held to the image: the
// part of the mask that can hold the label's surface.
itk::ImageRegion<3> AroundBox(const MeshProcessing::MaskType* mask, const itk::ImageRegion<3>& box)
{
  const auto whole = mask->GetLargestPossibleRegion();
  itk::ImageRegion<3> region;
  if (box.GetNumberOfPixels() == 0) {
    region.SetSize({{0, 0, 0}});
    return region;
  }
  itk::Index<3> low;
  itk::Size<3> size;
  for (unsigned d = 0; d < 3; ++d) {
    const long first = whole.GetIndex(d);
    const long last = first + static_cast<long>(whole.GetSize(d)) - 1;
    low[d] = std::max<long>(first, box.GetIndex(d) - 1);
    const long high = std::min<long>(last, box.GetIndex(d) + static_cast<long>(box.GetSize(d)));
    size[d] = static_cast<itk::SizeValueType>(std::max<long>(0, high - low[d] + 1));
  }
  region.SetIndex(low);
  region.SetSize(size);
  return region;
}

// The part of the mask that can hold surface of `label`. Label 0 (the
// background) needs the whole image. Empty when the label has no voxel.
itk::ImageRegion<3> LabelRegion(const MeshProcessing::MaskType* mask, int label)
{
  const auto whole = mask->GetLargestPossibleRegion();
  if (label == 0)
    return whole;
  const unsigned char value = static_cast<unsigned char>(label);
  itk::Index<3> low, high;
  bool found = false;
  itk::ImageRegionConstIteratorWithIndex<MeshProcessing::MaskType> it(mask, whole);
  for (; !it.IsAtEnd(); ++it) {
    if (it.Get() != value)
      continue;
    const auto idx = it.GetIndex();
    if (!found) {
      low = high = idx;
      found = true;
    }
    for (unsigned d = 0; d < 3; ++d) {
      low[d] = std::min(low[d], idx[d]);
      high[d] = std::max(high[d], idx[d]);
    }
  }
  itk::ImageRegion<3> box;
  if (found) {
    box.SetIndex(low);
    for (unsigned d = 0; d < 3; ++d)
      box.SetSize(d, static_cast<itk::SizeValueType>(high[d] - low[d] + 1));
  }
  return AroundBox(mask, box);
}

// A copy of `region` of the mask with `pad` voxels of background on every side,
// indexed from 0, placed so that every copied voxel keeps its world position.
MeshProcessing::MaskType::Pointer CopyRegion(const MeshProcessing::MaskType* mask,
                                             const itk::ImageRegion<3>& region, int pad)
{
  auto copy = MeshProcessing::MaskType::New();
  itk::ImageRegion<3> target;
  itk::Size<3> size;
  for (unsigned d = 0; d < 3; ++d)
    size[d] = region.GetSize(d) + 2 * pad;
  target.SetSize(size);
  copy->SetRegions(target);
  copy->SetSpacing(mask->GetSpacing());
  copy->SetDirection(mask->GetDirection());
  itk::Point<double, 3> origin;
  itk::Index<3> first = region.GetIndex();
  for (unsigned d = 0; d < 3; ++d)
    first[d] -= pad;
  mask->TransformIndexToPhysicalPoint(first, origin);
  copy->SetOrigin(origin);
  copy->Allocate(true);
  // Row by row: x is the fastest axis of both buffers.
  const auto buffered = mask->GetBufferedRegion();
  const unsigned char* from = mask->GetBufferPointer();
  unsigned char* to = copy->GetBufferPointer();
  const std::size_t length = region.GetSize(0);
  for (itk::SizeValueType z = 0; z < region.GetSize(2); ++z)
    for (itk::SizeValueType y = 0; y < region.GetSize(1); ++y) {
      const auto sy = static_cast<std::size_t>(region.GetIndex(1) - buffered.GetIndex(1)) + y;
      const auto sz = static_cast<std::size_t>(region.GetIndex(2) - buffered.GetIndex(2)) + z;
      const auto sx = static_cast<std::size_t>(region.GetIndex(0) - buffered.GetIndex(0));
      const unsigned char* row = from + (sz * buffered.GetSize(1) + sy) * buffered.GetSize(0) + sx;
      unsigned char* target = to + ((z + pad) * size[1] + y + pad) * size[0] + pad;
      std::copy(row, row + length, target);
    }
  return copy;
}

double Distance(const double* a, const double* b)
{
  return std::sqrt(vtkMath::Distance2BetweenPoints(a, b));
}

}  // namespace

MeshProcessing::MeshProcessing() = default;

void MeshProcessing::Mesh(MaskType* mask, vtkSmartPointer<vtkPolyData> output, int label, bool addBoundary)
{
  if (mask == nullptr || !output)
    return;
  // Only the label's neighbourhood can carry its surface; meshing that part
  // alone gives the same surface at the same world positions.
  MeshRegion(mask, output, label, addBoundary, LabelRegion(mask, label));
}

void MeshProcessing::Mesh(MaskType* mask, vtkSmartPointer<vtkPolyData> output, int label, bool addBoundary,
                          const itk::ImageRegion<3>& labelBox)
{
  if (mask == nullptr || !output)
    return;
  MeshRegion(mask, output, label, addBoundary, label == 0 ? mask->GetLargestPossibleRegion() : AroundBox(mask, labelBox));
}

void MeshProcessing::MeshRegion(MaskType* mask, vtkSmartPointer<vtkPolyData> output, int label, bool addBoundary,
                                const itk::ImageRegion<3>& region)
{
  const auto redirect = Redirect(outputPane);
  if (region.GetNumberOfPixels() == 0) {
    output->Initialize();
    return;
  }
  const auto input = CopyRegion(mask, region, addBoundary ? 1 : 0);
  auto image = WrapITKImage(input.GetPointer());

  auto cubes = vtkSmartPointer<vtkDiscreteMarchingCubes>::New();
  cubes->SetInputData(image);
  cubes->GenerateValues(1, label, label);
  cubes->ComputeNormalsOn();
  cubes->Update();
  output->DeepCopy(cubes->GetOutput());
}

double MeshProcessing::GetSurfaceArea(vtkPolyData* mesh, vtkUnsignedCharArray* /*unused*/, bool byColour,
                                      const unsigned char* colour)
{
  const auto redirect = Redirect(outputPane);
  float sum = 0.0f;
  if (mesh == nullptr || mesh->GetNumberOfCells() == 0)
    return 0.0;
  auto* colours = vtkUnsignedCharArray::SafeDownCast(mesh->GetPointData()->GetArray("Colors"));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  const vtkIdType points = mesh->GetNumberOfPoints();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
    mesh->GetCellPoints(c, ids);
    if (ids->GetNumberOfIds() < 3)
      continue;
    vtkIdType corner[3] = {ids->GetId(0), ids->GetId(1), ids->GetId(2)};
    if (corner[0] >= points || corner[1] >= points || corner[2] >= points)
      continue;
    double p0[3], p1[3], p2[3];
    mesh->GetPoint(corner[0], p0);
    mesh->GetPoint(corner[1], p1);
    mesh->GetPoint(corner[2], p2);
    const double a = Distance(p0, p1), b = Distance(p0, p2), cc = Distance(p1, p2);
    const double s = (a + b + cc) * 0.5;
    const double area = std::sqrt(std::max(0.0, s * (s - a) * (s - b) * (s - cc)));
    if (!byColour) {
      sum = static_cast<float>(sum + area);
      continue;
    }
    // Without colours nothing can match the colour.
    if (colours == nullptr || colours->GetNumberOfComponents() < 3 || colour == nullptr)
      continue;
    int matching = 0;
    for (vtkIdType id : corner) {
      if (id >= colours->GetNumberOfTuples())
        continue;
      if (colours->GetTypedComponent(id, 0) == colour[0] && colours->GetTypedComponent(id, 1) == colour[1] &&
          colours->GetTypedComponent(id, 2) == colour[2])
        ++matching;
    }
    static const double share[4] = {0.0, 0.25, 0.75, 1.0};
    if (matching > 0)
      sum = static_cast<float>(sum + share[matching] * area);
  }
  return sum;
}

void MeshProcessing::GrowSurface(vtkSmartPointer<vtkPolyData> mesh, double distance)
{
  if (!mesh || mesh->GetNumberOfPoints() == 0)
    return;
  const vtkIdType n = mesh->GetNumberOfPoints();
  vtkPoints* points = mesh->GetPoints();
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(mesh);
  // Every point moves along the mean normal of all its faces. Split at the
  // edges of a voxel surface, a point would keep the normal of one face only,
  // and the grown surface (and the structure model index) would be wrong.
  normals->SplittingOff();
  normals->Update();
  vtkDataArray* pointNormals = normals->GetOutput()->GetPointData()->GetNormals();
  if (pointNormals == nullptr || pointNormals->GetNumberOfTuples() < n)
    return;
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3], normal[3];
    points->GetPoint(i, p);
    pointNormals->GetTuple(i, normal);
    for (int d = 0; d < 3; ++d)
      p[d] += distance * normal[d];
    points->SetPoint(i, p);
  }
  points->Modified();
  mesh->Modified();
}

void MeshProcessing::DeletePoints(vtkPolyData* mesh, std::vector<int>* pointIds)
{
  const auto redirect = Redirect(outputPane);
  if (mesh != nullptr && pointIds != nullptr && !pointIds->empty() && mesh->GetNumberOfCells() > 0) {
    // A mesh fresh from a filter has no cell map, which the deletion needs.
    mesh->BuildCells();
    std::vector<vtkIdType> listed(pointIds->begin(), pointIds->end());
    std::sort(listed.begin(), listed.end());
    auto ids = vtkSmartPointer<vtkIdList>::New();
    bool deleted = false;
    for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); ++c) {
      mesh->GetCellPoints(c, ids);
      const vtkIdType corners = std::min<vtkIdType>(3, ids->GetNumberOfIds());
      for (vtkIdType k = 0; k < corners; ++k) {
        if (std::binary_search(listed.begin(), listed.end(), ids->GetId(k))) {
          mesh->DeleteCell(c);
          deleted = true;
          break;
        }
      }
    }
    if (deleted) {
      mesh->RemoveDeletedCells();
      mesh->Modified();
    }
  }
  if (pointIds != nullptr)
    pointIds->clear();
}

LabelShape MeasureLabelShape(vtkPolyData* mesh, const unsigned char colour[3], const MeshProcessing::MaskType* mask,
                             int label)
{
  LabelShape shape;
  if (mesh == nullptr)
    return shape;
  MeshProcessing processing;
  shape.surface = processing.GetSurfaceArea(mesh, nullptr, true, colour);
  shape.totalSurface = processing.GetSurfaceArea(mesh, nullptr, false, colour);
  // The derivative of the surface is taken over a fraction of a voxel: a
  // growth of a whole world unit would pass through thin structures.
  if (mask != nullptr) {
    const auto spacing = mask->GetSpacing();
    shape.growth = 0.25 * std::min({spacing[0], spacing[1], spacing[2]});
    shape.volume = morphometry::MeasureLabelVolumes(mask, label).labelVolume;
  } else {
    vtkNew<vtkTriangleFilter> triangles;
    triangles->SetInputData(mesh);
    vtkNew<vtkMassProperties> mass;
    mass->SetInputConnection(triangles->GetOutputPort());
    mass->Update();
    shape.volume = mass->GetVolume();
    shape.growth = 1e-3 * mesh->GetLength();
  }
  auto grown = vtkSmartPointer<vtkPolyData>::New();
  grown->DeepCopy(mesh);
  processing.GrowSurface(grown, shape.growth);
  shape.grownSurface = processing.GetSurfaceArea(grown, nullptr, true, colour);
  shape.smi = morphometry::StructureModelIndex(shape.surface, shape.grownSurface, shape.growth, shape.volume);
  return shape;
}

vtkSmartPointer<vtkPolyData> MeshProcessing::ConvertITKMeshToVTKPolyData1(ITKMeshType::Pointer mesh)
{
  auto polygons = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  if (mesh) {
    const auto* container = mesh->GetPoints();
    for (auto it = container->Begin(); it != container->End(); ++it) {
      const auto& p = it.Value();
      points->InsertNextPoint(static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]));
    }
    long skipped = 0;
    if (const auto* meshCells = mesh->GetCells()) {
      for (auto it = meshCells->Begin(); it != meshCells->End(); ++it) {
        const auto* cell = it.Value();
        const auto count = cell->GetNumberOfPoints();
        if (count > 3) {
          ++skipped;
          continue;
        }
        std::vector<vtkIdType> ids;
        for (auto id = cell->PointIdsBegin(); id != cell->PointIdsEnd(); ++id)
          ids.push_back(static_cast<vtkIdType>(static_cast<std::uint32_t>(*id)));
        cells->InsertNextCell(static_cast<vtkIdType>(ids.size()), ids.data());
      }
    }
    if (skipped > 0) {
      const auto redirect = Redirect(outputPane);
      std::cout << skipped << " cells of more than three points were left out of the mesh." << std::endl;
    }
  }
  polygons->SetPoints(points);
  polygons->SetPolys(cells);
  return polygons;
}

namespace {

// Every front-side hit of the ray from `origin` along `direction` on a
// triangle of `surface` that lies behind the origin by less than 20 units;
// `hit` is called with the ray parameter t (negative).
template <typename OnHit>
void HitsBehind(vtkPolyData* surface, const double origin[3], const double direction[3], OnHit&& hit)
{
  const VectorCalculus geometry;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  const vtkIdType points = surface->GetNumberOfPoints();
  for (vtkIdType c = 0; c < surface->GetNumberOfCells(); ++c) {
    surface->GetCellPoints(c, ids);
    if (ids->GetNumberOfIds() < 3 || ids->GetId(0) >= points || ids->GetId(1) >= points || ids->GetId(2) >= points)
      continue;
    double c0[3], c1[3], c2[3], t = 0, u = 0, v = 0;
    surface->GetPoint(ids->GetId(0), c0);
    surface->GetPoint(ids->GetId(1), c1);
    surface->GetPoint(ids->GetId(2), c2);
    if (geometry.intersect_triangel(origin, direction, c0, c1, c2, &t, &u, &v) == 1 && std::fabs(t) < 20.0 &&
        t < 0.0)
      hit(t);
  }
}

}  // namespace

void MeshProcessing::collisionCorrection(vtkSmartPointer<vtkPolyData> first, vtkSmartPointer<vtkPolyData> second,
                                         vtkRenderer* /*unused*/, double* correction,
                                         const std::vector<int>& pointIds)
{
  const auto redirect = Redirect(outputPane);
  correction[0] = correction[1] = correction[2] = 0.0;
  if (!first || !second || pointIds.empty())
    return;
  vtkSmartPointer<vtkPolyDataNormals> normals = UnsplitPointNormals(first);
  normals->Update();
  vtkDataArray* pointNormals = normals->GetOutput()->GetPointData()->GetNormals();
  if (pointNormals == nullptr)
    return;
  long hits = 0;
  double sum[3] = {0, 0, 0};
  for (int k : pointIds) {
    if (k < 0 || k >= first->GetNumberOfPoints())
      continue;
    double p[3], n[3];
    first->GetPoint(k, p);
    pointNormals->GetTuple(k, n);
    HitsBehind(second, p, n, [&](double t) {
      ++hits;
      for (int d = 0; d < 3; ++d)
        sum[d] += t * n[d];
    });
  }
  if (hits > 0)
    for (int d = 0; d < 3; ++d)
      correction[d] = -sum[d] / static_cast<double>(hits);
}

void MeshProcessing::collisionCorrectionY(vtkSmartPointer<vtkPolyData> first, vtkSmartPointer<vtkPolyData> second,
                                          vtkRenderer* renderer, double* correction)
{
  const auto redirect = Redirect(outputPane);
  correction[0] = correction[1] = correction[2] = 0.0;
  if (!first || !second)
    return;
  const double direction[3] = {0, 1, 0};
  long hits = 0;
  double sum = 0;
  for (vtkIdType k = 0; k < first->GetNumberOfPoints(); ++k) {
    double p[3];
    first->GetPoint(k, p);
    HitsBehind(second, p, direction, [&](double t) {
      ++hits;
      sum += t;
      auto sphere = vtkSmartPointer<vtkSphereSource>::New();
      sphere->SetCenter(p[0], p[1] + t, p[2]);
      sphere->SetRadius(3.0);
      sphere->SetThetaResolution(32);
      sphere->SetPhiResolution(32);
      auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      mapper->SetInputConnection(sphere->GetOutputPort());
      actor = vtkSmartPointer<vtkActor>::New();
      actor->SetMapper(mapper);
      if (renderer != nullptr)
        renderer->AddActor(actor);
    });
  }
  if (hits > 0)
    correction[1] = -sum / static_cast<double>(hits);
}
