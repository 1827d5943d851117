#pragma once
// Shared harness of the GUI tests: the real application and main window run
// in-process on the test's X display; tests inspect and drive them directly.
#include "Vexalo.h"

#include <wx/notebook.h>
#include <wx/window.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class vtkRenderWindow;

namespace gui {

// The one main window, built by the program's own start-up.
MyFrame* Frame();

// Processes pending and idle events for at least `ms` milliseconds.
void Pump(int ms = 50);

// The same while an animation ticks, when there is always an event waiting:
// events are taken one at a time for `ms` milliseconds instead of until none
// is left.
void PumpWhileTicking(int ms);

// The window with this identifier below `parent` (the main window by default), or null.
wxWindow* FindById(int id, wxWindow* parent = nullptr);

// Turns the wheel of the display's own pointer by `notches` (positive away
// from the user, negative towards) with the pointer at `screen`, then pumps
// events; the events come from the display as a user's would.
void TurnWheelAt(const wxPoint& screen, int notches);

// Moves the display's own pointer to `screen`, or presses (down) or releases
// one of its buttons (1 left, 2 middle, 3 right); no events are processed.
void MovePointerTo(const wxPoint& screen);
void PointerButton(unsigned button, bool down);

// Queues a press of the key `keyval` (a GDK key name's value) with the GDK
// modifier mask `modifiers` for the main window, as the toolkit queues the
// user's keys while the window's thread is busy: it is handed out at the
// loop's next turn.
void QueueKeyPress(unsigned keyval, unsigned modifiers = 0);

// Reads back what view window `v` (0 to 3) shows: the RGB colour of its centre pixel.
// The RGB bytes of view `v`'s whole window as last drawn, read without drawing
// it again.
std::vector<unsigned char> ViewPixels(int v);
wxColour ViewCentreColour(int v);

// What the X server shows at (x, y) of the render window's X window, counted
// from its top left, once the window's own connection has been flushed; an
// invalid colour when the X window is not viewable. Unlike a read-back through
// VTK, this sees whether what was drawn reached the screen.
wxColour ScreenColour(vtkRenderWindow* window, int x, int y);

// What the X server shows at the centre of view v.
wxColour ScreenCentreColour(int v);

// Where the X server holds view v's own X window, in root coordinates: the
// rect it routes the pointer's events by. Empty when the window is not viewable.
wxRect ViewServerRect(int v);

// The tab titles of a notebook, in order.
std::vector<wxString> TabTitles(wxNotebook* notebook);

// A grey volume of nx x ny x nz voxels (index 0, origin 0, spacing 1) whose
// voxel (x, y, z) holds value(x, y, z).
MyFrame::ImageType::Pointer GreyVolume(unsigned nx, unsigned ny, unsigned nz,
                                       const std::function<float(unsigned, unsigned, unsigned)>& value);

// Makes `volume` the main window's grey image and opens it as a new image
// (views reset), then renders and pumps events for `ms` milliseconds.
void ShowGreyVolume(MyFrame::ImageType::Pointer volume, int ms = 50);

// Makes `images` (and `masks`, when given) the main window's time series and
// shows their first frame as a new image, then pumps events for `ms`
// milliseconds.
void ShowGreySeries(MyFrame::Image4DType::Pointer images, MyFrame::Mask4DType::Pointer masks = nullptr,
                    int ms = 20);

// Shows a series of `frames` volumes of nx x ny x nz voxels, voxel i of the
// series holding i % 600, with the time strip shown and its scroll bar over
// the frames; gives whether the strip was shown before, to be put back.
bool ShowRampSeriesWithTimeStrip(unsigned nx, unsigned ny, unsigned nz, unsigned frames);

// Makes `volume` the main window's colour image and shows it as a new image
// (views reset), then renders and pumps events for `ms` milliseconds.
void ShowColourVolume(MyFrame::RGBImageType::Pointer volume, int ms = 20);

// Back to the empty image set of start-up: no grey, colour or mask volume, no
// series, time-point meshes or connectors, nothing shown, the time strip hidden
// and the given File-menu commands disabled; then the views reset and render.
void ClearImageSet(std::initializer_list<int> fileMenuIds = {});

// The reader program of the tests that stalls before every request.
std::string SlowReaderProgram();

// What the main window showed while a slow read was watched.
struct SlowReadWatch {
  bool cancelled = false;   // "Cancel" showed, the output pane repainted meanwhile, and it was pressed
  bool shownAgain = false;  // a "Cancel" showed after that one was pressed: another read began
};

// Runs `command`, whose read the reader stalls on, while a timer watches the
// main window: once the status bar's "Cancel" shows and the output pane has
// repainted since, `atCancel` (when given) looks at the window and Cancel
// is pressed.
SlowReadWatch CancelSlowRead(const std::function<void()>& command, const std::function<void()>& atCancel = {});

// Every file and folder under `folder` by its path relative to it, a file
// with its bytes, a folder as "a folder"; empty when `folder` is missing.
std::map<std::string, std::string> FolderContents(const std::string& folder);

}  // namespace gui
