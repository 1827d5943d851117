// Spoken input and the streaming chat client: voice-activity detection and
// segmentation of synthetic sample streams, the recorder's sample helpers,
// the speech-to-text and system-prompt requests against a loopback server, the
// server-sent-event parser and the voice-mode send rule.
#include "AiHttp.h"
#include "AiTestServer.h"
#include "LlmStreamThread.h"
#include "SerialWorker.h"
#include "SpeechToText.h"
#include "SystemPrompt.h"
#include "Vexalo.h"
#include "VoiceActivity.h"
#include "VoiceMode.h"
#include "VoiceRecorder.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kRate = 16000;

// A 16 kHz stream of pieces: a tone (voiced) or silence, each so many ms long.
struct Piece {
  bool tone;
  int ms;
};
std::vector<int16_t> Stream(const std::vector<Piece>& pieces)
{
  std::vector<int16_t> samples;
  for (const Piece& piece : pieces)
    for (int i = 0; i < piece.ms * kRate / 1000; ++i) {
      // The time comes from the samples written so far, so a tone keeps its phase over the whole
      // stream. A 20 ms piece adds 320 samples.
      const double t = static_cast<double>(samples.size()) / kRate;
      // A few harmonics with a slow swell, which the detector takes for a voice.
      const double v = piece.tone ? 8000.0 *
                                        (std::sin(2 * M_PI * 220 * t) + 0.5 * std::sin(2 * M_PI * 440 * t) +
                                         0.3 * std::sin(2 * M_PI * 880 * t)) *
                                        (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t))
                                  : 0.0;
      // The sum stays below 8000 x 1.8 = 14400, so the cast to 16 bits can't overflow.
      samples.push_back(static_cast<int16_t>(v));
    }
  return samples;
}

// A stand-in detector that answers exactly by loudness, so segment bounds are known to the frame.
int Loud(const int16_t* frame, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    if (std::abs(frame[i]) > 100)
      return 1;
  return 0;
}

TEST(VoiceActivity, SegmentsOfSyntheticStreams)
{
  // Times in ms; a segment runs from 200 ms before its first loud frame to
  // 800 ms of quiet plus 100 ms after its last loud frame.
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    // The two sentences show the gap rule: the first speech stops at 2000 ms, its end is noticed
    // at 2800, and 250 ms more makes 3050. Speech from 3000 is therefore taken up by the frame
    // from 3040 to 3060, and 200 ms before that is 2840. So neighbouring segments can overlap,
    // here by 60 ms.
    std::vector<std::pair<int, int>> segments;  // start and end, ms
    // Lead and tail count towards the 1200 ms: the 20 ms burst makes 1920 - 800 = 1120 ms, too
    // short, while 500 ms of tone makes 1400.
    std::vector<bool> longEnough;
  } cases[] = {
      {"silence", {{false, 3000}}, {}, {}},
      {"a 20 ms burst after 1 s", {{false, 1000}, {true, 20}, {false, 1500}}, {{800, 1920}}, {false}},
      {"2 s of speech", {{false, 1000}, {true, 2000}, {false, 1500}}, {{800, 3900}}, {true}},
      {"speech at once", {{true, 1500}, {false, 1000}}, {{0, 2400}}, {true}},
      {"two sentences", {{false, 500}, {true, 1500}, {false, 1000}, {true, 1500}, {false, 1000}},
       {{300, 2900}, {2840, 5400}}, {true, true}},
      {"a pause too short to end", {{false, 400}, {true, 700}, {false, 600}, {true, 700}, {false, 1000}},
       {{200, 3300}}, {true}},
      {"speech running into the end", {{false, 400}, {true, 2000}}, {}, {}},
      {"a burst right after an end waits 250 ms", {{true, 500}, {false, 800}, {true, 100}, {false, 900}},
       {{0, 1400}}, {true}},
  };
  for (const auto& c : cases) {
    std::vector<bool> states;
    const std::vector<SpeechSegment> segments = SegmentSpeech(Stream(c.pieces), Loud, &states);
    ASSERT_EQ(segments.size(), c.segments.size()) << c.name;
    for (size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].start, static_cast<uint64_t>(c.segments[i].first * 16)) << c.name;
      EXPECT_EQ(segments[i].end, static_cast<uint64_t>(c.segments[i].second * 16)) << c.name;
      EXPECT_EQ(LongEnoughToTranscribe(segments[i].end - segments[i].start, kRate, 1, 1200), c.longEnough[i])
          << c.name;
    }
    // The speech-state callback sees every start and end, short segments included.
    for (size_t i = 0; i < states.size(); ++i)
      EXPECT_EQ(states[i], i % 2 == 0) << c.name;
  }
}

