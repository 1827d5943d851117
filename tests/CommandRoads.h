#pragma once
// The roads by which a command reaches the main window, as the toolkit takes
// them: a key through the application's key filter, a menu item chosen (as
// its accelerator chooses it) and a dropped file.
#include "GuiHarness.h"

#include <gtest/gtest.h>

#include <wx/dnd.h>
#include <wx/menu.h>

#include <string>

namespace gui {

// A key-down with Alt or Control (wxMOD_ALT, wxMOD_CONTROL) given to the
// application's key filter; the filter's answer.
inline int FilterMenuKey(int keyCode, int modifiers)
{
  wxKeyEvent event(wxEVT_KEY_DOWN);
  event.m_keyCode = keyCode;
  event.m_altDown = (modifiers & wxMOD_ALT) != 0;
  event.m_controlDown = (modifiers & wxMOD_CONTROL) != 0;
  return wxGetApp().FilterEvent(event);
}

// The item `id` of the top menu `menu` ("File") chosen.
inline void ChooseMenuItem(const char* menu, int id)
{
  wxMenuBar* bar = Frame()->GetMenuBar();
  const int top = bar->FindMenu(menu);
  ASSERT_NE(top, wxNOT_FOUND) << menu;
  bar->GetMenu(static_cast<size_t>(top))->SendEvent(id);
}

// A file dropped onto the main window.
inline void DropFile(const std::string& path)
{
  auto* files = new wxString[1];  // the event owns them
  files[0] = wxString::FromUTF8(path);
  wxDropFilesEvent drop(wxEVT_DROP_FILES, 1, files);
  drop.SetEventObject(Frame());
  Frame()->GetEventHandler()->ProcessEvent(drop);
}

}  // namespace gui
