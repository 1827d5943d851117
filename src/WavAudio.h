#pragma once
// WAV data in memory: header reading, conversion to plain 16-bit PCM, and
// playback on a background thread. Nothing here prints; reasons go to the caller.

#include <wx/string.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct WavInfo {
  bool ok = false;
  uint16_t format = 0;
  uint16_t channels = 0;
  uint32_t sampleRate = 0;
  uint16_t bitsPerSample = 0;
  uint32_t fmtOffset = 0;
  uint32_t fmtSize = 0;
  uint32_t dataOffset = 0;
  uint32_t dataSize = 0;  // cut to the bytes present
  uint32_t subFormat = 0;
};

// A newer playback, or a press of the text-to-speech toggle, advances it; a
// playback sounds only while its own number is the current one.
extern std::atomic<uint64_t> gRtAudioPlaybackId;

WavInfo ParseWav(const std::vector<unsigned char>& wav);
// Decodes any WAV the decoder reads and rebuilds it as plain PCM16; empty on failure.
std::vector<unsigned char> MakeWxSoundFriendlyWav(const std::vector<unsigned char>& wav, wxString* message);
std::vector<unsigned char> BuildPcm16Wav(const int16_t* samples, size_t count, uint16_t channels, uint32_t sampleRate);
// Told on the playback's own thread when the sound cannot be played (no
// output device, a stream that does not open), with the reason.
using PlaybackFailed = std::function<void(const std::string& why)>;
// Starts a playback of a plain PCM16 WAV and returns at once; false with the
// reason. A failure found once the playback runs goes to `failed`.
bool PlayWavWithRtAudioAsync(const std::vector<unsigned char>& wav, wxString* message,
                             PlaybackFailed failed = nullptr);
// The stream callback of a playback; public for the tests.
int RtAudioOutputCallback(void* output, void* input, unsigned int frames, double streamTime, unsigned int status,
                          void* userData);

struct RtAudioPlaybackData {
  std::vector<int16_t> pcm;
  size_t position = 0;  // next sample, not frame
  uint32_t channels = 0;
  uint64_t id = 0;
};
