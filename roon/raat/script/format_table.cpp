#include "roon/raat/script/format_table.h"

#include <algorithm>
#include <array>

#include "roon/raat/script/lua_support.h"

namespace orvik::roon {
namespace {

// In the order of their enumerations.
constexpr std::array<std::string_view, 2> kSampleTypes = {"pcm", "dsd"};
constexpr std::array<std::string_view, 3> kSampleSubtypes = {"none", "mqa", "mqa_core"};

uint32_t number_field(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  const lua_Integer value = lua_tointeger(L, -1);
  lua_pop(L, 1);
  return static_cast<uint32_t>(value);
}

// The value of the name on top of the stack.
template <typename Enum>
Enum named_value(lua_State* L, std::span<const std::string_view> names, const char* error) {
  const auto name = std::ranges::find(names, to_text(L, -1));
  if (name == names.end()) throw ScriptError{error};
  return static_cast<Enum>(name - names.begin());
}

}  // namespace

RAAT__StreamFormat RAAT__unpack_stream_format(lua_State* L, int table) {
  luaL_checktype(L, table, LUA_TTABLE);
  RAAT__StreamFormat format{
      .sample_rate = number_field(L, table, "sample_rate"),
      .bits_per_sample = number_field(L, table, "bits_per_sample"),
      .channels = number_field(L, table, "channels"),
      .mqa_original_sample_rate = number_field(L, table, "mqa_original_sample_rate"),
  };
  lua_getfield(L, table, "sample_type");
  format.sample_type = named_value<RAAT__SampleType>(L, kSampleTypes, "Invalid sample type");
  if (lua_getfield(L, table, "sample_subtype") != LUA_TNIL) {
    format.sample_subtype = named_value<RAAT__SampleSubtype>(L, kSampleSubtypes, "Invalid sample subtype");
  }
  lua_pop(L, 2);
  return format;
}

void push_stream_format(lua_State* L, const RAAT__StreamFormat& format) {
  lua_newtable(L);
  set_text(L, "sample_type", kSampleTypes[static_cast<size_t>(format.sample_type)]);
  set_integer(L, "sample_rate", format.sample_rate);
  set_integer(L, "bits_per_sample", format.bits_per_sample);
  set_integer(L, "channels", format.channels);
  set_text(L, "sample_subtype", kSampleSubtypes[static_cast<size_t>(format.sample_subtype)]);
  if (format.mqa_original_sample_rate != 0)
    set_integer(L, "mqa_original_sample_rate", format.mqa_original_sample_rate);
}

}  // namespace orvik::roon
