/*
 * Converts a control's wxString to UTF-8 and hands it to the shared number readers.
 */
#include "SettingsValues.h"

#include "TextNumbers.h"

double SettingDecimal(const wxString& text)
{
  return ReadDecimal(text.utf8_string());
}

long SettingWhole(const wxString& text)
{
  return ReadInteger(text.utf8_string());
}
