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
#ifndef itkAmoebaOptimizer2_h
#define itkAmoebaOptimizer2_h

#include "itkSingleValuedNonLinearVnlOptimizer.h"
#include "vnl/algo/vnl_amoeba.h"

#include <memory>
#include <sstream>

namespace itk
{
/** \class AmoebaOptimizer2
 * \brief Nelder-Mead simplex search (vnl_amoeba) with optional restarts that
 * keeps the first four parameters within [-3, 3].
 *
 * The bound holds in the scaled parameter space after every search and, in
 * GetValue, in the caller's space. Restarts shrink the simplex by a further
 * 1/2^k with a random sign each time and keep the best point found.
 */
class AmoebaOptimizer2 : public SingleValuedNonLinearVnlOptimizer
{
public:
  ITK_DISALLOW_COPY_AND_MOVE(AmoebaOptimizer2);

  using Self = AmoebaOptimizer2;
  using Superclass = SingleValuedNonLinearVnlOptimizer;
  using Pointer = SmartPointer<Self>;
  using ConstPointer = SmartPointer<const Self>;
  using NumberOfIterationsType = unsigned int;
  using InternalOptimizerType = vnl_amoeba;

  itkNewMacro(Self);
  itkTypeMacro(AmoebaOptimizer2, SingleValuedNonLinearVnlOptimizer);

  /** Limits elements 0 to 3 (those that exist) to [-3, 3]; a NaN stays. */
  template <typename TVector>
  static void
  ClampLeading(TVector & v, unsigned int size)
  {
    for (unsigned int i = 0; i < 4 && i < size; ++i)
    {
      if (v[i] > 3.0)
      {
        v[i] = 3.0;
      }
      else if (v[i] < -3.0)
      {
        v[i] = -3.0;
      }
    }
  }

  void
  StartOptimization() override;
  const std::string
  GetStopConditionDescription() const override;
  void
  SetCostFunction(SingleValuedCostFunction * costFunction) override;

  itkSetMacro(MaximumNumberOfIterations, NumberOfIterationsType);
  itkGetConstMacro(MaximumNumberOfIterations, NumberOfIterationsType);
  itkSetMacro(AutomaticInitialSimplex, bool);
  itkBooleanMacro(AutomaticInitialSimplex);
  itkGetConstMacro(AutomaticInitialSimplex, bool);
  itkSetMacro(OptimizeWithRestarts, bool);
  itkBooleanMacro(OptimizeWithRestarts);
  itkGetConstMacro(OptimizeWithRestarts, bool);
  itkGetConstMacro(InitialSimplexDelta, ParametersType);
  itkSetMacro(ParametersConvergenceTolerance, double);
  itkGetConstMacro(ParametersConvergenceTolerance, double);
  itkSetMacro(FunctionConvergenceTolerance, double);
  itkGetConstMacro(FunctionConvergenceTolerance, double);

  void
  SetInitialSimplexDelta(ParametersType initialSimplexDelta, bool automaticInitialSimplex = false);

  /** The cost at the current position, with elements 0 to 3 bounded first. */
  MeasureType
  GetValue() const;

  vnl_amoeba *
  GetOptimizer() const
  {
    return m_VnlOptimizer.get();
  }

protected:
  AmoebaOptimizer2();
  ~AmoebaOptimizer2() override = default;
  void
  PrintSelf(std::ostream & os, Indent indent) const override;

private:
  void
  ValidateSettings();

  NumberOfIterationsType      m_MaximumNumberOfIterations{ 500 };
  double                      m_ParametersConvergenceTolerance{ 1e-8 };
  double                      m_FunctionConvergenceTolerance{ 1e-4 };
  bool                        m_AutomaticInitialSimplex{ true };
  ParametersType              m_InitialSimplexDelta;
  bool                        m_OptimizeWithRestarts{ false };
  std::unique_ptr<vnl_amoeba> m_VnlOptimizer;
  std::ostringstream          m_StopConditionDescription;
};
} // namespace itk

#endif
