#pragma once
// The volumes of the shown image set, the copies the views draw from and the
// meshes, held while a step replaces or clears them: handing a few gigabytes
// back to the system takes a second or more, which then goes beside the
// window once every view and filter has let go of them.

#include <itkLightObject.h>
#include <vtkSmartPointer.h>

#include <memory>
#include <vector>

class DepthOrder;
class MyFrame;
class UndoStack;
class vtkDataObject;

class ImagesLetGo {
public:
  explicit ImagesLetGo(MyFrame& f);
  // Whatever is still held goes on this thread.
  ~ImagesLetGo();
  ImagesLetGo(const ImagesLetGo&) = delete;
  ImagesLetGo& operator=(const ImagesLetGo&) = delete;

  // Lets go of everything held on a worker while the window answers
  // (WorkBesideWindow), and gives what the allocator kept back to the system.
  void Free();

  // Held as well by a Clear, which drops them.
  std::unique_ptr<DepthOrder> depthOrder;
  std::shared_ptr<UndoStack> undoSteps;

private:
  std::vector<itk::LightObject::Pointer> images;
  std::vector<vtkSmartPointer<vtkDataObject>> data;
};