TEST(VoiceActivity, GapAfterAnEndDelaysTheNextOnset)
{
  SpeechSegmenter s;
  uint64_t at = 0;
  for (; at < 3200; at += 320)
    s.Frame(at, 1);
  SpeechSegmenter::Step step;
  // The loop leaves at on the start of the frame that ended the speech, so at + 320 is where that
  // frame stops; 4000 samples are 250 ms.
  while (!(step = s.Frame(at, 0)).ended)
    at += 320;
  EXPECT_EQ(s.nextOnsetAllowed, at + 320 + 4000);
  // Speech within the 250 ms opens nothing; the first frame reaching past it does.
  EXPECT_FALSE(s.Frame(at + 320, 1).started);
  EXPECT_FALSE(s.inSpeech);
  // This frame stops exactly at the limit, 3680 + 320 = 4000, and that is enough to open a
  // segment.
  EXPECT_TRUE(s.Frame(at + 320 + 3680, 1).started);
  // A detector error counts as quiet.
  s.Reset();
  // Reset has to clear the waiting time as well, or speech at sample 0 would be ignored and
  // nothing could end. Frames 1 to 39 are 780 ms of quiet; the 40th completes 800.
  s.Frame(0, 1);
  for (uint64_t i = 1; i < 40; ++i)
    EXPECT_FALSE(s.Frame(i * 320, -1).ended);
  EXPECT_TRUE(s.Frame(40 * 320, -1).ended);
}

TEST(VoiceActivity, WebRtcDetectorTellsToneFromSilence)
{
  VadInstance* vad = VadNew();
  ASSERT_NE(vad, nullptr);
  // Refused settings are reported with -1, and the valid ones after them still take effect. WebRTC
  // accepts modes 0 to 3 and, of the two rates here, only 16000.
  EXPECT_EQ(VadSetSampleRate(vad, 44100), -1);
  EXPECT_EQ(VadSetMode(vad, 4), -1);
  ASSERT_EQ(VadSetSampleRate(vad, kRate), 0);
  ASSERT_EQ(VadSetMode(vad, 1), 0);
  const std::vector<int16_t> quiet = Stream({{false, 1000}});
  const std::vector<int16_t> voiced = Stream({{true, 1000}});
  int quietSpeech = 0, voicedSpeech = 0;
  for (size_t at = 0; at + 320 <= quiet.size(); at += 320)
    quietSpeech += VadProcess(vad, quiet.data() + at, 320);
  for (size_t at = 0; at + 320 <= voiced.size(); at += 320)
    voicedSpeech += VadProcess(vad, voiced.data() + at, 320);
  EXPECT_EQ(quietSpeech, 0);
  EXPECT_GT(voicedSpeech, 40);  // of 50 frames
  // A frame must last 10, 20 or 30 ms, which at 16 kHz is 160, 320 or 480 samples, so 300 is
  // refused.
  EXPECT_EQ(VadProcess(vad, voiced.data(), 300), -1);
  EXPECT_EQ(VadProcess(nullptr, voiced.data(), 320), -1);
  VadFree(vad);

  // The same stream through the real detector still gives one long segment.
  VadInstance* detector = VadNew();
  // A new detector starts without what the earlier one took from its audio, because the detector
  // adapts its noise estimate as it goes.
  VadSetSampleRate(detector, kRate);
  VadSetMode(detector, 1);
  const auto segments = SegmentSpeech(Stream({{false, 1000}, {true, 2000}, {false, 1500}}),
                                      [detector](const int16_t* f, size_t n) { return VadProcess(detector, f, n); });
  VadFree(detector);
  ASSERT_EQ(segments.size(), 1u);
  // With the exact detector this stream gives 800 to 3900 ms. The real one may place the onset up
  // to three frames off and may report speech a little after the tone, so the length has only a
  // lower bound.
  EXPECT_NEAR(static_cast<double>(segments[0].start), 800 * 16, 320 * 3);
  EXPECT_GE(segments[0].end - segments[0].start, 3000u * 16);
}

