// The assistant's chat: Send gathers the question, view pictures, region data
// and attachments on the GUI thread and hands them to a worker, whose reply
// comes back to the GUI thread through the window's GuiLink.
#include "AiClient.h"
#include "ArtificialIntelligencePanel.h"
#include "AiProtocol.h"
#include "AiRequestQueue.h"
#include "ChatClient.h"
#include "ChatMarkdown.h"
#include "MyClasses.h"
#include "Vexalo.h"
#include "DetachedThread.h"
#include "WavAudio.h"

#include <itkImageRegionConstIterator.h>

#include <vtkImageData.h>

#include <wx/image.h>
#include <wx/mstream.h>

#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

namespace {

std::string Utf8(const wxString& text)
{
  const wxScopedCharBuffer buffer = text.utf8_str();
  return std::string(buffer.data(), buffer.length());
}

std::string JoinedComponents(const double* v)
{
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%f,%f,%f", v[0], v[1], v[2]);
  return buffer;
}

// PNG bytes of the picture; failed tells which step went wrong (1 encoding, 2 reading back).
std::vector<unsigned char> EncodePng(wxImage picture, int& failed)
{
  failed = 0;
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
    wxImage::AddHandler(new wxPNGHandler);
  picture.SetOption(wxIMAGE_OPTION_PNG_COMPRESSION_LEVEL, 3);
  wxMemoryOutputStream out;
  if (!picture.SaveFile(out, wxBITMAP_TYPE_PNG)) {
    failed = 1;
    return {};
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(out.GetSize()));
  wxMemoryInputStream in(out);
  in.Read(bytes.data(), bytes.size());
  if (in.LastRead() != bytes.size()) {
    failed = 2;
    return {};
  }
  return bytes;
}

void AddViewPictures(MyFrame& f, ChatRequest& request, const std::string& question)
{
  if (f.viewLayout == 5) {
    static const char* const kNames[4][2] = {{"image_tl", "top_left.png"},
                                             {"image_tr", "top_right.png"},
                                             {"image_bl", "bottom_left.png"},
                                             {"image_br", "bottom_right.png"}};
    for (int v = 0; v < 4; ++v) {
      vtkSmartPointer<vtkImageData> capture = f.RenderWindowToImageData(f.renderWindow[v]);
      const wxImage picture = MyFrame::VtkToWxImage(capture);
      if (!picture.IsOk())
        continue;
      int failed = 0;
      std::vector<unsigned char> png = EncodePng(picture, failed);
      if (failed != 0)
        continue;
      request.images.push_back(MyFrame::FormImage{kNames[v][0], kNames[v][1], std::move(png)});
    }
    if (!request.images.empty())
      request.prompt = "(New images uploaded: TL(coronal)/TR(sagittal)/BL(axial)/BR(3D or volume)) " + question;
    return;
  }
  if (f.viewLayout < 1 || f.viewLayout > 4) {
    f.Print("", "", "Unknown window_type.", -1);
    return;
  }
  vtkSmartPointer<vtkImageData> capture = f.RenderWindowToImageData(f.renderWindow[f.viewLayout - 1]);
  const wxImage picture = MyFrame::VtkToWxImage(capture);
  if (!picture.IsOk())
    return;
  int failed = 0;
  std::vector<unsigned char> png = EncodePng(picture, failed);
  if (failed == 1) {
    f.Print("", "", "Failed to encode PNG in memory.", -1);
    return;
  }
  if (failed == 2) {
    f.Print("", "", "Failed to read PNG buffer from memory stream.", -1);
    return;
  }
  request.image = std::move(png);
  request.prompt = "(New image uploaded.) " + question;
}

void AddRegionData(MyFrame& f, ChatRequest& request)
{
  // Cut to the image: the crop box may reach past its edges.
  const itk::ImageRegion<3> box = AiCropRegion(f);
  const int w = static_cast<int>(box.GetSize()[0]), h = static_cast<int>(box.GetSize()[1]),
            d = static_cast<int>(box.GetSize()[2]);
  if (w < 1 || h < 1 || d < 1)
    return;
  // Colour goes as RGB (each time point of a series its region's slices); grey as its own values.
  if (f.colorImage && f.imageRGB) {
    request.width = w;
    request.height = h;
    request.depth = GatherRegionRGB(f, box, SeriesSlices::Region, request.pixels);
    return;
  }
  if (!f.image || !f.image->GetLargestPossibleRegion().IsInside(box))
    return;
  // Read straight from the volume, x fastest: the request holds the only copy.
  try {
    request.voxels.reserve(static_cast<size_t>(w) * h * d);
    itk::ImageRegionConstIterator<MyFrame::ImageType> it(f.image, box);
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
      request.voxels.push_back(it.Get());
  } catch (const std::exception&) {
    request.voxels = std::vector<float>();
    return;
  }
  request.width = w;
  request.height = h;
  request.depth = d;
  // The origin that belongs to these voxels is the position of the region's first one.
  itk::Point<double, 3> corner;
  f.image->TransformIndexToPhysicalPoint(box.GetIndex(), corner);
  const double spacing[3] = {f.image->GetSpacing()[0], f.image->GetSpacing()[1], f.image->GetSpacing()[2]};
  const double origin[3] = {corner[0], corner[1], corner[2]};
  request.spacing = JoinedComponents(spacing);
  request.origin = JoinedComponents(origin);
}

// A playback that finds no way to sound says so in the pane, and recognition,
// paused for it, goes on at once.
PlaybackFailed PlaybackFailureLine(MyFrame& f)
{
  MyFrame* frame = &f;
  return [frame, link = f.guiLink](const std::string& why) {
    link->Post([frame, why] {
      frame->Print("", "", "The speech could not be played: " + wxString::FromUTF8(why) + ".", -1);
      frame->ResumeRecognition();
    });
  };
}

// GUI thread: converts speech into kept (plain PCM16) and plays it; recognition
// pauses meanwhile. The failure lines start with the texts given.
void PlaySpeech(MyFrame& f, const std::vector<unsigned char>& wav, std::vector<unsigned char>& kept,
                const wxString& conversionFailed, const wxString& playbackFailed)
{
  wxString conversion;
  std::vector<unsigned char> converted = MakeWxSoundFriendlyWav(wav, &conversion);
  if (converted.empty()) {
    f.Print("", "", conversionFailed + conversion, -1);
    return;
  }
  kept = std::move(converted);
  f.PauseRecognition();
  const long length = MyFrame::WavDurationMs(kept);
  wxString playback;
  if (!PlayWavWithRtAudioAsync(kept, &playback, PlaybackFailureLine(f))) {
    f.Print("", "", playbackFailed + conversion + " / " + playback, -1);
    f.ResumeRecognition();
    return;
  }
  f.ResumeRecognitionAfter(length);
}

// GUI thread: a chat reply's speech.
void PlayReplyAudio(MyFrame& f, const std::vector<unsigned char>& wav)
{
  PlaySpeech(f, wav, f.lastReplyAudio, "wxSound: ", "RtAudio: playback failed after WAV conversion: ");
}

// GUI thread: one chat request is over; the last one takes the waiting sign away.
void ChatAnswered(MyFrame& f)
{
  if (--f.chatRequestsPending == 0)
    EndAiStatus(f);
}

// The worker: no lock is held across the exchange, and nothing of the window is
// touched here; every text goes through the link, which drops it after the close.
void ChatWorker(std::shared_ptr<GuiLink> link, MyFrame* frame, ChatRequest request)
{
  LlmResult result = PostLLM_Once(request);
  if (!result.ok && result.error.find("HTTP 0") != std::string::npos) {
    if (!link->Post([frame]() { frame->Print("", "", "Processing on server...", -1); }))
      return;
    std::this_thread::sleep_for(std::chrono::seconds(5));
    if (!link->IsOpen())
      return;
    result = PostLLM_Once(request);
  }
  if (!result.ok) {
    const wxString error = wxString::FromUTF8(result.error.data(), result.error.size());
    link->Post([frame, error]() {
      // The server's or the library's text, shown as written.
      frame->PrintAI("Error: " + EscapeMarkdown(error));
      ChatAnswered(*frame);
    });
    return;
  }
  const wxString text = wxString::FromUTF8(result.text.data(), result.text.size());
  link->Post([frame, text]() {
    frame->lastReply = text;
    frame->lastReply = MyFrame::NormalizeHomoglyphs(frame->lastReply);
    frame->lastReply = MyFrame::NormalizeWhitespace(frame->lastReply);
    frame->PrintAI(frame->lastReply);
  });
  if (!result.wav.empty() && result.sr > 0) {
    std::vector<unsigned char> wav = std::move(result.wav);
    link->Post([frame, wav]() { PlayReplyAudio(*frame, wav); });
  }
  link->Post([frame]() { ChatAnswered(*frame); });
}

}  // namespace

