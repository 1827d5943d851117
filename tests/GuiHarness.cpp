/*
 * Drives the real program from inside its own event loop so that tests can act on it and look at
 * it. Run starts the toolkit and the application, keeps a loop active while the tests run, then
 * closes the frame and cleans up. Faked pointer input goes to the X server over a separate
 * connection and key presses go into GDK's queue, so both take effect only once a pump dispatches
 * them. The image helpers write straight into the main frame's fields and then call its open and
 * render steps. Results are read back either from VTK's buffers or from the X server itself.
 */
#include "GuiHarness.h"

#include "CommandGateWindow.h"
#include "RegionSizeFields.h"

#include "GLibFilter.h"
#include "MyClasses.h"

#include "wxVTKRenderWindowInteractor.h"

#include <gtest/gtest.h>

#include <vtkRenderWindow.h>
#include <vtkUnsignedCharArray.h>

#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace gui {

MyFrame* Frame()
{
  return wxGetApp().frame;
}

// Makes at least one full pass even for 0 ms, because the time is checked only after a pass. Each
// pass empties the event queue and then repeats idle work until none is asked for, so ms is a
// minimum: a long handler or endless idle requests hold it longer.
void Pump(int ms)
{
  wxStopWatch watch;
  do {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop != nullptr) {
      while (loop->Pending())
        loop->Dispatch();
    }
    wxTheApp->ProcessPendingEvents();
    while (wxTheApp->ProcessIdle()) {
    }
    wxMilliSleep(5);
  } while (watch.Time() < ms);
}

// Dispatches at most one event per pass and runs no idle handlers, so a queue that never empties,
// as under a fast timer, cannot keep it from checking the time. With 0 ms it does nothing, unlike
// Pump.
void PumpWhileTicking(int ms)
{
  wxStopWatch watch;
  while (watch.Time() < ms) {
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive(); loop != nullptr && loop->Pending())
      loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    wxMilliSleep(2);
  }
}

