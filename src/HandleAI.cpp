// The AI segmentation client's connection, model run, replies and polling:
// Connect fetches the catalogue, Run uploads the crop region on a worker and
// initialises the model, and the replies enable the prompt tools, install a
// result mask or start the poll timer.
#include "AiClient.h"

#include "AiHttp.h"
#include "AiProtocol.h"
#include "AiRequestQueue.h"
#include "ArtificialIntelligencePanel.h"
#include "CancelProgress.h"
#include "DataViewTreePopup.h"
#include "DetachedThread.h"
#include "DisplayHelpers.h"
#include "Messages.h"
#include "MyClasses.h"
#include "Utils.h"
#include "VoiceRecorder.h"
#include "WindowYield.h"

#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <array>
#include <iostream>
#include <map>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The run number the latest Run or Stop set, readable by the workers: a worker
// of an older run stops uploading and reports nothing.
std::atomic<int> currentRunGeneration{0};

const char* const kAssistantModels[] = {"Orvalin", "MedGemma_4B", "MedGemma_1.5_4B"};

struct RunRequest {
  MyFrame* frame = nullptr;
  std::shared_ptr<GuiLink> link;
  AiAsk ask;  // the generation and image of the run
  std::string initUrl, baseUrl, modelName, sessionId;
  bool activate = true;
  int width = 0, height = 0, depth = 0, frames = 1;
  std::string spacing, origin;
  std::vector<float> voxels;
  std::vector<unsigned char> pixels;
  bool hasData = false;
  itk::ImageRegion<3> region;
};

void EnableCombo(MyFrame& f)
{
  if (f.aiPanel != nullptr && f.aiPanel->modelCombo != nullptr)
    f.aiPanel->modelCombo->Enable();
}

void SetGauge(MyFrame& f, int value)
{
  if (f.statusBar != nullptr)
    f.statusBar->SetGaugeValue(value);
}

int GaugeValue(MyFrame& f)
{
  if (f.statusBar != nullptr && f.statusBar->GetGauge() != nullptr)
    return f.statusBar->GetGauge()->GetValue();
  return 0;
}

void ReleaseRunToggle(MyFrame& f)
{
  if (f.aiPanel != nullptr && f.aiPanel->runToggle != nullptr)
    f.aiPanel->runToggle->SetValue(false);
}

// Posts a GUI step of the worker's run; it runs only while that run is current.
void PostStep(const RunRequest& run, std::function<void(MyFrame&)> step)
{
  MyFrame* frame = run.frame;
  const AiAsk ask = run.ask;
  run.link->Post([frame, ask, step = std::move(step)]() {
    // A reply that arrives while a command works, a question of the
    // program is up or an image is replaced waits until the gate opens.
    frame->WhenNotBusy([frame, ask, step] {
      if (AiReplyBelongs(*frame, ask))
        step(*frame);
    });
  });
}

void PostMessage(const RunRequest& run, const std::string& text, bool enableCombo)
{
  PostStep(run, [text, enableCombo](MyFrame& f) {
    PrintLine(f, wxString::FromUTF8(text));
    if (enableCombo)
      EnableCombo(f);
  });
}

std::string SizeText(long long w, long long h, long long d)
{
  return std::to_string(w) + " x " + std::to_string(h) + " x " + std::to_string(d);
}

std::string ShapeMismatchText(long long w, long long h, long long d, long long ew, long long eh, long long ed)
{
  return "Shape mismatch: the result is " + SizeText(w, h, d) + ", the region sent " + SizeText(ew, eh, ed);
}

// A raw label volume installed as the mask, placed on the region that was
// sent. A volume of another size, or a region no longer on the image, has no
// place that is known to be right: it is refused with "Shape mismatch" and the
// mask stays as it was.
bool InstallLabelVolume(MyFrame& f, const ReplyLabels& volume, const itk::ImageRegion<3>& target)
{
  const itk::ImageBase<3>* shown = ShownVolume(f);
  const bool onRegion = shown != nullptr && target.GetSize()[0] == static_cast<itk::SizeValueType>(volume.width) &&
                        target.GetSize()[1] == static_cast<itk::SizeValueType>(volume.height) &&
                        target.GetSize()[2] == static_cast<itk::SizeValueType>(volume.depth) &&
                        shown->GetLargestPossibleRegion().IsInside(target);
  if (!onRegion)
    throw std::runtime_error(ShapeMismatchText(volume.width, volume.height, volume.depth, target.GetSize()[0],
                                               target.GetSize()[1], target.GetSize()[2]));
  auto result = MyFrame::MaskType::New();
  result->SetRegions(shown->GetLargestPossibleRegion());
  result->Allocate(true);
  WriteRegionIntoMask(volume.labels, target, result, nullptr, 1);
  // Joining an existing mask asks first; until it is answered the pane says what waits.
  if (f.mask && f.maskPresent)
    PrintLine(f, "A segmentation result has arrived: choose how it joins the current mask.");
  if (!f.FeedMask(result)) {
    PrintLine(f, "The result was not applied; the mask is unchanged.");
    return false;
  }
  f.unsavedMask = true;
  return true;
}

void InitFailureStep(MyFrame& f, int code, long status, const std::string& detail, const std::string& body,
                     bool jsonForm)
{
  const std::string curlError = code != 0 ? curl_easy_strerror(static_cast<CURLcode>(code)) : std::string();
  PrintLine(f, wxString::FromUTF8(InitFailureText(status, jsonForm, curlError, detail, body)));
  EnableCombo(f);
}

