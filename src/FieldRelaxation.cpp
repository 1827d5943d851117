// The ITK composition, inversion and resampling templates of the relaxation
// passes are instantiated here only.

#include "FieldRelaxation.h"

#include "PyramidBMP.h"
#include "Registration.h"
#include "WorkFolder.h"

#include <itkComposeDisplacementFieldsImageFilter.h>
#include <itkCompositeTransform.h>
#include <itkDisplacementFieldTransform.h>
#include <itkIdentityTransform.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkIterativeInverseDisplacementFieldImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkTransformToDisplacementFieldFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace {

using FloatField = DisplacementField2D;
using FloatFieldTransform = itk::DisplacementFieldTransform<float, 2>;

// A field counts as present when its file can be opened for reading.
bool Present(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  return file.good();
}

// Allocate leaves the pixels unset, hence the explicit fill; TrimmedFieldAverage also takes its
// output region from this image.
FloatField::Pointer ZeroField(const SliceGrid& grid)
{
  auto field = FloatField::New();
  field->SetRegions(grid.size);
  field->SetSpacing(grid.spacing);
  field->SetOrigin(grid.origin);
  field->Allocate();
  itk::Vector<float, 2> zero;
  zero.Fill(0.0f);
  field->FillBuffer(zero);
  return field;
}

// The transform refers to the field and does not copy it, so later changes to the field's pixels
// would show through the transform.
FloatFieldTransform::Pointer FloatTransformOf(FloatField* field)
{
  auto transform = FloatFieldTransform::New();
  transform->SetDisplacementField(field);
  return transform;
}

// transform(p) - p at every point of the grid.
FloatField::Pointer SampleOnGrid(itk::Transform<float, 2, 2>* transform, const SliceGrid& grid)
{
  auto sample = itk::TransformToDisplacementFieldFilter<FloatField, float>::New();
  sample->SetTransform(transform);
  sample->SetSize(grid.size);
  sample->SetOutputSpacing(grid.spacing);
  sample->SetOutputOrigin(grid.origin);
  sample->Update();
  FloatField::Pointer field = sample->GetOutput();
  // Detached from the filter, the field can outlive it and serve as input elsewhere without the
  // filter running again.
  field->DisconnectPipeline();
  return field;
}

// The field resampled onto the grid, linearly, zero outside it.
FloatField::Pointer OnGrid(const FloatField* source, const SliceGrid& grid)
{
  // The identity transform makes each grid point look up the source at the same physical place.
  // The vectors are displacements in physical units, so they need no rescaling when the spacing
  // changes.
  auto resample = itk::ResampleImageFilter<FloatField, FloatField, double>::New();
  resample->SetInput(source);
  resample->SetTransform(itk::IdentityTransform<double, 2>::New());
  resample->SetSize(grid.size);
  resample->SetOutputSpacing(grid.spacing);
  resample->SetOutputOrigin(grid.origin);
  itk::Vector<float, 2> zero;
  zero.Fill(0.0f);
  resample->SetDefaultPixelValue(zero);
  resample->Update();
  FloatField::Pointer field = resample->GetOutput();
  field->DisconnectPipeline();
  return field;
}

// Turns an ITK failure into a SectionReadError, whose text RelaxationPass reports as it stands,
// with the path in it.
void WriteField(const FloatField* field, const std::string& path)
{
  auto writer = itk::ImageFileWriter<FloatField>::New();
  writer->SetFileName(path);
  writer->SetInput(field);
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    throw SectionReadError("Cannot write the displacement field " + path + ": " + e.GetDescription());
  }
}

