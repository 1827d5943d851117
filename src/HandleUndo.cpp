// The undo command and the snapshots that every editing command takes first.

#include "Vexalo.h"

#include "DisplayHelpers.h"
#include "MyClasses.h"
#include "UndoStack.h"

#include <wx/eventfilter.h>

#include <iostream>
#include <new>

namespace {
UndoStack& StackOf(MyFrame& f)
{
  if (!f.undoStack)
    f.undoStack = std::make_shared<UndoStack>();
  return *f.undoStack;
}

// Clears the snapshot-in-progress flag however the snapshot ends.
struct SnapshotFlag {
  explicit SnapshotFlag(bool& flag) : flag(flag) { flag = true; }
  ~SnapshotFlag() { flag = false; }
  bool& flag;
};
}  // namespace

int MyFrame::UndoCount() const
{
  return undoStack ? undoStack->Count() : 0;
}

size_t MyFrame::SnapshotBytes(bool imageFlag, bool colourFlag, bool maskFlag, bool meshes, bool planesFlag) const
{
  size_t n = 0;
  const bool maskExists = mask && mask->GetBufferPointer() != nullptr;
  if (imageFlag && !colorImage)
    n += BufferBytes(image.GetPointer()) + (is4D ? BufferBytes(image4D.GetPointer()) : 0);
  if (colourFlag && colorImage)
    n += BufferBytes(imageRGB.GetPointer()) + (isRGB4D ? BufferBytes(imageRGB4D.GetPointer()) : 0);
  if (maskFlag && maskExists)
    n += BufferBytes(mask.GetPointer()) + BufferBytes(mask4D.GetPointer());
  if (meshes && shapePresent && shape)
    n += shape->GetActualMemorySize() * size_t(1024);
  if (planesFlag && maskExists) {
    // One slice across each pair of in-plane axes.
    const auto size = mask->GetLargestPossibleRegion().GetSize();
    n += size[0] * size[2] + size[1] * size[2] + size[0] * size[1];
  }
  return n;
}

void MyFrame::SaveForUndo(bool imageFlag, bool colourFlag, bool maskFlag, bool meshes, bool planesFlag)
{
  // The edit that follows goes ahead whether or not its snapshot can be kept.
  unsavedImage = unsavedImage || imageFlag || colourFlag;
  unsavedMask = unsavedMask || maskFlag || planesFlag;
  wxEventBlocker blocker(this);
  SnapshotFlag busy(snapshotInProgress);
  UndoStack& stack = StackOf(*this);
  // Checked before any copy: with overcommitted memory a copy that does not
  // fit ends the program rather than failing.
  const size_t bytes = SnapshotBytes(imageFlag, colourFlag, maskFlag, meshes, planesFlag);
  if (!stack.MakeRoom(bytes)) {
    const double mb = 1024.0 * 1024.0;
    Print("", "This change cannot be undone",
          wxString::Format("Not enough memory to keep an undo step of this change (%.0f MB; the undo budget is "
                           "%.0f MB); it cannot be undone",
                           bytes / mb, stack.Budget() / mb),
          -1);
    return;
  }
  UndoSnapshot& s = stack.Prepare();
  try {
    if (imageFlag && !colorImage) {
      s.grey = CopyImage(image.GetPointer());
      s.greySaved = static_cast<bool>(s.grey);
    }
    if (colourFlag && colorImage) {
      s.colour = CopyImage(imageRGB.GetPointer());
      s.colourSaved = static_cast<bool>(s.colour);
    }
    // A mask that a tool has just made counts too, so that the first edit
    // on a new mask can be taken back.
    const bool maskExists = mask && mask->GetBufferPointer() != nullptr;
    if (maskFlag && maskExists) {
      s.mask = CopyImage(mask.GetPointer());
      s.maskSaved = static_cast<bool>(s.mask);
    }
    if (meshes) {
      s.mesh = vtkSmartPointer<vtkPolyData>::New();
      s.meshExisted = shapePresent && shape;
      if (s.meshExisted)
        s.mesh->DeepCopy(shape);
      s.meshSaved = true;
    }
    if (planesFlag && maskExists) {
      for (int v = 0; v < 3; ++v) {
        s.planeIndex[v] = slice[v];
        s.plane[v] = CutMaskPlane(mask, v, slice[v]);
      }
      s.planesSaved = s.plane[0] && s.plane[1] && s.plane[2];
    }
    if (imageFlag && !colorImage && is4D && image4D) {
      s.greySeries = CopyImage(image4D.GetPointer());
      s.greySeriesSaved = static_cast<bool>(s.greySeries);
    }
    if (colourFlag && colorImage && isRGB4D && imageRGB4D) {
      s.colourSeries = CopyImage(imageRGB4D.GetPointer());
      s.colourSeriesSaved = static_cast<bool>(s.colourSeries);
    }
    if (maskFlag && maskExists && mask4D) {
      s.maskSeries = CopyImage(mask4D.GetPointer());
      s.maskSeriesSaved = static_cast<bool>(s.maskSeries);
    }
  } catch (const std::bad_alloc&) {
    stack.Discard();
    Print("", "Not enough memory for an undo step", "Not enough memory to keep an undo step of this change", -1);
    return;
  } catch (const itk::ExceptionObject& e) {
    stack.Discard();
    Print("", "No undo step for this change", wxString("The undo step could not be taken: ") + e.GetDescription(), -1);
    return;
  }
  stack.Commit();
}

