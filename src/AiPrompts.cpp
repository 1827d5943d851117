// Prompts of the AI segmentation client: points and boxes placed in view 3,
// the interactive 3D points of "CT_Interactive", the mask prompt and the
// propagation through the volume, and the prompt reset. Every request runs on
// the GUI thread under the busy cursor, as the prompt round trip is short.
#include "AiClient.h"

#include "AiHttp.h"
#include "AiProtocol.h"
#include "ArtificialIntelligencePanel.h"
#include "DisplayHelpers.h"
#include "Messages.h"
#include "MyClasses.h"

#include <cmath>
#include <iostream>

namespace {

const char kInteractiveModel[] = "CT_Interactive";

// Set once a propagation result was written: from then on a label that has no
// prompt yet cannot be added.
bool propagationApplied = false;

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

// Frames of the prompt requests: the region depth, or depth times time points of a series.
int PromptFrameCount(MyFrame& f, const itk::ImageRegion<3>& region)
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
  if (AiModelName(*this) != kInteractiveModel && propagationApplied && !LabelHasPrompt(*this, currentLabel)) {
    PrintLine(*this, "A new label can not be added after applying the segmentation to all slices and frames.");
    return;
  }
  PointData point;
  point.index = index;
  point.positive = inside;
  point.label = currentLabel;
  point.timepoint = AiTimepoint(*this);
  promptPoints.push_back(point);
  RenderPoints();
  AddPointAndBoxToSAM();
}

void MyFrame::AddRectangle()
{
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
  RenderRectangles();
  AddPointAndBoxToSAM();
}

void MyFrame::AddPointAndBoxToSAM()
{
  PrintLine(*this, "Running new prediction...");
  wxStreamToRichTextRedirector redirect(outputPane, std::cout);
  wxBusyCursor busy;
  StopRotateAndScroll();
  StopPaint();
  if (AiModelName(*this) == kInteractiveModel) {
    RunNVInteractivePoints();
    return;
  }
  const itk::ImageRegion<3> region = AiCropRegion(*this);
  const int frames = PromptFrameCount(*this, region);
  const int s = slice[2];
  HttpRequest request;
  request.url = AiServerBase(*this) + (frames == 1 ? "/infer2D" : "/infer");
  request.headers = {"accept: application/json", "Expect:", SessionHeader(*this)};
  request.multipart = true;
  for (const auto& part : PredictionFormParts(region, frames, FrameIndex(*this, region), s, currentLabel,
                                              PromptPointsOf(*this), PromptBoxesOf(*this)))
    request.parts.push_back({part.first, part.second, "", ""});
  request.timeoutMs = 300000;
  const HttpReply reply = PerformHttp(request);
  if (!reply.handleMade)
    return;
  if (!reply.completed) {
    PrintLine(*this, "Prediction failed: " + wxString::FromUTF8(reply.ErrorText()));
  } else {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    const std::size_t needed = region.GetSize()[0] * region.GetSize()[1];
    if (!parseJsonResponse(reply.body, width, height, pixels)) {
      PrintLine(*this, wxString::Format("Prediction reply not understood (HTTP %ld); the mask is unchanged.",
                                        reply.status));
    } else if (pixels.size() < needed) {
      PrintLine(*this, wxString::Format("Prediction reply holds %zu of %zu values; the mask is unchanged.",
                                        pixels.size(), needed));
    } else if (imageShown) {
      PrepareMaskForAiResult(*this);
      if (mask) {
        WriteSliceIntoMask(pixels, region, s, mask, AiSeriesMask(*this), AiTimepoint(*this));
        ShowChangedMask(*this);
      }
    }
  }
  PrintLine(*this, "Done");
}

void MyFrame::RunNVInteractivePoints()
{
  PrintLine(*this, "Running NV-Segment interactive prediction...");
  wxBusyCursor busy;
  const itk::ImageRegion<3> region = AiCropRegion(*this);
  const long long w = region.GetSize()[0], h = region.GetSize()[1], d = region.GetSize()[2];
  if (w < 1 || h < 1 || d < 1) {
    PrintLine(*this, "Invalid ROI size.");
    return;
  }
  const auto texts = InteractivePointTexts(region, currentLabel, PromptPointsOf(*this));
  if (texts.first.empty()) {
    PrintLine(*this, "No points for the current label.");
    return;
  }
  HttpRequest request;
  request.url = AiServerBase(*this) + "/nv_infer";
  request.headers = {"Expect:", "accept: */*", SessionHeader(*this)};
  request.multipart = true;
  request.parts = {{"input_points", texts.first, "", ""}, {"input_labels", texts.second, "", ""}};
  // A stalled server must not hold the window for good.
  request.timeoutMs = 300000;
  const HttpReply reply = PerformHttp(request);
  if (!reply.handleMade) {
    PrintLine(*this, "Failed to init cURL.");
    return;
  }
  if (!reply.completed) {
    PrintLine(*this, "NV-Segment request failed.");
    return;
  }
  if (reply.status != 200) {
    PrintLine(*this, wxString::Format("NV-Segment error (HTTP %ld): ", reply.status) + wxString::FromUTF8(reply.body));
    return;
  }
  if (static_cast<long long>(reply.body.size()) != 2 * w * h * d) {
    PrintLine(*this, "NV-Segment response size mismatch.");
    return;
  }
  if (!imageShown)
    return;
  PrepareMaskForAiResult(*this);
  if (!mask)
    return;
  const unsigned char value = static_cast<unsigned char>(std::min(currentLabel, 255));
  MergeForegroundIntoMask(reply.body, region, value, mask, AiSeriesMask(*this), AiTimepoint(*this));
  ShowChangedMask(*this);
  PrintLine(*this, "Done");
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
  if (aiPanel != nullptr) {
    aiPanel->runToggle->SetValue(false);
    aiPanel->boxToggle->SetValue(false);
    aiPanel->pointToggle->SetValue(false);
  }
  propagationApplied = false;
  EnableSliceAndTimeControls(*this);
  ClearPoints();
  ClearRectangles();
  Render();
}

