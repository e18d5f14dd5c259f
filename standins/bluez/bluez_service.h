#pragma once

// What a2dp-sinkd sees of BlueZ, under BlueZ's own name: the media service where its endpoint registers, and
// one phone, which the test connects and lets go by calling the stand-in's own interface:
//
//   ConnectPhone()   on the adapter where the endpoint registered: the phone sets a transport up through the
//                    endpoint and reports it pending; once the transport is acquired, it streams the SBC
//                    frames of /run/bluez-standin/phone.sbc over and over
//   LeavePhone()     the phone clears the transport's configuration and goes
//
// Every other call gets an empty answer, as the desk's stand-in gives. The main thread owns it.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "standins/bluez/phone.h"
#include "utility/glib_ptr.h"

namespace orvik::standin {

inline constexpr char kStandinInterface[] = "org.orvik.BluezStandin";

class BluezService {
 public:
  explicit BluezService(GDBusConnection* connection);
  BluezService(const BluezService&) = delete;
  BluezService& operator=(const BluezService&) = delete;
  ~BluezService();

 private:
  static GDBusMessage* Filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, void* self);
  // Fills the reply, or replaces it with an error.
  void Serve(GDBusMessage* call, GPtr<GDBusMessage>& reply);
  void ConnectPhone(GDBusMessage* call, GPtr<GDBusMessage>& reply);
  void LeavePhone();
  void Acquire(GDBusMessage* call, GPtr<GDBusMessage>& reply);
  void ReportState(const char* state);
  GVariant* TransportProperties() const;

  GPtr<GDBusConnection> connection_;
  unsigned filter_;
  std::string endpoint_owner_, endpoint_path_, adapter_path_;
  std::string transport_;  // the phone's, while it is connected
  std::string state_ = "idle";
  std::unique_ptr<Phone> phone_;
};

}  // namespace orvik::standin