// The test macros split their arguments at commas within braces, so a pair can't be written there
// directly; this function puts it in parentheses.
std::pair<size_t, size_t> Range(size_t first, size_t last)
{
  return {first, last};
}

TEST(VoiceActivity, CaptureRangeStaysOnFramesAndInsideTheBuffer)
{
  // 44.1 kHz stereo: 1 s of analysis is 88200 samples.
  EXPECT_EQ(CaptureRangeOf(0, 16000, kRate, 44100, 2, 0, 1000000), Range(0, 88200));
  // Analysis samples 1 and 3 fall at about 2.8 and 8.3 stereo frames. Both ends must be even, or
  // left and right would change places in what is cut out.
  const auto odd = CaptureRangeOf(1, 3, kRate, 44100, 2, 0, 1000000);
  EXPECT_EQ(odd.first % 2, 0u);
  EXPECT_EQ(odd.second % 2, 0u);
  // Samples dropped from the front move the range; what lies before them is gone.
  EXPECT_EQ(CaptureRangeOf(16000, 32000, kRate, 16000, 1, 20000, 100000), Range(0, 12000));
  EXPECT_EQ(CaptureRangeOf(0, 32000, kRate, 16000, 1, 0, 5000), Range(0, 5000));
  EXPECT_FALSE(LongEnoughToTranscribe(0, 16000, 1, 1200));
  // 2 x 44100 x 1.2 = 105840 samples are exactly 1200 ms of stereo and pass; one frame less, two
  // samples, does not.
  EXPECT_TRUE(LongEnoughToTranscribe(2 * 44100 * 12 / 10, 44100, 2, 1200));
  EXPECT_FALSE(LongEnoughToTranscribe(2 * 44100 * 12 / 10 - 2, 44100, 2, 1200));
}

TEST(VoiceRecorderHelpers, SampleConversions)
{
  std::vector<short> pcm;
  // Values are limited to -1 to 1 and scaled by 32767, so -2 gives -32767, not -32768, and 0.5
  // gives 16383.5, rounded to 16384. NaN comes out as the upper limit.
  VoiceRecorder::FloatToInt16({1.5f, -1.0f, 0.5f, -2.0f, std::nanf(""), 0.0f}, pcm);
  EXPECT_EQ(pcm, (std::vector<short>{32767, -32767, 16384, -32767, 32767, 0}));

  std::vector<float> out;
  VoiceRecorder::ResampleLinear(std::vector<float>(441, 0.25f), 44100, out, 16000);
  EXPECT_EQ(out.size(), 160u);
  const std::vector<float> ramp = {0.0f, 1.0f, 2.0f, 3.0f};
  VoiceRecorder::ResampleLinear(ramp, 16000, out, 16000);
  EXPECT_EQ(out, ramp);
  // Doubling the rate puts every second output halfway between two inputs. The last one, at
  // position 3.5, has no right neighbour and repeats 3.
  VoiceRecorder::ResampleLinear(ramp, 8000, out, 16000);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f}));

  const float stereo[] = {1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 1.0f};
  VoiceRecorder::Downmix(stereo, 3, 2, out);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.0f}));
  VoiceRecorder::Downmix(stereo, 2, 1, out);
  EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f}));
}

