/*
 * Turns requests for a segmentation server into text and its replies into catalogues, status
 * values, labels and mask voxels. The functions keep no state between calls: a caller collects
 * header lines into a map, decodes the body against it, then hands the resulting values to the
 * mask writers at the end. Parsers of whole replies mostly throw on malformed JSON or wrong types,
 * whereas the prediction parser reports failure by its return value and the server message reader
 * falls back to plain text. Prompt coordinates go out relative to the region's corner, and the
 * mask writers add that corner back, so both sides must use the same region.
 */
#include "AiProtocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>

using nlohmann::json;

// Produces only the inside of a JSON string; the caller adds the quotes. Bytes from 0x80 up pass
// through unchanged, so UTF-8 text stays intact.
std::string JsonEscape(const std::string& text)
{
  std::string out;
  out.reserve(text.size() + 16);
  // The unsigned type matters: with a signed char, UTF-8 bytes would be negative, fall under the
  // 0x20 test and be escaped as control characters.
  for (unsigned char c : text) {
    switch (c) {
    case 0x22: out += "\\\""; break;
    case 0x5C: out += "\\\\"; break;
    case 0x08: out += "\\b"; break;
    case 0x09: out += "\\t"; break;
    case 0x0A: out += "\\n"; break;
    case 0x0C: out += "\\f"; break;
    case 0x0D: out += "\\r"; break;
    default:
      if (c < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
        out += buffer;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out;
}

// Removes a single trailing slash so that a path starting with a slash can be appended. Two
// trailing slashes leave one, and empty text stays empty.
std::string ServerBaseUrl(const std::string& fieldText)
{
  std::string base = fieldText;
  if (!base.empty() && base.back() == '/')
    base.pop_back();
  return base;
}

// Each draw from the random device supplies eight hex digits, taken from the low four bits upward.
// Twelve digits therefore take two draws, and the unused half of the second is dropped.
std::string RandomHexId(std::size_t digits)
{
  static const char kHex[] = "0123456789abcdef";
  std::random_device source;
  std::string id;
  id.reserve(digits);
  unsigned int bits = 0;
  int left = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (left == 0) {
      bits = source();
      left = 8;
    }
    id += kHex[bits & 0xF];
    bits >>= 4;
    --left;
  }
  return id;
}

// ---------------------------------------------------------------------------
// Catalogue

Catalogue ParseCatalogue(const std::string& body)
{
  const json reply = json::parse(body);
  Catalogue catalogue;
  // The contains() test has to come first: operator[] on a const json object must not be used with
  // a missing key.
  if (!reply.is_object() || !reply.contains("groups") || !reply["groups"].is_array())
    return catalogue;
  for (const json& element : reply["groups"]) {
    CatalogueGroup group;
    group.name = element.value("group", std::string());
    if (element.contains("items") && element["items"].is_array()) {
      for (const json& item : element["items"]) {
        // An item without a kind counts as a leaf, and so does one with a kind other than
        // "option".
        const std::string kind = item.value("kind", std::string("leaf"));
        if (kind == "option") {
          CatalogueNode node;
          node.kind = 1;
          node.label = item.value("label", std::string());
          node.selected = item.value("selected", std::string());
          if (item.contains("choices") && item["choices"].is_array())
            for (const json& choice : item["choices"])
              node.choices.push_back(choice.get<std::string>());
          // An option that names no selection starts on its first choice; with no choices either,
          // the selection stays empty.
          if (node.selected.empty() && !node.choices.empty())
            node.selected = node.choices.front();
          group.nodes.push_back(node);
          continue;
        }
        const std::string label = item.value("label", std::string());
        // A leaf without a label can't be shown or requested by name, so it enters neither the
        // group's nodes nor the model list.
        if (label.empty())
          continue;
        CatalogueNode node;
        node.label = label;
        group.nodes.push_back(node);
        // Set once, by the first labelled leaf across all groups, so the order of the reply
        // decides it.
        if (catalogue.firstModel.empty())
          catalogue.firstModel = label;
        // One leaf yields two records: the node above for the group's listing and this one for
        // what the model accepts. Both carry the same label, which links them.
        AiModelInfo info;
        info.name = label;
        // A model that says nothing about itself is taken as volume input with no prompt support
        // and no slice propagation.
        info.inputMode = item.value("input_mode", std::string("volume"));
        if (item.contains("supports") && item["supports"].is_object()) {
          const json& supports = item["supports"];
          info.supportsBox = supports.value("box", false);
          info.supportsPoint = supports.value("point", false);
          info.supportsMask = supports.value("mask", false);
        }
        if (item.contains("propagation") && item["propagation"].is_object())
          info.sliceToStack = item["propagation"].value("slice_to_stack", false);
        catalogue.models.push_back(info);
      }
    }
    // A group is kept even when it ends up with no nodes.
    catalogue.groups.push_back(group);
  }
  return catalogue;
}

// ---------------------------------------------------------------------------
// Headers

namespace {

// Line ends count as blanks only on request, which lets the caller treat the two ends of a header
// field differently.
bool IsTrimmed(char c, bool withLineEnds)
{
  return c == ' ' || c == '\t' || (withLineEnds && (c == '\r' || c == '\n'));
}

}  // namespace

// Adds one raw header line to the map. The data needs no terminating zero, since the length bounds
// it. A name that comes again replaces the earlier value.
void CollectHeaderLine(const char* data, std::size_t length, AiHeaderMap& map, bool lowerCaseNames)
{
  const std::string line(data, length);
  const std::size_t colon = line.find(':');
  // Lines without a colon, such as the status line or the blank line that ends the headers, are
  // passed over.
  if (colon == std::string::npos)
    return;
  // Splitting at the first colon keeps later ones in the value: "Location: a:80" gives the value
  // "a:80".
  std::string name = line.substr(0, colon);
  std::string value = line.substr(colon + 1);
  while (!name.empty() && IsTrimmed(name.back(), true))
    name.pop_back();
  while (!value.empty() && IsTrimmed(value.back(), true))
    value.pop_back();
  std::size_t start = 0;
  // Trailing line ends are already gone here, so a value made only of blanks is empty by now.
  // Leading line ends are dropped only in the lower-casing mode.
  while (start < value.size() && IsTrimmed(value[start], lowerCaseNames))
    ++start;
  value.erase(0, start);
  // Without this mode the name keeps its case and any leading blanks, and a lookup must then match
  // that spelling.
  if (lowerCaseNames) {
    start = 0;
    while (start < name.size() && IsTrimmed(name[start], true))
      ++start;
    name.erase(0, start);
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  map[name] = value;
}

// Tries the name as given, then in lower case, so "X-Width" is found in a map collected with or
// without lower-casing. A missing header and an empty value both return an empty string.
std::string HeaderLookup(const AiHeaderMap& map, const std::string& name)
{
  auto found = map.find(name);
  if (found != map.end())
    return found->second;
  std::string lower = name;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  found = map.find(lower);
  return found != map.end() ? found->second : std::string();
}

// ---------------------------------------------------------------------------
// Model run

std::size_t ChunkCount(std::size_t bytes)
{
  return (bytes + kUploadChunkBytes - 1) / kUploadChunkBytes;
}

std::string ChunkProgressText(std::size_t k, std::size_t chunks, std::size_t length, std::size_t total)
{
  // Sizes are divided by 1048576, so 1572864 bytes read as 1.5 MB. The chunk number is printed as
  // passed in, so counting from one is up to the caller.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "Uploading chunk %zu/%zu (%.1f MB of %.1f MB)...", k, chunks,
                length / 1048576.0, total / 1048576.0);
  return buffer;
}

std::string ChunkRetryText(std::size_t k, int attempt)
{
  // The limit of 3 is written into this text and again into the failure text below; a change to
  // the number of attempts must reach both.
  return "Retrying chunk " + std::to_string(k) + " (attempt " + std::to_string(attempt) + "/3)...";
}

std::string ChunkFailureText(long status, const std::string& curlError, const std::string& body)
{
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "Chunk upload failed after %d attempts. HTTP %ld", 3, status);
  std::string text = buffer;
  if (!curlError.empty())
    text += " | cURL: " + curlError;
  // Quotes at most the first 256 bytes of the body as they came, without the message extraction
  // that the other failure texts use.
  if (!body.empty())
    text += " | server: " + body.substr(0, 256);
  return text;
}

std::string InitJsonBody(const std::string& model, bool activate)
{
  // Only the model name can contain characters that need escaping; the rest is fixed text or a
  // boolean literal.
  return "{\"model\":\"" + JsonEscape(model) + "\",\"activate\":" + (activate ? "true" : "false") + "}";
}

// Form counterpart of the JSON body, with the image's geometry added. The shared fields come
// first, then either the volume's or the frame sequence's own fields.
std::vector<std::pair<std::string, std::string>> InitFormFields(const InitGeometry& g)
{
  std::vector<std::pair<std::string, std::string>> fields = {
      {"model", g.model},
      {"activate", g.activate ? "true" : "false"},
      {"width", std::to_string(g.width)},
      {"height", std::to_string(g.height)},
      {"upload_id", g.uploadId},
  };
  // A volume sends depth, sample type, spacing and origin, while a sequence sends only its frame
  // count; the two sets are never mixed.
  if (g.volume) {
    fields.push_back({"depth", std::to_string(g.depth)});
    fields.push_back({"dtype", "float32"});
    fields.push_back({"spacing", g.spacing});
    fields.push_back({"origin", g.origin});
  } else {
    fields.push_back({"frames", std::to_string(g.frames)});
  }
  return fields;
}

std::string TripleText(double x, double y, double z)
{
  char buffer[128];
  // %g keeps six significant digits and drops trailing zeros, so 0.5, 0.5 and 2.0 become
  // "0.5,0.5,2".
  std::snprintf(buffer, sizeof buffer, "%g,%g,%g", x, y, z);
  return buffer;
}

namespace {

// The first sentence of a line, at most 200 characters, cut at a word's end.
std::string FirstSentence(std::string text)
{
  const std::size_t lineEnd = text.find_first_of("\r\n");
  // The line is cut before blanks are trimmed, so text that begins with a line break comes out
  // empty.
  if (lineEnd != std::string::npos)
    text.erase(lineEnd);
  // A mark ends the sentence only when a space follows, so "Version 1.2 failed. Retry." gives
  // "Version 1.2 failed." Writing the bound as i + 1 keeps an empty string from wrapping below
  // zero.
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if ((text[i] == '.' || text[i] == '!' || text[i] == '?') && text[i + 1] == ' ') {
      text.erase(i + 1);
      break;
    }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
    ++start;
  text.erase(0, start);
  constexpr std::size_t kLongest = 200;
  if (text.size() > kLongest) {
    // Looks back from byte 200 for a space; a single longer word is cut at 200 instead. The limit
    // counts bytes and leaves out the three dots, so the result can reach 203.
    std::size_t cut = text.rfind(' ', kLongest);
    if (cut == std::string::npos || cut == 0)
      cut = kLongest;
    // Never inside a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    text.erase(cut);
    text += "...";
  }
  return text;
}

// Searches nested JSON for the first non-empty text, trying the keys in the order listed.
// {"detail":[{"msg":"field required"}]} goes through detail and the first array element to "field
// required". Numbers, booleans and null give an empty string.
std::string MessageOfJson(const json& value)
{
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_object()) {
    for (const char* key : {"detail", "error", "message", "msg"})
      if (value.contains(key))
        if (std::string text = MessageOfJson(value[key]); !text.empty())
          return text;
    return "";
  }
  // Only the first element of an array is tried; later ones are not looked at even when it yields
  // nothing.
  if (value.is_array() && !value.empty())
    return MessageOfJson(value.front());
  return "";
}

// Control characters other than tab and line ends mark the body as binary. Bytes from 0x80 up are
// accepted, so UTF-8 text still counts as printable.
bool LooksBinary(const std::string& body)
{
  for (const char c : body) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F)
      return true;
  }
  return false;
}

}  // namespace

