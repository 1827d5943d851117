/*
 * Shows one plane cut through a volume in a renderer and replaces the cut of the previous call.
 * Show sets the plane on a reslice mapper, wraps the mapper in a slice and a stack, and adds the
 * stack to the renderer. The stack member is kept between calls so that the next one can find and
 * remove it.
 */
#include "CrossSection.h"

#include "Messages.h"

#include <vtkImageData.h>
#include <vtkImageProperty.h>
#include <vtkImageResliceMapper.h>
#include <vtkImageSlice.h>
#include <vtkImageStack.h>
#include <vtkLookupTable.h>
#include <vtkPlane.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <iostream>
#include <memory>

CrossSection::CrossSection() = default;
CrossSection::~CrossSection() = default;

void CrossSection::Show(vtkSmartPointer<vtkImageData> image, double originX, double originY, double originZ,
                        double normalX, double normalY, double normalZ, vtkRenderer* renderer,
                        vtkSmartPointer<vtkLookupTable> /*unused*/)
{
  std::unique_ptr<wxStreamToRichTextRedirector> redirect;
  if (outputPane != nullptr)
    redirect = std::make_unique<wxStreamToRichTextRedirector>(outputPane, std::cout);
  // Returns before anything is removed, so the previous cut stays visible.
  if (renderer == nullptr || !image)
    return;
  // Acts on the given renderer only, so successive calls should pass the same one.
  if (stack)
    renderer->RemoveViewProp(stack);

  auto mapper = vtkSmartPointer<vtkImageResliceMapper>::New();
  mapper->SetInputData(image);
  vtkPlane* plane = mapper->GetSlicePlane();
  plane->SetOrigin(originX, originY, originZ);
  plane->SetNormal(normalX, normalY, normalZ);
  mapper->UpdateInformation();
  mapper->Modified();

  auto slice = vtkSmartPointer<vtkImageSlice>::New();
  slice->SetMapper(mapper);
  vtkImageProperty* property = slice->GetProperty();
  property->SetInterpolationTypeToLinear();
  // Full ambient and no diffuse light keep the brightness independent of the lights and the tilt
  // of the plane.
  property->SetAmbient(1.0);
  property->SetDiffuse(0.0);
  property->SetOpacity(1.0);

  stack = vtkSmartPointer<vtkImageStack>::New();
  stack->AddImage(slice);
  renderer->AddViewProp(stack);
  // A renderer that is not in a window yet cannot draw; the prop waits for the next render.
  if (renderer->GetRenderWindow() != nullptr)
    renderer->Render();
}
