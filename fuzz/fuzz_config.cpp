// The settings file: parsing, and that what is written back parses to the same lines.
#include "Configuration.h"
#include "FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::vector<ConfigLine> lines = ParseConfiguration(FuzzText(data, size));
  const std::string written = FormatConfiguration(lines);
  const std::vector<ConfigLine> again = ParseConfiguration(written);
  if (FormatConfiguration(again) != written)
    std::abort();
  for (const ConfigLine& line : lines)
    if (UnescapeConfigValue(EscapeConfigValue(line.value)) != line.value)
      std::abort();
  return 0;
}
