// Cleaning a label mask by connected regions, and the undo stack's bookkeeping.
#include "MaskCleaning.h"
#include "UndoStack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Mask = CleaningMask;

Mask::Pointer NewMask(unsigned nx, unsigned ny, unsigned nz)
{
  auto m = Mask::New();
  Mask::SizeType size = {{nx, ny, nz}};
  m->SetRegions(size);
  m->Allocate();
  m->FillBuffer(0);
  return m;
}

void Box(Mask* m, unsigned x0, unsigned x1, unsigned y0, unsigned y1, unsigned z0, unsigned z1, unsigned char v)
{
  for (unsigned z = z0; z <= z1; ++z)
    for (unsigned y = y0; y <= y1; ++y)
      for (unsigned x = x0; x <= x1; ++x)
        m->SetPixel({{x, y, z}}, v);
}

long Count(const Mask* m, unsigned char v)
{
  const unsigned char* p = m->GetBufferPointer();
  return static_cast<long>(std::count(p, p + m->GetLargestPossibleRegion().GetNumberOfPixels(), v));
}

TEST(MaskCleaning, KeepLargestTreatsEdgeContactAsSeparate)
{
  auto m = NewMask(8, 8, 3);
  Box(m, 0, 2, 0, 2, 1, 1, 1);  // nine voxels
  m->SetPixel({{3, 3, 1}}, 1);  // touches the block only along an edge
  m->SetPixel({{7, 7, 2}}, 5);
  KeepLargestRegion(m, 1);
  EXPECT_EQ(Count(m, 1), 9);
  EXPECT_EQ(m->GetPixel({{3, 3, 1}}), 0);
  EXPECT_EQ(m->GetPixel({{7, 7, 2}}), 5);
  const long before = Count(m, 0);
  KeepLargestRegion(m, 9);  // a label the mask does not hold
  EXPECT_EQ(Count(m, 0), before);
}

TEST(MaskCleaning, ConsolidateHandsPiecesOn)
{
  {
    // n = 1: label 1 keeps its largest region, its other pieces become background.
    auto m = NewMask(10, 4, 1);
    Box(m, 0, 3, 0, 1, 0, 0, 1);
    m->SetPixel({{8, 3, 0}}, 1);
    m->SetPixel({{9, 0, 0}}, 3);  // labels above n are never touched
    int turns = 0;
    ConsolidateLabels(m, 1, [&turns] { ++turns; });
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(Count(m, 1), 8);
    EXPECT_EQ(m->GetPixel({{9, 0, 0}}), 3);
  }
  {
    // n = 2: a small piece of 1 touching the main region of 2 by a face joins 2.
    auto m = NewMask(10, 4, 1);
    Box(m, 0, 3, 0, 3, 0, 0, 1);
    Box(m, 6, 9, 0, 3, 0, 0, 2);
    m->SetPixel({{5, 0, 0}}, 1);
    ConsolidateLabels(m, 2, nullptr);
    EXPECT_EQ(m->GetPixel({{5, 0, 0}}), 2);
    EXPECT_EQ(Count(m, 1), 16);
  }
  {
    // n = 2: a lone piece of 2 goes down to 1 and, touching nothing of 1, to background.
    auto m = NewMask(12, 4, 1);
    Box(m, 0, 3, 0, 3, 0, 0, 1);
    Box(m, 6, 8, 0, 3, 0, 0, 2);
    m->SetPixel({{11, 3, 0}}, 2);
    ConsolidateLabels(m, 2, nullptr);
    EXPECT_EQ(m->GetPixel({{11, 3, 0}}), 0);
    EXPECT_EQ(Count(m, 2), 12);
  }
  {
    auto m = NewMask(3, 3, 1);
    m->SetPixel({{0, 0, 0}}, 1);
    m->SetPixel({{2, 2, 0}}, 1);
    ConsolidateLabels(m, 0, nullptr);
    EXPECT_EQ(Count(m, 1), 2);
  }
}

TEST(MaskCleaning, CountsAndFaces)
{
  auto zero = ComponentImage::New();
  ComponentImage::SizeType size = {{3, 3, 3}};
  zero->SetRegions(size);
  zero->Allocate();
  zero->FillBuffer(0);
  EXPECT_EQ(CountNonZero(zero), 0);
  zero->SetPixel({{1, 1, 1}}, 4);
  EXPECT_EQ(CountNonZero(zero), 1);

  auto m = NewMask(3, 3, 3);
  m->FillBuffer(2);
  SetOuterFaces<Mask>(m, 0);
  EXPECT_EQ(Count(m, 2), 1);
  EXPECT_EQ(m->GetPixel({{1, 1, 1}}), 2);
}

