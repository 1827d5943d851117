/*
 * Tells whether sound can be recorded by asking ALSA for its PCM device hints, copying them into
 * plain structs, filtering those by direction and opening the remaining names in turn until one
 * succeeds.
 */
#include "AudioProbe.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

std::vector<std::string> CaptureCandidates(const std::vector<AudioDeviceHint>& hints)
{
  std::vector<std::string> names;
  for (const auto& hint : hints) {
    if (hint.name.empty())
      continue;
    if (hint.hasIoid && hint.ioid != "Input")
      continue;
    names.push_back(hint.name);
  }
  return names;
}

namespace {
// ALSA hands out malloc'd strings.
std::string TakeHint(void* hint, const char* id, bool* present)
{
  char* value = snd_device_name_get_hint(hint, id);
  if (present != nullptr)
    *present = value != nullptr;
  std::string text = value != nullptr ? value : "";
  std::free(value);
  return text;
}
}  // namespace

bool ProbeAudioCaptureDevice()
{
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
    return false;
  std::vector<AudioDeviceHint> list;
  // The hint array ends with a null pointer.
  for (void** h = hints; *h != nullptr; ++h) {
    AudioDeviceHint hint;
    hint.name = TakeHint(*h, "NAME", nullptr);
    // An absent IOID also comes back as empty text, so hasIoid records the difference the filter
    // relies on.
    hint.ioid = TakeHint(*h, "IOID", &hint.hasIoid);
    list.push_back(hint);
  }
  // TakeHint copied the strings, so the hints can go before any device is opened.
  snd_device_name_free_hint(hints);

  for (const auto& name : CaptureCandidates(list)) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) == 0) {
      snd_pcm_close(pcm);
      return true;
    }
  }
  return false;
}
