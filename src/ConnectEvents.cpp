// The wiring of every control and view window to its main-window handler,
// made once as the last step of start-up. Handlers arrive with their
// subsystems; each gets its row in one of the tables below.
#include "Identifiers.h"
#include "DownloadThread.h"
#include "Vexalo.h"
#include "wxVTKRenderWindowInteractor.h"

#include <wx/bookctrl.h>
#include <wx/clrpicker.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>

#include <vector>

namespace {

// How a control reports; some kinds are several event types for one handler.
enum class Kind {
  // Sent by wxButton and wxBitmapButton. A toggle button sends a different event, so when a
  // control changes from one class to the other, its row must change kind as well; otherwise the
  // row still connects, but its handler never runs.
  Button,
  // The handler runs on a user's click. Calling SetValue() from code moves the button without
  // sending this event, so code that switches a toggle must call the handler itself if it wants
  // the effect.
  Toggle,
  // As with toggles, setting the box from code sends nothing. Several check boxes may share one
  // handler: ID_OCCLUSION and ID_DEPTH_OF_FIELD both lead to OnSetDepthOfFieldAmbientOcclusion.
  Check,
  // Typing alone does not reach the handler, nor does leaving the field. A number typed without
  // Enter stays in the field until some other code reads it.
  Enter,         // Enter pressed in a text field created to report it
  // Despite its name this stands for wxComboBox: a wxChoice control reports wxEVT_CHOICE, which no
  // kind here covers. Selecting an entry from code does not send the event.
  Choice,        // combo box selection
  // The event class of the picker derives from wxCommandEvent, which is why rows of this kind can
  // use handlers that take a plain wxCommandEvent.
  Colour,        // colour picked
  // For wxSpinCtrl with whole numbers; wxSpinCtrlDouble has an event type of its own that is not
  // connected here. wxSpinEvent derives from wxCommandEvent, so wxCommandEventHandler fits these
  // rows.
  Spin,          // spin value changed
  // Sent by the single radio button that becomes selected, not by the one that loses the
  // selection. The four compare-view buttons therefore each have a row, all to OnSetCompareImage.
  // A wxRadioBox would need another event type.
  Radio,
  // Thumb tracking reports again and again during a drag, so a handler of this kind runs for the
  // steps in between and not just for the final position. Slow work in such a handler is felt as a
  // lagging scroll bar.
  ScrollFamily,  // top, bottom, line up/down, page up/down, thumb track
  // Used for the lower and upper threshold sliders, whose handlers are also called when the thumb
  // is let go. The release is an extra call after the tracking calls, often with the same position
  // as the last of them.
  ScrollFamilyAndRelease,
  // Reports a move once it has ended. The slice scroll bars have this kind next to ScrollFamily:
  // OnScroll1 follows the movement and OnScrollChanged gets its end. The time bar has only this
  // kind, so OnScrollTimeChanged is not called for the positions passed during a drag.
  ScrollChanged,
  // For wxNotebook; other book controls such as wxAuiNotebook send their own types. The event
  // travels up through parent windows, so with one notebook inside another it is the identifier in
  // the row that tells which of them changed page.
  PageChanged,
};

// Turns a kind into the event types that ConnectAllEvents connects one by one to the row's
// handler. No type occurs twice in a result, so one event matches a row once and the order within
// the list has no effect.
std::vector<wxEventType> EventTypes(Kind kind)
{
  // Shared by the two scroll family cases below. Thumb release and scroll changed are left out on
  // purpose of the kinds: they belong to ScrollFamilyAndRelease and ScrollChanged. Adding scroll
  // changed here would give each slice scroll bar two entries for the same event, and
  // OnScrollChanged, connected later, would be asked first.
  const std::vector<wxEventType> scrollFamily = {wxEVT_SCROLL_TOP,      wxEVT_SCROLL_BOTTOM,   wxEVT_SCROLL_LINEUP,
                                                 wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,   wxEVT_SCROLL_PAGEDOWN,
                                                 wxEVT_SCROLL_THUMBTRACK};
  // There is no default label, so a compiler that checks switches over an enum can warn when a new
  // kind has no case.
  switch (kind) {
  // The braces choose the initializer-list constructor: the result is one element that holds the
  // event type. Written with parentheses, the number behind the event type would be taken as the
  // length of the vector.
  case Kind::Button: return {wxEVT_BUTTON};
  case Kind::Toggle: return {wxEVT_TOGGLEBUTTON};
  case Kind::Check: return {wxEVT_CHECKBOX};
  // A text field sends this only when it was created with the style wxTE_PROCESS_ENTER. Without
  // the style the row still connects without complaint, but pressing Enter does not call the
  // handler.
  case Kind::Enter: return {wxEVT_TEXT_ENTER};
  case Kind::Choice: return {wxEVT_COMBOBOX};
  case Kind::Colour: return {wxEVT_COLOURPICKER_CHANGED};
  case Kind::Spin: return {wxEVT_SPINCTRL};
  case Kind::Radio: return {wxEVT_RADIOBUTTON};
  // Seven types, so a row such as ID_VOLUME_OPACITY becomes seven connections to the one handler
  // OnSetOpacity. The handler can tell them apart through the event's type if it needs to.
  case Kind::ScrollFamily: return scrollFamily;
  // The braces give the local vector a scope of its own; without them the later case labels would
  // jump past its initialisation, which C++ does not allow.
  case Kind::ScrollFamilyAndRelease: {
    // A copy, because the shared list is const. With the release added it holds eight types, so
    // ID_LOWER_SLIDER leads to eight connections to OnScrollLower.
    std::vector<wxEventType> types = scrollFamily;
    types.push_back(wxEVT_SCROLL_THUMBRELEASE);
    return types;
  }
  // Shares no type with scrollFamily. That is what allows a scroll bar to have a row of each kind
  // with different handlers, neither of which takes the other's events.
  case Kind::ScrollChanged: return {wxEVT_SCROLL_CHANGED};
  case Kind::PageChanged: return {wxEVT_NOTEBOOK_PAGE_CHANGED};
  }
  // Reached only for a value without a case; the twelve kinds above all return earlier. An empty
  // list makes the loop in ConnectAllEvents do nothing, so such a row would be left unconnected
  // without any message.
  return {};
}

// A control of the main window's pages, strips or tool windows, matched by
// identifier on the main window.
struct ControlRow {
  // An identifier may appear in several rows as long as their event types differ, as
  // ID_VOLUME_SHADING does with Button and Check. For the same identifier and type, wxWidgets asks
  // the handler connected last first, and the earlier one runs only if that handler calls Skip().
  // Before adding a row, check that the pair is not already taken.
  int id;
  // Must fit the class of the control that carries the identifier, since nothing compares the two.
  // An identifier that reports in several ways needs one row for each: ID_SCALE_LEGEND has Check
  // and Enter, ID_SETTINGS_MESH_RENDERING has Button, Enter and Check.
  Kind kind;
  // The wxWidgets macros check the method's parameter and then cast it to this general type, so
  // the compiler cannot see whether macro and kind belong together. The three scroll kinds need
  // wxScrollEventHandler, PageChanged needs wxBookCtrlEventHandler, and the others take
  // wxCommandEventHandler. A mixed-up row compiles but calls the method with an event of the wrong
  // class. A handler shared by several kinds, such as OnResetVolumeRendering, must not assume
  // which class of control sent the event.
  wxObjectEventFunction handler;
};

// A mouse or key event of one view window (0 to 3), connected on the view
// window itself; mouse events match its own identifier, key events any.
struct ViewRow {
  // Index into both viewWindow and viewIds in ConnectAllEvents, so it must stay within 0 to 3. It
  // counts from zero while the identifiers and most mouse handlers count from one: view 0 goes
  // with ID_VIEW1 and OnLeftMouseDown1, view 3 with ID_VIEW4 and OnMouseEnter4.
  int view;
  // One plain event type instead of a Kind, because press, release, motion and the rest each have
  // their own method. ConnectAllEvents also looks at it to decide whether the row is matched by
  // identifier.
  wxEventType type;
  // Mouse rows, which include entering and leaving the window, need wxMouseEventHandler, and key
  // rows need wxKeyEventHandler. As in ControlRow, the cast hides a wrong pairing from the
  // compiler.
  wxObjectEventFunction handler;
};

// clang-format off
const ControlRow kControlRows[] = {
  // identifier            kind               handler
  {ID_IMAGE_NOTEBOOK,      Kind::PageChanged, wxBookCtrlEventHandler(MyFrame::OnMainTabChange)},
  {ID_UPPER_NOTEBOOK,      Kind::PageChanged, wxBookCtrlEventHandler(MyFrame::OnTabChange)},
  // Slice scroll bars and the display toggles of the view strips.
  {ID_SCROLLBAR1,          Kind::ScrollFamily, wxScrollEventHandler(MyFrame::OnScroll1)},
  {ID_SCROLLBAR2,          Kind::ScrollFamily, wxScrollEventHandler(MyFrame::OnScroll2)},
  {ID_SCROLLBAR3,          Kind::ScrollFamily, wxScrollEventHandler(MyFrame::OnScroll3)},
  {ID_SCROLLBAR1,          Kind::ScrollChanged, wxScrollEventHandler(MyFrame::OnScrollChanged)},
  {ID_SCROLLBAR2,          Kind::ScrollChanged, wxScrollEventHandler(MyFrame::OnScrollChanged)},
  {ID_SCROLLBAR3,          Kind::ScrollChanged, wxScrollEventHandler(MyFrame::OnScrollChanged)},
  {ID_HIDE_MASK1,          Kind::Toggle,      wxCommandEventHandler(MyFrame::OnHideMask1)},
  {ID_HIDE_MASK2,          Kind::Toggle,      wxCommandEventHandler(MyFrame::OnHideMask2)},
  {ID_HIDE_MASK3,          Kind::Toggle,      wxCommandEventHandler(MyFrame::OnHideMask3)},
  {ID_MAGNIFY,             Kind::Toggle,      wxCommandEventHandler(MyFrame::OnSetMagnifyCursor)},
  // Time bar, playback and rotation.
  {ID_TIME_SCROLLBAR,      Kind::ScrollChanged, wxScrollEventHandler(MyFrame::OnScrollTimeChanged)},
  {ID_PLAY_TIME,           Kind::Toggle,      wxCommandEventHandler(MyFrame::OnScrollTime)},
  {ID_PLAY_SLICES1,        Kind::Toggle,      wxCommandEventHandler(MyFrame::OnScrollSlices1)},
  {ID_PLAY_SLICES2,        Kind::Toggle,      wxCommandEventHandler(MyFrame::OnScrollSlices2)},
  {ID_PLAY_SLICES3,        Kind::Toggle,      wxCommandEventHandler(MyFrame::OnScrollSlices3)},
  {ID_ROTATE,              Kind::Toggle,      wxCommandEventHandler(MyFrame::OnRotate)},
  // Layout, standard and oblique views; the 3D view is number 1 for maximise and fit.
  {ID_MAXIMIZE4,           Kind::Button,      wxCommandEventHandler(MyFrame::OnFullscreen1)},
  {ID_MAXIMIZE1,           Kind::Button,      wxCommandEventHandler(MyFrame::OnFullscreen2)},
  {ID_MAXIMIZE2,           Kind::Button,      wxCommandEventHandler(MyFrame::OnFullscreen3)},
  {ID_MAXIMIZE3,           Kind::Button,      wxCommandEventHandler(MyFrame::OnFullscreen4)},
  {ID_FULLSCREEN3D,        Kind::Button,      wxCommandEventHandler(MyFrame::OnSetFullscreen)},
  {ID_TOGGLE_VIEW,         Kind::Button,      wxCommandEventHandler(MyFrame::OnToggleView)},
  {ID_OBLIQUE,             Kind::Button,      wxCommandEventHandler(MyFrame::OnSliceView)},
  // Display toggles and fit.
  {ID_CROSSHAIR1,          Kind::Toggle,      wxCommandEventHandler(MyFrame::OnDrawCrosshairs1)},
  {ID_CROSSHAIR2,          Kind::Toggle,      wxCommandEventHandler(MyFrame::OnDrawCrosshairs2)},
  {ID_CROSSHAIR3,          Kind::Toggle,      wxCommandEventHandler(MyFrame::OnDrawCrosshairs3)},
  {ID_SHAPE1,              Kind::Toggle,      wxCommandEventHandler(MyFrame::OnUpdateShapeOutlines1)},
  {ID_SHAPE2,              Kind::Toggle,      wxCommandEventHandler(MyFrame::OnUpdateShapeOutlines2)},
  {ID_SHAPE3,              Kind::Toggle,      wxCommandEventHandler(MyFrame::OnUpdateShapeOutlines3)},
  {ID_SHAPE4,              Kind::Toggle,      wxCommandEventHandler(MyFrame::OnShowShape)},
  {ID_FIT1,                Kind::Button,      wxCommandEventHandler(MyFrame::OnFit1)},
  {ID_FIT2,                Kind::Button,      wxCommandEventHandler(MyFrame::OnFit2)},
  {ID_FIT3,                Kind::Button,      wxCommandEventHandler(MyFrame::OnFit3)},
  {ID_FIT4,                Kind::Button,      wxCommandEventHandler(MyFrame::OnFit4)},
  {ID_SET_CENTER,          Kind::Toggle,      wxCommandEventHandler(MyFrame::OnSetCenter)},
  {ID_PLANES,              Kind::Toggle,      wxCommandEventHandler(MyFrame::OnSetPlanes)},
  {ID_SETTINGS_PROJECTION, Kind::Choice,      wxCommandEventHandler(MyFrame::OnSetProjection)},
  {ID_SETTINGS_DOF,        Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetDOF)},
  {ID_SETTINGS_LINE_THICKNESS, Kind::Spin,    wxCommandEventHandler(MyFrame::OnChangeLineThickness)},
  {ID_UPDATE_SHAPE,        Kind::Check,       wxCommandEventHandler(MyFrame::OnUpdateShape)},
  {ID_COLOR_MAP,           Kind::Choice,      wxCommandEventHandler(MyFrame::OnSetColorScheme)},
  // Surface meshes of labels and the vertex selection of the shape.
  {ID_ADD_MESH,            Kind::Button,      wxCommandEventHandler(MyFrame::OnAddMesh)},
  {ID_REMOVE_MESH,         Kind::Button,      wxCommandEventHandler(MyFrame::OnRemoveMesh)},
  {ID_ALL_MESH,            Kind::Button,      wxCommandEventHandler(MyFrame::OnAllMesh)},
  {ID_ALL_MESH_MERGED,     Kind::Button,      wxCommandEventHandler(MyFrame::OnAllMeshMerged)},
  {ID_CLEAR_MESH,          Kind::Button,      wxCommandEventHandler(MyFrame::OnClearMesh)},
  {ID_SELECT_VERTEX,       Kind::Check,       wxCommandEventHandler(MyFrame::OnSelectVertex)},
  {ID_SELECT_VERTICES,     Kind::Check,       wxCommandEventHandler(MyFrame::OnSelectVertices)},
  // Snapshots and slice pictures.
  {ID_SNAPSHOT1,           Kind::Button,      wxCommandEventHandler(MyFrame::OnTakeSnapshot1)},
  {ID_SNAPSHOT2,           Kind::Button,      wxCommandEventHandler(MyFrame::OnTakeSnapshot2)},
  {ID_SNAPSHOT3,           Kind::Button,      wxCommandEventHandler(MyFrame::OnTakeSnapshot3)},
  {ID_SNAPSHOT4,           Kind::Button,      wxCommandEventHandler(MyFrame::OnTakeSnapshot)},
  {ID_SAVE_SLICE1,         Kind::Button,      wxCommandEventHandler(MyFrame::OnShowSliceWriter1)},
  {ID_SAVE_SLICE2,         Kind::Button,      wxCommandEventHandler(MyFrame::OnShowSliceWriter2)},
  {ID_SAVE_SLICE3,         Kind::Button,      wxCommandEventHandler(MyFrame::OnShowSliceWriter3)},
  // Movie windows of the 3D view and the slice views.
  {ID_MOVIE4,              Kind::Button,      wxCommandEventHandler(MyFrame::OnShowMovieMaker)},
  {ID_MOVIE1,              Kind::Button,      wxCommandEventHandler(MyFrame::OnShowSliceMovieMaker1)},
  {ID_MOVIE2,              Kind::Button,      wxCommandEventHandler(MyFrame::OnShowSliceMovieMaker2)},
  {ID_MOVIE3,              Kind::Button,      wxCommandEventHandler(MyFrame::OnShowSliceMovieMaker3)},
  // AI segmentation client (HandleAI.cpp, AiPrompts.cpp, AiLocal.cpp).
  {ID_AI_CONNECT,          Kind::Button,      wxCommandEventHandler(MyFrame::OnConnect)},
  {ID_AI_RUN,              Kind::Toggle,      wxCommandEventHandler(MyFrame::OnRun)},
  {ID_AI_PROPAGATE,        Kind::Button,      wxCommandEventHandler(MyFrame::OnRunSAM3D)},
  {ID_AI_RESET,            Kind::Button,      wxCommandEventHandler(MyFrame::OnResetSAM)},
  {ID_AI_DOWNLOAD_FILES,   Kind::Button,      wxCommandEventHandler(MyFrame::OnDownloadAIFiles)},
  {ID_AI_RUN_LOCAL,        Kind::Button,      wxCommandEventHandler(MyFrame::OnRunAI)},
  {ID_AI_RUN_LOCAL_PROCESS, Kind::Button,     wxCommandEventHandler(MyFrame::OnRunAIProcess)},
  {ID_AI_DRAW_RECTANGLE,   Kind::Toggle,      wxCommandEventHandler(MyFrame::OnDrawRectangle)},
  {ID_AI_SET_POINT,        Kind::Toggle,      wxCommandEventHandler(MyFrame::OnSetPoint)},
  {ID_AI_SET_MASK,         Kind::Button,      wxCommandEventHandler(MyFrame::OnSetMask)},
  // AI assistant chat and speech output (HandleChat.cpp, ChatAttachments.cpp).
  {ID_RECORD_SPEECH_CONTINUOUS, Kind::Toggle, wxCommandEventHandler(MyFrame::OnRecordSpeechContinuous)},
  {ID_VOICE_MODE,          Kind::Toggle,      wxCommandEventHandler(MyFrame::OnVoiceMode)},
  {ID_SEND_GPT,            Kind::Button,      wxCommandEventHandler(MyFrame::OnSendGPT)},
  {ID_ATTACH_FILE,         Kind::Button,      wxCommandEventHandler(MyFrame::OnAttachFile)},
  {ID_RESET_GPT,           Kind::Button,      wxCommandEventHandler(MyFrame::OnResetGPT)},
  {ID_TTS,                 Kind::Toggle,      wxCommandEventHandler(MyFrame::OnTTS)},
  // 3D view, volume rendering, lights and effects (HandleVolumeRendering.cpp, Handle3DView.cpp).
  {ID_VOLUME_RENDERING,    Kind::Toggle,      wxCommandEventHandler(MyFrame::OnSetVolumeRendering)},
  {ID_VOLUME_PRESET,       Kind::Choice,      wxCommandEventHandler(MyFrame::OnSetVolumeColor)},
  {ID_VOLUME_OPACITY,      Kind::ScrollFamily, wxScrollEventHandler(MyFrame::OnSetOpacity)},
  {ID_VOLUME_SHADING,      Kind::Button,      wxCommandEventHandler(MyFrame::OnResetVolumeRendering)},
  {ID_VOLUME_SHADING,      Kind::Check,       wxCommandEventHandler(MyFrame::OnResetVolumeRendering)},
  {ID_SETTINGS_VOLUME_RENDERING_FIELD, Kind::Enter, wxCommandEventHandler(MyFrame::OnResetVolumeRendering)},
  {ID_SETTINGS_VOLUME_RENDERING_CHECK, Kind::Check, wxCommandEventHandler(MyFrame::OnResetVolumeRendering)},
  {ID_VOLUME_REFRESH1,     Kind::Check,       wxCommandEventHandler(MyFrame::OnResetVolumeRendering)},
  {ID_VOLUME_REFRESH2,     Kind::Check,       wxCommandEventHandler(MyFrame::OnResetVolumeRendering)},
  {ID_VOLUME_REFRESH3,     Kind::Check,       wxCommandEventHandler(MyFrame::OnResetVolumeRendering)},
  {ID_CINEMATIC,           Kind::Check,       wxCommandEventHandler(MyFrame::OnSetCinematicRendering)},
  {ID_CONVERT_VOLUME,      Kind::Button,      wxCommandEventHandler(MyFrame::OnConvert)},
  {ID_SHOW_SETTINGS_BUTTON, Kind::Button,     wxCommandEventHandler(MyFrame::OnShowSettings)},
  {ID_LIGHTS,              Kind::Check,       wxCommandEventHandler(MyFrame::OnSetSkyLight)},
  {ID_ALLOW_ROLL,          Kind::Check,       wxCommandEventHandler(MyFrame::OnSetAllowRotate)},
  {ID_BACKGROUND_COLOR,    Kind::Colour,      wxCommandEventHandler(MyFrame::OnSetBackgroundColorVolumeRendering)},
  {ID_OCCLUSION,           Kind::Check,       wxCommandEventHandler(MyFrame::OnSetDepthOfFieldAmbientOcclusion)},
  {ID_DEPTH_OF_FIELD,      Kind::Check,       wxCommandEventHandler(MyFrame::OnSetDepthOfFieldAmbientOcclusion)},
  {ID_SETTINGS_MESH_RENDERING, Kind::Button,  wxCommandEventHandler(MyFrame::OnSetDepthOfFieldAmbientOcclusion)},
  {ID_SETTINGS_MESH_RENDERING, Kind::Enter,   wxCommandEventHandler(MyFrame::OnSetDepthOfFieldAmbientOcclusion)},
  {ID_SETTINGS_MESH_RENDERING, Kind::Check,   wxCommandEventHandler(MyFrame::OnSetDepthOfFieldAmbientOcclusion)},
  {ID_SETTINGS_RENDERING_PARAMETERS, Kind::Check, wxCommandEventHandler(MyFrame::OnRefreshRenderingParameters)},
  {ID_ADD_SHADOW,          Kind::Check,       wxCommandEventHandler(MyFrame::OnSetAddShadow)},
  {ID_ANTI_ALIASING,       Kind::Check,       wxCommandEventHandler(MyFrame::OnSetAntiAliasing)},
  {ID_ADD_REFLECTION,      Kind::Check,       wxCommandEventHandler(MyFrame::OnSetAddReflection)},
  {ID_INTERPOLATION,       Kind::Check,       wxCommandEventHandler(MyFrame::OnSetInterpolate)},
  // The shape and the View page's slice-display controls (HandleViewPanel.cpp).
  {ID_SHAPE_MODE,          Kind::Choice,      wxCommandEventHandler(MyFrame::OnSetWireframe)},
  {ID_SHAPE_OPACITY,       Kind::ScrollFamily, wxScrollEventHandler(MyFrame::OnSetOpacityShape)},
  {ID_LEVEL,               Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetWindowLevels)},
  {ID_WIDTH,               Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetWindowLevels)},
  {ID_RESET_WINDOW,        Kind::Button,      wxCommandEventHandler(MyFrame::OnResetWindowLevels)},
  {ID_MASK_OPACITY,        Kind::ScrollFamily, wxScrollEventHandler(MyFrame::OnScrollAlpha)},
  {ID_SLICE_OPACITY,       Kind::ScrollFamily, wxScrollEventHandler(MyFrame::OnScrollSlicesAlpha)},
  {ID_FIT_VIEW,            Kind::Button,      wxCommandEventHandler(MyFrame::OnFit)},
  {ID_RESET_VIEW,          Kind::Button,      wxCommandEventHandler(MyFrame::OnFitUniform)},
  {ID_OUTLINE,             Kind::Toggle,      wxCommandEventHandler(MyFrame::OnSetOutline)},
  {ID_OUTLINE_COLOR,       Kind::Colour,      wxCommandEventHandler(MyFrame::OnSetOutlineColor)},
  {ID_AXIS,                Kind::Check,       wxCommandEventHandler(MyFrame::OnSetAxis)},
  {ID_SCALE_LEGEND,        Kind::Check,       wxCommandEventHandler(MyFrame::OnSetScaleLegend)},
  {ID_SCALE_LEGEND,        Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetScaleLegend)},
  {ID_COLOR_LEGEND,        Kind::Check,       wxCommandEventHandler(MyFrame::OnSetColorLegend)},
  {ID_STORE_VIEW,          Kind::Button,      wxCommandEventHandler(MyFrame::OnStoreView)},
  {ID_RESTORE_VIEW,        Kind::Button,      wxCommandEventHandler(MyFrame::OnRestoreView)},
  {ID_PAINT_OVER,          Kind::Choice,      wxCommandEventHandler(MyFrame::OnOverwrite)},
  {ID_SHIFT,               Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetShiftScale)},
  {ID_SCALE,               Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetShiftScale)},
  // Compare views of the Register page.
  {ID_SET_RESAMPLED,       Kind::Radio,       wxCommandEventHandler(MyFrame::OnSetCompareImage)},
  {ID_SET_CHECKERBOARD,    Kind::Radio,       wxCommandEventHandler(MyFrame::OnSetCompareImage)},
  {ID_SET_DIFFERENCE,      Kind::Radio,       wxCommandEventHandler(MyFrame::OnSetCompareImage)},
  {ID_SET_MERGED,          Kind::Radio,       wxCommandEventHandler(MyFrame::OnSetCompareImage)},
  // Register page: second image, landmarks, registration and axis alignment.
  {ID_OPEN_SECOND_DICOM,   Kind::Button,      wxCommandEventHandler(MyFrame::OnOpenSecondDICOM)},
  {ID_OPEN_SECOND,         Kind::Button,      wxCommandEventHandler(MyFrame::OnOpenSecond)},
  {ID_ALIGN_AXIS,          Kind::Button,      wxCommandEventHandler(MyFrame::OnAlignAxis)},
  {ID_SET_MAIN,            Kind::Button,      wxCommandEventHandler(MyFrame::OnSetMain)},
  {ID_CANCEL_ALIGN,        Kind::Button,      wxCommandEventHandler(MyFrame::OnCancelAlign)},
  {ID_REGISTER_SECOND,     Kind::Button,      wxCommandEventHandler(MyFrame::OnRegisterSecond)},
  {ID_REGISTER_SECOND_AGAIN, Kind::Button,    wxCommandEventHandler(MyFrame::OnRegisterSecondAgain)},
  {ID_RESAMPLE_SECOND,     Kind::Button,      wxCommandEventHandler(MyFrame::OnResampleSecond)},
  {ID_UNDO_LANDMARKS,      Kind::Button,      wxCommandEventHandler(MyFrame::OnUndoLandmarks)},
  {ID_CLEAR_LANDMARKS,     Kind::Button,      wxCommandEventHandler(MyFrame::OnClearLandmarks)},
  {ID_SHOW_LANDMARKS,      Kind::Check,       wxCommandEventHandler(MyFrame::OnShowLandmarks)},
  // Registration commands that no control carries.
  {ID_ADD_ROT_X,           Kind::Button,      wxCommandEventHandler(MyFrame::OnAddRotX)},
  {ID_ADD_ROT_Y,           Kind::Button,      wxCommandEventHandler(MyFrame::OnAddRotY)},
  {ID_ADD_ROT_Z,           Kind::Button,      wxCommandEventHandler(MyFrame::OnAddRotZ)},
  {ID_SUB_ROT_X,           Kind::Button,      wxCommandEventHandler(MyFrame::OnSubRotX)},
  {ID_SUB_ROT_Y,           Kind::Button,      wxCommandEventHandler(MyFrame::OnSubRotY)},
  {ID_SUB_ROT_Z,           Kind::Button,      wxCommandEventHandler(MyFrame::OnSubRotZ)},
  {ID_ROTATE_VOLUME,       Kind::Button,      wxCommandEventHandler(MyFrame::OnRotateVolume)},
  {ID_REPLACE_PIXEL,       Kind::Button,      wxCommandEventHandler(MyFrame::OnReplacePixel)},
  {ID_MIRROR_VIEW,         Kind::Button,      wxCommandEventHandler(MyFrame::OnMirrorView)},
  {ID_MERGE,               Kind::Button,      wxCommandEventHandler(MyFrame::OnMerge)},
  // Process page "Flip" and "Rearrange".
  {ID_MIRROR,              Kind::Button,      wxCommandEventHandler(MyFrame::OnMirror)},
  {ID_REFORMAT,            Kind::Button,      wxCommandEventHandler(MyFrame::OnReformat)},
  // Process page: crop box, cropping, filters, voxel size and origin, resampling.
  {ID_SET_BOX,             Kind::Toggle,      wxCommandEventHandler(MyFrame::OnSetBox)},
  {ID_FIT_BOX,             Kind::Button,      wxCommandEventHandler(MyFrame::OnFitBox)},
  {ID_FIT_BOX_TO_MASK,     Kind::Button,      wxCommandEventHandler(MyFrame::OnFitBoxToMask)},
  {ID_RESET_BOX,           Kind::Button,      wxCommandEventHandler(MyFrame::OnResetBox)},
  {ID_CROP,                Kind::Button,      wxCommandEventHandler(MyFrame::OnCrop)},
  {ID_ALLOW_EXPAND,        Kind::Check,       wxCommandEventHandler(MyFrame::OnAllowExpand)},
  {ID_FIX_SIZE,            Kind::Check,       wxCommandEventHandler(MyFrame::OnFixSize)},
  {ID_NORMALIZE_FILTER,    Kind::Button,      wxCommandEventHandler(MyFrame::OnNormalizeFilter)},
  {ID_MEDIAN_FILTER,       Kind::Button,      wxCommandEventHandler(MyFrame::OnMedianFilter)},
  {ID_GAUSSIAN_FILTER,     Kind::Button,      wxCommandEventHandler(MyFrame::OnGaussianFilter)},
  {ID_SHARPEN_FILTER,      Kind::Button,      wxCommandEventHandler(MyFrame::OnSharpenFilter)},
  {ID_SET_VOXEL_SIZE,      Kind::Button,      wxCommandEventHandler(MyFrame::OnSetVoxelSize)},
  {ID_SET_ORIGIN,          Kind::Button,      wxCommandEventHandler(MyFrame::OnSetOrigin)},
  {ID_RESAMPLE,            Kind::Button,      wxCommandEventHandler(MyFrame::OnResample)},
  // Processing commands that no control sends.
  {ID_SET_BOX_COMMAND,     Kind::Button,      wxCommandEventHandler(MyFrame::OnSetBox)},
  {ID_RESET_BOX_COMMAND,   Kind::Button,      wxCommandEventHandler(MyFrame::OnResetBox)},
  {ID_RESET_BOX_COMMAND2,  Kind::Button,      wxCommandEventHandler(MyFrame::OnResetBox)},
  {ID_CROP_HIST,           Kind::Button,      wxCommandEventHandler(MyFrame::OnCropHist)},
  {ID_FIT_OUTER_BOX,       Kind::Button,      wxCommandEventHandler(MyFrame::OnFitOuterBox)},
  {ID_AUTO_FIT,            Kind::Button,      wxCommandEventHandler(MyFrame::OnAutoFit)},
  {ID_AUTO_FIT2,           Kind::Button,      wxCommandEventHandler(MyFrame::OnAutoFit)},
  {ID_GET_MASK,            Kind::Button,      wxCommandEventHandler(MyFrame::OnGetMask)},
  {ID_REPLACE_MASKED,      Kind::Button,      wxCommandEventHandler(MyFrame::OnReplaceMasked)},
  {ID_HISTOGRAM_MATCHING,  Kind::Button,      wxCommandEventHandler(MyFrame::OnHistogramMatching)},
  {ID_HISTOGRAM_MATCHING_APPLY, Kind::Button, wxCommandEventHandler(MyFrame::OnHistogramMatchingApply)},
  {ID_MEAN_FILTER,         Kind::Button,      wxCommandEventHandler(MyFrame::OnMeanFilter)},
  {ID_VESSELNESS_FILTER,   Kind::Button,      wxCommandEventHandler(MyFrame::OnVesselnessFilter)},
  {ID_ANISOTROPIC_FILTER,  Kind::Button,      wxCommandEventHandler(MyFrame::OnAnisotropicFilter)},
  {ID_DISTANCE_MAP,        Kind::Button,      wxCommandEventHandler(MyFrame::OnDistanceMap)},
  // Segmentation: labels, tool modes and clearing (HandleSegmentPanel.cpp).
  {ID_LABEL_LIST,          Kind::Choice,      wxCommandEventHandler(MyFrame::OnLabelChanged)},
  {ID_LABEL_COLOR,         Kind::Colour,      wxCommandEventHandler(MyFrame::OnSetLabelColor)},
  {ID_NEXT_LABEL,          Kind::Button,      wxCommandEventHandler(MyFrame::OnAddLabel)},
  {ID_PREVIOUS_LABEL,      Kind::Button,      wxCommandEventHandler(MyFrame::OnRemoveLabel)},
  {ID_PAINT,               Kind::Toggle,      wxCommandEventHandler(MyFrame::OnPaint)},
  {ID_DELINEATE,           Kind::Toggle,      wxCommandEventHandler(MyFrame::OnDelineate)},
  {ID_FLOODFILL,           Kind::Toggle,      wxCommandEventHandler(MyFrame::OnFloodfill)},
  {ID_FILL_MODE,           Kind::Choice,      wxCommandEventHandler(MyFrame::OnPaintValueChanged)},
  {ID_CLEAR_REGION,        Kind::Button,      wxCommandEventHandler(MyFrame::OnClearRegion)},
  {ID_CHANGE_BRUSH_SIZE,   Kind::Spin,        wxCommandEventHandler(MyFrame::OnChangeBrushSize)},
  {ID_CLEAR_LABEL,         Kind::Button,      wxCommandEventHandler(MyFrame::OnClearLabel)},
  {ID_CLEAR_ALL_LABELS,    Kind::Button,      wxCommandEventHandler(MyFrame::OnClearAll)},
  {ID_CLEAR_SEGMENT,       Kind::Button,      wxCommandEventHandler(MyFrame::OnClearSegment)},
  {ID_UNDO_SEED,           Kind::Button,      wxCommandEventHandler(MyFrame::OnUndoSeed)},
  {ID_CLEAR_SEEDS,         Kind::Button,      wxCommandEventHandler(MyFrame::OnClearSeeds)},
  {ID_APPLY_THROUGHOUT,    Kind::Button,      wxCommandEventHandler(MyFrame::OnApplyThroughout)},
  // Segmentation: threshold windows, seed selection, automatic thresholds (HandleSegmentThresholds.cpp).
  {ID_ADJUST_THRESHOLDS,   Kind::Toggle,      wxCommandEventHandler(MyFrame::OnAdjustThresholds)},
  {ID_CONNECT_THRESHOLDS,  Kind::Button,      wxCommandEventHandler(MyFrame::OnConnectThresholds)},
  {ID_CLOSE_THRESHOLDS,    Kind::Button,      wxCommandEventHandler(MyFrame::OnCloseThresholds)},
  {ID_CLOSE_THRESHOLDS2,   Kind::Button,      wxCommandEventHandler(MyFrame::OnCloseThresholds)},
  {ID_APPLY_THRESHOLDS,    Kind::Button,      wxCommandEventHandler(MyFrame::OnApplyThresholds)},
  {ID_APPLY_THRESHOLDS_RGB, Kind::Button,     wxCommandEventHandler(MyFrame::OnApplyThresholdsRGB)},
  {ID_INVERT_THRESHOLDS,   Kind::Button,      wxCommandEventHandler(MyFrame::OnInvertThresholds)},
  {ID_THRESHOLDING,        Kind::Button,      wxCommandEventHandler(MyFrame::OnThresholding)},
  {ID_SELECT_SEED,         Kind::Toggle,      wxCommandEventHandler(MyFrame::OnSelectSeed)},
  {ID_LOWER_THRESHOLD,     Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetLower)},
  {ID_UPPER_THRESHOLD,     Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetUpper)},
  {ID_LOWER_SLIDER,        Kind::ScrollFamilyAndRelease, wxScrollEventHandler(MyFrame::OnScrollLower)},
  {ID_UPPER_SLIDER,        Kind::ScrollFamilyAndRelease, wxScrollEventHandler(MyFrame::OnScrollUpper)},
  {ID_HUE_LOWER,           Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetHueLower)},
  {ID_HUE_UPPER,           Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetHueUpper)},
  {ID_HUE_LOWER_SLIDER,    Kind::ScrollFamilyAndRelease, wxScrollEventHandler(MyFrame::OnScroll_hue_Lower)},
  {ID_HUE_UPPER_SLIDER,    Kind::ScrollFamilyAndRelease, wxScrollEventHandler(MyFrame::OnScroll_hue_Upper)},
  {ID_LIGHTNESS_LOWER,     Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetLightnessLower)},
  {ID_LIGHTNESS_UPPER,     Kind::Enter,       wxCommandEventHandler(MyFrame::OnSetLightnessUpper)},
  {ID_LIGHTNESS_LOWER_SLIDER, Kind::ScrollFamilyAndRelease, wxScrollEventHandler(MyFrame::OnScroll_lightness_Lower)},
  {ID_LIGHTNESS_UPPER_SLIDER, Kind::ScrollFamilyAndRelease, wxScrollEventHandler(MyFrame::OnScroll_lightness_Upper)},
  {ID_OTSU_MULTI_THRESHOLD, Kind::Button,     wxCommandEventHandler(MyFrame::OnOtsuMultiThreshold)},
  {ID_OTSU_FILTER_HISTOLOGY, Kind::Button,    wxCommandEventHandler(MyFrame::OnOtsuFilterHistology)},
  {ID_OTSU_THRESHOLD,      Kind::Button,      wxCommandEventHandler(MyFrame::OnOtsuThreshold)},
  // Segmentation: mask operations (HandleSegmentFilters.cpp).
  {ID_INTERPOLATE_MASK_SLICE, Kind::Button,   wxCommandEventHandler(MyFrame::OnInterpolateMaskSlice)},
  {ID_INTERPOLATE_MASK_ALL, Kind::Button,     wxCommandEventHandler(MyFrame::OnInterpolateMaskAll)},
  {ID_REMOVE_SMALLER,      Kind::Button,      wxCommandEventHandler(MyFrame::OnRemoveSmallerThan)},
  {ID_REMOVE_GREATER,      Kind::Button,      wxCommandEventHandler(MyFrame::OnRemoveGreaterThan)},
  {ID_REMOVE_SMALLER_AND_GREATER, Kind::Button, wxCommandEventHandler(MyFrame::OnRemoveSmallerAndGreater)},
  {ID_KEEP_SMALLER_AND_GREATER, Kind::Button, wxCommandEventHandler(MyFrame::OnKeepSmallerAndGreater)},
  {ID_KEEP_LARGEST,        Kind::Button,      wxCommandEventHandler(MyFrame::OnKeepLargest)},
  {ID_CONSOLIDATE,         Kind::Button,      wxCommandEventHandler(MyFrame::OnConsolidate)},
  {ID_PRUNE,               Kind::Button,      wxCommandEventHandler(MyFrame::OnPrune)},
  {ID_GROW_MASK,           Kind::Button,      wxCommandEventHandler(MyFrame::OnGrowMask)},
  {ID_FILL_HOLES,          Kind::Button,      wxCommandEventHandler(MyFrame::OnFillHoles)},
  {ID_REMOVE_HANDLES,      Kind::Button,      wxCommandEventHandler(MyFrame::OnRemoveHandles)},
  {ID_CLOSE_HANDLES,       Kind::Button,      wxCommandEventHandler(MyFrame::OnCloseHandles)},
  {ID_MORPH_DILATE,        Kind::Button,      wxCommandEventHandler(MyFrame::OnMorphologicalDilate)},
  {ID_MORPH_ERODE,         Kind::Button,      wxCommandEventHandler(MyFrame::OnMorphologicalErode)},
  {ID_MORPH_OPEN,          Kind::Button,      wxCommandEventHandler(MyFrame::OnMorphologicalOpen)},
  {ID_MORPH_CLOSE,         Kind::Button,      wxCommandEventHandler(MyFrame::OnMorphologicalClose)},
  {ID_DENOISE_MASK,        Kind::Button,      wxCommandEventHandler(MyFrame::OnDenoiseMask)},
  {ID_SMOOTH_MASK,         Kind::Button,      wxCommandEventHandler(MyFrame::OnSmoothMask)},
  // Segmentation commands that no control carries (HandleSegmentDormant.cpp).
  {ID_FIND_LOCAL_MINIMA,   Kind::Button,      wxCommandEventHandler(MyFrame::OnFindLocalMinima)},
  {ID_FIND_LOCAL_MAXIMA,   Kind::Button,      wxCommandEventHandler(MyFrame::OnFindLocalMaxima)},
  {ID_THRESHOLD_LOCAL_MINIMA_VALUE, Kind::Enter, wxCommandEventHandler(MyFrame::OnThresholdLocalMinimaEntered)},
  {ID_THRESHOLD_LOCAL_MINIMA_SLIDER, Kind::ScrollFamily, wxScrollEventHandler(MyFrame::OnThresholdLocalMinima)},
  {ID_APPLY_SIZE_CONSTRAINT, Kind::Button,    wxCommandEventHandler(MyFrame::OnApplySizeConstraint)},
  {ID_MERGE_WITH_MASK,     Kind::Button,      wxCommandEventHandler(MyFrame::OnMergeWithMask)},
  {ID_CLEAR_LOCAL_MINIMA,  Kind::Button,      wxCommandEventHandler(MyFrame::OnClearLocalMinima)},
  {ID_LOCAL_THRESHOLD,     Kind::Button,      wxCommandEventHandler(MyFrame::OnLocalThreshold)},
  {ID_CLEAN_SLICE,         Kind::Button,      wxCommandEventHandler(MyFrame::OnCleanSlice)},
  {ID_MULTI_LABEL_SMOOTH,  Kind::Button,      wxCommandEventHandler(MyFrame::OnMultiLabelSmooth)},
  // Mask editing: labelling a clicked threshold region (HandleThresholds.cpp).
  {ID_SWITCH_LABEL,        Kind::Toggle,      wxCommandEventHandler(MyFrame::OnSwitchLabel)},
  // Histology page: registration of the section stack (HandleHistologyRegistration.cpp).
  {ID_RIGID_REGISTRATION_ALL, Kind::Button,   wxCommandEventHandler(MyFrame::OnRigidRegistrationAllHistologyImages)},
  {ID_REGISTER_HISTOLOGY_DEFORMABLY, Kind::Button, wxCommandEventHandler(MyFrame::OnRegisterHistologyImagesDeformably)},
  {ID_REGISTER_HISTOLOGY_SLICE_DEFORMABLY, Kind::Button, wxCommandEventHandler(MyFrame::OnRegisterHistologyImageDeformably)},
  {ID_APPLY_RIGID_REGISTRATIONS, Kind::Button, wxCommandEventHandler(MyFrame::OnApplyRigidRegistrations)},
  // Histology page: loading sections and correcting them by hand (HandleHistologyPanel.cpp).
  {ID_LOAD_HISTOLOGY_IMAGES, Kind::Button,    wxCommandEventHandler(MyFrame::OnLoadHistologyImages)},
  {ID_RELOAD_IN_VOLUME,    Kind::Button,      wxCommandEventHandler(MyFrame::OnReloadInVolume)},
  {ID_ADD_SLICE,           Kind::Button,      wxCommandEventHandler(MyFrame::OnAddSlice)},
  {ID_MOVE_SLICE_UP,       Kind::Button,      wxCommandEventHandler(MyFrame::OnMoveSliceUp)},
  {ID_MOVE_SLICE_DOWN,     Kind::Button,      wxCommandEventHandler(MyFrame::OnMoveSliceDown)},
  {ID_RELOAD_SLICE,        Kind::Button,      wxCommandEventHandler(MyFrame::OnReloadSlice)},
  {ID_CLEAR_HISTOLOGY_TRANSFORMS, Kind::Button, wxCommandEventHandler(MyFrame::OnClearHistologyTransforms)},
  {ID_RELOAD_SLICE_RIGHT,  Kind::Button,      wxCommandEventHandler(MyFrame::OnReloadSliceRight)},
  {ID_RELOAD_SLICE_LEFT,   Kind::Button,      wxCommandEventHandler(MyFrame::OnReloadSliceLeft)},
  {ID_RELOAD_SLICE_UP,     Kind::Button,      wxCommandEventHandler(MyFrame::OnReloadSliceUp)},
  {ID_RELOAD_SLICE_DOWN,   Kind::Button,      wxCommandEventHandler(MyFrame::OnReloadSliceDown)},
  {ID_FLIP_X,              Kind::Button,      wxCommandEventHandler(MyFrame::OnFlipX)},
  {ID_FLIP_Y,              Kind::Button,      wxCommandEventHandler(MyFrame::OnFlipY)},
  {ID_REMOVE_TILE,         Kind::Button,      wxCommandEventHandler(MyFrame::OnRemoveTile)},
  {ID_SHOW_SELECTED,       Kind::Check,       wxCommandEventHandler(MyFrame::OnShowSelected)},
  {ID_SECTION_SPIN,        Kind::Spin,        wxCommandEventHandler(MyFrame::OnShowSelected)},
  {ID_RELOAD_SLICE_CCW,    Kind::Button,      wxCommandEventHandler(MyFrame::OnReloadSliceCCW)},
  {ID_RELOAD_SLICE_CW,     Kind::Button,      wxCommandEventHandler(MyFrame::OnReloadSliceCW)},
  // Histology command that no control carries.
  {ID_CHANGE_REF_SLICE,    Kind::Button,      wxCommandEventHandler(MyFrame::OnChangeRefSlice)},
  // Histology stack settings, colour-to-grey vector and up-sampling (HandleHistologyStack.cpp).
  {ID_SET_WORKING_FOLDER,  Kind::Button,      wxCommandEventHandler(MyFrame::OnSetWorkingFolder)},
  {ID_DENOISE_HISTOLOGY,   Kind::Button,      wxCommandEventHandler(MyFrame::OnDenoiseHistology)},
  {ID_UPSAMPLE,            Kind::Button,      wxCommandEventHandler(MyFrame::OnUpSample)},
  {ID_DEFAULT_INPUT_SPACING, Kind::Choice,    wxCommandEventHandler(MyFrame::OnDefaultInputSpacing)},
  {ID_VECTOR_ADJUST,       Kind::Toggle,      wxCommandEventHandler(MyFrame::OnManualVectorAdjustment)},
  {ID_RESET_VECTOR,        Kind::Button,      wxCommandEventHandler(MyFrame::OnResetVector)},
  {ID_APPLY_DEFORMATIONS,  Kind::Button,      wxCommandEventHandler(MyFrame::OnApplyDeformations)},
  {ID_REFINE_TILE,         Kind::Button,      wxCommandEventHandler(MyFrame::OnRefineTile)},
  // The same commands under identifiers that no control carries.
  {ID_UPSAMPLE_AGAIN,      Kind::Button,      wxCommandEventHandler(MyFrame::OnUpSample)},
  {ID_NORMALIZE_COLORS,    Kind::Button,      wxCommandEventHandler(MyFrame::OnNormalizeColors)},
  {ID_NORMALIZE_APPLY,     Kind::Button,      wxCommandEventHandler(MyFrame::OnNormalizeApply)},
  {ID_CONVERT_TO_GRAY,     Kind::Button,      wxCommandEventHandler(MyFrame::OnConvertToGray)},
  {ID_OPTIMIZE_VECTOR,     Kind::Button,      wxCommandEventHandler(MyFrame::OnOptimizeVector)},
  // Measure page: the 3D report and the single measures (HandleMeasure.cpp).
  {ID_MEASURE_3D,          Kind::Button,      wxCommandEventHandler(MyFrame::OnMeasure3DParameters)},
  {ID_COMPUTE_THICKNESS,   Kind::Button,      wxCommandEventHandler(MyFrame::OnComputeThickness)},
  {ID_COMPUTE_SEPARATION,  Kind::Button,      wxCommandEventHandler(MyFrame::OnComputeSeparation)},
  {ID_COMPUTE_DENSITIES,   Kind::Button,      wxCommandEventHandler(MyFrame::OnComputeDensities)},
  {ID_COMPUTE_BVF,         Kind::Button,      wxCommandEventHandler(MyFrame::OnComputeBVF)},
  {ID_COMPUTE_MASKED_VALUES, Kind::Button,    wxCommandEventHandler(MyFrame::OnComputeMaskedValues)},
  {ID_COMPUTE_GST,         Kind::Button,      wxCommandEventHandler(MyFrame::OnComputeGST)},
  {ID_COMPUTE_MIL,         Kind::Button,      wxCommandEventHandler(MyFrame::OnComputeMIL)},
  {ID_COMPUTE_AREA_DATA,   Kind::Button,      wxCommandEventHandler(MyFrame::OnComputeAreaData)},
  {ID_COMPUTE_MIL_2D,      Kind::Button,      wxCommandEventHandler(MyFrame::OnComputeMIL2D)},
  // Mesh vertex values: connected once here, not at every mesh data load, so one click runs once.
  {ID_CALCULATE_VERTEX_DATA, Kind::Button,    wxCommandEventHandler(MyFrame::OnCalculateVertexData)},
  {ID_CONVERT_VERTEX_DATA, Kind::Button,      wxCommandEventHandler(MyFrame::OnConvertVertexData)},
  // The tiling page's mosaic load (HandleTilingPanel.cpp).
  {ID_LOAD_HISTOLOGY_IMAGES_2D, Kind::Button, wxCommandEventHandler(MyFrame::OnLoadHistologyImages2D)},
  // Tile commands of the histology page that no control carries (HandleTiles.cpp).
  {ID_CORRECT_LUMINANCE,   Kind::Button,      wxCommandEventHandler(MyFrame::OnCorrectLuminance)},
  {ID_RESET_LUMINANCE,     Kind::Button,      wxCommandEventHandler(MyFrame::OnResetLuminance)},
  {ID_ALIGN_TILES,         Kind::Button,      wxCommandEventHandler(MyFrame::OnAlignTiles)},
  {ID_REFINE_TILES,        Kind::Button,      wxCommandEventHandler(MyFrame::OnRefineTiles)},
  {ID_RESET_TILES,         Kind::Button,      wxCommandEventHandler(MyFrame::OnResetTiles)},
};

