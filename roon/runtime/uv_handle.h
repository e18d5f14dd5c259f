#pragma once

#include <uv.h>

#include <memory>

namespace orvik::roon {

// Owns a libuv handle, on its loop's thread. Letting go closes it; its memory lives on until the loop has
// finished with it, and from then on owner_of() gives null to the callbacks of cancelled requests.
template <typename T>
class RC__Handle {
 public:
  // Calls `initialise`, such as uv_tcp_init, and returns its result.
  template <typename Initialise, typename... Arguments>
  int open(void* owner, Initialise initialise, uv_loop_t* loop, Arguments... arguments) {
    auto handle = std::make_unique<T>();
    if (const int error = initialise(loop, handle.get(), arguments...)) return error;
    handle->data = owner;
    handle_.reset(handle.release());
    return 0;
  }

  void close() { handle_.reset(); }

  explicit operator bool() const { return handle_ != nullptr; }
  T* get() const { return handle_.get(); }
  uv_stream_t* stream() const { return reinterpret_cast<uv_stream_t*>(handle_.get()); }

 private:
  struct Close {
    void operator()(T* handle) const {
      handle->data = nullptr;
      uv_close(reinterpret_cast<uv_handle_t*>(handle),
               [](uv_handle_t* closed) { std::default_delete<T>()(reinterpret_cast<T*>(closed)); });
    }
  };

  std::unique_ptr<T, Close> handle_;
};

template <typename Owner, typename T>
Owner* owner_of(const T* handle) {
  return static_cast<Owner*>(handle->data);
}

// A request belongs to libuv from a successful call until its callback, which takes it back with reclaim().
// `Record` holds the libuv request as its member `request`.
template <typename Record, typename Submit>
int submit_request(std::unique_ptr<Record> record, Submit submit) {
  record->request.data = record.get();
  const int error = submit(*record);
  if (error == 0) static_cast<void>(record.release());
  return error;
}

template <typename Record, typename Request>
std::unique_ptr<Record> reclaim(Request* request) {
  return std::unique_ptr<Record>(static_cast<Record*>(request->data));
}

}  // namespace orvik::roon
