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
#ifndef itkPowellOptimizer2_h
#define itkPowellOptimizer2_h

#include "itkSingleValuedNonLinearOptimizer.h"

#include <sstream>

namespace itk
{
/** \class PowellOptimizer2
 * \brief Powell's direction-set search (golden-ratio bracketing and Brent's
 * line minimisation) whose working point keeps its first ten parameters
 * within [-3, 3].
 *
 * The bound is applied at the start and after every line search. When it
 * moves the working point, the cost is evaluated again there, so that the
 * current position and CurrentCost always belong together.
 */
class PowellOptimizer2 : public SingleValuedNonLinearOptimizer
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(PowellOptimizer2);

  using Self = PowellOptimizer2;
  using Superclass = SingleValuedNonLinearOptimizer;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;

  itkNewMacro(Self);
  itkTypeMacro(PowellOptimizer2, SingleValuedNonLinearOptimizer);

  itkSetMacro(Maximize, bool);
  itkBooleanMacro(Maximize);
  itkGetConstReferenceMacro(Maximize, bool);
  itkSetMacro(MaximumIteration, unsigned int);
  itkGetConstReferenceMacro(MaximumIteration, unsigned int);
  itkSetMacro(MaximumLineIteration, unsigned int);
  itkGetConstMacro(MaximumLineIteration, unsigned int);
  itkSetMacro(StepLength, double);
  itkGetConstReferenceMacro(StepLength, double);
  itkSetMacro(StepTolerance, double);
  itkGetConstReferenceMacro(StepTolerance, double);
  itkSetMacro(ValueTolerance, double);
  itkGetConstReferenceMacro(ValueTolerance, double);
  itkGetConstReferenceMacro(CurrentCost, MeasureType);
  itkGetConstReferenceMacro(CurrentIteration, unsigned int);
  itkGetConstReferenceMacro(CurrentLineIteration, unsigned int);
  itkGetConstReferenceMacro(CatchGetValueException, bool);
  itkSetMacro(CatchGetValueException, bool);
  itkGetConstReferenceMacro(MetricWorstPossibleValue, double);
  itkSetMacro(MetricWorstPossibleValue, double);

  void
  StartOptimization() override;
  const std::string
  GetStopConditionDescription() const override;

  itkSetMacro(CurrentCost, double);

  virtual void
  LineBracket(double * x1, double * x2, double * x3, double * f1, double * f2, double * f3);
  virtual void
  LineBracket(double * x1, double * x2, double * x3, double * f1, double * f2, double * f3, ParametersType & work);
  virtual void
  BracketedLineOptimize(double   ax,
                        double   bx,
                        double   cx,
                        double   fa,
                        double   fb,
                        double   fc,
                        double * extX,
                        double * extVal);
  virtual void
  BracketedLineOptimize(double           ax,
                        double           bx,
                        double           cx,
                        double           fa,
                        double           fb,
                        double           fc,
                        double *         extX,
                        double *         extVal,
                        ParametersType & work);

  itkGetConstMacro(SpaceDimension, unsigned int);
  itkSetMacro(CurrentIteration, unsigned int);
  itkGetConstMacro(Stop, bool);
  itkSetMacro(Stop, bool);

  /** The line through `origin` along `direction` (in scaled space). */
  void
  SetLine(const ParametersType & origin, const vnl_vector<double> & direction);
  /** The cost at `x` on the line, negated when maximizing. */
  double
  GetLineValue(double x) const;
  double
  GetLineValue(double x, ParametersType & work) const;
  /** Makes the point at `x` on the line the current position, with value fx. */
  void
  SetCurrentLinePoint(double x, double fx);

  static void
  Swap(double * a, double * b)
  {
    const double t = *a;
    *a = *b;
    *b = t;
  }
  static void
  Shift(double * a, double * b, double * c, double d)
  {
    *a = *b;
    *b = *c;
    *c = d;
  }

protected:
  PowellOptimizer2();
  ~PowellOptimizer2() override = default;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  double
  ValueAt(const ParametersType & p) const;
  double
  InverseScale(unsigned int i) const;

  unsigned int       m_SpaceDimension{ 0 };
  unsigned int       m_CurrentIteration{ 0 };
  unsigned int       m_CurrentLineIteration{ 0 };
  unsigned int       m_MaximumIteration{ 100 };
  unsigned int       m_MaximumLineIteration{ 100 };
  bool               m_CatchGetValueException{ false };
  double             m_MetricWorstPossibleValue{ 0 };
  bool               m_Maximize{ false };
  double             m_StepLength{ 1.0 };
  double             m_StepTolerance{ 1e-5 };
  ParametersType     m_LineOrigin;
  vnl_vector<double> m_LineDirection;
  double             m_ValueTolerance{ 1e-5 };
  MeasureType        m_CurrentCost{ 0 };
  bool               m_Stop{ false };
  std::ostringstream m_StopConditionDescription;
};
} // namespace itk

#endif
