/*
 * Carries program messages to the status bar, the progress indicator and the output pane. A text
 * message is first fitted to the pane's last line, then written to standard output, which a
 * redirector alive for that one call decodes and appends to the pane; a number goes to the pane
 * directly. Calls from other threads are copied and posted, so the controls are touched by the GUI
 * thread only. The pane is trimmed after each append, and the verbose flag follows its menu item.
 */
#include "Messages.h"

#include "GuiLink.h"
#include "Identifiers.h"
#include "MyClasses.h"
#include "Vexalo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>

wxString PaneTextForMessage(bool verbose, const wxString& lastLine, const wxString& message)
{
  if (!verbose || message.empty())
    return message;
  if (message == "Done") {
    // A pending "Meshing..." becomes "Meshing... done"; after any other text "Done" gets a line of
    // its own.
    if (lastLine.EndsWith("...") || lastLine.StartsWith("Loading"))
      return " done";
    return lastLine.empty() ? wxString("Done") : wxString("\nDone");
  }
  if (!lastLine.empty() && !lastLine.EndsWith("\n"))
    return "\n" + message;
  return message;
}

void WriteOnItsOwnLine(wxRichTextCtrl* pane, const std::string& text)
{
  const wxString line = PaneTextForMessage(true, LastParagraphText(pane), wxString::FromUTF8(text.data(), text.size()));
  const wxScopedCharBuffer bytes = line.utf8_str();
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.length()));
  // The flush reaches the redirector's sync, which shows even a line without a newline at its end.
  std::cout.flush();
}

wxString LastParagraphText(wxRichTextCtrl* ctrl)
{
  if (ctrl == nullptr)
    return wxString();
  wxRichTextBuffer& buffer = ctrl->GetBuffer();
  const int count = buffer.GetParagraphCount();
  if (count <= 0)
    return wxString();
  return buffer.GetParagraphText(count - 1);
}

wxString DecodeOutputBytes(const std::string& bytes)
{
  if (bytes.empty())
    return wxString();
  wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
  // FromUTF8 gives an empty string for invalid input, and the bytes are known not to be empty
  // here, so empty means that decoding failed. Latin-1 maps every byte to a character.
  if (text.empty())
    text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  return text;
}

void TrimPaneToParagraphs(wxRichTextCtrl* ctrl, int limit)
{
  if (ctrl == nullptr || limit < 1)
    return;
  wxRichTextBuffer& buffer = ctrl->GetBuffer();
  const int count = buffer.GetParagraphCount();
  if (count <= limit)
    return;
  // With a limit of 10000 and 10001 paragraphs, 9000 are kept and 1001 go, so the next removal is
  // 1001 paragraphs away. A limit below 10 is kept in full.
  const int kept = std::max(1, limit - limit / 10);
  const wxRichTextObject* firstKept = buffer.GetChild(static_cast<size_t>(count - kept));
  if (firstKept == nullptr)
    return;
  ctrl->BeginSuppressUndo();
  ctrl->Remove(0, firstKept->GetRange().GetStart());
  ctrl->EndSuppressUndo();
}

void AppendToPane(wxRichTextCtrl* ctrl, const wxString& text)
{
  if (ctrl == nullptr || text.empty())
    return;
  ctrl->BeginSuppressUndo();
  // The insertion point may be anywhere in the pane, and WriteText writes at that point.
  ctrl->SetInsertionPointEnd();
  ctrl->WriteText(text);
  ctrl->EndSuppressUndo();
  TrimPaneToParagraphs(ctrl, kPaneParagraphLimit);
  // Asked for after trimming, because the removal shifts every position in the pane.
  ctrl->ShowPosition(ctrl->GetLastPosition());
}

namespace {
int GaugePercent(float gauge)
{
  // NaN has to be caught here: it fails both comparisons below and would reach the conversion to
  // int, which is undefined for it.
  if (gauge == -1.0f || std::isnan(gauge))
    return 0;
  if (gauge <= 0.0f)
    return 0;
  if (gauge >= 100.0f)
    return 100;
  return static_cast<int>(gauge);  // truncated toward zero: 57.9 shows 57
}
}  // namespace