void MyFrame::OnSendGPT(wxCommandEvent& WXUNUSED(event))
{
  if (aiPanel == nullptr || aiPanel->chatInput == nullptr)
    return;
  // The server speaks UTF-8; the locale's conversion would drop every question
  // with a letter outside ASCII under a C locale.
  const wxString questionText = aiPanel->chatInput->GetValue();
  const std::string question = Utf8(questionText);
  aiPanel->chatInput->Clear();
  PrintUser(wxString::FromUTF8(question.data(), question.size()));
  if (question.empty()) {
    Print("", "", "Please enter a prompt.", -1);
    return;
  }
  const std::string model = AiModelName(*this);
  const bool volumeLoaded = imageShown && (image || imageRGB);

  ChatRequest request;
  request.baseUrl = AiServerBase(*this);
  request.sessionId = sessionId;
  request.prompt = question;
  if (model == "MedGemma_4B" && viewsChanged && volumeLoaded)
    AddViewPictures(*this, request, question);
  if (model == "MedGemma_1.5_4B" && volumeLoaded)
    AddRegionData(*this, request);
  request.tts = aiPanel->ttsToggle != nullptr && aiPanel->ttsToggle->GetValue();
  request.files = BuildAttachmentList();
  // Pictures, region data and files leave only with the user's consent. A
  // refusal loses nothing: the question returns to the input and the
  // attachments stay listed.
  if (request.Multipart() && !ConfirmDataTransfer(request.baseUrl + "/llm")) {
    aiPanel->chatInput->ChangeValue(questionText);
    return;
  }
  EnsureCurlReady();
  ++chatRequestsPending;
  std::string why;
  const auto link = guiLink;
  auto sent = std::make_shared<ChatRequest>(std::move(request));
  if (!StartDetachedThread([link, this, sent] { ChatWorker(link, this, std::move(*sent)); }, &why)) {
    --chatRequestsPending;
    Print("", "", "The chat request could not be started: " + wxString::FromUTF8(why), -1);
    aiPanel->chatInput->ChangeValue(questionText);
    return;
  }
  aiPanel->RemoveAllAttachments();
  viewsChanged = false;
  // A long answer takes a while; the status bar says that it comes.
  ShowAiStatus(*this, "Waiting for the model's answer...", 0);
}