TEST(VoiceRecorderHelpers, CaptureFormatsTried)
{
  // A first argument other than 0 is the rate to try first, and it isn't listed twice. An empty
  // list is replaced by a fixed one, highest rate first.
  EXPECT_EQ(CaptureRateCandidates(0, {44100}), (std::vector<unsigned int>{44100}));
  EXPECT_EQ(CaptureRateCandidates(0, {}), (std::vector<unsigned int>{48000, 44100, 32000, 16000}));
  EXPECT_EQ(CaptureRateCandidates(44100, {8000, 44100, 96000}), (std::vector<unsigned int>{44100, 8000, 96000}));
  EXPECT_EQ(CaptureRateCandidates(0, {22050}), (std::vector<unsigned int>{22050}));
  EXPECT_EQ(CaptureChannelCandidates(2), (std::vector<unsigned int>{2, 1}));
  EXPECT_EQ(CaptureChannelCandidates(1), (std::vector<unsigned int>{1}));
  EXPECT_TRUE(CaptureChannelCandidates(0).empty());

  // The transcript is trimmed and followed by one space, so the next piece can be joined to it; a
  // space goes before it only when there is text already.
  EXPECT_EQ(InputAfterTranscript("", " word "), "word ");
  EXPECT_EQ(InputAfterTranscript("Hi", " word "), "Hi word ");
}

std::string DeadServerUrl()
{
  // The URL is taken before gone is destroyed at the return, so callers get a well-formed address
  // at which this server no longer answers.
  AiTestServer gone;
  return gone.Url();
}

TEST(SpeechToText, RequestAndReplies)
{
  AiTestServer server;
  SttSettings settings;
  settings.baseUrl = server.Url();
  const std::vector<short> samples = {1, -2, 256, -32767};
  // A reply without a text field counts as success with nothing said, while text of the wrong
  // type, a body that is not an object, or an error status with a good body is a failure.
  const struct {
    AiTestServer::Reply reply;
    bool ok;
    const char* text;
  } cases[] = {
      {{200, {}, "{\"text\":\"hello there\"}"}, true, "hello there"},
      {{200, {}, "{\"text\":\"\"}"}, true, ""},
      {{200, {}, "{\"words\":3}"}, true, ""},
      {{200, {}, "{\"text\":5}"}, false, ""},
      {{200, {}, "[\"text\"]"}, false, ""},
      {{200, {}, "not json"}, false, ""},
      {{500, {}, "{\"text\":\"boom\"}"}, false, ""},
  };
  for (const auto& c : cases) {
    server.Queue("/stt_raw", c.reply);
    std::string text = "unchanged";
    EXPECT_EQ(TranscribePcm(settings, samples, 16000, 1, text), c.ok) << c.reply.body;
    if (c.ok)
      EXPECT_EQ(text, c.text);
  }
  const auto requests = server.RequestsTo("/stt_raw");
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/stt_raw?sr=16000&channels=1&language=en&beam_size=3&vad=1&dtype=int16");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/octet-stream");
  EXPECT_EQ(requests[0].headers.count("x-session-id"), 0u);
  // Samples go out low byte first: -2 is fe ff, 256 is 00 01, and -32767, or 0x8001, is 01 80. The
  // length 8 is given because the zero bytes would end the string early.
  EXPECT_EQ(requests[0].body, std::string("\x01\x00\xfe\xff\x00\x01\x01\x80", 8));

  settings.sessionId = "0123456789abcdef";
  settings.serverVad = false;
  server.Queue("/stt_raw", {200, {}, "{\"text\":\"x\"}"});
  std::string text;
  EXPECT_TRUE(TranscribePcm(settings, samples, 16000, 1, text));
  EXPECT_EQ(server.Requests().back().headers.at("x-session-id"), "0123456789abcdef");
  EXPECT_NE(server.Requests().back().target.find("&vad=0&"), std::string::npos);

  // A redirect is not followed, and a dead server fails fast.
  server.Queue("/stt_raw", {307, {{"Location", server.Url() + "/elsewhere"}}, ""});
  EXPECT_FALSE(TranscribePcm(settings, samples, 16000, 1, text));
  // Status 307 asks for the same POST at the new place, so following it would send the speech on
  // to wherever the reply points.
  EXPECT_TRUE(server.RequestsTo("/elsewhere").empty());
  settings.baseUrl = DeadServerUrl();
  EXPECT_FALSE(TranscribePcm(settings, samples, 16000, 1, text));
  settings.baseUrl = "file:///etc";
  EXPECT_FALSE(TranscribePcm(settings, samples, 16000, 1, text));
}

