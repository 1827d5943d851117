// The main window's side of the command gate: what a command event is asking
// for, the refusal line in the output pane, and the program's modal dialogs,
// which hold the gate while they wait for an answer.
#include "CommandGateWindow.h"

#include "HistologyPanel.h"
#include "Identifiers.h"
#include "MeasurePanel.h"
#include "MyClasses.h"
#include "QCTPanel.h"
#include "RegisterPanel.h"
#include "SegmentPanel.h"
#include "TilingPanel.h"

#include <wx/checkbox.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <glib.h>

namespace {

// While a dialog of the program waits for its answer, the main window's
// commands wait too: the command that showed the dialog goes on from where it
// stopped once the answer is in, on the image set it started on.
class ModalDialogsHoldTheGate : public wxModalDialogHook {
public:
  MyFrame* frame = nullptr;

protected:
  int Enter(wxDialog* dialog) override
  {
    if (frame != nullptr)
      TheCommandGate().Hold(KeyOf(dialog), CommandGate::Scope::MainWindow, "a dialog waits for an answer");
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override
  {
    if (frame != nullptr)
      TheCommandGate().Release(KeyOf(dialog));
  }

private:
  static std::string KeyOf(const wxDialog* dialog)
  {
    return "dialog " + std::to_string(reinterpret_cast<std::uintptr_t>(dialog));
  }
};

ModalDialogsHoldTheGate modalDialogs;

// The settings page a control sits on, "status" for the status bar's own
// controls, or "".
std::string PageOf(const MyFrame& f, const wxWindow* control)
{
  const std::pair<const wxWindow*, const char*> pages[] = {
      {f.histologyPanel, "histology"}, {f.processPanel, "process"}, {f.segmentPanel, "segment"},
      {f.registerPanel, "register"},   {f.measurePanel, "measure"}, {f.tilingPanel, "tiling"},
      {f.statusBar, "status"}};
  for (const wxWindow* w = control; w != nullptr && !w->IsTopLevel(); w = w->GetParent())
    for (const auto& [page, name] : pages)
      if (page != nullptr && w == page)
        return name;
  return "";
}

// The spin controls, check boxes and radio buttons of the pages that start
// work as soon as their value changes, and what a refusal calls them. The
// pages' other spin controls, check boxes, sliders and fields are settings
// that a command reads when it runs; a field's Enter starts nothing there.
struct ControlThatStartsWork {
  wxEventType type;
  int id;
  const char* label;
};
const ControlThatStartsWork kControlsThatStartWork[] = {
    // The chosen section's box, from the section's tile on the stack.
    {wxEVT_SPINCTRL, ID_SECTION_SPIN, "Section"},
    {wxEVT_CHECKBOX, ID_SHOW_SELECTED, "show selected"},
    // The compare views, built from the image and the registered one.
    {wxEVT_RADIOBUTTON, ID_SET_RESAMPLED, "resampled image"},
    {wxEVT_RADIOBUTTON, ID_SET_CHECKERBOARD, "checkerboard"},
    {wxEVT_RADIOBUTTON, ID_SET_DIFFERENCE, "difference"},
    {wxEVT_RADIOBUTTON, ID_SET_MERGED, "merged"},
};

const ControlThatStartsWork* ControlThatStartsWorkOf(const wxEvent& event)
{
  for (const ControlThatStartsWork& control : kControlsThatStartWork)
    if (event.GetEventType() == control.type && event.GetId() == control.id)
      return &control;
  return nullptr;
}

std::string MenuTitleOf(const wxMenuBar* bar, int id, std::string& label)
{
  if (bar == nullptr)
    return "";
  wxMenu* menu = nullptr;
  const wxMenuItem* item = bar->FindItem(id, &menu);
  if (item == nullptr || menu == nullptr)
    return "";
  label = item->GetItemLabelText().utf8_string();
  while (menu->GetParent() != nullptr)
    menu = menu->GetParent();
  for (size_t i = 0; i < bar->GetMenuCount(); ++i)
    if (bar->GetMenu(i) == menu)
      return bar->GetMenuLabelText(i).utf8_string();
  return "";
}

// The lowest depth of the main loop's dispatches at which the gate opened
// since queued input was last discarded, or -1 when it has not.
int openedAtDepth = -1;

// What the user starts by pressing: a key, a button, the wheel, a touch. What
// ends an earlier press (a release) and what only tells where the pointer is
// stay, so that no control is left thinking a key or button is still down.
bool StartsSomething(GdkEventType type)
{
  switch (type) {
  case GDK_KEY_PRESS:
  case GDK_BUTTON_PRESS:
  case GDK_2BUTTON_PRESS:
  case GDK_3BUTTON_PRESS:
  case GDK_SCROLL:
  case GDK_TOUCH_BEGIN: return true;
  default: return false;
  }
}

// A drag of text, or of anything else that brings no file list, becomes no
// file drop: only a start that offers files is counted for the gate to refuse.
bool OffersFiles(GdkDragContext* context)
{
  if (context == nullptr)
    return false;
  const GdkAtom files = gdk_atom_intern_static_string("text/uri-list");
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == files)
      return true;
  return false;
}

// Takes the user's presses made while the gate was held out of the toolkit's
// queue, those the server holds for the window included, and puts every
// other event back in its order. No handler runs meanwhile. A drop cannot be
// taken out (its sender waits for an answer): the gate refuses it once its
// files come. The status bar says that presses were set aside, under the
// views where the user looks.
void DiscardQueuedPresses()
{
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr)
    return;
  gdk_display_sync(display);
  std::vector<GdkEvent*> kept;
  CommandGate& gate = TheCommandGate();
  int drops = 0, presses = 0;
  while (GdkEvent* event = gdk_display_get_event(display)) {
    // A press the program made itself has no time; it is not the user's.
    const std::uint32_t time = gdk_event_get_time(event);
    if (StartsSomething(event->type) && time != GDK_CURRENT_TIME && gate.ArrivedWhileHeld(time)) {
      if (event->type == GDK_KEY_PRESS || event->type == GDK_BUTTON_PRESS)
        ++presses;
      gdk_event_free(event);
      continue;
    }
    if (event->type == GDK_DROP_START && time != GDK_CURRENT_TIME && gate.ArrivedWhileHeld(time) &&
        OffersFiles(event->dnd.context))
      ++drops;
    kept.push_back(event);
  }
  for (GdkEvent* event : kept) {
    gdk_display_put_event(display, event);
    gdk_event_free(event);
  }
  gate.ForgetHeldSpans();
  gate.RefuseQueuedDrops(drops);
  MyFrame* f = modalDialogs.frame;
  if (presses > 0 && f != nullptr && f->statusBar != nullptr)
    f->statusBar->SetStatusText("The keys and clicks made while the command worked were not carried out.", 0);
}

