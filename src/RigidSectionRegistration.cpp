/*
 * Turns slices of a colour stack into grey images, registers them in pairs through RigidMI2D and
 * writes the resulting transforms as .tfm files. AlignWithNeighbours does this for one target
 * against a list of neighbours and feeds the outcome back into the page's transforms and table;
 * RigidRegistration handles a single pair and leaves only the file and some printed values. Both
 * check the work folder, the slice indices and the colour weights before the first registration,
 * since the grey conversion divides by the squared length of the weights.
 */
#include "RigidSectionRegistration.h"

#include "Messages.h"
#include "PageControls.h"
#include "PairTransforms.h"
#include "SectionStackOps.h"
#include "SectionTableRows.h"
#include "Settings.h"
#include "SettingsValues.h"
#include "WorkFolder.h"
#include "MyClasses.h"
#include "MyGrid.h"

#include <itkTransformFileWriter.h>

#include <wx/combobox.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

// Each control is tested on its own, so a missing one leaves the struct's default for that value
// alone. The sampling fraction is not read from the page and stays at 0.25.
RigidMI2DSettings PageRigidSettings(const SectionPage& page, int levels, float sigma)
{
  RigidMI2DSettings settings;
  if (const HisPanel* his = page.histologySettings) {
    if (his->histogramBins != nullptr)
      settings.histogramBins = static_cast<int>(SettingWhole(his->histogramBins->GetValue()));
    if (his->minStepLength != nullptr)
      settings.minimumStepLength = SettingDecimal(his->minStepLength->GetValue());
    if (his->rigidIterations != nullptr)
      settings.iterations = static_cast<int>(SettingWhole(his->rigidIterations->GetValue()));
    if (his->learningRate != nullptr)
      settings.learningRate = SettingDecimal(his->learningRate->GetValue());
  }
  settings.levels = levels;
  settings.sigma = sigma;
  return settings;
}

SectionWorkingImage::Pointer StackSliceToGrey(const SectionColourStack* stack, int z, const std::array<double, 3>& w,
                                              bool wholeOrigin)
{
  if (stack == nullptr)
    return nullptr;
  const auto region = stack->GetLargestPossibleRegion();
  const auto size = region.GetSize();
  // z counts slices from the start of the region, so 0 is the first slice whatever index the
  // region begins at. A negative z is refused before the cast to unsigned.
  if (z < 0 || static_cast<itk::SizeValueType>(z) >= size[2])
    return nullptr;
  auto grey = SectionWorkingImage::New();
  SectionWorkingImage::SizeType sliceSize;
  sliceSize[0] = size[0];
  sliceSize[1] = size[1];
  grey->SetRegions(sliceSize);
  SectionWorkingImage::SpacingType spacing;
  SectionWorkingImage::PointType origin;
  for (int a = 0; a < 2; ++a) {
    spacing[a] = stack->GetSpacing()[a];
    // Truncation goes toward zero on both sides: 3.7 becomes 3 and -3.7 becomes -3.
    origin[a] = wholeOrigin ? std::trunc(stack->GetOrigin()[a]) : stack->GetOrigin()[a];
  }
  grey->SetSpacing(spacing);
  grey->SetOrigin(origin);
  grey->Allocate();
  // The divisor is the squared length of the weights, not their sum, so their scale matters. A
  // pixel (30, 60, 90) gives 180 / 3 = 60 with weights (1, 1, 1), but 90 / 0.75 = 120 with (0.5,
  // 0.5, 0.5). All-zero weights would divide by zero; callers must rule them out first.
  const double norm = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  SectionColourStack::IndexType at;
  // The stack's region may start at an index other than 0, so its start is added on each axis,
  // while the grey image is indexed from 0.
  at[2] = region.GetIndex()[2] + z;
  for (itk::SizeValueType y = 0; y < size[1]; ++y)
    for (itk::SizeValueType x = 0; x < size[0]; ++x) {
      at[0] = region.GetIndex()[0] + static_cast<itk::IndexValueType>(x);
      at[1] = region.GetIndex()[1] + static_cast<itk::IndexValueType>(y);
      const auto p = stack->GetPixel(at);
      SectionWorkingImage::IndexType out;
      out[0] = static_cast<itk::IndexValueType>(x);
      out[1] = static_cast<itk::IndexValueType>(y);
      grey->SetPixel(out, static_cast<float>((p[0] * w[0] + p[1] * w[1] + p[2] * w[2]) / norm));
    }
  return grey;
}

