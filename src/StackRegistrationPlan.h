#pragma once
// How the stack registration commands share a stack among their worker
// threads: section ranges, the "Slices:" text of a refinement and the pair
// tables. Free of any window, so the commands and the tests use one routine.

#include "RegistrationThreads.h"
#include "WorkFolder.h"

#include <array>
#include <string>

// First and last fixed section of a thread, both inclusive (empty when last < first).
struct SectionRange {
  int first = 0;
  int last = -1;
  bool operator==(const SectionRange& o) const { return first == o.first && last == o.last; }
};

// The rigid alignment's halves [0, N/2) and [N/2, N), as inclusive ranges.
std::array<SectionRange, 2> RigidHalves(int sectionCount);
// The deformable registration's thirds [0, t-1], [t, 2t-1], [2t, N-1] with t = N/3.
std::array<SectionRange, 3> DeformableThirds(int sectionCount);

// "n" (one section) or "a-b" (a range, split at the first "-"); numbers read as strtol does.
struct RefineSlices {
  bool rangeForm = false;
  long first = 0;
  long last = 0;
};
RefineSlices ParseRefineSlices(const std::string& text);

using PairTable = DeformableRegistrationThread::PairTable;
// Every pair off the diagonal marked, in both directions.
void MarkAllPairs(PairTable& table);
// Only the pairs (i, j), first <= i < j <= last: those with an even i in `even`,
// an odd i in `odd`; everything else cleared in both.
void MarkRangePairs(PairTable& even, PairTable& odd, int first, int last);