// Speech for a server off this machine goes only to the one the user agreed to.
TEST(SpeechToText, RemoteServerOnlyWhenApproved)
{
  AiTestServer server;
  server.Set("/stt_raw", {200, {}, "{\"text\":\"ok\"}"});
  // This makes the test server on this machine count as remote. The setting outlasts the test, so
  // it has to be set back at the end for later tests to find loopback exempt again.
  SetLoopbackCountsAsRemote(true);
  const struct {
    const char* approved;
    bool sent;
  } cases[] = {{"", false}, {"http://192.0.2.1:9", false}, {nullptr, true}};
  for (const auto& c : cases) {
    SttSettings settings;
    settings.baseUrl = server.Url();
    settings.approvedBase = c.approved != nullptr ? c.approved : server.Url();
    // Earlier requests are cleared so the count below is this case's own: without approval there
    // must be no request at all, not only a failed result.
    server.Forget();
    std::string text;
    EXPECT_EQ(SpeechMayGoTo(settings), c.sent) << settings.approvedBase;
    EXPECT_EQ(TranscribePcm(settings, {1, 2, 3}, 16000, 1, text), c.sent) << settings.approvedBase;
    EXPECT_EQ(server.RequestsTo("/stt_raw").size(), c.sent ? 1u : 0u) << settings.approvedBase;
  }
  SetLoopbackCountsAsRemote(false);
  SttSettings local;
  local.baseUrl = server.Url();
  EXPECT_TRUE(SpeechMayGoTo(local));  // this machine needs no approval
}

TEST(SystemPrompt, SentAsTheSystemFieldAndOnly200Counts)
{
  const std::string& prompt = AssistantSystemPrompt();
  EXPECT_GT(prompt.size(), 4000u);
  // The cast matters where char is signed: a byte above 0x7f would be negative there and pass the
  // comparison.
  for (char c : prompt)
    ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80);

  AiTestServer server;
  server.Queue("/reset", {200, {}, "{}"});
  server.Queue("/reset", {204, {}, ""});
  server.Queue("/reset", {500, {}, ""});
  EXPECT_TRUE(PostSystemPrompt(server.Url(), "abc"));
  EXPECT_FALSE(PostSystemPrompt(server.Url(), "abc"));
  EXPECT_FALSE(PostSystemPrompt(server.Url(), "abc"));
  EXPECT_FALSE(PostSystemPrompt(DeadServerUrl(), "abc"));
  const auto requests = server.RequestsTo("/reset");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].headers.at("x-session-id"), "abc");
  EXPECT_EQ(AiTestServer::PartNames(requests[0]), (std::vector<std::string>{"system"}));
  EXPECT_EQ(AiTestServer::Part(requests[0], "system"), prompt);
}

TEST(LlmStream, MessagesSplitAtAwkwardPlaces)
{
  // The second message holds the odd forms: a comment and an id to skip, a tab after the colon, a
  // CR before the line feed, and two data lines to join with a line feed. The last message lacks
  // its blank line and must stay in the buffer.
  const std::string stream =
      "event: segment\ndata: {\"text\":\"Hi\"}\n\n"
      ": a comment\nid: 7\nevent:\tsegment\r\ndata: a\ndata:b\n\n"
      "event: done\n\n"
      "event: segment\ndata: {\"text\":\"lost\"}\n";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"segment", "{\"text\":\"Hi\"}"}, {"segment", "a\nb"}, {"done", ""}};
  // Every split point, including between the two line feeds of a message end.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    std::string buffer;
    std::vector<std::pair<std::string, std::string>> got;
    // One object serves all calls for a cut, so parsing has to clear it first: done carries no
    // data and must not keep that of the message before.
    LlmStreamThread::SseEvent message;
    for (const std::string& piece : {stream.substr(0, cut), stream.substr(cut)}) {
      buffer += piece;
      while (LlmStreamThread::ParseOneSseMessage(buffer, message))
        got.push_back({message.event, message.data});
    }
    ASSERT_EQ(got, expected) << "cut at " << cut;
    EXPECT_EQ(buffer, "event: segment\ndata: {\"text\":\"lost\"}\n");
  }
  // Messages ended by CR LF CR LF are never complete.
  std::string crlf = "event: done\r\n\r\n";
  LlmStreamThread::SseEvent message;
  EXPECT_FALSE(LlmStreamThread::ParseOneSseMessage(crlf, message));
}