void InitReplyStep(MyFrame& f, const std::string& body, const AiHeaderMap& headers, int width, int height, int depth,
                   long status, const itk::ImageRegion<3>& region, const AiAsk& ask)
{
  SetGauge(f, 0);
  if (status == 202) {
    f.aiPollTimer.StartOnce(2000);
    PrintLine(f, "Processing on server...");
    return;
  }
  if (HeaderLookup(headers, "Content-Type").find("application/json") == std::string::npos) {
    try {
      const int w = std::stoi(HeaderLookup(headers, "X-Width"));
      const int h = std::stoi(HeaderLookup(headers, "X-Height"));
      const int d = std::stoi(HeaderLookup(headers, "X-Depth"));
      if (w != width || h != height || d != depth)
        throw std::runtime_error(ShapeMismatchText(w, h, d, width, height, depth));
      if (AiReplyBelongs(f, ask, "segmentation result", true) &&
          InstallLabelVolume(f, DecodeLabelVolume(body, headers), region))
        PrintLine(f, "Segmentation applied.");
    } catch (const std::exception& e) {
      PrintLine(f, wxString("Parse error: ") + wxString::FromUTF8(e.what()));
    }
  } else {
    try {
      bool hasCapabilities = false;
      const std::string message = ParseInitReply(body, f.capabilities, hasCapabilities);
      if (hasCapabilities)
        ApplyCapabilityRule(f, true);
      PrintLine(f, wxString::FromUTF8(message));
    } catch (const std::exception&) {
      PrintLine(f, "JSON parse error from model init.");
    }
  }
  EnableCombo(f);
}

bool RunIsCurrent(const RunRequest& run)
{
  return currentRunGeneration.load() == run.ask.generation;
}

// The run's buffer in chunks under uploadId, each tried three times. False
// when the run ended meanwhile or a chunk failed (its closing step is queued).
bool UploadChunks(const RunRequest& run, const std::string& uploadId, const std::string& session,
                  const std::function<bool()>& stopped)
{
  const unsigned char* buffer =
      run.voxels.empty() ? run.pixels.data() : reinterpret_cast<const unsigned char*>(run.voxels.data());
  const std::size_t total = run.voxels.empty() ? run.pixels.size() : run.voxels.size() * sizeof(float);
  const std::size_t chunks = ChunkCount(total);
  std::size_t offset = 0;
  for (std::size_t k = 1; offset < total; ++k) {
    if (!RunIsCurrent(run))
      return false;
    const std::size_t length = std::min(total - offset, kUploadChunkBytes);
    PostMessage(run, ChunkProgressText(k, chunks, length, total), false);
    HttpRequest chunk;
    chunk.url = run.baseUrl + "/upload_chunk?upload_id=" + uploadId;
    chunk.headers = {"Content-Type: application/octet-stream", "Expect:", session};
    chunk.body = buffer + offset;
    chunk.bodySize = length;
    chunk.timeoutMs = 300000;
    chunk.keepAlive = false;
    chunk.freshConnection = true;
    // Image data is not sent on to wherever a redirect points.
    chunk.followRedirects = false;
    chunk.cancelled = stopped;
    for (int attempt = 0;; ++attempt) {
      const HttpReply reply = PerformHttp(chunk);
      if (!reply.handleMade) {
        PostMessage(run, "Failed to init cURL for chunk", true);
        return false;
      }
      if (reply.completed && reply.status == 200)
        break;
      if (!RunIsCurrent(run))
        return false;
      if (attempt < 2) {
        PostMessage(run, ChunkRetryText(k, attempt + 2), false);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        continue;
      }
      PostMessage(run,
                  ChunkFailureText(reply.status, reply.completed ? std::string() : curl_easy_strerror(reply.code),
                                   reply.body),
                  true);
      return false;
    }
    offset += length;
  }
  return RunIsCurrent(run);
}

// The initialisation of a run that sent data: the region's geometry as form fields.
void SetInitWithData(const RunRequest& run, const std::string& uploadId, const std::string& session,
                     HttpRequest& init)
{
  init.headers = {"Expect:", "Accept: */*", session};
  init.multipart = true;
  InitGeometry geometry;
  geometry.model = run.modelName;
  geometry.activate = run.activate;
  geometry.width = run.width;
  geometry.height = run.height;
  geometry.depth = run.depth;
  geometry.frames = run.frames;
  geometry.uploadId = uploadId;
  geometry.spacing = run.spacing;
  geometry.origin = run.origin;
  geometry.volume = !run.voxels.empty();
  for (const auto& field : InitFormFields(geometry))
    init.parts.push_back({field.first, field.second, "", ""});
  // The answer may be the label volume of the whole region.
  init.maxReplyBytes = kHttpBodyLimitBytes;
}

void RunModelWorker(RunRequest run)
{
  // Stop (or a newer Run) aborts whatever transfer is under way.
  const int generation = run.ask.generation;
  const std::function<bool()> stopped = AiRunEnded(generation);
  HttpRequest init;
  init.url = run.initUrl;
  init.timeoutMs = 1800000;
  init.collectHeaders = true;
  init.cancelled = stopped;
  const std::string session = "X-Session-ID: " + run.sessionId;
  std::string jsonBody;
  if (!run.hasData) {
    init.headers = {"Accept: application/json", "Content-Type: application/json", session};
    jsonBody = InitJsonBody(run.modelName, run.activate);
    init.body = jsonBody.data();
    init.bodySize = jsonBody.size();
  } else {
    const std::string uploadId = RandomHexId(16);
    if (!UploadChunks(run, uploadId, session, stopped))
      return;
    PostMessage(run, "Initiating model on server...", false);
    SetInitWithData(run, uploadId, session, init);
  }
  const HttpReply reply = PerformHttp(init);
  if (!reply.handleMade) {
    PostMessage(run, "Failed to init cURL", true);
    return;
  }
  if (reply.Ok2xx()) {
    const std::string body = reply.body;
    const AiHeaderMap headers = reply.headers;
    const int w = run.width, h = run.height, d = run.depth;
    const long status = reply.status;
    const itk::ImageRegion<3> region = run.region;
    const AiAsk ask = run.ask;
    PostStep(run, [=](MyFrame& f) { InitReplyStep(f, body, headers, w, h, d, status, region, ask); });
    return;
  }
  const int code = reply.completed ? 0 : static_cast<int>(reply.code);
  const long status = reply.status;
  const std::string detail = reply.detail, body = reply.body;
  const bool jsonForm = !run.hasData;
  PostStep(run, [=](MyFrame& f) { InitFailureStep(f, code, status, detail, body, jsonForm); });
}

