#pragma once

// The statuses of the RAAT modules. Their names reach controllers, in replies and as script errors.

#include "roon/runtime/status.h"

namespace orvik::roon {

inline constexpr RC__Status RAAT__LOG_STATUS_BASE = 1000;
const char* RAAT__log_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__DEVICE_STATUS_BASE = 2000;
inline constexpr RC__Status RAAT__DEVICE_RUN_STATUS_ALREADY_RUNNING = 2000;
inline constexpr RC__Status RAAT__DEVICE_RUN_STATUS_PRECONDITION_NOT_MET = 2002;
inline constexpr RC__Status RAAT__DEVICE_STOP_STATUS_NOT_RUNNING = 2003;
const char* RAAT__device_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__DISCOVERY_STATUS_BASE = 3000;
inline constexpr RC__Status RAAT__DISCOVERY_START_STATUS_ALREADY_RUNNING = 3000;
inline constexpr RC__Status RAAT__DISCOVERY_STOP_STATUS_NOT_RUNNING = 3001;
inline constexpr RC__Status RAAT__DISCOVERY_STATUS_NETWORK_ERROR = 3002;
inline constexpr RC__Status RAAT__DISCOVERY_STATUS_PACKET_TOO_LARGE = 3003;
inline constexpr RC__Status RAAT__DISCOVERY_STATUS_INVALID_KEY_OR_VALUE = 3004;
const char* RAAT__discovery_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__SERVER_STATUS_BASE = 4000;
inline constexpr RC__Status RAAT__SERVER_GET_BOUND_PORT_STATUS_NOT_STARTED = 4000;
inline constexpr RC__Status RAAT__SERVER_START_STATUS_ALREADY_RUNNING = 4001;
inline constexpr RC__Status RAAT__SERVER_STATUS_NETWORK_ERROR = 4002;
inline constexpr RC__Status RAAT__SERVER_STOP_STATUS_NOT_RUNNING = 4003;
inline constexpr RC__Status RAAT__SERVER_REBIND_STATUS_NOT_RUNNING = 4004;
const char* RAAT__server_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__INFO_STATUS_BASE = 5000;
inline constexpr RC__Status RAAT__INFO_SET_STATUS_INVALID_VALUE = 5000;
inline constexpr RC__Status RAAT__INFO_SET_STATUS_INVALID_KEY = 5001;
const char* RAAT__info_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__CLIENT_STATUS_BASE = 6000;
inline constexpr RC__Status RAAT__CLIENT_STATUS_NETWORK_ERROR = 6000;
inline constexpr RC__Status RAAT__CLIENT_STATUS_INVALID_STATE = 6001;
inline constexpr RC__Status RAAT__CLIENT_STATUS_CANCELED = 6002;
const char* RAAT__client_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__SESSION_STATUS_BASE = 7000;
inline constexpr RC__Status RAAT__SESSION_STATUS_INVALID_SCRIPT = 7000;
inline constexpr RC__Status RAAT__SESSION_STATUS_ALREADY_RUNNING = 7001;
inline constexpr RC__Status RAAT__SESSION_STATUS_PRECONDITION_NOT_MET = 7002;
const char* RAAT__session_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__OUTPUT_PLUGIN_STATUS_BASE = 8000;
inline constexpr RC__Status RAAT__OUTPUT_PLUGIN_STATUS_FORMAT_NOT_SUPPORTED = 8000;
inline constexpr RC__Status RAAT__OUTPUT_PLUGIN_STATUS_INVALID_TOKEN = 8001;
inline constexpr RC__Status RAAT__OUTPUT_PLUGIN_STATUS_INVALID_STATE = 8002;
inline constexpr RC__Status RAAT__OUTPUT_PLUGIN_STATUS_DEVICE_OPEN_FAILED = 8003;
inline constexpr RC__Status RAAT__OUTPUT_PLUGIN_STATUS_DEVICE_INIT_FAILED = 8004;
inline constexpr RC__Status RAAT__OUTPUT_PLUGIN_STATUS_INVALID_CONFIG = 8005;
inline constexpr RC__Status RAAT__OUTPUT_PLUGIN_STATUS_DEVICE_IN_USE = 8006;
const char* RAAT__output_plugin_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__VOLUME_PLUGIN_STATUS_BASE = 9000;
inline constexpr RC__Status RAAT__VOLUME_PLUGIN_STATUS_DEVICE_OPEN_FAILED = 9000;
inline constexpr RC__Status RAAT__VOLUME_PLUGIN_STATUS_DEVICE_INIT_FAILED = 9001;
inline constexpr RC__Status RAAT__VOLUME_PLUGIN_STATUS_INVALID_CONFIG = 9002;
const char* RAAT__volume_plugin_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__SOURCE_SELECTION_PLUGIN_STATUS_BASE = 10000;
inline constexpr RC__Status RAAT__SOURCE_SELECTION_PLUGIN_STATUS_SOURCE_NOT_AVAILABLE = 10000;
inline constexpr RC__Status RAAT__SOURCE_SELECTION_PLUGIN_STATUS_TIMEOUT = 10001;
const char* RAAT__source_selection_plugin_status_to_string(RC__Status status);

inline constexpr RC__Status RAAT__TRANSPORT_PLUGIN_STATUS_BASE = 11000;
const char* RAAT__transport_plugin_status_to_string(RC__Status status);

// Registers these ranges with RC__status_to_string, once.
void RAAT__static_init();

}  // namespace orvik::roon
