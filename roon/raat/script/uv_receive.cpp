#include "roon/raat/script/uv_receive.h"

extern "C" {
#include <luv/lhandle.h>
}

#include <array>
#include <utility>

#include "roon/raat/script/host.h"
#include "roon/runtime/socket_address.h"

namespace orvik::roon {
namespace {

constexpr char kReceivedBytesKey[] = "raat_received_bytes";
constexpr char kReceiveBlockKey[] = "raat_receive_block";
constexpr char kLastSenderKey[] = "raat_last_sender";
constexpr char kWholeFlagsKey[] = "raat_datagram_flags";
constexpr char kPartialFlagsKey[] = "raat_partial_datagram_flags";

// What libuv suggests, and enough for any datagram.
constexpr size_t kReceiveBlockSize = 65536;

enum class Delivery { kString, kPointer };

template <typename Handle>
luv_handle_t& record_of(const Handle* handle) {
  return *static_cast<luv_handle_t*>(handle->data);
}

// One block serves all handles, because callbacks do not nest.
void lend_receive_block(uv_handle_t* handle, size_t, uv_buf_t* buffer) {
  *buffer = uv_buf_init(RAAT__script_get_registry<char>(record_of(handle).ctx->L, kReceiveBlockKey),
                        kReceiveBlockSize);
}

// Keeps the callback, which is the second argument, where luv will release it with the handle.
void prepare_to_receive(lua_State* L, luv_handle_t& record) {
  luaL_checktype(L, 2, LUA_TFUNCTION);
  if (!RAAT__script_get_registry<char>(L, kReceiveBlockKey)) {
    lua_newuserdata(L, kReceiveBlockSize);
    lua_setfield(L, LUA_REGISTRYINDEX, kReceiveBlockKey);
  }
  lua_pushvalue(L, 2);
  luaL_unref(L, LUA_REGISTRYINDEX, std::exchange(record.callbacks[LUV_READ], luaL_ref(L, LUA_REGISTRYINDEX)));
}

// Pushes the callback and its first argument, the error's name or nil.
void begin_call(lua_State* L, const luv_handle_t& record, ssize_t size) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, record.callbacks[LUV_READ]);
  lua_pushstring(L, size < 0 ? uv_err_name(static_cast<int>(size)) : nullptr);
}

ByteView push_data(lua_State* L, Delivery delivery, ssize_t size, const uv_buf_t& buffer) {
  char* const data = size < 0 ? nullptr : buffer.base;
  const std::string_view text(data, data ? size : 0);
  if (delivery == Delivery::kPointer) {
    lua_pushlightuserdata(L, data);
    lua_pushinteger(L, text.size());
  } else if (data) {
    push_text(L, text);
  } else {
    lua_pushnil(L);
  }
  return AsBytes(text);
}

// Calls with all that has been pushed since the stack had the height `base`.
void finish_call(lua_State* L, int base, ByteView received) {
  // Never nil: a slot that is emptied and filled again would allocate now and then.
  static constinit ByteView nothing;
  RAAT__script_set_registry(L, kReceivedBytesKey, &received);
  RAAT__session_lua_pcall(L, lua_gettop(L) - base - 1, 0);
  RAAT__script_set_registry(L, kReceivedBytesKey, &nothing);
}

template <Delivery kDelivery>
void on_read(uv_stream_t* stream, ssize_t size, const uv_buf_t* buffer) {
  if (size == 0) return;
  lua_State* L = record_of(stream).ctx->L;
  const int base = lua_gettop(L);
  begin_call(L, record_of(stream), size);
  if (size == UV_EOF) lua_pop(L, 1);
  finish_call(L, base, size > 0 ? push_data(L, kDelivery, size, *buffer) : ByteView());
}

// Whether the table on top of the stack has, under `key`, the value that `push_value` pushes.
template <typename PushValue>
bool has_field(lua_State* L, const char* key, PushValue push_value) {
  lua_pushstring(L, key);
  lua_rawget(L, -2);
  push_value();
  const bool equal = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return equal;
}

