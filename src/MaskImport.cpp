#include "MaskImport.h"

#include <itkIdentityTransform.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>

#include <algorithm>

LabelVolume::Pointer PlaceMaskOnGrid(LabelVolume::Pointer mask, const itk::ImageBase<3>* reference)
{
  if (reference == nullptr)
    return mask;
  const auto referenceRegion = reference->GetLargestPossibleRegion();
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

void CombineMasks(LabelVolume* current, const LabelVolume* incoming, MaskCombine mode)
{
  if (mode != MaskCombine::Overwrite && mode != MaskCombine::Add)
    return;
  const size_t count = std::min(current->GetBufferedRegion().GetNumberOfPixels(),
                                incoming->GetBufferedRegion().GetNumberOfPixels());
  unsigned char* to = current->GetBufferPointer();
  const unsigned char* from = incoming->GetBufferPointer();
  if (mode == MaskCombine::Overwrite) {
    for (size_t i = 0; i < count; ++i)
      if (from[i] != 0)
        to[i] = from[i];
  } else {
    for (size_t i = 0; i < count; ++i)
      if (to[i] == 0 && from[i] != 0)
        to[i] = from[i];
  }
  current->Modified();
}
