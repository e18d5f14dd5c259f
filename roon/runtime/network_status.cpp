#include "roon/runtime/network_status.h"

#include "roon/runtime/timer.h"
#include "utility/netlink_watch.h"

namespace orvik::roon {

struct RC__NetworkStatus {
  RC__NetworkStatus(NetlinkWatch netlink, std::function<void()> callback)
      : netlink(std::move(netlink)), callback(std::move(callback)) {}

  NetlinkWatch netlink;
  const std::function<void()> callback;
  RC__Handle<uv_poll_t> poll;
  RC__Timer debounce;
};

namespace {

constexpr std::chrono::milliseconds kDebounce(5000);

void on_readable(uv_poll_t* poll, int error, int) {
  RC__NetworkStatus& watch = *owner_of<RC__NetworkStatus>(poll);
  const NetlinkWatch::Result result = watch.netlink.Drain();
  if (result == NetlinkWatch::Result::kFailed) return watch.poll.close();
  if (result == NetlinkWatch::Result::kChanged) watch.debounce.start(poll->loop, kDebounce, watch.callback);
  // An overflow shows as an error, upon which libuv stops polling.
  if (error != 0) uv_poll_start(poll, UV_READABLE, on_readable);
}

}  // namespace

RC__NetworkStatusPtr RC__networkstatus_begin_watch(uv_loop_t* loop, std::function<void()> callback) {
  auto netlink = NetlinkWatch::Open();
  RC__NetworkStatusPtr watch;
  if (!netlink || RC__object_new<RC__NetworkStatus>(watch, std::move(*netlink), std::move(callback)) ||
      watch->poll.open(watch.get(), uv_poll_init, loop, watch->netlink.fd()) ||
      uv_poll_start(watch->poll.get(), UV_READABLE, on_readable)) {
    return nullptr;
  }
  return watch;
}

void RC__networkstatus_end_watch(RC__NetworkStatus* watch) { RC__object_delete(watch); }

}  // namespace orvik::roon
