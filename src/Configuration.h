#pragma once
// The per-user settings file "init.ini": one "KEY=value" line per setting.
// Pure text and file handling; what each key means lives with the main window.

#include <optional>
#include <string>
#include <vector>

struct ConfigLine {
  std::string key;
  std::string value;
};

// Every key in the order it is written, with the value it has before any file.
const std::vector<ConfigLine>& ConfigurationDefaults();

// The stored-view keys, from "VIEW_UP_X" to "BOTTOM_LEFT_THUMB".
bool IsStoredViewKey(const std::string& key);

// Splits a line at its first '='; a line without one is key and value at once.
// A trailing carriage return and blanks around key and value are ignored;
// the value is unescaped.
ConfigLine ParseConfigLine(const std::string& line);

// All lines of a file's text, blank lines left out.
std::vector<ConfigLine> ParseConfiguration(const std::string& text);

// Key, '=', escaped value and a line feed for each line.
std::string FormatConfiguration(const std::vector<ConfigLine>& lines);

// Backslash, line feed, carriage return, tab and the other control characters
// are written as escapes, so a value never adds a line.
std::string EscapeConfigValue(const std::string& value);
std::string UnescapeConfigValue(const std::string& value);

// Number conversions of the values; nullopt when the value does not parse.
std::optional<int> ConfigInt(const std::string& value);      // sign and trailing text allowed
std::optional<double> ConfigFloat(const std::string& value);  // single precision, finite only
std::optional<bool> ConfigSwitch(const std::string& value);   // exactly "1" or "0"
int ConfigSelection(const std::string& value);               // never fails: no number gives 0
unsigned char ConfigColourComponent(int value);               // the low eight bits

// Integers in decimal, floating-point values with at most 6 significant digits.
std::string FormatConfigNumber(int value);
std::string FormatConfigNumber(double value);

// A server address is kept only as an http or https URL, and is stored
// without user name, password, query or fragment.
bool IsHttpUrl(const std::string& url);
std::string StripUrlSecrets(const std::string& url);

// Whether the folder and the file in it (when present) belong to this user and
// are not writable by others; reason says why not.
bool IsPrivateConfigLocation(const std::string& filePath, std::string& reason);

// Writes the text to a temporary file beside filePath and renames it over the
// old file (mode 0600); the folder is created with its parents (mode 0700).
bool WriteConfigurationFile(const std::string& filePath, const std::string& text, std::string& error);
