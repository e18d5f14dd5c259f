/*
 * Runs HTTP requests on a thread pool and hands each response to a delegate on the pool's thread.
 * A request becomes a task that holds its own copy of what it needs, and the id returned for it is
 * the one the delegate later receives. The pool has to be started before requests are made.
 */
#include "zorev/util/asynchttpclient/async_http_client.h"

#include <utility>

#include "zorev/common/log.h"
#include "zorev/util/httpclient/http_client.h"

namespace quarn {
namespace {

// One request with its retries.
class HttpTask : public ThreadPool::ITask {
 public:
  HttpTask(HttpRequest request, std::weak_ptr<AsyncHttpClient::Delegate> delegate, bool server_verification)
      : request_(std::move(request)),
        delegate_(std::move(delegate)),
        server_verification_(server_verification) {}

  void execute() override {
    HttpClient client(/*keepalive=*/true);
    client.enableServerVerification(server_verification_);
    HttpResponse response = client.request(request_, stopToken());
    // A cancelled task ends without telling the delegate. The weak pointer likewise lets a
    // delegate go away while its request runs; the response is then dropped.
    if (isCancelled()) return;
    if (const auto delegate = delegate_.lock()) delegate->onReceived(getId(), std::move(response));
  }

 private:
  const HttpRequest request_;
  const std::weak_ptr<AsyncHttpClient::Delegate> delegate_;
  const bool server_verification_;
};

}  // namespace

void AsyncHttpClient::start() {
  // The exchange lets just one of several simultaneous calls start the pool.
  if (!started_.exchange(true)) threadpool_.start();
}

void AsyncHttpClient::stop() {
  if (started_.exchange(false)) threadpool_.stop();
}

void AsyncHttpClient::stopNow() {
  if (started_.exchange(false)) threadpool_.stopNow();
}

AsyncHttpClient::TaskId AsyncHttpClient::request(const HttpRequest& request,
                                                 const std::shared_ptr<Delegate>& delegate) {
  if (!started_) {
    QUARN_LOG_ERROR("ThreadPool not started.");
    return 0;
  }
  return threadpool_.postTask(std::make_shared<HttpTask>(request, delegate, server_verification_));
}

}  // namespace quarn
