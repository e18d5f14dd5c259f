#include "airplay/platform/context.h"

#include <gcrypt.h>
#include <sys/stat.h>

#include <cerrno>

#include "bus/source/member_callback.h"
#include "utility/glib_source.h"
#include "utility/thread.h"

namespace airplay {
namespace {

using orvik::kCallback;

constexpr char kDataDirectory[] = "/home/ovmc/airplay";

bool InitializeGcrypt() {
  if (!gcry_check_version("1.7.6-beta")) {
    ovdbus_log(OVDBUS_CRITICAL, "Version check failed\n");
    return false;
  }
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

bool CreateDataDirectory() {
  if (mkdir(kDataDirectory, 0700) == 0 || errno == EEXIST) return true;
  ovdbus_log(OVDBUS_CRITICAL, "Failed to create airplay data directory: errno %d\n", errno);
  return false;
}

}  // namespace

std::unique_ptr<OVContext> OVContext::orvik_init() {
  ovdbus_log_level(OVDBUS_INFO);
  if (!InitializeGcrypt() || !CreateDataDirectory()) return nullptr;

  std::unique_ptr<OVContext> context(new OVContext);
  if (!context->ConnectToBus()) return nullptr;

  DeviceIdentity& identity = context->identity_;
  if (!identity.Read(context->bus_)) {
    ovdbus_log(OVDBUS_CRITICAL, "init_ovdbus failed\n");
    return nullptr;
  }
  context->host_name_ = identity.host_name;
  context->player_.poll_period_ms = identity.poll_period_ms;
  if (identity.UsesSoftVolume()) context->volume_.UseSoftVolume();

  context->main_loop_thread_ = std::thread([&loop = context->main_loop_] {
    orvik::SetThreadName("loop");
    loop.Run();
  });
  identity.Log();
  return context;
}

OVContext::~OVContext() {
  if (!main_loop_thread_.joinable()) return;
  main_loop_.Quit();
  main_loop_thread_.join();
  bus_.Unregister();
  ovdbus_log(OVDBUS_INFO, "term_ovdbus: terminated\n");
}

void OVContext::orvik_set_session(const AirPlayReceiverSession& session) {
  ovdbus_log(OVDBUS_VERBOSE, "orvik_set_session: session %p\n", &session);
  if (!output_.IsInUse()) commands_.ForgetTrack();
}

void OVContext::orvik_set_hostname(std::string_view hostname) {
  if (hostname == orvik_get_hostname()) {
    ovdbus_log(OVDBUS_VERBOSE, "orvik_set_hostname: no change\n");
    return;
  }
  orvik::PostToContext([this, name = std::string(hostname)] {
    ovdbus_log(OVDBUS_VERBOSE, "player_command_set_hostname: %s\n", name.c_str());
    ovdbus_set_hostname(bus_.handle(), name.c_str());
  });
}

std::string OVContext::orvik_get_hostname() const {
  const std::lock_guard lock(host_name_mutex_);
  return host_name_;
}

ProtectedFiles OVContext::protected_files() const { return {kDataDirectory, identity_.Passphrase()}; }

bool OVContext::ConnectToBus() {
  if (!bus_.Connect(kComponentId, {.on_playerrestarted = kCallback<&OVContext::on_playerrestarted>,
                                   .on_hostname_changed = kCallback<&OVContext::on_hostname_changed>,
                                   .data = this})) {
    ovdbus_log(OVDBUS_CRITICAL, "Failed to setup dbus client\n");
    return false;
  }
  if (!home_membership_.Export()) return false;
  if (!bus_.Register(events_.ComponentParams())) {
    ovdbus_log(OVDBUS_CRITICAL, "Failed to initialize component\n");
    return false;
  }
  return true;
}

void OVContext::on_playerrestarted() { bus_.Reregister(); }

void OVContext::on_hostname_changed(const char* hostname, const char* caller_id) {
  ovdbus_log(OVDBUS_INFO, "hostnamechanged: hostname %s callerid %s\n", hostname, caller_id);
  {
    const std::lock_guard lock(host_name_mutex_);
    host_name_ = hostname;
  }
  // The zones' names, not only their advertisements, follow: they are what the advertisements carry. Before
  // the zones are set up the name waits for them.
  if (!renamer_.Rename(hostname)) ovdbus_log(OVDBUS_ERROR, "hostnamechanged: no server reference\n");
}

}  // namespace airplay
