#pragma once
#include <glib.h>

// GLib structured-log writer: drops records of level critical, warning, message
// and info from every log domain and passes errors and debug records on to
// GLib's default writer. Installed once, by main.
GLogWriterOutput SwallowGtkWarnings(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer userData);
