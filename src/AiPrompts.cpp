// Prompts of the AI segmentation client: points and boxes placed in view 3,
// the interactive 3D points of "CT_Interactive", the mask prompt and the
// propagation through the volume, and the prompt reset. Each request goes
// through the page's request queue: it is sent from a worker thread, and its
// reply is applied on the GUI thread, one request at a time.
#include "AiClient.h"

#include "AiHttp.h"
#include "AiProtocol.h"
#include "AiRequestQueue.h"
#include "ArtificialIntelligencePanel.h"
#include "DisplayHelpers.h"
#include "Messages.h"
#include "MyClasses.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

const char kInteractiveModel[] = "CT_Interactive";
// Points and boxes name voxels of the main image, which a second scan of its
// own grid does not show.
const char kPromptsOnMainGrid[] = "Points and boxes are placed on the main image's grid: go back to the Main page.";

std::vector<PromptPoint> PromptPointsOf(const MyFrame& f)
{
  std::vector<PromptPoint> points;
  for (const MyFrame::PointData& p : f.promptPoints)
    points.push_back({p.index[0], p.index[1], p.index[2], p.positive, p.label});
  return points;
}

std::vector<PromptBox> PromptBoxesOf(const MyFrame& f)
{
  std::vector<PromptBox> boxes;
  for (const MyFrame::RectangleData& r : f.promptBoxes)
    boxes.push_back({r.first[0], r.first[1], r.second[0], r.second[1], r.first[2], r.label});
  return boxes;
}

long long FrameIndex(MyFrame& f, const itk::ImageRegion<3>& region)
{
  return static_cast<long long>(AiTimepoint(f)) * static_cast<long long>(region.GetSize()[2]) +
         (f.slice[2] - region.GetIndex()[2]);
}

std::string SessionHeader(const MyFrame& f)
{
  return "X-Session-ID: " + f.sessionId;
}

bool InRegion(const itk::ImageRegion<3>& region, long long x, long long y, long long z)
{
  const auto& o = region.GetIndex();
  const auto& s = region.GetSize();
  return x >= o[0] && x < o[0] + static_cast<long long>(s[0]) && y >= o[1] &&
         y < o[1] + static_cast<long long>(s[1]) && z >= o[2] && z < o[2] + static_cast<long long>(s[2]);
}

// One prediction request: what it was built from, so that its reply lands
// where the prompts were placed, and the prompts it was the first to carry.
struct PromptRound {
  bool interactive = false;
  AiAsk ask;
  itk::ImageRegion<3> region;
  long long slice = 0;
  int timepoint = 0;
  int label = 1;
  std::vector<MyFrame::PointData> points;
  std::vector<MyFrame::RectangleData> boxes;
};

bool SamePoint(const MyFrame::PointData& a, const MyFrame::PointData& b)
{
  return a.index == b.index && a.positive == b.positive && a.label == b.label && a.timepoint == b.timepoint;
}

bool SameBox(const MyFrame::RectangleData& a, const MyFrame::RectangleData& b)
{
  return a.first == b.first && a.second == b.second && a.label == b.label && a.timepoint == b.timepoint;
}

// After a written result the round's prompts are confirmed; after a failure
// they are taken away, so that no later request sends them again.
void SettlePrompts(MyFrame& f, const PromptRound& round, bool written)
{
  AiClientState& state = AiState(f);
  bool removed = false;
  const auto settle = [&](auto& placed, auto& unconfirmed, const auto& sent, auto same) {
    for (const auto& prompt : sent) {
      for (auto it = unconfirmed.begin(); it != unconfirmed.end(); ++it)
        if (same(*it, prompt)) {
          unconfirmed.erase(it);
          break;
        }
      if (written)
        continue;
      for (auto it = placed.begin(); it != placed.end(); ++it)
        if (same(*it, prompt)) {
          placed.erase(it);
          removed = true;
          break;
        }
    }
  };
  settle(f.promptPoints, state.unconfirmedPoints, round.points, SamePoint);
  settle(f.promptBoxes, state.unconfirmedBoxes, round.boxes, SameBox);
  if (removed) {
    f.RenderPoints();
    f.RenderRectangles();
    f.Render();
  }
}