// Slice z of the stack as a picture on the grid.
UpsamplePicture::Pointer SliceOf(const UpsampleColourVolume* stack, long z, const SliceGrid& grid)
{
  // The size comes from the grid and the stack is read without a range check, so the grid must not
  // be larger than the stack's slices.
  auto picture = UpsamplePicture::New();
  picture->SetRegions(grid.size);
  picture->SetSpacing(grid.spacing);
  picture->SetOrigin(grid.origin);
  picture->Allocate();
  const long nx = static_cast<long>(grid.size[0]), ny = static_cast<long>(grid.size[1]);
  for (long y = 0; y < ny; ++y)
    for (long x = 0; x < nx; ++x)
      picture->SetPixel({{x, y}}, stack->GetPixel({{x, y, z}}));
  return picture;
}

void PutSlice(UpsampleColourVolume* stack, long z, const UpsamplePicture* picture)
{
  const auto size = picture->GetLargestPossibleRegion().GetSize();
  for (long y = 0; y < static_cast<long>(size[1]); ++y)
    for (long x = 0; x < static_cast<long>(size[0]); ++x)
      stack->SetPixel({{x, y, z}}, picture->GetPixel({{x, y}}));
}

// One section of a pass.
void RelaxSection(UpsampleColourVolume* stack, int i, int neighbours, const std::string& folder,
                  const SliceGrid& coarse, const SliceGrid& full, float weight, const RelaxationWarp* warp,
                  const std::function<bool()>& stopRequested)
{
  // A section reads committed fields and writes its results under the pass names only. No section
  // therefore sees what another one computed in the same pass, and the order of the sections does
  // not change the fields.
  const int nz = static_cast<int>(stack->GetLargestPossibleRegion().GetSize()[2]);
  std::ostream quiet(nullptr);
  // Through the reader process, one read at a time, from whichever worker.
  auto readField = [&quiet](const std::string& path) { return ReadDisplacementField(path, quiet, false); };

  // The section's committed inverse, or the identity when it has none yet.
  itk::Transform<float, 2, 2>::Pointer inverse;
  FloatField::Pointer inverseField;
  if (Present(InverseSectionFieldPath(folder, i))) {
    inverseField = readField(InverseSectionFieldPath(folder, i));
    inverse = FloatTransformOf(inverseField).GetPointer();
  } else {
    inverse = itk::IdentityTransform<float, 2>::New().GetPointer();
  }

  // Neighbours with a committed field go into the first list, those with just a pair field into
  // the second. The average below treats both alike.
  FieldList throughNeighbour, pairOnly;
  for (int j = 1; j <= neighbours; ++j)
    for (int n : {i + j, i - j}) {
      // For section 1 of 5 with two neighbours a side, n runs through 2, 0, 3 and -1; the last is
      // skipped and three fields remain.
      if (n < 0 || n >= nz)
        continue;
      FloatField::Pointer pair = readField(PairFieldPath(folder, i, n));
      try {
        if (Present(SectionFieldPath(folder, n))) {
          FloatField::Pointer neighbourField = readField(SectionFieldPath(folder, n));
          // The last transform added acts first: inverse, pair, neighbour.
          auto chain = itk::CompositeTransform<float, 2>::New();
          // With constant shifts of -2 for the inverse, 5 for the pair and 1 for the neighbour,
          // the sampled displacement is 4.
          chain->AddTransform(FloatTransformOf(neighbourField));
          chain->AddTransform(FloatTransformOf(pair));
          chain->AddTransform(inverse);
          throughNeighbour.push_back(SampleOnGrid(chain, coarse));
        } else {
          pairOnly.push_back(SampleOnGrid(FloatTransformOf(pair), coarse));
        }
      } catch (const itk::ExceptionObject& e) {
        throw SectionReadError(std::string("Exception detected while generating deformation field : ") +
                               e.GetDescription());
      }
    }

  // With no neighbour in range both lists are empty and the average is zero everywhere, so the
  // section keeps the field it had.
  FloatField::Pointer average = ZeroField(coarse);
  TrimmedFieldAverage(weight, &throughNeighbour, &pairOnly, static_cast<int>(throughNeighbour.size()),
                      static_cast<int>(pairOnly.size()), average);

  // The average is made on the coarse grid to save work; composing, inverting and storing need the
  // stack's own grid.
  FloatField::Pointer field = OnGrid(average, full);

  // In a section without a committed field the increment just computed is the whole field.
  if (Present(SectionFieldPath(folder, i))) {
    FloatField::Pointer committed = readField(SectionFieldPath(folder, i));
    // A field stored on another grid (another origin or size) is brought onto
    // the stack's grid first, so the two fields of the composition match.
    if (committed->GetLargestPossibleRegion().GetSize() != field->GetLargestPossibleRegion().GetSize() ||
        committed->GetOrigin() != field->GetOrigin() || committed->GetSpacing() != field->GetSpacing())
      committed = OnGrid(committed, full);
    // committed acts first: field'(p) = committed(p) + field(p + committed(p)).
    auto compose = itk::ComposeDisplacementFieldsImageFilter<FloatField, FloatField>::New();
    // Where the committed field moves p by 3 and the new field moves p + 3 by 0.5, the result at p
    // is 3.5.
    compose->SetWarpingField(committed);
    compose->SetDisplacementField(field);
    try {
      compose->Update();
    } catch (const itk::ExceptionObject& e) {
      throw SectionReadError(std::string("ExceptionObject caught ! ") + e.GetDescription());
    }
    field = compose->GetOutput();
    field->DisconnectPipeline();
  }

  auto invert = itk::IterativeInverseDisplacementFieldImageFilter<FloatField, FloatField>::New();
  invert->SetInput(field);
  invert->SetNumberOfIterations(25);
  invert->SetNumberOfWorkUnits(8);
  // The inversion is the long part of a section: a stop asked for meanwhile
  // aborts it at its next progress report.
  if (stopRequested)
    invert->AddObserver(itk::ProgressEvent(), [&invert, &stopRequested](const itk::EventObject&) {
      // The abort makes Update throw ProcessAborted, which RelaxationPass reports as a stop. That
      // happens before the two writes below, so a stopped section writes no new pass files. The
      // captured references stay valid because the filter does its work inside this function.
      if (stopRequested())
        invert->AbortGenerateDataOn();
    });
  invert->Update();
  FloatField::Pointer newInverse = invert->GetOutput();
  newInverse->DisconnectPipeline();

  // Kept apart from the committed pair until CommitPassResults renames them; other sections may
  // still have to read the committed files.
  WriteField(field, PassFieldPath(folder, i));
  WriteField(newInverse, PassInverseFieldPath(folder, i));

  if (warp == nullptr)
    return;
  DoubleField2D::Pointer inverseDouble = ToDoubleField(newInverse);
  // A slice taken from the stack already lies on its grid, so the inverse field is enough. A
  // picture read from its file needs the section's own transform as well, added after the field.
  SectionWarpChain chain = {FieldTransformOf(inverseDouble)};
  UpsamplePicture::Pointer source;
  if (warp->fromFile) {
    // Both tables are checked because the indexing below does no range check.
    if (static_cast<size_t>(i) >= warp->sectionFiles.size() || static_cast<size_t>(i) >= warp->sectionTransforms.size())
      throw SectionReadError("The section table lists no picture for section " + std::to_string(i));
    source = ReadPlainSection(warp->sectionFiles[static_cast<size_t>(i)], warp->pixelX, warp->pixelY, quiet);
    chain.push_back(warp->sectionTransforms[static_cast<size_t>(i)].GetPointer());
  } else {
    source = SliceOf(stack, i, full);
  }
  PutSlice(stack, i, WarpSectionThrough(source, chain, full, SectionBackgroundColour(source)));
}

}  // namespace

