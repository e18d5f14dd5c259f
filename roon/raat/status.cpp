#include "roon/raat/status.h"

#include <initializer_list>
#include <mutex>

namespace orvik::roon {
namespace {

constexpr RC__Status kRangeSize = 1000;

struct NamedStatus {
  RC__Status status;
  const char* name;
};

const char* name_among(RC__Status status, std::initializer_list<NamedStatus> statuses) {
  for (const NamedStatus& named : statuses) {
    if (named.status == status) return named.name;
  }
  RC__status_unknown(status);
}

}  // namespace

#define NAMED(status) \
  NamedStatus { status, #status }

const char* RAAT__log_status_to_string(RC__Status status) { return name_among(status, {}); }

const char* RAAT__device_status_to_string(RC__Status status) {
  return name_among(status, {NAMED(RAAT__DEVICE_RUN_STATUS_ALREADY_RUNNING),
                             NAMED(RAAT__DEVICE_RUN_STATUS_PRECONDITION_NOT_MET),
                             NAMED(RAAT__DEVICE_STOP_STATUS_NOT_RUNNING)});
}

const char* RAAT__discovery_status_to_string(RC__Status status) {
  return name_among(
      status,
      {NAMED(RAAT__DISCOVERY_START_STATUS_ALREADY_RUNNING), NAMED(RAAT__DISCOVERY_STOP_STATUS_NOT_RUNNING),
       NAMED(RAAT__DISCOVERY_STATUS_NETWORK_ERROR), NAMED(RAAT__DISCOVERY_STATUS_PACKET_TOO_LARGE),
       NAMED(RAAT__DISCOVERY_STATUS_INVALID_KEY_OR_VALUE)});
}

const char* RAAT__server_status_to_string(RC__Status status) {
  return name_among(
      status, {NAMED(RAAT__SERVER_GET_BOUND_PORT_STATUS_NOT_STARTED),
               NAMED(RAAT__SERVER_START_STATUS_ALREADY_RUNNING), NAMED(RAAT__SERVER_STATUS_NETWORK_ERROR),
               NAMED(RAAT__SERVER_STOP_STATUS_NOT_RUNNING), NAMED(RAAT__SERVER_REBIND_STATUS_NOT_RUNNING)});
}

const char* RAAT__info_status_to_string(RC__Status status) {
  return name_among(status,
                    {NAMED(RAAT__INFO_SET_STATUS_INVALID_VALUE), NAMED(RAAT__INFO_SET_STATUS_INVALID_KEY)});
}

const char* RAAT__client_status_to_string(RC__Status status) {
  return name_among(status, {NAMED(RAAT__CLIENT_STATUS_NETWORK_ERROR),
                             NAMED(RAAT__CLIENT_STATUS_INVALID_STATE), NAMED(RAAT__CLIENT_STATUS_CANCELED)});
}

const char* RAAT__session_status_to_string(RC__Status status) {
  return name_among(status,
                    {NAMED(RAAT__SESSION_STATUS_INVALID_SCRIPT), NAMED(RAAT__SESSION_STATUS_ALREADY_RUNNING),
                     NAMED(RAAT__SESSION_STATUS_PRECONDITION_NOT_MET)});
}

const char* RAAT__output_plugin_status_to_string(RC__Status status) {
  return name_among(
      status,
      {NAMED(RAAT__OUTPUT_PLUGIN_STATUS_FORMAT_NOT_SUPPORTED),
       NAMED(RAAT__OUTPUT_PLUGIN_STATUS_INVALID_TOKEN), NAMED(RAAT__OUTPUT_PLUGIN_STATUS_INVALID_STATE),
       NAMED(RAAT__OUTPUT_PLUGIN_STATUS_DEVICE_OPEN_FAILED),
       NAMED(RAAT__OUTPUT_PLUGIN_STATUS_DEVICE_INIT_FAILED), NAMED(RAAT__OUTPUT_PLUGIN_STATUS_INVALID_CONFIG),
       NAMED(RAAT__OUTPUT_PLUGIN_STATUS_DEVICE_IN_USE)});
}

const char* RAAT__volume_plugin_status_to_string(RC__Status status) {
  return name_among(status, {NAMED(RAAT__VOLUME_PLUGIN_STATUS_DEVICE_OPEN_FAILED),
                             NAMED(RAAT__VOLUME_PLUGIN_STATUS_DEVICE_INIT_FAILED),
                             NAMED(RAAT__VOLUME_PLUGIN_STATUS_INVALID_CONFIG)});
}

const char* RAAT__source_selection_plugin_status_to_string(RC__Status status) {
  return name_among(status, {NAMED(RAAT__SOURCE_SELECTION_PLUGIN_STATUS_SOURCE_NOT_AVAILABLE),
                             NAMED(RAAT__SOURCE_SELECTION_PLUGIN_STATUS_TIMEOUT)});
}

const char* RAAT__transport_plugin_status_to_string(RC__Status status) { return name_among(status, {}); }

#undef NAMED

void RAAT__static_init() {
  static constexpr std::pair<RC__Status, RC__StatusNamer> kModules[] = {
      {RAAT__LOG_STATUS_BASE, RAAT__log_status_to_string},
      {RAAT__DISCOVERY_STATUS_BASE, RAAT__discovery_status_to_string},
      {RAAT__INFO_STATUS_BASE, RAAT__info_status_to_string},
      {RAAT__CLIENT_STATUS_BASE, RAAT__client_status_to_string},
      {RAAT__SESSION_STATUS_BASE, RAAT__session_status_to_string},
      {RAAT__DEVICE_STATUS_BASE, RAAT__device_status_to_string},
      {RAAT__SERVER_STATUS_BASE, RAAT__server_status_to_string},
      {RAAT__OUTPUT_PLUGIN_STATUS_BASE, RAAT__output_plugin_status_to_string},
      {RAAT__VOLUME_PLUGIN_STATUS_BASE, RAAT__volume_plugin_status_to_string},
      {RAAT__SOURCE_SELECTION_PLUGIN_STATUS_BASE, RAAT__source_selection_plugin_status_to_string},
      {RAAT__TRANSPORT_PLUGIN_STATUS_BASE, RAAT__transport_plugin_status_to_string},
  };
  static std::once_flag once;
  std::call_once(once, [] {
    for (const auto& [base, namer] : kModules) RC__status_register(base, base + kRangeSize - 1, namer);
  });
}

}  // namespace orvik::roon