// Reduces an error body to one short sentence for display, or to an empty string when nothing
// readable is found, which tells the callers to leave out that part of their text.
std::string ServerMessage(const std::string& body)
{
  std::size_t start = 0;
  while (start < body.size() && std::isspace(static_cast<unsigned char>(body[start])))
    ++start;
  if (start == body.size())
    return "";
  if (body[start] == '{' || body[start] == '[') {
    // Parsing without exceptions keeps a broken error body from hiding the failure being reported.
    // Text that merely starts with a brace falls through to the plain text path.
    const json parsed = json::parse(body, nullptr, false);
    // A valid top-level array gives no message; arrays are searched only inside an object.
    if (!parsed.is_discarded())
      return parsed.is_object() ? FirstSentence(MessageOfJson(parsed)) : "";
  }
  // A first line of printable text; a body of bytes is no message.
  const std::string head = body.substr(start, 4096);
  if (LooksBinary(head))
    return "";
  return FirstSentence(head);
}

std::string InitFailureText(long status, bool jsonForm, const std::string& curlError, const std::string& detail,
                            const std::string& body)
{
  // The advice about the crop box replaces the whole text, but only for the JSON form; a 413 for
  // another form gets the general text.
  if (status == 413 && jsonForm)
    return "Image too large to upload (HTTP 413). Use the crop box to reduce the region size, then try again.";
  std::string text = "POST /initmodel failed. HTTP " + std::to_string(status);
  // The detail is added only alongside a cURL error and is dropped without one.
  if (!curlError.empty()) {
    text += " | cURL: " + curlError;
    if (!detail.empty())
      text += " | detail: " + detail;
  }
  if (const std::string said = ServerMessage(body); !said.empty())
    text += " | server: " + said;
  return text;
}

