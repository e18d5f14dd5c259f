#include "spotify/tests/client_bench.h"

#include "bus/source/member_callback.h"
#include "spotify/connection/ap_connection.h"
#include "spotify/connection/pb_wire.h"
#include "spotify/core/api_callbacks.h"
#include "spotify/core/client_state.h"

namespace orvik::spotify {

Bytes HermesMessage(uint32_t sequence, uint8_t flags, int status, const std::vector<std::string>& body,
                    std::string_view uri, std::string_view unavailable_for) {
  uint8_t buffer[256];
  PbOutput header(buffer);
  header.Delimited(1, AsBytes(uri));
  header.Varint(4, status * 2);
  const size_t user_field = *header.Begin(6);
  header.Delimited(1, AsBytes("spotify-unavailable-for"));
  header.Delimited(2, AsBytes(unavailable_for));
  header.End(6, user_field);
  std::vector<std::string> parts = body;
  if (status != 0) parts.emplace(parts.begin(), AsText(header.written()));

  Bytes message;
  auto writer = ByteWriter::Appending(message);
  writer.Big<uint16_t>(4);
  writer.Big<uint32_t>(sequence);
  writer.U8(flags);
  writer.Big<uint16_t>(parts.size());
  for (const std::string& part : parts) {
    writer.Big<uint16_t>(part.size());
    writer.Put(part);
  }
  return message;
}

ClientBench::ClientBench() {
  current_ = this;
  config = {.api_version = kSpApiVersion,
            .memory_block = memory_.data(),
            .memory_block_size = static_cast<uint32_t>(memory_.size()),
            .unique_id = "bench",
            .display_name = "Bench",
            .brand_name = "Brand",
            .model_name = "Model",
            .client_id = "0123456789abcdefABCDEF0123456789",
            .device_type = 4,
            .error_callback = kCallback<&ClientBench::OnError>,
            .error_callback_context = this,
            .zeroconf_serve = kSpZeroConfServeAll,
            .host_name = "bench",
            .zeroconf_port = 8000};
}

void ClientBench::Free() {
  if (access_point) access_point->peer_closed = true;
  SpFree();
}

ClientBench::~ClientBench() {
  Free();
  cb_registry_clear();
  cb_register_error(nullptr, nullptr);
}

kSpError ClientBench::Init() {
  const SpSocketHALCallbacks sockets = FakeNetwork::SocketHooks();
  SpRegisterSocketHALCallbacks(&sockets, &network);
  if (const kSpError error = SpInit(&config)) return error;
  const SpDnsHALCallbacks dns = FakeNetwork::DnsHook();
  const SpPlaybackCallbacks playback{.on_notify = kCallback<&ClientBench::OnPlayback>,
                                     .on_save_preset = kCallback<&ClientBench::OnSavePreset>};
  const SpConnectionCallbacks connection{.on_notify = kCallback<&ClientBench::OnConnection>,
                                         .on_new_credentials = kCallback<&ClientBench::OnCredentials>};
  SpRegisterDnsHALCallbacks(&dns, &network);
  SpRegisterPlaybackCallbacks(&playback, this);
  SpRegisterConnectionCallbacks(&connection, this);
  PumpFor();
  return kSpErrorOk;
}

void ClientBench::Welcome() {
  Init();
  core_raise_event(CoreEventKind::ACCESS_POINT_HOST, std::string("ap"), 4070);
  SpConnectionLoginPassword("ann", "secret");
  PumpFor(50);

  access_point = network.Connections().back();
  access_point->outgoing.clear();
  ApConnection& ap = *core_find<ApConnection>();
  for (PacketCipher* cipher : {&ap.crypto.send, &ap.crypto.receive, &to_client_, &from_client_}) {
    cipher->SetKey(AsBytes("key"));
  }
  SetState(ap, ApConnState::AP_AWAIT_WELCOME);
  Send(PKT_AP_WELCOME, *FromHex("5203416e6ef00101c202027879"));  // User "Ann", type 1, credential "xy".
  Send(PKT_PING, *FromHex("00010000"));
  Send(PKT_AP_READY);
}

void ClientBench::LogIn() {
  Welcome();
  Send(PKT_HERMES_REPLY, HermesMessage(LastSequence(), 1, 200));
}

void ClientBench::PumpFor(uint64_t ms) {
  for (uint64_t elapsed = 0; elapsed < ms; elapsed += 10) {
    // Each time, because a logout makes a new context. The command limiter runs on the real clock.
    core_set_clock([] { return current_->network.now_ms; });
    _session->rate_quota = 0;
    network.now_ms += 10;
    SpPumpEvents();
    CollectPackets();
  }
}

void ClientBench::Raise(CoreEventKind kind, int64_t value) {
  core_raise_event(kind, value);
  core_pump();
}

void ClientBench::Send(ApPacketType type, ByteView payload) {
  Bytes storage(payload.size() + kApPacketOverhead + 1);
  CircularByteBuffer sealed{storage};
  to_client_.Seal(type, {payload}, sealed);
  ByteWriter::Appending(access_point->incoming).Put(cbuf_read_span(sealed));
  PumpFor(20);
}

void ClientBench::CollectPackets() {
  if (!access_point) return;
  Bytes bytes = std::exchange(access_point->outgoing, {});
  for (MutableByteView rest(bytes); !rest.empty();) {
    from_client_.BeginPacket();
    from_client_.Decrypt(rest.first(kApHeaderSize));
    const MutableByteView payload = rest.subspan(kApHeaderSize, util_read_be16(&rest[1]));
    from_client_.Decrypt(payload);
    sent_.push_back(
        {static_cast<ApPacketType>(rest[0]), Bytes(payload.begin(), payload.end()), network.now_ms});
    rest = rest.subspan(payload.size() + kApPacketOverhead);
  }
}

uint32_t ClientBench::LastSequence() const {
  return util_read_be32(&Sent(PKT_HERMES_REQUEST).back().payload[2]);
}

std::vector<ClientBench::Packet> ClientBench::Sent(ApPacketType type) const {
  std::vector<Packet> packets = sent_;
  std::erase_if(packets, [type](const Packet& packet) { return packet.type != type; });
  return packets;
}

void ClientBench::OnPlayback(kSpPlaybackNotify event) {
  playback_events.push_back(event);
  if (in_playback_callback) in_playback_callback();
}

int32_t ClientBench::OnSavePreset(int32_t, uint32_t, const uint8_t* data, size_t length, int32_t) {
  saved_presets.emplace_back(data, data + length);
  return 0;
}

}  // namespace orvik::spotify