// Sums the middle values of the fields, each times w, separately for every pixel and component.
// Nothing is divided by the number of values, so w has to carry the normalisation;
// RelaxationWeight supplies it for a pass.
void TrimmedFieldAverage(float w, const FieldList* a, const FieldList* b, int countA, int countB,
                         DisplacementField2D* output)
{
  const int n = countA + countB;
  std::vector<const FloatField*> fields;
  fields.reserve(static_cast<size_t>(std::max(n, 0)));
  // Range-checked before any pixel is written.
  for (int k = 0; k < countA; ++k)
    fields.push_back(a->at(static_cast<size_t>(k)).GetPointer());
  for (int k = 0; k < countB; ++k)
    fields.push_back(b->at(static_cast<size_t>(k)).GetPointer());
  const auto region = output->GetBufferedRegion();
  // Fields are matched by pixel index, not by physical position, and GetPixel does not check its
  // index. Each field must therefore cover the whole output region.
  for (const FloatField* field : fields)
    if (field == nullptr || !field->GetBufferedRegion().IsInside(region))
      throw std::out_of_range("A displacement field does not cover the averaged region");
  // The number dropped at each end, rounded down: 0 for up to 3 fields, 1 for 4 to 7, 2 for 8.
  const int trim = static_cast<int>(n * 0.25);
  std::vector<float> values(fields.size());

  const long startX = region.GetIndex()[0], startY = region.GetIndex()[1];
  const long nx = static_cast<long>(region.GetSize()[0]), ny = static_cast<long>(region.GetSize()[1]);
  for (long y = 0; y < ny; ++y)
    for (long x = 0; x < nx; ++x) {
      const FloatField::IndexType at = {{startX + x, startY + y}};
      itk::Vector<float, 2> result;
      // The two components are sorted independently, so the x and y of a result may come from
      // different fields.
      for (unsigned c = 0; c < 2; ++c) {
        for (size_t k = 0; k < fields.size(); ++k)
          values[k] = fields[k]->GetPixel(at)[c];
        // Without trimming every value is summed, so the sort is left out.
        if (trim > 0) {
          // Insertion sort: equal values keep their order.
          for (size_t k = 1; k < values.size(); ++k) {
            const float v = values[k];
            size_t m = k;
            for (; m > 0 && values[m - 1] > v; --m)
              values[m] = values[m - 1];
            values[m] = v;
          }
        }
        // For the sorted values 1, 2, 3, 10 with w = 0.25, one is dropped at each end and the sum
        // is 0.5 + 0.75 = 1.25; the outlier 10 has no say.
        float sum = 0.0f;
        for (int k = trim; k < n - trim; ++k)
          sum += w * values[static_cast<size_t>(k)];
        result[c] = sum;
      }
      output->SetPixel(at, result);
    }
}

