#include "roon/raat/script/stream_module.h"

#include "roon/raat/script/bindings.h"
#include "roon/raat/script/buffer.h"
#include "roon/raat/script/format_table.h"

namespace orvik::roon {
namespace {

constexpr char kStreamType[] = "RAAT__Stream";

RAAT__StreamRef& reference_at(lua_State* L, int index) {
  return *static_cast<RAAT__StreamRef*>(luaL_checkudata(L, index, kStreamType));
}

int stream_new(lua_State* L) {
  const RAAT__StreamFormat format = RAAT__unpack_stream_format(L, 1);
  const int64_t capacity = luaL_checkinteger(L, 2);
  auto* stream =
      std::construct_at(static_cast<RAAT__StreamRef*>(lua_newuserdata(L, sizeof(RAAT__StreamRef))));
  luaL_setmetatable(L, kStreamType);
  RAAT__Log* log = RAAT__script_get_registry<RAAT__Log>(L, kLogKey);
  require_success(RAAT__stream_new(RC__malloc_allocator, log, format, capacity, *stream));
  return 1;
}

int write_channels(lua_State* L, int64_t channel_mask) {
  RAAT__Stream& stream = *check_stream(L, 1);
  const int64_t index = luaL_checkinteger(L, 2);
  const RAAT__PacketNumbers numbers{luaL_checknumber(L, 3), luaL_checknumber(L, 4)};
  const ByteView data = check_data(L, 5);
  const int64_t samples = luaL_checkinteger(L, 6);
  // Full frames are asked for even when a channel map leaves some channels out; scripts size for that.
  if (samples >= 0 &&
      RAAT__stream_format_compute_buffer_size(RAAT__stream_format(stream), samples) > data.size()) {
    throw ScriptError{"nsamples exceeds buffer size"};
  }
  require_success(RAAT__stream_write_chmap(stream, index, numbers, data, samples, channel_mask));
  return 0;
}

int write(lua_State* L) { return write_channels(L, RAAT__ALL_CHANNELS); }
int write_chmap(lua_State* L) { return write_channels(L, luaL_checkinteger(L, 7)); }

int clear(lua_State* L) {
  RAAT__stream_clear(*check_stream(L, 1));
  return 0;
}

int get_stats(lua_State* L) {
  const RAAT__StreamStats stats = RAAT__stream_get_stats(*check_stream(L, 1));
  lua_settop(L, 2);
  if (!lua_istable(L, 2)) lua_newtable(L);
  set_integer(L, "write_count", stats.write_count);
  set_integer(L, "read_count", stats.read_count);
  set_integer(L, "samples_in", stats.samples_in);
  set_integer(L, "samples_out", stats.samples_out);
  set_integer(L, "dropout_count", stats.dropout_count);
  set_integer(L, "samples_dropped", stats.samples_dropped);
  set_integer(L, "overrun_count", stats.overrun_count);
  set_integer(L, "samples_overrun", stats.samples_overrun);
  set_integer(L, "capacity_samples", stats.capacity_samples);
  set_integer(L, "fill_samples", stats.fill_samples);
  return 1;
}

// A script can call this too, and more than once. An empty reference needs no destructor.
int collect(lua_State* L) {
  reference_at(L, 1).reset();
  return 0;
}

constexpr luaL_Reg kFunctions[] = {
    {"new", guarded<stream_new>},
    {"write", guarded<write>},
    {"write_chmap", guarded<write_chmap>},
    {"clear", clear},
    {"get_stats", get_stats},
    {"__gc", collect},
    {},
};

}  // namespace

const RAAT__StreamRef& check_stream(lua_State* L, int index) {
  const RAAT__StreamRef& stream = reference_at(L, index);
  luaL_argcheck(L, stream != nullptr, index, "the stream has been released");
  return stream;
}

void RAAT__script_init_stream(lua_State* L) {
  luaL_newlib(L, kFunctions);
  set_boolean(L, "has_write_chmap", true);
  publish_userdata_module(L, "stream", kStreamType);
}

}  // namespace orvik::roon
