/*
 * Runs HTTP transfers through libcurl and answers questions about server URLs. A transfer takes a
 * new handle, applies the shared options, attaches callbacks that store or pass on what arrives,
 * blocks the calling thread until it ends and then releases what it made. The callbacks hold
 * pointers to objects of the running function or its caller, so those must stay in place until
 * curl_easy_perform returns. An HTTP error status such as 404 still counts as a finished transfer;
 * the status is handed back separately.
 */
#include "AiHttp.h"

#include "AiProtocol.h"
#include "Utils.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

// Each function here that makes a libcurl handle calls this first. The once flag makes concurrent
// first callers wait for a single global initialisation, which not every libcurl build allows to
// run in parallel.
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
    // A full host name may end in a dot, so "localhost." is compared as "localhost".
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

namespace {

// The URL's scheme and host as libcurl reads them (lower-cased host, a
// missing scheme guessed as the client sends it); false when it does not parse.
bool UrlParts(const std::string& url, std::string& scheme, std::string& host, std::string& port)
{
  EnsureCurlReady();
  CURLU* parsed = curl_url();
  if (parsed == nullptr)
    return false;
  bool ok = false;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK) {
    char* part = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part != nullptr) {
      scheme = part;
      curl_free(part);
      part = nullptr;
      if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part != nullptr) {
        host = part;
        curl_free(part);
        part = nullptr;
        ok = true;
        // The flag yields the scheme's usual port when the URL names none, 443 for https. Success
        // is already set by now, so a missing port only leaves the string empty.
        if (curl_url_get(parsed, CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK && part != nullptr) {
          port = part;
          curl_free(part);
        }
      }
    }
  }
  curl_url_cleanup(parsed);
  for (char& c : scheme)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : host)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ok;
}

// Atomic, so one thread may set it while another asks ServerIsOnThisMachine. IsLocalServerUrl does
// not look at it.
std::atomic<bool> loopbackCountsAsRemote{false};

}  // namespace

bool UrlIsEncrypted(const std::string& url)
{
  std::string scheme, host, port;
  return UrlParts(url, scheme, host, port) && scheme == "https";
}

std::string ServerHostAndPort(const std::string& url)
{
  std::string scheme, host, port;
  if (!UrlParts(url, scheme, host, port))
    return std::string();
  return port.empty() ? host : host + ":" + port;
}

bool ServerIsOnThisMachine(const std::string& url)
{
  return !loopbackCountsAsRemote && IsLocalServerUrl(url);
}

void SetLoopbackCountsAsRemote(bool remote)
{
  loopbackCountsAsRemote = remote;
}

// libcurl copies both strings, so they need not outlive the call. The value ends at its first zero
// byte, so binary data must go another way.
void AddMimeText(curl_mime* form, const char* name, const std::string& value)
{
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, name);
  curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
}

namespace {

// Options every request of the client shares. Only http and https are spoken,
// and redirects never leave https for http.
void CommonOptions(CURL* curl, const std::string& url, bool follow, std::size_t maxReplyBytes)
{
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  // Keeps libcurl from using signals for its time-outs, which a program with several threads
  // cannot have.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  const bool secure = url.compare(0, 8, "https://") == 0;
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
  // Refuses a reply whose announced length is too large; CollectBody counts the bytes that really
  // arrive, for replies that announce none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxReplyBytes));
}

// The reply body, refused past its limit (the library then ends the transfer).
struct BodyCollector {
  std::string* body;
  std::size_t limit;
};

std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* user)
{
  const auto* sink = static_cast<const BodyCollector*>(user);
  const std::size_t length = size * count;
  // Compared by subtraction, so no sum can overflow, and the first test keeps the subtraction from
  // wrapping. With a limit of 100 and 90 bytes held, a piece of 10 is taken and one of 11 refused.
  // Returning fewer bytes than were offered makes libcurl end the transfer with a write error.
  if (sink->body->size() > sink->limit || length > sink->limit - sink->body->size())
    return 0;
  try {
    sink->body->append(data, length);
  } catch (const std::exception&) {
    return 0;  // out of memory: no exception may cross the library's frames
  }
  return length;
}

int AbortWhenCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
  const auto* cancelled = static_cast<const std::function<bool()>*>(user);
  return (*cancelled)() ? 1 : 0;
}

void CancelWith(CURL* curl, const std::function<bool()>& cancelled)
{
  if (!cancelled)
    return;
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenCancelled);
  // Only the address is stored, so the caller's function object must outlive the transfer.
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled);
  // Progress calls are off by default; without this line the cancel check would never run.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

// A part whose bytes are read from the caller's buffer as the request goes out.
struct PartReader {
  const char* bytes;
  std::size_t size;
  std::size_t at = 0;
};

std::size_t ReadPart(char* buffer, std::size_t size, std::size_t count, void* user)
{
  auto* reader = static_cast<PartReader*>(user);
  // A part of 100 bytes read through a buffer of 64 gives 64, then 36; a further call gives 0,
  // which means the end.
  const std::size_t length = std::min(size * count, reader->size - reader->at);
  std::memcpy(buffer, reader->bytes + reader->at, length);
  reader->at += length;
  return length;
}

