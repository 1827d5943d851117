/*
 * Sends one image per call to a MONAI Label server, turns JSON replies into contours, and
 * rasterises contours into a byte picture. Network failures come back in the error text of the
 * reply, while a malformed contour reply throws, so callers handle the two differently. Parsing
 * and drawing depend on each other: coordinates and labels are range-checked while reading, and
 * the drawing code relies on those bounds for its conversions. The scratch folder and file helpers
 * carry images and results between the toolkit's file readers and writers and the in-memory byte
 * strings used for the transfer.
 */
#include "MonaiLabelClient.h"

#include "AiHttp.h"
#include "AiProtocol.h"
#include "Utils.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::string MonaiInferUrl(const std::string& server, const std::string& model, const std::string& output)
{
  std::string escaped;
  // The escaped text is allocated by libcurl, hence the copy and the curl_free. A model "a/b c"
  // becomes "a%2Fb%20c" and stays one path segment. Only the model is escaped; server and output
  // go in as given.
  if (char* text = curl_easy_escape(nullptr, model.data(), static_cast<int>(model.size()))) {
    escaped = text;
    curl_free(text);
  }
  return server + "/infer/" + escaped + "?output=" + output;
}

MonaiReply MonaiInfer(const std::string& server, const std::string& model, const std::string& output,
                      const MonaiUpload& upload, const MonaiLimits& limits, const std::string& transferFailure)
{
  MonaiReply result;
  EnsureCurlReady();
  HttpRequest request;
  request.url = MonaiInferUrl(server, model, output);
  request.headers = {"accept: application/json", "Content-Type: multipart/form-data"};
  request.multipart = true;
  if (upload.withParams)
    request.parts.push_back({"params", "{}", "", ""});
  // The file's bytes go out from the upload itself, not from copies of it.
  HttpPart file{"file", "", upload.fileName, ""};
  // The part holds a bare pointer into upload.bytes, so the upload must stay alive and unchanged
  // until PerformHttp returns.
  file.bytes = upload.bytes.data();
  file.byteCount = upload.bytes.size();
  request.parts.push_back(file);
  if (upload.withParams)
    request.parts.push_back({"label", "", "", ""});
  request.connectTimeoutMs = limits.connectTimeoutMs;
  request.timeoutMs = limits.timeoutMs;
  bool tooLarge = false;
  // A longer reply ends the transfer at once instead of being read to its end.
  request.bodySink = [&](const char* data, std::size_t length) {
    // The size is tested before appending, so the body never grows past the limit. The flag stays
    // set, so any later block is refused too.
    if (tooLarge || result.body.size() + length > limits.maxReplyBytes) {
      tooLarge = true;
      return false;
    }
    result.body.append(data, length);
    return true;
  };
  const HttpReply reply = PerformHttp(request);
  // The order of these tests decides the message. A sink that refuses data also cuts the transfer
  // short, so tooLarge is asked before completed; otherwise the user would read a generic transfer
  // failure instead of the size limit.
  if (!reply.handleMade) {
    result.error = "Failed to initialize libcurl.";
  } else if (tooLarge) {
    result.error = "MONAI reply too large (over " + std::to_string(limits.maxReplyBytes / (1024 * 1024)) + " MB)";
  } else if (!reply.completed) {
    result.error = transferFailure + reply.ErrorText();
  } else if (reply.status < 200 || reply.status > 299) {
    // An error page can be long, so at most its first 256 bytes are quoted.
    std::string detail = result.body.substr(0, 256);
    result.error = "MONAI server error: HTTP " + std::to_string(reply.status) + (detail.empty() ? "" : ": " + detail);
  } else if (result.body.empty()) {
    result.error = "MONAI server sent an empty reply";
  } else {
    result.ok = true;
  }
  if (!result.ok)
    result.body.clear();
  return result;
}

// ---------------------------------------------------------------------------
// Contour replies

