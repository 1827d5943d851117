#include "VoxelPieces.h"

#include <itkMultiThreaderBase.h>

#include <algorithm>

void ForVoxelPieces(std::size_t voxels, const std::function<void(std::size_t, std::size_t)>& work,
                    const std::function<void()>& betweenPieces)
{
  const auto threads = itk::MultiThreaderBase::New();
  for (std::size_t start = 0; start < voxels; start += kVoxelPiece) {
    const std::size_t end = std::min(voxels, start + kVoxelPiece);
    threads->ParallelizeArray(
        0, (end - start + kVoxelBlock - 1) / kVoxelBlock,
        [&](itk::SizeValueType block) {
          const std::size_t from = start + block * kVoxelBlock;
          work(from, std::min(end, from + kVoxelBlock));
        },
        nullptr);
    if (betweenPieces)
      betweenPieces();
  }
}
