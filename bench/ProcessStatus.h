#pragma once
// The benchmarks' view of their own resident memory, from /proc/self/status.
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