// The three slice views have the same set of mouse rows, each with its own method, so a gesture
// added for one normally needs three rows. View 3 has no rows for button presses, motion or the
// wheel. Key release is connected for view 3 alone. The second press of a double click is reported
// as a double-click event in place of another press and is followed by one more release, so a
// release handler cannot count on its press handler having run just before.
const std::vector<ViewRow> kViewRows = {
  // view  event          handler
  // The key filter routes the keys it does not handle itself; these see only what it passes on.
  {0,      wxEVT_KEY_DOWN, wxKeyEventHandler(MyFrame::OnKeyDownTopLeft)},
  {1,      wxEVT_KEY_DOWN, wxKeyEventHandler(MyFrame::OnKeyDownTopRight)},
  {2,      wxEVT_KEY_DOWN, wxKeyEventHandler(MyFrame::OnKeyDownBottomLeft)},
  {3,      wxEVT_KEY_DOWN, wxKeyEventHandler(MyFrame::OnKeyDownBottomRight)},
  {3,      wxEVT_KEY_UP,   wxKeyEventHandler(MyFrame::OnKeyUpBottomRight)},
  // The 3D view's own window events (Handle3DView.cpp); its camera gestures go to its interaction style.
  {3,      wxEVT_LEAVE_WINDOW, wxMouseEventHandler(MyFrame::OnMouseExit4)},
  {3,      wxEVT_ENTER_WINDOW, wxMouseEventHandler(MyFrame::OnMouseEnter4)},
  {3,      wxEVT_LEFT_DCLICK,  wxMouseEventHandler(MyFrame::OnLeftMouseDClick4)},
  {3,      wxEVT_RIGHT_DCLICK, wxMouseEventHandler(MyFrame::OnRightMouseDClick4)},
  // Mouse gestures of the slice views (HandleMouse.cpp).
  {0,      wxEVT_LEFT_DOWN, wxMouseEventHandler(MyFrame::OnLeftMouseDown1)},
  {1,      wxEVT_LEFT_DOWN, wxMouseEventHandler(MyFrame::OnLeftMouseDown2)},
  {2,      wxEVT_LEFT_DOWN, wxMouseEventHandler(MyFrame::OnLeftMouseDown3)},
  {0,      wxEVT_RIGHT_DOWN, wxMouseEventHandler(MyFrame::OnRightMouseDown1)},
  {1,      wxEVT_RIGHT_DOWN, wxMouseEventHandler(MyFrame::OnRightMouseDown2)},
  {2,      wxEVT_RIGHT_DOWN, wxMouseEventHandler(MyFrame::OnRightMouseDown3)},
  {0,      wxEVT_MIDDLE_DOWN, wxMouseEventHandler(MyFrame::OnMiddleMouseDown1)},
  {1,      wxEVT_MIDDLE_DOWN, wxMouseEventHandler(MyFrame::OnMiddleMouseDown2)},
  {2,      wxEVT_MIDDLE_DOWN, wxMouseEventHandler(MyFrame::OnMiddleMouseDown3)},
  {0,      wxEVT_LEFT_UP, wxMouseEventHandler(MyFrame::OnLeftMouseUp1)},
  {1,      wxEVT_LEFT_UP, wxMouseEventHandler(MyFrame::OnLeftMouseUp2)},
  {2,      wxEVT_LEFT_UP, wxMouseEventHandler(MyFrame::OnLeftMouseUp3)},
  {0,      wxEVT_RIGHT_UP, wxMouseEventHandler(MyFrame::OnRightMouseUp1)},
  {1,      wxEVT_RIGHT_UP, wxMouseEventHandler(MyFrame::OnRightMouseUp2)},
  {2,      wxEVT_RIGHT_UP, wxMouseEventHandler(MyFrame::OnRightMouseUp3)},
  {0,      wxEVT_MIDDLE_UP, wxMouseEventHandler(MyFrame::OnMiddleMouseUp1)},
  {1,      wxEVT_MIDDLE_UP, wxMouseEventHandler(MyFrame::OnMiddleMouseUp2)},
  {2,      wxEVT_MIDDLE_UP, wxMouseEventHandler(MyFrame::OnMiddleMouseUp3)},
  {0,      wxEVT_MOTION, wxMouseEventHandler(MyFrame::OnMouseMove1)},
  {1,      wxEVT_MOTION, wxMouseEventHandler(MyFrame::OnMouseMove2)},
  {2,      wxEVT_MOTION, wxMouseEventHandler(MyFrame::OnMouseMove3)},
  {0,      wxEVT_MOUSEWHEEL, wxMouseEventHandler(MyFrame::OnMouseWheel1)},
  {1,      wxEVT_MOUSEWHEEL, wxMouseEventHandler(MyFrame::OnMouseWheel2)},
  {2,      wxEVT_MOUSEWHEEL, wxMouseEventHandler(MyFrame::OnMouseWheel3)},
  {0,      wxEVT_ENTER_WINDOW, wxMouseEventHandler(MyFrame::OnMouseEnter1)},
  {1,      wxEVT_ENTER_WINDOW, wxMouseEventHandler(MyFrame::OnMouseEnter2)},
  {2,      wxEVT_ENTER_WINDOW, wxMouseEventHandler(MyFrame::OnMouseEnter3)},
  {0,      wxEVT_LEAVE_WINDOW, wxMouseEventHandler(MyFrame::OnMouseExit1)},
  {1,      wxEVT_LEAVE_WINDOW, wxMouseEventHandler(MyFrame::OnMouseExit2)},
  {2,      wxEVT_LEAVE_WINDOW, wxMouseEventHandler(MyFrame::OnMouseExit3)},
  {0,      wxEVT_LEFT_DCLICK, wxMouseEventHandler(MyFrame::OnLeftMouseDClick1)},
  {1,      wxEVT_LEFT_DCLICK, wxMouseEventHandler(MyFrame::OnLeftMouseDClick2)},
  {2,      wxEVT_LEFT_DCLICK, wxMouseEventHandler(MyFrame::OnLeftMouseDClick3)},
  {0,      wxEVT_RIGHT_DCLICK, wxMouseEventHandler(MyFrame::OnRightMouseDClick1)},
  {1,      wxEVT_RIGHT_DCLICK, wxMouseEventHandler(MyFrame::OnRightMouseDClick2)},
  {2,      wxEVT_RIGHT_DCLICK, wxMouseEventHandler(MyFrame::OnRightMouseDClick3)},
};
// clang-format on

}  // namespace

