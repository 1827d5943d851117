#pragma once
// The volumes of the shown image set, the copies the views draw from and the
// meshes (or a part of one, as the polygons of a mesh sorted anew), held
// while a step replaces or clears them: handing a few gigabytes back to the
// system takes a second or more, which then goes beside the window once
// every view and filter has let go of them.

#include <itkLightObject.h>
#include <vtkSmartPointer.h>

#include <memory>
#include <vector>

class DepthOrder;
class MyFrame;
class UndoStack;
class vtkObject;

class ImagesLetGo {
public:
  // The whole shown image set with its meshes.
  explicit ImagesLetGo(MyFrame& f);
  // Nothing yet: the caller hands over what goes (the meshes of a removal,
  // the undo steps that ClearUndo drops).
  ImagesLetGo();
  // Whatever is still held goes on this thread.
  ~ImagesLetGo();
  ImagesLetGo(const ImagesLetGo&) = delete;
  ImagesLetGo& operator=(const ImagesLetGo&) = delete;

  void Hold(vtkObject* object);

  // Lets go of everything held on a worker while the window answers
  // (WorkBesideWindow), and gives what the allocator kept back to the system.
  // An object that something else still holds only loses this hold, on
  // this thread: released on the worker, it would have the toolkit look for
  // reference loops through objects that the window reaches.
  void Free();

  // Held as well by a Clear, which drops them.
  std::unique_ptr<DepthOrder> depthOrder;
  std::shared_ptr<UndoStack> undoSteps;

private:
  std::vector<itk::LightObject::Pointer> images;
  std::vector<vtkSmartPointer<vtkObject>> data;
};
