/*
 * Registers the device with the service and keeps that registration current. The first request on
 * a connection goes to the common devices address, and its answer supplies the session data and
 * completes the login; later ones are PUT to the device's own address. Changed settings only set
 * reregister_pending_, which Pump turns into a request once logged in, while register_in_flight_
 * holds back a second request until the first is answered. A failed first registration ends in the
 * retry timer or in a logout request. Logout sends a last state and finishes in logout_response.
 */
#include "spotify/playback/control/device_registration.h"

#include <array>
#include <string>
#include <utility>

#include "spotify/core/api_callbacks.h"
#include "spotify/core/errors.h"
#include "spotify/core/util_math.h"
#include "spotify/core/util_uri.h"
#include "spotify/core/version.h"
#include "spotify/playback/device/device_alias.h"
#include "spotify/playback/device/device_config.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

// Enough for the longest texts, eight aliases and an embedded state.
constexpr size_t kMaxRequestSize = 1792;
constexpr int32_t kAliasUpdateSucceeded = 0;
constexpr int32_t kAliasUpdateFailed = 1;

void AddAliases(const AliasTable& table, DevicesRequest& request) {
  for (int index = 0; index < static_cast<int>(table.entries.size()); ++index) {
    const AliasEntry& alias = table.entries[index];
    if (alias.name.empty()) {
      SP_LOG(kLogTrace, "Skipping empty alias at index %d", index);
    } else {
      // The id comes from the table index, not from the position in the request, so gaps don't
      // shift it: with entries 0 and 2 named, the request carries the ids for 0 and 2.
      request.aliases.push_back(
          {alias_index_to_id(index), alias.name, (alias.flags & kSpDeviceFlagGroup) != 0});
    }
  }
}

}  // namespace

void DeviceRegistration::HandleEvent(const CoreEvent& event) {
  switch (event.kind) {
    case CONNECTION_STATE_CHANGED:
      OnConnectionStatus(event.value);
      break;
    case CONNECT_NAME:
      settings_.name = event.get<std::string>();
      // Set for every name event, even when the name is the same; the numeric settings go through
      // Change, which compares first.
      reregister_pending_ = true;
      break;
    case VOLUME_STEPS:
      Change(settings_.volume_steps, event.value);
      break;
    case GROUP_STATE:
      Change(settings_.is_group, event.value);
      break;
    case DISABLE_CONNECT:
      Change(settings_.connect_disabled, event.value);
      break;
    case UPDATE_ALIASES:
      // The second flag remembers that a result is owed for this update, which ConfirmAliasUpdate
      // delivers after a successful registration.
      reregister_pending_ = alias_update_pending_ = true;
      break;
    case LOGOUT_REQUESTED:
      Logout();
      break;
    case LOGGED_OUT:
      // An in-flight mark left over from the old session would make trackplayback_register_device
      // return early at the next login.
      register_in_flight_ = alias_update_pending_ = false;
      break;
    default:
      break;
  }
}

void DeviceRegistration::Pump() {
  // Changes made between two calls merge into one request. While another request is in flight the
  // flag stays set, so the change is sent by a later call.
  if (reregister_pending_ && link_.logged_in) trackplayback_register_device();
}

template <typename T>
void DeviceRegistration::Change(T& setting, int64_t value) {
  // Both sides are compared in the setting's own type. With volume_steps at 16, an event value of
  // 16 changes nothing, while 32 is stored and marks a new registration; for a bool, 1 and 5 are
  // the same.
  if (std::exchange(setting, static_cast<T>(value)) != static_cast<T>(value)) reregister_pending_ = true;
}

void DeviceRegistration::OnConnectionStatus(ConnectionStatus status) {
  const ConnectionStatus before = std::exchange(link_.connection_status, status);
  if (connstat_became_connected(before, status)) trackplayback_register_device();
  // The next connection then starts with a full registration again. blob_ is kept, which is how
  // devices_response recognises a resumed session.
  if (connstat_became_disconnected(before, status)) registered_before_ = false;
}

