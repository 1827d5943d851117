#pragma once
// Mutual information of the fixed and the moving intensities for the older
// registration framework (`itk::ImageRegistrationMethod`), estimated the way
// Mattes et al. describe it (a joint histogram filled through cubic B-spline
// Parzen windows, its derivative from the moving image's gradient), with two
// differences from the toolkit's own Mattes metric that matter at few bins:
// - the fixed intensities go through the same cubic window as the moving ones
//   instead of a box: with a box, a value's place inside its bin is lost, and
//   on a finite image this moves the optimum of a 10-bin measure by a tenth of
//   a pixel;
// - one bin of padding at each end instead of two, which is all the cubic
//   window needs, so 10 bins give 7 bin widths over the intensity range, not 6.
// Optionally the samples are spread over their voxels instead of sitting on
// the centres (SetSamplesOffVoxelCentres). The moving image is interpolated
// trilinearly and its gradient is that of the interpolated values, so value
// and derivative belong to one function. Sums
// are made over a fixed split of the samples and added in order: the result
// does not depend on the number of threads. Implemented in
// SecondImageRegistration.cpp, its one user.

#include <itkImage.h>
#include <itkImageToImageMetric.h>
#include <itkMatrix.h>

#include <type_traits>
#include <variant>

namespace secondimage {

class ParzenMutualInformationMetric : public itk::ImageToImageMetric<itk::Image<float, 3>, itk::Image<float, 3>> {
public:
  using Self = ParzenMutualInformationMetric;
  using Superclass = itk::ImageToImageMetric<itk::Image<float, 3>, itk::Image<float, 3>>;
  using Pointer = itk::SmartPointer<Self>;
  using ConstPointer = itk::SmartPointer<const Self>;
  itkNewMacro(Self);
  itkTypeMacro(ParzenMutualInformationMetric, ImageToImageMetric);

  // Values below 5 are taken as 5.
  void SetNumberOfHistogramBins(itk::SizeValueType bins);
  itkGetConstMacro(NumberOfHistogramBins, itk::SizeValueType);

  // When on, Initialize puts four samples in the place of each one, spread
  // over the sample's voxel: one in each half along the first two axes of
  // more than one voxel (at a place within it drawn from a fixed sequence,
  // which also places them along a third such axis), each with the fixed
  // image's linearly interpolated value there; nothing changes on a volume
  // with an axis more than twice as coarse as its finest. Samples on voxel
  // centres map onto the moving voxels' centres together whenever the motion
  // is a whole number of voxels without a turn; the interpolated noise is
  // then at its strongest everywhere at once and the measure has a dip at
  // the true alignment (a turn or a part-voxel shift smooths the noise and
  // scores higher), which pulls the optimum off it by an amount that depends
  // on the bin count. Spread over their voxels, the samples meet the moving
  // grid at all places within a voxel whatever the motion, so the dip goes.
  // Samples drawn at random (neither every voxel nor a list of them) are
  // drawn up to 32 times as many instead, each moved to a place anywhere
  // within its voxel: as many as one to 40 voxels of the region allows (their
  // bytes then a quarter of a float image's; inside a mask, one to 40 voxels
  // the mask covers, which keeps the tries to a 40th of the region's voxels
  // whatever the mask's share of them), but never fewer than four times
  // as many. Their places, more than the noise, set how far off the optimum
  // lies: against a copy of a 1024^3 volume resampled through a known turn,
  // the corners ended 0.008 to 0.031 voxel off over sample draws with four
  // times as many as asked, 0.010 to 0.018 with 16 times and 0.009 to 0.013
  // with 32 times (at 256^3: 0.010 to 0.032 with four times, 0.004 to 0.014
  // with 16), each step taking little time beside the coarse copies. Four
  // samples in one voxel share the noise of its neighbours and tell less
  // than four in different voxels, so each is drawn in a voxel of its own.
  void SetSamplesOffVoxelCentres(bool on);
  itkGetConstMacro(SamplesOffVoxelCentres, bool);

  // The number of samples drawn at random, before any spreading (see
  // SetSamplesOffVoxelCentres).
  void SetNumberOfFixedImageSamples(itk::SizeValueType samples) override;

  // The moving voxels are read from this image, an 8- or 16-bit scan kept in
  // its own type, as the floats its values are: the moving image set then
  // only gives the grid (an image of the same region, spacing, origin and
  // direction, which need not hold a buffer). Null (the default) reads the
  // moving image's own floats. Set before Initialize; the metric holds the image.
  void SetMovingVoxels(const itk::Image<unsigned char, 3>* voxels);
  void SetMovingVoxels(const itk::Image<signed char, 3>* voxels);
  void SetMovingVoxels(const itk::Image<unsigned short, 3>* voxels);
  void SetMovingVoxels(const itk::Image<short, 3>* voxels);

