#pragma once
// Steps the processing commands of the main window share (HandleProcess.cpp,
// HandleProcessExtra.cpp): which volume is the target, failures reported
// instead of thrown, and a new result handed to the display with the mask.

#include "CancelProgress.h"
#include "DisplayHelpers.h"
#include "ImagesLetGo.h"
#include "MyClasses.h"
#include "ProcessState.h"
#include "Vexalo.h"

#include <itkMacro.h>

#include <wx/textctrl.h>

#include <memory>
#include <new>
#include <string>

namespace processing {

inline bool AnyImage(const MyFrame& f)
{
  return f.imageShown || f.colorImage;
}

inline bool ValidMask(const MyFrame& f)
{
  return f.maskPresent && f.mask && f.mask->GetBufferPointer() != nullptr;
}

// The colour volume is the target of an operation in colour mode.
inline bool ColourTarget(const MyFrame& f)
{
  return f.colorImage && f.imageRGB && f.imageRGB->GetBufferPointer() != nullptr;
}

inline bool GreyTarget(const MyFrame& f)
{
  return f.image && f.image->GetBufferPointer() != nullptr;
}

inline std::string TextOf(const wxTextCtrl* field)
{
  return field != nullptr ? field->GetValue().ToStdString() : std::string();
}

inline void ReportFailure(MyFrame& f, const wxString& what, const char* reason)
{
  f.Print("", "", what + ": " + wxString::FromUTF8(reason), -1);
}

// Runs `work`; a toolkit error or exhausted memory is reported and gives false.
template <typename TWork>
bool Guarded(MyFrame& f, const wxString& what, TWork work)
{
  try {
    work();
    return true;
  } catch (const itk::ExceptionObject& e) {
    ReportFailure(f, what, e.GetDescription());
  } catch (const std::bad_alloc&) {
    ReportFailure(f, what, "not enough memory");
  } catch (const std::exception& e) {
    ReportFailure(f, what, e.what());
  }
  return false;
}

// Where a step's work runs: on the window's thread between its repaints, or
// on a worker while the progress window answers (CancelProgress::RunBeside),
// for a step that takes seconds on a large volume and touches no window.
enum class StepRuns { OnTheWindowsThread, BesideTheWindow };

// Guarded, with a progress window whose Cancel stops the toolkit filters of
// `work`, which only makes new images: a Cancel changes nothing, says so and
// gives false.
template <typename TWork>
bool GuardedWithCancel(MyFrame& f, const wxString& what, const wxString& title, TWork work,
                       StepRuns runs = StepRuns::OnTheWindowsThread)
{
  CancelProgress window(&f, title, title, 100);
  bool finished = false;
  if (!Guarded(f, what, [&] {
        finished = runs == StepRuns::BesideTheWindow ? window.RunBeside(work) : window.Run(work);
      }))
    return false;
  if (!finished)
    f.Print("", " ", title + " cancelled; nothing was changed.", -1);
  return finished;
}

// GuardedWithCancel for a filter that, with `greyStep`, works on the grey
// volume where it lies when its undo step holds the volume: the step is taken
// first, packed beside the window under the same progress window, and
// `inPlace` tells `work` (beside the window too) whether it holds the volume.
// A Cancel during the packing leaves no step. On false the caller puts back
// what `inPlace` work changed.
template <typename TWork>
bool GuardedGreyFilter(MyFrame& f, const wxString& what, const wxString& title, bool greyStep, bool& inPlace,
                       TWork work)
{
  // The share of the bar the packing takes.
  constexpr int kPacking = 30;
  CancelProgress window(&f, title, title, 100);
  inPlace = false;
  bool finished = false;
  if (!Guarded(f, what, [&] {
        if (greyStep && !f.SaveGreyForUndoBeside(window, 0, kPacking))
          return;
        inPlace = greyStep && f.NewestStepHolds(MyFrame::InPlacePart::Grey);
        finished = window.RunBeside(work, greyStep ? kPacking : 0, 100);
      }))
    return false;
  if (!finished)
    f.Print("", " ", title + " cancelled; nothing was changed.", -1);
  return finished;
}

// The mask handed to the display again after the image under it was rebuilt.
inline void ReshowMask(MyFrame& f)
{
  if (!ValidMask(f))
    return;
  f.connectorMask.reset();
  f.PointMaskConnectorAtMask();
  f.OpenImageMask();
}

// Rebuilds the grey display from `image`, renewing what `options` names
// (after a crop, say, the views; a filter keeps zoom, pan and prompts).
inline void ShowGrey(MyFrame& f, Rebuild options)
{
  f.connector.reset();
  f.PointGreyConnectorAt(f.image);
  f.OpenImage(options);
}

// The same for the colour display, from `imageRGB`.
inline void ShowColour(MyFrame& f, Rebuild options)
{
  f.connectorRGB = std::make_unique<ImageConnector<MyFrame::RGBImageType>>();
  f.connectorRGB->SetInput(f.imageRGB);
  f.connectorRGB->Update();
  f.OpenImageRGB(options);
}

// A new grey volume in place of the shown one, displayed with the mask over it
// and rendered.
inline void InstallGrey(MyFrame& f, MyFrame::ImageType::Pointer result, Rebuild options)
{
  // The old volume and what the views made of it go beside the window.
  ImagesLetGo old(f);
  f.image = result;
  {
    // The rebuild's steps each ask for the views to be drawn: they are drawn
    // once, below, a view per turn of the main loop, as a large volume's four
    // views take a large part of a second to draw.
    const RenderBatch batch;
    ShowGrey(f, options);
    ReshowMask(f);
  }
  RenderViewsInTurns(f);
  old.Free();
}

// The result of a filter that works on the colour volume in colour mode and on
// the grey volume otherwise: window and views stay as they are.
inline void InstallFiltered(MyFrame& f, bool colour, MyFrame::RGBImageType::Pointer newColour,
                            MyFrame::ImageType::Pointer newGrey)
{
  if (colour) {
    ImagesLetGo old(f);
    f.imageRGB = newColour;
    ShowColour(f, Rebuild::DropSurfaces);
    ReshowMask(f);
    old.Free();
  } else {
    InstallGrey(f, newGrey, Rebuild::DropSurfaces);
  }
}

// A filter button: nothing without an image; the progress line, the tools
// stopped, the filter, then "Done" unless it was cancelled or failed.
inline void RunFilterCommand(MyFrame& f, const wxString& status, const wxString& message, bool (MyFrame::*filter)())
{
  if (!AnyImage(f))
    return;
  f.Print("", status, message, -1);
  f.StopRotateAndScroll();
  f.StopPaint();
  if ((f.*filter)())
    f.Print("", " ", "Done", -1);
}

}  // namespace processing