DevicesRequest DeviceRegistration::Describe() const {
  static const std::string kVersion = std::string("client:") + kLibraryVersion;
  DevicesRequest request{.brand = devcfg_brand_name(),
                         .model = devcfg_model_name(),
                         .device_id = devcfg_device_id(),
                         .name = settings_.name,
                         .field_7 = 7,
                         .registration_blob = blob_,
                         .version = kVersion,
                         .client_id = devcfg_client_id(),
                         .device_type = devcfg_device_type(),
                         .partner = kPartnerName,
                         .volume_steps = settings_.volume_steps,
                         .platform = devcfg_platform_string(),
                         .connect_disabled = settings_.connect_disabled,
                         .is_group = settings_.is_group,
                         .product_id = devcfg_product_id(),
                         .field_23 = true,
                         .capabilities = model_.capabilities.supported_capabilities};
  if (const AliasTable* aliases = devcfg_aliases()) AddAliases(*aliases, request);
  for (const uint64_t formats : model_.capabilities.format_sets) {
    // Sets without a single format bit are left out of the request.
    if (formats != 0) request.formats.push_back({formats});
  }
  return request;
}

void DeviceRegistration::trackplayback_register_device() {
  // Must come before the flag below is cleared, or a setting changed during a running request
  // would never be sent.
  if (register_in_flight_) return;
  reregister_pending_ = false;

  DevicesRequest request = Describe();
  // Declared outside the block so that the encoded state is still there when the request is sent
  // below.
  std::array<uint8_t, StateRequest::kMaxSize> state;
  // With a current state, the registration carries that state along. Previous and current position
  // are made equal, so the report shows no jump. If encoding fails, the registration goes out with
  // an empty state.
  if (model_.current_state()) {
    SP_LOG(kLogTrace, "RE-REGISTERING");
    Positions& positions = model_.positions;
    positions.previous = positions.current();
    const StateRequest current = reporter_.build_state_request({.position_ms = positions.current()});
    request.state_request = pb_encode(current, state).value_or(ByteView{});
    positions.ClearLastStop();
  }

  const std::string device_uri = util_format_device_uri(devcfg_device_id());
  ServiceRequest how{.name = "DevicesRequest", .max_size = kMaxRequestSize};
  // The two kinds of request need different handlers: only the first registration has an answer
  // body to read, and only its failure can lead to a retry or a logout.
  if (registered_before_) {
    how.method = HERMES_PUT;
    how.uri = device_uri;
    how.on_reply = [this](int, int error, ByteView) { devices_put_response(error); };
  } else {
    how.uri = util_devices_uri();
    how.on_reply = [this](int, int error, ByteView body) { devices_response(error, body); };
  }
  const std::optional<int> result = link_.Send(request, std::move(how));
  if (!result) return;
  // A negative result means that the request was not sent, so the mark stays off and a later
  // attempt isn't blocked.
  register_in_flight_ = *result >= 0;
  if (*result < 0)
    SP_LOG(kLogError, "Failed to send register request (registered:%d) (error %d)", registered_before_,
           *result);
  // Of the errors reported directly by the send, this is the one that starts the retry timer here.
  if (*result == kErrRateLimited) RetryLater();
}

void DeviceRegistration::devices_response(int error, ByteView body) {
  register_in_flight_ = false;
  if (error != 0) {
    SP_LOG(kLogError, "devices response error %d", error);
    // A permanent error goes straight to GiveUp without starting a timer; any other error gets
    // there only if the timer can't be started.
    if (util_error_is_permanent(error) || !RetryLater()) GiveUp(error);
    return;
  }

  retry_timer_.Stop();
  // The next failure starts the series of delays from its beginning.
  backoff_ms_ = 0;
  DevicesResponse response;
  if (!pb_decode(response, body)) {
    SP_LOG(kLogError, "Failed to decode DevicesResponse: %s", pb_last_error());
    SP_ASSERT_FAILED("DevicesResponse failed");
    return;
  }
  // Has to be read before blob_ is overwritten. A blob from an earlier answer means that the
  // session goes on, so RELOGIN is raised; without one this is a fresh login and LOGGED_IN is
  // raised.
  const bool resumed = !blob_.empty();
  blob_ = response.registration_blob;
  link_.next_message_id = response.next_message_id;
  link_.state_refresh_interval_s = response.state_refresh_interval_s;

  core_raise_event(API_RATE_LIMIT, response.api_rate_limit);
  core_raise_event(IMAGE_BASE_URL, std::string(response.image_base_url.view()), 0);
  if (resumed) {
    core_raise_event(RELOGIN);
  } else {
    link_.logged_in = true;
    core_raise_event(LOGGED_IN, 1);
  }
  // From here until the connection is lost, registrations are sent as PUT to the device's own
  // address.
  registered_before_ = true;
  reporter_.start_state_refresh_timer();
  ConfirmAliasUpdate();
}