// The target's region decides which pixels are written, and the source may be larger. Each pixel
// is read and written at the same index, so source and target may be the same image.
void ScaledField(float w, const DoubleField2D* source, DoubleField2D* target)
{
  const double weight = w;
  if (source == nullptr || !source->GetBufferedRegion().IsInside(target->GetBufferedRegion()))
    throw std::out_of_range("The scaled field does not cover its target");
  itk::ImageRegionIteratorWithIndex<DoubleField2D> it(target, target->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it)
    it.Set(source->GetPixel(it.GetIndex()) * weight);
}

// Wider neighbourhoods get a coarser grid: under FourEightOrSixteen one neighbour a side gives 4,
// two to four give 8 and five or more give 16. Any other rule starts at 8.
double RelaxationGridSpacing(RelaxationGridRule rule, int neighbours)
{
  if (neighbours > 4)
    return 16.0;
  if (rule == RelaxationGridRule::FourEightOrSixteen && neighbours <= 1)
    return 4.0;
  return 8.0;
}

// Chosen together with the trimming in TrimmedFieldAverage. One neighbour a side gives 2 fields x
// 0.25, and two a side give 4 fields of which 2 are kept x 0.25: both add up to half the mean, a
// half step. Sections near the ends of the stack have fewer fields under the same weight.
float RelaxationWeight(int neighbours, int sectionCount)
{
  // Tested first: with two sections each has a single neighbour, so that one field takes the full
  // half step. This overrides the 0.25 for one neighbour.
  if (sectionCount == 2)
    return 0.5f;
  if (neighbours == 1)
    return 0.25f;
  // The test for 0 avoids a division by zero.
  return neighbours > 0 ? static_cast<float>(1.0 / (2.0 * neighbours)) : 0.0f;
}

