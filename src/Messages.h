#pragma once
// The output pane's message rules and the redirection of standard output into it.

#include <wx/richtext/richtextctrl.h>
#include <wx/string.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

// The text that goes into the pane for one message. In verbose mode every
// message starts on a line of its own and "Done" finishes a pending line in
// place; lastLine is the text of the pane's last paragraph (empty when none).
wxString PaneTextForMessage(bool verbose, const wxString& lastLine, const wxString& message);

// Writes `text` (UTF-8) to standard output, which the caller sends to
// `pane`, starting on a line of its own as a message would.
void WriteOnItsOwnLine(wxRichTextCtrl* pane, const std::string& text);

// Whether the message ends a long operation (and so resets the cursor).
inline bool IsDoneMessage(bool verbose, const wxString& message)
{
  return verbose && message == "Done";
}

// Text of the control's last paragraph; empty for a null or empty control.
wxString LastParagraphText(wxRichTextCtrl* ctrl);

// Decodes bytes written to standard output: UTF-8, else Latin-1, so that no
// log text is lost to a stray byte.
wxString DecodeOutputBytes(const std::string& bytes);

// Appends text at the end of the control and scrolls it into view. The pane
// is read-only for the user; its undo history is not kept, and it keeps the
// newest kPaneParagraphLimit paragraphs only.
void AppendToPane(wxRichTextCtrl* ctrl, const wxString& text);

// Paragraphs the output pane keeps: long runs that print per slice or per
// file would otherwise slow every later message down.
constexpr int kPaneParagraphLimit = 10000;

// Removes the oldest paragraphs once there are more than `limit`: down to nine
// tenths of it, so that the removal runs seldom.
void TrimPaneToParagraphs(wxRichTextCtrl* ctrl, int limit);

// While one exists, what is written to the stream goes into the control, line
// by line. Redirectors nest: an inner one restores the outer one when it goes.
// The control belongs to the thread that installed the redirector (the GUI
// thread); what other threads write meanwhile goes on to the previous buffer
// and never touches the control or the pending text.
class wxStreamToRichTextRedirector : public std::streambuf {
public:
  wxStreamToRichTextRedirector(wxRichTextCtrl* ctrl, std::ostream& stream)
      : target(ctrl), stream(stream), previous(stream.rdbuf()), owner(std::this_thread::get_id())
  {
    stream.rdbuf(this);
  }

  ~wxStreamToRichTextRedirector() override
  {
    flushToCtrl();
    stream.rdbuf(previous);
  }

  wxStreamToRichTextRedirector(const wxStreamToRichTextRedirector&) = delete;
  wxStreamToRichTextRedirector& operator=(const wxStreamToRichTextRedirector&) = delete;

  // Shows pending text at once, a partial line included.
  void flushToCtrl()
  {
    if (pending.empty() || target == nullptr || !OnOwnerThread())
      return;
    const wxString text = DecodeOutputBytes(pending);
    pending.clear();
    AppendToPane(target, text);
  }

protected:
  int overflow(int ch) override
  {
    if (traits_type::eq_int_type(ch, traits_type::eof()))
      return ch;
    if (!OnOwnerThread())
      return previous != nullptr ? previous->sputc(traits_type::to_char_type(ch)) : traits_type::eof();
    pending.push_back(traits_type::to_char_type(ch));
    if (ch == '\n')
      flushToCtrl();
    return ch;
  }

  std::streamsize xsputn(const char* data, std::streamsize n) override
  {
    if (!OnOwnerThread())
      return previous != nullptr ? previous->sputn(data, n) : 0;
    if (n <= 0)
      return 0;
    pending.append(data, static_cast<size_t>(n));
    if (pending.find('\n') != std::string::npos)
      flushToCtrl();
    return n;
  }

  int sync() override
  {
    if (!OnOwnerThread())
      return previous != nullptr ? previous->pubsync() : 0;
    if (!pending.empty())
      flushToCtrl();
    return 0;
  }

private:
  bool OnOwnerThread() const { return std::this_thread::get_id() == owner; }

  wxRichTextCtrl* target;     // not owned, may be null
  std::ostream& stream;       // standard output in every use
  std::streambuf* previous;   // the buffer the stream had before
  std::string pending;        // bytes written but not yet shown
  std::thread::id owner;
};
