// The main window's side of the whole-stack denoising thread: the stack and
// the page's inputs are copied on the GUI thread before the start, and the
// denoised copy comes back into the colour volume after the finished event.

#include "Vexalo.h"
#include "CommandGateWindow.h"

#include "DenoiseThread.h"
#include "HistologyPanel.h"
#include "Identifiers.h"
#include "PageControls.h"
#include "SectionLoading.h"
#include "WorkFolder.h"

#include <itkImageDuplicator.h>

#include <wx/textctrl.h>

#include <system_error>

namespace {

// The thread's own transforms, so that edits of the table while it runs
// cannot reach it.
std::vector<itk::Euler2DTransform<double>::Pointer> CopiesOf(
    const std::vector<itk::Euler2DTransform<double>::Pointer>& transforms)
{
  std::vector<itk::Euler2DTransform<double>::Pointer> copies;
  for (const auto& t : transforms) {
    if (!t) {
      copies.push_back(nullptr);
      continue;
    }
    auto copy = itk::Euler2DTransform<double>::New();
    copy->SetFixedParameters(t->GetFixedParameters());
    copy->SetParameters(t->GetParameters());
    copies.push_back(copy);
  }
  return copies;
}

}  // namespace

bool MyFrame::StartDenoiseThread()
{
  if (denoiseThread) {
    Print("", "", "The stack is being denoised already", -1);
    return false;
  }
  // A running pass resamples the stack when it ends, which would undo the denoising.
  if (!MayRunCommand(*this, ControlAsk(*this, ID_DENOISE_HISTOLOGY, "Denoise")))
    return false;
  if (!imageRGB || histologyPanel == nullptr) {
    Print("", "", "No histology stack loaded", -1);
    return false;
  }
  // The fields are read from the work folder: never from a guessed place.
  const std::string folder = UsableWorkFolder(TextOfField(histologyPanel->workFolderText), WorkFolderUse::Read);
  if (folder.empty()) {
    Print("", "", WorkFolderRefusal(WorkFolderUse::Read), -1);
    return false;
  }
  auto thread = std::make_unique<DenoiseThread>(guiLink);
  auto duplicator = itk::ImageDuplicator<RGBImageType>::New();
  duplicator->SetInputImage(imageRGB);
  duplicator->Update();
  thread->stack = duplicator->GetOutput();
  SectionPage page = histologyPanel->Page();
  thread->inputs = DenoiseInputsOf(page);
  thread->inputs.workFolder = folder;
  thread->inputs.sectionTransforms = CopiesOf(page.transforms);

  BindWorkerThreadEvents();
  EnableRegistrationPages(false);
  stackUnderWork = imageRGB;
  ++pendingThreads;
  try {
    thread->Start();
  } catch (const std::system_error&) {
    --pendingThreads;
    stackUnderWork = nullptr;
    EnableRegistrationPages(true);
    Print("", "", "Couldn't create thread!", -1);
    return false;
  }
  denoiseThread = std::move(thread);
  return true;
}

void MyFrame::CommitDenoisedStack()
{
  if (!denoiseThread || denoiseThread->IsRunning())
    return;
  auto* thread = static_cast<DenoiseThread*>(denoiseThread.get());
  const DenoiseVolume::Pointer denoised = thread->stack;
  const RGBImageType::Pointer source = stackUnderWork;
  stackUnderWork = nullptr;
  // Sections the thread finished keep their new colours even when a later
  // one failed; a volume opened meanwhile is not the stack that was denoised.
  if (thread->DenoisedSections() > 0 && imageRGB && denoised && source == imageRGB &&
      imageRGB->GetLargestPossibleRegion() == denoised->GetLargestPossibleRegion()) {
    imageRGB = denoised;
    connectorRGB = std::make_unique<ImageConnector<RGBImageType>>();
    connectorRGB->SetInput(imageRGB);
    connectorRGB->Update();
    if (thread->LastInverseField())
      histologyPanel->fieldTransform = thread->LastInverseField();
    // The same stack, cleaner: cameras and slice positions stay.
    OpenImageRGB(Rebuild::DropSurfaces);
    image = RescaledLuminance(imageRGB);
  } else if (thread->DenoisedSections() > 0 && source != imageRGB) {
    Print("", "", "The colour volume was replaced while the denoising ran; its result was dropped", -1);
  }
  if (thread->Error().empty())
    Print("", "", "Done", -1);
  denoiseThread.reset();
}