TEST(LlmStream, SegmentActions)
{
  // A text field of the wrong type drops the whole segment with its audio, while bad audio costs
  // only the audio. Audio is kept only when tts is on, and an event without a name isn't taken for
  // a segment.
  const struct {
    const char* event;
    const char* data;
    bool tts;
    const char* text;
    size_t audioBytes;
    bool done;
  } cases[] = {
      {"segment", "{\"text\":\"Hi\"}", true, "Hi", 0, false},
      {"segment", "{\"text\":\"Hi\",\"audio_wav_b64\":\"UklGRg==\",\"sr\":24000}", false, "Hi", 0, false},
      {"segment", "{\"text\":\"Hi\",\"audio_wav_b64\":\"UklGRg==\",\"sr\":24000}", true, "Hi", 4, false},
      {"segment", "{\"audio_wav_b64\":\"UklGRg==\"}", true, "", 4, false},
      {"segment", "{\"text\":5,\"audio_wav_b64\":\"UklGRg==\"}", true, "", 0, false},
      {"segment", "{\"text\":\"Hi\",\"audio_wav_b64\":7}", true, "Hi", 0, false},
      {"segment", "{\"text\":\"Hi\",\"audio_wav_b64\":\"not base64!\"}", true, "Hi", 0, false},
      {"segment", "not json", true, "", 0, false},
      {"segment", "[1,2]", true, "", 0, false},
      {"done", "", true, "", 0, true},
      {"", "{\"text\":\"Hi\"}", true, "", 0, false},
      {"other", "{\"text\":\"Hi\"}", true, "", 0, false},
  };
  for (const auto& c : cases) {
    const auto action = LlmStreamThread::ActionOf({c.event, c.data}, c.tts);
    EXPECT_EQ(action.text, c.text) << c.data;
    EXPECT_EQ(action.audio.size(), c.audioBytes) << c.data;
    EXPECT_EQ(action.done, c.done) << c.data;
  }
}

// Keeps what a thread queues, instead of handing it to an event loop.
class EventRecorder : public wxEvtHandler {
public:
  void QueueEvent(wxEvent* event) override
  {
    auto* thread = dynamic_cast<wxThreadEvent*>(event);
    got.push_back({event->GetEventType(), thread != nullptr ? thread->GetString() : wxString()});
    // QueueEvent takes ownership of the event, so it is deleted here, after its type and text have
    // been copied.
    delete event;
  }
  std::vector<std::pair<wxEventType, wxString>> got;
};

