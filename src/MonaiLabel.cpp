// The MONAI Label client of the main window: the grey volume, a colour slice
// or the frames of a video go to the infer endpoint of the server named in the
// AI page's URL field, and the labels that come back replace the mask.
#include "AiClient.h"

#include "ArtificialIntelligencePanel.h"
#include "DataLoader.h"
#include "DetachedThread.h"
#include "ImageWriters.h"
#include "MonaiLabelClient.h"
#include "MyClasses.h"
#include "SegmentPanel.h"
#include "WindowYield.h"

#include <wx/bmpcbox.h>
#include <wx/utils.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <iostream>
#include <map>

namespace {

const char kNoImage[] = "MONAI segmentation needs a loaded image";

std::string MonaiServer(MyFrame& f)
{
  if (f.aiPanel == nullptr || f.aiPanel->urlText == nullptr)
    return std::string();
  return std::string(f.aiPanel->urlText->GetValue().Trim().Trim(false).utf8_str());
}

// The request runs on a worker thread; meanwhile the window repaints but takes
// no input, and timers and handed-over work wait until the reply is in.
MonaiReply InferOffGuiThread(MyFrame& f, const std::string& server, const std::string& model, const char* output,
                             const MonaiUpload& upload, const std::string& transferFailure)
{
  MyFrame::BusyOperation working(f);
  wxBusyCursor busy;
  const std::string query = output;
  // The upload is read where it lies: this function waits for the request to end.
  auto reply = std::make_shared<std::promise<MonaiReply>>();
  std::future<MonaiReply> pending = reply->get_future();
  std::string why;
  const bool started = StartDetachedThread(
      [reply, server, model, query, &upload, transferFailure] {
        try {
          reply->set_value(MonaiInfer(server, model, query, upload, MonaiLimits(), transferFailure));
        } catch (...) {
          reply->set_exception(std::current_exception());
        }
      },
      &why);
  if (!started) {
    MonaiReply refused;
    refused.error = "The request could not be started: " + why;
    return refused;
  }
  while (pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    YieldBetweenSteps(true);
  return pending.get();
}

// Writes the image to a file of the private folder with the toolkit's writer
// (the format follows the name) and hands back its bytes; the file goes at once.
template <typename TImage>
bool UploadBytes(MyFrame& f, const TImage* image, const MonaiScratchFolder& scratch, const std::string& name,
                 MonaiUpload& upload)
{
  const std::string path = scratch.Path(name);
  std::string error;
  bool written = false;
  if constexpr (std::is_same_v<TImage, FloatVolume>)
    written = WriteVolumeFile(image, path, error);
  else
    written = WriteImageFile(image, path, false, error);
  const bool read = written && MonaiReadFile(path, upload.bytes);
  ::unlink(path.c_str());
  if (!read) {
    PrintLine(f, "Could not prepare the image for MONAI: " + wxString::FromUTF8(error.empty() ? name : error));
    return false;
  }
  upload.fileName = name;
  return true;
}

// Slice z of a colour volume (or of frame t of a colour series laid out the
// same way) as a picture of its own.
ColourPicture::Pointer ColourSlice(const MyFrame::RGBPixelType* voxels, unsigned sx, unsigned sy, std::size_t offset)
{
  auto picture = ColourPicture::New();
  ColourPicture::RegionType region;
  region.SetSize({{sx, sy}});
  picture->SetRegions(region);
  picture->Allocate();
  std::copy_n(voxels + offset, static_cast<std::size_t>(sx) * sy, picture->GetBufferPointer());
  return picture;
}

bool StartRun(MyFrame& f, const std::string& server, const std::string& output, const char* message)
{
  PrintLine(f, message);
  return f.ConfirmDataTransfer(MonaiInferUrl(server, f.monaiModel, output));
}

// One contour request: the reply read in full, or an error printed and false.
bool InferContours(MyFrame& f, const std::string& server, const MonaiUpload& upload, const MonaiContourRules& rules,
                   std::vector<MonaiContour>& contours, std::map<std::string, int>* names)
{
  // The pathology member (class labels required) and the endoscopy members word their failures apart.
  const bool pathology = rules.labelRequired;
  const MonaiReply reply = InferOffGuiThread(f, server, f.monaiModel, "json", upload,
                                             pathology ? "curl failed: " : "curl_easy_perform() failed: ");
  if (!reply.ok) {
    PrintLine(f, wxString::FromUTF8(reply.error));
    return false;
  }
  try {
    contours = ParseMonaiContours(reply.body, rules, names);
  } catch (const std::exception& e) {
    PrintLine(f, (pathology ? "Error parsing JSON: " : "Error parsing JSON response: ") + wxString::FromUTF8(e.what()));
    PrintLine(f, "The mask is kept.");
    return false;
  }
  return true;
}

// The mask made ready for a result (made when there is none) and emptied.
void ClearedMask(MyFrame& f)
{
  PrepareMaskForAiResult(f);
  if (f.mask && f.mask->GetBufferPointer() != nullptr)
    f.mask->FillBuffer(0);
}

// Draws the contours into one slice of a mask buffer; returns the highest value drawn.
int DrawContours(unsigned char* slice, int width, int height, const std::vector<MonaiContour>& contours,
                 bool labelPerContour)
{
  int counter = 1, highest = 0;
  for (const MonaiContour& contour : contours) {
    const int value = labelPerContour ? counter : contour.label;
    DrawMonaiContour(slice, width, height, contour, static_cast<unsigned char>(value));
    highest = std::max(highest, value);
    counter = counter == 255 ? 1 : counter + 1;
  }
  return highest;
}

// Empties the mask and draws the contours into its slice `slice` of a colour
// picture of `size`, then shows it; -1 when the mask does not fit the image,
// else the highest value drawn.
int DrawIntoEmptiedMask(MyFrame& f, const itk::Size<3>& size, long slice, const std::vector<MonaiContour>& contours,
                        bool labelPerContour)
{
  ClearedMask(f);
  if (!f.mask || f.mask->GetLargestPossibleRegion().GetSize() != size) {
    PrintLine(f, "The mask does not fit the image; the result is not written");
    return -1;
  }
  const std::size_t sliceVoxels = static_cast<std::size_t>(size[0]) * size[1];
  const int highest = DrawContours(f.mask->GetBufferPointer() + sliceVoxels * static_cast<std::size_t>(slice),
                                   static_cast<int>(size[0]), static_cast<int>(size[1]), contours, labelPerContour);
  if (AiSeriesMask(f) != nullptr)
    f.SetMaskInTimepoint(AiTimepoint(f));
  ShowChangedMask(f);
  f.Render();
  PrintLine(f, "Segmentation complete");
  return highest;
}

// The label list offers the labels of the result and label 1 becomes current.
void UpdateLabels(MyFrame& f, int highest, const std::map<std::string, int>& names)
{
  if (f.segmentPanel == nullptr || f.segmentPanel->labelCombo == nullptr)
    return;
  f.SetNumberOfLabels(std::max(f.segmentPanel->numberOfLabels, highest));
  f.segmentPanel->labelCombo->SetSelection(0);
  f.segmentPanel->labelCombo->Refresh();
  f.currentLabel = 1;
  if (names.empty())
    return;
  std::vector<std::pair<int, std::string>> byNumber;
  for (const auto& [name, number] : names)
    byNumber.emplace_back(number, name);
  std::sort(byNumber.begin(), byNumber.end());
  std::string line;
  for (const auto& [number, name] : byNumber)
    line += (line.empty() ? "" : ", ") + std::to_string(number) + " " + name;
  PrintLine(f, "Labels: " + wxString::FromUTF8(line));
}

bool ColourVolumeShown(MyFrame& f)
{
  return f.imageShown && f.colorImage && f.imageRGB && f.imageRGB->GetBufferPointer() != nullptr;
}

// The private folder of a run, or a message when it could not be made.
bool ScratchReady(MyFrame& f, const MonaiScratchFolder& scratch)
{
  if (scratch.Ready())
    return true;
  PrintLine(f, "Could not make a private folder for the MONAI files");
  return false;
}

// The start of a run on the shown colour slice: the server, once a model is
// chosen, a colour image is shown and the user agreed to the transfer; empty
// otherwise. The slice follows view 3's bar.
std::string StartColourSliceRun(MyFrame& f, const char* message)
{
  const std::string server = MonaiServer(f);
  if (server.empty() || f.monaiModel.empty())
    return std::string();
  if (!ColourVolumeShown(f)) {
    PrintLine(f, kNoImage);
    return std::string();
  }
  if (f.sliceScrollBar[2] != nullptr)
    f.slice[2] = std::max(0, f.sliceScrollBar[2]->GetThumbPositionInverse());
  if (!StartRun(f, server, "json", message))
    return std::string();
  return server;
}

}  // namespace

void MyFrame::MonaiRadiology()
{
  const std::string server = MonaiServer(*this);
  if (server.empty() || monaiModel.empty())
    return;
  if (!imageShown || colorImage || !image || image->GetBufferPointer() == nullptr) {
    PrintLine(*this, kNoImage);
    return;
  }
  if (!StartRun(*this, server, "image", "Running radiology segmentation on MONAI"))
    return;
  const MonaiScratchFolder scratch;
  MonaiUpload upload;
  if (!ScratchReady(*this, scratch))
    return;
  if (!UploadBytes(*this, image.GetPointer(), scratch, "input.nii", upload))
    return;
  const MonaiReply reply = InferOffGuiThread(*this, server, monaiModel, "image", upload, "curl failed: ");
  if (!reply.ok) {
    PrintLine(*this, wxString::FromUTF8(reply.error));
    return;
  }
  // The server may compress the result; the reader goes by the name.
  const bool gzip = reply.body.size() >= 2 && static_cast<unsigned char>(reply.body[0]) == 0x1f &&
                    static_cast<unsigned char>(reply.body[1]) == 0x8b;
  const std::string result = scratch.Path(gzip ? "output.nii.gz" : "output.nii");
  if (!MonaiWriteNewFile(result, reply.body)) {
    PrintLine(*this, "Failed to open the file for writing: " + wxString::FromUTF8(result));
    return;
  }
  std::string error;
  LabelVolume::Pointer labels = ReadImageFile<LabelVolume>(result, error);
  if (!labels) {
    PrintLine(*this, "MONAI reply is not a label image: " + wxString::FromUTF8(error) + "; the mask is kept");
    return;
  }
  if (labels->GetLargestPossibleRegion().GetSize() != image->GetLargestPossibleRegion().GetSize()) {
    const auto got = labels->GetLargestPossibleRegion().GetSize();
    const auto want = image->GetLargestPossibleRegion().GetSize();
    PrintLine(*this, wxString::Format("MONAI label image is %lu x %lu x %lu, the image %lu x %lu x %lu; the mask is kept",
                                      got[0], got[1], got[2], want[0], want[1], want[2]));
    return;
  }
  // Only the label values count: the result lies on the image's own grid.
  labels->SetOrigin(image->GetOrigin());
  labels->SetSpacing(image->GetSpacing());
  labels->SetDirection(image->GetDirection());
  if (!FeedMask(labels))
    return;
  unsavedMask = true;
  PrintLine(*this, "Segmentation complete");
  UpdateLabels(*this, 0, {});
}

void MyFrame::MonaiPathology()
{
  const std::string server = StartColourSliceRun(*this, "Running pathology segmentation on MONAI");
  if (server.empty())
    return;
  const auto size = imageRGB->GetLargestPossibleRegion().GetSize();
  const long s = std::min<long>(slice[2], static_cast<long>(size[2]) - 1);
  const MonaiScratchFolder scratch;
  MonaiUpload upload;
  if (!ScratchReady(*this, scratch))
    return;
  const std::size_t sliceVoxels = static_cast<std::size_t>(size[0]) * size[1];
  const auto picture = ColourSlice(imageRGB->GetBufferPointer(), size[0], size[1], sliceVoxels * s);
  if (!UploadBytes(*this, picture.GetPointer(), scratch, "input.png", upload))
    return;
  std::vector<MonaiContour> contours;
  std::map<std::string, int> names;
  MonaiContourRules rules;
  rules.wholePixels = true;
  rules.labelRequired = true;
  if (!InferContours(*this, server, upload, rules, contours, &names))
    return;
  const int highest = DrawIntoEmptiedMask(*this, size, s, contours, monaiLabelPerContour);
  if (highest >= 0)
    UpdateLabels(*this, highest, names);
}

void MyFrame::MonaiEndoscopy2D()
{
  const std::string server = StartColourSliceRun(*this, "Running endoscopy segmentation on MONAI");
  if (server.empty())
    return;
  const MonaiScratchFolder scratch;
  MonaiUpload upload;
  upload.withParams = false;
  if (!ScratchReady(*this, scratch))
    return;
  const auto size = imageRGB->GetLargestPossibleRegion().GetSize();
  const auto picture = ColourSlice(imageRGB->GetBufferPointer(), size[0], size[1], 0);
  if (!UploadBytes(*this, picture.GetPointer(), scratch, "input.bmp", upload))
    return;
  std::vector<MonaiContour> contours;
  if (!InferContours(*this, server, upload, MonaiContourRules(), contours, nullptr))
    return;
  DrawIntoEmptiedMask(*this, size, 0, contours, false);
}

void MyFrame::MonaiEndoscopy3D()
{
  const std::string server = MonaiServer(*this);
  if (server.empty() || monaiModel.empty())
    return;
  if (!imageShown || !isRGB4D || !imageRGB4D || imageRGB4D->GetBufferPointer() == nullptr) {
    PrintLine(*this, "MONAI video segmentation needs a loaded colour time series");
    return;
  }
  if (sliceScrollBar[2] != nullptr)
    slice[2] = std::max(0, sliceScrollBar[2]->GetThumbPositionInverse());
  if (!StartRun(*this, server, "json", "Running endoscopy segmentation on MONAI"))
    return;
  const MonaiScratchFolder scratch;
  if (!ScratchReady(*this, scratch))
    return;
  const auto size = imageRGB4D->GetLargestPossibleRegion().GetSize();
  const unsigned frames = size[3];
  const std::size_t sliceVoxels = static_cast<std::size_t>(size[0]) * size[1];
  const std::size_t frameVoxels = sliceVoxels * size[2];
  // Every frame is read before the mask changes, so a failure part-way keeps the mask as it was.
  std::vector<std::vector<MonaiContour>> perFrame(frames);
  for (unsigned t = 0; t < frames; ++t) {
    Print("", "", wxString::Format("MONAI frame %u of %u", t + 1, frames), static_cast<int>(t * 100 / frames));
    MonaiUpload upload;
    upload.withParams = false;
    const auto picture = ColourSlice(imageRGB4D->GetBufferPointer(), size[0], size[1], frameVoxels * t);
    if (!UploadBytes(*this, picture.GetPointer(), scratch, "input.bmp", upload) ||
        !InferContours(*this, server, upload, MonaiContourRules(), perFrame[t], nullptr)) {
      PrintLine(*this, wxString::Format("MONAI video segmentation stopped at frame %u; the mask is kept", t + 1));
      return;
    }
  }
  ClearedMask(*this);
  if (!mask4D || mask4D->GetLargestPossibleRegion().GetSize() != size)
    MakeEmptyMask();  // a mask without its series, or one of another video
  if (!mask4D || mask4D->GetLargestPossibleRegion().GetSize() != size) {
    PrintLine(*this, "The mask series does not fit the video; the result is not written");
    return;
  }
  mask4D->FillBuffer(0);
  for (unsigned t = 0; t < frames; ++t)
    DrawContours(mask4D->GetBufferPointer() + frameVoxels * t, static_cast<int>(size[0]), static_cast<int>(size[1]),
                 perFrame[t], false);
  SetTimepointMask(AiTimepoint(*this));
  ShowChangedMask(*this);
  Render();
  PrintLine(*this, "Segmentation complete");
}
