#pragma once
// Microphone capture for the assistant's chat. Continuous mode cuts the sound
// into speech segments by voice activity and transcribes them one after the
// other, in the order spoken, on a worker thread into the chat input; push-to-talk records until stopped and
// transcribes the whole take. The main window owns at most one recorder, made
// only when a capture device was found at start-up.

#include "GuiLink.h"
#include "SerialWorker.h"
#include "SpeechToText.h"
#include "VoiceActivity.h"

#include <rtaudio/RtAudio.h>

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class wxRichTextCtrl;
class wxTextCtrl;
class wxThreadEvent;
class wxCommandEvent;

// The sample rates tried for a capture device, in order: its preferred rate,
// 48000, 44100, 32000, 16000, then the rates it lists; only listed ones when it
// lists any, each once; 44100 alone when none is left.
std::vector<unsigned int> CaptureRateCandidates(unsigned int preferred, const std::vector<unsigned int>& listed);
// 2 (for a device with more than one input channel), then 1.
std::vector<unsigned int> CaptureChannelCandidates(unsigned int inputChannels);
// The chat input after a transcript is appended: into an empty input without
// the transcript's leading white space.
wxString InputAfterTranscript(const wxString& current, const wxString& text);

class VoiceRecorder {
public:
  VoiceRecorder();
  ~VoiceRecorder();
  VoiceRecorder(const VoiceRecorder&) = delete;
  VoiceRecorder& operator=(const VoiceRecorder&) = delete;

  // GUI thread, at start-up.
  void SetPanel(wxRichTextCtrl* pane);
  // Stores the chat input and lets transcripts (EVT_STT_PARTIAL) append to it.
  void SetPanelInput(wxTextCtrl* input);
  // The server address field; its text is copied on every change, so that
  // transcription threads never read the control.
  void SetUrlControl(wxTextCtrl* field);
  // The client session id, copied when the AI client connects.
  void SetSessionId(const std::string& id);
  // The server off this machine that speech may go to (a base URL, as the
  // field gives it), once the user agreed; empty: none. Speech for a server
  // on this machine needs no approval.
  void ApproveServer(const std::string& base);

  // Called with true when a speech segment starts and false when it ends;
  // replacing it (an empty function clears it) never overlaps a call.
  void SetSpeechStateCallback(std::function<void(bool)> callback);

  // Any thread: while paused, captured blocks are dropped.
  void PauseRecognition() { paused = true; }
  void ResumeRecognition() { paused = false; }
  bool IsPaused() const { return paused; }
  bool IsRunning() const { return running; }

  // Continuous mode (GUI thread). A start while running changes nothing.
  // False when no capture could be opened (the pane has said why).
  bool OnStartContinuous();
  void OnStopContinuous();
  // Push-to-talk (GUI thread): false when no capture could be opened; the
  // transcript, or "No audio captured.\n" / "ASR request failed.\n".
  bool OnStartRecording();
  wxString OnStopRecording();

  // While set, asked instead of the audio library whether a capture opens;
  // tests stand in for a microphone with it (blocks then come through record).
  std::function<bool()> captureStandIn;

  // Blocking "/stt_raw" request with the recorder's server and session.
  bool TranscribeRecordedPCM(const std::vector<short>& samples, unsigned int sampleRate, unsigned int channels,
                             std::string& text);
  // GUI thread: appends to the chat input without a text-change event; into an
  // empty input without the text's leading white space.
  void AppendToInput(const wxString& text);

  // The audio library's stream callback; userData points at callbackTarget.
  static int record(void* output, void* input, unsigned int frames, double streamTime, RtAudioStreamStatus status,
                    void* userData);
  // One captured block of continuous mode (audio thread).
  void OnAudioBlock(const float* samples, size_t frames);

  static void Downmix(const float* interleaved, size_t frames, int channels, std::vector<float>& out);
  static void ResampleLinear(const std::vector<float>& in, int inRate, std::vector<float>& out, int outRate);
  static void FloatToInt16(const std::vector<float>& in, std::vector<short>& out);

  // Speech segments that may wait for the server while one is transcribed;
  // one more is dropped with a line on the error stream.
  static constexpr std::size_t kWaitingSegments = 8;

  int minSegmentMs = 1200;  // shortest segment that is transcribed
  int vadSampleRate = 16000;
  int vadMode = 1;
  int beamSize = 3;
  bool serverVad = true;

private:
  bool OpenCaptureStream();
  void CloseStream();
  void ClearBuffers();
  SttSettings CurrentSttSettings();
  void NotifySpeechState(bool speaking);
  void OnTranscript(wxThreadEvent& event);
  void OnUrlChanged(wxCommandEvent& event);
  void CopyServerUrl();

  std::function<void(bool)> speechStateCallback;
  std::mutex callbackMutex;
  std::unique_ptr<RtAudio> audio;
  RtAudio::StreamParameters inputParams;

  // Copies of the server address and session id for the worker threads.
  std::mutex configMutex;
  std::string sessionId;
  std::string baseUrl;
  std::string approvedBase;
  wxTextCtrl* urlCtrl = nullptr;
  wxRichTextCtrl* panel = nullptr;
  wxTextCtrl* panelInput = nullptr;
  // Transcripts reach the chat input through this; it is cut when the recorder goes.
  std::shared_ptr<GuiLink> inputLink;
  // Segments go to the server one at a time; a few may wait their turn.
  SerialWorker transcriptions{kWaitingSegments};

  VadInstance* vad = nullptr;
  SpeechSegmenter segmenter;

  std::deque<float> rawBuffer;   // interleaved, at the stream's rate
  std::deque<int16_t> vadBuffer;  // 16 kHz mono, from index vadDropped on
  std::mutex bufferMutex;
  uint64_t vadPos = 0;      // next frame to analyse (16 kHz index)
  uint64_t vadDropped = 0;  // analysed samples removed from the front of vadBuffer
  uint32_t streamSampleRate = 44100;
  uint32_t streamChannels = 2;
  uint64_t rawDropped = 0;  // samples removed from the front of rawBuffer

  std::mutex stateMutex;
  std::atomic<bool> running{false};
  VoiceRecorder* callbackTarget = nullptr;
  std::atomic<bool> paused{false};
};