TEST(LlmStream, ExchangeAgainstALoopbackServer)
{
  AiTestServer server;
  server.Queue("/stream", {200,
                           {{"Content-Type", "text/event-stream"}},
                           "event: segment\ndata: {\"text\":\"Hel\"}\n\n"
                           "event: segment\ndata: {\"text\":\"lo\",\"audio_wav_b64\":\"UklGRg==\"}\n\n"
                           "event: done\n\n"});
  server.Queue("/stream", {500, {}, "server broke"});
  EventRecorder window;
  LlmStream(&window, server.Url() + "/stream", "Why?", true, {1, 2, 3}).Run();
  // Two segments make three events because the second has audio, and its text comes before the
  // sound; done is the fourth.
  ASSERT_EQ(window.got.size(), 4u);
  EXPECT_EQ(window.got[0], std::make_pair(wxEventType(EVT_LLM_SEGMENT_TEXT), wxString("Hel")));
  EXPECT_EQ(window.got[1], std::make_pair(wxEventType(EVT_LLM_SEGMENT_TEXT), wxString("lo")));
  EXPECT_EQ(window.got[2].first, wxEventType(EVT_LLM_SEGMENT_AUDIO));
  EXPECT_EQ(window.got[3], std::make_pair(wxEventType(EVT_LLM_DONE), wxString("done")));
  // The spoken piece is a private file holding the decoded bytes.
  const wxString path = window.got[2].second;
  EXPECT_TRUE(path.Contains("vexalo_seg_"));
  wxFFile file(path, "rb");
  ASSERT_TRUE(file.IsOpened());
  char bytes[8] = {0};
  EXPECT_EQ(file.Read(bytes, sizeof bytes), 4u);
  EXPECT_EQ(std::string(bytes, 4), "RIFF");
  file.Close();
  wxRemoveFile(path);

  const auto request = server.RequestsTo("/stream").at(0);
  EXPECT_EQ(request.headers.at("accept"), "text/event-stream");
  EXPECT_EQ(request.headers.count("x-session-id"), 0u);
  EXPECT_EQ(AiTestServer::PartNames(request), (std::vector<std::string>{"prompt", "image", "tts"}));
  EXPECT_EQ(AiTestServer::Part(request, "tts"), "1");
  EXPECT_NE(request.body.find("filename=\"screenshot.png\""), std::string::npos);

  // An error status with a body of no messages gives nothing; a dead server an error.
  window.got.clear();
  LlmStream(&window, server.Url() + "/stream", "Why?", false, {}).Run();
  EXPECT_TRUE(window.got.empty());
  LlmStream(&window, DeadServerUrl() + "/stream", "Why?", false, {}).Run();
  ASSERT_EQ(window.got.size(), 1u);
  EXPECT_EQ(window.got[0].first, wxEventType(EVT_LLM_ERROR));
  EXPECT_TRUE(window.got[0].second.StartsWith("LLM stream error: ")) << window.got[0].second;
}

TEST(VoiceMode, WhenTheWatcherSends)
{
  const int64_t now = 100000;
  VoiceIdleState ready;
  // In this state everything allows sending: the speech lasted 3000 - 1300 = 1700 ms and was over
  // 1300 ms ago. Each case that expects a refusal changes a single field, so the refusal has one
  // cause.
  ready.recording = true;
  ready.lastActivityMs = now - 1300;
  ready.speechStartMs = now - 3000;
  ready.speechEndMs = now - 1300;
  ready.speechCount = 1;
  ready.handledSpeechCount = 0;
  EXPECT_TRUE(VoiceIdleReady(ready, now));
  // The end stays at now - 1300, so starts at now - 1799 and now - 1800 make segments of 499 and
  // 500 ms. An end of 0 means none is known, and the segment's times then don't hold back the
  // send.
  const struct {
    const char* name;
    std::function<void(VoiceIdleState&)> change;
    bool send;
  } cases[] = {
      {"not recording", [](VoiceIdleState& s) { s.recording = false; }, false},
      {"reply pending", [](VoiceIdleState& s) { s.assistantBusy = true; }, false},
      {"still speaking", [](VoiceIdleState& s) { s.userSpeaking = true; }, false},
      {"no activity yet", [](VoiceIdleState& s) { s.lastActivityMs = 0; }, false},
      {"activity 1299 ms ago", [now](VoiceIdleState& s) { s.lastActivityMs = now - 1299; }, false},
      {"segment end 899 ms ago", [now](VoiceIdleState& s) { s.speechEndMs = now - 899; }, false},
      {"segment of 499 ms", [now](VoiceIdleState& s) { s.speechStartMs = now - 1799; }, false},
      {"segment of 500 ms", [now](VoiceIdleState& s) { s.speechStartMs = now - 1800; }, true},
      {"no segment end known", [](VoiceIdleState& s) { s.speechEndMs = 0; }, true},
      {"already sent for this speech", [](VoiceIdleState& s) { s.handledSpeechCount = 1; }, false},
      {"new speech since the send", [](VoiceIdleState& s) { s.speechCount = 2, s.handledSpeechCount = 1; }, true},
  };
  for (const auto& c : cases) {
    VoiceIdleState state = ready;
    c.change(state);
    EXPECT_EQ(VoiceIdleReady(state, now), c.send) << c.name;
  }
  EXPECT_FALSE(VoiceInputLongEnough(5));
  EXPECT_TRUE(VoiceInputLongEnough(6));
}