std::string StopFailureText(long status, const std::string& curlError, const std::string& body)
{
  std::string text = "Stop command failed. HTTP " + std::to_string(status);
  if (!curlError.empty())
    text += " | cURL: " + curlError;
  if (const std::string said = ServerMessage(body); !said.empty())
    text += " | detail: " + said;
  return text;
}

namespace {

// Writes all the flags in the table: an absent key becomes false, so nothing survives from an
// earlier model. An entry of the wrong type throws, and the flags before it have by then been
// overwritten.
void ReadCapabilityObject(const json& object, AiModelCapabilities& caps)
{
  if (!object.is_object())
    throw std::runtime_error("capabilities is not an object");
  // Pairs each JSON key with the member it fills, so one loop handles them all and a new
  // capability needs only a row here.
  const std::pair<const char*, bool AiModelCapabilities::*> flags[] = {
      {"region", &AiModelCapabilities::region},       {"point", &AiModelCapabilities::point},
      {"mask", &AiModelCapabilities::mask},           {"apply_4d", &AiModelCapabilities::apply4d},
      {"reset", &AiModelCapabilities::reset},         {"llm_record", &AiModelCapabilities::llmRecord},
      {"llm_attach", &AiModelCapabilities::llmAttach}, {"llm_chat", &AiModelCapabilities::llmChat},
      {"llm_tts", &AiModelCapabilities::llmTts},
  };
  for (const auto& flag : flags) {
    bool value = false;
    if (object.contains(flag.first)) {
      const json& entry = object[flag.first];
      if (!entry.is_boolean())
        throw std::runtime_error(std::string(flag.first) + " is not a boolean");
      value = entry.get<bool>();
    }
    caps.*(flag.second) = value;
  }
}

}  // namespace

