#pragma once
// When voice mode sends the chat input by itself: the cheap conditions that
// the watcher tests every 50 ms before it looks at the input.

#include <cstddef>
#include <cstdint>

struct VoiceIdleState {
  bool recording = false;
  bool assistantBusy = false;
  bool userSpeaking = false;
  int64_t lastActivityMs = 0;  // latest segment start or end, UTC ms (0: none)
  int64_t speechStartMs = 0;   // start of the latest segment
  int64_t speechEndMs = 0;     // end of the latest segment
  int64_t speechCount = 0;     // segments started since voice mode was switched on
  int64_t handledSpeechCount = 0;  // speechCount at the last send
};

// True when the user has been silent for 1300 ms since the last segment
// boundary and 900 ms since the last segment end, that segment lasted at
// least 500 ms, speech started since the last send, and no reply is pending.
bool VoiceIdleReady(const VoiceIdleState& state, int64_t nowMs);

// Whether the chat input is long enough to be sent by voice mode.
inline bool VoiceInputLongEnough(size_t characters)
{
  return characters > 5;
}