void MyFrame::SetStatusAndGauge(const wxString& status1, const wxString& status2, float gauge)
{
  if (statusBar != nullptr) {
    // An empty text leaves its field as it was, whereas the gauge is set on every call, so a gauge
    // of -1 puts it back to 0.
    if (!status1.empty())
      statusBar->SetStatusText(status1, 0);
    if (!status2.empty())
      statusBar->SetStatusText(status2, 1);
    statusBar->SetGaugeValue(GaugePercent(gauge));
    statusBar->Refresh(true);
  }
  if (progressIndicator != nullptr)
    progressIndicator->SetValue(GaugePercent(gauge));
}

void MyFrame::Print(const wxString& status1, const wxString& status2, const wxString& message, float gauge)
{
  if (!wxThread::IsMain()) {
    // Only the GUI thread may touch the pane, the status bar and standard
    // output's buffer; take copies along, the caller's strings may be gone.
    const std::wstring s1 = status1.ToStdWstring(), s2 = status2.ToStdWstring(), m = message.ToStdWstring();
    // The posted call enters this method again with the copies and then passes the thread test.
    guiLink->Post([this, s1, s2, m, gauge] { Print(s1, s2, m, gauge); });
    return;
  }

  // Lives until the method returns; its destructor then shows what is still pending and gives the
  // stream its previous buffer back.
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);

  wxString text = message;
  if (verbose && !message.empty()) {
    text = PaneTextForMessage(true, LastParagraphText(outputPane), message);
    if (IsDoneMessage(true, message))
      wxSetCursor(*wxSTANDARD_CURSOR);
  }

  SetStatusAndGauge(status1, status2, gauge);

  if (!text.empty()) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.length()));
  }
  // Brings the text into the pane before the drawing below; otherwise a partial line would appear
  // only when the redirector goes.
  std::cout.flush();

  // Long operations keep the event loop from running, so the pane is drawn now;
  // a burst of messages is drawn at most every 50 ms.
  if (outputPane != nullptr) {
    // Shared by all calls; it needs no lock, since other threads have returned above.
    static std::chrono::steady_clock::time_point lastDrawn;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn >= std::chrono::milliseconds(50)) {
      outputPane->Update();
      lastDrawn = now;
    }
    outputPane->SetEditable(false);
  }
}

void MyFrame::Print(const wxString& status1, const wxString& status2, float number, float gauge)
{
  if (!wxThread::IsMain()) {
    const std::wstring s1 = status1.ToStdWstring(), s2 = status2.ToStdWstring();
    guiLink->Post([this, s1, s2, number, gauge] { Print(s1, s2, number, gauge); });
    return;
  }
  SetStatusAndGauge(status1, status2, gauge);
  if (verbose && outputPane != nullptr) {
    // The number bypasses PaneTextForMessage, so it continues a pending line instead of starting a
    // new one, and it ends that line itself.
    AppendToPane(outputPane, wxString::Format("%f\n", number));
    outputPane->SetEditable(false);
  }
}

wxFont MyFrame::GetPanelOutputFont()
{
  // The control's own font comes first, then that of its basic style, then the system's default,
  // so the result does not depend on the pane existing.
  if (outputPane != nullptr) {
    const wxFont own = outputPane->GetFont();
    if (own.IsOk())
      return own;
    const wxRichTextAttr& basic = outputPane->GetBasicStyle();
    if (basic.HasFont()) {
      const wxFont fromStyle = basic.GetFont();
      if (fromStyle.IsOk())
        return fromStyle;
    }
  }
  return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
}

void MyFrame::OnVerbose(wxCommandEvent& /*event*/)
{
  // A missing menu item reads as unchecked.
  const wxMenuBar* bar = GetMenuBar();
  const wxMenuItem* item = bar != nullptr ? bar->FindItem(ID_VERBOSE) : nullptr;
  // IsCheckable is tested first because wxWidgets expects IsChecked to be asked of checkable items
  // only.
  verbose = item != nullptr && item->IsCheckable() && item->IsChecked();
}