// Throws on malformed JSON as well as on the errors of the object reader.
void ReadCapabilities(const std::string& capabilitiesJson, AiModelCapabilities& caps)
{
  ReadCapabilityObject(json::parse(capabilitiesJson), caps);
}

std::string ParseInitReply(const std::string& body, AiModelCapabilities& caps, bool& hasCapabilities)
{
  // Cleared before parsing, so the flag is false even when the parse throws. caps is reset only
  // after a successful parse and otherwise keeps its old contents.
  hasCapabilities = false;
  const json reply = json::parse(body);
  caps = AiModelCapabilities();
  if (!reply.is_object())
    throw std::runtime_error("reply is not an object");
  // Lets the caller tell a server that reports no capabilities from one that reports them all
  // false; caps looks the same in both cases.
  if (reply.contains("capabilities")) {
    ReadCapabilityObject(reply["capabilities"], caps);
    hasCapabilities = true;
  }
  if (!reply.contains("message"))
    return "Model initialized.";
  // A message that is not a string throws here, after caps and the flag have been set.
  return reply["message"].get<std::string>();
}

// Takes the dimensions from the headers and the labels from the body, and returns one byte per
// voxel in the order received. Throws when the two disagree.
ReplyLabels DecodeLabelVolume(const std::string& body, const AiHeaderMap& headers)
{
  ReplyLabels volume;
  // A missing header arrives as an empty string, on which std::stoi throws, so absent dimensions
  // never reach the size check.
  volume.width = std::stoi(HeaderLookup(headers, "X-Width"));
  volume.height = std::stoi(HeaderLookup(headers, "X-Height"));
  volume.depth = std::stoi(HeaderLookup(headers, "X-Depth"));
  if (volume.width < 1 || volume.height < 1 || volume.depth < 1)
    throw std::runtime_error("Invalid result size");
  // This is the count for one slice, not the whole volume. With 4 x 3 x 2, it is 12; a 48-byte
  // body holds 24 labels, which divide evenly by 12 into the expected depth of 2.
  const std::uint64_t voxels =
      static_cast<std::uint64_t>(volume.width) * static_cast<std::uint64_t>(volume.height);
  // The body must be exactly two bytes per voxel; comparing by division avoids an overflowing product.
  if (body.size() % 2 != 0 || (body.size() / 2) % voxels != 0 ||
      (body.size() / 2) / voxels != static_cast<std::uint64_t>(volume.depth))
    throw std::runtime_error("Body size mismatch: " + std::to_string(body.size()) + " bytes, " +
                             std::to_string(volume.width) + " x " + std::to_string(volume.height) + " x " +
                             std::to_string(volume.depth) + " labels need " +
                             std::to_string(2 * voxels * static_cast<std::uint64_t>(volume.depth)));
  const std::size_t count = body.size() / 2;
  volume.labels.resize(count);
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
  for (std::size_t i = 0; i < count; ++i) {
    // The low byte comes first, and assembling the value by shifts gives the same result on a host
    // of either byte order.
    const unsigned value = bytes[2 * i] | (static_cast<unsigned>(bytes[2 * i + 1]) << 8);
    // Larger labels are clamped rather than cut to eight bits: 300 becomes 255, and 256 does not
    // turn into background 0.
    volume.labels[i] = static_cast<unsigned char>(std::min(value, 255u));
  }
  return volume;
}

