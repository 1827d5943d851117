// The joint two-section registrations report into the output pane of the real
// main window: their progress lines, the final parameters and, with an
// observer, one line per iteration.
#include "GuiHarness.h"

#include "Registration.h"
#include "RegistrationObservers.h"

#include <gtest/gtest.h>

#include <itkBSplineDeformableTransform.h>
#include <itkImage.h>
#include <itkLBFGSBOptimizer.h>
#include <itkRegularStepGradientDescentOptimizer.h>
#include <itkSimilarity2DTransform.h>

#include <wx/richtext/richtextctrl.h>

#include <cmath>
#include <sstream>

namespace {

using ImageType = itk::Image<float, 2>;
using MaskType = itk::Image<unsigned char, 2>;

double Blob(double x, double y, double cx, double cy, double r)
{
  return std::exp(-((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (r * r));
}

// Two blob patterns on a 48 x 48 image; `dx` shifts them right.
ImageType::Pointer Section(bool first, bool second, double dx)
{
  auto image = ImageType::New();
  ImageType::SizeType size = {{48, 48}};
  image->SetRegions(size);
  image->Allocate();
  for (long y = 0; y < 48; ++y)
    for (long x = 0; x < 48; ++x) {
      double v = 0;
      if (first)
        v += 100 * Blob(x - dx, y, 18, 20, 6) + 40 * Blob(x - dx, y, 32, 14, 4);
      if (second)
        v += 70 * Blob(x - dx, y, 26, 34, 5) + 30 * Blob(x - dx, y, 36, 30, 6);
      image->SetPixel({{x, y}}, static_cast<float>(v));
    }
  return image;
}

MaskType::Pointer FullMask()
{
  auto mask = MaskType::New();
  MaskType::SizeType size = {{48, 48}};
  mask->SetRegions(size);
  mask->Allocate();
  mask->FillBuffer(1);
  return mask;
}

// The pane's text written since `from`.
wxString Since(size_t from)
{
  return gui::Frame()->outputPane->GetValue().Mid(from);
}

int Count(const wxString& text, const wxString& what)
{
  int n = 0;
  for (size_t at = text.find(what); at != wxString::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

} // namespace

TEST(JointRegistrationPane, SimilarityReportsItsStepsAndLeavesTheFinalParameters)
{
  Registration registration;
  registration.log = gui::Frame()->outputPane;
  auto t1 = itk::Similarity2DTransform<double>::New();
  auto t2 = itk::Similarity2DTransform<double>::New();
  const size_t before = gui::Frame()->outputPane->GetValue().size();
  ASSERT_EQ(registration.RegisterSimilarity(Section(true, true, 0), Section(true, false, 1.5), Section(false, true, -1),
                                            t1, t2, FullMask(), FullMask(), false),
            0);
  const wxString text = Since(before);
  EXPECT_TRUE(text.Contains("Register\n"));
  EXPECT_TRUE(text.Contains("Start Register\n"));
  EXPECT_TRUE(text.Contains("Optimizer stop condition = "));
  EXPECT_EQ(Count(text, "iteration "), 0);
  EXPECT_LT(text.find("Start Register"), text.find("finalParameters[0] = "));
  // The transforms hold what the last lines print.
  for (unsigned i = 0; i < 8; ++i) {
    const wxString label = wxString::Format("finalParameters[%u] = ", i);
    ASSERT_TRUE(text.Contains(label)) << label;
    double printed = 0;
    ASSERT_TRUE(text.Mid(text.find(label) + label.size()).BeforeFirst('\n').ToCDouble(&printed));
    const double held = i < 4 ? t1->GetParameters()[i] : t2->GetParameters()[i - 4];
    EXPECT_NEAR(held, printed, 1e-5 * (1 + std::fabs(printed))) << i;
  }
  // The run moved both transforms away from their identity start (the
  // moving sections lie 1.5 and 1 pixel off): what they hold is a result.
  EXPECT_GT(std::fabs(t1->GetParameters()[2]), 0.5) << t1->GetParameters();
  EXPECT_GT(std::fabs(t2->GetParameters()[2]), 0.5) << t2->GetParameters();
}

TEST(JointRegistrationPane, ObserversWriteOneLinePerIterationEvent)
{
  auto gradientDescent = itk::RegularStepGradientDescentOptimizer::New();
  auto similarityObserver = CommandIterationUpdate::New();
  similarityObserver->logControl = gui::Frame()->outputPane;
  gradientDescent->AddObserver(itk::AnyEvent(), similarityObserver);
  auto quasiNewton = itk::LBFGSBOptimizer::New();
  auto bsplineObserver = CommandIterationUpdateBspline::New();
  bsplineObserver->logControl = gui::Frame()->outputPane;
  quasiNewton->AddObserver(itk::AnyEvent(), bsplineObserver);
  // Each observer reads only its own kind of optimiser.
  auto stranger = CommandIterationUpdateBspline::New();
  stranger->logControl = gui::Frame()->outputPane;
  gradientDescent->AddObserver(itk::AnyEvent(), stranger);

  const size_t before = gui::Frame()->outputPane->GetValue().size();
  for (auto* optimizer : {static_cast<itk::Object*>(gradientDescent), static_cast<itk::Object*>(quasiNewton)}) {
    optimizer->InvokeEvent(itk::StartEvent());
    optimizer->InvokeEvent(itk::IterationEvent());
    // The quasi-Newton search also passes on an event of this subclass of
    // the iteration event for every evaluation of the cost: no line.
    optimizer->InvokeEvent(itk::FunctionAndGradientEvaluationIterationEvent());
    optimizer->InvokeEvent(itk::EndEvent());
  }
  EXPECT_EQ(Count(Since(before), "iteration 0, value 0.000000\n "), 2);
  EXPECT_EQ(Count(Since(before), "iteration "), 2);
}

TEST(JointRegistrationPane, BsplineReportsGridAndEnd)
{
  // The B-spline driver: its labelled grid lines, the stop line and "end".
  using Bspline = itk::BSplineDeformableTransform<double, 2, 3>;
  Registration registration;
  registration.log = gui::Frame()->outputPane;
  const size_t before = gui::Frame()->outputPane->GetValue().size();
  registration.RegisterBspline(Section(true, true, 0), Section(true, false, 1), Section(false, true, 0),
                               Bspline::New(), Bspline::New(), FullMask(), FullMask(), 24.0, 0.0, 0.5,
                               itk::Similarity2DTransform<double>::New(), itk::Similarity2DTransform<double>::New(),
                               false);
  const wxString text = Since(before);
  EXPECT_TRUE(text.StartsWith("non-rigid\n"));
  EXPECT_EQ(Count(text, "gridSizeOnImage[r] = 3\n"), 2);
  EXPECT_EQ(Count(text, "imageSpacing[r] = "), 2);
  EXPECT_TRUE(text.Contains("Optimizer stop condition: "));
  EXPECT_TRUE(text.EndsWith("end\n"));
  EXPECT_EQ(Count(text, "iteration "), 0);
}
