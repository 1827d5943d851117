#include "DrawMemory.h"

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCallbackCommand.h>
#include <vtkOpenGLPolyDataMapper.h>
#include <vtkOpenGLVertexBufferObject.h>
#include <vtkOpenGLVertexBufferObjectGroup.h>
#include <vtkPolyData.h>
#include <vtkPropCollection.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <memory>
#include <vector>

namespace {

// The attributes the toolkit's surface mapper builds buffers for.
constexpr const char* kAttributes[] = {"vertexMC", "normalMC", "tangentMC", "scalarColor", "tcoord", "colorTCoord"};

long long TrimMapper(vtkOpenGLPolyDataMapper* mapper)
{
  vtkOpenGLVertexBufferObjectGroup* group = mapper->GetVBOs();
  if (group == nullptr)
    return 0;
  long long freed = 0;
  for (const char* attribute : kAttributes) {
    vtkOpenGLVertexBufferObject* buffer = group->GetVBO(attribute);
    if (buffer == nullptr)
      continue;
    std::vector<float>& packed = buffer->GetPackedVBO();
    // Only what was handed over already: a buffer never uploaded keeps its array.
    if (buffer->GetHandle() == 0 || packed.capacity() == 0)
      continue;
    freed += static_cast<long long>(packed.capacity() * sizeof(float));
    std::vector<float>().swap(packed);
  }
  return freed;
}

// The surface mappers of the renderer's actors, assemblies' parts included,
// found without touching the renderer's own lists or traversals.
std::vector<vtkOpenGLPolyDataMapper*> SurfaceMappers(vtkRenderer* renderer)
{
  auto actors = vtkSmartPointer<vtkActorCollection>::New();
  vtkPropCollection* props = renderer->GetViewProps();
  vtkCollectionSimpleIterator prop;
  props->InitTraversal(prop);
  while (vtkProp* p = props->GetNextProp(prop))
    p->GetActors(actors);
  std::vector<vtkOpenGLPolyDataMapper*> mappers;
  vtkCollectionSimpleIterator each;
  actors->InitTraversal(each);
  while (vtkActor* actor = actors->GetNextActor(each))
    if (auto* mapper = vtkOpenGLPolyDataMapper::SafeDownCast(actor->GetMapper()))
      mappers.push_back(mapper);
  return mappers;
}

// One renderer's draw as its surfaces' draws see it.
struct DrawQueue {
  vtkRenderWindow* drawing = nullptr;  // the window while the renderer draws
  long long queued = 0;  // triangles handed over since the draw began or last waited
  vtkSmartPointer<vtkCallbackCommand> surfaceStart;
};

// A command whose client data is its own hold on the queue.
vtkSmartPointer<vtkCallbackCommand> QueueCommand(const std::shared_ptr<DrawQueue>& queue,
                                                 void (*callback)(vtkObject*, unsigned long, void*, void*))
{
  auto command = vtkSmartPointer<vtkCallbackCommand>::New();
  command->SetClientData(new std::shared_ptr<DrawQueue>(queue));
  command->SetClientDataDeleteCallback([](void* data) { delete static_cast<std::shared_ptr<DrawQueue>*>(data); });
  command->SetCallback(callback);
  return command;
}

DrawQueue& QueueOf(void* data)
{
  return **static_cast<std::shared_ptr<DrawQueue>*>(data);
}

}  // namespace

long long TrimUploadedVertexCopies(vtkRenderer* renderer)
{
  long long freed = 0;
  if (renderer != nullptr)
    for (vtkOpenGLPolyDataMapper* mapper : SurfaceMappers(renderer))
      freed += TrimMapper(mapper);
  return freed;
}

void KeepDrawMemoryLow(vtkRenderer* renderer)
{
  if (renderer == nullptr)
    return;
  auto queue = std::make_shared<DrawQueue>();
  // A surface's draw begins: it waits when what is queued and its own
  // triangles would pass the bound. A mapper shown in another renderer too
  // counts only in the one drawing.
  queue->surfaceStart = QueueCommand(queue, [](vtkObject* caller, unsigned long, void* data, void*) {
    DrawQueue& q = QueueOf(data);
    auto* mapper = static_cast<vtkOpenGLPolyDataMapper*>(caller);
    auto* mesh = vtkPolyData::SafeDownCast(mapper->GetInputDataObject(0, 0));
    if (!q.drawing || mesh == nullptr)
      return;
    const long long triangles = mesh->GetNumberOfPolys() + mesh->GetNumberOfStrips();
    if (q.queued > 0 && q.queued + triangles > kQueuedTrianglesBeforeWait) {
      q.drawing->WaitForCompletion();
      q.queued = 0;
    }
    q.queued += triangles;
  });
  auto start = QueueCommand(queue, [](vtkObject* caller, unsigned long, void* data, void*) {
    DrawQueue& q = QueueOf(data);
    auto* renderer = static_cast<vtkRenderer*>(caller);
    q.drawing = renderer->GetRenderWindow();
    q.queued = 0;
    for (vtkOpenGLPolyDataMapper* mapper : SurfaceMappers(renderer))
      if (!mapper->HasObserver(vtkCommand::StartEvent, q.surfaceStart))
        mapper->AddObserver(vtkCommand::StartEvent, q.surfaceStart);
  });
  auto end = QueueCommand(queue, [](vtkObject* caller, unsigned long, void* data, void*) {
    QueueOf(data).drawing = nullptr;
    TrimUploadedVertexCopies(static_cast<vtkRenderer*>(caller));
  });
  renderer->AddObserver(vtkCommand::StartEvent, start);
  renderer->AddObserver(vtkCommand::EndEvent, end);
}
