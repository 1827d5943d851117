#pragma once
// Voice-activity detection of the speech input: a detector for 16-bit mono
// frames with a create / mode / rate / classify interface, and the segmenter
// that cuts the classified 16 kHz stream into speech segments. Neither touches
// audio devices or windows, so both run on any thread and in tests.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The detector: WebRTC's voice-activity detector behind the audio-processing
// module. Modes 0 (least aggressive, most speech) to 3 (most aggressive).
struct VadInstance;
VadInstance* VadNew();  // null when it cannot be made
void VadFree(VadInstance* vad);
// 0, or -1 for a mode outside 0 to 3 (the mode is then unchanged).
int VadSetMode(VadInstance* vad, int mode);
// 0, or -1 for a rate other than 8000, 16000, 32000 or 48000 Hz.
int VadSetSampleRate(VadInstance* vad, int sampleRate);
// 1 speech, 0 non-speech, -1 error (a null detector, or a frame that is not 10, 20 or 30 ms long).
int VadProcess(VadInstance* vad, const int16_t* frame, size_t length);

// The segmentation state of continuous recording. Indices count 16 kHz
// samples from the start of the recording.
class SpeechSegmenter {
public:
  int sampleRate = 16000;
  int frameSamples = 320;  // 20 ms
  int endSilenceMs = 800;  // non-speech that ends a segment
  int tailMs = 100;        // kept after the frame that ends a segment

  bool inSpeech = false;
  uint64_t segmentStart = 0;  // pre-roll included
  uint64_t speechRun = 0;
  uint64_t silenceRun = 0;
  uint64_t nextOnsetAllowed = 0;

  struct Step {
    bool started = false;
    bool ended = false;
    uint64_t start = 0;  // the ended segment, [start, end)
    uint64_t end = 0;
  };

  void Reset();
  // One classified frame beginning at index frameStart (vad as the detector
  // returned it: an error counts as non-speech).
  Step Frame(uint64_t frameStart, int vad);

  uint64_t EndSamples() const { return static_cast<uint64_t>(sampleRate) * endSilenceMs / 1000; }
  uint64_t TailSamples() const { return static_cast<uint64_t>(sampleRate) * tailMs / 1000; }
  uint64_t GapSamples() const { return static_cast<uint64_t>(sampleRate * 0.25); }     // 250 ms
  uint64_t PreRollSamples() const { return static_cast<uint64_t>(sampleRate * 0.2); }  // 200 ms
};

// The interleaved range [first, last) of the capture buffer that holds the
// 16 kHz range [start16k, end16k), cut to the size samples present. Both ends
// fall on frame boundaries, so the channels stay in step.
std::pair<size_t, size_t> CaptureRangeOf(uint64_t start16k, uint64_t end16k, int analysisRate, uint32_t streamRate,
                                         uint32_t channels, uint64_t dropped, size_t size);

// True when count interleaved samples last at least minimumMs.
bool LongEnoughToTranscribe(size_t count, uint32_t streamRate, uint32_t channels, int minimumMs);

// Segments a whole 16 kHz recording frame by frame with classify (the
// detector, or a stand-in); each ended segment is cut to the samples present.
// states, when given, receives true and false as segments start and end.
struct SpeechSegment {
  uint64_t start = 0, end = 0;
};
std::vector<SpeechSegment> SegmentSpeech(const std::vector<int16_t>& samples,
                                         const std::function<int(const int16_t*, size_t)>& classify,
                                         std::vector<bool>* states = nullptr);
