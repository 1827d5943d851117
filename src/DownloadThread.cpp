/*
 * Runs one download on a detached thread, which frees itself after Entry, and queues an event when
 * SaveFile gives false, which includes a cancel by the user.
 */
#include "DownloadThread.h"

#include "Download.h"
#include "GuiLink.h"

wxDEFINE_EVENT(wxEVT_DOWNLOAD_FAILED, wxThreadEvent);

DownloadThread::DownloadThread(wxEvtHandler* handler) : wxThread(wxTHREAD_DETACHED), handler(handler) {}

wxThread::ExitCode DownloadThread::Entry()
{
  Download download;
  download.outputPane = outputPane;
  if (!download.SaveFile() && handler != nullptr) {
    auto* event = new wxThreadEvent(wxEVT_DOWNLOAD_FAILED, -1);
    if (link)
      link->QueueEvent(event);
    else
      wxQueueEvent(handler, event);
  }
  return 0;
}
