// The undo command and the snapshots that every editing command takes first.

#include "Vexalo.h"

#include "CancelProgress.h"
#include "DisplayHelpers.h"
#include "FilterAbort.h"
#include "ImagesLetGo.h"
#include "MyClasses.h"
#include "UndoStack.h"
#include "WindowYield.h"

#include <wx/eventfilter.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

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

bool TakeUndoStep(MyFrame& f, bool imageFlag, bool colourFlag, bool maskFlag, bool meshes, bool planesFlag,
                  CancelProgress* beside, int from, int to);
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

std::function<void()> MyFrame::packingGrey;
std::function<void()> unpackingUndoStep;
std::function<void()> packingUndoMask;

void MyFrame::SaveForUndo(bool imageFlag, bool colourFlag, bool maskFlag, bool meshes, bool planesFlag)
{
  TakeUndoStep(*this, imageFlag, colourFlag, maskFlag, meshes, planesFlag, nullptr, 0, 0);
}

bool MyFrame::SaveGreyForUndoBeside(CancelProgress& progress, int from, int to, bool withMask)
{
  return TakeUndoStep(*this, true, false, withMask, false, false, &progress, from, to);
}

namespace {
// The undo step of SaveForUndo. With `beside`, the grey volume is packed on a
// worker under that progress window (steps `from` to `to`); false when its
// Cancel was pressed meanwhile, the step dropped and the unsaved marks as they
// were. True otherwise, whether or not the step could be kept.
bool TakeUndoStep(MyFrame& f, bool imageFlag, bool colourFlag, bool maskFlag, bool meshes, bool planesFlag,
                  CancelProgress* beside, int from, int to)
{
  // The edit that follows goes ahead whether or not its snapshot can be kept.
  const bool imageWasUnsaved = f.unsavedImage, maskWasUnsaved = f.unsavedMask;
  f.unsavedImage = f.unsavedImage || imageFlag || colourFlag;
  f.unsavedMask = f.unsavedMask || maskFlag || planesFlag;
  f.lastSnapshotKept = false;
  // Beside the window, the progress window must hear its Cancel meanwhile.
  std::optional<wxEventBlocker> blocker;
  if (beside == nullptr)
    blocker.emplace(&f);
  SnapshotFlag busy(f.snapshotInProgress);
  UndoStack& stack = StackOf(f);
  const auto refuse = [&] {
    stack.Discard();
    const double mb = 1024.0 * 1024.0;
    f.Print("", "This change cannot be undone",
            wxString::Format("Not enough memory to keep an undo step of this change (%.0f MB unpacked; the undo "
                             "budget is %.0f MB); it cannot be undone",
                             f.SnapshotBytes(imageFlag, colourFlag, maskFlag, meshes, planesFlag) / mb,
                             stack.Budget() / mb),
            -1);
    return true;
  };
  // Volumes are packed a chunk at a time, each chunk's memory asked of the
  // stack before it is kept: with overcommitted memory a copy that does not
  // fit ends the program rather than failing.
  UndoSnapshot& s = stack.Prepare();
  s.imageWasUnsaved = imageWasUnsaved;
  s.maskWasUnsaved = maskWasUnsaved;
  // Read at each use: making room may drop the older steps meanwhile.
  const auto before = [&stack](PackedVolume UndoSnapshot::*part) { return stack.NewestOf(part); };
  try {
    // A mask that a tool has just made counts too, so that the first edit
    // on a new mask can be taken back.
    const bool maskExists = f.mask && f.mask->GetBufferPointer() != nullptr;
    if (planesFlag && maskExists) {
      // The three slices of a stroke are small; they stay as they are.
      const auto size = f.mask->GetLargestPossibleRegion().GetSize();
      if (!stack.Reserve(size[0] * size[2] + size[1] * size[2] + size[0] * size[1]))
        return refuse();
      for (int v = 0; v < 3; ++v) {
        s.planeIndex[v] = f.slice[v];
        s.plane[v] = CutMaskPlane(f.mask, v, f.slice[v]);
      }
      s.planesSaved = s.plane[0] && s.plane[1] && s.plane[2];
    }
    if (meshes) {
      s.mesh = vtkSmartPointer<vtkPolyData>::New();
      s.meshExisted = f.shapePresent && f.shape;
      if (s.meshExisted) {
        if (!stack.Reserve(f.shape->GetActualMemorySize() * size_t(1024)))
          return refuse();
        // The f.shape is replaced, never written into, by what follows: the
        // step shares its arrays rather than copying them on the window's
        // thread (a large mesh takes a good part of a second). It keeps no
        // cell map or links of the f.shape's, which a deletion marks.
        s.mesh->ShallowCopy(f.shape);
        s.mesh->DeleteCells();
      }
      s.meshSaved = true;
    }
    if (maskFlag && maskExists) {
      // A large mask takes a good part of a second to pack on two cores: it
      // is packed beside the window, which meanwhile holds the commands back
      // and so leaves the mask and the stack to the packing.
      const MyFrame::MaskType* shownMask = f.mask.GetPointer();
      const MyFrame::Mask4DType* shownSeries = f.mask4D.GetPointer();
      const bool packed = ResultBesideWindow([&] {
        if (packingUndoMask)
          packingUndoMask();
        if (!PackImage(shownMask, s.mask, stack.MaskOptions(before(&UndoSnapshot::mask))))
          return false;
        return shownSeries == nullptr ||
               PackImage(shownSeries, s.maskSeries, stack.MaskOptions(before(&UndoSnapshot::maskSeries)));
      });
      if (!packed)
        return refuse();
      s.maskSaved = !s.mask.Empty();
      if (f.mask4D)
        s.maskSeriesSaved = !s.maskSeries.Empty();
    }
    if (imageFlag && !f.colorImage) {
      // Only the volumes are read here, and the stack that nothing else
      // touches while the progress window holds the commands back.
      bool packed = true;
      const auto packGrey = [&] {
        if (MyFrame::packingGrey)
          MyFrame::packingGrey();
        const auto options = [&](PackedVolume UndoSnapshot::*part) {
          PackOptions o = stack.ImageOptions(before(part));
          if (beside != nullptr)
            o.between = [](double share) { filterabort::Check(share); };
          return o;
        };
        packed = PackImage(f.image.GetPointer(), s.grey, options(&UndoSnapshot::grey));
        if (packed && f.is4D && f.image4D)
          packed = PackImage(f.image4D.GetPointer(), s.greySeries, options(&UndoSnapshot::greySeries));
      };
      if (beside == nullptr) {
        packGrey();
      } else if (!beside->RunBeside(packGrey, from, to)) {
        stack.Discard();
        f.unsavedImage = imageWasUnsaved;
        f.unsavedMask = maskWasUnsaved;
        return false;
      }
      if (!packed)
        return refuse();
      s.greySaved = !s.grey.Empty();
      if (f.is4D && f.image4D)
        s.greySeriesSaved = !s.greySeries.Empty();
    }
    if (colourFlag && f.colorImage) {
      if (!PackImage(f.imageRGB.GetPointer(), s.colour, stack.ImageOptions(before(&UndoSnapshot::colour))))
        return refuse();
      s.colourSaved = !s.colour.Empty();
      if (f.isRGB4D && f.imageRGB4D) {
        if (!PackImage(f.imageRGB4D.GetPointer(), s.colourSeries,
                       stack.ImageOptions(before(&UndoSnapshot::colourSeries))))
          return refuse();
        s.colourSeriesSaved = !s.colourSeries.Empty();
      }
    }
    if (s.greySaved || s.colourSaved) {
      s.fileSaved = true;
      s.sourceGrid = f.sourceGrid;
      s.seriesSourceGrid = f.seriesSourceGrid;
      s.facts = f.sourceFacts;
    }
  } catch (const std::bad_alloc&) {
    stack.Discard();
    f.Print("", "Not enough memory for an undo step", "Not enough memory to keep an undo step of this change", -1);
    return true;
  } catch (const itk::ExceptionObject& e) {
    stack.Discard();
    f.Print("", "No undo step for this change", wxString("The undo step could not be taken: ") + e.GetDescription(),
            -1);
    return true;
  }
  stack.Commit();
  f.lastSnapshotKept = true;
  return true;
}
}  // namespace

