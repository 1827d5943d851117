#pragma once
// The detached thread that runs one model-file download and tells the main
// window when it did not complete.

#include <wx/event.h>
#include <wx/thread.h>

#include <memory>

class GuiLink;
class wxRichTextCtrl;

wxDECLARE_EVENT(wxEVT_DOWNLOAD_FAILED, wxThreadEvent);

class DownloadThread : public wxThread {
public:
  explicit DownloadThread(wxEvtHandler* handler);
  ~DownloadThread() override = default;

  void setPanel(wxRichTextCtrl* pane) { outputPane = pane; }
  // When set, the failure event goes through the window's link, so that a
  // window closed meanwhile receives nothing.
  std::shared_ptr<GuiLink> link;

protected:
  ExitCode Entry() override;

private:
  wxRichTextCtrl* outputPane = nullptr;
  wxEvtHandler* handler = nullptr;
};
