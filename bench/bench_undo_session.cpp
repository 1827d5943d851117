// A segmenting session on a 512 x 512 x 400 float volume: 3 labels, 50 brush
// strokes, 10 threshold applies and 10 undos, each edit taking the undo
// snapshot the main window takes for it (a brush stroke: the three painted
// planes; a threshold apply: the whole mask, packed). The snapshot routine belongs to
// the main window, so the session drives the undo stack, the plane cuts, the
// brush and the threshold table directly, in the same order and with the same
// room check the window uses. Two orders: strokes and applies interleaved,
// and the ten applies first (the undo stack then holds ten whole masks, the
// largest it gets in such a session). Reported: the peak resident memory of the
// session (volume, mask and undo steps) over the volume's bytes.
// Target: peak resident memory at most 2.5 x the volume's bytes.
#include "BrushGeometry.h"
#include "ProcessStatus.h"
#include "ThresholdTable.h"
#include "UndoStack.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr unsigned kNx = 512, kNy = 512, kNz = 400;
using Grey = UndoSnapshot::Grey;
using Mask = UndoSnapshot::Mask;


// Layers of grey values 0..1000 with some texture, so that threshold ranges
// give sizeable labels.
Grey::Pointer MakeVolume()
{
  auto image = Grey::New();
  image->SetRegions(Grey::RegionType(Grey::SizeType{{kNx, kNy, kNz}}));
  image->Allocate();
  float* p = image->GetBufferPointer();
  for (unsigned z = 0; z < kNz; ++z)
    for (unsigned y = 0; y < kNy; ++y)
      for (unsigned x = 0; x < kNx; ++x)
        *p++ = static_cast<float>((x + 2 * y + 3 * z) % 1000) + static_cast<float>((x * 7 + y * 13) % 17);
  return image;
}

Mask::Pointer NewMaskOnGrid(const Grey* image)
{
  auto mask = Mask::New();
  mask->CopyInformation(image);
  mask->SetRegions(image->GetLargestPossibleRegion());
  mask->Allocate();
  mask->FillBuffer(0);
  return mask;
}

// The main window's snapshot: the three slices of a stroke after asking for
// their room, or the whole mask packed, sharing what equals the last step.
void Snapshot(UndoStack& stack, const Mask* mask, bool wholeMask, const std::array<int, 3>& slice)
{
  UndoSnapshot& s = stack.Prepare();
  if (wholeMask) {
    if (!PackImage(mask, s.mask, stack.MaskOptions(stack.NewestOf(&UndoSnapshot::mask)))) {
      stack.Discard();
      return;
    }
    s.maskSaved = !s.mask.Empty();
  } else {
    const auto size = mask->GetLargestPossibleRegion().GetSize();
    if (!stack.Reserve(size[0] * size[2] + size[1] * size[2] + size[0] * size[1])) {
      stack.Discard();
      return;
    }
    for (int v = 0; v < 3; ++v) {
      s.planeIndex[v] = slice[v];
      s.plane[v] = CutMaskPlane(mask, v, slice[v]);
    }
    s.planesSaved = s.plane[0] && s.plane[1] && s.plane[2];
  }
  stack.Commit();
}

// The undo command's mask part.
void Undo(UndoStack& stack, Mask::Pointer& mask)
{
  if (stack.Count() == 0)
    return;
  UndoSnapshot& s = stack.Newest();
  if (s.maskSaved)
    mask = UnpackImage<Mask>(s.mask);
  if (s.planesSaved)
    for (int v = 0; v < 3; ++v)
      PutMaskPlane(mask, v, s.planeIndex[v], s.plane[v]);
  stack.Pop();
}

