#pragma once

#include <atomic>
#include <memory>

#include "zorev/framework/thread_pool.h"
#include "zorev/util/httpclient/http_request.h"
#include "zorev/util/httpclient/http_response.h"

namespace quarn {

// Runs HTTP requests in the background, over kept-alive connections. With one thread they are performed and
// answered in the order made.
class AsyncHttpClient {
 public:
  using TaskId = ThreadPool::TaskId;

  class Delegate {
   public:
    virtual ~Delegate() = default;
    // On a worker thread. A failed transfer arrives here too, as a status below 100. The response is the
    // delegate's: move it rather than copy it.
    virtual void onReceived(TaskId task_id, HttpResponse response) = 0;
  };

  explicit AsyncHttpClient(int thread_count) : threadpool_(thread_count) {}

  void start();
  // Waits for every request that has not been cancelled, and for the running one in any case.
  void stop();
  // For shutting down: no request is sent or reported any more, and the running one aborts at once.
  void stopNow();

  // The delegate is kept weakly. Returns 0, and does nothing, unless the client is started.
  TaskId request(const HttpRequest& request, const std::shared_ptr<Delegate>& delegate);
  // A waiting request is never sent; a running one completes on the network but is not reported.
  bool cancel(TaskId task_id) { return threadpool_.cancelTask(task_id); }
  // Applies to the requests made afterwards.
  void enableServerVerification(bool enable) { server_verification_ = enable; }

 private:
  std::atomic<bool> started_ = false;
  std::atomic<bool> server_verification_ = true;
  ThreadPool threadpool_;
};

}  // namespace quarn
