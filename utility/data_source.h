#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "utility/expect.h"
#include "utility/queue.h"
#include "utility/stop_event.h"
#include "utility/thread.h"
#include "utility/unix_socket.h"

namespace orvik {

template <typename DataType>
class DataSource;

template <typename DataType>
class DataSourceObserver {
 public:
  virtual ~DataSourceObserver() = default;
  // On the reader thread, once for each value that is waiting in `source`.
  virtual void NotifyData(DataSource<DataType>& source) = 0;
};

// A bound Unix datagram socket with a thread that queues what arrives, one DataType per datagram.
// Init and Term belong to the owner's thread; Term joins the reader, so never call it from the observer.
template <typename DataType>
class DataSource {
  static_assert(std::is_trivially_copyable_v<DataType>);

 public:
  ~DataSource() { Term(); }

  bool Init(const std::string& path, int nice_increment) {
    if (!OVK_EXPECT(!path.empty()) || !OVK_EXPECT(!IsInitialised())) return false;
    if (!IsAbstractSocketPath(path)) unlink(path.c_str());
    socket_ = BindUnix(path, SOCK_DGRAM);
    if (!OVK_EXPECT(socket_)) return false;
    if (!IsAbstractSocketPath(path)) file_path_ = path;
    stop_.emplace();
    reader_ = std::thread(&DataSource::ReadUntilStopped, this, nice_increment);
    return true;
  }

  void Term() {
    if (!IsInitialised()) return;
    stop_->Signal();
    reader_.join();
    if (!file_path_.empty()) OVK_EXPECT(unlink(file_path_.c_str()) == 0);
    file_path_.clear();
    stop_.reset();
    socket_.reset();
  }

  bool IsInitialised() const { return reader_.joinable(); }

  void SetObserver(std::weak_ptr<DataSourceObserver<DataType>> observer) {
    const std::lock_guard lock(observer_mutex_);
    observer_ = std::move(observer);
  }

  std::optional<DataType> ReadTimed(std::chrono::milliseconds timeout) {
    return received_.ReadTimed(timeout);
  }

 private:
  void ReadUntilStopped(int nice_increment) {
    NiceThread(nice_increment);
    while (stop_->WaitFor(socket_.get(), POLLIN)) {
      DataType value{};
      const size_t num_bytes = recv(socket_.get(), &value, sizeof value, MSG_DONTWAIT);
      if (!OVK_EXPECT(num_bytes == sizeof(DataType))) continue;
      if constexpr (requires { value.MarkReceived(); }) value.MarkReceived();
      received_.Write(value);
      if (const auto observer = LockObserver()) observer->NotifyData(*this);
    }
  }

  std::shared_ptr<DataSourceObserver<DataType>> LockObserver() {
    const std::lock_guard lock(observer_mutex_);
    return observer_.lock();
  }

  std::string file_path_;  // empty for an abstract name
  UniqueFd socket_;
  std::optional<StopEvent> stop_;
  Queue<DataType> received_;
  std::mutex observer_mutex_;
  std::weak_ptr<DataSourceObserver<DataType>> observer_;
  std::thread reader_;
};

}  // namespace orvik
