/*
 * Captures microphone audio through RtAudio and has it transcribed. Continuous recording cuts the
 * sound into segments as it arrives and queues a request for each one that is long enough; their
 * texts come back as EVT_STT_PARTIAL events that OnTranscript adds to the input. One-shot
 * recording only collects samples, and OnStopRecording transcribes them together and returns the
 * text. The audio callback shares rawBuffer, vadBuffer and their positions with the other methods
 * under bufferMutex. The detector and segmenter have no lock, so the stream is closed before they
 * are replaced or reset.
 */
#include "VoiceRecorder.h"

#include "AiProtocol.h"
#include "Messages.h"
#include "Vexalo.h"

#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <iostream>

// Order is priority: the preferred rate, the common ones, then the device's own list. Zeros and
// repeats are skipped, and a non-empty list also filters: preferred 44100 with {44100, 48000,
// 96000} listed gives 44100, 48000, 96000.
std::vector<unsigned int> CaptureRateCandidates(unsigned int preferred, const std::vector<unsigned int>& listed)
{
  std::vector<unsigned int> tried = {preferred, 48000, 44100, 32000, 16000};
  tried.insert(tried.end(), listed.begin(), listed.end());
  std::vector<unsigned int> rates;
  for (unsigned int rate : tried) {
    if (rate == 0 || std::find(rates.begin(), rates.end(), rate) != rates.end())
      continue;
    if (!listed.empty() && std::find(listed.begin(), listed.end(), rate) == listed.end())
      continue;
    rates.push_back(rate);
  }
  // Reached only when the list holds nothing but zeros; an empty list filters nothing and lets the
  // common rates through.
  if (rates.empty())
    rates.push_back(44100);
  return rates;
}

// Stereo is tried before mono, however many inputs there are. No inputs give an empty list.
std::vector<unsigned int> CaptureChannelCandidates(unsigned int inputChannels)
{
  std::vector<unsigned int> counts;
  if (inputChannels > 1)
    counts.push_back(2);
  if (inputChannels >= 1)
    counts.push_back(1);
  return counts;
}

// Leading blanks go only when the input is empty; otherwise they stay to part the new text from
// the old.
wxString InputAfterTranscript(const wxString& current, const wxString& text)
{
  wxString added = text;
  if (current.empty())
    added.Trim(false);
  return current + added;
}

namespace {

// One segment's transcription. It holds copies of what it needs, so it never
// touches the recorder, which may be gone when the server answers.
void TranscribeSegment(SttSettings settings, std::shared_ptr<GuiLink> input, std::vector<short> samples)
{
  std::string text;
  // A failed request or an empty answer leaves the input as it is.
  if (!TranscribePcm(settings, samples, 16000, 1, text) || text.empty() || !input)
    return;
  auto* event = new wxThreadEvent(EVT_STT_PARTIAL, wxID_ANY);
  event->SetString(wxString::FromUTF8(text.data(), text.size()));
  input->QueueEvent(event);
}

}  // namespace

// When RtAudio cannot be made, audio stays null and OpenCaptureStream reports that there are no
// devices.
VoiceRecorder::VoiceRecorder()
{
  try {
    audio.reset(new RtAudio());
  } catch (...) {
    audio.reset();
  }
}

VoiceRecorder::~VoiceRecorder()
{
  // The stream first: its callback uses the buffers and mutexes below.
  CloseStream();
  VadFree(vad);
  vad = nullptr;
  // Queued transcriptions hold their own reference to the link, so the object can outlive the
  // recorder. The handlers below are bound to this recorder and must be unbound before it goes.
  if (inputLink)
    inputLink->Close();
  if (panelInput != nullptr)
    panelInput->Unbind(EVT_STT_PARTIAL, &VoiceRecorder::OnTranscript, this);
  if (urlCtrl != nullptr)
    urlCtrl->Unbind(wxEVT_TEXT, &VoiceRecorder::OnUrlChanged, this);
}

void VoiceRecorder::SetPanel(wxRichTextCtrl* pane)
{
  panel = pane;
}