void MyFrame::ClearUndo()
{
  // The steps of a large image (their packed volumes, their spilled files)
  // take a while to give back: they go beside the window, and an empty stack
  // of the same budget takes their place.
  const UndoStack& stack = StackOf(*this);
  if (stack.Count() > 0 || stack.HeldBytes() > 0) {
    auto fresh = std::make_shared<UndoStack>(stack.Budget());
    fresh->SetSpillFolder(stack.SpillFolder());
    ImagesLetGo old;
    old.undoSteps = std::exchange(undoStack, std::move(fresh));
    old.Free();
  }
  StackOf(*this).Clear();
  lastSnapshotKept = false;
}

namespace {
// The bytes of a part as they are now: a filter's output may have taken the
// mask's place since the command began.
struct PartBuffer {
  unsigned char* bytes = nullptr;
  size_t pixels = 0;
  size_t size = 0;  // in bytes
  itk::Object* owner = nullptr;
};

template <typename TPointer>
PartBuffer BufferOf(const TPointer& image)
{
  PartBuffer buffer;
  if (!image || image->GetBufferPointer() == nullptr)
    return buffer;
  buffer.bytes = reinterpret_cast<unsigned char*>(image->GetBufferPointer());
  buffer.pixels = image->GetLargestPossibleRegion().GetNumberOfPixels();
  buffer.size = buffer.pixels * sizeof(*image->GetBufferPointer());
  buffer.owner = image.GetPointer();
  return buffer;
}

PartBuffer BufferOf(const MyFrame& f, MyFrame::InPlacePart part)
{
  switch (part) {
    case MyFrame::InPlacePart::Mask:
      return BufferOf(f.mask);
    case MyFrame::InPlacePart::MaskSeries:
      return BufferOf(f.mask4D);
    case MyFrame::InPlacePart::Colour:
      return BufferOf(f.imageRGB);
    case MyFrame::InPlacePart::Grey:
      return BufferOf(f.image);
  }
  return {};
}

const PackedVolume* PackedPart(const UndoSnapshot& s, MyFrame::InPlacePart part)
{
  switch (part) {
    case MyFrame::InPlacePart::Mask:
      return s.maskSaved ? &s.mask : nullptr;
    case MyFrame::InPlacePart::MaskSeries:
      return s.maskSeriesSaved ? &s.maskSeries : nullptr;
    case MyFrame::InPlacePart::Colour:
      return s.colourSaved ? &s.colour : nullptr;
    case MyFrame::InPlacePart::Grey:
      return s.greySaved ? &s.grey : nullptr;
  }
  return nullptr;
}
}  // namespace

