// Closing the main window: settings saved first, then everything that runs is
// stopped and every window goes in a fixed order.
#include "AiClient.h"
#include "CommandGateWindow.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "Vexalo.h"
#include "WorkerThread.h"
#include "wxVTKRenderWindowInteractor.h"

#include <wx/msgdlg.h>

namespace {

// Tool windows are known here by their class names only. A top-level window
// is found by object identity, so no window class needs to be complete here.
template <typename T>
void DestroyToolWindow(T*& window)
{
  if (window == nullptr)
    return;
  const void* object = static_cast<const void*>(window);
  for (wxWindow* top : wxTopLevelWindows) {
    if (dynamic_cast<const void*>(top) == object) {
      top->Destroy();
      break;
    }
  }
  window = nullptr;
}

// Unsaved edits are let go only on Yes; Enter keeps them.
// A close asked for while a command works is kept until it has ended; a
// second press meanwhile changes nothing.
bool closeWaits = false;

bool GoOnWithUnsavedChanges(MyFrame& f, const wxString& action)
{
  const wxString message = "There are unsaved changes. " + action + " anyway?";
  if (f.fileQuestions.confirm)
    return f.fileQuestions.confirm("Vexalo", message);
  return wxMessageBox(message, "Vexalo", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, &f) == wxYES;
}

}  // namespace

bool MyFrame::MayDiscardUnsaved()
{
  if (discardAgreed || !UnsavedChanges() || GoOnWithUnsavedChanges(*this, "Open"))
    return true;
  // The open ends here, before its first line: this one says how.
  Print("", "", "Not opened: the unsaved changes are kept.", -1);
  return false;
}

void MyFrame::OnQuit(wxCommandEvent& /*event*/)
{
  // Not forced, so that unsaved work can still be kept; otherwise the close box and Exit are the same.
  Close(false);
}

void MyFrame::OnClose(wxCloseEvent& event)
{
  if (wxPendingDelete.Member(this))
    return;  // already closed; the toolkit deletes the window shortly
  // The close box reaches no menu filter, but closing while a command works
  // would take the windows from under it: it waits for the command's end,
  // and the window closes then, with the question of unsaved changes.
  CommandAsk ask;
  ask.label = "Close";
  if (event.CanVeto() && !TheCommandGate().Refusal(ask).empty()) {
    event.Veto();
    // Said under the views, and in the pane once.
    const wxString said = "The window closes once the command has ended.";
    Print(said, "", closeWaits ? wxString() : said, -1);
    if (!closeWaits) {
      closeWaits = true;
      WhenNotBusy([this, said] {
        closeWaits = false;
        // Once the question is answered the line no longer holds: a No keeps the window.
        if (statusBar != nullptr && statusBar->GetStatusText(0) == said)
          statusBar->SetStatusText("", 0);
        Close(false);
      });
    }
    return;
  }
  if (event.CanVeto() && UnsavedChanges() && !GoOnWithUnsavedChanges(*this, "Close")) {
    event.Veto();
    return;
  }

  // While every control still holds its value.
  WriteInit();
  // A model still running on the server is stopped there too.
  StopModelAtClose(*this, 5000);

  // From here on nothing queued by a worker thread runs, and the key filter lets every event pass.
  guiLink->Close();
  MyApp& app = wxGetApp();
  app.closing = true;
  app.ready = false;
  app.frame = nullptr;

  painting = false;
  rotating = false;
  if (animationTimer != nullptr) {
    animationTimer->Stop();
    // The static table entry stays; only a dynamic binding would tick on.
    Unbind(wxEVT_TIMER, &MyFrame::OnTimer, this, ID_TIMER_ANIMATION);
  }
  EndAiSession(*this);
  // Capture and the voice-mode watcher end before the windows they use.
  DestroyVoiceRecorder();

  for (auto& slot : rigidThreads)
    StopThread(&slot);
  for (auto& slot : deformableThreads)
    StopThread(&slot);
  StopThread(&denoiseThread);
  StopThread(&deformationPassThread);

  // Views 3, 1, 2, 4, while their parents and renderers still exist.
  for (int v : {2, 0, 1, 3}) {
    if (viewWindow[v] != nullptr) {
      viewWindow[v]->Destroy();
      viewWindow[v] = nullptr;
    }
  }

  DestroyToolWindow(settings);
  DestroyToolWindow(movieMaker);
  DestroyToolWindow(sliceWriter);
  DestroyToolWindow(sliceMovieMaker);
  DestroyToolWindow(converter);
  DestroyToolWindow(averageImages);
  DestroyToolWindow(controls);
  DestroyToolWindow(about);
  DestroyToolWindow(acknowledgments);
  DestroyToolWindow(thresholds);
  DestroyToolWindow(thresholdsRGB);

  Destroy();
}