// Requests already queued keep the link of the former control, so their text does not land in the
// new one. Without a control there is no link, and the text of segments ended meanwhile is
// discarded.
void VoiceRecorder::SetPanelInput(wxTextCtrl* input)
{
  if (panelInput != nullptr)
    panelInput->Unbind(EVT_STT_PARTIAL, &VoiceRecorder::OnTranscript, this);
  if (inputLink)
    inputLink->Close();
  inputLink.reset();
  panelInput = input;
  if (input == nullptr)
    return;
  inputLink = std::make_shared<GuiLink>(input);
  input->Bind(EVT_STT_PARTIAL, &VoiceRecorder::OnTranscript, this);
}

void VoiceRecorder::SetUrlControl(wxTextCtrl* field)
{
  if (urlCtrl != nullptr)
    urlCtrl->Unbind(wxEVT_TEXT, &VoiceRecorder::OnUrlChanged, this);
  urlCtrl = field;
  if (field == nullptr)
    return;
  // Text already in the field raises no event, so it is copied once here.
  CopyServerUrl();
  field->Bind(wxEVT_TEXT, &VoiceRecorder::OnUrlChanged, this);
}

void VoiceRecorder::OnUrlChanged(wxCommandEvent& event)
{
  CopyServerUrl();
  event.Skip();
}

// Reads a control, so it belongs on the GUI thread; other threads take the copy in baseUrl through
// CurrentSttSettings. urlCtrl must not be null, which the callers see to.
void VoiceRecorder::CopyServerUrl()
{
  const wxString field = urlCtrl->GetValue();
  const wxScopedCharBuffer text = field.utf8_str();
  std::lock_guard<std::mutex> lock(configMutex);
  baseUrl = ServerBaseUrl(std::string(text.data(), text.length()));
}

void VoiceRecorder::SetSessionId(const std::string& id)
{
  std::lock_guard<std::mutex> lock(configMutex);
  sessionId = id;
}

void VoiceRecorder::ApproveServer(const std::string& base)
{
  std::lock_guard<std::mutex> lock(configMutex);
  approvedBase = base;
}

// One lock covers the whole copy, so the address, approval and session id belong together. It is
// called from the audio thread as well as when a one-shot recording stops.
SttSettings VoiceRecorder::CurrentSttSettings()
{
  SttSettings settings;
  std::lock_guard<std::mutex> lock(configMutex);
  settings.baseUrl = baseUrl;
  settings.approvedBase = approvedBase;
  settings.sessionId = sessionId;
  settings.beamSize = beamSize;
  settings.serverVad = serverVad;
  return settings;
}

void VoiceRecorder::SetSpeechStateCallback(std::function<void(bool)> callback)
{
  std::lock_guard<std::mutex> lock(callbackMutex);
  speechStateCallback = std::move(callback);
}

// The callback runs with callbackMutex held, so once SetSpeechStateCallback returns, the former
// callback is no longer running. For the same reason a callback must not call
// SetSpeechStateCallback itself. During capture it runs on the audio thread, so it should be short
// and leave controls alone.
void VoiceRecorder::NotifySpeechState(bool speaking)
{
  std::lock_guard<std::mutex> lock(callbackMutex);
  if (speechStateCallback)
    speechStateCallback(speaking);
}

void VoiceRecorder::OnTranscript(wxThreadEvent& event)
{
  AppendToInput(event.GetString() + " ");
}

void VoiceRecorder::AppendToInput(const wxString& text)
{
  if (panelInput == nullptr)
    return;
  // ChangeValue, unlike SetValue, sends no text event, so a transcript does not look like typing.
  panelInput->ChangeValue(InputAfterTranscript(panelInput->GetValue(), text));
  panelInput->SetInsertionPointEnd();
}

bool VoiceRecorder::TranscribeRecordedPCM(const std::vector<short>& samples, unsigned int sampleRate,
                                          unsigned int channels, std::string& text)
{
  return TranscribePcm(CurrentSttSettings(), samples, sampleRate, channels, text);
}

