/*
 * Turns a ChatRequest into one HTTP exchange and the reply into an LlmResult. PostLLM_Once drives
 * it: it picks the JSON body or the multipart form, performs the request, and hands the reply
 * either to LlmFailureText or to ParseLlmReply. No state is kept between calls. The request sent
 * holds pointers into the ChatRequest and into a local string, so both must stay alive and
 * unchanged until the transfer returns.
 */
#include "ChatClient.h"

#include "AiProtocol.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>

using nlohmann::json;

namespace {

std::string Formatted(const char* format, double value)
{
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Six significant digits and no trailing zeros: 1.0 gives "1" here, where the form's "%f" gives
// "1.000000".
std::string DefaultStreamNumber(double value)
{
  std::ostringstream out;
  out << value;
  return out.str();
}

HttpPart TextPart(const std::string& name, const std::string& value)
{
  return HttpPart{name, value, "", ""};
}

// The part refers to the request's own buffer: region data and files are sent
// from where they lie, not copied again.
template <typename Bytes>
HttpPart FilePart(const std::string& name, const Bytes& bytes, const std::string& fileName, const std::string& type)
{
  HttpPart part{name, "", fileName, type};
  part.bytes = bytes.data();
  // The count is in bytes, not elements: 1000 floats of four bytes make 4000.
  part.byteCount = bytes.size() * sizeof(bytes[0]);
  return part;
}

}  // namespace

std::string ChatJsonBody(const ChatRequest& r)
{
  std::string body = "{\"prompt\":\"" + JsonEscape(r.prompt) + "\"";
  body += std::string(",\"tts\":") + (r.tts ? "true" : "false");
  body += ",\"voice\":\"" + JsonEscape(r.voice) + "\"";
  body += ",\"speed\":" + DefaultStreamNumber(r.speed);
  body += ",\"lang\":\"" + JsonEscape(r.lang) + "\"";
  body += ",\"volume\":" + DefaultStreamNumber(r.volume);
  body += ",\"sr\":" + std::to_string(r.sr) + "}";
  return body;
}

std::vector<HttpPart> ChatFormParts(const ChatRequest& r)
{
  std::vector<HttpPart> parts;
  parts.push_back(TextPart("prompt", r.prompt));
  parts.push_back(TextPart("tts", r.tts ? "true" : "false"));
  parts.push_back(TextPart("voice", r.voice));
  parts.push_back(TextPart("speed", Formatted("%f", r.speed)));
  parts.push_back(TextPart("lang", r.lang));
  parts.push_back(TextPart("volume", Formatted("%f", r.volume)));
  parts.push_back(TextPart("sr", std::to_string(r.sr)));
  if (!r.image.empty())
    parts.push_back(FilePart("image", r.image, "image.png", "image/png"));
  for (size_t i = 0; i < r.images.size(); ++i) {
    const MyFrame::FormImage& img = r.images[i];
    // The index is the position in the list, so an unnamed image behind a named one becomes
    // "attach_img_1" with the file name "image_1.png".
    parts.push_back(FilePart(img.name.empty() ? "attach_img_" + std::to_string(i) : img.name, img.data,
                             img.filename.empty() ? "image_" + std::to_string(i) + ".png" : img.filename,
                             "image/png"));
  }
  for (size_t i = 0; i < r.files.size(); ++i) {
    const MyFrame::FormFile& file = r.files[i];
    parts.push_back(FilePart(file.name.empty() ? "attach" + std::to_string(i) : file.name, file.data,
                             file.filename.empty() ? "file_" + std::to_string(i) : file.filename,
                             file.mime.empty() ? "application/octet-stream" : file.mime));
  }
  const auto sizeParts = [&]() {
    parts.push_back(TextPart("width", std::to_string(r.width)));
    parts.push_back(TextPart("height", std::to_string(r.height)));
    parts.push_back(TextPart("depth", std::to_string(r.depth)));
  };
  // At most one volume goes out: when both buffers are filled, voxels win and pixels are left out.
  if (!r.voxels.empty()) {
    parts.push_back(FilePart("voxels", r.voxels, "volume.f32", "application/octet-stream"));
    sizeParts();
    parts.push_back(TextPart("spacing", r.spacing));
    parts.push_back(TextPart("origin", r.origin));
  } else if (!r.pixels.empty()) {
    parts.push_back(FilePart("pixels", r.pixels, "pixels.rgb", "application/octet-stream"));
    sizeParts();
  }
  return parts;
}

bool DecodeBase64Strict(const std::string& text, std::vector<unsigned char>& bytes)
{
  // Cleared first, so that each early return below leaves the caller an empty vector.
  bytes.clear();
  size_t end = text.size();
  size_t padding = 0;
  // Only two signs are taken off; a third stays in the text and fails in the loop as a foreign
  // character.
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  // Padding is optional, but if present it must complete a group of four: "TQ==" and "TQ" pass,
  // "TQ=" fails.
  if (padding > 0 && text.size() % 4 != 0)
    return false;
  // One character left over carries six bits, too few for a byte.
  if (end % 4 == 1)
    return false;
  std::vector<unsigned char> out;
  out.reserve(end / 4 * 3 + 3);
  unsigned int accumulator = 0;
  int bits = 0;
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      return false;
    accumulator = (accumulator << 6) | static_cast<unsigned int>(v);
    bits += 6;
    // A character adds six bits, so at most one byte is ready each time. For "TW" (19, 22) the
    // accumulator is 19 * 64 + 22 = 1238 with 12 bits; shifting out the 4 spare bits gives 77, the
    // letter M. Bits left at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((accumulator >> bits) & 0xFF));
    }
  }
  bytes = std::move(out);
  return true;
}

