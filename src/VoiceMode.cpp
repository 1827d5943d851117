/*
 * Decides from a snapshot of times and counters whether voice mode may send now; a time of 0 means
 * no such event yet.
 */
#include "VoiceMode.h"

bool VoiceIdleReady(const VoiceIdleState& s, int64_t nowMs)
{
  if (!s.recording || s.assistantBusy || s.userSpeaking)
    return false;
  if (s.lastActivityMs == 0 || nowMs - s.lastActivityMs < 1300)
    return false;
  if (s.speechEndMs != 0) {
    if (nowMs - s.speechEndMs < 900)
      return false;
    if (s.speechStartMs != 0 && s.speechEndMs - s.speechStartMs < 500)
      return false;
  }
  return s.speechCount != s.handledSpeechCount;
}
