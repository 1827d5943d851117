/*
 * Turns settings into "KEY=value" text and back, and stores that text on disk. Reading splits the
 * text into trimmed, unescaped key and value pairs, which the conversion helpers then turn into
 * numbers, switches or colour components. Writing goes the other way: values are escaped so that
 * each setting stays on one line, and the finished text replaces the old file through a temporary
 * one. The list of defaults fixes both the keys and their order, and the test for stored view keys
 * relies on that order. The location test is separate from the write, so a caller has to run it
 * first.
 */
#include "Configuration.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Order matters twice: the file is written in it, and IsStoredViewKey takes a run of neighbours
// from it. Values are in the textual form used in the file.
const std::vector<ConfigLine>& ConfigurationDefaults()
{
  static const std::vector<ConfigLine> defaults = {
      {"USE_PATTERN", "0"},
      {"PATTERN_FILE", ""},
      {"WORKING_FOLDER", ""},
      {"MONAI_URL", ""},
      {"PIXEL_SIZE_X", "2.24"},
      {"PIXEL_SIZE_Y", "2.24"},
      {"OUTPUT_PIXEL_SIZE_X", "8"},
      {"OUTPUT_PIXEL_SIZE_Y", "8"},
      {"OUTPUT_PIXEL_SIZE_Z", "8"},
      {"BACKGROUND_RED", "245"},
      {"BACKGROUND_GREEN", "245"},
      {"BACKGROUND_BLUE", "245"},
      {"OUTLINE_RED", "0"},
      {"OUTLINE_GREEN", "0"},
      {"OUTLINE_BLUE", "0"},
      {"VIEW_UP_X", "0"},
      {"VIEW_UP_Y", "0"},
      {"VIEW_UP_Z", "0"},
      {"POS_X", "0"},
      {"POS_Y", "0"},
      {"POS_Z", "0"},
      {"FOCUS_X", "0"},
      {"FOCUS_Y", "0"},
      {"FOCUS_Z", "0"},
      {"TOP_LEFT_POS_X", "0"},
      {"TOP_LEFT_POS_Y", "0"},
      {"TOP_LEFT_POS_Z", "0"},
      {"TOP_RIGHT_POS_X", "0"},
      {"TOP_RIGHT_POS_Y", "0"},
      {"TOP_RIGHT_POS_Z", "0"},
      {"BOTTOM_LEFT_POS_X", "0"},
      {"BOTTOM_LEFT_POS_Y", "0"},
      {"BOTTOM_LEFT_POS_Z", "0"},
      {"TOP_LEFT_SCALE", "0"},
      {"TOP_RIGHT_SCALE", "0"},
      {"BOTTOM_LEFT_SCALE", "0"},
      {"TOP_LEFT_THUMB", "0"},
      {"TOP_RIGHT_THUMB", "0"},
      {"BOTTOM_LEFT_THUMB", "0"},
      {"DARK_OR_BRIGHT_FIELD", "0"},
      {"COLOR_TO_GREY_VECTOR_R", "0.2126"},
      {"COLOR_TO_GREY_VECTOR_G", "0.7152"},
      {"COLOR_TO_GREY_VECTOR_B", "0.0722"},
      {"SHOWING_AXIS", "0"},
      {"TAB_PROCESS", "1"},
      {"TAB_SEGMENT", "1"},
      {"TAB_TILING", "0"},
      {"TAB_REGISTER", "0"},
      {"TAB_VIEW", "1"},
      {"TAB_MEASURE", "0"},
      {"TAB_INFO", "1"},
      {"TAB_AI", "1"},
      {"TAB_OUTPUT", "1"},
      {"SHOW_IMAGE_DATA_TRANSFER_WARNING", "1"},
      {"SELECTION_TOP", "0"},
      {"SELECTION_BOTTOM", "0"},
      {"LAST_FILE_EXTENSION", "vtk"},
  };
  return defaults;
}

// A key belongs to the stored view by its position, from VIEW_UP_X to BOTTOM_LEFT_THUMB inclusive.
// A default inserted between those two becomes a view key without any change here.
bool IsStoredViewKey(const std::string& key)
{
  const auto& keys = ConfigurationDefaults();
  auto first = std::find_if(keys.begin(), keys.end(), [](const ConfigLine& l) { return l.key == "VIEW_UP_X"; });
  auto last = std::find_if(keys.begin(), keys.end(), [](const ConfigLine& l) { return l.key == "BOTTOM_LEFT_THUMB"; });
  // The end is one past the last view key. Both border keys must stay in the defaults, and in this
  // order, for the range to be valid.
  return std::any_of(first, last + 1, [&](const ConfigLine& l) { return l.key == key; });
}