bool MyFrame::NewestStepHolds(InPlacePart part) const
{
  if (!lastSnapshotKept || !undoStack || undoStack->Count() == 0)
    return false;
  const PartBuffer buffer = BufferOf(*this, part);
  const PackedVolume* packed = PackedPart(undoStack->Newest(), part);
  return buffer.bytes != nullptr && packed != nullptr && packed->Pixels() == buffer.pixels;
}

bool MyFrame::RestoreFromNewestStep(InPlacePart part)
{
  if (!NewestStepHolds(part))
    return false;
  // Decoded straight into the part's own buffer: no second copy of the volume.
  const PartBuffer buffer = BufferOf(*this, part);
  if (!UnpackBuffer(*PackedPart(undoStack->Newest(), part), buffer.bytes))
    return false;
  buffer.owner->Modified();
  // The change is gone as if it had never been made, and so is its mark.
  const UndoSnapshot& s = undoStack->Newest();
  if (part == InPlacePart::Colour || part == InPlacePart::Grey)
    unsavedImage = s.imageWasUnsaved;
  else
    unsavedMask = s.maskWasUnsaved;
  // So is its step, and the oldest step comes back if this one pushed it out.
  undoStack->Withdraw();
  lastSnapshotKept = false;
  return true;
}

MyFrame::RestorePoint::RestorePoint(MyFrame& frame, InPlacePart part) : frame(frame), part(part)
{
  const PartBuffer buffer = BufferOf(frame, part);
  if (buffer.bytes == nullptr || frame.NewestStepHolds(part))
    return;
  try {
    copy.assign(buffer.bytes, buffer.bytes + buffer.size);
  } catch (const std::bad_alloc&) {
    ready = false;
  }
}

bool MyFrame::RestorePoint::Restore()
{
  if (frame.RestoreFromNewestStep(part))
    return true;
  const PartBuffer buffer = BufferOf(frame, part);
  if (buffer.bytes == nullptr || copy.empty() || copy.size() != buffer.size)
    return false;
  std::copy(copy.begin(), copy.end(), buffer.bytes);
  buffer.owner->Modified();
  return true;
}