// The unconfirmed prompts that are still placed (the others went meanwhile).
template <typename Prompt, typename Same>
std::vector<Prompt> StillPlaced(std::vector<Prompt>& unconfirmed, const std::vector<Prompt>& placed, Same same)
{
  std::vector<Prompt> kept;
  for (const Prompt& prompt : unconfirmed)
    if (std::any_of(placed.begin(), placed.end(), [&](const Prompt& p) { return same(p, prompt); }))
      kept.push_back(prompt);
  unconfirmed = kept;
  return kept;
}

// "HTTP n" and the server's own text, for a failure line.
wxString StatusAndText(const HttpReply& reply)
{
  return wxString::Format("HTTP %ld", reply.status) + ServerSaid(reply);
}

// Builds the prediction request of the prompts as they are now; false (nothing sent) when there is none to make.
bool PreparePrediction(MyFrame& f, PromptRound& round, AiJob& job)
{
  round.ask = AiAskNow(f);
  round.interactive = AiModelName(f) == kInteractiveModel;
  round.region = AiCropRegion(f);
  round.slice = f.slice[2];
  round.timepoint = AiTimepoint(f);
  round.label = f.currentLabel;
  AiClientState& state = AiState(f);
  round.points = StillPlaced(state.unconfirmedPoints, f.promptPoints, SamePoint);
  round.boxes = StillPlaced(state.unconfirmedBoxes, f.promptBoxes, SameBox);
  HttpRequest& request = job.request;
  request.multipart = true;
  // A stalled server must not hold the prompts for good; Stop ends the transfer.
  request.timeoutMs = 300000;
  request.cancelled = AiRunEnded(round.ask.generation);
  const itk::ImageRegion<3>& region = round.region;
  if (round.interactive) {
    PrintLine(f, "Running NV-Segment interactive prediction...");
    if (region.GetNumberOfPixels() == 0) {
      PrintLine(f, "Invalid ROI size.");
      SettlePrompts(f, round, false);
      return false;
    }
    const auto texts = InteractivePointTexts(region, round.label, PromptPointsOf(f));
    if (texts.first.empty()) {
      PrintLine(f, "No points for the current label.");
      return false;
    }
    request.url = AiServerBase(f) + "/nv_infer";
    request.headers = {"Expect:", "accept: */*", SessionHeader(f)};
    request.parts = {{"input_points", texts.first, "", ""}, {"input_labels", texts.second, "", ""}};
    request.maxReplyBytes = kHttpBodyLimitBytes;  // a 16-bit volume of the region
    return true;
  }
  PrintLine(f, "Running new prediction...");
  const int frames = AiFrameCount(f, region);
  request.url = AiServerBase(f) + (frames == 1 ? "/infer2D" : "/infer");
  request.headers = {"accept: application/json", "Expect:", SessionHeader(f)};
  for (const auto& part : PredictionFormParts(region, frames, FrameIndex(f, region), static_cast<int>(round.slice),
                                              round.label, PromptPointsOf(f), PromptBoxesOf(f)))
    request.parts.push_back({part.first, part.second, "", ""});
  return true;
}

// Why a prediction reply changes nothing, or empty when its slice can be written.
wxString PredictionProblem(const PromptRound& round, const HttpReply& reply, std::vector<unsigned char>& pixels)
{
  if (!reply.handleMade)
    return "Failed to init cURL.";
  if (!reply.completed)
    return "Prediction failed: " + wxString::FromUTF8(reply.ErrorText());
  // Only a success reply is a result, whatever its body holds.
  if (!reply.Ok2xx())
    return "Prediction failed: " + StatusAndText(reply);
  int width = 0, height = 0;
  if (!MyFrame::parseJsonResponse(reply.body, width, height, pixels))
    return wxString::Format("Prediction reply not understood (HTTP %ld); the mask is unchanged.", reply.status);
  // A slice of another shape has no place on the region: written row by row it would come out sheared.
  const long long regionWidth = static_cast<long long>(round.region.GetSize()[0]);
  const long long regionHeight = static_cast<long long>(round.region.GetSize()[1]);
  if (width != regionWidth || height != regionHeight)
    return wxString::Format("Prediction reply is %d x %d, the region %lld x %lld; the mask is unchanged.", width,
                            height, regionWidth, regionHeight);
  const std::size_t needed = round.region.GetSize()[0] * round.region.GetSize()[1];
  if (pixels.size() < needed)
    return wxString::Format("Prediction reply holds %zu of %zu values; the mask is unchanged.", pixels.size(),
                            needed);
  return wxString();
}