  // Takes the samples and the two intensity ranges; samples taken before by
  // TakeFixedSamples are kept.
  void Initialize() override;

  // Draws the fixed samples (points and fixed values) and takes the fixed
  // intensity range now, from the fixed image, its region and mask and the
  // transform, with no moving image needed yet. After this the metric reads
  // no fixed voxel: the fixed image may give way to an image of the same
  // grid without a buffer, so that a coarse copy need not be held beside the
  // moving one. Throws as Initialize would.
  void TakeFixedSamples();

  // Drops the samples that the transform with `parameters` maps less than
  // `margin` voxels inside the moving image's buffer, along each of its axes
  // long enough to keep some inside (an axis of one voxel keeps its half
  // voxel either side); the number kept. Needs the metric initialised. A
  // sample lost past the border is a loss that depends on the motion: the
  // share of the border's intensities in the histogram then changes with it,
  // and that pulls the optimum off the alignment (at 10 bins, a head in ten
  // 5 mm slices turned by 6 degrees ended 4.8 mm off at its corners, 2.3 mm
  // with the set kept; a noisy head slice turned alike and scored over the
  // whole slice 0.12 px, 0.07 px kept). From a start near
  // the optimum, a set kept this way stays whole over the last descents, so
  // the measure there compares the same samples at every position.
  itk::SizeValueType KeepSamplesMappedInside(const ParametersType& parameters, double margin);

  // The negated mutual information (lower is better) and its derivative.
  MeasureType GetValue(const ParametersType& parameters) const override;
  void GetDerivative(const ParametersType& parameters, DerivativeType& derivative) const override;
  void GetValueAndDerivative(const ParametersType& parameters, MeasureType& value,
                             DerivativeType& derivative) const override;

protected:
  ParzenMutualInformationMetric();
  ~ParzenMutualInformationMetric() override = default;
  void PrintSelf(std::ostream& os, itk::Indent indent) const override;

private:
  // The fixed part of Initialize: the samples and the fixed range.
  void SampleFixedImage();
  void Evaluate(const ParametersType& parameters, MeasureType& value, DerivativeType* derivative) const;
  bool MovingAt(const MovingImagePointType& point, double& value, double gradient[3]) const;
  // `read` called with the buffer that the moving voxels are read from, in its own type.
  template <typename Read>
  void WithMovingBuffer(const Read& read) const
  {
    std::visit(
        [&](auto buffer) {
          if constexpr (std::is_same_v<decltype(buffer), std::monostate>)
            read(this->m_MovingImage->GetBufferPointer());
          else
            read(buffer);
        },
        m_MovingBuffer);
  }
  template <typename TPixel>
  void SetMovingVoxelsOf(const itk::Image<TPixel, 3>* voxels);
  int Window(double term, double weights[4], double* slopes) const;

  // False on a volume with an axis more than twice as coarse as its finest.
  bool SpreadApplies() const;
  // The voxels of the region that samples drawn at random may fall in: all
  // of them, or with a mask image those its voxels that are not 0 cover
  // (on the region's grid or not), when fewer. Drawn inside a mask, every
  // sample is tried at random over the whole region until one falls inside,
  // so the tries, not the samples, are what a small mask makes costly.
  itk::SizeValueType VoxelsDrawnFrom() const;
  // `perVoxel` is 1 or 4.
  void SpreadSamplesOverTheirVoxels(unsigned perVoxel);
  // The samples sorted by the voxel they lie in, in the image's own order:
  // drawn at random over a large volume, each would read the moving image
  // far from the one before; in order, neighbours read neighbouring memory,
  // so four times as many voxels take no longer than four samples to each.
  void InImageOrder();

  itk::SizeValueType m_NumberOfHistogramBins = 50;
  bool m_SamplesOffVoxelCentres = false;
  // As asked for, while the base class's count becomes the count taken.
  itk::SizeValueType m_SamplesAskedFor = 0;
  // Physical offset from the moving image's origin to its continuous index.
  itk::Matrix<double, 3, 3> m_PhysicalToIndex;
  bool m_FixedSamplesTaken = false;
  // The moving voxels in their stored type (see SetMovingVoxels); none: the moving image's floats.
  std::variant<std::monostate, const unsigned char*, const signed char*, const unsigned short*, const short*>
      m_MovingBuffer;
  itk::ImageBase<3>::ConstPointer m_MovingVoxels;
  double m_FixedMinimum = 0, m_FixedMaximum = 0, m_FixedBinSize = 1, m_MovingMinimum = 0, m_MovingBinSize = 1;
};

}  // namespace secondimage