TEST(MaskCleaning, TwoLargestObjectsKeepTheirLabels)
{
  auto m = NewMask(12, 3, 1);
  Box(m, 0, 2, 0, 2, 0, 0, 1);
  m->SetPixel({{3, 0, 0}}, 4);  // joined to the first object, another label
  Box(m, 5, 7, 0, 1, 0, 0, 2);
  m->SetPixel({{11, 2, 0}}, 3);
  KeepTwoLargestObjects(m);
  EXPECT_EQ(m->GetPixel({{3, 0, 0}}), 4);
  EXPECT_EQ(Count(m, 2), 6);
  EXPECT_EQ(Count(m, 3), 0);
}

TEST(UndoStack, HoldsTheTenNewest)
{
  UndoStack stack;
  for (int k = 0; k < 11; ++k) {
    UndoSnapshot& s = stack.Prepare();
    s.planeIndex[0] = k;
    s.maskSaved = true;
    stack.Commit();
  }
  EXPECT_EQ(stack.Count(), 10);
  for (int k = 10; k >= 1; --k) {
    ASSERT_GT(stack.Count(), 0);
    EXPECT_EQ(stack.Newest().planeIndex[0], k);
    stack.Pop();
  }
  EXPECT_EQ(stack.Count(), 0);
  stack.Pop();
  EXPECT_EQ(stack.Count(), 0);
}

TEST(UndoStack, ByteBudgetDropsTheOldestAndRefusesWhatCannotFit)
{
  // Each snapshot holds the three 16-byte slices of a 4 x 4 x 4 mask; the budget takes two.
  UndoStack stack(100);
  auto m = NewMask(4, 4, 4);
  const auto push = [&](int k) {
    UndoSnapshot& s = stack.Prepare();
    if (!stack.Reserve(48)) {
      stack.Discard();
      return false;
    }
    for (int v = 0; v < 3; ++v)
      s.plane[v] = CutMaskPlane(m, v, 1);
    s.planesSaved = true;
    s.planeIndex[0] = k;
    stack.Commit();
    return true;
  };
  ASSERT_TRUE(push(0));
  ASSERT_TRUE(push(1));
  EXPECT_EQ(stack.HeldBytes(), 96u);
  ASSERT_TRUE(push(2));
  EXPECT_EQ(stack.Count(), 2);
  EXPECT_EQ(stack.HeldBytes(), 96u);
  EXPECT_EQ(stack.Newest().planeIndex[0], 2);

  // More than the whole budget: refused, and the older steps stay.
  stack.Prepare();
  EXPECT_FALSE(stack.Reserve(101));
  EXPECT_EQ(stack.Count(), 2);
  // Exactly the budget, asked for in two parts: everything older goes.
  EXPECT_TRUE(stack.Reserve(50));
  EXPECT_EQ(stack.Count(), 1);
  EXPECT_TRUE(stack.Reserve(50));
  EXPECT_EQ(stack.Count(), 0);
  EXPECT_FALSE(stack.Reserve(1));
  stack.Discard();
  EXPECT_GT(UndoStack::DefaultBudget(), 0u);
}

