#pragma once

#include <string>
#include <vector>

#include "spotify/connection/ap_packet.h"
#include "spotify/connection/packet_cipher.h"
#include "spotify/core/core.h"
#include "spotify/core/sp_api.h"
#include "spotify/tests/fake_network.h"

namespace orvik::spotify {

// A hermes message of the service's: its header, unless `status` is 0, then the body parts.
Bytes HermesMessage(uint32_t sequence, uint8_t flags, int status, const std::vector<std::string>& body = {},
                    std::string_view uri = "hm://test", std::string_view unavailable_for = {});

// The whole client on a fake network and a clock that the test moves. The test plays the integration and the
// access point. Only one may exist at a time.
class ClientBench {
 public:
  // A packet that the client has sent.
  struct Packet {
    ApPacketType type;
    Bytes payload;
    uint64_t at_ms;
  };

  ClientBench();
  ~ClientBench();

  // With `config`, which the test may have changed.
  kSpError Init();
  // Init, and a login up to the sent registration. The handshake is left to the scenarios.
  void Welcome();
  // The same, and the registration's answer.
  void LogIn();
  // Open requests and channels get their last callbacks from inside this.
  void Free();

  // Pumps every 10 ms.
  void PumpFor(uint64_t ms = 10);
  void Raise(CoreEventKind kind, int64_t value = 0);
  void Send(ApPacketType type, ByteView payload = {});
  // The sequence number of the latest hermes request.
  uint32_t LastSequence() const;
  std::vector<Packet> Sent(ApPacketType type) const;

  SpConfig config;
  FakeNetwork network;
  FakeNetwork::Socket* access_point = nullptr;

  // What the integration has been told.
  std::vector<kSpPlaybackNotify> playback_events;
  std::vector<kSpConnectionNotify> connection_events;
  std::vector<kSpError> errors;
  std::vector<std::string> credential_blobs;
  std::vector<std::string> saved_presets;
  std::function<void()> in_playback_callback;

 private:
  void OnPlayback(kSpPlaybackNotify event);
  void OnConnection(kSpConnectionNotify event) { connection_events.push_back(event); }
  void OnError(kSpError error) { errors.push_back(error); }
  void OnCredentials(const char* blob, const char*) { credential_blobs.emplace_back(blob); }
  int32_t OnSavePreset(int32_t, uint32_t, const uint8_t* data, size_t length, int32_t);
  void CollectPackets();

  static inline ClientBench* current_ = nullptr;

  std::vector<std::byte> memory_ = std::vector<std::byte>(1024 * 1024);
  PacketCipher to_client_;
  PacketCipher from_client_;
  std::vector<Packet> sent_;
};

}  // namespace orvik::spotify