struct PollRequest {
  std::string base, sessionId;
  bool assistant = false;  // model status instead of a result
  AiAsk ask;
  int attemptGapMs = 2000;
  long timeoutMs = 30000;  // of one result attempt
};

struct PollOutcome {
  bool completed = false;
  bool timedOut = false;  // every attempt ran into the time-out: the server is there but slow
  long status = 0;
  AiHeaderMap headers;
  std::string body, error;
};

// Poll ticks in a row without an answer before polling gives up.
constexpr int kAiPollFailureLimit = 3;

// A tick whose transfers failed: polled again, or after the last allowed
// failure the run ends here (Run released, the model choice given back).
void PollFailed(MyFrame& f, const PollOutcome& poll, const wxString& what, int retryMs)
{
  if (poll.timedOut) {
    // A slow server is not a dead one: the run goes on.
    AiState(f).pollFailures = 0;
    f.Print("", "", "The server is slow to answer; still waiting for the result...", -1);
    f.aiPollTimer.StartOnce(retryMs);
    return;
  }
  if (++AiState(f).pollFailures < kAiPollFailureLimit) {
    f.Print("", "", what + ": " + wxString::FromUTF8(poll.error), 0);
    f.aiPollTimer.StartOnce(retryMs);
    return;
  }
  EndAiSession(f);
  SetGauge(f, 0);
  ReleaseRunToggle(f);
  EnableCombo(f);
  PrintLine(f, wxString::Format("Polling stopped: the server did not answer %d times (", kAiPollFailureLimit) +
                   wxString::FromUTF8(poll.error) + "). Run is released.");
}

void ApplyResultPoll(MyFrame& f, const PollOutcome& poll)
{
  if (!poll.completed) {
    PollFailed(f, poll, "Poll failed", 3000);
    return;
  }
  AiState(f).pollFailures = 0;
  if (poll.status == 204) {
    const int g = NextPollGauge(GaugeValue(f));
    const auto phase = poll.headers.find("X-Progress-Phase");
    if (phase != poll.headers.end())
      ShowAiStatus(f, wxString::FromUTF8(phase->second), g);
    SetGauge(f, g);
    f.aiPollTimer.StartOnce(2000);
    return;
  }
  if (poll.status == 200) {
    const bool raw = HeaderLookup(poll.headers, "Content-Type").find("application/json") == std::string::npos;
    // A label volume goes into the frame it was asked for, or nowhere.
    if (raw && !AiReplyBelongs(f, AiState(f).runAsk, "segmentation result", true)) {
      SetGauge(f, 0);
      EndAiStatus(f);
      ReleaseRunToggle(f);
      EnableCombo(f);
      return;
    }
    f.HandleServerResponse(poll.body, poll.headers);
    return;
  }
  // Any other status ends polling; say so and give the model choice back.
  SetGauge(f, 0);
  EndAiStatus(f);
  const std::string said = ServerMessage(poll.body);
  PrintLine(f, wxString::Format("Polling stopped: HTTP %ld from /getresult", poll.status) +
                   (said.empty() ? wxString() : ": " + wxString::FromUTF8(said)));
  EnableCombo(f);
}

void ApplyStatusPoll(MyFrame& f, const PollOutcome& poll)
{
  if (!poll.completed) {
    PollFailed(f, poll, "Model status poll failed", 2000);
    return;
  }
  AiState(f).pollFailures = 0;
  try {
    const ModelStatusReply reply = ParseModelStatus(poll.body);
    if (reply.status == "loading") {
      const int g = NextPollGauge(GaugeValue(f));
      ShowAiStatus(f, wxString::FromUTF8(reply.message), g);
      SetGauge(f, g);
      f.aiPollTimer.StartOnce(2000);
    } else if (reply.status == "ready") {
      SetGauge(f, 0);
      EndAiStatus(f);
      f.capabilities = reply.capabilities;
      if (reply.hasCapabilities)
        ApplyCapabilityRule(f, false);
      PrintLine(f, reply.message.empty() ? wxString("Model ready.") : wxString::FromUTF8(reply.message));
      EnableCombo(f);
    } else if (reply.status == "error") {
      SetGauge(f, 0);
      EndAiStatus(f);
      PrintLine(f, "Error loading model: " + wxString::FromUTF8(reply.message));
      EnableCombo(f);
    } else {
      f.aiPollTimer.StartOnce(2000);
    }
  } catch (const std::exception&) {
    PrintLine(f, "JSON parse error from model-status poll.");
    f.aiPollTimer.StartOnce(2000);
  }
}

void PollWorker(std::shared_ptr<GuiLink> link, MyFrame* frame, PollRequest poll)
{
  const int generation = poll.ask.generation;
  const std::function<bool()> stopped = AiRunEnded(generation);
  PollOutcome outcome;
  CURLcode failure = CURLE_OK;
  if (poll.assistant) {
    outcome.completed = HttpGetRaw(poll.base + "/model-status", poll.sessionId, 5000, outcome.headers, outcome.body,
                                   outcome.status, outcome.error, kHttpReplyLimitBytes, stopped, &failure);
    outcome.timedOut = failure == CURLE_OPERATION_TIMEDOUT;
  } else {
    outcome.timedOut = true;
    for (int attempt = 0; attempt < 3 && !outcome.completed; ++attempt) {
      outcome.completed = HttpGetRaw(poll.base + "/getresult", poll.sessionId, poll.timeoutMs, outcome.headers,
                                     outcome.body, outcome.status, outcome.error, kHttpBodyLimitBytes, stopped,
                                     &failure);
      if (stopped())
        return;
      if (!outcome.completed) {
        outcome.timedOut = outcome.timedOut && failure == CURLE_OPERATION_TIMEDOUT;
        if (attempt < 2)
          std::this_thread::sleep_for(std::chrono::milliseconds(poll.attemptGapMs));
      }
    }
    outcome.timedOut = outcome.timedOut && !outcome.completed;
  }
  if (stopped())
    return;
  const bool assistant = poll.assistant;
  const AiAsk ask = poll.ask;
  link->Post([frame, ask, assistant, outcome = std::move(outcome)]() {
    // A result that arrives while a command works, a question of the program
    // is up or an image is replaced waits until the gate opens.
    frame->WhenNotBusy([frame, ask, assistant, outcome] {
      if (!AiReplyBelongs(*frame, ask))
        return;  // Run was released (or started again), or the image replaced, meanwhile
      if (assistant)
        ApplyStatusPoll(*frame, outcome);
      else
        ApplyResultPoll(*frame, outcome);
    });
  });
}