// The menu items whose commands the gate refuses, disabled as their menu
// opens during a hold and enabled again once the gate opens. Only items that
// were enabled are touched, so that an item the window disabled for its own
// reasons (nothing to save) stays so.
std::vector<int> itemsOffForTheGate;

void DisableRefusedItems(MyFrame& f, wxMenu* menu)
{
  if (menu == nullptr)
    return;
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item == nullptr || item->IsSeparator())
      continue;
    if (item->IsSubMenu()) {
      DisableRefusedItems(f, item->GetSubMenu());
      continue;
    }
    if (!item->IsEnabled())
      continue;
    CommandAsk ask;
    ask.reach = CommandReach::Menu;
    ask.id = item->GetId();
    ask.menuTitle = MenuTitleOf(f.GetMenuBar(), ask.id, ask.label);
    if (TheCommandGate().Refusal(ask).empty())
      continue;
    item->Enable(false);
    itemsOffForTheGate.push_back(ask.id);
  }
}

void EnableItemsOffForTheGate()
{
  MyFrame* f = modalDialogs.frame;
  wxMenuBar* bar = f != nullptr ? f->GetMenuBar() : nullptr;
  if (bar != nullptr)
    for (int id : itemsOffForTheGate)
      if (bar->FindItem(id) != nullptr)
        bar->Enable(id, true);
  itemsOffForTheGate.clear();
}

}  // namespace

bool DisabledForTheGate(int id)
{
  return std::find(itemsOffForTheGate.begin(), itemsOffForTheGate.end(), id) != itemsOffForTheGate.end();
}

CommandGate& TheCommandGate()
{
  static CommandGate gate = [] {
    CommandGate opening;
    opening.whenOpened = [] {
      const int depth = g_main_depth();
      openedAtDepth = openedAtDepth < 0 ? depth : std::min(openedAtDepth, depth);
      EnableItemsOffForTheGate();
    };
    opening.inputClock = InputClockNow;
    // Not from within the release: the step that ends is still unwinding.
    opening.later = [](std::function<void()> run) {
      if (wxTheApp != nullptr)
        wxTheApp->CallAfter(std::move(run));
      else
        run();
    };
    return opening;
  }();
  return gate;
}

void DiscardInputOfEndedSteps()
{
  // A step ends where the dispatch that held the gate has returned to its
  // loop; turns of a loop run inside it (a yield, a dialog) come later.
  if (openedAtDepth < 0 || TheCommandGate().HeldForMainWindow() || g_main_depth() > openedAtDepth)
    return;
  openedAtDepth = -1;
  DiscardQueuedPresses();
}