// A reply without a count stands for one frame, and booleans count as 1 or 0. Fractions are cut
// toward zero, so 2.9 gives 2, while 3000000000 gives 2147483647.
int ParseAcknowledgementFrames(const std::string& body)
{
  const json reply = json::parse(body);
  if (!reply.is_object())
    throw std::runtime_error("reply is not an object");
  if (!reply.contains("frames"))
    return 1;
  const json& frames = reply["frames"];
  if (!frames.is_number() && !frames.is_boolean())
    throw std::runtime_error("frames is not a number");
  if (frames.is_boolean())
    return frames.get<bool>() ? 1 : 0;
  // Cut to the int range first: converting a larger number to int is undefined.
  const double value = std::trunc(frames.get<double>());
  return static_cast<int>(std::max(-2147483648.0, std::min(2147483647.0, value)));
}

ModelStatusReply ParseModelStatus(const std::string& body)
{
  const json reply = json::parse(body);
  if (!reply.is_object())
    throw std::runtime_error("reply is not an object");
  ModelStatusReply status;
  status.status = reply.value("status", std::string("idle"));
  status.message = reply.value("message", std::string());
  // Capabilities are read only once the status is "ready"; in other states the entry is ignored,
  // even if it is malformed.
  if (status.status == "ready" && reply.contains("capabilities")) {
    ReadCapabilityObject(reply["capabilities"], status.capabilities);
    status.hasCapabilities = true;
  }
  return status;
}

// Steps a progress display while waiting and halts at 95, so polling alone never shows completion.
// 94 becomes 95, and values from 95 up stay as they are.
int NextPollGauge(int gauge)
{
  return gauge < 95 ? gauge + 1 : gauge;
}

// ---------------------------------------------------------------------------
// Prompts