// The catalogue reply of Connect: the catalogue, the picker and the combo
// change only when the whole reply was read.
void ApplyCatalogueReply(MyFrame& f, const HttpReply& reply)
{
  ArtificialIntelligencePanel* page = f.aiPanel;
  if (!reply.handleMade) {
    PrintLine(f, "Failed to initialize libcurl.");
    return;
  }
  if (!reply.completed) {
    PrintLine(f, "cURL error: " + wxString::FromUTF8(reply.ErrorText()));
    return;
  }
  if (reply.status < 200 || reply.status > 299) {
    PrintLine(f, wxString::Format("HTTP error: %ld", reply.status) + ServerSaid(reply));
    return;
  }
  Catalogue catalogue;
  try {
    catalogue = ParseCatalogue(reply.body);
  } catch (const std::exception& e) {
    PrintLine(f, "JSON parse error from /info/: " + wxString::FromUTF8(e.what()));
    return;
  }
  f.modelCatalogue = catalogue.models;
  std::vector<DataViewTreePopup::Group> groups;
  for (const CatalogueGroup& group : catalogue.groups) {
    DataViewTreePopup::Group g;
    g.name = wxString::FromUTF8(group.name);
    for (const CatalogueNode& node : group.nodes) {
      DataViewTreePopup::Node n;
      n.label = wxString::FromUTF8(node.label);
      n.kind = node.kind;
      n.selected = wxString::FromUTF8(node.selected);
      for (const std::string& choice : node.choices) {
        DataViewTreePopup::Node c;
        c.label = wxString::FromUTF8(choice);
        n.choices.push_back(c);
      }
      g.nodes.push_back(n);
    }
    groups.push_back(g);
  }
  page->modelPopup->SetGroups(groups);
  // The model the server holds for this session stays shown while the new
  // catalogue still offers it: a later Run starts that one.
  const std::string loaded = AiModelName(f);
  const bool keepLoaded = AiState(f).serverModel && f.FindModelInfoByName(loaded) != nullptr;
  const std::string shown = keepLoaded ? loaded : catalogue.firstModel;
  if (!shown.empty()) {
    const wxString model = wxString::FromUTF8(shown);
    page->modelCombo->SetValue(model);
    // Closing the picker without a choice keeps the preselected model.
    page->modelPopup->SetCurrentValue(model);
  }
  PrintLine(f, "Connected.");
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers the handler files share

AiClientState& AiState(MyFrame& f)
{
  static std::map<const MyFrame*, std::unique_ptr<AiClientState>> states;
  std::unique_ptr<AiClientState>& state = states[&f];
  if (!state)
    state = std::make_unique<AiClientState>();
  return *state;
}

AiRequestQueue& AiRequests(MyFrame& f)
{
  AiClientState& state = AiState(f);
  if (!state.requests) {
    MyFrame* frame = &f;
    // A reply that changes the mask waits while the gate is held: a command
    // works, a question of the program is up or an image is replaced.
    state.requests = std::make_shared<AiRequestQueue>(
        f.guiLink, [frame](std::function<void()> step) { frame->WhenNotBusy(std::move(step)); },
        [frame](const std::string& text) { PrintLine(*frame, wxString::FromUTF8(text)); });
  }
  return *state.requests;
}

AiAsk AiAskNow(MyFrame& f)
{
  return {f.aiRunGeneration, f.imageGeneration, AiTimepoint(f)};
}

bool AiReplyBelongs(MyFrame& f, const AiAsk& ask, const char* what, bool sameFrame)
{
  const bool session = ask.generation == f.aiRunGeneration && ask.image == f.imageGeneration;
  if (session && (!sameFrame || ask.timepoint == AiTimepoint(f)))
    return true;
  if (session) {
    PrintLine(f, wxString::Format("The %s was asked for time point %d, and time point %d is shown now; it was dropped.",
                                  what != nullptr ? what : "reply", ask.timepoint + 1, AiTimepoint(f) + 1));
    return false;
  }
  if (what != nullptr) {
    // Its request put a line in the pane that waits for an ending.
    PrintLine(f, wxString("The ") + what + " came after its run ended or its image was replaced; it was dropped.");
    return false;
  }
  AiClientState& state = AiState(f);
  if (state.droppedGeneration != ask.generation) {
    state.droppedGeneration = ask.generation;
    PrintLine(f, "A reply of the AI server came after its request ended or its image was replaced; it was dropped.");
  }
  return false;
}

void EndAiSession(MyFrame& f)
{
  currentRunGeneration = ++f.aiRunGeneration;
  AiClientState& state = AiState(f);
  state.pollFailures = 0;
  state.propagationApplied = false;
  if (f.aiPollTimer.IsRunning())
    f.aiPollTimer.Stop();
  EndAiStatus(f);
  state.runAfterStop = false;
  // What still waits for its turn was asked of the session that ends.
  if (state.requests && state.requests->DropWaiting() > 0)
    PrintLine(f, "The requests still waiting for the server were dropped with their run.");
}

void EndAiSessionOfImage(MyFrame& f)
{
  ArtificialIntelligencePanel* page = f.aiPanel;
  AiClientState& state = AiState(f);
  const bool runPressed = page != nullptr && page->runToggle != nullptr && page->runToggle->GetValue();
  const bool toolsOn = page != nullptr && page->pointToggle != nullptr && page->boxToggle != nullptr &&
                       (page->pointToggle->IsEnabled() || page->boxToggle->IsEnabled());
  const bool underWay = runPressed || toolsOn || f.aiPollTimer.IsRunning() || state.runAfterStop ||
                        (state.requests && !state.requests->Idle());
  EndAiSession(f);
  if (page != nullptr) {
    ReleaseRunToggle(f);
    // The prompt tools reached the model of the image that went; the chat's
    // tools need no image and stay as the model offers them.
    for (wxBitmapToggleButton* toggle : {page->pointToggle, page->boxToggle})
      toggle->SetValue(false);
    for (wxWindow* tool : std::initializer_list<wxWindow*>{page->pointToggle, page->boxToggle, page->maskButton,
                                                          page->propagateButton, page->resetButton})
      tool->Disable();
    EnableCombo(f);
  }
  SetGauge(f, 0);
  if (underWay)
    PrintLine(f, "The AI session ended: its image was replaced. Press Run to start the model on the image shown.");
}

void ShowAiStatus(MyFrame& f, const wxString& text, int gauge)
{
  AiState(f).statusShown = text;
  f.Print("", text, "", static_cast<float>(gauge));
}

void EndAiStatus(MyFrame& f)
{
  AiClientState& state = AiState(f);
  // Only the text this client put there goes; another command's stays.
  if (!state.statusShown.empty() && f.statusBar != nullptr && f.statusBar->GetStatusText(1) == state.statusShown)
    f.statusBar->SetStatusText("", 1);
  state.statusShown.clear();
}

std::function<bool()> AiRunEnded(int generation)
{
  return [generation]() { return currentRunGeneration.load() != generation; };
}

wxString ServerSaid(const HttpReply& reply)
{
  const std::string text = ServerMessage(reply.body);
  return text.empty() ? wxString() : ": " + wxString::FromUTF8(text);
}

std::string AiServerBase(MyFrame& f)
{
  if (f.aiPanel == nullptr || f.aiPanel->urlText == nullptr)
    return std::string();
  return ServerBaseUrl(std::string(f.aiPanel->urlText->GetValue().utf8_str()));
}

std::string AiModelName(MyFrame& f)
{
  if (f.aiPanel == nullptr || f.aiPanel->modelCombo == nullptr)
    return std::string();
  return std::string(f.aiPanel->modelCombo->GetValue().utf8_str());
}

int AiFrameCount(MyFrame& f)
{
  itk::ImageRegion<3> region;
  if (!f.imageShown)
    region = f.GetBoxRegion();
  else if (const itk::ImageBase<3>* volume = ShownVolume(f))
    region = volume->GetLargestPossibleRegion();
  return AiFrameCount(f, region);
}

itk::ImageRegion<3> AiCropRegion(MyFrame& f)
{
  const itk::ImageRegion<3> box = f.GetBoxRegion();
  const itk::ImageBase<3>* volume = ShownVolume(f);
  if (!f.imageShown || volume == nullptr)
    return box;
  return ClipRegion(box, volume->GetLargestPossibleRegion());
}

int GatherRegionRGB(MyFrame& f, const itk::ImageRegion<3>& region, SeriesSlices slices,
                    std::vector<unsigned char>& rgb, const std::function<bool(double)>& going)
{
  const auto& o = region.GetIndex();
  const long long w = static_cast<long long>(region.GetSize()[0]), h = static_cast<long long>(region.GetSize()[1]);
  const long long d = static_cast<long long>(region.GetSize()[2]);
  // Row by row from the buffers: the region of a large crop holds hundreds of
  // millions of voxels. rowAt(y, z, t) is the region's first voxel of that
  // row; colour(pixel, out) writes its three bytes.
  const auto gather = [&](const itk::Size<4>* series, auto&& rowAt, auto&& colour) {
    const bool all = series != nullptr && slices == SeriesSlices::All;
    const long long z0 = all ? 0 : o[2];
    const long long depth = std::max(all ? static_cast<long long>((*series)[2]) : d, 0LL);
    const long long timepoints = series != nullptr ? static_cast<long long>((*series)[3]) : 1;
    const long long planes = depth * timepoints;
    const std::size_t start = rgb.size();
    rgb.resize(start + static_cast<std::size_t>(3 * w * h * planes));
    unsigned char* out = rgb.data() + start;
    long long plane = 0;
    for (long long t = 0; t < timepoints; ++t)
      for (long long z = z0; z < z0 + depth; ++z, ++plane) {
        if (going && !going(static_cast<double>(plane) / static_cast<double>(planes))) {
          rgb.resize(start);
          return -1;
        }
        for (long long y = o[1]; y < o[1] + h; ++y) {
          const auto* row = rowAt(y, z, t);
          for (long long x = 0; x < w; ++x, out += 3)
            colour(row[x], out);
        }
      }
    return static_cast<int>(planes);
  };
  const auto colour = [](const MyFrame::RGBPixelType& p, unsigned char* out) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  };
  if (f.colorImage && f.isRGB4D && f.imageRGB4D) {
    const MyFrame::RGBImage4DType* series = f.imageRGB4D;
    const itk::Size<4> size = series->GetLargestPossibleRegion().GetSize();
    return gather(&size, [&](long long y, long long z, long long t) {
      return series->GetBufferPointer() + series->ComputeOffset({{o[0], y, z, t}});
    }, colour);
  }
  if (f.colorImage && f.imageRGB) {
    const MyFrame::RGBImageType* volume = f.imageRGB;
    return gather(nullptr, [&](long long y, long long z, long long) {
      return volume->GetBufferPointer() + volume->ComputeOffset({{o[0], y, z}});
    }, colour);
  }
  if (!f.lookupTable)
    return 0;
  // The grey values as the slice views show them, through their window/level
  // table, which nothing changes while the gate is held.
  vtkLookupTable* table = f.lookupTable;
  const auto shown = [table](float v, unsigned char* out) {
    const unsigned char* rgba = table->MapValue(v);
    out[0] = rgba[0];
    out[1] = rgba[1];
    out[2] = rgba[2];
  };
  if (f.is4D && f.image4D) {
    const MyFrame::Image4DType* series = f.image4D;
    const itk::Size<4> size = series->GetLargestPossibleRegion().GetSize();
    return gather(&size, [&](long long y, long long z, long long t) {
      return series->GetBufferPointer() + series->ComputeOffset({{o[0], y, z, t}});
    }, shown);
  }
  if (f.image) {
    const MyFrame::ImageType* volume = f.image;
    return gather(nullptr, [&](long long y, long long z, long long) {
      return volume->GetBufferPointer() + volume->ComputeOffset({{o[0], y, z}});
    }, shown);
  }
  return 0;
}

