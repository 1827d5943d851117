/*
 * Turns an HTML report into CSV text in one pass. The report is cut at its line breaks, and each
 * piece loses its tags and outer blanks before it is split into name, value and unit, which are
 * quoted where needed.
 */
#include "MeasureCsv.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

std::string Lower(std::string text)
{
  // The unsigned char matters: std::tolower is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The text of one line without its tags; a superscript keeps its text after "^".
std::string PlainText(const std::string& line)
{
  std::string out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] != '<') {
      out += line[i++];
      continue;
    }
    const size_t end = line.find('>', i);
    // An unclosed "<" drops the rest of the line.
    if (end == std::string::npos)
      break;
    if (Lower(line.substr(i, end - i + 1)) == "<sup>")
      out += '^';
    i = end + 1;
  }
  return out;
}

std::string Trimmed(const std::string& text)
{
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Field(const std::string& text)
{
  if (text.find_first_of(",\"\n") == std::string::npos)
    return text;
  std::string quoted = "\"";
  // Inner quotes are doubled: a"b becomes "a""b".
  for (char c : text)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

std::string ReportAsCsv(const std::string& html)
{
  std::string csv = "Measure,Value,Unit\n";
  // Lowercasing byte by byte keeps the length, so positions found here also hold in html.
  const std::string lower = Lower(html);
  for (size_t start = 0; start <= html.size();) {
    size_t end = lower.find("<br>", start);
    if (end == std::string::npos)
      end = html.size();
    const std::string line = Trimmed(PlainText(html.substr(start, end - start)));
    start = end + 4;
    // Splitting at the last ": " lets a name contain one; trimming has already reduced "Name: " to
    // "Name:", so a line without a value is skipped.
    const size_t colon = line.rfind(": ");
    if (colon == std::string::npos)
      continue;
    const std::string rest = Trimmed(line.substr(colon + 2));
    // "12.5 mm^3" splits into 12.5 and mm^3.
    const size_t blank = rest.find(' ');
    const std::string value = rest.substr(0, blank);
    const std::string unit = blank == std::string::npos ? std::string() : Trimmed(rest.substr(blank + 1));
    csv += Field(Trimmed(line.substr(0, colon))) + "," + Field(value) + "," + Field(unit) + "\n";
  }
  return csv;
}
