/*
 * Runs HTTP requests in two lanes: a queue that sends one at a time, and immediate requests
 * tracked in `beside`. Both go through Launch, which does the transfer on a worker and posts the
 * reply through the GUI link, then through `gate` before Done runs. The queue's state has no lock,
 * because workers touch only their job and the link. StartNext is the one place that takes entries
 * off the queue, called after each Add and after each answered request.
 */
#include "AiRequestQueue.h"

#include "DetachedThread.h"
#include "GuiLink.h"

#include <algorithm>

AiRequestQueue::AiRequestQueue(std::shared_ptr<GuiLink> link, Gate gate, Notice notice)
    : link(std::move(link)), gate(std::move(gate)), notice(std::move(notice))
{
}

std::string AiRequestQueue::WaitingText(const std::string& what, const std::string& before)
{
  return "Waiting for the server: the " + what + " goes out once the " + before + " is answered...";
}

void AiRequestQueue::Add(const std::string& kind, const std::string& what, Prepare prepare, Done done)
{
  // An entry of this kind that is already out does not count, only one still waiting. The
  // newcomer's Prepare and Done are discarded without a notice.
  if (!kind.empty())
    for (const Entry& entry : waiting)
      if (entry.kind == kind)
        return;
  // The notice names the request directly ahead: the last one waiting, or the running one when
  // none waits. It must come before the push, or the entry would name itself.
  if ((running || !waiting.empty()) && notice)
    notice(WaitingText(what, waiting.empty() ? runningWhat : waiting.back().what));
  waiting.push_back({kind, what, std::move(prepare), std::move(done)});
  StartNext();
}

void AiRequestQueue::Add(const std::string& what, const HttpRequest& request, Done done)
{
  Add(
      "", what,
      [request](AiJob& job) {
        job.request = request;
        return true;
      },
      std::move(done));
}

bool AiRequestQueue::AddNow(const std::string& kind, const HttpRequest& request, Done done)
{
  if (!kind.empty() && std::find(beside.begin(), beside.end(), kind) != beside.end())
    return false;
  beside.push_back(kind);
  auto job = std::make_shared<AiJob>();
  job->request = request;
  Launch(job, [this, kind, done](std::shared_ptr<HttpReply> reply) {
    gate([this, kind, done, reply]() {
      // Erases one entry only, so several requests with an empty kind can be out together; equal
      // strings are interchangeable here. It precedes Done, so Done may send the same kind again.
      beside.erase(std::find(beside.begin(), beside.end(), kind));
      done(*reply);
    });
  });
  return true;
}

std::size_t AiRequestQueue::DropWaiting()
{
  const std::size_t dropped = waiting.size();
  waiting.clear();
  return dropped;
}

bool AiRequestQueue::Pending(const std::string& kind) const
{
  if (running && runningKind == kind)
    return true;
  if (std::find(beside.begin(), beside.end(), kind) != beside.end())
    return true;
  for (const Entry& entry : waiting)
    if (entry.kind == kind)
      return true;
  return false;
}

void AiRequestQueue::Launch(const std::shared_ptr<AiJob>& job,
                            std::function<void(std::shared_ptr<HttpReply>)> finish)
{
  EnsureCurlReady();
  std::string why;
  const bool started = StartDetachedThread(
      [job, finish, link = link]() {
        // The pointer into `body` is taken on the worker, where the captured job keeps the bytes
        // alive until PerformHttp returns.
        if (job->request.body == nullptr && !job->body.empty()) {
          job->request.body = job->body.data();
          job->request.bodySize = job->body.size();
        }
        auto reply = std::make_shared<HttpReply>(PerformHttp(job->request));
        // Nothing arrives once the window has closed; the queue goes with it.
        link->Post([finish, reply]() { finish(reply); });
      },
      &why);
  if (!started) {
    // Here `finish` runs inside Launch, before it returns, so callers must set their state before
    // launching.
    auto reply = std::make_shared<HttpReply>();
    reply->handleMade = true;
    reply->code = CURLE_FAILED_INIT;
    reply->detail = "the request could not be started: " + why;
    finish(reply);
  }
}

void AiRequestQueue::StartNext()
{
  while (!running && !waiting.empty()) {
    Entry entry = std::move(waiting.front());
    waiting.pop_front();
    auto job = std::make_shared<AiJob>();
    // A refused entry ends without its Done, and the loop tries the next one.
    if (!entry.prepare(*job))
      continue;
    running = true;
    runningKind = entry.kind;
    runningWhat = entry.what;
    Done done = entry.done;
    Launch(job, [this, done](std::shared_ptr<HttpReply> reply) {
      gate([this, done, reply]() {
        // Cleared inside the gate, so no later request is built before this result is handled.
        // Done may call Add: that can start a transfer, and the StartNext below then finds
        // `running` set and does nothing.
        running = false;
        runningKind.clear();
        done(*reply);
        StartNext();
      });
    });
  }
}
