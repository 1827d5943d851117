/*
 * Turns 16-bit samples into one HTTP request and its JSON reply into text. TranscribePcm checks
 * the destination before anything else, then builds the URL, headers and body and gives the reply
 * to ParseSttReply. The functions share no state; all they need comes in as arguments.
 */
#include "SpeechToText.h"

#include "AiHttp.h"

#include <nlohmann/json.hpp>

std::string SttRequestUrl(const SttSettings& settings, unsigned int sampleRate, unsigned int channels)
{
  return settings.baseUrl + "/stt_raw?sr=" + std::to_string(sampleRate) + "&channels=" + std::to_string(channels) +
         "&language=en&beam_size=" + std::to_string(settings.beamSize) + "&vad=" + (settings.serverVad ? "1" : "0") +
         "&dtype=int16";
}

std::vector<std::string> SttRequestHeaders(const SttSettings& settings)
{
  std::vector<std::string> headers = {"Content-Type: application/octet-stream"};
  if (!settings.sessionId.empty())
    headers.push_back("X-Session-ID: " + settings.sessionId);
  return headers;
}

std::string SttRequestBody(const std::vector<short>& samples)
{
  std::string body;
  body.reserve(samples.size() * 2);
  for (short sample : samples) {
    // Going through unsigned keeps the sign out of the shift, and the bytes come out low first
    // whatever the machine's own order: -2 is 0xFFFE and goes out as FE FF.
    const unsigned short bits = static_cast<unsigned short>(sample);
    body.push_back(static_cast<char>(bits & 0xFF));
    body.push_back(static_cast<char>(bits >> 8));
  }
  return body;
}

bool ParseSttReply(const std::string& body, std::string& text)
{
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object())
    return false;
  const auto found = reply.find("text");
  if (found == reply.end()) {
    text.clear();
    return true;
  }
  // On each false return `text` keeps what the caller had in it.
  if (!found->is_string())
    return false;
  text = found->get<std::string>();
  return true;
}

bool SpeechMayGoTo(const SttSettings& settings)
{
  // The match is on exact text: a base that differs from the approved one in letter case or a
  // trailing slash is refused.
  return ServerIsOnThisMachine(settings.baseUrl) ||
         (!settings.approvedBase.empty() && settings.baseUrl == settings.approvedBase);
}

bool TranscribePcm(const SttSettings& settings, const std::vector<short>& samples, unsigned int sampleRate,
                   unsigned int channels, std::string& text)
{
  if (!SpeechMayGoTo(settings))
    return false;
  const std::string body = SttRequestBody(samples);
  HttpRequest request;
  request.url = SttRequestUrl(settings, sampleRate, channels);
  request.headers = SttRequestHeaders(settings);
  request.body = body.data();
  request.bodySize = body.size();
  request.connectTimeoutMs = 2000;
  request.timeoutMs = 60000;
  request.keepAlive = false;
  request.followRedirects = false;
  const HttpReply reply = PerformHttp(request);
  if (!reply.completed || reply.status != 200)
    return false;
  return ParseSttReply(reply.body, text);
}