// Call it once, after the view windows have been created. Connect and Bind add entries and do not
// replace earlier ones, so a second call would leave every handler registered twice, and one that
// calls Skip() would then run twice for one event. Controls, in contrast to the views, may be
// created later, because their events are matched by identifier on this frame when they arrive.
void MyFrame::ConnectAllEvents()
{
  // Command, scroll and notebook events climb from the control through its parents until a handler
  // takes them, which is how a connection on the frame serves controls on nested pages. A handler
  // on a window in between that does not call Skip() stops them, and so does a parent with
  // wxWS_EX_BLOCK_EVENTS, which wxDialog sets by default. Example: ID_SCROLLBAR1 gets seven
  // connections to OnScroll1 from its first row and one to OnScrollChanged from its second.
  for (const ControlRow& row : kControlRows)
    for (wxEventType type : EventTypes(row.kind))
      Connect(row.id, type, row.handler, nullptr, this);

  // The position in this list must match the position in viewWindow, and each view window must
  // have been created with the identifier that stands here. If the two differ, the mouse rows of
  // that view connect but do not match its events.
  const int viewIds[4] = {ID_VIEW1, ID_VIEW2, ID_VIEW3, ID_VIEW4};
  // Mouse, key-down and key-up events do not climb to parent windows as command events do, so
  // connecting them on the frame would miss them. They are connected on each view instead.
  for (const ViewRow& row : kViewRows) {
    // Looked up again for each row, so the rows of one view need not stand together and the table
    // can be grouped by gesture.
    wxWindow* view = viewWindow[row.view];
    // A view that does not exist is passed over, and the rows of the other views are still
    // connected. Nothing returns to the skipped rows, so a view created after this call has none
    // of these handlers.
    if (view == nullptr)
      continue;
    // Only these two types count as key events. A row for another one, such as wxEVT_CHAR, would
    // be matched by the view's identifier like a mouse event until its type is added here.
    const bool keyEvent = row.type == wxEVT_KEY_DOWN || row.type == wxEVT_KEY_UP;
    // The last argument matters here: the methods belong to the frame, and without it wxWidgets
    // would call them on the view object. The null before it means that no user data is attached.
    // Example: the row for view 3 with wxEVT_KEY_UP is connected with wxID_ANY, the row for view 0
    // with wxEVT_LEFT_DOWN with ID_VIEW1. Connections made this way are tried before the event
    // table of the view's own class, so a handler must call Skip() if the view is to process the
    // event too.
    view->Connect(keyEvent ? wxID_ANY : viewIds[row.view], row.type, row.handler, nullptr, this);
  }

  // The frame's own size event; those of child windows do not climb up to it. This handler is
  // tried before the built-in one of wxFrame, which lays out the frame's contents, so OnSize has
  // to call Skip() or do the layout itself. Unlike the table rows, Bind checks at compile time
  // that the method takes the event class that belongs to the type.
  Bind(wxEVT_SIZE, &MyFrame::OnSize, this);
  // The AI result poll timer and the model-file download's failure report.
  Bind(wxEVT_TIMER, &MyFrame::OnPollTimer, this, ID_TIMER_AI_POLL);
  // Bound without an identifier, so the event is accepted whatever identifier it carries. The
  // timer line above names one: ticks of another timer that reports to this frame do not reach
  // OnPollTimer and need a Bind of their own.
  Bind(wxEVT_DOWNLOAD_FAILED, &MyFrame::OnDownloadFailed, this);
  // Files dropped while start-up still runs are not acted on.
  Bind(wxEVT_DROP_FILES, &MyFrame::OnDropFiles, this);
}
