// The keyboard: the application-wide key filter, the main window's global
// keys, slice stepping in the three slice views, the camera and slice keys of
// the 3D view and the key callback of the full-screen 3D window. What each key
// means is decided by the tables of KeyTables.h.

#include "CommandGateWindow.h"
#include "DisplayHelpers.h"
#include "Identifiers.h"
#include "KeyTables.h"
#include "MyClasses.h"
#include "PageFocus.h"
#include "ViewFocus.h"
#include "SegmentPanel.h"
#include "Settings.h"
#include "View3DState.h"
#include "ViewPanel.h"
#include "wxVTKRenderWindowInteractor.h"

#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <wx/accel.h>
#include <wx/bmpcbox.h>
#include <wx/menu.h>
#include <wx/spinctrl.h>

#include <functional>
#include <iostream>
#include <memory>

namespace {

bool MenuModifierHeld(const wxKeyEvent& key)
{
  return (key.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL)) != 0;
}

// A key-down that reaches a view window directly (the filter passed it on):
// the menus' keys are left unhandled there, so that the accelerators get them.
bool LeftToTheMenus(int v, const wxKeyEvent& key)
{
  KeyFocus focus;
  focus.view = v;
  focus.menuModifier = MenuModifierHeld(key);
  return DecideKey(true, key.GetKeyCode(), focus).action == KeyAction::Pass;
}

// The menu item whose accelerator is this key with these modifiers (Alt,
// Control, Shift), or wxID_NONE: an enabled one, or one that is disabled only
// while the gate refuses its command.
int MenuCommandOfKey(const wxMenuBar* bar, int modifiers, int keyCode)
{
  if (bar == nullptr)
    return wxID_NONE;
  std::function<int(const wxMenu*)> search = [&](const wxMenu* menu) {
    for (const wxMenuItem* item : menu->GetMenuItems()) {
      if (item->IsSubMenu()) {
        if (const int id = search(item->GetSubMenu()); id != wxID_NONE)
          return id;
        continue;
      }
      const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
      if (accel && accel->GetFlags() == modifiers && accel->GetKeyCode() == keyCode &&
          (item->IsEnabled() || DisabledForTheGate(item->GetId())))
        return item->GetId();
    }
    return static_cast<int>(wxID_NONE);
  };
  for (size_t i = 0; i < bar->GetMenuCount(); ++i)
    if (const int id = search(bar->GetMenu(i)); id != wxID_NONE)
      return id;
  return wxID_NONE;
}

KeyFocus FocusOf(const MyFrame& f)
{
  KeyFocus focus;
  wxWindow* focused = wxWindow::FindFocus();
  if (focused == nullptr)
    return focus;
  if (auto* text = dynamic_cast<wxTextCtrl*>(focused))
    focus.typing = text->IsEditable();
  if (dynamic_cast<wxSpinCtrl*>(focused) != nullptr || dynamic_cast<wxSpinCtrlDouble*>(focused) != nullptr)
    focus.typing = true;
  for (int v = 0; v < 4; ++v)
    if (f.viewWindow[v] != nullptr && focused == f.viewWindow[v]) {
      focus.view = v;
      break;
    }
  return focus;
}

// Voxel counts of the slice axes of views 1, 2, 3 (y, x, z) of the viewed
// volume, stored in the frame's image size; false without a volume to step in.
bool SliceAxisCounts(MyFrame& f, std::array<int, 3>& n)
{
  if (!f.image)
    return false;
  const itk::ImageBase<3>* volume = ViewedVolume(f);
  if (volume == nullptr)
    return false;
  const auto size = volume->GetLargestPossibleRegion().GetSize();
  f.dimensions = {{static_cast<double>(size[0]), static_cast<double>(size[1]), static_cast<double>(size[2])}};
  n = {{static_cast<int>(size[1]), static_cast<int>(size[0]), static_cast<int>(size[2])}};
  // An emptied image set has nothing to step through.
  return n[0] > 0 && n[1] > 0 && n[2] > 0;
}

void SetSlicesOfView(MyFrame& f, int v)
{
  if (v == 0)
    f.SetSlices1();
  else if (v == 1)
    f.SetSlices2();
  else
    f.SetSlices3();
}

}  // namespace

