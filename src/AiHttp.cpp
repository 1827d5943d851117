#include "AiHttp.h"

#include "AiProtocol.h"
#include "Utils.h"

#include <cctype>
#include <cstring>
#include <mutex>

void EnsureCurlReady()
{
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

bool IsLocalServerUrl(const std::string& url)
{
  EnsureCurlReady();
  CURLU* parsed = curl_url();
  if (parsed == nullptr)
    return false;
  bool local = false;
  char* host = nullptr;
  // Without a scheme the library would refuse the text; the client sends such a URL as http.
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr) {
    std::string name(host);
    for (char& c : name)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!name.empty() && name.back() == '.')
      name.pop_back();
    if (name == "localhost" || name == "[::1]") {
      local = true;
    } else if (name.rfind("127.", 0) == 0) {
      // Only a dotted IPv4 address of the loopback network, not a name beginning with "127.".
      int dots = 0;
      bool digitsOnly = true;
      for (char c : name) {
        if (c == '.')
          ++dots;
        else if (c < '0' || c > '9')
          digitsOnly = false;
      }
      local = digitsOnly && dots == 3;
    }
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return local;
}

void AddMimeText(curl_mime* form, const char* name, const std::string& value)
{
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, name);
  curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
}

namespace {

// Options every request of the client shares. Only http and https are spoken,
// and redirects never leave https for http.
void CommonOptions(CURL* curl, const std::string& url, bool follow)
{
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  const bool secure = url.compare(0, 8, "https://") == 0;
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpBodyLimitBytes));
}

void KeepAlive(CURL* curl)
{
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 15L);
}

struct HeaderSink {
  AiHeaderMap* map;
  bool lowerCase;
  std::size_t bytes = 0;
};

std::size_t HeaderLine(char* data, std::size_t size, std::size_t count, void* user)
{
  auto* sink = static_cast<HeaderSink*>(user);
  const std::size_t length = size * count;
  sink->bytes += length;
  // Past the header limit the lines are dropped, not stored.
  if (sink->bytes <= kHttpHeaderLimitBytes)
    CollectHeaderLine(data, length, *sink->map, sink->lowerCase);
  return length;
}

std::size_t BodyPieces(char* data, std::size_t size, std::size_t count, void* user)
{
  const auto* sink = static_cast<const std::function<void(const char*, std::size_t)>*>(user);
  (*sink)(data, size * count);
  return size * count;
}

std::string ErrorTextOf(CURLcode code, const char* buffer)
{
  std::string text = curl_easy_strerror(code);
  if (buffer != nullptr && buffer[0] != '\0')
    text += std::string(" | detail: ") + buffer;
  return text;
}

}  // namespace

bool HttpGetRaw(const std::string& url, const std::string& sessionId, long timeoutMs, AiHeaderMap& headers,
                std::string& body, long& httpCode, std::string& error)
{
  headers.clear();
  body.clear();
  httpCode = 0;
  error.clear();
  EnsureCurlReady();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    error = "Failed to init cURL";
    return false;
  }
  curl_slist* list = nullptr;
  list = curl_slist_append(list, "Expect:");
  list = curl_slist_append(list, "Accept: */*");
  list = curl_slist_append(list, ("X-Session-ID: " + sessionId).c_str());
  CommonOptions(curl, url, false);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  KeepAlive(curl);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  HeaderSink sink{&headers, false};
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  char buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, buffer);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpCode);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) {
    error = ErrorTextOf(code, buffer);
    return false;
  }
  return true;
}

std::string HttpReply::ErrorText() const
{
  return ErrorTextOf(code, detail.c_str());
}

HttpReply PerformHttp(const HttpRequest& request)
{
  HttpReply reply;
  EnsureCurlReady();
  CURL* curl = curl_easy_init();
  if (curl == nullptr)
    return reply;
  reply.handleMade = true;
  curl_slist* list = nullptr;
  for (const std::string& header : request.headers)
    list = curl_slist_append(list, header.c_str());
  CommonOptions(curl, request.url, request.followRedirects);
  if (list != nullptr)
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (request.keepAlive)
    KeepAlive(curl);
  if (request.freshConnection) {
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  }
  if (!request.userAgent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
  if (request.acceptEncoding)
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  if (request.bodySink) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, BodyPieces);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request.bodySink);
  } else {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  }
  HeaderSink sink{&reply.headers, true};
  if (request.collectHeaders) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  }
  char buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, buffer);

  curl_mime* form = nullptr;
  if (request.multipart) {
    form = curl_mime_init(curl);
    for (const HttpPart& part : request.parts) {
      if (part.fileName.empty()) {
        AddMimeText(form, part.name.c_str(), part.data);
        continue;
      }
      curl_mimepart* file = curl_mime_addpart(form);
      curl_mime_name(file, part.name.c_str());
      curl_mime_data(file, part.data.data(), part.data.size());
      curl_mime_filename(file, part.fileName.c_str());
      if (!part.type.empty())
        curl_mime_type(file, part.type.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  } else if (request.post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body != nullptr ? request.body : "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySize));
  }

  reply.code = curl_easy_perform(curl);
  reply.completed = reply.code == CURLE_OK;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.detail = buffer;
  if (form != nullptr)
    curl_mime_free(form);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}
