// The wiring of every control and view window to its main-window handler,
// made once as the last step of start-up. Handlers arrive with their
// subsystems; each gets its row in one of the tables below.
#include "Identifiers.h"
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
  Button,
  Toggle,
  Check,
  Enter,         // Enter pressed in a text field created to report it
  Choice,        // combo box selection
  Colour,        // colour picked
  Spin,          // spin value changed
  Radio,
  ScrollFamily,  // top, bottom, line up/down, page up/down, thumb track
  ScrollFamilyAndRelease,
  ScrollChanged,
  PageChanged,
};

std::vector<wxEventType> EventTypes(Kind kind)
{
  const std::vector<wxEventType> scrollFamily = {wxEVT_SCROLL_TOP,      wxEVT_SCROLL_BOTTOM,   wxEVT_SCROLL_LINEUP,
                                                 wxEVT_SCROLL_LINEDOWN, wxEVT_SCROLL_PAGEUP,   wxEVT_SCROLL_PAGEDOWN,
                                                 wxEVT_SCROLL_THUMBTRACK};
  switch (kind) {
  case Kind::Button: return {wxEVT_BUTTON};
  case Kind::Toggle: return {wxEVT_TOGGLEBUTTON};
  case Kind::Check: return {wxEVT_CHECKBOX};
  case Kind::Enter: return {wxEVT_TEXT_ENTER};
  case Kind::Choice: return {wxEVT_COMBOBOX};
  case Kind::Colour: return {wxEVT_COLOURPICKER_CHANGED};
  case Kind::Spin: return {wxEVT_SPINCTRL};
  case Kind::Radio: return {wxEVT_RADIOBUTTON};
  case Kind::ScrollFamily: return scrollFamily;
  case Kind::ScrollFamilyAndRelease: {
    std::vector<wxEventType> types = scrollFamily;
    types.push_back(wxEVT_SCROLL_THUMBRELEASE);
    return types;
  }
  case Kind::ScrollChanged: return {wxEVT_SCROLL_CHANGED};
  case Kind::PageChanged: return {wxEVT_NOTEBOOK_PAGE_CHANGED};
  }
  return {};
}

// A control of the main window's pages, strips or tool windows, matched by
// identifier on the main window.
struct ControlRow {
  int id;
  Kind kind;
  wxObjectEventFunction handler;
};

// A mouse or key event of one view window (0 to 3), connected on the view
// window itself; mouse events match its own identifier, key events any.
struct ViewRow {
  int view;
  wxEventType type;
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
  // Snapshots and slice pictures.
  {ID_SNAPSHOT1,           Kind::Button,      wxCommandEventHandler(MyFrame::OnTakeSnapshot1)},
  {ID_SNAPSHOT2,           Kind::Button,      wxCommandEventHandler(MyFrame::OnTakeSnapshot2)},
  {ID_SNAPSHOT3,           Kind::Button,      wxCommandEventHandler(MyFrame::OnTakeSnapshot3)},
  {ID_SNAPSHOT4,           Kind::Button,      wxCommandEventHandler(MyFrame::OnTakeSnapshot)},
  {ID_SAVE_SLICE1,         Kind::Button,      wxCommandEventHandler(MyFrame::OnShowSliceWriter1)},
  {ID_SAVE_SLICE2,         Kind::Button,      wxCommandEventHandler(MyFrame::OnShowSliceWriter2)},
  {ID_SAVE_SLICE3,         Kind::Button,      wxCommandEventHandler(MyFrame::OnShowSliceWriter3)},
  // Compare views of the Register page.
  {ID_SET_RESAMPLED,       Kind::Radio,       wxCommandEventHandler(MyFrame::OnSetResampled)},
  {ID_SET_CHECKERBOARD,    Kind::Radio,       wxCommandEventHandler(MyFrame::OnSetCheckerBoard)},
  {ID_SET_DIFFERENCE,      Kind::Radio,       wxCommandEventHandler(MyFrame::OnSetDifference)},
  {ID_SET_MERGED,          Kind::Radio,       wxCommandEventHandler(MyFrame::OnSetMerged)},
};

const std::vector<ViewRow> kViewRows = {
  // view  event          handler
  // The key filter routes the keys it does not handle itself; these see only what it passes on.
  {0,      wxEVT_KEY_DOWN, wxKeyEventHandler(MyFrame::OnKeyDownTopLeft)},
  {1,      wxEVT_KEY_DOWN, wxKeyEventHandler(MyFrame::OnKeyDownTopRight)},
  {2,      wxEVT_KEY_DOWN, wxKeyEventHandler(MyFrame::OnKeyDownBottomLeft)},
  {3,      wxEVT_KEY_DOWN, wxKeyEventHandler(MyFrame::OnKeyDownBottomRight)},
  {3,      wxEVT_KEY_UP,   wxKeyEventHandler(MyFrame::OnKeyUpBottomRight)},
};
// clang-format on

}  // namespace

void MyFrame::ConnectAllEvents()
{
  for (const ControlRow& row : kControlRows)
    for (wxEventType type : EventTypes(row.kind))
      Connect(row.id, type, row.handler, nullptr, this);

  const int viewIds[4] = {ID_VIEW1, ID_VIEW2, ID_VIEW3, ID_VIEW4};
  for (const ViewRow& row : kViewRows) {
    wxWindow* view = viewWindow[row.view];
    if (view == nullptr)
      continue;
    const bool keyEvent = row.type == wxEVT_KEY_DOWN || row.type == wxEVT_KEY_UP;
    view->Connect(keyEvent ? wxID_ANY : viewIds[row.view], row.type, row.handler, nullptr, this);
  }

  Bind(wxEVT_SIZE, &MyFrame::OnSize, this);
  // Files dropped while start-up still runs are not acted on.
  Bind(wxEVT_DROP_FILES, &MyFrame::OnDropFiles, this);
}
