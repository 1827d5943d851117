#include "PhantomRegion.h"

#include <itkConnectedThresholdImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <algorithm>
#include <iostream>

void AddPhantomRegion(const itk::Index<3>& seed, const itk::Image<float, 3>* grey, itk::Image<unsigned char, 3>* mask,
                      const PhantomRegionSettings& settings)
{
  using Grey = itk::Image<float, 3>;
  std::cout << "AddPhantomRegion" << std::endl;
  const Grey::RegionType whole = grey->GetLargestPossibleRegion();
  if (!whole.IsInside(seed))
    return;
  // The box holds the seed and u voxels on each side of it, cut back to the
  // volume, so the seed is always inside it.
  const long u = std::max(0L, settings.boxSize / 2);
  Grey::RegionType box;
  for (unsigned d = 0; d < 3; ++d) {
    const long lo = std::max<long>(whole.GetIndex()[d], seed[d] - u);
    const long hi = std::min<long>(whole.GetIndex()[d] + static_cast<long>(whole.GetSize()[d]) - 1, seed[d] + u);
    box.SetIndex(d, lo);
    box.SetSize(d, static_cast<itk::SizeValueType>(hi - lo + 1));
  }
  auto extract = itk::ExtractImageFilter<Grey, Grey>::New();
  extract->SetInput(grey);
  extract->SetExtractionRegion(box);
  extract->SetDirectionCollapseToSubmatrix();
  extract->Update();
  Grey::Pointer block = extract->GetOutput();
  std::cout << seed[0] << " " << seed[1] << " " << seed[2] << std::endl;
  if (settings.sigma != 0.0f) {
    auto smooth = itk::SmoothingRecursiveGaussianImageFilter<Grey, Grey>::New();
    smooth->SetInput(block);
    smooth->SetSigma(settings.sigma);
    smooth->Update();
    block = smooth->GetOutput();
  }
  const float v = block->GetPixel(seed);
  using Mask = itk::Image<unsigned char, 3>;
  auto grow = itk::ConnectedThresholdImageFilter<Grey, Mask>::New();
  grow->SetInput(block);
  grow->SetLower(v - settings.tolerance);
  grow->SetUpper(v + settings.tolerance);
  grow->SetReplaceValue(1);
  grow->ClearSeeds();
  grow->AddSeed(seed);
  grow->Update();
  const unsigned char label = static_cast<unsigned char>(std::max(0, std::min(255, settings.label)));
  itk::ImageRegionConstIteratorWithIndex<Mask> it(grow->GetOutput(), grow->GetOutput()->GetBufferedRegion());
  for (; !it.IsAtEnd(); ++it) {
    if (it.Get() != 1)
      continue;
    Grey::PointType point;
    grow->GetOutput()->TransformIndexToPhysicalPoint(it.GetIndex(), point);
    Mask::IndexType target;
    if (mask->TransformPhysicalPointToIndex(point, target))
      mask->SetPixel(target, label);
  }
}

std::string NextDefinePhantomLabel(const std::string& label)
{
  if (label == "Select seed")
    return "Cancel";
  if (label == "Cancel")
    return "Select seed";
  return label;
}