wxString InteractiveProblem(const PromptRound& round, const HttpReply& reply)
{
  if (!reply.handleMade)
    return "Failed to init cURL.";
  if (!reply.completed)
    return "NV-Segment request failed: " + wxString::FromUTF8(reply.ErrorText());
  if (reply.status != 200)
    return wxString::Format("NV-Segment error (HTTP %ld)", reply.status) + ServerSaid(reply);
  if (reply.body.size() != 2 * round.region.GetNumberOfPixels())
    return "NV-Segment response size mismatch.";
  return wxString();
}

void ApplyPrediction(MyFrame& f, const PromptRound& round, const HttpReply& reply)
{
  if (!AiReplyBelongs(f, round.ask, "prediction", true)) {
    // Run was released, the image replaced or another time point shown
    // meanwhile; the prompts of an ended session went with it.
    SettlePrompts(f, round, false);
    return;
  }
  std::vector<unsigned char> pixels;
  wxString problem = round.interactive ? InteractiveProblem(round, reply) : PredictionProblem(round, reply, pixels);
  const itk::ImageBase<3>* shown = ShownVolume(f);
  if (problem.empty() && (!f.imageShown || shown == nullptr || !shown->GetLargestPossibleRegion().IsInside(round.region)))
    problem = "The image changed meanwhile; the result is not written.";
  if (!problem.empty()) {
    PrintLine(f, problem);
    SettlePrompts(f, round, false);
    return;
  }
  PrepareMaskForAiResult(f);
  if (f.mask) {
    if (round.interactive)
      MergeForegroundIntoMask(reply.body, round.region, static_cast<unsigned char>(std::min(round.label, 255)),
                              f.mask, AiSeriesMask(f), round.timepoint);
    else
      WriteSliceIntoMask(pixels, round.region, round.slice, f.mask, AiSeriesMask(f), round.timepoint);
    ShowChangedMask(f);
  }
  SettlePrompts(f, round, true);
  PrintLine(f, "Done");
}

// The propagation reply: the whole region (every time point of a series) or nothing.
void ApplyPropagation(MyFrame& f, const itk::ImageRegion<3>& region, const HttpReply& reply)
{
  int width = 0, height = 0;
  std::vector<unsigned char> values;
  wxString problem;
  int timepoints = 1;
  if (f.isRGB4D && f.imageRGB4D)
    timepoints = static_cast<int>(f.imageRGB4D->GetLargestPossibleRegion().GetSize()[3]);
  if (f.is4D && f.image4D)
    timepoints = static_cast<int>(f.image4D->GetLargestPossibleRegion().GetSize()[3]);
  const std::size_t needed = region.GetNumberOfPixels() * static_cast<std::size_t>(timepoints);
  const itk::ImageBase<3>* shown = ShownVolume(f);
  if (!reply.handleMade)
    problem = "Failed to init cURL.";
  else if (!reply.completed)
    problem = "Propagation failed: " + wxString::FromUTF8(reply.ErrorText());
  else if (!reply.Ok2xx())
    problem = "Propagation failed: " + StatusAndText(reply);
  else if (!MyFrame::parseJsonResponse(reply.body, width, height, values))
    problem = wxString::Format("Propagation reply not understood (HTTP %ld); the mask is unchanged.", reply.status);
  // Slices of another shape have no place on the region: written row by row they would come out sheared.
  else if (width != static_cast<long long>(region.GetSize()[0]) || height != static_cast<long long>(region.GetSize()[1]))
    problem = wxString::Format("Propagation reply is %d x %d, the region %lld x %lld; the mask is unchanged.", width,
                               height, static_cast<long long>(region.GetSize()[0]),
                               static_cast<long long>(region.GetSize()[1]));
  else if (values.size() != needed)
    problem = wxString::Format("Propagation reply holds %zu of %zu values; the mask is unchanged.", values.size(),
                               needed);
  else if (!f.imageShown || shown == nullptr || !shown->GetLargestPossibleRegion().IsInside(region))
    problem = "The image changed meanwhile; the result is not written.";
  if (problem.empty()) {
    PrepareMaskForAiResult(f);
    if (f.mask) {
      MyFrame::Mask4DType* series = AiSeriesMask(f);
      WriteRegionIntoMask(values, region, f.mask, series, timepoints);
      if (series != nullptr)
        f.SetTimepointMask(AiTimepoint(f));
      AiState(f).propagationApplied = true;
      ShowChangedMask(f);
    }
  }
  EnableSliceAndTimeControls(f);
  f.Render();
  PrintLine(f, problem.empty() ? wxString("Done") : problem);
}