std::string NeighbourTransformPath(const std::string& folder, int neighbour, int target)
{
  return WorkFolderPath(folder) + "transformation" + std::to_string(neighbour) + "and" + std::to_string(target) +
         ".tfm";
}

double CombineNeighbourValues(const std::vector<double>& values, QuickSort& sorter, std::ostream& out,
                              bool announce)
{
  const int k = static_cast<int>(values.size());
  if (k == 0)
    return 0.0;
  if (k == 1)
    return values[0];
  if (k == 2)
    return (values[0] + values[1]) * 0.5;
  if (k == 3)
    return (values[0] + values[1] + values[2]) / 3.0;
  // The sort works on a single-precision copy, so the caller's vector keeps its order. Both bounds
  // given to the sorter are inclusive.
  std::vector<float> keys(values.begin(), values.end());
  sorter.sort(keys.data(), 0, k - 1);
  if (announce && k == 5)
    out << "combination_type " << 1 << std::endl;
  // Five values drop one at each end and average positions 1 to 3 with weight 1/3; eight drop two
  // at each end and average positions 2 to 5 with weight 1/4.
  const int cut = TrimForNeighbours(k).cut;
  const float weight = 1.0f / static_cast<float>(k - 2 * cut);
  double sum = 0.0;
  for (int p = cut; p <= k - 1 - cut; ++p)
    sum += static_cast<double>(keys[p] * weight);
  return sum;
}

// Three levels with sigma 50 give shrink factors 3, 2, 1 and sigmas 50, 25, 12.5. A level count of
// zero or less leaves both lists empty.
RigidSchedule RigidScheduleFor(int levels, double sigma)
{
  RigidSchedule schedule;
  for (int k = 0; k < levels; ++k) {
    schedule.shrinkFactors.push_back(static_cast<unsigned int>(levels - k));
    schedule.sigmas.push_back(sigma / std::pow(2.0, k));
  }
  return schedule;
}

std::vector<int> NeighbourList(const std::array<int, 16>& neighbours, int sections, const std::string& levelsText)
{
  // The first entry is taken without looking for an end mark, so the result is never empty but may
  // hold an index outside the stack; AlignWithNeighbours checks for that.
  std::vector<int> used{neighbours[15]};
  for (int i = 1; i < 16; ++i) {
    // Here i equals the number of entries collected so far, so the text "3" stops the list at
    // three. The comparison is on text: "03" matches no count, and then only an end mark or the
    // sixteenth entry ends the list.
    if (levelsText == std::to_string(i))
      break;
    const int n = neighbours[15 - i];
    // Only these two values end the list. Another index outside the stack, such as -2, is kept and
    // makes AlignWithNeighbours refuse the whole alignment.
    if (n == -1 || n == sections)
      break;
    used.push_back(n);
  }
  return used;
}

namespace {

// ITK reports a failed write by exception; it is turned into false here so that the alignment can
// stop with a plain test.
bool WriteNeighbourTransform(const SectionTransform* t, const std::string& path)
{
  auto writer = itk::TransformFileWriterTemplate<double>::New();
  writer->SetInput(t);
  writer->SetFileName(path);
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << e << std::endl;
    return false;
  }
  return true;
}

}  // namespace