// Work handed to the line runs one piece at a time, in the order given; a full
// line refuses, and pieces still waiting when the owner goes never run.
TEST(SerialWorker, OnePieceAtATimeInOrderWithinItsBound)
{
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;  // pieces wait for this before they end
  std::vector<int> done;
  std::atomic<int> running{0}, most{0};
  const auto piece = [&](int n) {
    return [&, n]() {
      const int now = ++running;
      // Raises most to the highest number seen running at once. A failed exchange loads the
      // current value into seen, so the loop ends as soon as another thread has stored as much.
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return open; });
      done.push_back(n);
      --running;
      changed.notify_all();
    };
  };
  const auto waitFor = [&](std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return done.size() >= count; });
  };
  {
    // The bound counts waiting pieces, not the running one: with 0 under way, 1 and 2 fill the
    // line and 3 is refused.
    SerialWorker line(2);
    std::string why;
    ASSERT_TRUE(line.Add(piece(0), &why)) << why;
    // The first piece is under way once it has left the line.
    for (int i = 0; i < 1000 && line.Waiting() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(line.Add(piece(1)));
    EXPECT_TRUE(line.Add(piece(2)));
    EXPECT_FALSE(line.Add(piece(3), &why));
    EXPECT_EQ(why, "2 earlier ones are still waiting");
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The flag changes under the mutex, so a piece can't check it, miss the notification and
      // then sleep on.
      open = true;
    }
    changed.notify_all();
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(most.load(), 1);
    // The line takes work again after it has emptied.
    EXPECT_TRUE(line.Add(piece(4)));
    ASSERT_TRUE(waitFor(4));
  }
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 4}));

  // The owner goes while a piece runs: that one ends, those behind it never start.
  {
    std::lock_guard<std::mutex> lock(mutex);
    open = false;
    done.clear();
  }
  {
    // Piece 10 can't finish before open is set further down, so the line's destructor must return
    // without waiting for it, or this block would never end.
    SerialWorker line(4);
    line.Add(piece(10));
    for (int i = 0; i < 1000 && line.Waiting() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    line.Add(piece(11));
    line.Add(piece(12));
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
  }
  changed.notify_all();
  ASSERT_TRUE(waitFor(1));
  // Gives a piece that was wrongly started time to show up in done; with open set it would not
  // block.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(done, (std::vector<int>{10}));
}

// A worker start that the system refuses drops the refused piece alone: a
// piece that another caller added meanwhile, and was told is queued, runs
// first with the next start, and the line then works as before.
TEST(SerialWorker, ARefusedStartDropsOnlyItsOwnPiece)
{
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done;
  const auto piece = [&](char n) {
    return [&, n]() {
      std::lock_guard<std::mutex> lock(mutex);
      done.push_back(n);
      changed.notify_all();
    };
  };
  SerialWorker line(4);
  bool otherQueued = false, refused = false;
  // The hook is called when a worker is about to start, and true refuses the start. It adds 'b'
  // from inside the first Add, on the same thread, so the line must not hold a plain mutex during
  // the call. Setting refused first lets any further start through.
  ThreadStartRefusal() = [&] {
    if (refused)
      return false;
    // Another thread's piece arrives while this start is under way.
    refused = true;
    otherQueued = line.Add(piece('b'));
    return true;
  };
  std::string why;
  EXPECT_FALSE(line.Add(piece('a'), &why));
  // The hook refers to this test's locals and would outlive them, so it is cleared before they go.
  ThreadStartRefusal() = nullptr;
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(otherQueued);
  // No worker is running yet, so 'b' still waits; the Add of 'c' starts one, which takes 'b'
  // first.
  EXPECT_EQ(line.Waiting(), 1u);
  ASSERT_TRUE(line.Add(piece('c'), &why)) << why;
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return done.size() >= 2; }));
  EXPECT_EQ(done, (std::vector<char>{'b', 'c'}));
}

}  // namespace
