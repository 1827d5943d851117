#pragma once
// The machine's memory: how much it has and how much the system can still
// give, read once here for every part of the program that sizes its work by it.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

// The value in kB of the line of /proc/meminfo text that starts, at its very
// first character, with `key` and a colon ("MemTotal", "MemAvailable",
// "SwapFree"); 0 without such a line or when its number cannot be read.
inline long MeminfoKilobytes(const std::string& meminfoText, const std::string& key)
{
  std::istringstream lines(meminfoText);
  const std::string head = key + ":";
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, head.size(), head) != 0)
      continue;
    long value = 0;
    if (std::sscanf(line.c_str() + head.size(), " %ld kB", &value) != 1 || value < 0)
      return 0;
    return value;
  }
  return 0;
}

// The whole text of a file of /proc (whose size reads as 0); empty when it
// cannot be read.
inline std::string ProcFileText(const std::string& path)
{
  std::ifstream in(path);
  if (!in)
    return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// While this is set, AvailableMemoryBytes says what it returns instead of
// what the system says; tests stand in for a machine short of memory with it.
inline std::function<std::uint64_t()>& AvailableMemoryStandIn()
{
  static std::function<std::uint64_t()> standIn;
  return standIn;
}

// The memory the system can still give (its available memory and free swap),
// in bytes; 0 when that cannot be told.
inline std::uint64_t AvailableMemoryBytes()
{
  if (AvailableMemoryStandIn())
    return AvailableMemoryStandIn()();
  const std::string meminfo = ProcFileText("/proc/meminfo");
  const long available = MeminfoKilobytes(meminfo, "MemAvailable");
  if (available <= 0)
    return 0;
  return (static_cast<std::uint64_t>(available) + static_cast<std::uint64_t>(MeminfoKilobytes(meminfo, "SwapFree"))) *
         1024;
}

// The machine's physical memory in bytes; the largest count when it cannot
// be told, so that nothing is refused for want of knowing.
inline std::uint64_t PhysicalMemoryBytes()
{
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0)
    return UINT64_MAX;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// The memory this process holds in physical pages now, in bytes; 0 when it
// cannot be told.
inline std::uint64_t ResidentMemoryBytes()
{
  return static_cast<std::uint64_t>(MeminfoKilobytes(ProcFileText("/proc/self/status"), "VmRSS")) * 1024;
}
