/*=========================================================================
 *
 *  Copyright NumFOCUS
 *
 *  Licensed under the Apache License, Version 2.0 (the "License");
 *  you may not use this file except in compliance with the License.
 *  You may obtain a copy of the License at
 *
 *         http://www.apache.org/licenses/LICENSE-2.0.txt
 *
 *  Unless required by applicable law or agreed to in writing, software
 *  distributed under the License is distributed on an "AS IS" BASIS,
 *  WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
 *  See the License for the specific language governing permissions and
 *  limitations under the License.
 *
 *=========================================================================*/
#include "itkPowellOptimizer2.h"

#include "vnl/vnl_matrix.h"

#include <cmath>

namespace itk
{
namespace
{
// Minimizes a cost by repeated line searches along a set of directions, replacing a direction with
// the overall displacement when that promises more. SetLine stores the line's origin and scaled
// direction in members, and the line methods then work with a single number x along it, so it must
// be called before each search. LineBracket encloses a minimum and BracketedLineOptimize refines
// it. Costs are negated internally when maximizing and turned back when they are published as the
// current cost. StartOptimization drives the whole and bounds the working point between searches.
constexpr double GoldenRatio = 1.618033988749895;
// This equals 1 - 1/GoldenRatio, the fraction of the larger part of the bracket that a golden
// section step covers.
constexpr double GoldenSection = 0.3819660112501051;

// Limits elements 0 to 9 (those that exist); true when one moved.
bool
ClampWorkingPoint(PowellOptimizer2::ParametersType & p)
{
  bool moved = false;
  for (unsigned int i = 0; i < 10 && i < p.Size(); ++i)
  {
    if (p[i] > 3.0)
    {
      p[i] = 3.0;
      moved = true;
    }
    else if (p[i] < -3.0)
    {
      p[i] = -3.0;
      moved = true;
    }
  }
  // The caller needs to know about a move because a cost computed at the unbounded point no longer
  // belongs to the bounded one.
  return moved;
}
} // namespace

PowellOptimizer2::PowellOptimizer2()
{
  m_StopConditionDescription << this->GetNameOfClass() << ": ";
}

double
PowellOptimizer2::InverseScale(unsigned int i) const
{
  // Unset scales count as 1.
  const ScalesType & inverse = this->GetInverseScales();
  return i < inverse.Size() ? inverse[i] : 1.0;
}

void
PowellOptimizer2::SetLine(const ParametersType & origin, const vnl_vector<double> & direction)
{
  for (unsigned int i = 0; i < m_SpaceDimension; ++i)
  {
    m_LineOrigin[i] = origin[i];
    // Scaling the direction makes equal x steps comparable between parameters. With an inverse
    // scale of 0.01, moving x by 1 along that axis changes the parameter by 0.01.
    m_LineDirection[i] = direction[i] * InverseScale(i);
  }
}

double
PowellOptimizer2::ValueAt(const ParametersType & p) const
{
  double value;
  try
  {
    value = m_CostFunction->GetValue(p);
  }
  catch (...)
  {
    if (!m_CatchGetValueException)
    {
      throw;
    }
    // The substitute is given in the cost function's own sign, since it passes through the same
    // negation as a real value.
    value = m_MetricWorstPossibleValue;
  }
  return m_Maximize ? -value : value;
}

// The caller lends the work vector so that a search does not allocate one for each evaluation; its
// contents are overwritten. Trial points are not bounded here, so they can lie beyond the limits
// ClampWorkingPoint applies afterwards.
double
PowellOptimizer2::GetLineValue(double x, ParametersType & work) const
{
  for (unsigned int i = 0; i < m_SpaceDimension; ++i)
  {
    work[i] = m_LineOrigin[i] + x * m_LineDirection[i];
  }
  return ValueAt(work);
}

double
PowellOptimizer2::GetLineValue(double x) const
{
  ParametersType work(m_SpaceDimension);
  return GetLineValue(x, work);
}

// Publishes a point on the current line. As fx carries the internal sign, it is negated again when
// maximizing.
void
PowellOptimizer2::SetCurrentLinePoint(double x, double fx)
{
  for (unsigned int i = 0; i < m_SpaceDimension; ++i)
  {
    this->m_CurrentPosition[i] = m_LineOrigin[i] + x * m_LineDirection[i];
  }
  this->SetCurrentCost(m_Maximize ? -fx : fx);
  this->Modified();
}

void
PowellOptimizer2::LineBracket(double * x1, double * x2, double * x3, double * f1, double * f2, double * f3)
{
  ParametersType work(m_SpaceDimension);
  this->LineBracket(x1, x2, x3, f1, f2, f3, work);
}

// On entry x1, f1 and the trial x2 must be set; f2, x3 and f3 are outputs. On return f2 is no
// greater than f1 or f3, so a minimum lies between x1 and x3. Those two may come out in descending
// order.
void
PowellOptimizer2::LineBracket(double *         x1,
                              double *         x2,
                              double *         x3,
                              double *         f1,
                              double *         f2,
                              double *         f3,
                              ParametersType & work)
{
  *f2 = GetLineValue(*x2, work);
  // The swap makes x1 to x2 the downhill direction. From x1 = 0 and x2 = 1 with a higher cost at
  // 1, the points become 1 and 0, and x3 is 1 - 1.618 = -0.618.
  if (*f2 >= *f1)
  {
    Swap(x1, x2);
    Swap(f1, f2);
  }
  *x3 = *x1 + GoldenRatio * (*x2 - *x1);
  *f3 = GetLineValue(*x3, work);
  // The far point moves away from the fixed x1 by a factor of 1.618 each time, for example 1.618,
  // 2.618, 4.236 from 0. The loop ends only when the cost stops falling.
  while (*f3 < *f2)
  {
    *x2 = *x3;
    *f2 = *f3;
    *x3 = *x1 + GoldenRatio * (*x2 - *x1);
    *f3 = GetLineValue(*x3, work);
  }
  SetCurrentLinePoint(*x2, *f2);
}

void
PowellOptimizer2::BracketedLineOptimize(double   ax,
                                        double   bx,
                                        double   cx,
                                        double   fa,
                                        double   fb,
                                        double   fc,
                                        double * extX,
                                        double * extVal)
{
  ParametersType work(m_SpaceDimension);
  this->BracketedLineOptimize(ax, bx, cx, fa, fb, fc, extX, extVal, work);
}

// Brent's method: it tries a parabola through the three best points and falls back to golden
// section. Only the middle cost is needed, as the end costs do not enter the calculation.
void
PowellOptimizer2::BracketedLineOptimize(double ax,
                                        double bx,
                                        double cx,
                                        double itkNotUsed(fa),
                                        double fb,
                                        double itkNotUsed(fc),
                                        double *         extX,
                                        double *         extVal,
                                        ParametersType & work)
{
  // The bracket ends are sorted because LineBracket may search toward negative x. From here on, x
  // is the best point so far, w the next best and v an earlier one, and x stays within a and b.
  double a = std::min(ax, cx);
  double b = std::max(ax, cx);
  double x = bx, w = bx, v = bx;
  double fx = fb, fw = fb, fv = fb;
  double step = 0.0;
  for (m_CurrentLineIteration = 0; m_CurrentLineIteration < m_MaximumLineIteration; ++m_CurrentLineIteration)
  {
    // The tolerance is relative to x, and the tiny constant keeps it above zero when x is 0.
    const double tol1 = m_StepTolerance * std::fabs(x) + 1e-20;
    const double tol2 = 2.0 * tol1;
    const double mid = (a + b) / 2.0;
    const double half = (b - a) / 2.0;
    // The first test holds when both ends are within tol2 of x. The second stops on the absolute
    // half width, which matters when x is large or near zero.
    if (std::fabs(x - mid) <= tol2 - half || m_StepTolerance > half)
    {
      break;
    }
    // The default step goes into the larger part of the bracket, on the far side of the midpoint
    // from x.
    step = x < mid ? GoldenSection * (b - x) : GoldenSection * (a - x);
    if (std::fabs(x - w) >= tol1)
    {
      const double r = (x - w) * (fx - fv);
      double       q = (x - v) * (fx - fw);
      double       p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      // The sign is moved into p so that q is not negative, which lets the tests below multiply by
      // q without reversing an inequality.
      if (q > 0.0)
      {
        p = -p;
      }
      else
      {
        q = -q;
      }
      // The parabola's step is used only if it is shorter than the golden section step and lands
      // more than tol2 inside both ends. When v and w coincide, p and q are both 0; the strict
      // comparison then fails and no division by zero occurs.
      if (std::fabs(p) < std::fabs(q * step) && p > q * (a - x + tol2) && p < q * (b - x - tol2))
      {
        step = p / q;
      }
    }
    // A smaller step would re-evaluate practically the same point, so it is lengthened to tol1 in
    // its own direction.
    if (std::fabs(step) < tol1)
    {
      step = step > 0.0 ? tol1 : -tol1;
    }
    const double u = x + step;
    const double fu = GetLineValue(u, work);
    // The new point becomes the best and the old best becomes a bracket end. A tie also moves,
    // which keeps the bracket shrinking on a flat cost.
    if (fu <= fx)
    {
      if (u < x)
      {
        b = x;
      }
      else
      {
        a = x;
      }
      v = w;
      w = x;
      x = u;
      fv = fw;
      fw = fx;
      fx = fu;
    }
    else
    {
      // A worse point becomes the bracket end on its side, so x remains enclosed.
      if (u < x)
      {
        a = u;
      }
      else
      {
        b = u;
      }
      // A worse point can still serve the next parabola. The equality tests let it replace a
      // duplicate left over from the start, when x, w and v are the same.
      if (fu <= fw || w == x)
      {
        v = w;
        w = u;
        fv = fw;
        fw = fu;
      }
      else if (fu <= fv || v == x || v == w)
      {
        v = u;
        fv = fu;
      }
    }
  }
  *extX = x;
  *extVal = fx;
  // Whether the tolerance or the iteration limit ended the loop, x is the lowest point found, and
  // the current position is left there instead of at the last trial.
  SetCurrentLinePoint(x, fx);
}

void
PowellOptimizer2::StartOptimization()
{
  if (m_CostFunction.IsNull())
  {
    return;
  }
  m_StopConditionDescription.str("");
  m_StopConditionDescription << this->GetNameOfClass() << ": ";
  this->InvokeEvent(StartEvent());
  m_Stop = false;

  m_SpaceDimension = m_CostFunction->GetNumberOfParameters();
  const unsigned int n = m_SpaceDimension;
  m_LineOrigin.SetSize(n);
  m_LineDirection.set_size(n);
  this->m_CurrentPosition.SetSize(n);

  vnl_matrix<double> directions(n, n);
  // The first pass searches along the parameter axes, one column per direction.
  directions.set_identity();
  vnl_vector<double> d(n, 0.0);
  if (n > 0)
  {
    d[0] = 1.0;
  }
  ParametersType work(n);
  ParametersType p(this->GetInitialPosition());
  ParametersType pt(n);
  ParametersType ptt(n);
  ClampWorkingPoint(p);
  pt = p;

  // After a line search the working point is the current position, bounded;
  // when the bound moved it, its cost is taken again so that the position and
  // the cost reported with it agree.
  const auto takeCurrentPoint = [&](double & fx) {
    p = this->m_CurrentPosition;
    if (ClampWorkingPoint(p))
    {
      fx = ValueAt(p);
      this->m_CurrentPosition = p;
      this->SetCurrentCost(m_Maximize ? -fx : fx);
    }
  };

  SetLine(p, d);
  // At x = 0 the line gives its origin, so this is the cost at p whatever the direction.
  double fx = GetLineValue(0.0, work);
  m_CurrentIteration = 0;
  for (;;)
  {
    const double fp = fx;
    double       biggestDecrease = 0.0;
    unsigned int ibig = 0;
    for (unsigned int i = 0; i < n; ++i)
    {
      d = directions.get_column(i);
      const double fbefore = fx;
      SetLine(p, d);
      double ax = 0.0, xx = m_StepLength, bx = 0.0;
      // The cost at the origin is already known and goes in as fa, which saves an evaluation.
      // LineBracket then overwrites fx with the middle point's cost, which is why fbefore was
      // saved.
      double fa = fx, fb = 0.0;
      this->LineBracket(&ax, &xx, &bx, &fa, &fx, &fb, work);
      this->BracketedLineOptimize(ax, xx, bx, fa, fx, fb, &xx, &fx, work);
      SetCurrentLinePoint(xx, fx);
      takeCurrentPoint(fx);
      // The size of the change is what counts, so a direction whose result was bounded to a higher
      // cost can be selected too.
      if (std::fabs(fbefore - fx) > biggestDecrease)
      {
        biggestDecrease = std::fabs(fbefore - fx);
        ibig = i;
      }
    }

    // The test compares the pass's change with the mean size of the two costs. With a tolerance of
    // 0.01, 100 falling to 99.5 gives 1.0 against 1.995 and stops. Two zero costs also stop.
    if (2.0 * std::fabs(fp - fx) <= m_ValueTolerance * (std::fabs(fp) + std::fabs(fx)))
    {
      m_StopConditionDescription << "Cost function values at the current parameter (" << fx
                                 << ") and at the local extrema (" << fp << ") are within Value Tolerance ("
                                 << m_ValueTolerance << ")";
      this->InvokeEvent(EndEvent());
      return;
    }

    const ScalesType & scales = this->GetScales();
    for (unsigned int j = 0; j < n; ++j)
    {
      // The extrapolated point repeats the pass's displacement: from 1 to 3 it is 5. The
      // displacement is multiplied by the scales because SetLine applies the inverse ones, so x =
      // 1 covers it exactly. The old start must be used before it is replaced by p.
      ptt[j] = 2.0 * p[j] - pt[j];
      d[j] = (p[j] - pt[j]) * (j < scales.Size() ? scales[j] : 1.0);
      pt[j] = p[j];
    }
    SetLine(ptt, d);
    const double fe = GetLineValue(0.0, work);
    if (fe < fp)
    {
      // Powell's criterion decides whether the new direction is worth a search. With fp = 10, fx =
      // 6 and a biggest decrease of 3, fe = 5 gives 6 - 75 = -69 and the search runs, while fe = 9
      // gives 14 - 3 = 11 and the directions stay.
      const double t = 2.0 * (fp - 2.0 * fx + fe) * (fp - fx - biggestDecrease) * (fp - fx - biggestDecrease) -
                       biggestDecrease * (fp - fe) * (fp - fe);
      if (t < 0.0)
      {
        SetLine(p, d);
        double ax = 0.0, xx = 1.0, bx = 0.0;
        double fa = fx, fb = 0.0;
        this->LineBracket(&ax, &xx, &bx, &fa, &fx, &fb, work);
        this->BracketedLineOptimize(ax, xx, bx, fa, fx, fb, &xx, &fx, work);
        SetCurrentLinePoint(xx, fx);
        takeCurrentPoint(fx);
        for (unsigned int j = 0; j < n; ++j)
        {
          // The new direction takes the column that changed the cost most, since the displacement
          // is likely to contain much of it. This reduces the risk of the set becoming linearly
          // dependent.
          directions[j][ibig] = xx * d[j];
        }
      }
    }

    this->InvokeEvent(IterationEvent());
    // Observers of the event above still see the number of the pass just finished, counted from 0.
    ++m_CurrentIteration;
    if (m_CurrentIteration > m_MaximumIteration)
    {
      m_StopConditionDescription << "Maximum number of iterations exceeded. "
                                 << "Number of iterations is " << m_MaximumIteration;
      this->InvokeEvent(EndEvent());
      return;
    }
  }
}

const std::string
PowellOptimizer2::GetStopConditionDescription() const
{
  return m_StopConditionDescription.str();
}

void
PowellOptimizer2::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Metric Worst Possible Value " << m_MetricWorstPossibleValue << std::endl;
  os << indent << "Catch GetValue Exception " << m_CatchGetValueException << std::endl;
  os << indent << "Space Dimension   " << m_SpaceDimension << std::endl;
  os << indent << "Maximum Iteration " << m_MaximumIteration << std::endl;
  os << indent << "Current Iteration " << m_CurrentIteration << std::endl;
  os << indent << "Maximize On/Off   " << m_Maximize << std::endl;
  os << indent << "StepLength        " << m_StepLength << std::endl;
  os << indent << "StepTolerance     " << m_StepTolerance << std::endl;
  os << indent << "ValueTolerance    " << m_ValueTolerance << std::endl;
  os << indent << "LineOrigin        " << m_LineOrigin << std::endl;
  os << indent << "LineDirection     " << m_LineDirection << std::endl;
  // Reported in the cost function's own sign, not the negated one used inside the line searches.
  os << indent << "Current Cost      " << m_CurrentCost << std::endl;
  os << indent << "Maximum Line Iteration " << m_MaximumLineIteration << std::endl;
  os << indent << "Current Line Iteration " << m_CurrentLineIteration << std::endl;
  os << indent << "Stop              " << m_Stop << std::endl;
}
} // namespace itk