SliceGrid RelaxationGrid(const UpsampleColourVolume* stack, RelaxationGridRule rule, int neighbours)
{
  SliceGrid grid = StackSliceGrid(stack, true);
  const double g = RelaxationGridSpacing(rule, neighbours);
  for (unsigned d = 0; d < 2; ++d) {
    // Each axis by its own spacing, so non-square pixels are covered too.
    const float q = static_cast<float>(grid.spacing[d] / g);
    // Rounded up so the coarse grid still reaches the far edge: 1001 pixels of spacing 2 on a grid
    // of 8 give 250.25, hence 251 points. The ratio has to be taken before the spacing is
    // overwritten on the next line.
    grid.size[d] = static_cast<itk::SizeValueType>(std::ceil(static_cast<float>(grid.size[d]) * q));
    grid.spacing[d] = g;
  }
  return grid;
}

std::string PassFieldPath(const std::string& folder, int section)
{
  // The section number makes the name unique, so passes over separate ranges can share one folder:
  // section 12 writes deformationF12tmp.mha.
  return WorkFolderPath(folder) + "deformationF" + std::to_string(section) + "tmp.mha";
}

std::string PassInverseFieldPath(const std::string& folder, int section)
{
  return WorkFolderPath(folder) + "deformationF" + std::to_string(section) + "Inversetmp.mha";
}

// Works through the sections one by one and ends at the first failure or stop. Pass files of the
// sections done by then remain in the folder, and nothing is committed here.
bool RelaxationPass(UpsampleColourVolume* stack, int first, int last, int neighbours, const std::string& folder,
                    RelaxationGridRule rule, const RelaxationWarp* warp, std::string& error,
                    const std::function<bool()>& stopRequested)
{
  error.clear();
  // An empty range is a success, which DeformationWorkerRanges counts on when there are fewer than
  // 8 sections.
  if (first > last)
    return true;
  const int nz = static_cast<int>(stack->GetLargestPossibleRegion().GetSize()[2]);
  if (first < 0 || last >= nz) {
    error = "The sections " + std::to_string(first) + " to " + std::to_string(last) + " are not all in the stack";
    return false;
  }
  // The pass writes its results next to the fields it reads.
  if (UsableWorkFolder(folder).empty()) {
    error = kWorkFolderRefusal;
    return false;
  }
  const SliceGrid coarse = RelaxationGrid(stack, rule, neighbours);
  const SliceGrid full = StackSliceGrid(stack, true);
  // The weight depends on the size of the whole stack, not of this range, so every worker uses the
  // same one.
  const float weight = RelaxationWeight(neighbours, nz);
  auto stopped = [&stopRequested] { return stopRequested && stopRequested(); };
  for (int i = first; i <= last; ++i) {
    if (stopped()) {
      error = kRelaxationStopped;
      return false;
    }
    try {
      // ProcessAborted derives from ExceptionObject and must be caught ahead of it, or a stop
      // would be reported as an error of the section.
      RelaxSection(stack, i, neighbours, folder, coarse, full, weight, warp, stopRequested);
    } catch (const itk::ProcessAborted&) {
      error = kRelaxationStopped;
    } catch (const SectionReadError& e) {
      error = e.what();
    } catch (const itk::ExceptionObject& e) {
      error = "Section " + std::to_string(i) + ": " + e.GetDescription();
    } catch (const std::exception& e) {
      error = "Section " + std::to_string(i) + ": " + e.what();
    }
    if (!error.empty())
      return false;
  }
  return true;
}

namespace {

// Renames the pass results of section i over its committed pair, both or neither.
bool CommitSection(const std::string& folder, int i)
{
  return ReplacePair(PassFieldPath(folder, i), SectionFieldPath(folder, i), PassInverseFieldPath(folder, i),
                     InverseSectionFieldPath(folder, i));
}

}  // namespace

