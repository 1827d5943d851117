// The clock of the toolkit's input events, apart from the rest of the window
// code: the X headers it needs define names that clash with the toolkit's.
#include "CommandGateWindow.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib.h>

#include <atomic>
#include <thread>

std::uint32_t InputClockNow()
{
  // The display is only spoken to from the window's thread (the first to
  // ask); another thread gets the time last read there.
  static const std::thread::id windowThread = std::this_thread::get_id();
  static std::atomic<std::uint32_t> lastRead{0};
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && std::this_thread::get_id() != windowThread)
    return lastRead.load();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    // The server stamps its events with its own clock; it is read through a
    // property change on a window of its own, never shown, that listens for it.
    static GdkWindow* const listener = [] {
      GdkWindowAttr attributes{};
      attributes.window_type = GDK_WINDOW_TOPLEVEL;
      attributes.wclass = GDK_INPUT_OUTPUT;
      attributes.width = attributes.height = 1;
      attributes.event_mask = GDK_PROPERTY_CHANGE_MASK;
      attributes.override_redirect = TRUE;
      return gdk_window_new(nullptr, &attributes, GDK_WA_NOREDIR);
    }();
    if (listener != nullptr)
      return lastRead = gdk_x11_get_server_time(listener);
  }
  // Other displays stamp their events with the monotonic clock.
  return static_cast<std::uint32_t>(g_get_monotonic_time() / 1000);
}
