/*
 * Reduces a label mask to its largest face-connected pieces, working in place on the caller's
 * buffer. A shared helper thresholds the mask to 0 and 1, numbers the connected components and
 * drops all but the largest few. The public functions then read that result as a stencil, in which
 * 0 marks a voxel that was dropped or never selected. Relabelling starts only after the pipeline
 * has finished, so a failed or cancelled run leaves the mask as that step found it.
 */
#include "MaskCleaning.h"

#include "FilterAbort.h"

#include <itkBinaryThresholdImageFilter.h>
#include <itkConnectedComponentImageFilter.h>
#include <itkLabelShapeKeepNObjectsImageFilter.h>

#include <iostream>

namespace {

// Components of the label's voxels with only the `keep` largest left; null on failure.
ComponentImage::Pointer LargestComponents(const CleaningMask* mask, unsigned char label, bool anyLabel, int keep)
{
  using Threshold = itk::BinaryThresholdImageFilter<CleaningMask, CleaningMask>;
  auto binary = Threshold::New();
  binary->SetInput(mask);
  if (anyLabel) {
    binary->SetLowerThreshold(1);
    binary->SetUpperThreshold(255);
  } else {
    binary->SetLowerThreshold(label);
    binary->SetUpperThreshold(label);
  }
  binary->SetInsideValue(1);
  binary->SetOutsideValue(0);
  auto components = itk::ConnectedComponentImageFilter<CleaningMask, ComponentImage>::New();
  components->SetInput(binary->GetOutput());
  components->FullyConnectedOff();
  auto largest = itk::LabelShapeKeepNObjectsImageFilter<ComponentImage>::New();
  largest->SetInput(components->GetOutput());
  largest->SetBackgroundValue(0);
  largest->SetNumberOfObjects(keep);
  largest->SetAttribute(itk::LabelShapeKeepNObjectsImageFilter<ComponentImage>::LabelObjectType::NUMBER_OF_PIXELS);
  // The watches must be in place before Update, which pulls all three filters through the last
  // one.
  filterabort::Watch(binary);
  filterabort::Watch(components);
  filterabort::Watch(largest);
  try {
    // ProcessAborted derives from ExceptionObject, so its handler has to come first; otherwise a
    // Cancel would be printed and turned into null like an ordinary failure.
    largest->Update();
  } catch (const itk::ProcessAborted&) {
    throw;  // a Cancel, for the command to undo
  } catch (const itk::ExceptionObject& e) {
    std::cout << "Exception thrown " << std::endl << e << std::endl;
    return nullptr;
  }
  ComponentImage::Pointer out = largest->GetOutput();
  out->DisconnectPipeline();
  return out;
}

bool Usable(const CleaningMask* mask)
{
  return mask != nullptr && mask->GetBufferPointer() != nullptr && mask->GetLargestPossibleRegion().GetNumberOfPixels() > 0;
}

}  // namespace

long long CountNonZero(const ComponentImage* image)
{
  if (image == nullptr || image->GetBufferPointer() == nullptr)
    return 0;
  const unsigned int* p = image->GetBufferPointer();
  const size_t n = image->GetLargestPossibleRegion().GetNumberOfPixels();
  long long count = 0;
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0)
      ++count;
  return count;
}

void KeepLargestRegion(CleaningMask* mask, unsigned char label)
{
  HandOnSmallerPieces(mask, label, 0);
}

bool HandOnSmallerPieces(CleaningMask* mask, unsigned char k, unsigned char to)
{
  if (!Usable(mask))
    return false;
  ComponentImage::Pointer kept = LargestComponents(mask, k, false, 1);
  if (!kept)
    return false;
  unsigned char* m = mask->GetBufferPointer();
  const unsigned int* c = kept->GetBufferPointer();
  const size_t n = mask->GetLargestPossibleRegion().GetNumberOfPixels();
  bool changed = false;
  // A voxel of k with 0 in the kept components belonged to a smaller piece. If k does not occur,
  // nothing matches, the mask is not marked modified and the result is still true.
  for (size_t i = 0; i < n; ++i)
    if (c[i] == 0 && m[i] == k) {
      m[i] = to;
      changed = true;
    }
  if (changed)
    mask->Modified();
  return true;
}

// With n = 3 the turns are 1 to 2, 2 to 3, then 3 to 2, 2 to 1 and 1 to 0. After backward turn k
// no later turn writes label k, so its single region stays single.
void ConsolidateLabels(CleaningMask* mask, int n, const std::function<void()>& beforeTurn)
{
  if (!Usable(mask))
    return;
  // Labels are unsigned char, so a larger n would wrap in the casts below.
  n = std::min(n, 255);
  for (int k = 1; k <= n - 1; ++k) {
    if (beforeTurn)
      beforeTurn();
    HandOnSmallerPieces(mask, static_cast<unsigned char>(k), static_cast<unsigned char>(k + 1));
  }
  for (int k = n; k >= 1; --k) {
    if (beforeTurn)
      beforeTurn();
    HandOnSmallerPieces(mask, static_cast<unsigned char>(k), static_cast<unsigned char>(k - 1));
  }
}

void KeepTwoLargestObjects(CleaningMask* mask)
{
  if (!Usable(mask))
    return;
  // With anyLabel set the label argument is ignored, and touching voxels of different labels count
  // as one object.
  ComponentImage::Pointer kept = LargestComponents(mask, 0, true, 2);
  if (!kept)
    return;
  unsigned char* m = mask->GetBufferPointer();
  const unsigned int* c = kept->GetBufferPointer();
  const size_t n = mask->GetLargestPossibleRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    if (c[i] == 0)
      m[i] = 0;
  mask->Modified();
}