// A stroke across the axial slice z: a capsule of radius 12 voxels.
void PaintStroke(Mask* mask, int z, int label, int k)
{
  BrushPlane plane;
  plane.data = mask->GetBufferPointer() + size_t(z) * kNx * kNy;
  plane.sizeA = kNx;
  plane.sizeB = kNy;
  BrushStroke stroke;
  stroke.previousA = 40 + (k * 37) % 400;
  stroke.previousB = 40 + (k * 53) % 400;
  stroke.hasPrevious = true;
  stroke.centreA = stroke.previousA + 60;
  stroke.centreB = stroke.previousB + 25;
  stroke.halfA = stroke.halfB = 12;
  stroke.radius = 12;
  stroke.label = label;
  ApplyBrush(plane, stroke);
}

// The grey apply step: a new mask where each voxel takes the top label whose range holds it.
Mask::Pointer ApplyThresholds(const Grey* image, int selected, int round)
{
  std::array<float, 256> greyLower{}, greyUpper{}, lightLower{}, lightUpper{}, hueLower{}, hueUpper{};
  std::array<unsigned char, 256> has{};
  ThresholdTable table{greyLower, greyUpper, lightLower, lightUpper, hueLower, hueUpper, has};
  for (int label = 1; label <= 3; ++label) {
    const int e = EntryOf(label);
    greyLower[e] = 100.0f + 250.0f * (label - 1) + 5.0f * round;
    greyUpper[e] = greyLower[e] + 260.0f;
    has[e] = 1;
  }
  LabelOrder order;
  for (int i = 0; i < 255; ++i)
    order[i] = static_cast<unsigned char>(i + 1);
  order[255] = 0;
  PutLabelOnTop(order, static_cast<unsigned char>(selected));
  const std::vector<RangedLabel> ranked = RangedLabelsTopFirst(table, order);
  auto result = NewMaskOnGrid(image);
  const float* v = image->GetBufferPointer();
  unsigned char* m = result->GetBufferPointer();
  const size_t n = image->GetLargestPossibleRegion().GetNumberOfPixels();
  for (size_t i = 0; i < n; ++i)
    m[i] = GreyLabelOf(v[i], ranked);
  return result;
}

void BM_SegmentingSession(benchmark::State& state)
{
  const bool appliesFirst = state.range(0) != 0;
  const double volumeBytes = 4.0 * kNx * kNy * kNz;
  double peakRatio = 0, seconds = 0;
  for (auto _ : state) {
    ResetPeakResident();
    const long before = ProcStatusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    {
      Grey::Pointer image = MakeVolume();
      Mask::Pointer mask = NewMaskOnGrid(image);
      UndoStack stack;
      int stroke = 0;
      auto strokes = [&](int label, int count) {
        for (int k = 0; k < count; ++k, ++stroke) {
          const int z = (stroke * 7) % static_cast<int>(kNz);
          Snapshot(stack, mask, false, {{256, 256, z}});
          PaintStroke(mask, z, label, stroke);
        }
      };
      auto apply = [&](int label, int round) {
        Snapshot(stack, mask, true, {{256, 256, 0}});
        mask = ApplyThresholds(image, label, round);
      };
      if (appliesFirst) {
        // Ten applies one after another (trying thresholds), the undo stack
        // then full of whole masks, and the strokes after them.
        for (int round = 0; round < 10; ++round)
          apply(1 + round % 3, round);
        for (int round = 0; round < 10; ++round)
          strokes(1 + round % 3, 5);
      } else {
        // Ten rounds of five strokes and one apply, cycling through the labels.
        for (int round = 0; round < 10; ++round) {
          strokes(1 + round % 3, 5);
          apply(1 + round % 3, round);
        }
      }
      // Then the last ten steps are taken back.
      for (int k = 0; k < 10; ++k)
        Undo(stack, mask);
      benchmark::DoNotOptimize(mask->GetBufferPointer());
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const long peak = ProcStatusKiB("VmHWM");
    peakRatio = std::max(peakRatio, 1024.0 * static_cast<double>(peak - before) / volumeBytes);
  }
  state.counters["peak_rss_over_volume"] = peakRatio;
  state.counters["seconds"] = seconds;
}

BENCHMARK(BM_SegmentingSession)->Arg(0)->Arg(1)->ArgName("applies_first")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
