#include "Floodfill.h"

#include <itkExtractImageFilter.h>
#include <itkImageRegionIterator.h>
#include <itkLabelStatisticsImageFilter.h>

namespace {

// Bounding region of the grown region (value 1) of a connected-threshold output.
template <typename TImage>
typename TImage::RegionType GrownRegion(TImage* grown)
{
  auto statistics = itk::LabelStatisticsImageFilter<TImage, TImage>::New();
  statistics->SetInput(grown);
  statistics->SetLabelInput(grown);
  statistics->UseHistogramsOff();
  statistics->Update();
  if (!statistics->HasLabel(1))
    return typename TImage::RegionType();
  return statistics->GetRegion(1);
}

// Grows the seed's label from the seed in `input`; the output is 1 on the region.
template <typename TImage>
void RunConnected(itk::ConnectedThresholdImageFilter<TImage, TImage>* filter, TImage* input,
                  const typename TImage::IndexType& seed, unsigned char label)
{
  filter->SetInput(input);
  filter->SetLower(label);
  filter->SetUpper(label);
  filter->ClearSeeds();
  filter->AddSeed(seed);
  filter->SetReplaceValue(1);
  filter->Update();
}

}  // namespace

Floodfill::Floodfill() = default;
Floodfill::~Floodfill() = default;

void Floodfill::FillVolume(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  if (!mask || !mask->GetLargestPossibleRegion().IsInside(seed))
    return;
  const unsigned char label = mask->GetPixel(seed);
  if (label == value)
    return;
  connectedFilter = ConnectedFilter::New();
  RunConnected<MaskType>(connectedFilter, mask, seed, label);
  MaskType* grown = connectedFilter->GetOutput();
  const MaskType::RegionType region = GrownRegion(grown);
  itk::ImageRegionIterator<MaskType> out(grown, region), target(mask, region);
  for (; !out.IsAtEnd(); ++out, ++target)
    if (out.Get() != 0)
      target.Set(value);
}

void Floodfill::FillSlice(MaskType::Pointer mask, IndexType seed, unsigned char value, unsigned axis)
{
  if (!mask || !mask->GetLargestPossibleRegion().IsInside(seed))
    return;
  const unsigned char label = mask->GetPixel(seed);
  if (label == value)
    return;
  // A one-voxel-thick slab with the mask's index space: face connectivity in
  // it is 4-connectivity in the slice.
  MaskType::RegionType slab = mask->GetBufferedRegion();
  slab.SetIndex(axis, seed[axis]);
  slab.SetSize(axis, 1);
  auto extract = itk::ExtractImageFilter<MaskType, MaskType>::New();
  extract->SetInput(mask);
  extract->SetExtractionRegion(slab);
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  connectedFilter = ConnectedFilter::New();
  RunConnected<MaskType>(connectedFilter, extract->GetOutput(), seed, label);
  MaskType* grown = connectedFilter->GetOutput();
  const MaskType::RegionType region = GrownRegion(grown);
  itk::ImageRegionIterator<MaskType> out(grown, region), target(mask, region);
  for (; !out.IsAtEnd(); ++out, ++target)
    if (out.Get() != 0)
      target.Set(value);
}

void Floodfill::FillSliceX(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillSlice(mask, seed, value, 0);
}

void Floodfill::FillSliceY(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillSlice(mask, seed, value, 1);
}

void Floodfill::FillSliceZ(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillSlice(mask, seed, value, 2);
}

void Floodfill::FillTemporal(Mask4DType::Pointer& mask, Index4DType seed, unsigned char value)
{
  if (!mask || !mask->GetLargestPossibleRegion().IsInside(seed))
    return;
  const unsigned char label = mask->GetPixel(seed);
  if (label == value)
    return;
  auto filter = itk::ConnectedThresholdImageFilter<Mask4DType, Mask4DType>::New();
  RunConnected<Mask4DType>(filter, mask, seed, label);
  Mask4DType* grown = filter->GetOutput();
  const Mask4DType::RegionType region = GrownRegion(grown);
  itk::ImageRegionIterator<Mask4DType> out(grown, region), target(mask, region);
  for (; !out.IsAtEnd(); ++out, ++target)
    if (out.Get() != 0)
      target.Set(value);
}

void Floodfill::FillGlobalVolume(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  if (!mask || !mask->GetLargestPossibleRegion().IsInside(seed))
    return;
  const unsigned char label = mask->GetPixel(seed);
  if (label == value)
    return;
  itk::ImageRegionIterator<MaskType> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    if (it.Get() == label)
      it.Set(value);
}

void Floodfill::FillGlobalSlice(MaskType::Pointer mask, IndexType seed, unsigned char value, unsigned axis)
{
  if (!mask || !mask->GetLargestPossibleRegion().IsInside(seed))
    return;
  const unsigned char label = mask->GetPixel(seed);
  if (label == value)
    return;
  MaskType::RegionType slab = mask->GetBufferedRegion();
  slab.SetIndex(axis, seed[axis]);
  slab.SetSize(axis, 1);
  itk::ImageRegionIterator<MaskType> it(mask, slab);
  for (; !it.IsAtEnd(); ++it)
    if (it.Get() == label)
      it.Set(value);
}

void Floodfill::FillGlobalSliceX(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillGlobalSlice(mask, seed, value, 0);
}

void Floodfill::FillGlobalSliceY(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillGlobalSlice(mask, seed, value, 1);
}

void Floodfill::FillGlobalSliceZ(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  FillGlobalSlice(mask, seed, value, 2);
}

void Floodfill::FillGlobalTemporal(Mask4DType::Pointer mask, Index4DType seed, unsigned char value)
{
  if (!mask || !mask->GetLargestPossibleRegion().IsInside(seed))
    return;
  const unsigned char label = mask->GetPixel(seed);
  if (label == value)
    return;
  itk::ImageRegionIterator<Mask4DType> it(mask, mask->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it)
    if (it.Get() == label)
      it.Set(value);
}