bool LabelHasPrompt(const MyFrame& f, int label)
{
  for (const auto& p : f.promptPoints)
    if (p.label == label)
      return true;
  for (const auto& r : f.promptBoxes)
    if (r.label == label)
      return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers the handler files share

int AiFrameCount(MyFrame& f, const itk::ImageRegion<3>& region)
{
  int frames = static_cast<int>(region.GetSize()[2]);
  if (f.isRGB4D && f.imageRGB4D) {
    const auto size = f.imageRGB4D->GetLargestPossibleRegion().GetSize();
    frames = static_cast<int>(size[2] * size[3]);
  }
  if (f.is4D && f.image4D) {
    const auto size = f.image4D->GetLargestPossibleRegion().GetSize();
    frames = static_cast<int>(size[2] * size[3]);
  }
  return frames;
}

void EnableSliceAndTimeControls(MyFrame& f)
{
  if (f.sliceScrollBar[2] != nullptr)
    f.sliceScrollBar[2]->Enable();
  if (f.timeScrollBar != nullptr)
    f.timeScrollBar->Enable();
  if (f.slicePlayToggle[2] != nullptr)
    f.slicePlayToggle[2]->Enable();
  if (f.timePlayToggle != nullptr)
    f.timePlayToggle->Enable();
}

void PrepareMaskForAiResult(MyFrame& f)
{
  // The result is new work, with or without a mask before it.
  f.unsavedMask = true;
  if (!f.mask || !f.maskPresent || f.mask->GetBufferPointer() == nullptr) {
    f.MakeEmptyMask();
    return;
  }
  f.SaveForUndo(false, false, true, false, false);
}

MyFrame::Mask4DType* AiSeriesMask(MyFrame& f)
{
  if ((f.is4D || f.isRGB4D) && f.mask4D)
    return f.mask4D.GetPointer();
  return nullptr;
}

void ShowChangedMask(MyFrame& f)
{
  f.mask->Modified();
  f.connectorMask.reset();
  f.PointMaskConnectorAtMask();
  f.OpenImageMask();
}

int AiTimepoint(MyFrame& f)
{
  return f.timeScrollBar != nullptr ? f.timeScrollBar->GetThumbPosition() : 0;
}

bool MyFrame::parseJsonResponse(const std::string& text, int& width, int& height, std::vector<unsigned char>& pixels)
{
  return ParsePredictionReply(text, width, height, pixels);
}

// ---------------------------------------------------------------------------
// Points and boxes

void MyFrame::AddPoint(itk::Index<3> index, bool inside)
{
  if (!ViewedGridIsMain(*this)) {
    PrintLine(*this, kPromptsOnMainGrid);
    return;
  }
  const itk::ImageRegion<3> region = AiCropRegion(*this);
  if (!InRegion(region, index[0], index[1], index[2]) || ShownVolume(*this) == nullptr) {
    PrintLine(*this, "Position not inside of region of interest.");
    return;
  }
  const auto click = PromptDisplayPoint(index);
  bool removed = false;
  for (auto it = promptPoints.begin(); it != promptPoints.end();) {
    if (it->index[2] == index[2]) {
      const auto at = PromptDisplayPoint(it->index);
      if (std::hypot(at[0] - click[0], at[1] - click[1]) <= 10.0) {
        it = promptPoints.erase(it);
        removed = true;
        continue;
      }
    }
    ++it;
  }
  if (removed) {
    RenderPoints();
    AddPointAndBoxToSAM();
    return;
  }
  if (AiModelName(*this) != kInteractiveModel && AiState(*this).propagationApplied &&
      !LabelHasPrompt(*this, currentLabel)) {
    PrintLine(*this, "A new label can not be added after applying the segmentation to all slices and frames.");
    return;
  }
  PointData point;
  point.index = index;
  point.positive = inside;
  point.label = currentLabel;
  point.timepoint = AiTimepoint(*this);
  promptPoints.push_back(point);
  AiState(*this).unconfirmedPoints.push_back(point);
  RenderPoints();
  AddPointAndBoxToSAM();
}

void MyFrame::AddRectangle()
{
  if (!ViewedGridIsMain(*this)) {
    PrintLine(*this, kPromptsOnMainGrid);
    return;
  }
  const int label = currentLabel;
  const int t = AiTimepoint(*this);
  for (auto it = promptBoxes.begin(); it != promptBoxes.end();)
    it = it->label == label ? promptBoxes.erase(it) : it + 1;
  const itk::ImageBase<3>* volume = ShownVolume(*this);
  if (volume == nullptr || !picker || !renderer[2]) {
    PrintLine(*this, "Position not inside of region of interest.");
    return;
  }
  const int xs[2] = {std::min(boxDragStart.first, boxDragEnd.first), std::max(boxDragStart.first, boxDragEnd.first)};
  const int ys[2] = {std::min(boxDragStart.second, boxDragEnd.second),
                     std::max(boxDragStart.second, boxDragEnd.second)};
  itk::Index<3> corner[2];
  for (int c = 0; c < 2; ++c) {
    picker->Pick(xs[c], ys[c], 0, renderer[2]);
    double world[3];
    picker->GetPickPosition(world);
    itk::Point<double, 3> p;
    p[0] = world[0];
    p[1] = world[1];
    p[2] = world[2];
    corner[c] = volume->TransformPhysicalPointToIndex(p);
  }
  const long long s = slice[2];
  RectangleData box;
  box.first = {{std::min(corner[0][0], corner[1][0]), std::min(corner[0][1], corner[1][1]), s}};
  box.second = {{std::max(corner[0][0], corner[1][0]), std::max(corner[0][1], corner[1][1]), s}};
  box.label = label;
  box.timepoint = t;
  const itk::ImageRegion<3> region = AiCropRegion(*this);
  const long long cx[4] = {box.first[0], box.second[0], box.second[0], box.first[0]};
  const long long cy[4] = {box.first[1], box.second[1], box.first[1], box.second[1]};
  bool accepted = false;
  for (int c = 0; c < 4; ++c)
    accepted = accepted || InRegion(region, cx[c], cy[c], s);
  if (!accepted) {
    PrintLine(*this, "Position not inside of region of interest.");
    return;
  }
  promptBoxes.push_back(box);
  AiState(*this).unconfirmedBoxes.push_back(box);
  RenderRectangles();
  AddPointAndBoxToSAM();
}

void MyFrame::AddPointAndBoxToSAM()
{
  StopRotateAndScroll();
  StopPaint();
  // A request already waiting for its turn takes these prompts along, as it is built when it goes out.
  auto round = std::make_shared<PromptRound>();
  AiRequests(*this).Add(
      "prediction", "prediction", [this, round](AiJob& job) { return PreparePrediction(*this, *round, job); },
      [this, round](const HttpReply& reply) { ApplyPrediction(*this, *round, reply); });
}

void MyFrame::RunNVInteractivePoints()
{
  AddPointAndBoxToSAM();
}

void MyFrame::OnSetPoint(wxCommandEvent& /*event*/)
{
  if (aiPanel == nullptr)
    return;
  if (aiPanel->pointToggle->GetValue()) {
    aiPanel->boxToggle->SetValue(false);
    Print("", "Click on location in bottom left panel (Left: inside, Right: outside)", "", -1);
  } else {
    Print("", "", "", -1);
  }
}

void MyFrame::OnDrawRectangle(wxCommandEvent& /*event*/)
{
  if (aiPanel != nullptr && aiPanel->boxToggle->GetValue())
    aiPanel->pointToggle->SetValue(false);
}

void MyFrame::StopSAM()
{
  // Whatever was asked of the server for the image shown until now is
  // dropped when it comes, and Run and the prompt tools are released: they
  // no longer reach its model.
  EndAiSessionOfImage(*this);
  EnableSliceAndTimeControls(*this);
  ClearPoints();
  ClearRectangles();
  Render();
}

void MyFrame::OnResetSAM(wxCommandEvent& /*event*/)
{
  if (aiPanel == nullptr)
    return;
  const bool interactive = AiModelName(*this) == kInteractiveModel;
  HttpRequest request;
  request.timeoutMs = 300000;
  if (interactive) {
    request.url = AiServerBase(*this) + "/nv/reset";
    request.headers = {"accept: application/json", SessionHeader(*this)};
  } else {
    request.url = AiServerBase(*this) + "/reset";
    request.headers = {"accept: application/json", "Content-Type: application/json", SessionHeader(*this)};
  }
  // The prompts go at once; the server forgets its own after the requests before this one.
  ClearPoints();
  ClearRectangles();
  Render();
  if (interactive) {
    PrintLine(*this, "NV-Segment interactive points reset.");
  } else {
    // Every tool is released, then given back as far as the model allows.
    ArtificialIntelligencePanel* p = aiPanel;
    for (wxBitmapToggleButton* toggle : {p->boxToggle, p->pointToggle})
      toggle->SetValue(false);
    for (wxWindow* tool : std::initializer_list<wxWindow*>{p->boxToggle, p->pointToggle, p->maskButton,
                                                          p->propagateButton, p->resetButton, p->recordToggle,
                                                          p->voiceModeToggle, p->attachButton, p->sendButton,
                                                          p->ttsToggle})
      tool->Disable();
    ApplyCapabilityRule(*this, true);
    EnableSliceAndTimeControls(*this);
    AiState(*this).propagationApplied = false;
    viewsChanged = imageShown;
  }
  // The reply is not needed.
  AiRequests(*this).Add("prompt reset", request, [](const HttpReply&) {});
}

// ---------------------------------------------------------------------------
// Mask prompt and propagation

void MyFrame::OnSetMask(wxCommandEvent& /*event*/)
{
  PrintLine(*this, "Sending mask data...");
  StopRotateAndScroll();
  StopPaint();
  const itk::ImageRegion<3> region = AiCropRegion(*this);
  const long long frame = FrameIndex(*this, region);
  if (!mask || mask->GetBufferPointer() == nullptr) {
    PrintLine(*this, "There is no label mask to send.");
    return;
  }
  if (slice[2] < region.GetIndex()[2] ||
      slice[2] >= region.GetIndex()[2] + static_cast<long long>(region.GetSize()[2]) || frame < 0) {
    PrintLine(*this, "Position not inside of region of interest.");
    return;
  }
  HttpRequest request;
  request.url = AiServerBase(*this) + "/add_mask";
  if (!ConfirmDataTransfer(request.url))
    return;
  const std::vector<unsigned char> bytes = ReadMaskSlice(mask, region, slice[2]);
  request.headers = {"accept: application/json", "Content-Type: multipart/form-data", SessionHeader(*this)};
  request.multipart = true;
  request.parts = {
      {"mask", std::string(bytes.begin(), bytes.end()), "mask.raw", "application/octet-stream"},
      {"width", std::to_string(region.GetSize()[0]), "", ""},
      {"height", std::to_string(region.GetSize()[1]), "", ""},
      {"frame", std::to_string(frame), "", ""},
  };
  request.followRedirects = false;
  request.timeoutMs = 300000;
  const AiAsk ask = AiAskNow(*this);
  request.cancelled = AiRunEnded(ask.generation);
  AiRequests(*this).Add("mask", request, [this, ask](const HttpReply& reply) {
    // A mask prompt of an ended session offers no propagation to the next one.
    if (!AiReplyBelongs(*this, ask, "mask prompt"))
      return;
    if (!reply.handleMade) {
      PrintLine(*this, "Failed to initialize cURL.");
      return;
    }
    // Propagation is offered whatever the answer: the server may hold the mask anyway.
    if (aiPanel != nullptr)
      aiPanel->propagateButton->Enable();
    if (!reply.completed)
      PrintLine(*this, "cURL request failed: " + wxString::FromUTF8(curl_easy_strerror(reply.code)));
    else if (!reply.Ok2xx())
      PrintLine(*this, "The mask was not accepted: " + StatusAndText(reply));
    else
      PrintLine(*this, "Done");
  });
}

void MyFrame::OnRunSAM3D(wxCommandEvent& /*event*/)
{
  StopRotateAndScroll();
  StopPaint();
  const AiAsk ask = AiAskNow(*this);
  HttpRequest request;
  request.url = AiServerBase(*this) + "/infer3D";
  request.headers = {"accept: application/json", "Content-Type: multipart/form-data", SessionHeader(*this)};
  request.multipart = true;
  request.timeoutMs = 300000;
  request.maxReplyBytes = kHttpBodyLimitBytes;  // the values of the whole region
  request.cancelled = AiRunEnded(ask.generation);
  auto region = std::make_shared<itk::ImageRegion<3>>();
  AiRequests(*this).Add(
      "", "propagation",
      [this, request, region](AiJob& job) {
        PrintLine(*this, "Applying to all slices...");
        *region = AiCropRegion(*this);
        job.request = request;
        return true;
      },
      [this, region, ask](const HttpReply& reply) {
        if (!AiReplyBelongs(*this, ask, "propagation"))
          return;
        ApplyPropagation(*this, *region, reply);
      });
}