void DeviceRegistration::devices_put_response(int error) {
  register_in_flight_ = false;
  if (error == 0) {
    ConfirmAliasUpdate();
  } else {
    SP_LOG(kLogError, "devices put response error %d", error);
    cb_device_aliases_update_done(kAliasUpdateFailed);
  }
}

// False when no timer is to be had.
bool DeviceRegistration::RetryLater() {
  // Each call derives the delay from the last one, so repeated failures continue the series until
  // a successful answer sets it back to 0.
  backoff_ms_ = util_next_backoff_ms(backoff_ms_);
  SP_LOG(kLogInfo, "Will try again to register in HWPTP in %u ms", backoff_ms_);
  if (retry_timer_.Start(backoff_ms_, [this] { trackplayback_register_device(); })) return true;
  SP_LOG(kLogError, "Timer couldn't be started.");
  return false;
}

void DeviceRegistration::GiveUp(int error) {
  SP_LOG(kLogError, "Permanent error. Requesting logout.");
  retry_timer_.Stop();
  // Status 403 is the one error that is also reported to the integration as a failed login.
  if (error == HermesStatusError(403)) cb_error(kSpErrorLoginFailed);
  // The logout is requested only while there is connectivity and an open link. When the event
  // reaches HandleEvent before any login has completed, Logout skips the network and goes on to
  // logout_response.
  if (connstat_has_connectivity(connstat_connectivity(link_.connection_status)) && link_.connected()) {
    core_raise_event(LOGOUT_REQUESTED);
  }
  cb_device_aliases_update_done(kAliasUpdateFailed);
}

void DeviceRegistration::ConfirmAliasUpdate() {
  // Taking the flag and clearing it in one step gives one confirmation per pending update, and
  // none for registrations that had other causes.
  if (std::exchange(alias_update_pending_, false)) cb_device_aliases_update_done(kAliasUpdateSucceeded);
}

// Sends the final state with the position of the last stop, which must be read before
// ClearLastStop sets it to 0. Both the previous and the current position take that value.
void DeviceRegistration::Logout() {
  if (link_.logged_in) {
    Positions& positions = model_.positions;
    positions.previous = positions.last_stop();
    const StateRequest last_state = reporter_.build_state_request({.position_ms = positions.last_stop()});
    positions.ClearLastStop();
    const std::optional<int> result =
        link_.Send(last_state, {.name = "StateRequest",
                                .max_size = StateRequest::kMaxSize,
                                .method = HERMES_DELETE,
                                .uri = util_format_device_uri(devcfg_device_id()),
                                .on_reply = [this](int, int, ByteView) { logout_response(); }});
    // Once the request is out, the reply handler finishes the logout, whatever error it carries.
    // If it could not be sent, the logout is finished below at once, as no reply would do it.
    if (result && *result >= 0) return;
    SP_LOG(kLogError, "Failed to send delete request (error %d)", result.value_or(kErrNoMemory));
  }
  logout_response();
}

void DeviceRegistration::logout_response() {
  // Cleared before the events are raised, so their handlers find the device inactive.
  model_.active = false;
  core_raise_event(LOGGING_OUT);
  core_raise_event(INACTIVE);
}

}  // namespace orvik::spotify
