// Joint similarity registration of two moving sections onto one reference
// section, each moving section holding one of the reference's two textures
// turned and shifted by its own known motion (5 and -4 degrees, shifts of
// about 5 pixels). Reported: the worst error in pixels (the largest distance
// between the found and the true mapping of the reference mask's corners,
// over both transforms), the worst error of the shift (at the middle pixel,
// the turns' centre), the worst angle error in degrees and the time.
// Target: shift within 0.05 px and angle within 0.05 degree.
#include "Registration.h"
#include "../tests/JointSections.h"

#include <benchmark/benchmark.h>

#include <itkSimilarity2DTransform.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

void BM_JointSimilarityRegistration(benchmark::State& state)
{
  const fixtures::JointSections sections;
  const fixtures::SliceMotion motions[2] = {sections.Motion(5.0, 5.3, -4.1), sections.Motion(-4.0, -4.6, 2.2)};
  const auto reference = sections.Reference();
  const auto moving1 = sections.Moving(true, motions[0]), moving2 = sections.Moving(false, motions[1]);
  double error = 0, shiftError = 0, angleError = 0, total = 0;
  for (auto _ : state) {
    itk::Similarity2DTransform<double>::Pointer transforms[2] = {itk::Similarity2DTransform<double>::New(),
                                                                  itk::Similarity2DTransform<double>::New()};
    Registration registration;
    const auto start = std::chrono::steady_clock::now();
    const int status = registration.RegisterSimilarity(reference, moving1, moving2, transforms[0], transforms[1],
                                                       sections.ReferenceMask(), sections.WholeMask(), false);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    total += elapsed;
    if (status != 0) {
      state.SkipWithError("registration failed");
      return;
    }
    const double low = fixtures::JointSections::kMargin, high = fixtures::JointSections::kSize - 1 - low;
    for (int k = 0; k < 2; ++k) {
      angleError = std::max(angleError, std::fabs(transforms[k]->GetAngle() * 180 / M_PI - motions[k].degrees));
      const auto shift = transforms[k]->GetTranslation();
      shiftError = std::max(shiftError, std::hypot(shift[0] - motions[k].dx, shift[1] - motions[k].dy));
      for (double x : {low, high})
        for (double y : {low, high}) {
          itk::Point<double, 2> p;
          p[0] = x, p[1] = y;
          const auto q = transforms[k]->TransformPoint(p);
          const auto t = motions[k].Forward(x, y);
          error = std::max(error, std::hypot(q[0] - t[0], q[1] - t[1]));
        }
    }
  }
  state.counters["error_px"] = error;
  state.counters["shift_error_px"] = shiftError;
  state.counters["angle_error_deg"] = angleError;
  state.counters["seconds"] = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_JointSimilarityRegistration)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
