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
#include "itkOnePlusOneEvolutionaryOptimizer2.h"

#include "vnl/vnl_matrix.h"

#include <cmath>

namespace itk
{
// Searches for the best cost by random steps from a single parent point, with a matrix that shapes
// the steps and adapts to success or failure. Initialize sets the starting radius and the two
// factors, and StartOptimization then needs a cost function, scales that match its parameters and
// a normal variate generator. Costs go through Evaluate, which can turn a thrown exception into a
// fixed value. The current position changes only when a child beats the parent, so observers see
// the best point so far.
void
OnePlusOneEvolutionaryOptimizer2::SetNormalVariateGenerator(NormalVariateGeneratorType * generator)
{
  if (m_RandomGenerator != generator)
  {
    m_RandomGenerator = generator;
    this->Modified();
  }
}

void
OnePlusOneEvolutionaryOptimizer2::Initialize(double initialRadius, double grow, double shrink)
{
  m_InitialRadius = initialRadius;
  // Growth must be set first because the default shrink is derived from it. With 1.05 the shrink
  // is 1.05^-0.25, about 0.98788, so four failures along a direction cancel one success: 1.05 *
  // 0.98788^4 is about 1.
  m_GrowthFactor = grow == -1 ? 1.05 : grow;
  m_ShrinkFactor = shrink == -1 ? std::pow(m_GrowthFactor, -0.25) : shrink;
}

// The substitute value is compared like a real cost. It has to be worse than any real one in the
// chosen sense, high when minimizing and low when maximizing, or a failed evaluation could be
// accepted as an improvement.
OnePlusOneEvolutionaryOptimizer2::MeasureType
OnePlusOneEvolutionaryOptimizer2::Evaluate(const ParametersType & p) const
{
  try
  {
    return m_CostFunction->GetValue(p);
  }
  catch (...)
  {
    if (m_CatchGetValueException)
    {
      return m_MetricWorstPossibleValue;
    }
    throw;
  }
}

void
OnePlusOneEvolutionaryOptimizer2::StartOptimization()
{
  // Without a cost function the call returns silently: no event is sent and the stop description
  // keeps its old text.
  if (m_CostFunction.IsNull())
  {
    return;
  }
  this->InvokeEvent(StartEvent());
  m_Stop = false;

  const unsigned int n = m_CostFunction->GetNumberOfParameters();
  ParametersType     parent(this->GetInitialPosition());
  MeasureType        parentValue = this->Evaluate(parent);
  this->SetCurrentPosition(parent);

  const ScalesType & scales = this->GetScales();
  if (scales.size() != n)
  {
    itkExceptionMacro("The size of Scales is " << scales.size()
                                               << ", but the NumberOfParameters for the CostFunction is " << n
                                               << ".");
  }

  vnl_matrix<double> a(n, n, 0.0);
  for (unsigned int i = 0; i < n; ++i)
  {
    // The search starts with independent steps per parameter, and a larger scale gives a smaller
    // one. A radius of 1.01 and a scale of 2 give a spread of 0.505.
    a(i, i) = m_InitialRadius / scales[i];
  }

  vnl_vector<double> f(n);
  ParametersType     child(n);
  m_CurrentIteration = 0;
  bool converged = false;
  for (unsigned int t = 0; t < m_MaximumIteration; ++t)
  {
    // The flag is tested before a new child is drawn, so an observer that calls StopOptimization
    // during IterationEvent prevents any further evaluation.
    if (m_Stop)
    {
      m_StopConditionDescription.str("");
      m_StopConditionDescription << this->GetNameOfClass() << ": "
                                 << "StopOptimization() called";
      this->InvokeEvent(EndEvent());
      return;
    }
    ++m_CurrentIteration;
    if (m_RandomGenerator.IsNull())
    {
      itkExceptionMacro("Random Generator is not set!");
    }
    for (unsigned int i = 0; i < n; ++i)
    {
      f[i] = m_RandomGenerator->GetVariate();
    }
    const vnl_vector<double> d = a * f;
    for (unsigned int i = 0; i < n; ++i)
    {
      child[i] = parent[i] + d[i];
    }
    // Only the child is limited, and d keeps the step as drawn for the matrix update below. A
    // parent at 2.8 with a step of 0.5 is evaluated at 3.0, not 3.3. The first six parameters are
    // left free.
    for (unsigned int i = 6; i < n; ++i)
    {
      if (child[i] > 3.0)
      {
        child[i] = 3.0;
      }
      else if (child[i] < -3.0)
      {
        child[i] = -3.0;
      }
    }
    const MeasureType childValue = this->Evaluate(child);

    double adjust = m_ShrinkFactor;
    // The comparison is strict, so a tie counts as a failure and narrows the matrix. A NaN cost
    // also compares false and is never accepted over the parent.
    const bool better = m_Maximize ? childValue > parentValue : childValue < parentValue;
    if (better)
    {
      parent = child;
      this->SetCurrentPosition(parent);
      parentValue = childValue;
      adjust = m_GrowthFactor;
    }
    m_CurrentCost = parentValue;

    // The norm is that of the matrix that drew this step. It is tested after the child was judged,
    // so an improvement found in the last iteration is kept.
    m_FrobeniusNorm = a.fro_norm();
    if (m_FrobeniusNorm <= m_Epsilon)
    {
      m_StopConditionDescription.str("");
      m_StopConditionDescription << this->GetNameOfClass() << ": "
                                 << "Fnorm (" << m_FrobeniusNorm << ") is less than Epsilon (" << m_Epsilon
                                 << " at iteration #" << t;
      converged = true;
      break;
    }
    // This rank-one update multiplies the matrix's response to f by adjust and leaves directions
    // orthogonal to f alone. With adjust 1.05 and f·f = 2, alpha is 0.025, and the new matrix
    // times f is d + 0.025 * 2 * d = 1.05 d. As d was computed beforehand, changing the matrix in
    // place does not disturb the sum.
    const double alpha = (adjust - 1.0) / dot_product(f, f);
    for (unsigned int r = 0; r < n; ++r)
    {
      for (unsigned int c = 0; c < n; ++c)
      {
        a(r, c) += alpha * d[r] * f[c];
      }
    }
    this->InvokeEvent(IterationEvent());
  }
  if (!converged)
  {
    m_StopConditionDescription.str("");
    m_StopConditionDescription << this->GetNameOfClass() << ": "
                               << "Maximum number of iterations (" << m_MaximumIteration << ") exceeded. ";
  }
  this->InvokeEvent(EndEvent());
}

const std::string
OnePlusOneEvolutionaryOptimizer2::GetStopConditionDescription() const
{
  return m_StopConditionDescription.str();
}

void
OnePlusOneEvolutionaryOptimizer2::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "Random Generator  ";
  if (m_RandomGenerator)
  {
    os << m_RandomGenerator.GetPointer() << std::endl;
  }
  else
  {
    os << "(none)" << std::endl;
  }
  os << indent << "Maximum Iteration " << m_MaximumIteration << std::endl;
  os << indent << "Epsilon           " << m_Epsilon << std::endl;
  os << indent << "Initial Radius    " << m_InitialRadius << std::endl;
  os << indent << "Growth Fractor    " << m_GrowthFactor << std::endl;
  os << indent << "Shrink Fractor    " << m_ShrinkFactor << std::endl;
  os << indent << "Initialized       " << m_Initialized << std::endl;
  os << indent << "Current Cost      " << m_CurrentCost << std::endl;
  os << indent << "Current Iteration " << m_CurrentIteration << std::endl;
  os << indent << "Frobenius Norm    " << m_FrobeniusNorm << std::endl;
  os << indent << "Maximize On/Off   " << m_Maximize << std::endl;
  os << indent << "CatchGetValueException   " << m_CatchGetValueException << std::endl;
  os << indent << "MetricWorstPossibleValue " << m_MetricWorstPossibleValue << std::endl;
}
} // namespace itk