int MyApp::FilterEvent(wxEvent& event)
{
  if (closing || !ready || frame == nullptr)
    return -1;
  // Every command that reaches the main window passes the gate first; with
  // nothing holding it and no drop of a step to refuse, none is refused and
  // no event needs to be read.
  if (TheCommandGate().AnyHeld() || TheCommandGate().DropsQueued())
    if (const std::optional<CommandAsk> ask = CommandAskOf(*frame, event)) {
      if (MayRunCommand(*frame, *ask))
        return -1;
      PutBackRefusedControl(event);
      return 1;
    }
  const wxEventType type = event.GetEventType();
  if (type != wxEVT_KEY_DOWN && type != wxEVT_KEY_UP)
    return -1;
  auto& key = static_cast<wxKeyEvent&>(event);
  KeyFocus focus = FocusOf(*frame);
  focus.menuModifier = MenuModifierHeld(key);
  const KeyDecision decision = DecideKey(type == wxEVT_KEY_DOWN, key.GetKeyCode(), focus);
  MyFrame& f = *frame;
  // A menu's accelerator runs its command here: the focused control would
  // otherwise get the key first, and the toolkit's own key bindings (Ctrl-F1
  // shows a control's tooltip) keep some of them from the menus.
  if (type == wxEVT_KEY_DOWN && focus.menuModifier && !focus.typing) {
    const int modifiers = key.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL | wxMOD_SHIFT);
    const int command = MenuCommandOfKey(f.GetMenuBar(), modifiers, key.GetKeyCode());
    // An item disabled as its menu opened during a command sends no event:
    // its key is refused in words here, as an enabled item's would be.
    if (command != wxID_NONE && DisabledForTheGate(command)) {
      wxCommandEvent chosen(wxEVT_MENU, command);
      chosen.SetEventObject(&f);
      if (const std::optional<CommandAsk> ask = CommandAskOf(f, chosen); ask && !MayRunCommand(f, *ask))
        return 1;
    }
    if (command != wxID_NONE && f.ProcessCommand(command))
      return 1;
  }
  // While a dialog waits, or an image is replaced, the keys do nothing to the
  // main window; those meant for the dialog go on to it.
  if (TheCommandGate().HeldForMainWindow())
    return -1;
  switch (decision.action) {
  case KeyAction::Pass:
  case KeyAction::Consume: break;
  case KeyAction::HoldErase: f.heldErase = true; break;
  case KeyAction::ReleaseErase: f.heldErase = false; break;
  case KeyAction::Global: f.OnKeyDownGlobal(key); break;
  case KeyAction::BrushLarger:
  case KeyAction::BrushSmaller: {
    const int size = BrushSizeAfter(decision.action, f.painting, f.brushSize);
    if (size != f.brushSize) {
      f.brushSize = size;
      // The painted disc follows the cursor's new size.
      f.MakeCursors();
      f.SetPaintRadius();
      f.SetCursor();
    }
    break;
  }
  case KeyAction::SelectLabel: f.SelectLabelEntry(decision.labelEntry); break;
  case KeyAction::NextLabel: f.NextLabel(); break;
  case KeyAction::PreviousLabel: f.PreviousLabel(); break;
  case KeyAction::ViewKey:
    switch (decision.view) {
    case 0: f.OnKeyDownTopLeft(key); break;
    case 1: f.OnKeyDownTopRight(key); break;
    case 2: f.OnKeyDownBottomLeft(key); break;
    default: f.OnKeyDownBottomRight(key); break;
    }
    break;
  case KeyAction::DeletePoints:
    f.Delete_pressed();
    break;
  case KeyAction::StopAnimations:
    if (f.rotating || f.scrollTime || f.scrollSlices[0] || f.scrollSlices[1] || f.scrollSlices[2]) {
      f.StopRotateAndScroll();
      return 1;
    }
    break;
  }
  return decision.processed ? 1 : -1;
}

void MyFrame::SelectLabelEntry(int entry)
{
  if (segmentPanel == nullptr || segmentPanel->labelCombo == nullptr)
    return;
  wxBitmapComboBox* list = segmentPanel->labelCombo;
  // A label the list does not hold is refused rather than left to the toolkit.
  if (entry < 0 || entry >= static_cast<int>(list->GetCount()))
    return;
  list->SetSelection(entry);
  list->Refresh();
  segmentPanel->UpdateLabelColor(lookupTableMask);
  currentLabel = list->GetSelection() + 1;
  // The tool cursors are drawn in the current label's colour.
  MakeCursors();
  SetCursor();
}

void MyFrame::OnKeyDownGlobal(wxKeyEvent& event)
{
  const int key = event.GetKeyCode();
  if (key == 'M') {
    if (imageShown || colorImage)
      HideShowMask();
  } else if (key == 'X') {
    if (viewPanel == nullptr || viewPanel->axisCheck == nullptr)
      return;
    viewPanel->axisCheck->SetValue(!viewPanel->axisCheck->GetValue());
    // The axis command is whatever the check box itself is wired to.
    wxCommandEvent changed(wxEVT_CHECKBOX, ID_AXIS);
    changed.SetEventObject(viewPanel->axisCheck);
    changed.SetInt(viewPanel->axisCheck->GetValue() ? 1 : 0);
    viewPanel->axisCheck->GetEventHandler()->ProcessEvent(changed);
  }
  // Space is only consumed: it must not press the focused button.
}

void MyFrame::OnKeyDownTopLeft(wxKeyEvent& event)
{
  if (LeftToTheMenus(0, event))
    event.Skip();
  else
    SliceViewKey(0, event.GetKeyCode());
}

void MyFrame::OnKeyDownTopRight(wxKeyEvent& event)
{
  if (LeftToTheMenus(1, event))
    event.Skip();
  else
    SliceViewKey(1, event.GetKeyCode());
}

