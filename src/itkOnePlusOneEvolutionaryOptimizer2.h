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
#ifndef itkOnePlusOneEvolutionaryOptimizer2_h
#define itkOnePlusOneEvolutionaryOptimizer2_h

#include "itkSingleValuedNonLinearOptimizer.h"
#include "itkRandomVariateGeneratorBase.h"

#include <sstream>

namespace itk
{
/** \class OnePlusOneEvolutionaryOptimizer2
 * \brief (1+1) evolution strategy that keeps parameters 6 and above within
 * [-3, 3] before a child is evaluated.
 *
 * Each iteration draws one normal step through the search matrix, keeps the
 * better of parent and child, and widens the matrix along the step after a
 * success (GrowthFactor) or narrows it after a failure (ShrinkFactor) until
 * its Frobenius norm falls to Epsilon or the iterations are spent.
 */
class OnePlusOneEvolutionaryOptimizer2 : public SingleValuedNonLinearOptimizer
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(OnePlusOneEvolutionaryOptimizer2);

  using Self = OnePlusOneEvolutionaryOptimizer2;
  using Superclass = SingleValuedNonLinearOptimizer;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  using NormalVariateGeneratorType = Statistics::RandomVariateGeneratorBase;

  itkNewMacro(Self);
  itkTypeMacro(OnePlusOneEvolutionaryOptimizer2, SingleValuedNonLinearOptimizer);

  itkSetMacro(Maximize, bool);
  itkBooleanMacro(Maximize);
  itkGetConstReferenceMacro(Maximize, bool);
  itkSetMacro(MaximumIteration, unsigned int);
  itkGetConstReferenceMacro(MaximumIteration, unsigned int);
  itkSetMacro(GrowthFactor, double);
  itkGetConstReferenceMacro(GrowthFactor, double);
  itkSetMacro(ShrinkFactor, double);
  itkGetConstReferenceMacro(ShrinkFactor, double);
  itkSetMacro(InitialRadius, double);
  itkGetConstReferenceMacro(InitialRadius, double);
  itkSetMacro(Epsilon, double);
  itkGetConstReferenceMacro(Epsilon, double);
  itkGetConstReferenceMacro(FrobeniusNorm, double);
  itkGetConstReferenceMacro(CurrentCost, MeasureType);
  itkGetConstReferenceMacro(CurrentIteration, unsigned int);
  itkGetConstReferenceMacro(Initialized, bool);
  itkGetConstReferenceMacro(CatchGetValueException, bool);
  itkSetMacro(CatchGetValueException, bool);
  itkGetConstReferenceMacro(MetricWorstPossibleValue, double);
  itkSetMacro(MetricWorstPossibleValue, double);

  void
  SetNormalVariateGenerator(NormalVariateGeneratorType * generator);

  /** grow (shrink) exactly -1 selects 1.05 (growth^-0.25). */
  void
  Initialize(double initialRadius, double grow = -1, double shrink = -1);

  void
  StopOptimization()
  {
    m_Stop = true;
  }

  void
  StartOptimization() override;
  const std::string
  GetStopConditionDescription() const override;

protected:
  OnePlusOneEvolutionaryOptimizer2() = default;
  ~OnePlusOneEvolutionaryOptimizer2() override = default;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  MeasureType
  Evaluate(const ParametersType & p) const;

  NormalVariateGeneratorType::Pointer m_RandomGenerator;
  unsigned int                        m_MaximumIteration{ 100 };
  unsigned int                        m_CurrentIteration{ 0 };
  bool                                m_CatchGetValueException{ false };
  double                              m_MetricWorstPossibleValue{ 0.0 };
  bool                                m_Maximize{ false };
  double                              m_Epsilon{ 1.5e-4 };
  double                              m_InitialRadius{ 1.01 };
  double                              m_GrowthFactor{ 1.05 };
  double                              m_ShrinkFactor{ 0.9878765474230741 };
  bool                                m_Initialized{ false };
  MeasureType                         m_CurrentCost{ 0 };
  bool                                m_Stop{ false };
  std::ostringstream                  m_StopConditionDescription;
  double                              m_FrobeniusNorm{ 0.0 };
};
} // namespace itk

#endif