void InstallCommandGate(MyFrame& f)
{
  if (modalDialogs.frame == nullptr)
    modalDialogs.Register();
  modalDialogs.frame = &f;
  f.Bind(wxEVT_MENU_OPEN, [&f](wxMenuEvent& event) {
    event.Skip();
    if (TheCommandGate().AnyHeld())
      DisableRefusedItems(f, event.GetMenu());
    else
      EnableItemsOffForTheGate();
  });
}

bool AMenuIsOpen()
{
  // Asked of the toolkit's menus themselves: shown on the screen or not.
  const MyFrame* f = modalDialogs.frame;
  const wxMenuBar* bar = f != nullptr ? f->GetMenuBar() : nullptr;
  if (bar == nullptr)
    return false;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    const wxMenu* menu = bar->GetMenu(i);
    if (menu != nullptr && menu->m_menu != nullptr && gtk_widget_get_mapped(menu->m_menu))
      return true;
  }
  return false;
}

void RemoveCommandGate(MyFrame& f)
{
  if (modalDialogs.frame != &f)
    return;
  modalDialogs.frame = nullptr;
  modalDialogs.Unregister();
}

void PutBackRefusedControl(const wxEvent& event)
{
  // The toolkit has turned the control before its event asked the gate.
  const auto& command = static_cast<const wxCommandEvent&>(event);
  if (event.GetEventType() == wxEVT_TOGGLEBUTTON) {
    if (auto* toggle = wxDynamicCast(event.GetEventObject(), wxToggleButton))
      toggle->SetValue(!command.IsChecked());
  } else if (event.GetEventType() == wxEVT_CHECKBOX) {
    if (auto* box = wxDynamicCast(event.GetEventObject(), wxCheckBox))
      box->SetValue(!command.IsChecked());
  }
}

bool MayRunCommand(MyFrame& f, const CommandAsk& ask)
{
  const std::string refusal = TheCommandGate().Admit(ask);
  if (refusal.empty())
    return true;
  // Also where the user looks while the command works: the status bar, under
  // the views; the pane may be scrolled away or hidden.
  const wxString said = wxString::FromUTF8(refusal);
  if (f.statusBar != nullptr)
    f.statusBar->SetStatusText(said, 0);
  f.Print("", "", said, -1);
  return false;
}

CommandAsk ControlAsk(const MyFrame& f, int id, const std::string& label)
{
  CommandAsk ask;
  ask.reach = CommandReach::Button;
  ask.id = id;
  ask.label = label;
  if (const wxWindow* control = wxWindow::FindWindowById(id))
    ask.page = PageOf(f, control);
  return ask;
}

std::optional<CommandAsk> CommandAskOf(const MyFrame& f, const wxEvent& event)
{
  const wxEventType type = event.GetEventType();
  CommandAsk ask;
  const wxWindow* origin = nullptr;
  if (type == wxEVT_MENU) {
    ask.reach = CommandReach::Menu;
    ask.id = event.GetId();
    if (const auto* menu = wxDynamicCast(event.GetEventObject(), wxMenu))
      origin = menu->GetWindow();
    else
      origin = wxDynamicCast(event.GetEventObject(), wxWindow);
    ask.menuTitle = MenuTitleOf(f.GetMenuBar(), ask.id, ask.label);
  } else if (type == wxEVT_DROP_FILES) {
    ask.reach = CommandReach::Drop;
    const auto& drop = static_cast<const wxDropFilesEvent&>(event);
    if (drop.GetNumberOfFiles() > 0 && drop.GetFiles() != nullptr)
      ask.label = "Dropping " + wxFileName(drop.GetFiles()[0]).GetFullName().utf8_string();
    origin = wxDynamicCast(event.GetEventObject(), wxWindow);
  } else if (type == wxEVT_BUTTON || type == wxEVT_TOGGLEBUTTON) {
    ask.reach = CommandReach::Button;
    ask.id = event.GetId();
    origin = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (origin != nullptr) {
      ask.label = origin->GetLabel().utf8_string();
      ask.page = PageOf(f, origin);
    }
  } else if (const ControlThatStartsWork* control = ControlThatStartsWorkOf(event)) {
    ask.reach = CommandReach::Button;
    ask.id = control->id;
    ask.label = control->label;
    origin = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (origin != nullptr)
      ask.page = PageOf(f, origin);
  } else {
    return std::nullopt;
  }
  // An event with no window behind it was sent to the main window by the program.
  ask.fromMainWindow = origin == nullptr || wxGetTopLevelParent(const_cast<wxWindow*>(origin)) == &f;
  return ask;
}