// The previous datagram's table serves again as long as it still names this sender.
void push_sender(lua_State* L, const RC__SocketAddress& sender, Delivery delivery) {
  std::array<char, INET6_ADDRSTRLEN> ip{};
  uv_ip_name(sender.get(), ip.data(), ip.size());
  if (delivery == Delivery::kPointer) {
    if (lua_getfield(L, LUA_REGISTRYINDEX, kLastSenderKey) == LUA_TTABLE &&
        has_field(L, "ip", [&] { lua_pushstring(L, ip.data()); }) &&
        has_field(L, "port", [&] { lua_pushinteger(L, sender.port()); })) {
      return;
    }
    lua_pop(L, 1);
  }
  lua_newtable(L);
  set_text(L, "family", sender.family_name());
  set_text(L, "ip", ip.data());
  set_integer(L, "port", sender.port());
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, kLastSenderKey);
}

void push_shared_flags(lua_State* L, bool partial) {
  const bool existed = luaL_getsubtable(L, LUA_REGISTRYINDEX, partial ? kPartialFlagsKey : kWholeFlagsKey);
  if (partial && !existed) set_boolean(L, "partial", true);
}

template <Delivery kDelivery>
void on_datagram(uv_udp_t* socket, ssize_t size, const uv_buf_t* buffer, const sockaddr* sender,
                 unsigned flags) {
  // luv's own function reports that the socket has run dry as a call without data, and so does its stand-in.
  const bool ran_dry = size == 0 && !sender;
  if (ran_dry && kDelivery == Delivery::kPointer) return;
  lua_State* L = record_of(socket).ctx->L;
  const int base = lua_gettop(L);
  begin_call(L, record_of(socket), size);
  const ByteView received = push_data(L, kDelivery, size, ran_dry ? uv_buf_t{} : *buffer);
  if (sender) {
    push_sender(L, RC__SocketAddress(sender), kDelivery);
  } else {
    lua_pushnil(L);
  }
  push_shared_flags(L, flags & UV_UDP_PARTIAL);
  finish_call(L, base, received);
}

template <Delivery kDelivery>
int read_start(lua_State* L) {
  uv_stream_t* stream = check_uv_stream(L, 1);
  prepare_to_receive(L, record_of(stream));
  return push_uv_result(L, uv_read_start(stream, lend_receive_block, on_read<kDelivery>));
}

template <Delivery kDelivery>
int udp_recv_start(lua_State* L) {
  uv_udp_t* socket = *static_cast<uv_udp_t**>(luaL_checkudata(L, 1, "uv_udp"));
  prepare_to_receive(L, record_of(socket));
  return push_uv_result(L, uv_udp_recv_start(socket, lend_receive_block, on_datagram<kDelivery>));
}

}  // namespace

int script_read_start(lua_State* L) { return read_start<Delivery::kString>(L); }
int script_read_start_noalloc(lua_State* L) { return read_start<Delivery::kPointer>(L); }
int script_udp_recv_start(lua_State* L) { return udp_recv_start<Delivery::kString>(L); }
int script_udp_recv_start_noalloc(lua_State* L) { return udp_recv_start<Delivery::kPointer>(L); }

// A handle's userdata holds a pointer to the libuv handle.
uv_stream_t* check_uv_stream(lua_State* L, int index) {
  void* pipe = luaL_testudata(L, index, "uv_pipe");
  return *static_cast<uv_stream_t**>(pipe ? pipe : luaL_checkudata(L, index, "uv_tcp"));
}

int push_uv_result(lua_State* L, int result) {
  if (result >= 0) {
    lua_pushinteger(L, result);
    return 1;
  }
  lua_pushnil(L);
  lua_pushfstring(L, "%s: %s", uv_err_name(result), uv_strerror(result));
  lua_pushstring(L, uv_err_name(result));
  return 3;
}

ByteView received_bytes(lua_State* L, const void* pointer) {
  const ByteView* received = RAAT__script_get_registry<ByteView>(L, kReceivedBytesKey);
  return received && received->data() == pointer ? *received : ByteView();
}

}  // namespace orvik::roon