// Does nothing when no stream is open, so callers use it freely. Stop and close have separate try
// blocks, so a failed stop does not prevent the close.
void VoiceRecorder::CloseStream()
{
  if (!audio)
    return;
  try {
    if (audio->isStreamRunning())
      audio->stopStream();
  } catch (...) {
  }
  try {
    if (audio->isStreamOpen())
      audio->closeStream();
  } catch (...) {
  }
}

// Samples, dropped counts and vadPos are cleared together because positions count from the start
// of the recording. The segmenter keeps positions of its own, so continuous mode resets it
// alongside.
void VoiceRecorder::ClearBuffers()
{
  std::lock_guard<std::mutex> lock(bufferMutex);
  rawBuffer.clear();
  vadBuffer.clear();
  rawDropped = 0;
  vadPos = 0;
  vadDropped = 0;
}

bool VoiceRecorder::OpenCaptureStream()
{
  // When captureStandIn is set, its result is returned and RtAudio is not touched.
  if (captureStandIn)
    return captureStandIn();
  unsigned int count = 0;
  try {
    if (audio)
      count = audio->getDeviceCount();
  } catch (...) {
    count = 0;
  }
  if (count == 0) {
    std::cout << "\nNo audio devices found!\n";
    return false;
  }
  unsigned int defaultId = 0;
  try {
    defaultId = audio->getDefaultInputDevice();
  } catch (...) {
    defaultId = 0;
  }
  const auto readInfo = [this](unsigned int id, RtAudio::DeviceInfo& info) {
    try {
      info = audio->getDeviceInfo(id);
      return info.probed;
    } catch (...) {
      return false;
    }
  };
  bool found = false;
  unsigned int chosen = 0;
  // The first pass takes only a default device that has inputs, the second the first device with
  // any. If the default is 2 but has no inputs and device 1 has some, the second pass picks 1.
  for (int pass = 0; pass < 2 && !found; ++pass)
    for (unsigned int id = 0; id < count && !found; ++id) {
      RtAudio::DeviceInfo info;
      if (!readInfo(id, info) || info.inputChannels < 1)
        continue;
      if (pass == 0 && id != defaultId && !info.isDefaultInput)
        continue;
      chosen = id;
      found = true;
    }
  if (!found) {
    std::cout << "\nNo valid input device found!\n";
    return false;
  }
  RtAudio::DeviceInfo info;
  try {
    info = audio->getDeviceInfo(chosen);
  } catch (...) {
    std::cout << "\nFailed to query chosen input device info.\n";
    return false;
  }
  if (info.inputChannels < 1) {
    std::cout << "\nChosen device has no input channels.\n";
    return false;
  }
  const std::vector<unsigned int> rates = CaptureRateCandidates(info.preferredSampleRate, info.sampleRates);
  const std::vector<unsigned int> channelCounts = CaptureChannelCandidates(info.inputChannels);

  inputParams.deviceId = chosen;
  inputParams.firstChannel = 0;
  // The callback gets the address of this member and reads the recorder from it, so the recorder
  // must stay in place while the stream is open.
  callbackTarget = this;
  std::string lastError;
  // All rates are tried in stereo before mono. The format is stored before the stream opens
  // because the callback reads it from the first block on.
  for (unsigned int channels : channelCounts)
    for (unsigned int rate : rates) {
      inputParams.nChannels = channels;
      streamChannels = channels;
      streamSampleRate = rate;
      // Set anew for each try, since openStream may write back the size it really uses.
      unsigned int frames = 256;
      try {
        audio->openStream(nullptr, &inputParams, RTAUDIO_FLOAT32, rate, &frames, &VoiceRecorder::record,
                          &callbackTarget);
      } catch (const std::exception& error) {
        lastError = error.what();
        std::cout << "[Audio] openStream failed for " << channels << "ch @" << rate << " Hz: " << lastError << "\n";
        CloseStream();
        continue;
      }
      // A stream that opens but does not start ends the search; both callers then close it.
      try {
        audio->startStream();
      } catch (const std::exception& error) {
        std::cout << "RtAudio startStream failed: " << error.what() << "\n";
        return false;
      }
      return true;
    }
  std::cout << "\nRtAudio openStream failed for all candidate formats.";
  if (!lastError.empty())
    std::cout << " Last error: " << lastError;
  std::cout << "\n";
  return false;
}

