#pragma once
// The benchmarks' view of their own resident memory, from /proc/self/status,
// and of the bytes a process read.
#include <cstdlib>
#include <fstream>
#include <string>

// A "Vm…" line of /proc/self/status in KiB ("VmRSS" present, "VmHWM" peak); 0 when absent.
inline long ProcStatusKiB(const char* key)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0)
      return std::atol(line.c_str() + prefix.size());
  return 0;
}

// Lets the kernel's peak resident size (VmHWM) start again from the current size.
inline void ResetPeakResident()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

// A counter of /proc/PID/io of a process ("rchar": the bytes it read through
// read calls, from files or otherwise); -1 when it cannot be read.
inline long long ProcIoBytes(long pid, const char* key)
{
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  const std::string wanted = std::string(key) + ":";
  std::string word;
  long long value = -1;
  while (io >> word >> value)
    if (word == wanted)
      return value;
  return -1;
}
