// Memory that many small blocks took on the toolkit's pool threads goes back
// to the system once they are freed and GiveBackFreedMemory is called; the
// allocator's trim alone leaves it resident in those threads' arenas.
#include "AllocatorSettings.h"
#include "FreedMemory.h"

#include <gtest/gtest.h>

#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

long ResidentKiB()
{
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return 0;
}

TEST(FreedMemory, SmallBlocksFreedOnThePoolThreadsGoBack)
{
  UseProgramAllocatorSettings();
  const unsigned threads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
  // 64-byte blocks, as a label map's pieces are, about 96 MiB in all: freed,
  // they wait in the arenas' lists of small blocks, not merged with the free end.
  constexpr std::size_t kBlock = 64;
  const std::size_t perPiece = (std::size_t(96) << 20) / kBlock / threads;
  const long before = ResidentKiB();
  auto threader = itk::MultiThreaderBase::New();
  threader->SetNumberOfWorkUnits(threads);
  threader->ParallelizeArray(
      0, threads,
      [perPiece](itk::SizeValueType) {
        // The list of blocks is large enough to come straight from the
        // system, so that freeing it leaves the arena as the blocks left it.
        std::vector<void*> blocks;
        blocks.reserve(std::max<std::size_t>(perPiece, std::size_t(1) << 20));
        blocks.resize(perPiece);
        for (void*& b : blocks) {
          b = std::malloc(kBlock);
          static_cast<volatile unsigned char*>(b)[0] = 1;
        }
        for (void* b : blocks)
          std::free(b);
      },
      nullptr);
  const long freed = ResidentKiB();
  GiveBackFreedMemory();
  const long after = ResidentKiB();
  // The blocks' memory was resident once they were freed, and most of it is
  // given back: a fifth of it may stay (the blocks of the first pieces a
  // thread reuses for later ones, the arenas' own bookkeeping).
  const long taken = freed - before;
  ASSERT_GT(taken, 48 * 1024) << "the freed blocks were already given back";
  EXPECT_LT(after - before, taken / 5) << "before " << before << " KiB, freed " << freed << " KiB, after " << after;
}

}  // namespace