LlmResult ParseLlmReply(const std::string& body)
{
  LlmResult result;
  try {
    const json reply = json::parse(body);
    // Throws when the top level is not an object, so an array or a bare string ends in the catch
    // below.
    const json::object_t& members = reply.get_ref<const json::object_t&>();
    auto text = members.find("text");
    if (text != members.end())
      result.text = text->second.get<std::string>();
    auto audio = members.find("audio_wav_b64");
    if (audio != members.end()) {
      const std::string encoded = audio->second.get<std::string>();
      if (!encoded.empty()) {
        DecodeBase64Strict(encoded, result.wav);
        auto sr = members.find("sr");
        // The rate is read only along with audio; 0 means that the server named none.
        result.sr = sr != members.end() ? sr->second.get<int>() : 0;
      }
    }
    // Success rests on the text alone: a reply with audio but no text is a failure.
    result.ok = !result.text.empty();
    if (!result.ok && result.error.empty())
      result.error = "Empty 'text' in /llm response";
  } catch (const std::exception& e) {
    // Starts afresh, so that text read before a later member threw does not survive beside the
    // error.
    result = LlmResult();
    result.error = std::string("Failed to parse /llm response: ") + e.what() + " | body: " + body.substr(0, 1024);
  }
  return result;
}

std::string LlmFailureText(const HttpReply& reply)
{
  std::string error = "HTTP " + std::to_string(reply.status) + " from /llm";
  if (!reply.completed)
    error += " | cURL: " + reply.ErrorText();
  // The server's own words: the message of a JSON body (raw JSON says nothing
  // to a user), a text body as it stands.
  const std::size_t first = reply.body.find_first_not_of(" \t\r\n");
  // An empty or blank body has no first character; the npos test keeps it from being indexed.
  const bool jsonBody = first != std::string::npos && (reply.body[first] == '{' || reply.body[first] == '[');
  const std::string said = jsonBody ? ServerMessage(reply.body) : reply.body.substr(0, 1024);
  if (!said.empty())
    error += " | server: " + said;
  return error;
}

LlmResult PostLLM_Once(const ChatRequest& r)
{
  HttpRequest request;
  request.url = r.baseUrl + "/llm";
  request.headers.push_back("X-Session-ID: " + r.sessionId);
  request.connectTimeoutMs = 60000;
  request.timeoutMs = 600000;
  request.followRedirects = false;  // a redirect would take the pictures, data and session id elsewhere
  // Declared outside the branch because the request only points to it: it must outlive
  // PerformHttp.
  std::string body;
  if (r.Multipart()) {
    request.multipart = true;
    // To libcurl, a header name with nothing after the colon means leaving that header out, so a
    // large upload does not wait for a "100 Continue".
    request.headers.push_back("Expect:");
    request.headers.push_back("Accept: application/json");
    request.parts = ChatFormParts(r);
  } else {
    request.headers.push_back("Content-Type: application/json");
    request.headers.push_back("Accept: application/json");
    body = ChatJsonBody(r);
    request.body = body.data();
    request.bodySize = body.size();
  }
  const HttpReply reply = PerformHttp(request);
  // Tested before the status, since without a handle there was no exchange to describe.
  if (!reply.handleMade) {
    LlmResult failed;
    failed.error = "curl_easy_init failed";
    return failed;
  }
  if (!reply.Ok2xx()) {
    LlmResult failed;
    failed.error = LlmFailureText(reply);
    return failed;
  }
  return ParseLlmReply(reply.body);
}