bool VoiceRecorder::OnStartContinuous()
{
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (running)
      return true;
    // Set before the stream opens, so record sends the very first block to the segmenter. Each
    // failure below goes through fail, which clears it again; otherwise the next start would
    // return true with nothing running.
    running = true;
  }
  if (urlCtrl != nullptr)
    CopyServerUrl();  // the field may have been set without a change event
  wxStreamToRichTextRedirector redirect(panel, std::cout);
  const auto fail = [this](const char* message) {
    if (message != nullptr)
      std::cout << message;
    CloseStream();
    std::lock_guard<std::mutex> lock(stateMutex);
    running = false;
  };
  // A one-shot stream may still be open, and its callback reads vad, so it closes before the
  // detector is freed.
  CloseStream();
  VadFree(vad);
  vad = VadNew();
  if (vad == nullptr) {
    fail("fvad_new() failed\n");
    return false;
  }
  if (VadSetSampleRate(vad, vadSampleRate) != 0) {
    VadFree(vad);
    vad = nullptr;
    fail("fvad_set_sample_rate failed\n");
    return false;
  }
  VadSetMode(vad, vadMode);
  segmenter.sampleRate = vadSampleRate;
  // 20 ms is a length VadProcess accepts; at 16000 Hz it is 320 samples. Detector, segmenter and
  // buffers must all be ready before OpenCaptureStream, as blocks may arrive at once.
  segmenter.frameSamples = vadSampleRate * 20 / 1000;
  ClearBuffers();
  segmenter.Reset();
  serverVad = true;
  if (!OpenCaptureStream()) {
    fail(nullptr);
    return false;
  }
  return true;
}

// The stream closes first, because its callback uses the detector freed next. Requests already
// queued are not cancelled, so their texts can still arrive. Listeners are told false even if no
// segment was open.
void VoiceRecorder::OnStopContinuous()
{
  wxStreamToRichTextRedirector redirect(panel, std::cout);
  CloseStream();
  VadFree(vad);
  vad = nullptr;
  ClearBuffers();
  segmenter.Reset();
  {
    std::lock_guard<std::mutex> lock(stateMutex);
    running = false;
  }
  // An open segment is dropped, not transcribed.
  NotifySpeechState(false);
}

bool VoiceRecorder::OnStartRecording()
{
  wxStreamToRichTextRedirector redirect(panel, std::cout);
  CloseStream();
  ClearBuffers();
  // With running false, record puts each block into rawBuffer without segmenting or trimming it,
  // so the whole recording is there at the stop.
  if (OpenCaptureStream())
    return true;
  CloseStream();
  return false;
}

wxString VoiceRecorder::OnStopRecording()
{
  wxStreamToRichTextRedirector redirect(panel, std::cout);
  CloseStream();
  std::vector<float> captured;
  {
    std::lock_guard<std::mutex> lock(bufferMutex);
    captured.assign(rawBuffer.begin(), rawBuffer.end());
    rawBuffer.clear();
    vadBuffer.clear();
    vadPos = 0;
    vadDropped = 0;
    rawDropped = 0;
  }
  const uint32_t channels = std::max<uint32_t>(streamChannels, 1);
  // Less than one sample per channel makes no frame to downmix.
  if (captured.size() < channels)
    return "No audio captured.\n";
  std::vector<float> mono, resampled;
  Downmix(captured.data(), captured.size() / channels, static_cast<int>(channels), mono);
  ResampleLinear(mono, static_cast<int>(std::max<uint32_t>(streamSampleRate, 1)), resampled, 16000);
  std::vector<short> pcm;
  FloatToInt16(resampled, pcm);
  if (urlCtrl != nullptr)
    CopyServerUrl();
  std::string text;
  if (!pcm.empty() && TranscribeRecordedPCM(pcm, 16000, 1, text))
    return wxString::FromUTF8(text.data(), text.size());
  return "ASR request failed.\n";
}

