/*
 * Classifies 16-bit mono frames with WebRTC's audio-processing module and joins the verdicts into
 * speech segments. A detector from VadNew is set to the rate of its audio, then asked through
 * VadProcess. The verdicts go to SpeechSegmenter::Frame, whose counters carry over between frames,
 * so frames must arrive in order. CaptureRangeOf turns an ended segment into positions in a buffer
 * of another rate and channel count.
 */
#include "VoiceActivity.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <memory>

struct VadInstance {
  std::unique_ptr<webrtc::AudioProcessing> processing;
  int sampleRate = 8000;
  webrtc::AudioFrame frame;
};

namespace {
bool ValidRate(int rate)
{
  return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
}
}  // namespace

// On an early return the unique_ptr frees the half-made detector; on success the caller owns it
// and gives it back to VadFree.
VadInstance* VadNew()
{
  std::unique_ptr<VadInstance> vad(new VadInstance);
  vad->processing.reset(webrtc::AudioProcessing::Create());
  if (!vad->processing)
    return nullptr;
  webrtc::VoiceDetection* detection = vad->processing->voice_detection();
  // The module decides every 10 ms; longer frames are fed in 10 ms pieces.
  if (detection->Enable(true) != 0 || detection->set_frame_size_ms(10) != 0)
    return nullptr;
  if (VadSetMode(vad.get(), 0) != 0)
    return nullptr;
  return vad.release();
}

void VadFree(VadInstance* vad)
{
  delete vad;
}

int VadSetMode(VadInstance* vad, int mode)
{
  if (vad == nullptr || mode < 0 || mode > 3)
    return -1;
  // Aggressiveness runs opposite to the likelihood of declaring speech.
  static const webrtc::VoiceDetection::Likelihood kByMode[4] = {
      webrtc::VoiceDetection::kHighLikelihood, webrtc::VoiceDetection::kModerateLikelihood,
      webrtc::VoiceDetection::kLowLikelihood, webrtc::VoiceDetection::kVeryLowLikelihood};
  return vad->processing->voice_detection()->set_likelihood(kByMode[mode]) == 0 ? 0 : -1;
}

int VadSetSampleRate(VadInstance* vad, int sampleRate)
{
  if (vad == nullptr || !ValidRate(sampleRate))
    return -1;
  vad->sampleRate = sampleRate;
  return 0;
}

int VadProcess(VadInstance* vad, const int16_t* frame, size_t length)
{
  if (vad == nullptr || frame == nullptr)
    return -1;
  // At 16000 Hz a piece is 160 samples, so lengths of 160, 320 and 480 pass, and 0 is refused.
  const size_t piece = static_cast<size_t>(vad->sampleRate / 100);
  if (length != piece && length != 2 * piece && length != 3 * piece)
    return -1;
  bool voice = false;
  for (size_t at = 0; at < length; at += piece) {
    vad->frame.UpdateFrame(0, 0, frame + at, piece, vad->sampleRate, webrtc::AudioFrame::kNormalSpeech,
                           webrtc::AudioFrame::kVadUnknown, 1);
    if (vad->processing->ProcessStream(&vad->frame) != webrtc::AudioProcessing::kNoError)
      return -1;
    // One voiced piece makes the whole frame speech. Later pieces still go through ProcessStream,
    // so the module gets the stream without holes.
    voice = voice || vad->processing->voice_detection()->stream_has_voice();
  }
  return voice ? 1 : 0;
}

// Settings such as sampleRate stay. nextOnsetAllowed must return to 0, or a recording indexed from
// 0 again would have its first onsets refused.
void SpeechSegmenter::Reset()
{
  inSpeech = false;
  segmentStart = 0;
  speechRun = 0;
  silenceRun = 0;
  nextOnsetAllowed = 0;
}

SpeechSegmenter::Step SpeechSegmenter::Frame(uint64_t frameStart, int vad)
{
  Step step;
  const uint64_t U = static_cast<uint64_t>(frameSamples);
  const uint64_t frameEnd = frameStart + U;
  if (vad == 1) {
    silenceRun = 0;
    speechRun += U;
    // A single speech frame opens a segment, but not right after the last one ended.
    if (!inSpeech && frameEnd >= nextOnsetAllowed) {
      inSpeech = true;
      const uint64_t preRoll = PreRollSamples();
      // Clamped because the unsigned difference would wrap: at 16 kHz a frame at 16000 opens the
      // segment at 12800, one at 1600 opens it at 0.
      segmentStart = frameStart < preRoll ? 0 : frameStart - preRoll;
      step.started = true;
    }
  } else {
    silenceRun += U;
    speechRun = 0;
  }
  // With the defaults, 12800 silent samples (40 frames) end a segment. If speech stops at 32000,
  // the end is seen at 44800, step.end is 46400, and the next onset frame must end at 48800 or
  // later.
  if (inSpeech && silenceRun >= EndSamples()) {
    step.ended = true;
    step.start = segmentStart;
    step.end = frameEnd + TailSamples();
    inSpeech = false;
    speechRun = 0;
    silenceRun = 0;
    nextOnsetAllowed = frameEnd + GapSamples();
  }
  return step;
}

std::pair<size_t, size_t> CaptureRangeOf(uint64_t start16k, uint64_t end16k, int analysisRate, uint32_t streamRate,
                                         uint32_t channels, uint64_t dropped, size_t size)
{
  // Rounds to a whole frame before multiplying by the channels. Index 1600 at 16000 Hz is frame
  // 4800 at 48000 Hz, stereo sample 9600, and position 600 once 9000 samples are dropped; what is
  // already dropped maps to 0.
  const auto toCapture = [&](uint64_t index) -> uint64_t {
    const long long frame = std::llround(static_cast<double>(index) / analysisRate * streamRate);
    const uint64_t sample = static_cast<uint64_t>(std::max(0LL, frame)) * std::max<uint32_t>(channels, 1);
    return sample > dropped ? sample - dropped : 0;
  };
  size_t first = static_cast<size_t>(std::min<uint64_t>(toCapture(start16k), size));
  size_t last = static_cast<size_t>(std::min<uint64_t>(toCapture(end16k), size));
  if (last < first)
    last = first;
  return {first, last};
}

bool LongEnoughToTranscribe(size_t count, uint32_t streamRate, uint32_t channels, int minimumMs)
{
  if (count == 0 || streamRate == 0 || channels == 0)
    return false;
  const double ms = static_cast<double>(count) / (static_cast<double>(streamRate) * channels) * 1000.0;
  return ms >= minimumMs;
}

std::vector<SpeechSegment> SegmentSpeech(const std::vector<int16_t>& samples,
                                         const std::function<int(const int16_t*, size_t)>& classify,
                                         std::vector<bool>* states)
{
  SpeechSegmenter segmenter;
  std::vector<SpeechSegment> segments;
  const size_t U = static_cast<size_t>(segmenter.frameSamples);
  // A remainder shorter than a frame is not classified, and a segment still open at the end is not
  // returned.
  for (size_t s = 0; s + U <= samples.size(); s += U) {
    const SpeechSegmenter::Step step = segmenter.Frame(s, classify(samples.data() + s, U));
    if (step.started && states != nullptr)
      states->push_back(true);
    if (step.ended) {
      const auto range = CaptureRangeOf(step.start, step.end, segmenter.sampleRate, segmenter.sampleRate, 1, 0,
                                        samples.size());
      segments.push_back({range.first, range.second});
      if (states != nullptr)
        states->push_back(false);
    }
  }
  return segments;
}
