#include "GLibFilter.h"
#include "Vexalo.h"

#include <cstdlib>

int main(int argc, char** argv)
{
  // The view bridge needs X11 windows, whatever session the program starts in.
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");
  g_log_set_writer_func(SwallowGtkWarnings, nullptr, nullptr);
  // The application object lives in the library; name its factory here so the linker keeps it.
  wxApp::SetInitializerFunction(wxCreateApp);
  return wxEntry(argc, argv);
}
