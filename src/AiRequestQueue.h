#pragma once
// The AI page's requests to the model server, one at a time: each transfer
// runs on a worker thread while the window goes on (repainting, taking
// clicks), its reply is handled back on the GUI thread, and then the next
// waiting request starts. A request is built only when its turn comes, so it
// carries the state of that moment (the prompts placed meanwhile included).

#include "AiHttp.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>

class GuiLink;

// One request and the raw body it owns.
struct AiJob {
  HttpRequest request;
  std::string body;  // sent as the POST body unless request.body is set
};

class AiRequestQueue {
public:
  // Builds the request when its turn comes (GUI thread); false: nothing is sent and the entry ends.
  using Prepare = std::function<bool(AiJob& job)>;
  // Handles the reply (GUI thread). A transfer that could not be started comes
  // back as not completed, with the reason in its detail.
  using Done = std::function<void(const HttpReply& reply)>;
  // Runs a step on the GUI thread once it may change the mask (at once, or after a command that works on it).
  using Gate = std::function<void(std::function<void()> step)>;

  AiRequestQueue(std::shared_ptr<GuiLink> link, Gate gate);

  // GUI thread. Queues a request. With a kind, a request of that kind still
  // waiting for its turn is not queued twice: the waiting one is built from
  // the state of its turn and so covers this one too.
  void Add(const std::string& kind, Prepare prepare, Done done);
  // Queues a request that is complete already.
  void Add(const HttpRequest& request, Done done);
  // No request out and none waiting.
  bool Idle() const { return !running && waiting.empty(); }
  // A request of this kind is out or waiting.
  bool Pending(const std::string& kind) const;

private:
  struct Entry {
    std::string kind;
    Prepare prepare;
    Done done;
  };
  void StartNext();
  void Finish(const Done& done, std::shared_ptr<HttpReply> reply);

  std::shared_ptr<GuiLink> link;
  Gate gate;
  std::deque<Entry> waiting;
  bool running = false;
  std::string runningKind;
};
