#pragma once
// HTTP transfers of the AI client over libcurl: one request builds its own
// handle, header list and form and releases them on every path. Any thread.

#include "AiTypes.h"
#include "Utils.h"

#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Initialises libcurl once for the whole process (call before the first
// transfer of any thread); never cleaned up while threads may still transfer.
void EnsureCurlReady();

// True when the URL's host is this machine: "localhost", 127.0.0.0/8 or ::1.
// A URL that does not parse counts as not local.
bool IsLocalServerUrl(const std::string& url);
// True only for https; a URL without a scheme is sent as plain http.
bool UrlIsEncrypted(const std::string& url);
// "host:port" of the URL, the host lower-cased and the port the scheme's
// default when none is given; empty when the URL does not parse.
std::string ServerHostAndPort(const std::string& url);

// Whether data sent to the URL stays on this machine: IsLocalServerUrl, unless
// a test has made the loopback interface count as another machine (the tests
// can reach no other server, yet must see what a remote one would cause).
bool ServerIsOnThisMachine(const std::string& url);
void SetLoopbackCountsAsRemote(bool remote);

// Adds a text part: the value's bytes up to its first NUL, no type, no file name.
void AddMimeText(curl_mime* form, const char* name, const std::string& value);

// GET with the reply headers (names as sent, last of repeated names wins).
// True when the transfer completed, whatever the HTTP status; outputs are
// cleared first. Redirects are not followed.
// A reply longer than maxReplyBytes fails; cancelled, when given, is asked
// while the transfer runs and aborts it by returning true. failure, when
// given, receives the library's code of a transfer that did not complete.
bool HttpGetRaw(const std::string& url, const std::string& sessionId, long timeoutMs, AiHeaderMap& headers,
                std::string& body, long& httpCode, std::string& error,
                std::size_t maxReplyBytes = kHttpBodyLimitBytes, const std::function<bool()>& cancelled = {},
                CURLcode* failure = nullptr);

struct HttpPart {
  std::string name;
  std::string data;
  std::string fileName;  // empty: a plain text part
  std::string type;      // content type of a file part
  // When set, the part's content is these bytes instead of data; they are
  // read while the request runs, not copied, and must outlive it.
  const void* bytes = nullptr;
  std::size_t byteCount = 0;

  std::size_t Size() const { return bytes != nullptr ? byteCount : data.size(); }
};

struct HttpRequest {
  bool post = true;
  std::string url;
  std::vector<std::string> headers;  // in order
  bool multipart = false;
  std::vector<HttpPart> parts;
  const void* body = nullptr;  // raw POST body (not copied)
  std::size_t bodySize = 0;
  long connectTimeoutMs = 60000;
  long timeoutMs = 0;  // 0: none
  bool keepAlive = true;
  // Off unless asked for: a followed redirect would carry the session id, and
  // on 307/308 the body, to wherever it points.
  bool followRedirects = false;
  bool freshConnection = false;
  std::string userAgent;
  bool acceptEncoding = false;   // offer every encoding the library supports
  bool collectHeaders = false;   // reply headers into HttpReply::headers, names lower-cased
  // A longer reply body ends the transfer with an error. Only a request whose
  // answer may be a label volume or a long value list needs more.
  std::size_t maxReplyBytes = kHttpReplyLimitBytes;
  // Asked while the transfer runs; returning true aborts it (the reply's code
  // is then CURLE_ABORTED_BY_CALLBACK).
  std::function<bool()> cancelled;
  // When set, the reply body is handed over here piece by piece as it
  // arrives, instead of being collected in HttpReply::body; returning false
  // ends the transfer with a write error.
  std::function<bool(const char* data, std::size_t length)> bodySink;
};

struct HttpReply {
  bool handleMade = false;
  bool completed = false;  // the transfer itself completed
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string detail;  // the library's error buffer
  AiHeaderMap headers;
  // The library's text for the code, plus " | detail: " and the buffer when it is filled.
  std::string ErrorText() const;
  bool Ok2xx() const { return completed && status >= 200 && status <= 299; }
};

HttpReply PerformHttp(const HttpRequest& request);
