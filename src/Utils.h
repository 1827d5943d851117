#pragma once
// Small shared routines: the HTTP receive callbacks, the point-in-polygon
// test, compact number text and a few string and angle helpers.

#include <cstddef>
#include <string>
#include <vector>

// Most bytes a reply body or a reply's headers may add up to. A server (its
// address is typed by the user) must not be able to fill the memory; callers
// should also give the transfer CURLOPT_MAXFILESIZE_LARGE = kHttpBodyLimitBytes.
constexpr std::size_t kHttpBodyLimitBytes = std::size_t(1) << 30;   // 1 GiB
// Enough for any JSON or speech reply; only label volumes and value lists need more.
constexpr std::size_t kHttpReplyLimitBytes = std::size_t(64) << 20;  // 64 MiB
constexpr std::size_t kHttpHeaderLimitBytes = std::size_t(1) << 20; // 1 MiB

// libcurl receive callbacks; userp is the std::string that collects the data.
// Each appends size x count bytes and returns that count; a chunk that would
// take the string past its limit, or that cannot be stored for want of memory,
// is refused with a count of 0, which ends the transfer with a write error.
std::size_t WriteCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp);
std::size_t HeaderCallback(void* contents, std::size_t size, std::size_t nmemb, void* userp);

// Even-odd crossing test of the point (testx, testy) against the polygon of
// the first nvert vertices (closed implicitly): 1 inside, 0 outside. A point
// on a left or bottom edge counts as inside, on a right or top edge as
// outside. Throws std::out_of_range when nvert exceeds either list.
int pnpoly(int nvert, const std::vector<float>& vertx, const std::vector<float>& verty,
           float testx, float testy);

// The value in fixed notation with six decimals, trailing zeros and a bare
// decimal point cut off: 2.5 -> "2.5", 3 -> "3", 1e-7 -> "0". The second
// argument is not used.
std::string fix(float value, int digits);

std::string join(const std::vector<std::string>& items, const std::string& separator);
// Removes the blanks (0x20) only; tabs and other white space stay.
std::string removeSpaces(const std::string& text);
std::string ConvertToDoubleBackslashes(const std::string& text);

// Pseudo-random value in [low, high) from the C library generator.
float random(float low, float high);
double radians(double degreesValue);
double degrees(double radiansValue);
