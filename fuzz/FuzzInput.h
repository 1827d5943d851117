#pragma once
// Small helpers shared by the fuzz targets: the input as text, or as a file of
// a chosen name in a private folder that lives as long as the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline std::string FuzzText(const uint8_t* data, size_t size)
{
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A file named `name` in a folder made once per process; rewritten each call.
inline std::string FuzzFile(const std::string& name, const uint8_t* data, size_t size)
{
  static const std::string folder = [] {
    char pattern[] = "/tmp/vexalo-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
      std::abort();
    return std::string(made);
  }();
  const std::string path = folder + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size)
    std::abort();
  std::fclose(file);
  return path;
}
