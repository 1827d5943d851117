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

// The seed's label, when the seed lies in the mask and a fill would change it.
template <typename TImage>
bool LabelToFill(const TImage* mask, const typename TImage::IndexType& seed, unsigned char value, unsigned char& label)
{
  if (mask == nullptr || !mask->GetLargestPossibleRegion().IsInside(seed))
    return false;
  label = mask->GetPixel(seed);
  return label != value;
}

// Writes `value` into `mask` wherever the connected-threshold output is set.
template <typename TImage>
void PaintGrown(TImage* grown, TImage* mask, unsigned char value)
{
  const typename TImage::RegionType region = GrownRegion(grown);
  itk::ImageRegionIterator<TImage> out(grown, region), target(mask, region);
  for (; !out.IsAtEnd(); ++out, ++target)
    if (out.Get() != 0)
      target.Set(value);
}

// Every voxel of `region` holding `label` becomes `value`.
template <typename TImage>
void Relabel(TImage* mask, const typename TImage::RegionType& region, unsigned char label, unsigned char value)
{
  itk::ImageRegionIterator<TImage> it(mask, region);
  for (; !it.IsAtEnd(); ++it)
    if (it.Get() == label)
      it.Set(value);
}

// The one-voxel-thick slab of the mask through the seed, across `axis`.
Floodfill::MaskType::RegionType SlabThrough(const Floodfill::MaskType* mask, const Floodfill::IndexType& seed,
                                            unsigned axis)
{
  Floodfill::MaskType::RegionType slab = mask->GetBufferedRegion();
  slab.SetIndex(axis, seed[axis]);
  slab.SetSize(axis, 1);
  return slab;
}

}  // namespace

Floodfill::Floodfill() = default;
Floodfill::~Floodfill() = default;

void Floodfill::FillVolume(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  connectedFilter = ConnectedFilter::New();
  RunConnected<MaskType>(connectedFilter, mask, seed, label);
  PaintGrown<MaskType>(connectedFilter->GetOutput(), mask, value);
}

void Floodfill::FillSlice(MaskType::Pointer mask, IndexType seed, unsigned char value, unsigned axis)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  // A one-voxel-thick slab with the mask's index space: face connectivity in
  // it is 4-connectivity in the slice.
  auto extract = itk::ExtractImageFilter<MaskType, MaskType>::New();
  extract->SetInput(mask);
  extract->SetExtractionRegion(SlabThrough(mask, seed, axis));
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  connectedFilter = ConnectedFilter::New();
  RunConnected<MaskType>(connectedFilter, extract->GetOutput(), seed, label);
  PaintGrown<MaskType>(connectedFilter->GetOutput(), mask, value);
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
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  auto filter = itk::ConnectedThresholdImageFilter<Mask4DType, Mask4DType>::New();
  RunConnected<Mask4DType>(filter, mask, seed, label);
  PaintGrown<Mask4DType>(filter->GetOutput(), mask, value);
}

void Floodfill::FillGlobalVolume(MaskType::Pointer mask, IndexType seed, unsigned char value)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  Relabel<MaskType>(mask, mask->GetLargestPossibleRegion(), label, value);
}

void Floodfill::FillGlobalSlice(MaskType::Pointer mask, IndexType seed, unsigned char value, unsigned axis)
{
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  Relabel<MaskType>(mask, SlabThrough(mask, seed, axis), label, value);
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
  unsigned char label = 0;
  if (!LabelToFill(mask.GetPointer(), seed, value, label))
    return;
  Relabel<Mask4DType>(mask, mask->GetLargestPossibleRegion(), label, value);
}
