#pragma once
// Numbers typed into text fields and table cells, read the way the C library
// reads them in the "C" locale: the longest leading number counts, the rest of
// the text is ignored, and a text without a leading number reads as 0. No
// value is range-checked here; callers that index with it must.

#include <string>

double ReadDecimal(const std::string& text);
// The same, also telling how many characters the number took (0 when the text has none).
double ReadDecimal(const std::string& text, size_t& used);
// Base 10; a value beyond the range of long is clamped as strtol does.
long ReadInteger(const std::string& text);

// The shortest text that ReadDecimal reads back as exactly `value` ("0.5",
// "0.1234567", "1e-05"); "nan" or "inf" for values that are not finite. With
// `single`, a value that is a 32-bit float gets the shortest text that comes
// back as that float once narrowed ("0.1" for the float nearest 0.1).
std::string ExactDecimalText(double value, bool single = false);

// The value of a field that was given ExactDecimalText(shown, true): `shown`
// itself while the text reads as that text does (the field left as it was
// written, or the same number typed again), so that a command run on it
// leaves the value exactly as it is; otherwise the number the text reads as.
double ReadShownDecimal(const std::string& text, double shown);