void MyFrame::OnKeyDownBottomLeft(wxKeyEvent& event)
{
  if (LeftToTheMenus(2, event))
    event.Skip();
  else
    SliceViewKey(2, event.GetKeyCode());
}

void MyFrame::OnKeyDownBottomRight(wxKeyEvent& event)
{
  if (LeftToTheMenus(3, event))
    event.Skip();
  else
    View3DKeyPressed(event.GetKeyCode());
}
void MyFrame::OnKeyUpBottomRight(wxKeyEvent& /*event*/) {}

void MyFrame::SliceViewKey(int v, int keyCode)
{
  if ((!imageShown && !colorImage) || strokeInProgress || sliceScrollBar[v] == nullptr)
    return;
  const int s = sliceScrollBar[v]->GetThumbPositionInverse();
  const std::optional<int> target = SliceKeyTarget(v, keyCode, s);
  if (!target)
    return;
  std::array<int, 3> n{};
  if (!SliceAxisCounts(*this, n))
    return;
  sliceScrollBar[v]->SetThumbPositionInverse(ClampIndex(*target, n[v]));
  SetSlicesOfView(*this, v);
  SetScrollbarToolTips(true);
  RenderSliceStep(*this, v);
}

void MyFrame::View3DKeyPressed(int keyCode)
{
  if (!imageShown && !colorImage)
    return;
  const View3DKey kind = Classify3DKey(keyCode);
  if (kind == View3DKey::None || !renderer[3])
    return;
  std::array<int, 3> n{};
  if (!SliceAxisCounts(*this, n))
    return;
  std::array<int, 3> s{};
  for (int v = 0; v < 3; ++v)
    s[v] = sliceScrollBar[v]->GetThumbPositionInverse();
  vtkCamera* camera = renderer[3]->GetActiveCamera();
  // Volume rendering clipped at the oblique cut follows every slice change.
  const bool clippedVolume = volumeRendering && ClipsVolumeAtObliqueCut();
  // The view whose slice a slice key moved, drawn first; -1 for every view.
  int changed = -1;

  if (kind == View3DKey::Camera) {
    ApplyCameraKey(camera, keyCode);
  } else if (kind == View3DKey::Slice) {
    changed = Apply3DSliceKey(keyCode, s, n);
    if (changed >= 0) {
      sliceScrollBar[changed]->SetThumbPositionInverse(s[changed]);
      if (clippedVolume) {
        SetAllSlices();
        ResetVolumeRendering();
      } else {
        SetSlicesOfView(*this, changed);
      }
      SetScrollbarToolTips(false);
    }
  } else {
    Apply3DDiagonalKey(keyCode, s, n);
    for (int v : {2, 1, 0})
      sliceScrollBar[v]->SetThumbPositionInverse(s[v]);
    SetAllSlices();
    if (clippedVolume)
      ResetVolumeRendering();
  }
  OrthogonalizeViewUp(camera);
  if (kind == View3DKey::Camera)
    Render();
  else
    RenderSliceStep(*this, changed);
}

int ViewUnderPointer(const MyFrame& f)
{
  const wxPoint mouse = wxGetMousePosition();
  for (int v = 0; v < 4; ++v)
    if (f.viewWindow[v] != nullptr && f.viewWindow[v]->IsShownOnScreen() &&
        f.viewWindow[v]->GetScreenRect().Contains(mouse))
      return v;
  return -1;
}

bool MyFrame::IsMouseInsideAnyVTKWindow()
{
  const int v = ViewUnderPointer(*this);
  return v >= 0 && v < 3;
}

void FocusViewUnderPointer(MyFrame& f)
{
  const int v = ViewUnderPointer(f);
  if (v >= 0 && ViewTakesFocusOnEntry(false, false, wxWindow::FindFocus()))
    f.viewWindow[v]->SetFocus();
}

// Key presses of the full-screen 3D window; Escape ends it.
void KeypressCallbackFunction(vtkObject* caller, unsigned long /*eventId*/, void* /*clientData*/, void* /*callData*/)
{
  auto* interactor = vtkRenderWindowInteractor::SafeDownCast(caller);
  if (interactor == nullptr)
    return;
  const std::string symbol = interactor->GetKeySym() != nullptr ? interactor->GetKeySym() : "";
  std::cout << "Escape" << std::endl;
  std::cout << "Pressed: " << symbol << std::endl;
  if (symbol != "Escape")
    return;
  vtkRenderWindow* window = interactor->GetRenderWindow();
  if (window != nullptr) {
    window->Finalize();
    // The 3D renderer leaves the window; the full-screen command puts it back into view 4.
    vtkRenderer* first = window->GetRenderers()->GetFirstRenderer();
    if (first != nullptr)
      window->RemoveRenderer(first);
    window->AddRenderer(vtkSmartPointer<vtkRenderer>::New());
  }
  interactor->TerminateApp();
  std::cout << "Closing window..." << std::endl;
}