bool ParsePredictionReply(const std::string& text, int& width, int& height, std::vector<unsigned char>& pixels)
{
  const json reply = json::parse(text, nullptr, false);
  if (reply.is_discarded() || !reply.is_object())
    return false;
  const auto w = reply.find("width"), h = reply.find("height"), px = reply.find("pixels");
  if (w == reply.end() || h == reply.end() || px == reply.end() || !px->is_array())
    return false;
  // Accepts whole numbers that fit an int; 512.0 is refused because it is stored as a
  // floating-point value. Unsigned values need their own branch, since one above the signed 64-bit
  // range would turn negative if read as signed.
  const auto whole = [](const json& value, int& out) {
    if (value.is_number_unsigned()) {
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return false;
    } else if (!value.is_number_integer() || value.get<std::int64_t>() < std::numeric_limits<int>::min() ||
               value.get<std::int64_t>() > std::numeric_limits<int>::max()) {
      return false;
    }
    out = static_cast<int>(value.get<std::int64_t>());
    return true;
  };
  int readWidth = 0, readHeight = 0;
  if (!whole(*w, readWidth) || !whole(*h, readHeight))
    return false;
  // Collected separately so that a bad element late in the array can't leave half a reply in the
  // caller's pixels.
  std::vector<unsigned char> values;
  values.reserve(px->size());
  for (const json& value : *px) {
    // Whole numbers only; each keeps its low eight bits.
    if (value.is_number_unsigned())
      values.push_back(static_cast<unsigned char>(value.get<std::uint64_t>() & 0xFFu));
    else if (value.is_number_integer())
      values.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(value.get<std::int64_t>()) & 0xFFu));
    else
      return false;
  }
  width = readWidth;
  height = readHeight;
  pixels.insert(pixels.end(), values.begin(), values.end());
  return true;
}

// Builds the prompt fields for one label on one slice. Prompts on other slices or with other
// labels are left out. The slice is compared in image coordinates, while x and y are sent relative
// to the region.
std::vector<std::pair<std::string, std::string>> PredictionFormParts(const itk::ImageRegion<3>& region, int frames,
                                                                      long long frame, int slice, int label,
                                                                      const std::vector<PromptPoint>& points,
                                                                      const std::vector<PromptBox>& boxes)
{
  const long long x0 = region.GetIndex()[0], y0 = region.GetIndex()[1];
  std::vector<std::pair<std::string, std::string>> parts = {
      {"width", std::to_string(region.GetSize()[0])},
      {"height", std::to_string(region.GetSize()[1])},
      {"frames", std::to_string(frames)},
      {"frame", std::to_string(frame)},
  };
  const PromptBox* box = nullptr;
  // There is no early exit, so of several matching boxes the last one in the list is sent.
  for (const PromptBox& candidate : boxes)
    if (candidate.z == slice && candidate.label == label)
      box = &candidate;
  if (box != nullptr) {
    // Corners may be stored in either order, so they are sorted first. With a region starting at x
    // = 100, a box drawn from 130 to 110 is sent as 10 to 30.
    const long long bx0 = std::min(box->x0, box->x1) - x0, bx1 = std::max(box->x0, box->x1) - x0;
    const long long by0 = std::min(box->y0, box->y1) - y0, by1 = std::max(box->y0, box->y1) - y0;
    parts.push_back({"box", "[" + std::to_string(bx0) + "," + std::to_string(by0) + "," + std::to_string(bx1) + "," +
                                std::to_string(by1) + "]"});
  }
  // Both texts grow together, so the n-th label belongs to the n-th point: two points might give
  // "4,7;9,2" and "1;0".
  std::string pointText, labelText;
  for (const PromptPoint& point : points) {
    if (point.z != slice || point.label != label)
      continue;
    pointText += std::to_string(point.x - x0) + "," + std::to_string(point.y - y0) + ";";
    labelText += point.inside ? "1;" : "0;";
  }
  // Removes the separator after the last entry. The two texts are empty or filled together, so one
  // test covers both.
  if (!pointText.empty()) {
    pointText.pop_back();
    labelText.pop_back();
    parts.push_back({"input_points", pointText});
  }
  parts.push_back({"input_id", std::to_string(label)});
  if (!labelText.empty())
    parts.push_back({"input_labels", labelText});
  return parts;
}

