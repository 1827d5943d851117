#pragma once
// A streaming chat exchange: posts a question (with an optional screenshot) and
// reads the answer as server-sent events, forwarding each text piece, each
// spoken piece (as a temporary WAV file) and the end of the answer to a window
// as thread events. Nothing in the program starts one yet.

#include <wx/event.h>
#include <wx/thread.h>

#include <cstddef>
#include <string>
#include <vector>

// The exchange itself, apart from the thread that runs it.
class LlmStream {
public:
  struct SseEvent {
    std::string event;
    std::string data;  // the data lines, joined by line feeds
  };

  // What one message asks of the window.
  struct SegmentAction {
    std::string text;                  // UTF-8; empty: no text event
    std::vector<unsigned char> audio;  // the WAV bytes; empty: no audio event
    bool done = false;
  };

  LlmStream(wxEvtHandler* target, std::string url, std::string prompt, bool tts, std::vector<unsigned char> png);

  // The whole exchange; blocks until the answer has ended.
  void Run();

  static size_t WriteSse(char* data, size_t size, size_t count, void* user);
  // Takes the first complete message (ended by two line feeds) out of buffer.
  static bool ParseOneSseMessage(std::string& buffer, SseEvent& message);
  // What a message asks for; audio only when tts is set.
  static SegmentAction ActionOf(const SseEvent& message, bool tts);
  void HandleEvent(const SseEvent& message);

  // A private folder for the spoken pieces: "vexalo" under the user's runtime
  // folder, else under the user's cache folder, made with mode 0700; empty when
  // none can be made.
  static std::string AudioFolder();

private:
  wxEvtHandler* target;  // not owned
  std::string url;       // used as given
  std::string prompt;
  bool tts;
  std::vector<unsigned char> png;
  std::string buffer;  // received bytes not yet taken as messages
};

// A detached thread that runs one exchange and deletes itself; the owner calls Run.
class LlmStreamThread : public wxThread, public LlmStream {
public:
  LlmStreamThread(wxEvtHandler* target, std::string url, std::string prompt, bool tts,
                  std::vector<unsigned char> png)
      : wxThread(wxTHREAD_DETACHED),
        LlmStream(target, std::move(url), std::move(prompt), tts, std::move(png))
  {
  }

  ExitCode Entry() override
  {
    LlmStream::Run();
    return 0;
  }
};
