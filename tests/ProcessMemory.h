#pragma once
// The resident memory of a process as the system counts it, for the tests
// that a read stays within what it may take: the peak is set back to the
// present size, the work runs, and the peak then tells the most it held.
#include <fstream>
#include <string>

namespace process_memory {

// "self" or a process id.
inline std::string Proc(long pid)
{
  return pid < 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
}

// Sets the peak resident size of the process (this one for -1) back to its present size.
inline void ResetPeak(long pid = -1)
{
  std::ofstream(Proc(pid) + "/clear_refs") << "5";
}

// The process's "VmHWM" (peak) or "VmRSS" (present) size in bytes; -1 when it cannot be read.
inline long long Resident(const char* key, long pid = -1)
{
  std::ifstream status(Proc(pid) + "/status");
  const std::string wanted = std::string(key) + ":";
  std::string word;
  while (status >> word)
    if (word == wanted) {
      long long kib = -1;
      status >> kib;
      return kib < 0 ? -1 : kib * 1024;
    }
  return -1;
}

}  // namespace process_memory
