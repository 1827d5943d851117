#pragma once
#include <string>
#include <vector>

struct AudioDeviceHint {
  std::string name;  // empty when the hint has no name
  std::string ioid;  // empty when the device works in both directions
  bool hasIoid = false;
};

// The hints worth trying for capture, in the order given: named hints whose
// direction is "Input" or unspecified.
std::vector<std::string> CaptureCandidates(const std::vector<AudioDeviceHint>& hints);

// True when some ALSA PCM device opens for capture (opened non-blocking and closed at once).
bool ProbeAudioCaptureDevice();
