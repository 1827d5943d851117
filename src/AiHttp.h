#pragma once
// HTTP transfers of the AI client over libcurl: one request builds its own
// handle, header list and form and releases them on every path. Any thread.

#include "AiTypes.h"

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

// Adds a text part: the value's bytes up to its first NUL, no type, no file name.
void AddMimeText(curl_mime* form, const char* name, const std::string& value);

// GET with the reply headers (names as sent, last of repeated names wins).
// True when the transfer completed, whatever the HTTP status; outputs are
// cleared first. Redirects are not followed.
bool HttpGetRaw(const std::string& url, const std::string& sessionId, long timeoutMs, AiHeaderMap& headers,
                std::string& body, long& httpCode, std::string& error);

struct HttpPart {
  std::string name;
  std::string data;
  std::string fileName;  // empty: a plain text part
  std::string type;      // content type of a file part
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
  bool followRedirects = true;
  bool freshConnection = false;
  std::string userAgent;
  bool acceptEncoding = false;   // offer every encoding the library supports
  bool collectHeaders = false;   // reply headers into HttpReply::headers, names lower-cased
  // When set, the reply body is handed over here piece by piece as it
  // arrives, instead of being collected in HttpReply::body.
  std::function<void(const char* data, std::size_t length)> bodySink;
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
