#include "AiRequestQueue.h"

#include "DetachedThread.h"
#include "GuiLink.h"

AiRequestQueue::AiRequestQueue(std::shared_ptr<GuiLink> link, Gate gate) : link(std::move(link)), gate(std::move(gate))
{
}

void AiRequestQueue::Add(const std::string& kind, Prepare prepare, Done done)
{
  if (!kind.empty())
    for (const Entry& entry : waiting)
      if (entry.kind == kind)
        return;
  waiting.push_back({kind, std::move(prepare), std::move(done)});
  StartNext();
}

void AiRequestQueue::Add(const HttpRequest& request, Done done)
{
  Add(
      "",
      [request](AiJob& job) {
        job.request = request;
        return true;
      },
      std::move(done));
}

bool AiRequestQueue::Pending(const std::string& kind) const
{
  if (running && runningKind == kind)
    return true;
  for (const Entry& entry : waiting)
    if (entry.kind == kind)
      return true;
  return false;
}

void AiRequestQueue::StartNext()
{
  while (!running && !waiting.empty()) {
    Entry entry = std::move(waiting.front());
    waiting.pop_front();
    auto job = std::make_shared<AiJob>();
    if (!entry.prepare(*job))
      continue;
    running = true;
    runningKind = entry.kind;
    EnsureCurlReady();
    Done done = entry.done;
    std::string why;
    const bool started = StartDetachedThread(
        [this, job, done, link = link]() {
          if (job->request.body == nullptr && !job->body.empty()) {
            job->request.body = job->body.data();
            job->request.bodySize = job->body.size();
          }
          auto reply = std::make_shared<HttpReply>(PerformHttp(job->request));
          // Nothing arrives once the window has closed; the queue goes with it.
          link->Post([this, done, reply]() { Finish(done, reply); });
        },
        &why);
    if (!started) {
      auto reply = std::make_shared<HttpReply>();
      reply->handleMade = true;
      reply->code = CURLE_FAILED_INIT;
      reply->detail = "the request could not be started: " + why;
      Finish(done, reply);
    }
  }
}

void AiRequestQueue::Finish(const Done& done, std::shared_ptr<HttpReply> reply)
{
  gate([this, done, reply]() {
    running = false;
    runningKind.clear();
    done(*reply);
    StartNext();
  });
}
