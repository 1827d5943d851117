#pragma once
// The speech-to-text request of the AI model server ("/stt_raw"): 16-bit
// mono samples in, the transcript out. Any thread; nothing here reads a control.

#include <string>
#include <vector>

struct SttSettings {
  std::string baseUrl;    // the server base URL, one trailing "/" already removed
  std::string sessionId;  // empty: no session header is sent
  int beamSize = 3;
  bool serverVad = true;
  // The one server off this machine the user agreed to send speech to (a base
  // URL); speech goes to no other, and to none while this is empty.
  std::string approvedBase;
};

// base + "/stt_raw?sr=..&channels=..&language=en&beam_size=..&vad=..&dtype=int16"
std::string SttRequestUrl(const SttSettings& settings, unsigned int sampleRate, unsigned int channels);
std::vector<std::string> SttRequestHeaders(const SttSettings& settings);
// The samples as signed 16-bit little-endian bytes, without a header.
std::string SttRequestBody(const std::vector<short>& samples);
// A reply body: true for a JSON object whose "text" is a string or absent
// (then the text is empty); false for anything else.
bool ParseSttReply(const std::string& body, std::string& text);
// Whether the settings let speech go to their server: it is on this machine,
// or it is the approved one.
bool SpeechMayGoTo(const SttSettings& settings);
// One blocking request: connect time-out 2 s, whole transfer 60 s, redirects
// not followed. True and the transcript on status 200 with a usable reply;
// false, with nothing sent, when SpeechMayGoTo refuses.
bool TranscribePcm(const SttSettings& settings, const std::vector<short>& samples, unsigned int sampleRate,
                   unsigned int channels, std::string& text);