void ApplyCapabilityRule(MyFrame& f, bool withFrames)
{
  ArtificialIntelligencePanel* p = f.aiPanel;
  if (p == nullptr)
    return;
  const MyFrame::ModelCapabilities& c = f.capabilities;
  if (c.region)
    p->boxToggle->Enable();
  if (c.point)
    p->pointToggle->Enable();
  if (withFrames && AiFrameCount(f) > 1) {
    if (c.mask)
      p->maskButton->Enable();
    if (c.apply4d)
      p->propagateButton->Enable();
  }
  if (c.reset)
    p->resetButton->Enable();
  if (c.llmRecord)
    p->recordToggle->Enable();
  if (c.llmRecord && c.llmChat)
    p->voiceModeToggle->Enable();
  if (c.llmAttach)
    p->attachButton->Enable();
  if (c.llmChat)
    p->sendButton->Enable();
  if (c.llmTts)
    p->ttsToggle->Enable();
}

void DisableAiTools(MyFrame& f)
{
  ArtificialIntelligencePanel* p = f.aiPanel;
  if (p == nullptr)
    return;
  p->pointToggle->SetValue(false);
  p->boxToggle->Disable();
  p->boxToggle->SetValue(false);
  p->pointToggle->Disable();
  p->maskButton->Disable();
  p->propagateButton->Disable();
  p->resetButton->Disable();
  p->recordToggle->SetValue(false);
  p->recordToggle->Disable();
  p->voiceModeToggle->SetValue(false);
  p->voiceModeToggle->Disable();
  p->attachButton->Disable();
  p->sendButton->Disable();
  p->ttsToggle->SetValue(false);
  p->ttsToggle->Disable();
}

