#include "TextNumbers.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {
// The decimal point must be "." whatever locale the toolkit has installed.
locale_t CLocale()
{
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}
}  // namespace

double ReadDecimal(const std::string& text)
{
  return strtod_l(text.c_str(), nullptr, CLocale());
}

double ReadDecimal(const std::string& text, size_t& used)
{
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, CLocale());
  used = static_cast<size_t>(end - text.c_str());
  return value;
}

long ReadInteger(const std::string& text)
{
  return strtol_l(text.c_str(), nullptr, 10, CLocale());
}

std::string ExactDecimalText(double value, bool single)
{
  // to_chars without a precision gives the shortest form that round-trips, and
  // never depends on the locale.
  char text[32];
  const float narrow = static_cast<float>(value);
  const auto result = single && static_cast<double>(narrow) == value
                          ? std::to_chars(text, text + sizeof text, narrow)
                          : std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

double ReadShownDecimal(const std::string& text, double shown)
{
  const double typed = ReadDecimal(text);
  return typed == ReadDecimal(ExactDecimalText(shown, true)) ? shown : typed;
}
