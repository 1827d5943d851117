#pragma once
// State and small steps that only the segmentation commands of the main
// window share (HandleSegment*.cpp).

#include "ColourSeeds.h"
#include "Floodfill.h"
#include "Vexalo.h"

#include <functional>
#include <memory>
#include <string>

struct MyFrame::SegmentationState {
  Floodfill floodfill;
  // The seeds of the seeded colour segmentation (no command of the program adds one).
  ColourSeeds colourSeeds;
  // Flood fill started by the clear-region command.
  bool clearRegion = false;
  // Regional minima of the grey image slice by slice (0 outside the basins,
  // negative inside by the basin's depth), its range, and the preview
  // threshold of it that the overlay shows instead of the mask.
  ImageType::Pointer localMinima;
  float minimaMinimum = 0.0f, minimaMaximum = 0.0f;
  MaskType::Pointer minimaPreview;  // null: no preview
  // Values of the regional-minima and clean-up commands, which no page shows.
  std::string minimaValueText = "0";
  int minimaSliderPosition = 50;  // 0 to 100
  std::string sizeUpperLimitText = "1000000";
  std::string sizeLowerLimitText = "0";
  std::string cleanUpThresholdText = "0";
  std::string voteCountText = "13";
  // Answers the time-series question of the clearing commands without a
  // dialog when set (tests): wxID_YES, wxID_NO or wxID_CANCEL.
  std::function<int(const wxString& question)> timepointQuestion;
  // Mask overlay rebuilds so far: each passes over the shown slices and draws
  // every view, so a command is held to one.
  unsigned maskOverlayBuilds = 0;
};

namespace segment {

// The label list's text read as a decimal integer (the current label).
int ListLabel(const MyFrame& f);
// The label list's selection + 1.
int SelectedLabel(const MyFrame& f);
bool AllLabels(const MyFrame& f);
// floor(minimum) and ceil(maximum) of the displayed grey image.
std::array<float, 2> GreyBounds(const MyFrame& f);
// A new mask connector fed by the mask, and the overlay rebuilt.
void RedisplayMask(MyFrame& f);
// Writes the text into a threshold-window field and repaints it at once.
void ShowText(wxTextCtrl* field, const wxString& text);
// The settings window's "Direction:" text of its "Segment" page.
std::string SettingsDirection(const MyFrame& f);

}  // namespace segment

// Enables the File menu's mask saves (Save Mask, contour mask, DICOM mask): there is a mask to save.
void EnableMaskSaves(MyFrame& f);
