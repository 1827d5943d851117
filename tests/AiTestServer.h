#pragma once
// A small HTTP server on the loopback interface for the AI client tests: it
// answers each request with the reply scripted for its path (the next one of a
// queue, else the path's standing reply, else 404), records what it received
// and closes the connection after every reply. Each connection is served on
// its own thread, so a held reply does not keep the next request unread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AiTestServer {
public:
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;      // the reply is sent this long after the request was read
    bool silent = false;  // close the connection without answering
    bool held = false;    // sent only once Release() is called (or after 10 s at the latest)
  };
  struct Request {
    std::string method, target, path;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
  };

  AiTestServer()
  {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    worker = std::thread([this] { Serve(); });
  }

  ~AiTestServer()
  {
    running = false;
    worker.join();
    for (std::thread& connection : connections)
      connection.join();
    ::close(listener);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }

  // The reply for every request to path (the query is not part of the path).
  void Set(const std::string& path, const Reply& reply)
  {
    std::lock_guard<std::mutex> lock(mutex);
    standing[path] = reply;
  }
  // Replies used once each, in order, before the standing reply.
  void Queue(const std::string& path, const Reply& reply)
  {
    std::lock_guard<std::mutex> lock(mutex);
    queued[path].push_back(reply);
  }

  std::vector<Request> Requests()
  {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  std::vector<Request> RequestsTo(const std::string& path)
  {
    std::vector<Request> found;
    for (const Request& r : Requests())
      if (r.path == path)
        found.push_back(r);
    return found;
  }
  // Lets held replies go.
  void Release()
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  // Holds the replies marked held again, until the next Release().
  void HoldAgain()
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = false;
  }
  // Requests read whose reply is held back now.
  int Holding() const { return holding.load(); }
  // Replies sent so far.
  int Answered() const { return answered.load(); }

  void Forget()
  {
    std::lock_guard<std::mutex> lock(mutex);
    received.clear();
  }

  // The text of a multipart part, or "<missing>".
  static std::string Part(const Request& request, const std::string& name)
  {
    const std::string key = "name=\"" + name + "\"";
    const std::size_t at = request.body.find(key);
    if (at == std::string::npos)
      return "<missing>";
    const std::size_t start = request.body.find("\r\n\r\n", at);
    const std::size_t end = request.body.find("\r\n--", start + 4);
    if (start == std::string::npos || end == std::string::npos)
      return "<missing>";
    return request.body.substr(start + 4, end - start - 4);
  }
  // The part names of a multipart body, in order.
  static std::vector<std::string> PartNames(const Request& request)
  {
    std::vector<std::string> names;
    std::size_t at = 0;
    while ((at = request.body.find("Content-Disposition: form-data; name=\"", at)) != std::string::npos) {
      at += 38;
      names.push_back(request.body.substr(at, request.body.find('"', at) - at));
    }
    return names;
  }

private:
  void Serve()
  {
    while (running) {
      pollfd waiting{listener, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0)
        continue;
      const int connection = ::accept(listener, nullptr, nullptr);
      if (connection < 0)
        continue;
      connections.emplace_back([this, connection] {
        Handle(connection);
        ::close(connection);
      });
    }
  }

  bool ReadMore(int connection, std::string& data)
  {
    pollfd waiting{connection, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) <= 0)
      return false;
    char buffer[65536];
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0)
      return false;
    data.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  void Handle(int connection)
  {
    std::string data;
    std::size_t headerEnd;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos)
      if (!ReadMore(connection, data))
        return;
    Request request;
    const std::string head = data.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    request.method = first.substr(0, first.find(' '));
    request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
      const std::size_t next = head.find("\r\n", lineEnd + 2);
      const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name)
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
          value.erase(0, 1);
        request.headers[name] = value;
      }
      lineEnd = next;
    }
    if (request.headers.count("expect") != 0 && request.headers["expect"].find("100") != std::string::npos) {
      const char go[] = "HTTP/1.1 100 Continue\r\n\r\n";
      ::send(connection, go, sizeof go - 1, MSG_NOSIGNAL);
    }
    const std::size_t length =
        request.headers.count("content-length") != 0 ? std::stoul(request.headers["content-length"]) : 0;
    std::string body = data.substr(headerEnd + 4);
    while (body.size() < length)
      if (!ReadMore(connection, body))
        break;
    request.body = body;

    Reply reply;
    {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(request);
      auto& queue = queued[request.path];
      if (!queue.empty()) {
        reply = queue.front();
        queue.pop_front();
      } else if (standing.count(request.path) != 0) {
        reply = standing[request.path];
      } else {
        reply.status = 404;
        reply.body = "not found";
      }
    }
    if (reply.delayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    if (reply.held) {
      ++holding;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < end) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (released)
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      --holding;
    }
    if (reply.silent)
      return;
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    for (const auto& header : reply.headers)
      text += header.first + ": " + header.second + "\r\n";
    if (reply.status != 204)
      text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    if (reply.status != 204)
      text += reply.body;
    ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
    ++answered;
  }

  int listener = -1;
  int port = 0;
  std::atomic<bool> running{true};
  std::atomic<int> holding{0}, answered{0};
  bool released = false;
  std::thread worker;
  std::vector<std::thread> connections;  // touched by the accepting thread only
  std::mutex mutex;
  std::map<std::string, Reply> standing;
  std::map<std::string, std::deque<Reply>> queued;
  std::vector<Request> received;
};
