#include "roon/raat/device.h"

#include <mutex>
#include <utility>

#include "roon/raat/client_types.h"
#include "roon/raat/discovery/discovery.h"
#include "roon/raat/link/server.h"
#include "roon/raat/status.h"
#include "roon/runtime/clock.h"
#include "roon/runtime/network_status.h"

namespace orvik::roon {

struct RAAT__Device {
  explicit RAAT__Device(RAAT__Log& log) : log(&log) {}

  RAAT__Log* const log;
  RAAT__InfoPtr info;

  // The loop's thread only.
  std::optional<uv_loop_t> loop;
  RAAT__DiscoveryPtr discovery;
  RAAT__ServerPtr server;
  RC__NetworkStatusPtr network_status;

  std::mutex mutex;  // guards the rest
  bool running = false;
  bool discovery_disabled = false;
  RAAT__OutputPlugin* output_plugin = nullptr;
  RAAT__VolumePlugin* volume_plugin = nullptr;
  RAAT__SourceSelectionPlugin* source_selection_plugin = nullptr;
  RAAT__TransportPlugin* transport_plugin = nullptr;
  ClientTypes client_types;
  RAAT__ClientTypesCallback on_client_types;
};

namespace {

constexpr char kServiceId[] = "5e2042ad-9bc5-4508-be92-ff68f19bdc93";
constexpr std::chrono::milliseconds kCloseRetryDelay(100);

template <typename T>
T read_locked(RAAT__Device& device, const T& member) {
  const std::lock_guard lock(device.mutex);
  return member;
}

template <typename T>
void write_locked(RAAT__Device& device, T& member, T value) {
  const std::lock_guard lock(device.mutex);
  member = std::move(value);
}

RC__Status describe_device(RAAT__Device& device, RAAT__DiscoveryMessage& message) {
  uint16_t port = 0;
  if (const RC__Status status = RAAT__server_get_bound_port(*device.server, port)) return status;
  RAAT__discovery_message_set(message, "service_id", kServiceId);
  RAAT__discovery_message_set(message, "tcp_port", std::to_string(port));
  return RAAT__info_foreach(*device.info, [&](const std::string& key, const std::string& value) {
    RAAT__discovery_message_set(message, key, value);
    return RC__STATUS_SUCCESS;
  });
}

void announce(RAAT__Device& device) {
  RAAT__DiscoveryMessage message = RAAT__discovery_message_new();
  RC__Status status = describe_device(device, message);
  if (status == RC__STATUS_SUCCESS) {
    RC__String text;
    RAAT__discovery_message_append_to_string(message, text);
    RAAT__LOG(device.log, kTrace, "[device] announcing %s", text.c_str());
    status = RAAT__discovery_broadcast(*device.discovery, std::move(message));
  }
  if (status) RAAT__LOG(device.log, kWarning, "[device] announce failed: %s", RC__status_to_string(status));
}

void answer_query(RAAT__Device& device, const RAAT__DiscoveryMessage& query) {
  const char* wanted = RAAT__discovery_message_get(query, "service_id");
  if (!wanted || RC__guid_init_string(wanted) != RC__guid_init_string(kServiceId)) return;
  RAAT__DiscoveryMessage response = RAAT__discovery_message_new_response(query);
  if (const RC__Status status = describe_device(device, response)) {
    RAAT__LOG(device.log, kWarning, "[device] failed to get bound port: %s", RC__status_to_string(status));
    return;
  }
  RAAT__discovery_respond(*device.discovery, std::move(response));
}

void networkstatus_cb(RAAT__Device& device) {
  if (!read_locked(device, device.running)) return;
  RAAT__LOG(device.log, kTrace, "Network Status Changed. Refreshing Discovery");
  RAAT__discovery_stop(*device.discovery);
  RAAT__discovery_start(*device.discovery);
  announce(device);
}

RC__Status start_discovery(RAAT__Device& device) {
  if (const RC__Status status = RAAT__discovery_start(*device.discovery)) return status;
  announce(device);
  device.network_status =
      RC__networkstatus_begin_watch(&*device.loop, [&device] { networkstatus_cb(device); });
  return RC__STATUS_SUCCESS;
}

void stop_on_loop(RAAT__Device& device) {
  device.network_status.reset();
  if (!read_locked(device, device.discovery_disabled))
    RAAT__LOG(device.log, kTrace, "[device] stopping discovery");
  RAAT__discovery_stop(*device.discovery);
  RAAT__LOG(device.log, kTrace, "[device] stopping server");
  RAAT__server_stop(*device.server);
}

void close_loop(uv_loop_t* loop, RAAT__Log* log) {
  const auto log_handle = [](uv_handle_t* handle, void* device_log) {
    RAAT__LOG(static_cast<RAAT__Log*>(device_log), kDebug, "[device]    live handle %p type=%d",
              static_cast<void*>(handle), handle->type);
  };
  for (;;) {
    uv_run(loop, UV_RUN_NOWAIT);
    const int error = uv_loop_close(loop);
    if (error != UV_EBUSY) {
      if (error != 0) RAAT__LOG(log, kError, "[device] failed to close uv loop: %s", uv_strerror(error));
      return;
    }
    RC__usleep(kCloseRetryDelay);
    RAAT__LOG(log, kDebug, "[device] retrying uv_loop_close because of UV_EBUSY");
    uv_walk(loop, log_handle, log);
  }
}

}  // namespace

RC__Status RAAT__device_new(RAAT__Log& log, RAAT__DevicePtr& out) {
  RAAT__static_init();
  RAAT__DevicePtr device;
  if (const RC__Status status = RC__object_new<RAAT__Device>(device, log)) return status;
  uv_loop_t* loop = &device->loop.emplace();
  if (uv_loop_init(loop) != 0) {
    device->loop.reset();
    return RC__STATUS_UNEXPECTED_ERROR;
  }
  if (const RC__Status status = RAAT__info_new(&log, device->info)) return status;
  if (const RC__Status status = RAAT__discovery_new(&log, loop, device->discovery)) return status;
  if (const RC__Status status = RAAT__server_new(*device, loop, device->server)) return status;
  RAAT__discovery_add_message_callback(*device->discovery, std::bind_front(answer_query, std::ref(*device)));
  out = std::move(device);
  return RC__STATUS_SUCCESS;
}

void RAAT__device_delete(RAAT__Device* device) {
  RAAT__LOG(device->log, kTrace, "deleting device");
  device->network_status.reset();
  device->discovery.reset();
  RAAT__LOG(device->log, kTrace, "deleting server");
  device->server.reset();
  if (device->loop) close_loop(&*device->loop, device->log);
  RC__object_delete(device);
}

RC__Status RAAT__device_run(RAAT__Device& device) {
  if (const RC__Status status = RAAT__device_run_phase0(device)) return status;
  return RAAT__device_run_phase1(device);
}

RC__Status RAAT__device_run_phase0(RAAT__Device& device) {
  const std::lock_guard lock(device.mutex);
  if (device.running) return RAAT__DEVICE_RUN_STATUS_ALREADY_RUNNING;
  if (const RC__Status status = RAAT__server_start(*device.server)) return status;
  if (const RC__Status status = device.discovery_disabled ? RC__STATUS_SUCCESS : start_discovery(device)) {
    RAAT__server_stop(*device.server);
    return status;
  }
  device.running = true;
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__device_run_phase1(RAAT__Device& device) {
  if (const int result = uv_run(&*device.loop, UV_RUN_DEFAULT)) {
    RAAT__LOG(device.log, kError, "[device] run failed: %s", uv_strerror(-result));
    return RC__STATUS_UNEXPECTED_ERROR;
  }
  RAAT__LOG(device.log, kTrace, "[device] run exited successfully");
  return RC__STATUS_SUCCESS;
}

RC__Status RAAT__device_stop(RAAT__Device& device) {
  const std::lock_guard lock(device.mutex);
  if (!std::exchange(device.running, false)) return RAAT__DEVICE_STOP_STATUS_NOT_RUNNING;
  RAAT__server_post(*device.server, [&device] { stop_on_loop(device); });
  return RC__STATUS_SUCCESS;
}

void RAAT__device_rebind(RAAT__Device& device) {
  RAAT__server_post(*device.server, [&device] {
    RAAT__LOG(device.log, kTrace, "self %p server %p", static_cast<void*>(&device),
              static_cast<void*>(device.server.get()));
    RAAT__server_rebind(*device.server);
  });
}

void RAAT__device_disable_discovery(RAAT__Device& device) {
  write_locked(device, device.discovery_disabled, true);
}

RAAT__Log& RAAT__device_get_log(RAAT__Device& device) { return *device.log; }
RAAT__Info& RAAT__device_get_info(RAAT__Device& device) { return *device.info; }
RAAT__Server& RAAT__device_get_server(RAAT__Device& device) { return *device.server; }
RAAT__Discovery& RAAT__device_get_discovery(RAAT__Device& device) { return *device.discovery; }

void RAAT__device_set_output_plugin(RAAT__Device& device, RAAT__OutputPlugin* plugin) {
  write_locked(device, device.output_plugin, plugin);
}

void RAAT__device_set_volume_plugin(RAAT__Device& device, RAAT__VolumePlugin* plugin) {
  write_locked(device, device.volume_plugin, plugin);
}

void RAAT__device_set_source_selection_plugin(RAAT__Device& device, RAAT__SourceSelectionPlugin* plugin) {
  write_locked(device, device.source_selection_plugin, plugin);
}

void RAAT__device_set_transport_plugin(RAAT__Device& device, RAAT__TransportPlugin* plugin) {
  write_locked(device, device.transport_plugin, plugin);
}

RAAT__OutputPlugin* RAAT__device_get_output_plugin(RAAT__Device& device) {
  return read_locked(device, device.output_plugin);
}

RAAT__VolumePlugin* RAAT__device_get_volume_plugin(RAAT__Device& device) {
  return read_locked(device, device.volume_plugin);
}

RAAT__SourceSelectionPlugin* RAAT__device_get_source_selection_plugin(RAAT__Device& device) {
  return read_locked(device, device.source_selection_plugin);
}

RAAT__TransportPlugin* RAAT__device_get_transport_plugin(RAAT__Device& device) {
  return read_locked(device, device.transport_plugin);
}

void RAAT__device_set_client_types_callback(RAAT__Device& device, RAAT__ClientTypesCallback callback) {
  write_locked(device, device.on_client_types, std::move(callback));
}

void RAAT__device_notify_client_type(RAAT__Device& device, const std::string& type, bool added) {
  std::unique_lock lock(device.mutex);
  const bool changed = added ? device.client_types.add(type) : device.client_types.remove(type);
  if (!changed || !device.on_client_types) return;
  const RAAT__ClientTypesCallback callback = device.on_client_types;
  const std::vector<std::string> types = device.client_types.list();
  lock.unlock();
  callback(types);
}

}  // namespace orvik::roon
