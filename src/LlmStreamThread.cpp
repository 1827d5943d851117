/*
 * Sends a prompt, with an optional picture, as a multipart request and turns the event stream that
 * comes back into wx events for the target. Received bytes collect in buffer through WriteSse,
 * ParseOneSseMessage cuts whole messages off its front, ActionOf reads what a message asks for,
 * and HandleEvent carries it out. Text is posted directly, while audio is first written to a
 * private folder and only its path is posted.
 */
#include "LlmStreamThread.h"

#include "AiHttp.h"
#include "ChatClient.h"
#include "Vexalo.h"

#include <nlohmann/json.hpp>

#include <wx/filename.h>
#include <wx/time.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// QueueEvent takes ownership of the event and may be called from another thread, so the event must
// not be deleted or used afterwards. Without a target the text is dropped.
void PostString(wxEvtHandler* target, const wxEventTypeTag<wxThreadEvent>& type, const wxString& text)
{
  if (target == nullptr)
    return;
  auto* event = new wxThreadEvent(type, -1);
  event->SetString(text);
  target->QueueEvent(event);
}

bool MakePrivateFolder(const std::string& path)
{
  // A folder left from an earlier run is accepted here, so the checks below must pass for it as
  // well.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat info {};
  // Only a real folder of this user, closed to others.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

// Writes bytes to a new file of the folder named after the time; another
// name is chosen when one exists already. The path, or empty.
std::string WriteSegmentFile(const std::string& folder, const std::vector<unsigned char>& bytes)
{
  const unsigned long long ms = static_cast<unsigned long long>(wxGetUTCTimeMillis().GetValue());
  // Segments that arrive within one millisecond share a time stamp: at 5000 the names are
  // vexalo_seg_5000, then vexalo_seg_5000_1, up to _99, after which the segment gets no file.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "vexalo_seg_" + std::to_string(ms);
    if (attempt > 0)
      name += "_" + std::to_string(attempt);
    const std::string path = folder + "/" + name + ".wav";
    // O_EXCL makes the test for an existing file and the creation one step, so an existing file is
    // never overwritten. Only EEXIST leads to another name; any other error would meet the next
    // name too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return "";
    }
    size_t written = 0;
    while (written < bytes.size()) {
      // write may take fewer bytes than asked, so the loop goes on from where it stopped. An error
      // or a count of 0 ends it, and the short file is then removed, so a returned path names a
      // file that took every byte.
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n <= 0)
        break;
      written += static_cast<size_t>(n);
    }
    ::close(fd);
    if (written != bytes.size()) {
      ::unlink(path.c_str());
      return "";
    }
    return path;
  }
  return "";
}

}  // namespace

LlmStream::LlmStream(wxEvtHandler* target, std::string url, std::string prompt, bool tts,
                     std::vector<unsigned char> png)
    : target(target), url(std::move(url)), prompt(std::move(prompt)), tts(tts), png(std::move(png))
{
}

void LlmStream::Run()
{
  HttpRequest request;
  request.url = url;
  request.headers = {"accept: text/event-stream"};
  request.multipart = true;
  request.parts.push_back({"prompt", prompt, "", ""});
  if (!png.empty())
    request.parts.push_back({"image", std::string(png.begin(), png.end()), "screenshot.png", "image/png"});
  request.parts.push_back({"tts", tts ? "1" : "0", "", ""});
  request.connectTimeoutMs = 3000;
  request.timeoutMs = 0;  // an answer may stream for as long as it takes
  request.keepAlive = false;
  request.followRedirects = false;
  // With a size of 1 the count is the byte length, so the sink answers true exactly when WriteSse
  // took the whole chunk.
  request.bodySink = [this](const char* data, size_t length) {
    return WriteSse(const_cast<char*>(data), 1, length, this) == length;
  };
  const HttpReply reply = PerformHttp(request);
  if (!reply.handleMade) {
    PostString(target, EVT_LOG_MESSAGE, "Failed to init cURL.");
    return;
  }
  // What is left without its closing blank line is an unfinished message and is dropped.
  SseEvent message;
  while (ParseOneSseMessage(buffer, message))
    HandleEvent(message);
  // Posted after the messages that did arrive, so the target can receive text and audio before the
  // error. EVT_LLM_DONE comes from the stream's own done message, not from the end of the
  // transfer.
  if (!reply.completed)
    PostString(target, EVT_LLM_ERROR,
               wxString::Format("LLM stream error: %s", wxString(curl_easy_strerror(reply.code), wxConvLocal)));
}

// Returns the number of bytes taken; 0 refuses the chunk and leaves buffer as it was. A message
// may be split over several chunks, and one chunk may hold several messages, hence the loop.
size_t LlmStream::WriteSse(char* data, size_t size, size_t count, void* user)
{
  auto* self = static_cast<LlmStream*>(user);
  // Only an unfinished message is held here; one that never ends must not fill the memory.
  if (self->buffer.size() + size * count > kHttpReplyLimitBytes)
    return 0;
  self->buffer.append(data, size * count);
  SseEvent message;
  while (ParseOneSseMessage(self->buffer, message))
    self->HandleEvent(message);
  return size * count;
}

