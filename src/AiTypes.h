#pragma once
// Values of the AI segmentation client that the main window holds: one entry
// of the server's model catalogue, the capabilities of the initialised model
// and the header map of a reply.

#include <map>
#include <string>

struct AiModelInfo {
  std::string name;                // the catalogue label, UTF-8 as received
  std::string inputMode = "volume";
  bool supportsBox = false;
  bool supportsPoint = false;
  bool supportsMask = false;
  bool sliceToStack = false;
  std::string dtype = "float32";
  int channels = 1;
  std::string layout = "HWC";
};

// Each flag is named after the reply key that fills it.
struct AiModelCapabilities {
  bool region = false;     // "region": box prompts
  bool point = false;      // "point"
  bool mask = false;       // "mask"
  bool apply4d = false;    // "apply_4d": propagation through slices and frames
  bool reset = false;      // "reset"
  bool llmRecord = false;  // "llm_record"
  bool llmAttach = false;  // "llm_attach"
  bool llmChat = false;    // "llm_chat"
  bool llmTts = false;     // "llm_tts"
};

// Reply header name to value; the last of repeated headers wins.
using AiHeaderMap = std::map<std::string, std::string>;