// Called by RtAudio on its own thread. Returning 0 keeps the stream going, so unusable blocks are
// skipped rather than ending capture. Blocks that arrive while paused are lost and do not advance
// the sample positions.
int VoiceRecorder::record(void* /*output*/, void* input, unsigned int frames, double /*streamTime*/,
                          RtAudioStreamStatus status, void* userData)
{
  if (status != 0)
    std::cerr << "Stream overflow detected!\n";
  if (userData == nullptr || input == nullptr || frames == 0)
    return 0;
  VoiceRecorder* recorder = *static_cast<VoiceRecorder**>(userData);
  if (recorder == nullptr || recorder->paused)
    return 0;
  const float* samples = static_cast<const float*>(input);
  if (recorder->running && recorder->vad != nullptr) {
    recorder->OnAudioBlock(samples, frames);
    return 0;
  }
  const size_t count = static_cast<size_t>(frames) * std::max<uint32_t>(recorder->streamChannels, 1);
  std::lock_guard<std::mutex> lock(recorder->bufferMutex);
  recorder->rawBuffer.insert(recorder->rawBuffer.end(), samples, samples + count);
  return 0;
}

// Keeps the raw block for later transcription and makes a mono copy at the detector's rate for
// segmenting. bufferMutex is held only while samples are copied or erased, not during detection or
// callbacks.
void VoiceRecorder::OnAudioBlock(const float* samples, size_t frames)
{
  const uint32_t channels = std::max<uint32_t>(streamChannels, 1);
  const size_t count = frames * channels;
  {
    std::lock_guard<std::mutex> lock(bufferMutex);
    rawBuffer.insert(rawBuffer.end(), samples, samples + count);
    // The last 30 seconds are enough for any segment.
    const size_t limit = static_cast<size_t>(2) * 15 * streamSampleRate * channels;
    // At 48000 Hz stereo the limit is 2880000 samples; 512 more on a full buffer drop the oldest
    // 512. rawDropped grows by the same amount, which lets CaptureRangeOf still find absolute
    // positions.
    if (rawBuffer.size() > limit) {
      const size_t excess = rawBuffer.size() - limit;
      rawBuffer.erase(rawBuffer.begin(), rawBuffer.begin() + static_cast<std::ptrdiff_t>(excess));
      rawDropped += excess;
    }
  }
  std::vector<float> mono, resampled;
  Downmix(samples, frames, static_cast<int>(channels), mono);
  ResampleLinear(mono, static_cast<int>(streamSampleRate), resampled, vadSampleRate);
  std::vector<short> pcm;
  FloatToInt16(resampled, pcm);
  {
    std::lock_guard<std::mutex> lock(bufferMutex);
    vadBuffer.insert(vadBuffer.end(), pcm.begin(), pcm.end());
  }

  const size_t U = static_cast<size_t>(segmenter.frameSamples);
  std::vector<int16_t> frame(U);
  uint64_t S = vadPos;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(bufferMutex);
      // Only whole frames are classified; the rest waits for the next block. With 640 dropped, 500
      // buffered, S at 640 and U of 320, one frame fits (1140 >= 960), then S is 960 and the loop
      // stops (1140 < 1280).
      if (vadDropped + vadBuffer.size() < S + U)
        break;
      const auto from = vadBuffer.begin() + static_cast<std::ptrdiff_t>(S - vadDropped);
      std::copy(from, from + static_cast<std::ptrdiff_t>(U), frame.begin());
    }
    const SpeechSegmenter::Step step = segmenter.Frame(S, VadProcess(vad, frame.data(), U));
    if (step.started)
      NotifySpeechState(true);
    if (step.ended) {
      std::vector<float> segment;
      {
        std::lock_guard<std::mutex> lock(bufferMutex);
        // Read under the same lock as the copy, so rawDropped and the size match the buffer. The
        // end is cut to the samples present, as the tail may not have been captured yet.
        const auto range = CaptureRangeOf(step.start, step.end, vadSampleRate, streamSampleRate, channels,
                                          rawDropped, rawBuffer.size());
        segment.assign(rawBuffer.begin() + static_cast<std::ptrdiff_t>(range.first),
                       rawBuffer.begin() + static_cast<std::ptrdiff_t>(range.second));
      }
      if (LongEnoughToTranscribe(segment.size(), streamSampleRate, channels, minSegmentMs)) {
        // Built from the raw capture, because vadBuffer has already lost the samples analysed in
        // earlier blocks.
        std::vector<float> segmentMono, segment16k;
        Downmix(segment.data(), segment.size() / channels, static_cast<int>(channels), segmentMono);
        ResampleLinear(segmentMono, static_cast<int>(streamSampleRate), segment16k, 16000);
        std::vector<short> segmentPcm;
        FloatToInt16(segment16k, segmentPcm);
        // Off the audio thread, which never waits for the network; one request
        // at a time, so texts arrive in the order spoken. A segment the line
        // cannot take is dropped and capture goes on.
        std::string why;
        // The task owns its samples and a snapshot of the settings, so later changes to the
        // recorder do not affect it.
        if (!transcriptions.Add([settings = CurrentSttSettings(), link = inputLink,
                                 pcm = std::move(segmentPcm)]() mutable {
              TranscribeSegment(std::move(settings), std::move(link), std::move(pcm));
            }, &why))
          std::cerr << "A speech segment was not transcribed: " << why << std::endl;
      }
      NotifySpeechState(false);
    }
    S += U;
  }
  vadPos = S;
  // Analysed samples are not needed again; the indices stay absolute.
  std::lock_guard<std::mutex> lock(bufferMutex);
  // Continuing the example above, 320 samples go, 180 stay and vadDropped becomes 960, equal to
  // vadPos.
  const uint64_t analysed = std::min<uint64_t>(S - vadDropped, vadBuffer.size());
  vadBuffer.erase(vadBuffer.begin(), vadBuffer.begin() + static_cast<std::ptrdiff_t>(analysed));
  vadDropped += analysed;
}