bool AlignWithNeighbours(SectionPage& page, SectionColourStack* stack, const std::array<int, 16>& neighbours,
                         int target, NeighbourAlignment mode)
{
  // Held in a named variable so that it lives until the function returns, not just to the end of
  // this statement.
  const auto redirect = RedirectOutputTo(page.logTarget);
  if (stack == nullptr) {
    std::cout << "No stack to align" << std::endl;
    return false;
  }
  const int nz = static_cast<int>(stack->GetLargestPossibleRegion().GetSize()[2]);
  // Without the combo box the limit is "1", which leaves neighbours[15] as the only neighbour.
  const std::string limit = page.levelsCombo != nullptr ? std::string(page.levelsCombo->GetValue().utf8_str()) : "1";
  const std::vector<int> used = NeighbourList(neighbours, nz, limit);
  auto inStack = [nz](int z) { return z >= 0 && z < nz; };
  // The copy entry is required only for Combine, the one mode that writes to it.
  const bool haveTarget = inStack(target) && target < static_cast<int>(page.transforms.size()) &&
                          page.transforms[target] &&
                          (mode == NeighbourAlignment::Reset ||
                           (target < static_cast<int>(page.transformsCopy.size()) && page.transformsCopy[target]));
  if (!haveTarget || !std::all_of(used.begin(), used.end(), inStack)) {
    std::cout << "Align: section " << target << " or one of its neighbours is not in the stack" << std::endl;
    return false;
  }
  const auto w = stackops::VectorOf(page);
  // Written as a negated comparison so that a NaN weight is refused as well: every ordered
  // comparison with NaN is false.
  if (!(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] > 0.0)) {
    std::cout << "Align: the colour-to-grey vector has no direction" << std::endl;
    return false;
  }
  const std::string folder = UsableWorkFolder(TextOfField(page.workFolderText));
  if (folder.empty()) {
    std::cout << kWorkFolderRefusal << std::endl;
    return false;
  }
  int levels = 5;
  float sigma = 50.0f;
  if (page.histologySettings != nullptr) {
    if (page.histologySettings->rigidLevels != nullptr)
      levels = static_cast<int>(SettingWhole(page.histologySettings->rigidLevels->GetValue()));
    if (page.histologySettings->rigidSmoothing != nullptr)
      sigma = static_cast<float>(SettingDecimal(page.histologySettings->rigidSmoothing->GetValue()));
  }
  const RigidMI2DSettings settings = PageRigidSettings(page, levels, sigma);

  // The section's transform is only read until the loop is over. Each neighbour is therefore
  // composed with the same transform, and the early returns leave it unchanged.
  SectionTransform* section = page.transforms[target];
  const auto targetGrey = StackSliceToGrey(stack, target, w);
  std::vector<double> angles, xs, ys;
  for (std::size_t i = 0; i < used.size(); ++i) {
    const auto neighbourGrey = StackSliceToGrey(stack, used[i], w);
    auto correction = SectionTransform::New();
    correction->SetIdentity();
    // Translation parameters depend on the centre of rotation. Giving each correction the
    // section's centre is what lets the results be averaged and later composed with the section.
    correction->SetCenter(section->GetCenter());
    // A failed run is no estimate: it has no say in the mean, and the file of
    // an earlier run goes, so that nothing reads it as this run's result.
    const std::string path = NeighbourTransformPath(folder, used[i], target);
    // The neighbour is the fixed image and the target the moving one, so the correction maps
    // points of the neighbour's slice to points of the target's slice.
    if (!RigidMI2D(neighbourGrey, targetGrey, correction, settings, std::cout, std::cout).ok) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
      continue;
    }
    // With false, Compose applies the correction first and the section's transform after it. The
    // test is on the position in the list, so the file of neighbours[15] holds the bare result in
    // this mode too.
    if (mode == NeighbourAlignment::Reset && i > 0)
      correction->Compose(section, false);
    // Files already written for earlier neighbours stay in the folder when this one fails.
    if (!WriteNeighbourTransform(correction, path))
      return false;
    // The order is angle in radians, then x and y translation. In Reset mode the values serve only
    // to show that at least one neighbour succeeded.
    const auto p = correction->GetParameters();
    angles.push_back(p[0]);
    xs.push_back(p[1]);
    ys.push_back(p[2]);
  }
  if (angles.empty()) {
    std::cout << "Align: no neighbour of section " << target << " could be registered" << std::endl;
    return false;
  }

  if (mode == NeighbourAlignment::Reset) {
    // This has to come after the loop, because the neighbour files are composed with the old
    // transform. The centre is kept.
    section->SetAngle(0.0);
    SectionTransform::OutputVectorType zero;
    zero.Fill(0.0);
    section->SetTranslation(zero);
  } else {
    SectionTransform::ParametersType mean(3);
    // Only the call for the angles announces, so the combination line is printed once per
    // alignment and not three times.
    mean[0] = CombineNeighbourValues(angles, page.quickSort, std::cout, true);
    mean[1] = CombineNeighbourValues(xs, page.quickSort, std::cout, false);
    mean[2] = CombineNeighbourValues(ys, page.quickSort, std::cout, false);
    auto combined = SectionTransform::New();
    combined->SetIdentity();
    combined->SetCenter(section->GetCenter());
    combined->SetParameters(mean);
    // The resulting transform applies the mean correction first and the section's previous
    // transform after it.
    combined->Compose(section, false);
    // Parameters carry the angle and translation but not the centre; the copy is valid because
    // both transforms share the same centre.
    section->SetParameters(combined->GetParameters());
    SectionTransform* copy = page.transformsCopy[target];
    copy->SetCenter(section->GetCenter());
    // The copy entry receives the bare mean, not the composed transform that the section now has.
    copy->SetParameters(mean);
  }
  if (page.sectionGrid != nullptr && target < page.sectionGrid->GetNumberRows())
    WriteTransformCells(page.sectionGrid, target, *section);
  return true;
}

