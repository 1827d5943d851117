/*
 * Reports records of the dropped levels as handled, so GLib treats them as written, and forwards
 * the rest unchanged.
 */
#include "GLibFilter.h"

GLogWriterOutput SwallowGtkWarnings(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer userData)
{
  constexpr int kDropped = G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO;
  if ((level & kDropped) != 0)
    return G_LOG_WRITER_HANDLED;
  return g_log_writer_default(level, fields, count, userData);
}
