#include "sources/upnp/volume_through_mute.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "bus/ovdbus.h"
#include "sources/upnp/root_devices.h"
#include "utility/glib_ptr.h"

namespace orvik::upnp {
namespace {

constexpr std::string_view kRenderingControlType = "urn:schemas-upnp-org:service:RenderingControl:";
constexpr uint32_t kFullVolumePercent = 100;

// A RenderingControl, held weakly: rygel drops it with its root device, at a rebuild of the renderer.
class WeakControl {
 public:
  explicit WeakControl(GObject* control) { g_weak_ref_init(&reference_, control); }
  ~WeakControl() { g_weak_ref_clear(&reference_); }
  WeakControl(const WeakControl&) = delete;
  WeakControl& operator=(const WeakControl&) = delete;
  GPtr<GObject> Get() { return Adopt(static_cast<GObject*>(g_weak_ref_get(&reference_))); }

 private:
  GWeakRef reference_;
};

bool IsMuted(GObject* control) {
  gboolean mute = FALSE;
  g_object_get(control, "mute", &mute, nullptr);
  return mute;
}

// Whether the control's Mute and Volume are what set the player's volume to `volume` (0 to 1).
bool AccountsFor(GObject* control, double volume) {
  gboolean mute = FALSE;
  guint percent = 0;
  g_object_get(control, "mute", &mute, "volume", &percent, nullptr);
  if (mute) return volume == 0;
  return std::lround(volume * kFullVolumePercent) == static_cast<long>(percent);
}

// The RenderingControls of every root device, and those of them whose handler of the player's volume is
// blocked for the notification in progress. Notifications come from rygel's setters, so on the main loop.
class VolumeFeedback {
 public:
  explicit VolumeFeedback(RygelMediaPlayer* player)
      : player_(player),
        notify_(g_signal_lookup("notify", G_TYPE_OBJECT)),
        volume_(g_quark_from_static_string("volume")) {}

  // A control of a rebuilt device would take up the player's volume, 0 while muted, and no Mute: it takes
  // those of the controls before it instead. The controls die before this does.
  void Add(GObject* control) {
    std::erase_if(controls_, [](const auto& known) { return !known->Get(); });
    controls_.push_back(std::make_unique<WeakControl>(control));
    if (kept_) g_object_set(control, "volume", kept_->volume, "mute", kept_->mute, nullptr);
    Keep(control);
    const auto changed = +[](GObject* changed, GParamSpec*, gpointer self) {
      static_cast<VolumeFeedback*>(self)->Keep(changed);
    };
    g_signal_connect(control, "notify::mute", G_CALLBACK(changed), this);
    g_signal_connect(control, "notify::volume", G_CALLBACK(changed), this);
  }

  // Runs before any RenderingControl's handler of the player's volume. A mute through one interface's device
  // silences the player for all of them, and is no Volume of the others' either.
  void Before() {
    After();  // a notification made while handling one starts the emission again, perhaps skipping After
    const double volume = rygel_media_player_get_volume(player_);
    std::vector<GPtr<GObject>> live;
    for (const auto& known : controls_) {
      if (auto control = known->Get()) live.push_back(std::move(control));
    }
    const bool muted =
        volume == 0 && std::ranges::any_of(live, [](const auto& control) { return IsMuted(control.get()); });
    for (auto& control : live) {
      if (!muted && !AccountsFor(control.get(), volume)) continue;
      Block(control.get(), true);
      blocked_.push_back(std::move(control));
    }
  }

  void After() {
    for (const auto& control : blocked_) Block(control.get(), false);
    blocked_.clear();
  }

 private:
  // rygel connects each RenderingControl to its player's volume with the control as the handler's data.
  void Block(GObject* control, bool block) const {
    constexpr auto kMatch =
        static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DETAIL | G_SIGNAL_MATCH_DATA);
    if (block) {
      g_signal_handlers_block_matched(player_, kMatch, notify_, volume_, nullptr, nullptr, control);
    } else {
      g_signal_handlers_unblock_matched(player_, kMatch, notify_, volume_, nullptr, nullptr, control);
    }
  }

  void Keep(GObject* control) {
    MuteAndVolume state;
    g_object_get(control, "mute", &state.mute, "volume", &state.volume, nullptr);
    kept_ = state;
  }

  RygelMediaPlayer* const player_;
  const guint notify_;
  const GQuark volume_;
  std::vector<std::unique_ptr<WeakControl>> controls_;
  std::vector<GPtr<GObject>> blocked_;
  // The last Mute and Volume that a control took.
  struct MuteAndVolume {
    gboolean mute = FALSE;
    guint volume = 0;
  };
  std::optional<MuteAndVolume> kept_;
};

bool IsRenderingControl(GUPnPServiceInfo* service) {
  const char* const type = gupnp_service_info_get_service_type(service);
  return type && std::string_view(type).starts_with(kRenderingControlType);
}

bool HasMuteAndVolume(GObject* control) {
  GObjectClass* const control_class = G_OBJECT_GET_CLASS(control);
  return g_object_class_find_property(control_class, "mute") &&
         g_object_class_find_property(control_class, "volume");
}

void NoteRenderingControls(VolumeFeedback& feedback, RygelRootDevice* device) {
  for (const auto& service : ServicesOf(device)) {
    if (!IsRenderingControl(GUPNP_SERVICE_INFO(service.get()))) continue;
    if (!HasMuteAndVolume(service.get())) {
      ovdbus_log(OVDBUS_WARNING,
                 "Rend: rygel's RenderingControl has no mute and volume: a mute sets Volume to 0");
      continue;
    }
    feedback.Add(service.get());
  }
}

}  // namespace

void KeepVolumeThroughMute(RygelMediaPlayer* player) {
  // The hearer, kept for the life of the process, owns it; the player, which lives as long, lends it out.
  const auto feedback = std::make_shared<VolumeFeedback>(player);
  const auto before =
      +[](GObject*, GParamSpec*, gpointer self) { static_cast<VolumeFeedback*>(self)->Before(); };
  const auto after =
      +[](GObject*, GParamSpec*, gpointer self) { static_cast<VolumeFeedback*>(self)->After(); };
  g_signal_connect(player, "notify::volume", G_CALLBACK(before), feedback.get());
  g_signal_connect_after(player, "notify::volume", G_CALLBACK(after), feedback.get());
  HearRootDevices([feedback](RygelRootDevice* device) { NoteRenderingControls(*feedback, device); });
}

}  // namespace orvik::upnp
