// Replies of the chat server: whole answers, base64 pieces and the event stream.
#include "ChatClient.h"
#include "FuzzInput.h"
#include "LlmStreamThread.h"
#include "Vexalo.h"

// The stream's window events; the main window's unit defines them in the program.
wxDEFINE_EVENT(EVT_LOG_MESSAGE, wxThreadEvent);
wxDEFINE_EVENT(EVT_LLM_SEGMENT_TEXT, wxThreadEvent);
wxDEFINE_EVENT(EVT_LLM_SEGMENT_AUDIO, wxThreadEvent);
wxDEFINE_EVENT(EVT_LLM_ERROR, wxThreadEvent);
wxDEFINE_EVENT(EVT_LLM_DONE, wxThreadEvent);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string body = FuzzText(data, size);
  ParseLlmReply(body);
  std::vector<unsigned char> bytes;
  DecodeBase64Strict(body, bytes);
  // The stream arrives in pieces; cut it where the first byte says.
  std::string buffer;
  const size_t step = size ? 1 + data[0] % 17 : 1;
  for (size_t at = 0; at < body.size(); at += step) {
    buffer.append(body, at, step);
    LlmStream::SseEvent message;
    while (LlmStream::ParseOneSseMessage(buffer, message)) {
      LlmStream::ActionOf(message, true);
      LlmStream::ActionOf(message, false);
    }
  }
  return 0;
}