namespace {

using nlohmann::json;

[[noreturn]] void Fault(const std::string& what)
{
  throw std::runtime_error(what);
}

int LabelNumber(const json& value, const std::string& name)
{
  // A number written as 3.0 is a floating-point value in JSON terms and is refused here, although
  // it is whole.
  if (!value.is_number_integer() && !value.is_number_unsigned())
    Fault("label number of \"" + name + "\" is not a whole number");
  // An unsigned value too big for long long turns negative here and fails the range test below.
  // The upper bound of 255 lets the label fit the one-byte voxels it is drawn into.
  const long long number = value.get<long long>();
  if (number < 0 || number > 255)
    Fault("label number " + std::to_string(number) + " of \"" + name + "\" is outside 0..255");
  return static_cast<int>(number);
}

float Coordinate(const json& value, bool wholePixels)
{
  if (!value.is_number())
    Fault("a contour coordinate is not a number");
  const double v = value.get<double>();
  // The 1e9 bound keeps the later float-to-int conversions in DrawMonaiContour within the range of
  // int.
  if (!std::isfinite(v) || std::fabs(v) > 1e9)
    Fault("a contour coordinate is out of range");
  return static_cast<float>(wholePixels ? std::trunc(v) : v);
}

}  // namespace

std::vector<MonaiContour> ParseMonaiContours(const std::string& body, const MonaiContourRules& rules,
                                             std::map<std::string, int>* labelNames)
{
  // With exceptions switched off, a syntax error yields a discarded value, which is reported
  // through Fault like the other errors.
  const json reply = json::parse(body, nullptr, false);
  if (reply.is_discarded())
    Fault("the reply is not JSON");
  if (!reply.is_object())
    Fault("the reply is not a JSON object");
  const auto names = reply.find("label_names");
  const auto annotations = reply.find("annotations");
  if (names == reply.end() || !names->is_object())
    Fault("\"label_names\" is missing or not an object");
  if (annotations == reply.end() || !annotations->is_array())
    Fault("\"annotations\" is missing or not an array");

  // The whole class table is checked before any element is read, so one bad number rejects the
  // reply even if no element uses that class.
  std::map<std::string, int> classes;
  for (auto it = names->begin(); it != names->end(); ++it)
    classes[it.key()] = LabelNumber(it.value(), it.key());

  std::vector<MonaiContour> contours;
  for (const json& entry : *annotations) {
    // The key is tested first because operator[] on a const json object must not be given a
    // missing key.
    if (!entry.is_object() || !entry.contains("annotation") || !entry["annotation"].is_object())
      Fault("an entry of \"annotations\" has no \"annotation\" object");
    const json& annotation = entry["annotation"];
    if (!annotation.contains("elements") || !annotation["elements"].is_array())
      Fault("an annotation has no \"elements\" array");
    for (const json& element : annotation["elements"]) {
      if (!element.is_object())
        Fault("an element is not an object");
      int label = 1;
      const auto name = element.find("label");
      if (name != element.end()) {
        if (!name->is_string())
          Fault("an element's \"label\" is not a text");
        // With label_names {"Tumor": 2}, an element labelled "Tumor" gets 2; "Other" gets 1, or a
        // fault when labelRequired is set.
        const auto known = classes.find(name->get<std::string>());
        if (known != classes.end())
          label = known->second;
        else if (rules.labelRequired)
          Fault("class \"" + name->get<std::string>() + "\" is not in \"label_names\"");
      } else if (rules.labelRequired) {
        Fault("an element has no \"label\"");
      }
      const auto shapes = element.find("contours");
      if (shapes == element.end() || !shapes->is_array())
        Fault("an element has no \"contours\" array");
      for (const json& shape : *shapes) {
        if (!shape.is_array())
          Fault("a contour is not an array of points");
        MonaiContour contour;
        contour.label = label;
        contour.x.reserve(shape.size());
        contour.y.reserve(shape.size());
        for (const json& point : shape) {
          if (!point.is_array() || point.size() != 2)
            Fault("a contour point is not a pair [x, y]");
          contour.x.push_back(Coordinate(point[0], rules.wholePixels));
          contour.y.push_back(Coordinate(point[1], rules.wholePixels));
        }
        // An empty point list is kept as a contour without points, which the drawing step skips.
        contours.push_back(std::move(contour));
      }
    }
  }
  // Handed over only after everything was read, so a throw leaves the caller's map untouched.
  if (labelNames != nullptr)
    *labelNames = std::move(classes);
  return contours;
}

