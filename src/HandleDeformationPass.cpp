// The main window's side of the deformation pass: it reads the page's
// controls, starts the pass thread and, after its finished event, resamples
// the stack on the GUI thread.

#include "Vexalo.h"
#include "CommandGateWindow.h"

#include "DeformationPass.h"
#include "FieldRelaxation.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "PageControls.h"

#include <wx/checkbox.h>

#include <system_error>

bool MyFrame::ApplyDeformationsThread()
{
  if (!MayRunCommand(*this, ControlAsk(*this, ID_APPLY_DEFORMATIONS, "Deformation pass")))
    return false;
  const std::string folder = StackRegistrationFolder(true);
  if (folder.empty())
    return false;
  // The controls are read here, on the GUI thread, once.
  const std::string levels = histologyPanel->deformableLevelsCombo != nullptr
                                 ? Utf8Of(histologyPanel->deformableLevelsCombo->GetValue())
                                 : std::string("1");
  const bool cumulative = histologyPanel->cumulativeCheck != nullptr && histologyPanel->cumulativeCheck->GetValue();

  BindWorkerThreadEvents();
  StopThread(&deformationPassThread);
  auto thread = std::make_unique<DeformationPassThread>(guiLink, imageRGB.GetPointer());
  thread->distances = DeformationDistances(levels, cumulative);
  thread->folder = folder;
  deformationPassThread = std::move(thread);
  EnableRegistrationPages(false);
  deformationPass = true;
  stackUnderWork = imageRGB;
  pendingThreads = 1;
  try {
    deformationPassThread->Start();
  } catch (const std::system_error&) {
    pendingThreads = 0;
    deformationPass = false;
    stackUnderWork = nullptr;
    deformationPassThread.reset();
    EnableRegistrationPages(true);
    Print("", "", "Couldn't create thread!", -1);
    return false;
  }
  return true;
}

void MyFrame::FinishDeformationPass()
{
  deformationPass = false;
  const auto* pass = dynamic_cast<const DeformationPassThread*>(deformationPassThread.get());
  if (pass != nullptr && !pass->Completed())
    Print("", "", "The deformation pass did not complete; the fields of the last step were not committed", -1);
  // The stack follows the committed fields, whatever steps were committed.
  const RGBImageType::Pointer stack = stackUnderWork;
  stackUnderWork = nullptr;
  if (stack && stack == imageRGB && histologyPanel != nullptr) {
    BusyOperation busy(*this);
    if (!histologyPanel->Resample(imageRGB, true))
      Print("", "", "The stack could not be resampled through the displacement fields", -1);
    // The sections were rewritten in place, those before a failure too.
    ShowChangedStack(false);
  } else if (stack) {
    Print("", "", "The colour volume was replaced while the pass ran; it was not resampled", -1);
  }
  StopThread(&deformationPassThread);
}