// All seven settings are assigned, so none of the struct's own defaults applies to a new object.
RigidRegistration::RigidRegistration()
{
  settings.histogramBins = 30;
  settings.minimumStepLength = 0.001;
  settings.iterations = 10000;
  settings.learningRate = 0.1;
  settings.levels = 10;
  settings.sigma = 2048.0;
  settings.samplingFraction = 0.01;
}

std::string RigidRegistration::TransformFileName(int fixedIndex, int movingIndex) const
{
  // With the default prefix, fixed section 4 and moving section 5 give "rigid4Target5.tfm".
  return WorkFolderPath(outputFolder) + outputPrefix + std::to_string(fixedIndex) + "Target" +
         std::to_string(movingIndex) + ".tfm";
}

// There is no return value: a refused or failed run shows only in the message on the error stream.
void RigidRegistration::registerRigidly(const SectionColourStack* stack, int fixedIndex, int movingIndex,
                                        const arma::Col<double>& weights)
{
  std::cout << "running" << std::endl;
  if (UsableWorkFolder(outputFolder).empty()) {
    std::cerr << "Rigid registration: " << kWorkFolderRefusal << std::endl;
    return;
  }
  // The count is checked before the elements are read just below.
  if (weights.n_elem != 3) {
    std::cerr << "Rigid registration: " << weights.n_elem << " colour weights, three are needed" << std::endl;
    return;
  }
  const std::array<double, 3> w{{weights[0], weights[1], weights[2]}};
  if (!(w[0] * w[0] + w[1] * w[1] + w[2] * w[2] > 0.0)) {
    std::cerr << "Rigid registration: the colour weights have no direction" << std::endl;
    return;
  }
  // Both slices get the same truncated origin, so they stay in one common frame, and the centre
  // and the written translation refer to that frame.
  const auto fixed = StackSliceToGrey(stack, fixedIndex, w, true);
  const auto moving = StackSliceToGrey(stack, movingIndex, w, true);
  // A null slice stands for an index outside the stack, or for a null stack.
  if (!fixed || !moving) {
    std::cerr << "Rigid registration: section " << fixedIndex << " or " << movingIndex << " is not in the stack"
              << std::endl;
    return;
  }
  auto transform = itk::Rigid2DTransform<double>::New();
  transform->SetIdentity();
  const auto size = fixed->GetLargestPossibleRegion().GetSize();
  SectionWorkingImage::IndexType middle;
  // Integer division: widths of 100 and 101 both give index 50. The index is then converted to a
  // physical point, because the centre is expressed in physical units and must be set before the
  // run, which does not move it.
  middle[0] = static_cast<itk::IndexValueType>(size[0] / 2);
  middle[1] = static_cast<itk::IndexValueType>(size[1] / 2);
  itk::Rigid2DTransform<double>::InputPointType centre;
  fixed->TransformIndexToPhysicalPoint(middle, centre);
  transform->SetCenter(centre);

  const RigidMI2DResult result = RigidMI2D(fixed, moving, transform, settings, std::cout, std::cerr);
  if (!result.ok)
    return;
  const auto p = transform->GetParameters();
  std::cout << "Result = " << std::endl;
  std::cout << " finalParameters1 = " << p[0] << std::endl;
  std::cout << " finalParameters2 = " << p[1] << std::endl;
  std::cout << " finalParameters3 = " << p[2] << std::endl;
  std::cout << " Iterations    = " << result.iterations << std::endl;
  std::cout << " Metric value  = " << result.value << std::endl;

  auto writer = itk::TransformFileWriterTemplate<double>::New();
  writer->SetInput(transform);
  writer->SetFileName(TransformFileName(fixedIndex, movingIndex));
  try {
    writer->Update();
  } catch (const itk::ExceptionObject& e) {
    std::cerr << e << std::endl;
  }
}
