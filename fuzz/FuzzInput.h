#pragma once
// Small helpers shared by the fuzz targets: the input as text, or as a file of
// a chosen name in a private folder that lives as long as the process.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

// Reads the input from the front, zeros once it is used up.
struct FuzzBytes {
  const uint8_t* data;
  size_t size;
  template <typename T>
  T Take()
  {
    T value{};
    const size_t n = std::min(sizeof value, size);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
  }
};

inline std::string FuzzText(const uint8_t* data, size_t size)
{
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A file named `name` in a folder made once per process; rewritten each call.
inline std::string FuzzFile(const std::string& name, const uint8_t* data, size_t size)
{
  static const std::string folder = [] {
    // In memory where the system has it: a disk's file system makes every
    // rewrite of a file cost more than most inputs do.
    char inMemory[] = "/dev/shm/vexalo-fuzz-XXXXXX";
    char onDisk[] = "/tmp/vexalo-fuzz-XXXXXX";
    const char* made = mkdtemp(inMemory);
    if (!made)
      made = mkdtemp(onDisk);
    if (!made)
      std::abort();
    static std::string made_;
    made_ = made;
    // Memory the system keeps until it restarts: given back when the fuzzer ends normally.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made_, ignored);
    });
    return made_;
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

// The parts of the input between marks, at most `most` of them.
inline std::vector<std::string> FuzzParts(const uint8_t* data, size_t size, const std::string& mark, size_t most)
{
  std::vector<std::string> parts;
  const std::string text = FuzzText(data, size);
  size_t start = 0;
  while (parts.size() < most) {
    const size_t end = text.find(mark, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      break;
    start = end + mark.size();
  }
  return parts;
}

// A folder (in the private folder) holding one file a part, named `stem`
// and a number; what it held before is removed.
inline std::string FuzzFolder(const std::vector<std::string>& parts, const std::string& stem)
{
  const std::string folder = FuzzFile("probe", nullptr, 0) + ".folder";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  for (size_t i = 0; i < parts.size(); ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03zu", i);
    std::ofstream(folder + "/" + stem + number, std::ios::binary) << parts[i];
  }
  return folder;
}
