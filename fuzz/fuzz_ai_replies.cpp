// Replies of the segmentation server: catalogue, initialisation, status,
// acknowledgements, predictions and raw label volumes.
#include "AiProtocol.h"
#include "FuzzInput.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string body = FuzzText(data, size);
  try { ParseCatalogue(body); } catch (const std::exception&) {}
  try {
    AiModelCapabilities caps;
    bool has = false;
    ParseInitReply(body, caps, has);
  } catch (const std::exception&) {}
  try { ParseModelStatus(body); } catch (const std::exception&) {}
  try { ParseAcknowledgementFrames(body); } catch (const std::exception&) {}
  try {
    AiModelCapabilities caps;
    ReadCapabilities(body, caps);
  } catch (const std::exception&) {}
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  ParsePredictionReply(body, width, height, pixels);
  // A label volume: the first line holds the size headers, the rest the body.
  const size_t cut = body.find('\n');
  if (cut != std::string::npos) {
    AiHeaderMap headers;
    CollectHeaderLine(body.data(), cut, headers, true);
    const std::string rest = body.substr(cut + 1);
    const size_t cut2 = rest.find('\n');
    if (cut2 != std::string::npos) {
      CollectHeaderLine(rest.data(), cut2, headers, true);
      try { DecodeLabelVolume(rest.substr(cut2 + 1), headers); } catch (const std::exception&) {}
    }
  }
  return 0;
}