// A step that never becomes a change (a command cancelled while its step was
// packed, or after it was kept) leaves the stack as it was: the oldest of a
// full stack stays, or comes back; what the budget made room for is counted.
TEST(UndoStack, AStepDiscardedOrWithdrawnLeavesTheOlderSteps)
{
  UndoStack stack;
  const auto push = [&](int k) {
    UndoSnapshot& s = stack.Prepare();
    s.planeIndex[0] = k;
    s.maskSaved = true;
    return &s;
  };
  const auto indices = [&] {
    std::vector<int> out;
    std::vector<UndoSnapshot> held;
    while (stack.Count() > 0) {
      out.insert(out.begin(), stack.Newest().planeIndex[0]);
      held.insert(held.begin(), std::move(stack.Newest()));
      stack.Pop();
    }
    for (UndoSnapshot& s : held) {
      stack.Prepare() = std::move(s);
      stack.Commit();
    }
    return out;
  };
  for (int k = 0; k < UndoStack::kCapacity; ++k) {
    push(k);
    stack.Commit();
  }
  const std::vector<int> full = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(indices(), full);
  push(10);
  stack.Discard();
  EXPECT_EQ(stack.DroppedForLast(), 0);
  EXPECT_EQ(indices(), full) << "a discarded step dropped the oldest";
  push(10);
  stack.Commit();
  EXPECT_EQ(stack.DroppedForLast(), 1);
  EXPECT_EQ(stack.Newest().planeIndex[0], 10);
  stack.Withdraw();
  EXPECT_EQ(stack.DroppedForLast(), 0);
  EXPECT_EQ(indices(), full) << "a withdrawn step kept the oldest away";
  // A plain Pop is an undo: what the step pushed out stays out.
  push(10);
  stack.Commit();
  stack.Pop();
  EXPECT_EQ(indices(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // Steps dropped for the budget are counted, and the count is the last step's.
  // Each step holds the three 16-byte slices of a 4 x 4 x 4 mask; the budget takes two.
  UndoStack small(100);
  auto m = NewMask(4, 4, 4);
  for (int k = 0; k < 3; ++k) {
    UndoSnapshot& s = small.Prepare();
    ASSERT_TRUE(small.Reserve(48));
    for (int v = 0; v < 3; ++v)
      s.plane[v] = CutMaskPlane(m, v, 1);
    s.planesSaved = true;
    small.Commit();
  }
  EXPECT_EQ(small.Count(), 2);
  EXPECT_EQ(small.DroppedForLast(), 1);
  small.Prepare();
  EXPECT_EQ(small.DroppedForLast(), 0);
  ASSERT_TRUE(small.Reserve(90));
  EXPECT_EQ(small.Count(), 0);
  EXPECT_EQ(small.DroppedForLast(), 2);
  small.Discard();
  EXPECT_EQ(small.DroppedForLast(), 2) << "the discarded step's cost is still told";
}

TEST(UndoStack, DiscardedSlotLeavesNothing)
{
  UndoStack stack;
  UndoSnapshot& s = stack.Prepare();
  ASSERT_TRUE(PackImage(NewMask(2, 2, 2).GetPointer(), s.mask, stack.MaskOptions(nullptr)));
  s.maskSaved = true;
  stack.Discard();
  EXPECT_EQ(stack.Count(), 0);
  UndoSnapshot& again = stack.Prepare();
  EXPECT_FALSE(again.maskSaved);
  EXPECT_TRUE(again.mask.Empty());
  stack.Clear();
  EXPECT_EQ(stack.Count(), 0);
}

TEST(UndoStack, CopiesAreIndependentAndPlanesRoundTrip)
{
  auto m = NewMask(4, 3, 2);
  for (unsigned z = 0; z < 2; ++z)
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < 4; ++x)
        m->SetPixel({{x, y, z}}, static_cast<unsigned char>(100 * z + 10 * y + x));
  auto copy = CopyImage(m.GetPointer());
  m->SetPixel({{0, 0, 0}}, 77);
  EXPECT_EQ(copy->GetPixel({{0, 0, 0}}), 0);

  struct Case {
    int view, index;
    unsigned sizeA, sizeB;
    unsigned char probe;  // plane pixel (1, 1)
  } cases[] = {{0, 2, 4, 2, 121}, {1, 3, 3, 2, 113}, {2, 1, 4, 3, 111}};
  for (const Case& c : cases) {
    auto plane = CutMaskPlane(copy, c.view, c.index);
    ASSERT_TRUE(plane) << c.view;
    EXPECT_EQ(plane->GetLargestPossibleRegion().GetSize()[0], c.sizeA);
    EXPECT_EQ(plane->GetLargestPossibleRegion().GetSize()[1], c.sizeB);
    EXPECT_EQ(plane->GetPixel({{1, 1}}), c.probe) << c.view;
    auto target = NewMask(4, 3, 2);
    ASSERT_TRUE(PutMaskPlane(target, c.view, c.index, plane));
    EXPECT_EQ(CutMaskPlane(target, c.view, c.index)->GetPixel({{1, 1}}), c.probe);
    EXPECT_FALSE(PutMaskPlane(NewMask(5, 4, 3), c.view, c.index, plane));
  }
  EXPECT_FALSE(CutMaskPlane(copy, 0, 3));
  EXPECT_FALSE(CutMaskPlane(copy, 2, -1));
}

}  // namespace
