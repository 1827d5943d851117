/*
 * Collects HTTP replies in memory under a cap and supplies polygon, text, random-number and angle
 * helpers. Both receive callbacks go through AppendLimited and differ in the limit they pass. The
 * helpers keep no state of their own, but random draws on the C library's shared generator.
 */
#include "Utils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace
{

std::size_t AppendLimited(void* contents, std::size_t size, std::size_t nmemb, void* userp,
                          std::size_t limit)
{
  auto* target = static_cast<std::string*>(userp);
  if (target == nullptr || contents == nullptr)
    return 0;
  // Dividing first keeps size * nmemb from wrapping round to a small count; size is tested for
  // zero so that the division is defined.
  if (size != 0 && nmemb > std::numeric_limits<std::size_t>::max() / size)
    return 0;
  const std::size_t count = size * nmemb;
  // The first test keeps the subtraction from wrapping below zero. With limit 10 and 8 bytes held,
  // a chunk of 3 exceeds the 2 left and is refused whole, leaving the string as it was.
  if (target->size() > limit || count > limit - target->size())
    return 0;
  // No exception may pass back through the library's C frames.
  try {
    target->append(static_cast<const char*>(contents), count);
  } catch (const std::exception&) {
    return 0;
  }
  return count;
}

} // namespace

std::size_t WriteCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp)
{
  return AppendLimited(contents, size, nmemb, userp, kHttpBodyLimitBytes);
}

std::size_t HeaderCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp)
{
  return AppendLimited(contents, size, nmemb, userp, kHttpHeaderLimitBytes);
}

int pnpoly(int nvert, const std::vector<float>& vertx, const std::vector<float>& verty,
           float testx, float testy)
{
  if (nvert <= 0)
    return 0;
  bool inside = false;
  for (int i = 0, j = nvert - 1; i < nvert; j = i++) {
    const float yi = verty.at(i);
    const float yj = verty.at(j);
    // True when the edge's ends lie on different sides of the test height. Level edges drop out
    // here, so yj - yi is not zero in the division below.
    if ((yi > testy) != (yj > testy)) {
      const float xi = vertx.at(i);
      const float xj = vertx.at(j);
      const float crossing = (xj - xi) * (testy - yi) / (yj - yi) + xi;
      if (crossing > testx)
        inside = !inside;
    }
  }
  return inside ? 1 : 0;
}

std::string fix(float value, int)
{
  const double wide = value;
  const int length = std::snprintf(nullptr, 0, "%f", wide);
  if (length <= 0)
    return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(&text[0], text.size(), "%f", wide);
  text.resize(static_cast<std::size_t>(length));

  // Infinity and not-a-number print without a point and are returned whole.
  const std::size_t point = text.find('.');
  if (point == std::string::npos)
    return text;
  const std::size_t lastSignificant = text.find_last_not_of("0.");
  // 100 prints as "100.000000": its last significant digit is at 0, and the maximum with the point
  // at 3 keeps "100". For 0 nothing is significant, so the text is cut at the point.
  const std::size_t keep =
      lastSignificant == std::string::npos ? point : std::max(point, lastSignificant + 1);
  return text.substr(0, keep);
}

std::string join(const std::vector<std::string>& items, const std::string& separator)
{
  std::string result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      result += separator;
    result += items[i];
  }
  return result;
}

std::string removeSpaces(const std::string& text)
{
  std::string result = text;
  result.erase(std::remove(result.begin(), result.end(), ' '), result.end());
  return result;
}

std::string ConvertToDoubleBackslashes(const std::string& text)
{
  std::string result;
  result.reserve(text.size());
  for (const char c : text) {
    result += c;
    if (c == '\\')
      result += '\\';
  }
  return result;
}

float random(float low, float high)
{
  // With low equal to high the divisor becomes infinite, the quotient 0 and the result low, so
  // random(2, 2) gives 2.
  const float value = static_cast<float>(std::rand()) / (2147483648.0f / (high - low)) + low;
  // In single precision the largest rand() values round up to high itself.
  if (high > low && value >= high)
    return std::nextafter(high, low);
  return value;
}

double radians(double degreesValue)
{
  return degreesValue * 3.141592653589793 / 180.0;
}

double degrees(double radiansValue)
{
  return radiansValue * 180.0 / 3.141592653589793;
}