namespace {

bool IsBlank(char c)
{
  // The newline is absent because std::getline has already removed it. The carriage return is
  // included so that files with CRLF line ends read the same.
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trim(const std::string& s)
{
  size_t begin = 0, end = s.size();
  while (begin < end && IsBlank(s[begin]))
    ++begin;
  // Stops at begin, so a string of blanks gives an empty result.
  while (end > begin && IsBlank(s[end - 1]))
    --end;
  return s.substr(begin, end - begin);
}

int HexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace

// The first '=' separates, so a value may contain more of them: "A=b=c" gives "b=c". Trimming
// comes before unescaping; in the other order the spaces restored from "\x20" at either end would
// be lost.
ConfigLine ParseConfigLine(const std::string& rawLine)
{
  const std::string line = Trim(rawLine);
  const size_t eq = line.find('=');
  // A line without '=' supplies its whole text as both key and value.
  if (eq == std::string::npos)
    return {line, UnescapeConfigValue(line)};
  return {Trim(line.substr(0, eq)), UnescapeConfigValue(Trim(line.substr(eq + 1)))};
}

// Keeps the order of the lines and any repeated keys; blank lines are dropped.
std::vector<ConfigLine> ParseConfiguration(const std::string& text)
{
  std::vector<ConfigLine> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (Trim(line).empty())
      continue;
    lines.push_back(ParseConfigLine(line));
  }
  return lines;
}

std::string EscapeConfigValue(const std::string& value)
{
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // Unsigned, so that UTF-8 bytes above 0x7F do not compare as negative control characters below
    // and are copied unchanged.
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // A space at either end would be trimmed away when the line is read back.
    if (c == ' ' && (i == 0 || i + 1 == value.size())) {
      out += "\\x20";
      continue;
    }
    switch (c) {
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      // Other control characters become two hex digits: byte 0x0B is written as \x0B, from 0x0B >>
      // 4 = 0 and 0x0B & 0xF = 11.
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out;
}

// Reverses EscapeConfigValue. A backslash that starts no known escape is copied as it is, so
// "C:\data" stays unchanged, and so does a backslash at the end.
std::string UnescapeConfigValue(const std::string& value)
{
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == '\\' || next == 'n' || next == 'r' || next == 't') {
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
        ++i;
        continue;
      }
      // Both digits must be present and valid, otherwise the text stays literal, as with "\x4".
      // For "\x20" the result is 2 * 16 + 0 = 32, a space.
      if (next == 'x' && i + 3 < value.size() && HexDigit(value[i + 2]) >= 0 && HexDigit(value[i + 3]) >= 0) {
        out += static_cast<char>(HexDigit(value[i + 2]) * 16 + HexDigit(value[i + 3]));
        i += 3;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

std::string FormatConfiguration(const std::vector<ConfigLine>& lines)
{
  std::string text;
  // Keys are written without escaping, so they must contain no '=' and no line break.
  for (const ConfigLine& line : lines)
    text += line.key + "=" + EscapeConfigValue(line.value) + "\n";
  return text;
}

// Reads a leading number and ignores what follows: "12abc" gives 12 and "2.9" gives 2. Empty text,
// text without digits at the start and numbers outside int give nothing.
std::optional<int> ConfigInt(const std::string& value)
{
  const char* begin = value.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
  // number.
  errno = 0;
  const long number = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || number < INT_MIN || number > INT_MAX)
    return std::nullopt;
  return static_cast<int>(number);
}

std::optional<double> ConfigFloat(const std::string& value)
{
  // A stream in the classic locale: the decimal point is '.', whatever the user's locale.
  std::istringstream in(value);
  in.imbue(std::locale::classic());
  // Parsed in single precision, so "1e39" is too large and gives nothing. Text after the number is
  // ignored: "2,5" gives 2.
  float number = 0.0f;
  in >> number;
  if (in.fail() || !std::isfinite(number))
    return std::nullopt;
  return static_cast<double>(number);
}

std::optional<bool> ConfigSwitch(const std::string& value)
{
  if (value == "1")
    return true;
  if (value == "0")
    return false;
  return std::nullopt;
}

// Unlike ConfigInt it has no failure result: text without a number gives 0, and numbers too large
// or too small are clamped to the int range. The caller checks the page range.
int ConfigSelection(const std::string& value)
{
  const long number = std::strtol(value.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

// Keeps the low eight bits: 300 gives 44 and -1 gives 255.
unsigned char ConfigColourComponent(int value)
{
  return static_cast<unsigned char>(static_cast<unsigned int>(value) & 0xFFu);
}

std::string FormatConfigNumber(int value)
{
  return std::to_string(value);
}

std::string FormatConfigNumber(double value)
{
  std::ostringstream out;
  out.imbue(std::locale::classic());
  // Default stream formatting gives six significant digits, which hides single-precision noise:
  // 0.1 read as a float is written as 0.1 again.
  out << value;
  return out.str();
}

bool IsHttpUrl(const std::string& url)
{
  auto startsWith = [&](const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (url.size() <= n)
      return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i])
        return false;
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

// Drops the query, the fragment and any user part before the host. Text without "://" is returned
// unchanged.
std::string StripUrlSecrets(const std::string& url)
{
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos)
    return url;
  const size_t hostStart = scheme + 3;
  size_t cut = url.find_first_of("?#", hostStart);
  std::string kept = url.substr(0, cut);
  const size_t authorityEnd = kept.find('/', hostStart);
  const size_t at = kept.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
  if (at != std::string::npos && at >= hostStart && (authorityEnd == std::string::npos || at < authorityEnd))
    kept.erase(hostStart, at + 1 - hostStart);
  return kept;
}

namespace {

// "init.ini" gives ".", "/init.ini" gives "/" and "/a/b/init.ini" gives "/a/b".
std::string FolderOf(const std::string& filePath)
{
  const size_t slash = filePath.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return filePath.substr(0, slash);
}

// Others may read but not write: mode 0644 passes, 0664 does not. The owner must be the effective
// user.
bool IsPrivate(const struct stat& st)
{
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool MakeFolders(const std::string& folder, std::string& error)
{
  std::string path;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash, so "/a/b" creates "/a" and then "/a/b".
    pos = folder.find('/', pos + 1);
    path = folder.substr(0, pos);
    if (path.empty())
      continue;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create the folder " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  // EEXIST is also reported when a plain file has the name, so the final path is checked to be a
  // folder.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = folder + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace

// A folder or file that does not exist passes, which lets the first write create it. The reason is
// filled in only on refusal.
bool IsPrivateConfigLocation(const std::string& filePath, std::string& reason)
{
  const std::string folder = FolderOf(filePath);
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      reason = folder + " is not a folder";
      return false;
    }
    if (!IsPrivate(st)) {
      reason = "the folder " + folder + " belongs to another user or others may write to it";
      return false;
    }
  }
  if (stat(filePath.c_str(), &st) == 0 && !IsPrivate(st)) {
    reason = "the file " + filePath + " belongs to another user or others may write to it";
    return false;
  }
  return true;
}

bool WriteConfigurationFile(const std::string& filePath, const std::string& text, std::string& error)
{
  if (filePath.empty()) {
    error = "no configuration folder";
    return false;
  }
  if (!MakeFolders(FolderOf(filePath), error))
    return false;

  // Placed beside the target because rename works only within one file system. mkstemp replaces
  // the X characters in this string, which then holds the real name.
  std::string temporary = filePath + ".XXXXXX";
  const int fd = mkstemp(temporary.data());  // created with mode 0600
  if (fd < 0) {
    error = "cannot create a file in " + FolderOf(filePath) + ": " + std::strerror(errno);
    return false;
  }
  int failure = 0;  // errno of the first step that failed
  size_t written = 0;
  // write may accept only part of the text, so it continues from the bytes already taken; an
  // interrupted call is repeated.
  while (failure == 0 && written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno != EINTR)
      failure = errno;
    else if (n > 0)
      written += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that the final name does not come to refer to data that is not
  // yet on disk.
  if (failure == 0 && fsync(fd) != 0)
    failure = errno;
  // Closed even after a failure, while an earlier error number is preserved.
  if (close(fd) != 0 && failure == 0)
    failure = errno;
  // Replaces an existing file in one step; until then the old settings stay intact. The new file
  // has the temporary one's mode, not the old file's.
  if (failure == 0 && rename(temporary.c_str(), filePath.c_str()) != 0)
    failure = errno;
  if (failure != 0) {
    error = "cannot write " + filePath + ": " + std::strerror(failure);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