// Removes the first whole message and its blank line from buffer, or returns false and leaves both
// arguments untouched. "event: done" followed by two newlines erases 13 characters and sets event
// to "done". A block without event or data lines still returns true, with both fields empty, and
// ActionOf makes nothing of it.
bool LlmStream::ParseOneSseMessage(std::string& buffer, SseEvent& message)
{
  const size_t end = buffer.find("\n\n");
  if (end == std::string::npos)
    return false;
  const std::string block = buffer.substr(0, end);
  buffer.erase(0, end + 2);
  message.event.clear();
  message.data.clear();
  const auto rest = [](const std::string& line, size_t from) {
    const size_t start = line.find_first_not_of(" \t", from);
    return start == std::string::npos ? std::string() : line.substr(start);
  };
  size_t at = 0;
  // The last line of a block has no newline: next becomes the block's size and at then passes it,
  // which ends the loop.
  while (at <= block.size()) {
    size_t next = block.find('\n', at);
    if (next == std::string::npos)
      next = block.size();
    std::string line = block.substr(at, next - at);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.compare(0, 6, "event:") == 0) {
      message.event = rest(line, 6);
    } else if (line.compare(0, 5, "data:") == 0) {
      // Several data lines form one text: "data: a" and "data: b" give a and b with a newline
      // between.
      if (!message.data.empty())
        message.data += '\n';
      message.data += rest(line, 5);
    }
    at = next + 1;
  }
  return true;
}

// Only reads the message and has no side effects; an unknown event or malformed JSON gives an
// empty action.
LlmStream::SegmentAction LlmStream::ActionOf(const SseEvent& message, bool tts)
{
  SegmentAction action;
  if (message.event == "done") {
    action.done = true;
    return action;
  }
  if (message.event != "segment")
    return action;
  // The false turns exceptions off, so bad JSON comes back as a discarded value.
  const nlohmann::json data = nlohmann::json::parse(message.data, nullptr, false);
  if (data.is_discarded() || !data.is_object())
    return action;
  // Members are read in order; one of the wrong type ends the reading, and what came before it still counts.
  std::string text, audio;
  const auto textAt = data.find("text");
  if (textAt != data.end() && !textAt->is_string())
    return action;
  if (textAt != data.end())
    text = textAt->get<std::string>();
  action.text = text;
  const auto audioAt = data.find("audio_wav_b64");
  if (audioAt != data.end() && !audioAt->is_string())
    return action;
  if (audioAt != data.end())
    audio = audioAt->get<std::string>();
  if (audio.empty() || !tts)
    return action;
  // Leaves the decoder nothing but ASCII.
  for (char& c : audio)
    if (static_cast<unsigned char>(c) >= 0x80)
      c = '_';
  // Decoded into a local, so a failed decode leaves action.audio empty and the text still goes
  // out.
  std::vector<unsigned char> bytes;
  if (DecodeBase64Strict(audio, bytes))
    action.audio = std::move(bytes);
  return action;
}

// Text is posted before its audio. If no folder or file can be made, the audio is dropped without
// a message and the text stands.
void LlmStream::HandleEvent(const SseEvent& message)
{
  const SegmentAction action = ActionOf(message, tts);
  if (action.done) {
    PostString(target, EVT_LLM_DONE, "done");
    return;
  }
  if (!action.text.empty())
    PostString(target, EVT_LLM_SEGMENT_TEXT, wxString::FromUTF8(action.text.data(), action.text.size()));
  if (action.audio.empty())
    return;
  const std::string folder = AudioFolder();
  const std::string path = folder.empty() ? std::string() : WriteSegmentFile(folder, action.audio);
  if (!path.empty())
    PostString(target, EVT_LLM_SEGMENT_AUDIO, wxString::FromUTF8(path.data(), path.size()));
}

// Tries the runtime directory first and the cache under the home directory second, and returns the
// first whose vexalo subfolder passes MakePrivateFolder. Relative paths are skipped, since they
// would depend on the working directory.
std::string LlmStream::AudioFolder()
{
  std::vector<std::string> bases;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
    if (runtime[0] == '/')
      bases.push_back(runtime);
  if (const char* home = std::getenv("HOME"))
    if (home[0] == '/') {
      // The result is ignored because the folder usually exists; if it could not be made, creating
      // the subfolder fails below.
      const std::string cache = std::string(home) + "/.cache";
      ::mkdir(cache.c_str(), 0700);
      bases.push_back(cache);
    }
  for (const std::string& base : bases) {
    const std::string folder = base + "/vexalo";
    if (MakePrivateFolder(folder))
      return folder;
  }
  return "";
}
