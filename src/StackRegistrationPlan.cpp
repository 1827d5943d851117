/*
 * Divides a stack among threads by integer division, the last range taking the remainder, and
 * fills the square tables that mark pairs of sections.
 */
#include "StackRegistrationPlan.h"

#include "TextNumbers.h"

#include <algorithm>

std::array<SectionRange, 2> RigidHalves(int sectionCount)
{
  // Five sections give 0-1 and 2-4; a single one leaves the first range empty (0 to -1).
  const int half = sectionCount / 2;
  return {{{0, half - 1}, {half, sectionCount - 1}}};
}

std::array<SectionRange, 3> DeformableThirds(int sectionCount)
{
  // Eight sections give 0-1, 2-3 and 4-7; with fewer than three, the first two ranges are empty.
  const int third = sectionCount / 3;
  return {{{0, third - 1}, {third, 2 * third - 1}, {2 * third, sectionCount - 1}}};
}

RefineSlices ParseRefineSlices(const std::string& text)
{
  RefineSlices slices;
  const auto dash = text.find('-');
  if (dash == std::string::npos) {
    slices.first = slices.last = ReadInteger(text);
    return slices;
  }
  slices.rangeForm = true;
  slices.first = ReadInteger(text.substr(0, dash));
  slices.last = ReadInteger(text.substr(dash + 1));
  return slices;
}

void MarkAllPairs(PairTable& table)
{
  for (int i = 0; i < DeformableRegistrationThread::kTableSize; ++i)
    for (int j = 0; j < DeformableRegistrationThread::kTableSize; ++j)
      if (i != j)
        table[i][j] = 1;
}

void MarkRangePairs(PairTable& even, PairTable& odd, int first, int last)
{
  const int n = DeformableRegistrationThread::kTableSize;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j)
        even[i][j] = odd[i][j] = 0;
  // Clamping keeps the indices inside the table; for 2 to 4, `even` gets (2,3) and (2,4), `odd`
  // gets (3,4).
  const int from = std::max(first, 0), to = std::min(last, n - 1);
  for (int i = from; i <= to; ++i)
    for (int j = i + 1; j <= to; ++j)
      (i % 2 == 0 ? even : odd)[i][j] = 1;
}