namespace {

// A connection of its own: the server sends what it fakes to every client.
Display* TestDisplay()
{
  // Opened on the first call and kept until the process ends. A failed opening is kept too: later
  // calls return the same null.
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

}  // namespace

void MovePointerTo(const wxPoint& screen)
{
  Display* display = TestDisplay();
  ASSERT_NE(display, nullptr);
  // Screen -1 means the screen the pointer is on. The flush sends the request without waiting for
  // the server, so a caller must pump before the program has seen the move.
  XTestFakeMotionEvent(display, -1, screen.x, screen.y, CurrentTime);
  XFlush(display);
}

// Acts wherever the pointer is now, so MovePointerTo comes first. A press stays held until a
// second call with down false.
void PointerButton(unsigned button, bool down)
{
  Display* display = TestDisplay();
  ASSERT_NE(display, nullptr);
  XTestFakeButtonEvent(display, button, down ? True : False, CurrentTime);
  XFlush(display);
}

// Bypasses the X server, so the window needs no keyboard focus there. Only the press is queued,
// with no release.
void QueueKeyPress(unsigned keyval, unsigned modifiers)
{
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_NE(display, nullptr);
  GdkWindow* window = gtk_widget_get_window(Frame()->GetHandle());
  ASSERT_NE(window, nullptr);
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // The event owns a reference to its window, which gdk_event_free drops; without the extra one
  // here the frame's window would lose a reference it still needs.
  event->key.window = GDK_WINDOW(g_object_ref(window));
  // Stamped as the server stamps a key the user presses now.
  event->key.time = InputClockNow();
  event->key.state = modifiers;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // A keyval with no key in the current layout leaves the hardware code and group at zero, and
  // keys may stay null, which g_free accepts.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  // GDK queues a copy, so the event made here is still this function's to free.
  gdk_display_put_event(display, event);
  gdk_event_free(event);
}

// Each notch is a press and release of one wheel button, pumped separately. For example, -3 clicks
// button 5 three times and pumps for at least 40 + 3 * 30 + 40 = 170 ms; 0 only moves the pointer.
void TurnWheelAt(const wxPoint& screen, int notches)
{
  MovePointerTo(screen);
  Pump(40);
  const unsigned button = notches > 0 ? 4 : 5;  // the wheel's two directions
  for (int i = 0; i < std::abs(notches); ++i) {
    PointerButton(button, true);
    PointerButton(button, false);
    Pump(30);
  }
  Pump(40);
}

wxWindow* FindById(int id, wxWindow* parent)
{
  return wxWindow::FindWindowById(id, parent != nullptr ? parent : Frame());
}

std::vector<wxString> TabTitles(wxNotebook* notebook)
{
  std::vector<wxString> titles;
  for (size_t i = 0; i < notebook->GetPageCount(); ++i)
    titles.push_back(notebook->GetPageText(i));
  return titles;
}

// Reads the back buffer as it stands, without rendering first. The result holds three bytes per
// pixel with the bottom row first, so a 200 x 100 view gives 60000 values.
std::vector<unsigned char> ViewPixels(int v)
{
  vtkRenderWindow* window = Frame()->renderWindow[v];
  const int* size = window->GetSize();
  auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
  window->GetPixelData(0, 0, size[0] - 1, size[1] - 1, 0, pixels);
  return std::vector<unsigned char>(pixels->GetPointer(0), pixels->GetPointer(0) + pixels->GetNumberOfValues());
}

wxColour ViewCentreColour(int v)
{
  vtkRenderWindow* window = Frame()->renderWindow[v];
  // Through the view, so that the render window is bound to the view's own X window.
  Frame()->viewWindow[v]->Render();
  const int* size = window->GetSize();
  const int x = size[0] / 2, y = size[1] / 2;
  auto pixels = vtkSmartPointer<vtkUnsignedCharArray>::New();
  window->GetPixelData(x, y, x, y, 0, pixels);
  return wxColour(pixels->GetValue(0), pixels->GetValue(1), pixels->GetValue(2));
}

// Asks the X server what the window shows instead of asking VTK. Here y counts from the top. A
// colour that is not IsOk means there was nothing to read: no connection, no window, one that is
// not viewable, or a point outside it.
wxColour ScreenColour(vtkRenderWindow* window, int x, int y)
{
  Display* display = TestDisplay();
  if (display == nullptr || window == nullptr)
    return wxColour();
  // Requests on two connections have no order between them, so the program's own drawing must be
  // finished by the server before the test connection reads.
  if (auto* own = static_cast<Display*>(window->GetGenericDisplayId()))
    XSync(own, False);
  const auto id = reinterpret_cast<Window>(window->GetGenericWindowId());
  XWindowAttributes attributes;
  // XGetImage on an unmapped window or outside its bounds raises an X error, which by default ends
  // the process, hence the checks beforehand.
  if (id == 0 || !XGetWindowAttributes(display, id, &attributes) || attributes.map_state != IsViewable || x < 0 ||
      y < 0 || x >= attributes.width || y >= attributes.height)
    return wxColour();
  XImage* image = XGetImage(display, id, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr)
    return wxColour();
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  // Expects red, green and blue in the low 24 bits: 0xFF8000 gives 255, 128, 0.
  return wxColour((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255);
}

wxColour ScreenCentreColour(int v)
{
  vtkRenderWindow* window = Frame()->renderWindow[v];
  Frame()->viewWindow[v]->Render();
  const int* size = window->GetSize();
  // The row counts from the top here but from the bottom in ViewCentreColour. At height 100 this
  // reads row 50 from the top, the other row 49.
  return ScreenColour(window, size[0] / 2, size[1] / 2);
}

wxRect ViewServerRect(int v)
{
  Display* display = TestDisplay();
  if (display == nullptr || Frame()->viewWindow[v] == nullptr)
    return wxRect();
  const auto id = static_cast<Window>(Frame()->viewWindow[v]->GetHandleHack());
  // The toolkit's own moves and resizes first, then this connection's questions.
  gdk_display_flush(gdk_display_get_default());
  XSync(display, False);
  XWindowAttributes attributes;
  if (id == 0 || !XGetWindowAttributes(display, id, &attributes) || attributes.map_state != IsViewable)
    return wxRect();
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent window, so the corner is translated to
  // root coordinates to make the rectangle comparable with pointer positions.
  XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return wxRect(x, y, attributes.width, attributes.height);
}

MyFrame::ImageType::Pointer GreyVolume(unsigned nx, unsigned ny, unsigned nz,
                                       const std::function<float(unsigned, unsigned, unsigned)>& value)
{
  using Volume = MyFrame::ImageType;
  auto image = Volume::New();
  Volume::RegionType region;
  region.SetSize({{nx, ny, nz}});
  image->SetRegions(region);
  image->Allocate();
  for (unsigned z = 0; z < nz; ++z)
    for (unsigned y = 0; y < ny; ++y)
      for (unsigned x = 0; x < nx; ++x)
        image->SetPixel({{x, y, z}}, value(x, y, z));
  return image;
}

void ShowGreyVolume(MyFrame::ImageType::Pointer volume, int ms)
{
  MyFrame* f = Frame();
  f->image = volume;
  f->connector = std::make_unique<ImageConnector<MyFrame::ImageType>>();
  f->connector->SetInput(f->image);
  f->connector->Update();
  f->OpenImage(Rebuild::NewImage);
  f->Render();
  Pump(ms);
}

void ShowGreySeries(MyFrame::Image4DType::Pointer images, MyFrame::Mask4DType::Pointer masks, int ms)
{
  MyFrame* f = Frame();
  f->image4D = images;
  f->mask4D = masks;
  f->is4D = true;
  f->SetTimepoint(0, 0);
  f->currentTimepoint = 0;
  f->connector = std::make_unique<ImageConnector<MyFrame::ImageType>>();
  f->connector->SetInput(f->image);
  f->connector->Update();
  f->OpenImage(Rebuild::NewImage);
  // Without masks, mask4D is null and the mask steps are left out.
  if (masks) {
    f->SetTimepointMask(0);
    f->OpenImageMask();
  }
  Pump(ms);
}

// Returns whether the strip was already visible before this function forces it to show. Voxel
// values are the linear index modulo 600 across all frames: with 500 voxels a frame, frame 1
// starts at 500 and falls back to 0 after 100 voxels.
bool ShowRampSeriesWithTimeStrip(unsigned nx, unsigned ny, unsigned nz, unsigned frames)
{
  MyFrame* f = Frame();
  auto series = MyFrame::Image4DType::New();
  MyFrame::Image4DType::RegionType region;
  region.SetSize({{nx, ny, nz, frames}});
  series->SetRegions(region);
  series->Allocate();
  for (size_t i = 0; i < region.GetNumberOfPixels(); ++i)
    series->GetBufferPointer()[i] = static_cast<float>(i % 600);
  ShowGreySeries(series);
  // A thumb of 1 in a range of `frames` gives the positions 0 to frames - 1.
  f->timeScrollBar->SetScrollbar(0, 1, static_cast<int>(frames), 1);
  const bool stripShown = f->timeStrip->IsShown();
  f->timeStrip->Show(true);
  f->Layout();
  Pump(200);
  return stripShown;
}

void ShowColourVolume(MyFrame::RGBImageType::Pointer volume, int ms)
{
  MyFrame* f = Frame();
  f->imageRGB = volume;
  f->connectorRGB = std::make_unique<ImageConnector<MyFrame::RGBImageType>>();
  f->connectorRGB->SetInput(f->imageRGB);
  f->connectorRGB->Update();
  f->OpenImageRGB(Rebuild::NewViews | Rebuild::NewScrollBars | Rebuild::DropMask | Rebuild::DropSurfaces);
  f->Render();
  Pump(ms);
}

void ClearImageSet(std::initializer_list<int> fileMenuIds)
{
  MyFrame* f = Frame();
  f->RemoveAllActors();
  // The two current images become new empty objects, not null, while the mask and the series
  // pointers below are nulled.
  f->image = MyFrame::ImageType::New();
  f->imageRGB = MyFrame::RGBImageType::New();
  f->mask = nullptr;
  f->image4D = nullptr;
  f->imageRGB4D = nullptr;
  f->mask4D = nullptr;
  f->is4D = f->isRGB4D = false;
  f->maskTimepoint = -1;
  f->timepointMeshes.clear();
  f->connector.reset();
  f->connectorRGB.reset();
  f->connectorMask.reset();
  f->imageShown = f->colorImage = f->maskPresent = false;
  f->unsavedImage = f->unsavedMask = false;
  f->sourceGrid = f->seriesSourceGrid = SourceGrid();
  f->imageFrameOfReference.clear();
  f->timeStrip->Hide();
  for (int id : fileMenuIds)
    f->fileMenu->Enable(id, false);
  ShowRegionSize(*f);
  f->Render();
}

std::string SlowReaderProgram()
{
  // Resolved from the running executable, so the working directory does not matter. The helper
  // must lie in the same folder; its presence is not checked here.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "slow_reader").string();
}

namespace {

// Counts the paint events of one window, letting them paint as usual.
struct PaintCounter : wxEvtHandler {
  int paints = 0;
  void OnPaint(wxPaintEvent& event)
  {
    ++paints;
    event.Skip();
  }
};

}  // namespace

// The command runs on this thread, so the timer can look only while the command itself dispatches
// events. The button is pressed only after the output pane has repainted during the read, which
// shows that the window stays alive. If no such repaint comes, the read runs to its end and
// cancelled is not set.
SlowReadWatch CancelSlowRead(const std::function<void()>& command, const std::function<void()>& atCancel)
{
  MyFrame* frame = Frame();
  SlowReadWatch watch;
  PaintCounter counter;
  frame->outputPane->Bind(wxEVT_PAINT, &PaintCounter::OnPaint, &counter);
  // -1 means no enabled button seen yet; 0 is a valid paint count. The first look that finds one
  // notes the count and asks for a repaint, so the press comes at the second look, about 200 ms
  // in, at the earliest.
  int paintsAtShow = -1;
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    wxWindow* cancel = wxWindow::FindWindowByName("cancelRead", frame->statusBar);
    if (cancel == nullptr || !cancel->IsEnabled())
      return;
    // The pressed button goes with its read: one seen later belongs to another read.
    if (watch.cancelled) {
      watch.shownAgain = true;
      return;
    }
    if (paintsAtShow < 0) {
      paintsAtShow = counter.paints;
      frame->outputPane->Refresh();
      return;
    }
    if (counter.paints <= paintsAtShow)
      return;
    if (atCancel)
      atCancel();
    watch.cancelled = true;
    wxCommandEvent press(wxEVT_BUTTON, cancel->GetId());
    press.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(press);
  });
  look.Start(100);
  command();
  // The timer and the binding refer to locals of this function, so both end before it returns.
  look.Stop();
  frame->outputPane->Unbind(wxEVT_PAINT, &PaintCounter::OnPaint, &counter);
  return watch;
}

