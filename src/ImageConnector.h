#pragma once
// Hands an ITK image to VTK pipelines without copying its voxels.
//
// The VTK image shares the ITK pixel buffer and keeps the ITK image alive for as
// long as the VTK array exists, so either side may be released first. Origin,
// spacing and extent are passed over; the direction is identity, because the
// loaders bring every volume to identity direction before it is shown.

#include <itkImage.h>
#include <itkRGBPixel.h>
#include <itkRGBAPixel.h>

#include <vtkAOSDataArrayTemplate.h>
#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkImageData.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <functional>
#include <type_traits>

namespace connector_detail {

// Scalar component type and count of an ITK pixel type.
template <typename TPixel>
struct PixelTraits {
  using Component = TPixel;
  static constexpr int components = 1;
};
template <typename T>
struct PixelTraits<itk::RGBPixel<T>> {
  using Component = T;
  static constexpr int components = 3;
};
template <typename T>
struct PixelTraits<itk::RGBAPixel<T>> {
  using Component = T;
  static constexpr int components = 4;
};

// Holds a reference to the ITK image until the VTK array that wraps its buffer is deleted.
template <typename TImage>
void ReleaseOnDelete(vtkObject*, unsigned long, void* clientData, void*)
{
  delete static_cast<typename TImage::Pointer*>(clientData);
}

}  // namespace connector_detail

// Wraps the buffer of a 2D or 3D ITK image in a new vtkImageData. Each call makes
// a new VTK image; after the ITK buffer is edited in place, call Modified() on it
// (or on its scalars) so that the pipelines downstream re-execute.
template <typename TImage>
vtkSmartPointer<vtkImageData> WrapITKImage(TImage* image)
{
  static_assert(TImage::ImageDimension == 2 || TImage::ImageDimension == 3, "2D or 3D images only");
  using Traits = connector_detail::PixelTraits<typename TImage::PixelType>;
  using Component = typename Traits::Component;
  static_assert(sizeof(typename TImage::PixelType) == sizeof(Component) * Traits::components,
                "pixel type must be a packed array of its components");

  auto output = vtkSmartPointer<vtkImageData>::New();
  if (image == nullptr)
    return output;

  const auto region = image->GetBufferedRegion();
  int extent[6] = {0, 0, 0, 0, 0, 0};
  double origin[3] = {0, 0, 0};
  double spacing[3] = {1, 1, 1};
  for (unsigned d = 0; d < TImage::ImageDimension; ++d) {
    extent[2 * d] = static_cast<int>(region.GetIndex(d));
    extent[2 * d + 1] = static_cast<int>(region.GetIndex(d) + static_cast<long>(region.GetSize(d))) - 1;
    origin[d] = image->GetOrigin()[d];
    spacing[d] = image->GetSpacing()[d];
  }
  output->SetExtent(extent);
  output->SetOrigin(origin);
  output->SetSpacing(spacing);

  const vtkIdType tuples = static_cast<vtkIdType>(region.GetNumberOfPixels());
  if (tuples == 0 || image->GetBufferPointer() == nullptr)
    return output;

  auto scalars = vtkSmartPointer<vtkAOSDataArrayTemplate<Component>>::New();
  scalars->SetNumberOfComponents(Traits::components);
  scalars->SetName("scalars");
  // save = 1: VTK never frees the buffer; the ITK image owns it.
  scalars->SetVoidArray(reinterpret_cast<Component*>(image->GetBufferPointer()), tuples * Traits::components, 1);

  auto keepAlive = vtkSmartPointer<vtkCallbackCommand>::New();
  keepAlive->SetClientData(new typename TImage::Pointer(image));
  keepAlive->SetCallback(&connector_detail::ReleaseOnDelete<TImage>);
  scalars->AddObserver(vtkCommand::DeleteEvent, keepAlive);

  output->GetPointData()->SetScalars(scalars);
  return output;
}

// The connector of a display pipeline: one VTK image object for the pipelines
// to hold, re-pointed at the current ITK image by Update(). The voxels stay
// shared; an input that is not set (or has no buffer) gives an image without
// scalars, whose scalar range reads 0..1.
template <typename TImage>
class ImageConnector {
public:
  using Base = itk::ImageBase<TImage::ImageDimension>;

  ImageConnector() : output(vtkSmartPointer<vtkImageData>::New()) {}

  void SetInput(TImage* image)
  {
    input = image;
    other = nullptr;
    wrapOther = nullptr;
    otherHasVoxels = nullptr;
  }
  // An image of another scalar type (a scan kept in the type its file
  // stores) shown through the same output, whose pipelines map its values
  // as they are: GetInput() is then null, Shown() gives it.
  template <typename TOther, typename = std::enable_if_t<!std::is_same_v<TOther, TImage>>>
  void SetInput(TOther* image)
  {
    input = nullptr;
    other = image;
    // `other` holds the image for as long as these are set.
    wrapOther = [image] { return WrapITKImage(image); };
    otherHasVoxels = [image] { return image != nullptr && image->GetBufferPointer() != nullptr; };
  }
  TImage* GetInput() const { return input.GetPointer(); }
  // The image shown, of whichever type.
  const Base* Shown() const { return input ? static_cast<const Base*>(input.GetPointer()) : other.GetPointer(); }
  vtkImageData* GetOutput() const { return output; }
  // Whether the image shown holds voxels.
  bool HasVoxels() const
  {
    return input ? input->GetBufferPointer() != nullptr : otherHasVoxels && otherHasVoxels();
  }

  // Takes the input's current buffer, geometry and extent; downstream filters re-execute.
  void Update()
  {
    vtkSmartPointer<vtkImageData> wrapped = wrapOther ? wrapOther() : WrapITKImage(input.GetPointer());
    output->ShallowCopy(wrapped);
    output->Modified();
  }

private:
  typename TImage::Pointer input;
  typename Base::Pointer other;
  std::function<vtkSmartPointer<vtkImageData>()> wrapOther;
  std::function<bool()> otherHasVoxels;
  vtkSmartPointer<vtkImageData> output;
};
