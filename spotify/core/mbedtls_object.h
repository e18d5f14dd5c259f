#pragma once

namespace orvik::spotify {

// Owns an Mbed TLS context, which has an init and a free function and must not move.
template <typename Context, void (*Init)(Context*), void (*Free)(Context*)>
class MbedTlsObject {
 public:
  MbedTlsObject() { Init(&context_); }
  ~MbedTlsObject() { Free(&context_); }
  MbedTlsObject(const MbedTlsObject&) = delete;
  MbedTlsObject& operator=(const MbedTlsObject&) = delete;

  Context* get() { return &context_; }
  const Context* get() const { return &context_; }

 private:
  Context context_;
};

}  // namespace orvik::spotify