void PrintLine(MyFrame& f, const wxString& text)
{
  f.Print("", "", text, -1);
}

// ---------------------------------------------------------------------------
// Shared request helpers

size_t MyFrame::WriteStringCb(void* data, size_t size, size_t count, void* userp)
{
  return WriteCallback(data, size, count, userp);
}

size_t MyFrame::WriteBinCb(void* data, size_t size, size_t count, void* userp)
{
  auto* target = static_cast<std::vector<unsigned char>*>(userp);
  if (target == nullptr || data == nullptr)
    return 0;
  const size_t bytes = size * count;
  if (target->size() + bytes > kHttpBodyLimitBytes)
    return 0;
  const auto* begin = static_cast<const unsigned char*>(data);
  try {
    target->insert(target->end(), begin, begin + bytes);
  } catch (const std::exception&) {
    return 0;  // no exception may cross the library's frames
  }
  return bytes;
}

std::string MyFrame::GenerateSessionID()
{
  return RandomHexId(16);
}

const MyFrame::ModelInfo* MyFrame::FindModelInfoByName(const std::string& name) const
{
  for (const ModelInfo& info : modelCatalogue)
    if (info.name == name)
      return &info;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Connect

void MyFrame::OnConnect(wxCommandEvent& /*event*/)
{
  if (sessionId.empty())
    sessionId = GenerateSessionID();
  if (voiceRecorder != nullptr)
    voiceRecorder->SetSessionId(sessionId);
  StopRotateAndScroll();
  if (aiPanel == nullptr || aiPanel->modelCombo == nullptr || aiPanel->modelPopup == nullptr) {
    PrintLine(*this, "AI model control not initialized.");
    return;
  }
  HttpRequest request;
  request.post = false;
  request.url = AiServerBase(*this) + "/info/";
  request.headers = {"Accept: application/json", "Expect:"};
  request.userAgent = "curl/8.1.2";
  request.followRedirects = true;  // the catalogue request carries neither data nor the session id
  request.acceptEncoding = true;
  request.freshConnection = true;
  request.connectTimeoutMs = 60000;
  request.timeoutMs = 240000;
  // The catalogue is asked for beside the model's work, never behind it.
  if (!AiRequests(*this).AddNow("connect", request,
                                [this](const HttpReply& reply) { ApplyCatalogueReply(*this, reply); })) {
    PrintLine(*this, "Connect is still waiting for the server's answer.");
    return;
  }
  PrintLine(*this, "Getting info from the server...");
}

// ---------------------------------------------------------------------------
// Run and Stop

void MyFrame::OnRun(wxCommandEvent& /*event*/)
{
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  wxBusyCursor busy;
  if (aiPanel == nullptr)
    return;
  if (aiPanel->runToggle->GetValue()) {
    aiPanel->modelCombo->Disable();
    DisableAiTools(*this);
    RunModel();
    return;
  }
  ClearPoints();
  ClearRectangles();
  StopModel();
  DisableAiTools(*this);
}

namespace {

// Why a run cannot start, or empty when it can.
using Refusal = wxString;

bool ImageLoaded(const MyFrame& f)
{
  return f.imageShown && ((f.colorImage && f.imageRGB) || (!f.colorImage && f.image));
}

const char kPayloadCancelled[] = "Cancelled: nothing was sent to the server.";

// Runs `pass`, which reads every voxel of the run's region, beside the
// window under a progress window: a crop of a large volume takes seconds.
// The pass asks `going` (with the share done) between its planes; false
// once Cancel was pressed. The gate is held meanwhile, so nothing replaces
// the images it reads. False when it was cancelled.
bool PayloadBesideWindow(MyFrame& f, const std::function<void(const std::function<bool(double)>&)>& pass)
{
  CancelProgress progress(&f, "AI", "Preparing the image data for the server...", 100);
  std::atomic<bool> stop{false};
  std::atomic<int> percent{0};
  WorkBesideWindow(
      [&] {
        pass([&](double share) {
          percent = static_cast<int>(share * 100.0);
          return !stop.load();
        });
      },
      [&] {
        if (!progress.Step(percent.load()))
          stop = true;
      });
  // A Cancel pressed after the last plane comes too late to stop anything.
  return !stop.load();
}

// A volume model's payload: the grey voxels of the region as floats, with
// the region's spacing and corner.
Refusal BuildVolumePayload(MyFrame& f, RunRequest& run)
{
  const itk::ImageRegion<3>& region = run.region;
  const int w = static_cast<int>(region.GetSize()[0]), h = static_cast<int>(region.GetSize()[1]),
            d = static_cast<int>(region.GetSize()[2]);
  if (!ImageLoaded(f))
    return "No image loaded. Please open an image before running this model.";
  if (w < 1 || h < 1 || d < 1)
    return "Invalid ROI size.";
  // A colour image is displayed over the grey volume that was built with it.
  if (!f.image || !f.image->GetLargestPossibleRegion().IsInside(region))
    return "Extract failed: the crop region does not lie on the grey volume.";
  bool nonZero = false;
  try {
    const MyFrame::ImageType* volume = f.image;
    const auto& o = region.GetIndex();
    run.voxels.resize(static_cast<std::size_t>(w) * h * d);
    const bool whole = PayloadBesideWindow(f, [&](const std::function<bool(double)>& going) {
      float* out = run.voxels.data();
      for (long long z = o[2]; z < o[2] + d; ++z) {
        if (!going(static_cast<double>(z - o[2]) / d))
          return;
        for (long long y = o[1]; y < o[1] + h; ++y, out += w) {
          const float* row = volume->GetBufferPointer() + volume->ComputeOffset({{o[0], y, z}});
          std::copy(row, row + w, out);
          // A NaN counts as non-zero.
          nonZero = nonZero || std::any_of(row, row + w, [](float v) { return v != 0.0f; });
        }
      }
    });
    if (!whole)
      return kPayloadCancelled;
    if (!nonZero)
      return wxString::FromUTF8("Volume is ALL ZEROS before upload \xE2\x80\x94 aborting.");
  } catch (const std::exception& e) {
    return "Extract failed: " + wxString::FromUTF8(e.what());
  }
  const auto& s = f.image->GetSpacing();
  itk::Point<double, 3> corner;
  f.image->TransformIndexToPhysicalPoint(region.GetIndex(), corner);
  run.spacing = TripleText(s[0], s[1], s[2]);
  run.origin = TripleText(corner[0], corner[1], corner[2]);
  run.width = w;
  run.height = h;
  run.depth = d;
  run.frames = 1;
  return Refusal();
}

// A slice model's payload: the region's slices of every time point as the
// views show them, three bytes a pixel.
Refusal BuildSlicePayload(MyFrame& f, RunRequest& run)
{
  const itk::ImageRegion<3>& region = run.region;
  const int w = static_cast<int>(region.GetSize()[0]), h = static_cast<int>(region.GetSize()[1]);
  if (!ImageLoaded(f))
    return "No image loaded. Please open an image before running this model.";
  if (w < 1 || h < 1)
    return "Invalid ROI width/height.";
  // Each time point contributes the crop region's slices, so the frame count follows what is sent.
  int frames = 0;
  try {
    const bool whole = PayloadBesideWindow(f, [&](const std::function<bool(double)>& going) {
      frames = GatherRegionRGB(f, region, SeriesSlices::Region, run.pixels, going);
    });
    if (!whole || frames < 0)
      return kPayloadCancelled;
  } catch (const std::exception& e) {
    return "Extract failed: " + wxString::FromUTF8(e.what());
  }
  if (run.pixels.empty())
    return "BUG: pixels buffer is empty (SAM2 will fail).";
  run.width = w;
  run.height = h;
  run.depth = 0;
  run.frames = frames;
  return Refusal();
}

// The payload the model's input mode asks for; a model that takes no image gets none.
Refusal BuildPayload(MyFrame& f, const std::string& inputMode, RunRequest& run)
{
  if (inputMode == "volume")
    return BuildVolumePayload(f, run);
  if (inputMode == "slice" || inputMode == "both")
    return BuildSlicePayload(f, run);
  return Refusal();
}

}  // namespace

void MyFrame::RunModel()
{
  EndAiSession(*this);
  // The Stop before it is still out: the server would unload what this run starts.
  if (AiRequests(*this).Pending("stop")) {
    AiState(*this).runAfterStop = true;
    PrintLine(*this, wxString::FromUTF8(AiRequestQueue::WaitingText("run", "stop")));
    return;
  }
  // What the last model offered is no guide to the next one.
  capabilities = ModelCapabilities();
  // A run that does not start leaves Run released: nothing is on the server to stop.
  auto fail = [this](const wxString& text) {
    PrintLine(*this, text);
    ReleaseRunToggle(*this);
    EnableCombo(*this);
  };
  const std::string modelName = AiModelName(*this);
  const ModelInfo* info = FindModelInfoByName(modelName);
  if (info == nullptr) {
    fail(modelCatalogue.empty() ? "Not connected: press Connect to get the server's models first."
                                : "Unknown model selected.");
    return;
  }
  RunRequest run;
  run.frame = this;
  run.link = guiLink;
  run.ask = AiAskNow(*this);
  run.baseUrl = AiServerBase(*this);
  run.initUrl = run.baseUrl + "/initmodel";
  run.modelName = modelName;
  run.sessionId = sessionId;
  run.activate = aiPanel->runToggle->GetValue();
  run.region = AiCropRegion(*this);
  const Refusal refusal = BuildPayload(*this, info->inputMode, run);
  if (!refusal.empty()) {
    fail(refusal);
    return;
  }
  run.hasData = !run.voxels.empty() || !run.pixels.empty();
  if (run.hasData && !ConfirmDataTransfer(run.initUrl)) {
    ReleaseRunToggle(*this);  // the question has said "Cancelled"
    EnableCombo(*this);
    return;
  }
  AiState(*this).runAsk = run.ask;
  AiState(*this).runRegion = run.region;
  EnsureCurlReady();
  AiState(*this).pollFailures = 0;
  std::string why;
  auto shared = std::make_shared<RunRequest>(std::move(run));
  if (!StartDetachedThread([shared]() { RunModelWorker(std::move(*shared)); }, &why)) {
    fail("The model run could not be started: " + wxString::FromUTF8(why));
    return;
  }
  // From here on the server may hold the model until it is told to stop.
  AiState(*this).serverModel = true;
}

namespace {

HttpRequest StopRequest(const std::string& base, const std::string& sessionId)
{
  HttpRequest request;
  request.url = base + "/stop";
  request.headers = {"Accept: application/json", "X-Session-ID: " + sessionId};
  request.timeoutMs = 60000;
  return request;
}

}  // namespace

void MyFrame::StopModel()
{
  EndAiSession(*this);
  SetGauge(*this, 0);
  ReleaseRunToggle(*this);
  EnableCombo(*this);
  AiRequestQueue& requests = AiRequests(*this);
  AiClientState& state = AiState(*this);
  if (!state.serverModel) {
    PrintLine(*this, "Run released; no model was started on the server.");
    return;
  }
  state.serverModel = false;
  PrintLine(*this, "Sending kill signal to server...");
  // The stop goes out at once, also while a prompt or a speech request is
  // still out; a Run pressed before its answer waits for it.
  requests.AddNow("stop", StopRequest(AiServerBase(*this), sessionId), [this](const HttpReply& reply) {
    if (!reply.handleMade)
      PrintLine(*this, "Failed to init cURL for Stop command.");
    else if (reply.Ok2xx())
      PrintLine(*this, "Model stopped and memory cleared.");
    else
      PrintLine(*this, wxString::FromUTF8(StopFailureText(
                           reply.status, reply.completed ? std::string() : curl_easy_strerror(reply.code),
                           reply.body)));
    AiClientState& after = AiState(*this);
    if (std::exchange(after.runAfterStop, false) && aiPanel != nullptr && aiPanel->runToggle->GetValue())
      RunModel();
  });
}

bool StopModelAtClose(MyFrame& f, long timeoutMs)
{
  AiClientState& state = AiState(f);
  if (!state.serverModel)
    return false;
  state.serverModel = false;
  EndAiSession(f);
  // The window is going: a short wait, on this thread, is all the server gets.
  HttpRequest stop = StopRequest(AiServerBase(f), f.sessionId);
  stop.connectTimeoutMs = std::min(timeoutMs, stop.connectTimeoutMs);
  stop.timeoutMs = timeoutMs;
  return PerformHttp(stop).Ok2xx();
}

// ---------------------------------------------------------------------------
// Polled results

void MyFrame::HandleServerResponse(const std::string& body, const AiHeaderMap& headers)
{
  SetGauge(*this, 0);
  EndAiStatus(*this);
  if (HeaderLookup(headers, "Content-Type").find("application/json") == std::string::npos) {
    try {
      if (InstallLabelVolume(*this, DecodeLabelVolume(body, headers), AiState(*this).runRegion))
        PrintLine(*this, "Segmentation applied.");
    } catch (const std::exception& e) {
      PrintLine(*this, wxString("Parse error: ") + wxString::FromUTF8(e.what()));
    }
    // The result ends the run.
    ReleaseRunToggle(*this);
  } else {
    // A volume model is no Segment Anything model; the texts name what answered.
    const ModelInfo* info = FindModelInfoByName(AiModelName(*this));
    const bool sam = info == nullptr || info->inputMode != "volume";
    try {
      const int frames = ParseAcknowledgementFrames(body);
      // Kept as the model's capabilities, so that a prompt reset gives the same tools back.
      capabilities.region = capabilities.point = capabilities.reset = true;
      capabilities.mask = frames >= 2;
      aiPanel->boxToggle->Enable();
      aiPanel->pointToggle->Enable();
      aiPanel->resetButton->Enable();
      aiPanel->maskButton->Enable(frames >= 2);
      cropBoxShown = false;
      PrintLine(*this, sam ? "SAM2 initialized." : "Model initialized.");
    } catch (const std::exception&) {
      PrintLine(*this, sam ? "JSON parse error from SAM2 init." : "JSON parse error from /getresult.");
    }
    // An initialised model now answers prompts: Run stays pressed, so that
    // its release (or closing the window) stops the model on the server.
  }
  EnableCombo(*this);
}

// A poll tick only starts the request: the transfers (up to three 30 s
// attempts against a stalled server) run on a worker, and their outcome comes
// back to the GUI thread, where it is applied unless the run has ended since.
void MyFrame::OnPollTimer(wxTimerEvent& /*event*/)
{
  // A result must not land in the mask while the gate is held (a command
  // works, a question of the program is up, an image is replaced).
  if (InBusyOperation()) {
    aiPollTimer.StartOnce(500);
    return;
  }
  const std::string model = AiModelName(*this);
  bool assistant = false;
  for (const char* name : kAssistantModels)
    assistant = assistant || model == name;
  PollRequest poll;
  poll.base = AiServerBase(*this);
  poll.sessionId = sessionId;
  poll.assistant = assistant;
  // The poll belongs to the run that was started, not to what is shown now.
  poll.ask = AiState(*this).runAsk;
  poll.attemptGapMs = AiState(*this).pollAttemptGapMs;
  poll.timeoutMs = AiState(*this).pollTimeoutMs;
  std::string why;
  if (!StartDetachedThread([link = guiLink, frame = this, poll]() { PollWorker(link, frame, poll); }, &why)) {
    Print("", "", "Poll failed: " + wxString::FromUTF8(why), 0);
    aiPollTimer.StartOnce(3000);
  }
}