void DrawMonaiContour(unsigned char* picture, int width, int height, const MonaiContour& contour,
                      unsigned char value)
{
  const int n = static_cast<int>(std::min(contour.x.size(), contour.y.size()));
  if (n == 0 || width <= 0 || height <= 0)
    return;
  const auto [xmin, xmax] = std::minmax_element(contour.x.begin(), contour.x.begin() + n);
  const auto [ymin, ymax] = std::minmax_element(contour.y.begin(), contour.y.begin() + n);
  // The bounding box widened by one pixel, cut to the picture.
  const int x0 = std::max(0, static_cast<int>(*xmin - 1.0f));
  const int y0 = std::max(0, static_cast<int>(*ymin - 1.0f));
  // With width 100, an xmax of 42.5 gives 43 and an xmax of 250 gives 99. A contour wholly outside
  // the picture leaves the start beyond the end, so the loops do not run.
  const int x1 = static_cast<int>(std::min<float>(static_cast<float>(width - 1), std::floor(*xmax + 1.0f)));
  const int y1 = static_cast<int>(std::min<float>(static_cast<float>(height - 1), std::floor(*ymax + 1.0f)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (pnpoly(n, contour.x, contour.y, static_cast<float>(x), static_cast<float>(y)) != 0)
        picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = value;
}

// ---------------------------------------------------------------------------
// Files of one run

namespace {

bool PrivateFolder(const std::string& path)
{
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat info;
  // lstat looks at the path itself, so a symbolic link is refused even when it points to a folder.
  // An existing folder passes only if this user owns it.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

}  // namespace

MonaiScratchFolder::MonaiScratchFolder()
{
  std::vector<std::string> bases;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
    bases.emplace_back(runtime);
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    const std::string cache = std::string(home) + "/.cache";
    if (PrivateFolder(cache) || ::access(cache.c_str(), W_OK) == 0) {
      const std::string own = cache + "/vexalo";
      if (PrivateFolder(own))
        bases.push_back(own);
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  bases.emplace_back(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  // The first base that accepts a new folder wins. If none does, folder stays empty and Ready()
  // returns false.
  for (const std::string& base : bases) {
    std::string pattern = base + "/vexalo-monai-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (::mkdtemp(pattern.data()) != nullptr) {  // mkdtemp makes it with mode 0700
      folder = pattern;
      return;
    }
  }
}

MonaiScratchFolder::~MonaiScratchFolder()
{
  if (folder.empty())
    return;
  if (DIR* dir = ::opendir(folder.c_str())) {
    // Names are collected first and deleted after the listing is closed, so the folder does not
    // change while it is read. Files must lie directly in it: unlink does not remove subfolders,
    // and rmdir needs an empty folder.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names)
      ::unlink(Path(name).c_str());
  }
  ::rmdir(folder.c_str());
}

bool MonaiReadFile(const std::string& path, std::string& bytes)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool MonaiWriteNewFile(const std::string& path, const std::string& bytes)
{
  // O_EXCL makes the call fail on an existing name, so a file is never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  std::size_t done = 0;
  // write may take only part of the data, so the loop goes on from done. An interrupted call is
  // repeated from the same position, and any other failure removes the partial file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors show up only at close, so its result counts too.
  return ::close(fd) == 0;
}
