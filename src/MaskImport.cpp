/*
 * Fits an imported label mask to a reference image's grid and merges it voxel by voxel with an
 * existing mask. Placement comes first, because the merge compares buffers by position in storage
 * and takes no account of origin, spacing or direction.
 */
#include "MaskImport.h"

#include "VoxelPieces.h"

#include <itkIdentityTransform.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>

#include <algorithm>

LabelVolume::Pointer PlaceMaskOnGrid(LabelVolume::Pointer mask, const itk::ImageBase<3>* reference)
{
  if (reference == nullptr)
    return mask;
  const auto referenceRegion = reference->GetLargestPossibleRegion();
  // Equal size means the mask's own geometry is discarded and the caller's object is changed and
  // returned, without resampling.
  if (mask->GetLargestPossibleRegion().GetSize() == referenceRegion.GetSize()) {
    mask->SetOrigin(reference->GetOrigin());
    mask->SetSpacing(reference->GetSpacing());
    mask->SetDirection(reference->GetDirection());
    return mask;
  }
  using Resample = itk::ResampleImageFilter<LabelVolume, LabelVolume>;
  auto resample = Resample::New();
  resample->SetInput(mask);
  resample->SetTransform(itk::IdentityTransform<double, 3>::New());
  // Nearest neighbour copies existing labels; a linear blend between labels 1 and 3 could invent a
  // 2.
  resample->SetInterpolator(itk::NearestNeighborInterpolateImageFunction<LabelVolume, double>::New());
  resample->SetDefaultPixelValue(0);
  resample->SetSize(referenceRegion.GetSize());
  resample->SetOutputStartIndex(referenceRegion.GetIndex());
  resample->SetOutputOrigin(reference->GetOrigin());
  resample->SetOutputSpacing(reference->GetSpacing());
  resample->SetOutputDirection(reference->GetDirection());
  resample->Update();
  LabelVolume::Pointer placed = resample->GetOutput();
  placed->DisconnectPipeline();
  return placed;
}

void CombineMasks(const LabelVolume* current, LabelVolume* incoming, MaskCombine mode)
{
  if (mode != MaskCombine::Overwrite && mode != MaskCombine::Add)
    return;
  const size_t count = std::min(current->GetBufferedRegion().GetNumberOfPixels(),
                                incoming->GetBufferedRegion().GetNumberOfPixels());
  const unsigned char* old = current->GetBufferPointer();
  unsigned char* result = incoming->GetBufferPointer();
  const bool overwrite = mode == MaskCombine::Overwrite;
  // Each call writes only its own range of the result. For old 2 and incoming 5, Overwrite gives 5
  // and Add gives 2; where one of them is 0, both modes give the other.
  ForVoxelPieces(count, [&](std::size_t from, std::size_t to) {
    if (overwrite) {
      for (std::size_t i = from; i < to; ++i)
        result[i] = result[i] != 0 ? result[i] : old[i];
    } else {
      for (std::size_t i = from; i < to; ++i)
        result[i] = old[i] != 0 ? old[i] : result[i];
    }
  });
  incoming->Modified();
}