// Lets libcurl rewind the part when it has to send the body again, for instance after a redirect.
// An offset equal to the size is valid and leaves nothing to read.
int SeekPart(void* user, curl_off_t offset, int origin)
{
  auto* reader = static_cast<PartReader*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > reader->size)
    return CURL_SEEKFUNC_CANTSEEK;
  reader->at = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

void KeepAlive(CURL* curl)
{
  // Probes start after 30 idle seconds and repeat every 15, so a dead connection is noticed during
  // a long wait for a reply.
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
  // Counted over the whole transfer, so the header lines of followed redirects share one limit.
  // Dropped lines still return their full length, since any other value would end the transfer.
  sink->bytes += length;
  // Past the header limit the lines are dropped, not stored.
  if (sink->bytes <= kHttpHeaderLimitBytes)
    CollectHeaderLine(data, length, *sink->map, sink->lowerCase);
  return length;
}

std::size_t BodyPieces(char* data, std::size_t size, std::size_t count, void* user)
{
  const auto* sink = static_cast<const std::function<bool(const char*, std::size_t)>*>(user);
  try {
    // A false from the sink ends the transfer, just as an exception does.
    return (*sink)(data, size * count) ? size * count : 0;
  } catch (const std::exception&) {
    return 0;  // no exception may cross the library's frames
  }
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
                std::string& body, long& httpCode, std::string& error, std::size_t maxReplyBytes,
                const std::function<bool()>& cancelled, CURLcode* failure)
{
  if (failure != nullptr)
    *failure = CURLE_OK;
  // The outputs are emptied first, so nothing of an earlier call remains. After a failure the body
  // may still hold the bytes that came before it.
  headers.clear();
  body.clear();
  httpCode = 0;
  error.clear();
  EnsureCurlReady();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    error = "Failed to init cURL";
    if (failure != nullptr)
      *failure = CURLE_FAILED_INIT;
    return false;
  }
  curl_slist* list = nullptr;
  list = curl_slist_append(list, "Expect:");
  list = curl_slist_append(list, "Accept: */*");
  list = curl_slist_append(list, ("X-Session-ID: " + sessionId).c_str());
  // Redirects are not followed here: a 302 comes back as a success with that code.
  CommonOptions(curl, url, false, maxReplyBytes);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  CancelWith(curl, cancelled);
  KeepAlive(curl);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 60000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  // Header names keep the server's spelling here, while PerformHttp stores them in lower case.
  HeaderSink sink{&headers, false};
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  BodyCollector collector{&body, maxReplyBytes};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collector);
  char buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, buffer);
  const CURLcode code = curl_easy_perform(curl);
  // Stays 0 when no response arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpCode);
  // libcurl does not copy the list, so it may be freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) {
    error = ErrorTextOf(code, buffer);
    if (failure != nullptr)
      *failure = code;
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
  // The reply goes back with its defaults, and handleMade tells this case from a failed transfer.
  if (curl == nullptr)
    return reply;
  reply.handleMade = true;
  curl_slist* list = nullptr;
  for (const std::string& header : request.headers)
    list = curl_slist_append(list, header.c_str());
  CommonOptions(curl, request.url, request.followRedirects, request.maxReplyBytes);
  CancelWith(curl, request.cancelled);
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
  BodyCollector collector{&reply.body, request.maxReplyBytes};
  // With a sink the pieces go straight to the caller and reply.body stays empty.
  if (request.bodySink) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, BodyPieces);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request.bodySink);
  } else {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collector);
  }
  HeaderSink sink{&reply.headers, true};
  if (request.collectHeaders) {
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  }
  char buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, buffer);

  curl_mime* form = nullptr;
  std::vector<PartReader> readers;
  // libcurl is given pointers to these elements. Each part adds at most one, so the space reserved
  // here keeps the vector from moving them.
  readers.reserve(request.parts.size());
  if (request.multipart) {
    form = curl_mime_init(curl);
    for (const HttpPart& part : request.parts) {
      // A part with neither file name nor buffer is a plain text field. Otherwise a buffer is
      // streamed if there is one, and else the data string is sent with its exact length, zero
      // bytes included.
      if (part.fileName.empty() && part.bytes == nullptr) {
        AddMimeText(form, part.name.c_str(), part.data);
        continue;
      }
      curl_mimepart* file = curl_mime_addpart(form);
      curl_mime_name(file, part.name.c_str());
      if (part.bytes != nullptr) {
        // Large buffers (region data, pictures, files) go out from where they lie.
        readers.push_back(PartReader{static_cast<const char*>(part.bytes), part.byteCount});
        // No release function is passed: the buffer stays the caller's and must last until the
        // transfer ends.
        curl_mime_data_cb(file, static_cast<curl_off_t>(part.byteCount), ReadPart, SeekPart, nullptr,
                          &readers.back());
      } else {
        curl_mime_data(file, part.data.data(), part.data.size());
      }
      if (part.fileName.empty())
        continue;
      curl_mime_filename(file, part.fileName.c_str());
      if (!part.type.empty())
        curl_mime_type(file, part.type.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  } else if (request.post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The body is not copied either, so request.body must stay valid during the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body != nullptr ? request.body : "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodySize));
  }

  reply.code = curl_easy_perform(curl);
  reply.completed = reply.code == CURLE_OK;
  // Read whatever the outcome: a transfer cut off in its body can show status 200 with completed
  // false.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.detail = buffer;
  if (form != nullptr)
    curl_mime_free(form);
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return reply;
}