// Unlike the single-slice form, this takes the label's points from all slices and sends z as well,
// relative to the region. With no matching points both texts are empty.
std::pair<std::string, std::string> InteractivePointTexts(const itk::ImageRegion<3>& region, int label,
                                                          const std::vector<PromptPoint>& points)
{
  const auto& o = region.GetIndex();
  std::string pointText, labelText;
  for (const PromptPoint& point : points) {
    if (point.label != label)
      continue;
    pointText += std::to_string(point.x - o[0]) + "," + std::to_string(point.y - o[1]) + "," +
                 std::to_string(point.z - o[2]) + ";";
    labelText += point.inside ? "1;" : "0;";
  }
  if (!pointText.empty()) {
    pointText.pop_back();
    labelText.pop_back();
  }
  return {pointText, labelText};
}

// Intersects the regions axis by axis as half-open ranges: start 5 with size 10 against start 0
// with size 12 gives 5 up to 12, size 7.
itk::ImageRegion<3> ClipRegion(const itk::ImageRegion<3>& region, const itk::ImageRegion<3>& bounds)
{
  itk::ImageRegion<3> clipped;
  itk::Index<3> index;
  itk::Size<3> size;
  for (unsigned a = 0; a < 3; ++a) {
    const long long lo = std::max<long long>(region.GetIndex()[a], bounds.GetIndex()[a]);
    const long long hi = std::min<long long>(region.GetIndex()[a] + static_cast<long long>(region.GetSize()[a]),
                                             bounds.GetIndex()[a] + static_cast<long long>(bounds.GetSize()[a]));
    index[a] = lo;
    // Sizes are unsigned, so a negative difference must become 0 rather than wrap to a huge
    // number. Callers recognise a missing overlap by a zero size; the index then need not lie
    // within the bounds.
    size[a] = hi > lo ? static_cast<itk::SizeValueType>(hi - lo) : 0;
  }
  clipped.SetIndex(index);
  clipped.SetSize(size);
  return clipped;
}

// ---------------------------------------------------------------------------
// Mask writes

namespace {

// A null mask counts as containing nothing, so callers need no separate null check before they
// touch a pixel. SetPixel and GetPixel do no bounds checking of their own.
bool Inside(const AiMask* mask, long long x, long long y, long long z)
{
  itk::Index<3> index = {{x, y, z}};
  return mask != nullptr && mask->GetLargestPossibleRegion().IsInside(index);
}

// Writes to whichever of the two images is present. Each is checked against its own extent, so a
// frame or position outside one still reaches the other.
void SetVoxel(AiMask* mask, AiMask4D* mask4D, int t, long long x, long long y, long long z, unsigned char value)
{
  if (Inside(mask, x, y, z))
    mask->SetPixel({{x, y, z}}, value);
  if (mask4D != nullptr) {
    itk::Index<4> index = {{x, y, z, t}};
    if (mask4D->GetLargestPossibleRegion().IsInside(index))
      mask4D->SetPixel(index, value);
  }
}

}  // namespace

// Replaces the whole rectangle, zeros included, so older labels there are erased. z is an image
// coordinate passed separately; the region supplies only x and y.
void WriteSliceIntoMask(const std::vector<unsigned char>& slice, const itk::ImageRegion<3>& region, long long z,
                        AiMask* mask, AiMask4D* mask4D, int t)
{
  const long long w = region.GetSize()[0], h = region.GetSize()[1];
  // Too few values write nothing at all, instead of a partial slice; surplus values at the end are
  // ignored.
  if (static_cast<long long>(slice.size()) < w * h)
    return;
  for (long long j = 0; j < h; ++j)
    for (long long i = 0; i < w; ++i)
      SetVoxel(mask, mask4D, t, region.GetIndex()[0] + i, region.GetIndex()[1] + j, z,
               slice[static_cast<std::size_t>(j * w + i)]);
}