void MyFrame::OnResetSAM(wxCommandEvent& /*event*/)
{
  if (aiPanel == nullptr)
    return;
  HttpRequest request;
  request.timeoutMs = 300000;
  if (AiModelName(*this) == kInteractiveModel) {
    request.url = AiServerBase(*this) + "/nv/reset";
    request.headers = {"accept: application/json", SessionHeader(*this)};
    PerformHttp(request);
    ClearPoints();
    ClearRectangles();
    Render();
    PrintLine(*this, "NV-Segment interactive points reset.");
    return;
  }
  request.url = AiServerBase(*this) + "/reset";
  request.headers = {"accept: application/json", "Content-Type: application/json", SessionHeader(*this)};
  const HttpReply reply = PerformHttp(request);
  if (!reply.handleMade)
    return;
  ArtificialIntelligencePanel* p = aiPanel;
  for (wxWindow* tool : std::initializer_list<wxWindow*>{p->boxToggle, p->pointToggle, p->maskButton,
                                                        p->propagateButton, p->resetButton, p->recordToggle,
                                                        p->voiceModeToggle, p->attachButton, p->sendButton,
                                                        p->ttsToggle})
    tool->Disable();
  ApplyCapabilityRule(*this, true);
  EnableSliceAndTimeControls(*this);
  propagationApplied = false;
  ClearPoints();
  ClearRectangles();
  Render();
  viewsChanged = imageShown;
}

// ---------------------------------------------------------------------------
// Mask prompt and propagation

void MyFrame::OnSetMask(wxCommandEvent& /*event*/)
{
  PrintLine(*this, "Sending mask data...");
  wxBusyCursor busy;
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
  const HttpReply reply = PerformHttp(request);
  if (!reply.handleMade) {
    PrintLine(*this, "Failed to initialize cURL.");
    return;
  }
  if (!reply.completed)
    PrintLine(*this, "cURL request failed: " + wxString::FromUTF8(curl_easy_strerror(reply.code)));
  if (aiPanel != nullptr)
    aiPanel->propagateButton->Enable();
  PrintLine(*this, "Done");
}

void MyFrame::OnRunSAM3D(wxCommandEvent& /*event*/)
{
  PrintLine(*this, "Applying to all slices...");
  wxBusyCursor busy;
  StopRotateAndScroll();
  StopPaint();
  const itk::ImageRegion<3> region = AiCropRegion(*this);
  HttpRequest request;
  request.url = AiServerBase(*this) + "/infer3D";
  request.headers = {"accept: application/json", "Content-Type: multipart/form-data", SessionHeader(*this)};
  request.multipart = true;
  request.timeoutMs = 300000;
  const HttpReply reply = PerformHttp(request);
  if (!reply.handleMade)
    return;
  int width = 0, height = 0;
  std::vector<unsigned char> values;
  if (!reply.completed) {
    PrintLine(*this, "Propagation failed: " + wxString::FromUTF8(reply.ErrorText()));
  } else if (!parseJsonResponse(reply.body, width, height, values)) {
    PrintLine(*this, wxString::Format("Propagation reply not understood (HTTP %ld); the mask is unchanged.",
                                      reply.status));
  } else if (imageShown) {
    int timepoints = 1;
    if (isRGB4D && imageRGB4D)
      timepoints = static_cast<int>(imageRGB4D->GetLargestPossibleRegion().GetSize()[3]);
    if (is4D && image4D)
      timepoints = static_cast<int>(image4D->GetLargestPossibleRegion().GetSize()[3]);
    const std::size_t needed = region.GetNumberOfPixels() * static_cast<std::size_t>(timepoints);
    if (values.size() != needed) {
      PrintLine(*this, wxString::Format("Propagation reply holds %zu of %zu values; the mask is unchanged.",
                                        values.size(), needed));
    } else {
      PrepareMaskForAiResult(*this);
      if (mask) {
        Mask4DType* series = AiSeriesMask(*this);
        WriteRegionIntoMask(values, region, mask, series, timepoints);
        if (series != nullptr)
          SetTimepointMask(AiTimepoint(*this));
        propagationApplied = true;
        ShowChangedMask(*this);
      }
    }
  }
  EnableSliceAndTimeControls(*this);
  Render();
  PrintLine(*this, "Done");
}