void MyFrame::OnResetGPT(wxCommandEvent& WXUNUSED(event))
{
  if (outputPane != nullptr)
    outputPane->Clear();
}

namespace {

// The reply of a text-to-speech request: played when it is usable WAV audio.
void PlaySpeechReply(MyFrame& f, const HttpReply& reply)
{
  if (!reply.handleMade) {
    f.Print("", "", "Failed to init cURL.", -1);
    return;
  }
  f.ttsAudio.assign(reply.body.begin(), reply.body.end());
  if (!reply.completed) {
    f.Print("", "", "TTS cURL error: " + wxString::FromUTF8(reply.detail.empty() ? curl_easy_strerror(reply.code)
                                                                                   : reply.detail.c_str()),
            -1);
    return;
  }
  if (reply.status != 200) {
    wxString text = wxString::Format("TTS server HTTP %ld", reply.status);
    // What the server says of its refusal, as it says it.
    const std::string said = ServerMessage(std::string(reply.body.begin(), reply.body.end()));
    if (!said.empty())
      text += ": " + wxString::FromUTF8(said.data(), said.size());
    f.Print("", "", text, -1);
    return;
  }
  if (reply.body.empty()) {
    f.Print("", "", "Empty TTS response.", -1);
    return;
  }
  PlaySpeech(f, f.ttsAudio, f.ttsAudio, "TTS WAV normalize failed: ",
             "RtAudio: playback failed after WAV normalization: ");
}

}  // namespace

void MyFrame::OnTTS(wxCommandEvent& WXUNUSED(event))
{
  const bool on = aiPanel != nullptr && aiPanel->ttsToggle != nullptr && aiPanel->ttsToggle->GetValue();
  ++gRtAudioPlaybackId;  // whatever plays now goes silent
  ResumeRecognition();
  if (on && !lastReply.empty())
    TTS();
}

void MyFrame::TTS()
{
  if (lastReply.empty())
    return;
  std::string text = Utf8(lastReply);
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
    ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  text = text.substr(begin, end - begin);
  if (text.empty())
    return;
  const std::string body = "{\"text\":\"" + JsonEscape(text) + "\",\"voice\":\"" + JsonEscape("am_puck") +
                           "\",\"sr\":24000,\"speed\":1.0,\"volume\":1.0,\"lang\":\"en-us\"}";
  HttpRequest request;
  request.url = AiServerBase(*this) + "/tts";
  request.headers = {"Content-Type: application/json", "Accept: audio/wav", "Expect:", "X-Session-ID: " + sessionId};
  request.connectTimeoutMs = 60000;
  request.timeoutMs = 300000;
  // The speech is fetched on a worker; the window goes on meanwhile.
  AiRequests(*this).Add(
      "", "speech request",
      [request, body](AiJob& job) {
        job.request = request;
        job.body = body;
        return true;
      },
      [this](const HttpReply& reply) { PlaySpeechReply(*this, reply); });
}

void MyFrame::TestTone()
{
  const int count = 12000;
  std::vector<int16_t> samples(count);
  for (int i = 0; i < count; ++i) {
    double gain = 1.0;
    if (i < 240)
      gain = i / 240.0;
    else if (i >= 11761)
      gain = (count - i) / 240.0;
    samples[i] = static_cast<int16_t>(static_cast<int>(gain * 11468.45 * std::sin(2.0 * M_PI * 440.0 * i / 24000.0)));
  }
  const std::vector<unsigned char> tone = BuildPcm16Wav(samples.data(), samples.size(), 1, 24000);
  wxString message;
  std::vector<unsigned char> converted = MakeWxSoundFriendlyWav(tone, &message);
  if (converted.empty()) {
    Print("", "", "TestTone normalize failed: " + message, -1);
    return;
  }
  ttsAudio = std::move(converted);
  wxString reason;
  if (!PlayWavWithRtAudioAsync(ttsAudio, &reason, PlaybackFailureLine(*this)))
    Print("", "", "TestTone: RtAudio playback failed: " + reason, -1);
}

void MyFrame::StopAndCleanupTts()
{
  ++gRtAudioPlaybackId;
  ResumeRecognition();
}