// Updates one label from a two-byte result and leaves the others alone. With value 3, foreground
// voxels become 3, background voxels holding 3 become 0, and background voxels holding 2 stay 2.
// Foreground does overwrite another label.
void MergeForegroundIntoMask(const std::string& body, const itk::ImageRegion<3>& region, unsigned char value,
                             AiMask* mask, AiMask4D* mask4D, int t)
{
  const long long w = region.GetSize()[0], h = region.GetSize()[1], d = region.GetSize()[2];
  // The size must match exactly, or neither image is changed.
  if (static_cast<long long>(body.size()) != 2 * w * h * d)
    return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
  const auto& o = region.GetIndex();
  for (long long k = 0; k < d; ++k)
    for (long long j = 0; j < h; ++j)
      for (long long i = 0; i < w; ++i) {
        const std::size_t n = static_cast<std::size_t>((k * h + j) * w + i);
        // Both bytes are tested because a label such as 256 has a zero low byte and would
        // otherwise pass for background.
        const bool foreground = (bytes[2 * n] | bytes[2 * n + 1]) != 0;
        const long long x = o[0] + i, y = o[1] + j, z = o[2] + k;
        if (foreground) {
          SetVoxel(mask, mask4D, t, x, y, z, value);
          continue;
        }
        // Each image is cleared according to its own voxel, since the two may hold different
        // labels at the same place.
        if (Inside(mask, x, y, z) && mask->GetPixel({{x, y, z}}) == value)
          mask->SetPixel({{x, y, z}}, 0);
        if (mask4D != nullptr) {
          itk::Index<4> index = {{x, y, z, t}};
          if (mask4D->GetLargestPossibleRegion().IsInside(index) && mask4D->GetPixel(index) == value)
            mask4D->SetPixel(index, 0);
        }
      }
}

// Copies a block of values, zeros included, into one target. When a 4D mask is given, only that is
// written and the 3D mask is left alone; otherwise the frame count has no effect.
void WriteRegionIntoMask(const std::vector<unsigned char>& values, const itk::ImageRegion<3>& region, AiMask* mask,
                         AiMask4D* mask4D, int frames)
{
  const long long w = region.GetSize()[0], h = region.GetSize()[1], d = region.GetSize()[2];
  const auto& o = region.GetIndex();
  // Counts values read, not voxels written. It also advances over positions outside the image,
  // which keeps the later values aligned with their voxels.
  std::size_t n = 0;
  if (mask4D != nullptr) {
    // Frames are the outermost loop, so the values hold one full volume after another. For a 2 x 2
    // x 1 region, the second frame begins at element 4.
    for (int t = 0; t < frames; ++t)
      for (long long k = 0; k < d; ++k)
        for (long long j = 0; j < h; ++j)
          for (long long i = 0; i < w; ++i, ++n) {
            // Running out of values ends the copy; what has been written stays, and the remaining
            // voxels keep their old labels.
            if (n >= values.size())
              return;
            itk::Index<4> index = {{o[0] + i, o[1] + j, o[2] + k, t}};
            if (mask4D->GetLargestPossibleRegion().IsInside(index))
              mask4D->SetPixel(index, values[n]);
          }
    return;
  }
  for (long long k = 0; k < d; ++k)
    for (long long j = 0; j < h; ++j)
      for (long long i = 0; i < w; ++i, ++n) {
        if (n >= values.size())
          return;
        if (Inside(mask, o[0] + i, o[1] + j, o[2] + k))
          mask->SetPixel({{o[0] + i, o[1] + j, o[2] + k}}, values[n]);
      }
}

// Returns the slice in the row order that WriteSliceIntoMask expects, so it can be written back
// with the same region and z. Positions outside the mask, or all of them when it is null, read as
// 0, and the result always has width times height elements.
std::vector<unsigned char> ReadMaskSlice(const AiMask* mask, const itk::ImageRegion<3>& region, long long z)
{
  const long long w = region.GetSize()[0], h = region.GetSize()[1];
  std::vector<unsigned char> slice(static_cast<std::size_t>(w * h), 0);
  for (long long j = 0; j < h; ++j)
    for (long long i = 0; i < w; ++i) {
      const long long x = region.GetIndex()[0] + i, y = region.GetIndex()[1] + j;
      if (Inside(mask, x, y, z))
        slice[static_cast<std::size_t>(j * w + i)] = mask->GetPixel({{x, y, z}});
    }
  return slice;
}
