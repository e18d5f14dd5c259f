// raat.platform, raat.log, raat.session and raat.info.

#include <sys/utsname.h>

#include <array>
#include <cstdio>

#include "roon/raat/info.h"
#include "roon/raat/script/bindings.h"
#include "roon/raat/script/buffer.h"
#include "roon/raat/script/host.h"
#include "roon/raat/session.h"

namespace orvik::roon {
namespace {

constexpr size_t kLogLineSize = 1024;

RAAT__Session& session_of(lua_State* L) { return *RAAT__script_get_registry<RAAT__Session>(L, kSessionKey); }

template <RC__LogLevel kLevel>
int write_log(lua_State* L) {
  std::array<char, kLogLineSize> line;
  size_t length =
      std::snprintf(line.data(), line.size(), "[lua@%p] [%s] ", static_cast<void*>(ScriptHost::of(L).state()),
                    RAAT__session_get_display_addr(session_of(L)).c_str());
  for (int i = 1; i <= lua_gettop(L) && length < line.size(); ++i) {
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    length += std::snprintf(&line[length], line.size() - length, " %s", to_text(L, -1).data());
    lua_pop(L, 1);
  }
  RAAT__log_writef(RAAT__script_get_registry<RAAT__Log>(L, kLogKey), kLevel, "%s", line.data());
  return 0;
}

constexpr luaL_Reg kLogFunctions[] = {
    {"critical", write_log<RC__LogLevel::kCritical>},
    {"error", write_log<RC__LogLevel::kError>},
    {"warning", write_log<RC__LogLevel::kWarning>},
    {"info", write_log<RC__LogLevel::kInfo>},
    {"trace", write_log<RC__LogLevel::kTrace>},
    {"debug", write_log<RC__LogLevel::kDebug>},
    {},
};

int send_message(lua_State* L) {
  const auto type = static_cast<uint32_t>(luaL_checkinteger(L, 1));
  const ByteView data = check_data(L, 2);
  RAAT__Session& session = session_of(L);
  constexpr ScriptError kRefused{"Failed to instantiate message"};
  try {
    if (!RAAT__session_send_message(session, {type, Bytes(data.begin(), data.end())})) throw kRefused;
  } catch (const std::bad_alloc&) {
    throw kRefused;
  }
  return 0;
}

int set_client_type(lua_State* L) {
  const char* type = luaL_checkstring(L, 1);
  RAAT__session_set_client_type(session_of(L), type);
  return 0;
}

constexpr luaL_Reg kSessionFunctions[] = {
    {"send_message", guarded<send_message>},
    {"set_client_type", guarded<set_client_type>},
    {},
};

}  // namespace

void RAAT__script_init_misc(lua_State* L) {
  lua_newtable(L);
  set_text(L, "os", "linux");
  lua_newtable(L);
  if (utsname kernel; uname(&kernel) == 0) {
    const std::pair<const char*, std::string_view> fields[] = {
        {"sysname", kernel.sysname}, {"nodename", kernel.nodename}, {"release", kernel.release},
        {"version", kernel.version}, {"machine", kernel.machine},
    };
    for (const auto& [key, text] : fields) {
      if (!text.empty()) set_text(L, key, text);
    }
  }
  lua_setfield(L, -2, "uname");
  set_raat_member(L, "platform");
}

void RAAT__script_init_log(lua_State* L, RAAT__Log& log) {
  RAAT__script_set_registry(L, kLogKey, &log);
  luaL_newlib(L, kLogFunctions);
  set_raat_member(L, "log");
}

void RAAT__script_init_session(lua_State* L, RAAT__Session& session) {
  RAAT__script_set_registry(L, kSessionKey, &session);
  luaL_newlib(L, kSessionFunctions);
  set_empty_table(L, "message_handlers");
  set_empty_table(L, "shutdown_handlers");
  const RC__SocketAddress& peer = RAAT__session_get_remote_addr(session);
  lua_newtable(L);
  set_text(L, "family", peer.family_name());
  set_text(L, "ip", peer.ip());
  set_integer(L, "port", peer.port());
  lua_setfield(L, -2, "remote_address");
  set_raat_member(L, "session");
}

void RAAT__script_init_info(lua_State* L, RAAT__Info& info) {
  lua_newtable(L);
  RAAT__info_foreach(info, [L](const std::string& key, const std::string& value) {
    set_text(L, key.c_str(), value);
    return 0;
  });
  set_raat_member(L, "info");
}

}  // namespace orvik::roon