// Averages the channels of each frame, so 0.5 and -0.1 give 0.2, and the result stays within the
// range of its inputs. The input must hold frames * channels samples.
void VoiceRecorder::Downmix(const float* interleaved, size_t frames, int channels, std::vector<float>& out)
{
  out.resize(frames);
  if (channels <= 1) {
    std::copy(interleaved, interleaved + frames, out.begin());
    return;
  }
  for (size_t i = 0; i < frames; ++i) {
    float sum = 0.0f;
    for (int c = 0; c < channels; ++c)
      sum += interleaved[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    out[i] = sum / static_cast<float>(channels);
  }
}

// Interpolates between the two nearest input samples and repeats the last one past the end: {0, 1}
// from 8000 to 16000 Hz reads positions 0, 0.5, 1 and 1.5 and gives {0, 0.5, 1, 1}. Empty input
// must return early, or last would wrap.
void VoiceRecorder::ResampleLinear(const std::vector<float>& in, int inRate, std::vector<float>& out, int outRate)
{
  if (inRate == outRate || in.empty() || inRate <= 0 || outRate <= 0) {
    out = in;
    return;
  }
  const double ratio = static_cast<double>(outRate) / inRate;
  const size_t length = static_cast<size_t>(std::llround(ratio * static_cast<double>(in.size())));
  out.resize(length);
  const size_t last = in.size() - 1;
  for (size_t i = 0; i < length; ++i) {
    const double p = static_cast<double>(i) / ratio;
    const size_t j = std::min(static_cast<size_t>(std::floor(p)), last);
    const double f = p - static_cast<double>(j);
    out[i] = static_cast<float>(in[std::min(j + 1, last)] * f + (1.0 - f) * in[j]);
  }
}

// Scales to a symmetric range, so -32768 does not occur: 0.25 becomes 8191.75 and rounds to 8192.
// Louder samples are clipped, since converting them directly could overflow a short.
void VoiceRecorder::FloatToInt16(const std::vector<float>& in, std::vector<short>& out)
{
  out.resize(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const float x = in[i];
    if (x > -1.0f && x < 1.0f)
      out[i] = static_cast<short>(std::lrintf(x * 32767.0f));
    else if (x <= -1.0f)
      out[i] = -32767;
    else
      out[i] = 32767;  // 1 and above, and not a number
  }
}
