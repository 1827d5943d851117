#pragma once
// The AI page's requests to the model server. The model's own work (prompts,
// propagation, reset, speech) goes one request at a time, in order: each
// transfer runs on a worker thread while the window goes on (repainting,
// taking clicks), its reply is handled back on the GUI thread, and then the
// next waiting request starts. A request is built only when its turn comes,
// so it carries the state of that moment (the prompts placed meanwhile
// included). A request that has to wait for its turn says so in the pane.
// Connect and Stop never wait behind that work: they go out at once, beside it.

#include "AiHttp.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
  // Shows the user a line about the requests (GUI thread).
  using Notice = std::function<void(const std::string& text)>;

  AiRequestQueue(std::shared_ptr<GuiLink> link, Gate gate, Notice notice = nullptr);

  // GUI thread. Queues a request behind the model's work; `what` names it for
  // the line that says it waits. With a kind, a request of that kind still
  // waiting for its turn is not queued twice: the waiting one is built from
  // the state of its turn and so covers this one too.
  void Add(const std::string& kind, const std::string& what, Prepare prepare, Done done);
  // Queues a request that is complete already.
  void Add(const std::string& what, const HttpRequest& request, Done done);
  // Sends the request at once, whatever is out or waiting. With a kind, while
  // a request of that kind is still out nothing is sent and false comes back.
  bool AddNow(const std::string& kind, const HttpRequest& request, Done done);
  // The requests still waiting for their turn are dropped unsent; their Done
  // never runs. Gives how many there were.
  std::size_t DropWaiting();
  // No request out and none waiting.
  bool Idle() const { return !running && waiting.empty() && beside.empty(); }
  // A request of this kind is out or waiting.
  bool Pending(const std::string& kind) const;
  // The line shown when `what` has to wait for the answer to `before`.
  static std::string WaitingText(const std::string& what, const std::string& before);

private:
  struct Entry {
    std::string kind, what;
    Prepare prepare;
    Done done;
  };
  void StartNext();
  // Starts the transfer on a worker; `finish` gets its reply on the GUI thread (also when it could not start).
  void Launch(const std::shared_ptr<AiJob>& job, std::function<void(std::shared_ptr<HttpReply>)> finish);

  std::shared_ptr<GuiLink> link;
  Gate gate;
  Notice notice;
  std::deque<Entry> waiting;
  bool running = false;
  std::string runningKind, runningWhat;
  // The kinds of the requests sent beside the queue and not answered yet.
  std::vector<std::string> beside;
};