void MyFrame::ClearUndo()
{
  StackOf(*this).Clear();
}

void MyFrame::OnUndo(wxCommandEvent&)
{
  lastBrushIndex = {{-1, -1, -1}};
  UndoStack& stack = StackOf(*this);
  if (stack.Count() == 0) {
    Print("", "No more undo operations available", "", -1);
    return;
  }
  Print("", " ", "", -1);
  UndoSnapshot& s = stack.Newest();
  // What comes back differs from what was saved last.
  unsavedImage = unsavedImage || s.greySaved || s.colourSaved || s.greySeriesSaved || s.colourSeriesSaved;
  unsavedMask = unsavedMask || s.maskSaved || s.maskSeriesSaved || s.planesSaved;

  if (s.greySeriesSaved)
    image4D = s.greySeries;
  if (s.colourSeriesSaved)
    imageRGB4D = s.colourSeries;
  if (s.maskSeriesSaved)
    mask4D = s.maskSeries;

  if (s.greySaved) {
    if (painting)
      StopPaint();
    image = s.grey;
    connector = std::make_unique<ImageConnector<ImageType>>();
    connector->SetInput(image);
    connector->Update();
    resetView = true;
    OpenImage(true, false, false, true);
    resetView = true;
    Render();
  } else if (s.colourSaved) {
    if (painting)
      StopPaint();
    imageRGB = s.colour;
    connectorRGB = std::make_unique<ImageConnector<RGBImageType>>();
    connectorRGB->SetInput(imageRGB);
    connectorRGB->Update();
    resetView = true;
    OpenImageRGB(false, true, false);
    resetView = true;
    Render();
  }

  if (s.maskSaved) {
    mask = s.mask;
    PointMaskConnectorAtMask();
    OpenImageMask();
    if (painting) {
      MaskToPaintPlaneAll(true);
      Render();
    }
  }

  if (s.meshSaved) {
    if (s.meshExisted) {
      auto restored = vtkSmartPointer<vtkPolyData>::New();
      restored->DeepCopy(s.mesh);
      shape = restored;
      UpdateShape(shape);
    } else {
      shape = vtkSmartPointer<vtkPolyData>::New();
      for (auto& actor : shapeActor)
        if (actor && renderer[3])
          renderer[3]->RemoveViewProp(actor);
      for (int v = 0; v < 3; ++v)
        if (shapeOutline[v] && renderer[v])
          renderer[v]->RemoveViewProp(shapeOutline[v]);
      shapePresent = false;
      Render();
    }
  }

  if (s.planesSaved && mask && mask->GetBufferPointer() != nullptr) {
    Print("", " ", "", -1);
    bool fits = true;
    for (int v = 0; v < 3; ++v)
      fits = PutMaskPlane(mask, v, s.planeIndex[v], s.plane[v]) && fits;
    if (fits) {
      for (int v = 0; v < 3; ++v) {
        slice[v] = s.planeIndex[v];
        if (sliceScrollBar[v] != nullptr)
          sliceScrollBar[v]->SetThumbPositionInverse(slice[v]);
      }
      SetScrollbarToolTips(false);
    }
    if (!painting) {
      PointMaskConnectorAtMask();
      OpenImageMask();
    }
    SetAllSlices();
  }

  stack.Pop();
  Render();
}