// Meant to follow a pass that has ended for every section, since it replaces the fields the pass
// reads. Returns the sections whose committed pair stayed as it was.
std::vector<int> CommitPassResults(const std::string& folder, int count)
{
  std::vector<int> kept;
  for (int i = 0; i < count; ++i) {
    const std::string field = PassFieldPath(folder, i), inverse = PassInverseFieldPath(folder, i);
    std::error_code failed;
    // Through the error code a query that fails counts as "not there" instead of throwing.
    const bool both = std::filesystem::exists(field, failed) && std::filesystem::exists(inverse, failed);
    if (!both || !CommitSection(folder, i)) {
      kept.push_back(i);
      std::error_code ignored;
      // What is left of an incomplete pair is deleted, so that a later commit cannot take it for a
      // fresh result.
      std::filesystem::remove(field, ignored);
      std::filesystem::remove(inverse, ignored);
    }
  }
  return kept;
}

// Warps each slice through its committed inverse field, so it belongs after CommitPassResults. The
// slices are replaced one at a time: when a section fails, those before it are already warped and
// stay so.
bool ResampleSections(UpsampleColourVolume* stack, const std::string& folder, bool fromFile,
                      const std::vector<std::string>& sectionFiles,
                      const std::vector<itk::Euler2DTransform<double>::Pointer>& sectionTransforms,
                      std::ostream& out, std::string& error, const std::function<void()>& beforeSection)
{
  error.clear();
  out << "Resample" << std::endl;
  // The fields lie in the work folder; without one, the file names would
  // stand at the filesystem root.
  if (folder.empty()) {
    error = kWorkFolderRefusal;
    return false;
  }
  const SliceGrid grid = StackSliceGrid(stack, true);
  const int nz = static_cast<int>(stack->GetLargestPossibleRegion().GetSize()[2]);
  std::ostream quiet(nullptr);
  for (int z = 0; z < nz; ++z) {
    try {
      DoubleField2D::Pointer inverse =
          ToDoubleField(ReadDisplacementField(InverseSectionFieldPath(folder, z), quiet, false));
      SectionWarpChain chain = {FieldTransformOf(inverse)};
      UpsamplePicture::Pointer source;
      if (fromFile) {
        if (static_cast<size_t>(z) >= sectionFiles.size() || static_cast<size_t>(z) >= sectionTransforms.size())
          throw SectionReadError("The section table lists no picture for section " + std::to_string(z));
        const std::string& file = sectionFiles[static_cast<size_t>(z)];
        out << "Reading " << file << std::endl;
        // Called once for each section on either path, just before its pixels are fetched.
        if (beforeSection)
          beforeSection();
        // Only the rectangle that the rigidly moved slice covers.
        const auto* rigid = sectionTransforms[static_cast<size_t>(z)].GetPointer();
        // The far edge lies one spacing past the last pixel's position: 100 pixels of spacing 2
        // from origin 0 reach to 200.
        const double x0 = grid.origin[0], y0 = grid.origin[1];
        const double x1 = x0 + grid.size[0] * grid.spacing[0], y1 = y0 + grid.size[1] * grid.spacing[1];
        double xmin = HUGE_VAL, xmax = -HUGE_VAL, ymin = HUGE_VAL, ymax = -HUGE_VAL;
        // All four corners are needed because a rotation can make any of them the extreme one. A
        // quarter turn about the origin takes the rectangle 0..200 by 0..100 to x from -100 to 0
        // and y from 0 to 200.
        for (double cx : {x0, x1})
          for (double cy : {y0, y1}) {
            itk::Point<double, 2> corner;
            corner[0] = cx;
            corner[1] = cy;
            const auto mapped = rigid->TransformPoint(corner);
            xmin = std::min(xmin, mapped[0]);
            xmax = std::max(xmax, mapped[0]);
            ymin = std::min(ymin, mapped[1]);
            ymax = std::max(ymax, mapped[1]);
          }
        source = UpsamplePicture::New();
        PyramidBMP reader;
        // Position and extent are passed in physical units: the smallest corner first, then width
        // and height.
        if (!reader.ReadBMP(file.c_str(), source, static_cast<float>(grid.spacing[0]),
                            static_cast<float>(grid.spacing[1]), static_cast<float>(xmin),
                            static_cast<float>(ymin), static_cast<float>(std::fabs(xmax - xmin)),
                            static_cast<float>(std::fabs(ymax - ymin))))
          throw SectionReadError("Cannot read the section picture " + file);
        chain.push_back(sectionTransforms[static_cast<size_t>(z)].GetPointer());
      } else {
        if (beforeSection)
          beforeSection();
        source = SliceOf(stack, z, grid);
      }
      PutSlice(stack, z, WarpSectionThrough(source, chain, grid, SectionBackgroundColour(source)));
    } catch (const SectionReadError& e) {
      error = e.what();
    } catch (const itk::ExceptionObject& e) {
      error = "Section " + std::to_string(z) + ": " + e.GetDescription();
    }
    if (!error.empty())
      return false;
  }
  return true;
}