// Maps each path relative to the folder to the file's bytes, so two snapshots can be compared with
// ==.
std::map<std::string, std::string> FolderContents(const std::string& folder)
{
  namespace fs = std::filesystem;
  std::map<std::string, std::string> contents;
  std::error_code missing;
  // Errors go to `missing` instead of being thrown: a folder that does not exist gives an empty
  // map, and an error on the way ends the walk with what was gathered.
  for (fs::recursive_directory_iterator entry(folder, missing), end; !missing && entry != end;
       entry.increment(missing)) {
    std::string& held = contents[fs::relative(entry->path(), folder).string()];
    if (entry->is_directory()) {
      held = "a folder";
      continue;
    }
    std::ifstream in(entry->path(), std::ios::binary);
    held.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return contents;
}

}  // namespace gui

namespace {

// Runs the GUI tests inside the toolkit's event loop, so that they see the
// program as a user does.
class HarnessApp {
public:
  int Run(int argc, char** argv)
  {
    // Must precede wxEntryStart, since GTK picks its backend when it initialises, and the faked
    // input and window ids here need X11.
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
    g_log_set_writer_func(SwallowGtkWarnings, nullptr, nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    // The application gets only the program name, so test options never reach its own command
    // line.
    char* appArgv[] = {argv[0], nullptr};
    int appArgc = 1;
    if (!wxEntryStart(appArgc, appArgv))
      return 2;
    // An active loop, so that Pump dispatches paint, size and timer events as the real main loop does.
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    if (!wxTheApp->CallOnInit())
      return 3;
    gui::Pump(300);
    const int result = RUN_ALL_TESTS();
    // A forced close cannot be vetoed, so a prompt cannot keep the frame open. The pump after it
    // lets the deferred destruction happen before OnExit.
    if (MyFrame* frame = gui::Frame())
      frame->Close(true);
    gui::Pump(100);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
  }
};

}  // namespace

int main(int argc, char** argv)
{
  HarnessApp app;
  return app.Run(argc, argv);
}
