/*
 * Joins the player's bus to the UPnP renderer: bus callbacks and a timer drive one Playback, which
 * is built and rebuilt here. Connect hands `this` to the bus as callback data; Start then reads
 * the host name, starts the timer and builds the first renderer. Mastership and player state live
 * in this object, so they outlast a Playback. Callbacks that need a Playback first check that
 * there is one.
 */
#include "sources/upnp/renderer_component.h"

#include <cstdio>

#include "bus/source/member_callback.h"
#include "utility/utf8.h"

namespace orvik::upnp {
namespace {

constexpr std::chrono::milliseconds kTimerPeriod{500};
constexpr size_t kMaxHostNameBytes = 255;
constexpr uint32_t kRequestMask = OVDBUS_REQUEST_NEXT | OVDBUS_REQUEST_PREVIOUS | OVDBUS_REQUEST_STOP |
                                  OVDBUS_REQUEST_PAUSE | OVDBUS_REQUEST_RESUME | OVDBUS_REQUEST_SEEK;

}  // namespace

bool RendererComponent::Connect(OVDBusBusType bus_type) {
  using Self = RendererComponent;
  const OVDBusClientCallbacks client{.on_playerrestarted = kCallback<&Self::on_playerrestarted>,
                                     .on_hostname_changed = kCallback<&Self::on_hostname_changed>,
                                     .data = this};
  if (!session_.Connect(kComponentId, client, bus_type)) {
    ovdbus_log(OVDBUS_CRITICAL, "Failed to setup dbus client");
    return false;
  }
  const bool registered = session_.Register({
      .request_bitmask = kRequestMask,
      .ctrl_callbacks = {.on_current_master = kCallback<&Self::on_current_master>,
                         .on_playerstate = kCallback<&Self::on_playerstate>,
                         .on_request = kCallback<&Self::on_request>,
                         .data = this},
      .status_callbacks = {.on_becameinactive = kCallback<&Self::on_becameinactive>, .data = this},
  });
  if (!registered) ovdbus_log(OVDBUS_CRITICAL, "Failed to initialize component");
  return registered;
}

bool RendererComponent::Start() {
  const auto host_name = session_.ReadText(ovdbus_get_hostname);
  if (!host_name) ovdbus_log(OVDBUS_ERROR, "Could not get hostname");
  host_name_ = host_name.value_or("Orvik");
  StartAtFullVolume();
  timer_ = RunEvery(kTimerPeriod, [this] { timer_function(); });
  return create_renderer();
}

bool RendererComponent::create_renderer() {
  // The old renderer is destroyed before the new one's information is set. A failed build leaves
  // playback_ empty again.
  playback_.reset();
  set_renderer_info(session_, interfaces_, model_url_);
  playback_.emplace(session_.handle(), is_master_);
  if (!playback_->create_renderer(host_name_, interfaces_)) playback_.reset();
  return playback_.has_value();
}

// A rename waits while this component is the current one, since the rebuild destroys the renderer
// in use. The flag is cleared only in the branch that acts on it, so two renames in the meantime
// cause one rebuild, with the later name.
void RendererComponent::timer_function() {
  if (ovdbus_is_current_component(session_.handle())) {
    if (playback_ && player_state_ != OVDBUS_IDLE_STATE) playback_->ReportProgress(kTimerPeriod);
  } else if (std::exchange(renamed_, false)) {
    ovdbus_log(OVDBUS_WARNING, "Host name changed - restarting renderer");
    create_renderer();
  }
  std::fflush(stdout);
}

void RendererComponent::on_playerrestarted() {
  // The new player has no master.
  on_current_master("");
  // Otherwise the timer could go on reporting progress from the state of the player that is gone.
  player_state_ = OVDBUS_IDLE_STATE;
  if (!session_.Reregister()) ovdbus_log(OVDBUS_CRITICAL, "Failed to initialize component");
}

void RendererComponent::on_hostname_changed(const char* hostname, const char* caller_id) {
  ovdbus_log(OVDBUS_INFO, "hostnamechanged: hostname %s callerid %s", hostname, caller_id);
  const std::string_view name = Utf8Prefix(hostname, kMaxHostNameBytes);
  if (name == host_name_) return;
  host_name_ = name;
  renamed_ = true;
}

void RendererComponent::on_current_master(const char* id) {
  // Recorded even without a renderer, because create_renderer passes it to the next. OnOtherMaster
  // follows each notice that names another component, OnMastershipLost only the one that ends this
  // component's mastership.
  const bool was_master = std::exchange(is_master_, std::string_view(id) == kComponentId);
  if (is_master_ || !playback_) return;
  playback_->OnOtherMaster();
  if (was_master) playback_->OnMastershipLost();
}

void RendererComponent::on_request(OVDBusRequest request, uint32_t argument) {
  if (playback_) playback_->on_request(request, argument);
}

void RendererComponent::on_becameinactive() {
  if (playback_) playback_->OnBecameInactive();
}

}  // namespace orvik::upnp