// Text that does not start with a number counts as 0 and gives an empty list. Cumulative distances
// run from large to small: "20" gives 16, 8, 4, 2, 1. Otherwise only an exact match counts: "8"
// gives 8 and "5" gives nothing.
std::vector<int> DeformationDistances(const std::string& levelsText, bool cumulative)
{
  const long levels = std::strtol(levelsText.c_str(), nullptr, 10);
  std::vector<int> distances;
  if (cumulative) {
    // The distance 64 is used for exactly 64; "100" starts at 32.
    if (levels == 64)
      distances.push_back(64);
    for (int d : {32, 16, 8, 4, 2, 1})
      if (d <= levels)
        distances.push_back(d);
  } else {
    for (int d : {1, 2, 4, 8, 16, 32, 64})
      if (d == levels)
        distances.push_back(d);
  }
  return distances;
}

// Splits the sections into eight ranges with both ends included, the last one taking the
// remainder. 20 sections give 0-1, 2-3 and so on up to 12-13, then 14-19. With 5 sections the
// first seven ranges are (0, -1), which RelaxationPass treats as empty, and the last is 0-4.
std::vector<std::pair<int, int>> DeformationWorkerRanges(int count)
{
  const int q = count / 8;
  std::vector<std::pair<int, int>> ranges;
  for (int k = 0; k < 8; ++k)
    ranges.emplace_back(k * q, k == 7 ? count - 1 : (k + 1) * q - 1);
  return ranges;
}

bool Registration::ApplyDeformations(const itk::Image<itk::RGBPixel<unsigned char>, 3u>* stack, int first, int last,
                                     int K, bool, bool, std::string, std::string folder, std::string* error,
                                     const std::function<bool()>& stopRequested)
{
  std::string reason;
  // The stack is only measured: nothing is warped without a RelaxationWarp.
  const bool done = RelaxationPass(const_cast<UpsampleColourVolume*>(stack), first, last, K, folder,
                                   RelaxationGridRule::FourEightOrSixteen, nullptr, reason, stopRequested);
  // A caller that passes a string gets the reason there, empty after success; without one a
  // failure goes to the error stream.
  if (error != nullptr)
    *error = reason;
  else if (!done)
    std::cerr << reason << std::endl;
  return done;
}

// The output must already be allocated, as its buffered region decides which pixels are averaged.
void Registration::AverageDisplacementFields(float w, std::vector<DisplacementFieldPointer>* listA,
                                             std::vector<DisplacementFieldPointer>* listB, int countA, int countB,
                                             DisplacementFieldPointer output)
{
  TrimmedFieldAverage(w, listA, listB, countA, countB, output);
}
