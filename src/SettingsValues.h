#pragma once
// Settings live as the text their controls show; these turn the text of a
// control into the number a tool works with. They read exactly as
// ReadDecimal and ReadInteger (TextNumbers.h) do: the leading number in the
// C locale, whatever locale the toolkit installed, and 0 for text that does
// not begin with a number.

#include <wx/string.h>

double SettingDecimal(const wxString& text);
// Base 10: "2.5" reads as 2; values beyond the range of long are limited to it.
long SettingWhole(const wxString& text);