void MyFrame::OnUndo(wxCommandEvent&)
{
  lastBrushIndex = {{-1, -1, -1}};
  UndoStack& stack = StackOf(*this);
  lastSnapshotKept = false;
  if (stack.Count() == 0) {
    Print("", "No more undo operations available", "", -1);
    return;
  }
  Print("", " ", "", -1);
  UndoSnapshot& s = stack.Newest();
  // Everything is unpacked before anything is replaced, so that a step that
  // cannot be read back leaves the images as they are.
  UndoSnapshot::Grey::Pointer grey;
  UndoSnapshot::Colour::Pointer colour;
  UndoSnapshot::Mask::Pointer savedMask;
  UndoSnapshot::Grey4D::Pointer greySeries;
  UndoSnapshot::Colour4D::Pointer colourSeries;
  UndoSnapshot::Mask4D::Pointer maskSeries;
  bool readBack = true;
  // A step of a large volume takes a second or more to unpack: beside the
  // window, which the command gate keeps from changing the stack meanwhile.
  WorkBesideWindow([&] {
    if (unpackingUndoStep)
      unpackingUndoStep();
    try {
      const auto unpack = [&readBack](bool saved, const PackedVolume& packed, auto& target) {
        using Image = typename std::remove_reference_t<decltype(target)>::ObjectType;
        if (saved && readBack)
          readBack = static_cast<bool>(target = UnpackImage<Image>(packed));
      };
      unpack(s.greySaved, s.grey, grey);
      unpack(s.colourSaved && !s.greySaved, s.colour, colour);
      unpack(s.maskSaved, s.mask, savedMask);
      unpack(s.greySeriesSaved, s.greySeries, greySeries);
      unpack(s.colourSeriesSaved, s.colourSeries, colourSeries);
      unpack(s.maskSeriesSaved, s.maskSeries, maskSeries);
    } catch (const std::bad_alloc&) {
      readBack = false;
    } catch (const itk::ExceptionObject&) {
      readBack = false;
    }
  });
  if (!readBack) {
    // The step is dropped so that the older ones can still be reached.
    stack.Pop();
    Print("", "This step cannot be undone",
          "The stored copy of the last change could not be read back (not enough memory or an unreadable "
          "temporary file); that step is dropped",
          -1);
    return;
  }
  // The volumes replaced go beside the window once the views show the ones
  // that come back.
  ImagesLetGo replaced(*this);
  // What comes back is what was there before the change: unsaved as it was
  // then, unless a save came after the change (which cleared the flag), so
  // that the file now holds the change and what comes back differs from it.
  // A later change saved before it was undone left the flag as it found it.
  if (s.greySaved || s.colourSaved || s.greySeriesSaved || s.colourSeriesSaved)
    unsavedImage = unsavedImage ? s.imageWasUnsaved : true;
  if (s.maskSaved || s.maskSeriesSaved || s.planesSaved)
    unsavedMask = unsavedMask ? s.maskWasUnsaved : true;

  if (s.fileSaved) {
    sourceGrid = s.sourceGrid;
    seriesSourceGrid = s.seriesSourceGrid;
    sourceFacts = s.facts;
  }
  if (s.greySeriesSaved)
    image4D = greySeries;
  if (s.colourSeriesSaved)
    imageRGB4D = colourSeries;
  if (s.maskSeriesSaved)
    mask4D = maskSeries;

  if (s.greySaved) {
    if (painting)
      StopPaint();
    image = grey;
    connector = std::make_unique<ImageConnector<ImageType>>();
    connector->SetInput(image);
    connector->Update();
    {
      OpenImage(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::NewGreyWindow);
    }
    Render();
  } else if (s.colourSaved) {
    if (painting)
      StopPaint();
    imageRGB = colour;
    connectorRGB = std::make_unique<ImageConnector<RGBImageType>>();
    connectorRGB->SetInput(imageRGB);
    connectorRGB->Update();
    {
      OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropSurfaces);
    }
    Render();
  }

  // A step that brought back a volume of another size without a mask of its
  // own (a crop made while no mask was shown) leaves an empty mask of the
  // restored grid: a mask of the cropped grid over the uncropped volume
  // would be painted and rendered against the wrong voxels.
  const itk::ImageBase<3>* restored = ShownVolume(*this);
  if ((s.greySaved || s.colourSaved) && !s.maskSaved && mask && restored != nullptr &&
      mask->GetLargestPossibleRegion().GetSize() != restored->GetLargestPossibleRegion().GetSize()) {
    MakeEmptyMask();
    OpenImageMask();
  }

  if (s.maskSaved) {
    mask = savedMask;
    PointMaskConnectorAtMask();
    OpenImageMask();
    if (painting) {
      MaskToPaintPlaneAll(true);
      Render();
    }
  }

  if (s.meshSaved) {
    if (s.meshExisted) {
      // The step goes: the shape takes its arrays.
      auto restored = vtkSmartPointer<vtkPolyData>::New();
      restored->ShallowCopy(s.mesh);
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
  replaced.Free();
}
