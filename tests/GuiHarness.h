#pragma once
// Shared harness of the GUI tests: the real application and main window run
// in-process on the test's X display; tests inspect and drive them directly.
#include "Vexalo.h"

#include <wx/notebook.h>
#include <wx/window.h>

#include <vector>

namespace gui {

// The one main window, built by the program's own start-up.
MyFrame* Frame();

// Processes pending and idle events for at least `ms` milliseconds.
void Pump(int ms = 50);

// The window with this identifier below `parent` (the main window by default), or null.
wxWindow* FindById(int id, wxWindow* parent = nullptr);

// Reads back what view window `v` (0 to 3) shows: the RGB colour of its centre pixel.
wxColour ViewCentreColour(int v);

// The tab titles of a notebook, in order.
std::vector<wxString> TabTitles(wxNotebook* notebook);

}  // namespace gui
