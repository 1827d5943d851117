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
#include "itkAmoebaOptimizer2.h"

#include <cmath>
#include <cstdlib>

namespace itk
{
// The delta starts as a single element, which fits only a one-parameter cost function. Until
// SetInitialSimplexDelta supplies a vector of the right length, larger problems depend on the
// automatic simplex, which is on by default.
AmoebaOptimizer2::AmoebaOptimizer2()
  : m_InitialSimplexDelta(1)
{
  m_InitialSimplexDelta.Fill(1.0);
}

void
AmoebaOptimizer2::PrintSelf(std::ostream & os, Indent indent) const
{
  Superclass::PrintSelf(os, indent);
  os << indent << "MaximumNumberOfIterations: " << m_MaximumNumberOfIterations << std::endl;
  os << indent << "ParametersConvergenceTolerance: " << m_ParametersConvergenceTolerance << std::endl;
  os << indent << "FunctionConvergenceTolerance: " << m_FunctionConvergenceTolerance << std::endl;
  os << indent << "AutomaticInitialSimplex: " << (m_AutomaticInitialSimplex ? "On" : "Off") << std::endl;
  os << indent << "InitialSimplexDelta: " << m_InitialSimplexDelta << std::endl;
}

const std::string
AmoebaOptimizer2::GetStopConditionDescription() const
{
  return m_StopConditionDescription.str();
}

void
AmoebaOptimizer2::SetInitialSimplexDelta(ParametersType initialSimplexDelta, bool automaticInitialSimplex)
{
  m_InitialSimplexDelta = initialSimplexDelta;
  m_AutomaticInitialSimplex = automaticInitialSimplex;
  this->Modified();
}

void
AmoebaOptimizer2::SetCostFunction(SingleValuedCostFunction * costFunction)
{
  if (!costFunction)
  {
    itkExceptionMacro("NULL cost function");
  }
  // The base class takes ownership of the adaptor, whose dimension is fixed here: a cost function
  // whose parameter count changes later has to be set again.
  const unsigned int n = costFunction->GetNumberOfParameters();
  auto *             adaptor = new CostFunctionAdaptorType(n);
  adaptor->SetCostFunction(costFunction);
  this->SetCostFunctionAdaptor(adaptor);
  this->Modified();
}

AmoebaOptimizer2::MeasureType
AmoebaOptimizer2::GetValue() const
{
  ParametersType position = this->GetCurrentPosition();
  ClampLeading(position, position.Size());
  const CostFunctionAdaptorType * adaptor = this->GetCostFunctionAdaptor();
  if (!adaptor)
  {
    itkExceptionMacro("cost function not set");
  }
  if (adaptor->get_number_of_unknowns() != position.Size())
  {
    itkExceptionMacro("cost function and current position dimensions mismatch");
  }
  vnl_vector<double> x(position.data_block(), position.Size());
  // StartOptimization gives the adaptor these scales and it divides them out again before calling
  // the cost function, so x has to be in the scaled space.
  if (m_ScalesInitialized)
  {
    const ScalesType & scales = this->GetScales();
    for (unsigned int i = 0; i < x.size(); ++i)
    {
      x[i] *= scales[i];
    }
  }
  return this->GetNonConstCostFunctionAdaptor()->f(x);
}

// The adaptor check comes first because later checks need its dimension. A tolerance of zero is
// accepted.
void
AmoebaOptimizer2::ValidateSettings()
{
  const CostFunctionAdaptorType * adaptor = this->GetCostFunctionAdaptor();
  if (!adaptor)
  {
    itkExceptionMacro("NULL cost function");
  }
  const unsigned int n = adaptor->get_number_of_unknowns();
  if (n != this->GetInitialPosition().Size())
  {
    itkExceptionMacro("cost function and initial position dimensions mismatch");
  }
  if (!m_AutomaticInitialSimplex && n != m_InitialSimplexDelta.Size())
  {
    itkExceptionMacro("cost function and simplex delta dimensions mismatch");
  }
  if (m_ScalesInitialized && n != this->GetScales().Size())
  {
    itkExceptionMacro("cost function and scaling information dimensions mismatch");
  }
  if (m_ParametersConvergenceTolerance < 0)
  {
    itkExceptionMacro("negative parameters convergence tolerance");
  }
  if (m_FunctionConvergenceTolerance < 0)
  {
    itkExceptionMacro("negative function convergence tolerance");
  }
}

void
AmoebaOptimizer2::StartOptimization()
{
  this->ValidateSettings();

  CostFunctionAdaptorType * adaptor = this->GetNonConstCostFunctionAdaptor();
  const unsigned int        n = adaptor->get_number_of_unknowns();
  const ParametersType      initialPosition = this->GetInitialPosition();
  // A local copy, so that resizing and shrinking it below leaves the stored setting intact for the
  // next run.
  vnl_vector<double>        delta(m_InitialSimplexDelta.data_block(), m_InitialSimplexDelta.Size());

  // Sent after validation and after the initial position and delta are copied, so an observer that
  // changes those two affects only a later run.
  this->InvokeEvent(StartEvent());

  m_VnlOptimizer = std::make_unique<vnl_amoeba>(*adaptor);
  m_VnlOptimizer->set_max_iterations(static_cast<int>(m_MaximumNumberOfIterations));
  m_VnlOptimizer->set_x_tolerance(m_ParametersConvergenceTolerance);
  m_VnlOptimizer->set_f_tolerance(m_FunctionConvergenceTolerance);

  m_StopConditionDescription.str("");
  m_StopConditionDescription << this->GetNameOfClass() << ": Running";

  // vnl_amoeba only minimizes, so maximizing means searching the negated cost. The values compared
  // below carry the same sign, and smaller is better in both modes.
  if (this->GetMaximize())
  {
    adaptor->NegateCostFunctionOn();
  }
  this->SetCurrentPosition(initialPosition);

  vnl_vector<double> point(initialPosition.data_block(), n);
  if (m_ScalesInitialized)
  {
    const ScalesType & scales = this->GetScales();
    adaptor->SetScales(scales);
    for (unsigned int i = 0; i < n; ++i)
    {
      point[i] *= scales[i];
    }
  }
  if (m_AutomaticInitialSimplex)
  {
    // The length may differ from n here, since ValidateSettings skips that check in automatic
    // mode.
    delta.set_size(n);
    for (unsigned int i = 0; i < n; ++i)
    {
      // Five percent of the scaled coordinate, or a small fixed step near zero, where a percentage
      // would give a flat simplex: 2.0 gives 0.1, -2.0 gives -0.1 and 0.0001 gives 0.00025.
      delta[i] = std::fabs(point[i]) > 0.00025 ? 0.05 * point[i] : 0.00025;
    }
  }

  m_VnlOptimizer->minimize(point, delta);
  // The search itself is unbounded and leaves its result in point. Clamping may move that point,
  // so the cost is evaluated again afterwards.
  ClampLeading(point, n);
  vnl_vector<double> best = point;
  double             bestValue = adaptor->f(best);

  if (m_OptimizeWithRestarts)
  {
    unsigned int spent = static_cast<unsigned int>(m_VnlOptimizer->get_num_evaluations());
    unsigned int k = 1;
    // The budget is shared by all searches and counted in their evaluations. This condition also
    // keeps the unsigned subtraction below from wrapping.
    while (m_MaximumNumberOfIterations > spent)
    {
      m_VnlOptimizer->set_max_iterations(static_cast<int>(m_MaximumNumberOfIterations - spent));
      point = best;
      // The factors multiply up because delta keeps its shrunken value: a step of 0.4 becomes 0.2,
      // 0.05 and 0.00625 in size for k = 1, 2, 3. The sign comes from the shared std::rand
      // sequence, so a run repeats only from the same generator state.
      double factor = 1.0 / std::pow(2.0, static_cast<double>(k));
      if (!(std::rand() > RAND_MAX / 2))
      {
        factor = -factor;
      }
      delta *= factor;
      m_VnlOptimizer->minimize(point, delta);
      ClampLeading(point, n);
      spent += static_cast<unsigned int>(m_VnlOptimizer->get_num_evaluations());

      const double currentValue = adaptor->f(point);
      double       maxStep = 0.0;
      for (unsigned int j = 0; j < n; ++j)
      {
        maxStep = std::max(maxStep, std::fabs(best[j] - point[j]));
      }
      // Compared before best is replaced, as an improving point would otherwise be measured
      // against itself and look converged. Both tests are strict, so a tolerance of zero keeps
      // restarting until the budget is spent.
      const bool converged = std::fabs(bestValue - currentValue) < m_FunctionConvergenceTolerance &&
                             maxStep < m_ParametersConvergenceTolerance;
      if (currentValue < bestValue)
      {
        best = point;
        bestValue = currentValue;
      }
      if (converged)
      {
        break;
      }
      ++k;
    }
  }

  // Back to the caller's space, where the limit of 3 changes with the scale: with a scale of 2, a
  // clamped 3.0 is returned as 1.5.
  if (m_ScalesInitialized)
  {
    const ScalesType & inverseScales = this->GetInverseScales();
    for (unsigned int i = 0; i < n; ++i)
    {
      best[i] *= inverseScales[i];
    }
  }
  ParametersType result(n);
  for (unsigned int i = 0; i < n; ++i)
  {
    result[i] = best[i];
  }
  this->SetCurrentPosition(result);

  m_StopConditionDescription.str("");
  m_StopConditionDescription << this->GetNameOfClass() << ": ";
  if (static_cast<unsigned int>(m_VnlOptimizer->get_num_evaluations()) < m_MaximumNumberOfIterations)
  {
    m_StopConditionDescription << "Both parameters convergence tolerance (" << m_ParametersConvergenceTolerance
                               << ") and function convergence tolerance (" << m_FunctionConvergenceTolerance
                               << ") have been met in " << m_VnlOptimizer->get_num_evaluations() << " iterations.";
  }
  else
  {
    m_StopConditionDescription << "Maximum number of iterations exceeded."
                               << " Number of iterations is " << m_MaximumNumberOfIterations;
  }
  // Sent last, so that observers can read the final position and the stop text.
  this->InvokeEvent(EndEvent());
}
} // namespace itk
