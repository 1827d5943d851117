#pragma once
// Steps of the AI segmentation client that its handler files share (GUI thread).

#include "Vexalo.h"

#include <itkImageRegion.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AiRequestQueue;
struct HttpReply;

// The URL field's text (UTF-8) with one trailing "/" removed.
std::string AiServerBase(MyFrame& f);
// The model combo's text (UTF-8).
std::string AiModelName(MyFrame& f);
// The frame count the capability rule and the prompts use: the depth of the
// shown volume (or the crop depth without an image), replaced by depth times
// time points for a colour or grey time series.
int AiFrameCount(MyFrame& f);
// The same with the depth of `region` (a prompt request's) in place of the shown volume's.
int AiFrameCount(MyFrame& f, const itk::ImageRegion<3>& region);
// The crop region cut to the shown volume: what is sent and where results land.
itk::ImageRegion<3> AiCropRegion(MyFrame& f);
// Which slices of each time point of a series a gather takes: the region's
// own, or every slice of the series (the region's rows and columns alone).
enum class SeriesSlices { Region, All };
// Appends the RGB bytes of the region of the shown volume to rgb (x fastest,
// then y, slice and time point): colour as it is, grey through the slice
// views' window/level table. Gives the count of slices appended; 0 when there
// is nothing to take them from. `going`, when set, is asked before each
// slice with the share done: false stops the gather, which then appends
// nothing and gives -1. It touches no window, so it may run beside the
// window while the gate is held.
int GatherRegionRGB(MyFrame& f, const itk::ImageRegion<3>& region, SeriesSlices slices,
                    std::vector<unsigned char>& rgb, const std::function<bool(double)>& going = {});
// Enables the AI page's tools by f.capabilities; withFrames adds the mask and
// propagation buttons when the frame count is above 1. It never disables.
void ApplyCapabilityRule(MyFrame& f, bool withFrames);
// Releases and disables every prompt and chat tool of the AI page.
void DisableAiTools(MyFrame& f);
// Enables view 3's slice bar, the time bar and their playback toggles.
void EnableSliceAndTimeControls(MyFrame& f);
// The label mask made ready for a result write (made empty when there is none
// or it is not shown) after an undo snapshot of the current one.
void PrepareMaskForAiResult(MyFrame& f);
// The 4D mask to write into alongside the 3D mask, when a time series is loaded.
MyFrame::Mask4DType* AiSeriesMask(MyFrame& f);
// Shows the mask after its voxels changed.
void ShowChangedMask(MyFrame& f);
// The current time point (the time scroll bar's position).
int AiTimepoint(MyFrame& f);
void PrintLine(MyFrame& f, const wxString& text);
// What a request of the AI page was asked for: the session's generation, the
// image set's generation and the time point shown then. Its reply is applied
// only while all three still hold (and its region still lies on the image).
struct AiAsk {
  int generation = 0;
  int image = 0;
  int timepoint = 0;
};
// What the AI client keeps for a window beside the window's own fields.
struct AiClientState {
  // The AI page's requests, one at a time on a worker thread (made on first use).
  std::shared_ptr<AiRequestQueue> requests;
  // Poll ticks in a row whose transfers failed; polling gives up after a few.
  int pollFailures = 0;
  // Wait between the transfer attempts of one poll tick, and the time-out of one result attempt.
  int pollAttemptGapMs = 2000;
  long pollTimeoutMs = 30000;
  // Prompts placed since no prediction that carried them has succeeded yet; a
  // failed prediction takes its unconfirmed prompts away again.
  std::vector<MyFrame::PointData> unconfirmedPoints;
  std::vector<MyFrame::RectangleData> unconfirmedBoxes;
  // Set once a propagation result was written: from then on a label that has
  // no prompt yet cannot be added.
  bool propagationApplied = false;
  // A run was started since the last stop, so the server may hold a model
  // (also after Run was released by a result or an image replacement).
  bool serverModel = false;
  // The text the client last put into the status bar.
  wxString statusShown;
  // The generation whose dropped replies the pane has already told of.
  int droppedGeneration = -1;
  // What the latest Run was asked for, and where its region lies: its polls
  // and its result belong to it, not to what is shown at each tick.
  AiAsk runAsk;
  itk::ImageRegion<3> runRegion;
  // A Run pressed while the Stop before it was still out: it starts once the
  // Stop is answered, so that the server does not unload the model it starts.
  bool runAfterStop = false;
};

// The stamp of a request sent now.
AiAsk AiAskNow(MyFrame& f);
// True when the reply to `ask` may be applied; else it is dropped, and the
// pane says so: once for the replies of one ended session, or, with `what`
// ("prediction"), for this reply by name, ending the line its request began.
// With `sameFrame`, a reply for another time point than the one shown now is
// dropped too: it would be written into the frame shown.
bool AiReplyBelongs(MyFrame& f, const AiAsk& ask, const char* what = nullptr, bool sameFrame = false);
// Ends the AI session: the run, its prompts' replies, propagation and
// polling. Every reply asked for before is dropped when it comes, and the
// requests still waiting for their turn are not sent. Image replacement,
// Clear, Run, Stop and the window's close all come here.
void EndAiSession(MyFrame& f);
// The image the session was started on goes (another image opened, the
// image changed, the image set cleared): the session ends, and the pane says
// so when one was under way; Run and the prompt tools are released and the
// model picker is free again.
void EndAiSessionOfImage(MyFrame& f);
// Shows what the AI client waits for (a poll's phase, a chat answer) in the
// status bar's second field, with the gauge.
void ShowAiStatus(MyFrame& f, const wxString& text, int gauge);
// Takes that text off the status bar once the wait has ended.
void EndAiStatus(MyFrame& f);
// The state of this window (GUI thread; made on first use, kept for the run).
AiClientState& AiState(MyFrame& f);
// The window's queue of AI page requests.
AiRequestQueue& AiRequests(MyFrame& f);
// Asked by a transfer while it runs: true once Run or Stop has started another run than generation.
std::function<bool()> AiRunEnded(int generation);
// ": " and the server's own message in its reply (ServerMessage), or nothing
// when it said nothing readable: the tail of a failure line.
wxString ServerSaid(const HttpReply& reply);
// Closing the window while the server may hold a model: asks it to stop,
// waiting at most timeoutMs on the GUI thread. False when no run was started
// since the last stop, or the server did not agree.
bool StopModelAtClose(MyFrame& f, long timeoutMs);
