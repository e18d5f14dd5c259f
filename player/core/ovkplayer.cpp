#include "player/core/ovkplayer.h"

#include <cinttypes>

#include "player/core/player_engine.h"
#include "utility/debug_log.h"
#include "utility/expect.h"
#include "utility/secret.h"

namespace orvik {

// Events that the mixer sends as it is torn down find no engine any more.
class OVKPlayer::MixerObserverType final : public DecoderObserver {
 public:
  explicit MixerObserverType(OVKPlayer& player) : player_(player) {}

  void Notify(DecoderId id, const PlayerEvent& event) override {
    player_.worker_.Post([&engine = player_.engine_, id, event] {
      if (engine) engine->ProcessMixerEvent(id, event);
    });
  }

  void NotifyFastPoll(DecoderId id) override {
    player_.worker_.Post([&engine = player_.engine_, id] {
      if (engine) engine->FastPoll(id);
    });
  }

 private:
  OVKPlayer& player_;
};

void OVKPlayer::InitClass() { Mixer::InitClass(); }

void OVKPlayer::TermClass() { Mixer::TermClass(); }

OVKPlayer::OVKPlayer(const std::string& plugin_mute_name)
    : mixer_observer_(std::make_shared<MixerObserverType>(*this)),
      engine_(std::make_unique<PlayerEngine>(plugin_mute_name, mixer_observer_)) {}

OVKPlayer::~OVKPlayer() { Term(); }

void OVKPlayer::Init() {
  worker_.Start("ply-mess", [this] { return engine_ ? engine_->RunTimers() : PlayerTimers::kPollPeriod; });
  worker_.Post([] { DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: Init"); });
}

void OVKPlayer::Term() {
  if (!engine_) return;
  worker_.Post([this] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: Term");
    engine_->Stop();
    engine_.reset();
    DebugLog::Output(DebugLog::INFO, "OVKPlayer:ThreadLoop: Quit");
  });
  worker_.Stop();
  // For a player that was never started.
  engine_.reset();
}

void OVKPlayer::SetLatencyTimeUS(int64_t latency_time_us) {
  worker_.Post([this, latency_time_us] { engine_->decoders().SetLatencyTimeUS(latency_time_us); });
}

void OVKPlayer::Synchronise() {
  worker_.Call([] { DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: Synchronise"); });
}

void OVKPlayer::AddObserver(std::shared_ptr<OVKPlayerObserver> observer) {
  worker_.Call([&] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: AddObserver");
    engine_->observers().Add(observer);
  });
}

void OVKPlayer::RemoveObserver(std::shared_ptr<OVKPlayerObserver> observer) {
  worker_.Call([&] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: RemoveObserver");
    engine_->observers().Remove(observer);
  });
}

OVKPlaybackState OVKPlayer::PlaybackGetState() {
  return worker_.Call([this] {
    const OVKPlaybackState state = engine_->playback_state();
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: GetState: %s",
                     OVKPlaybackStateToString(state));
    return state;
  });
}

int OVKPlayer::PlaybackGetPollPeriod() {
  return worker_.Call([] {
    constexpr int kPeriodMs = PlayerTimers::kPollPeriod.count();
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: GetPollPeriod: %d", kPeriodMs);
    return kPeriodMs;
  });
}

std::optional<int64_t> OVKPlayer::PlaybackGetPosition() {
  return worker_.Call([this] {
    const auto position_ms = engine_->GetPosition();
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer::ThreadLoop: PlaybackGetPosition: %s",
                     position_ms ? std::to_string(*position_ms).c_str() : "Not available");
    return position_ms;
  });
}

void OVKPlayer::PlaybackSetPosition(int64_t position_ms) {
  worker_.Post([this, position_ms] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: PlaybackSetPosition: %" PRId64, position_ms);
    engine_->SetPosition(position_ms);
  });
}

bool OVKPlayer::PlaybackStart() {
  return worker_.Call([this] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: PlaybackStart");
    return OVK_EXPECT_AS(engine_->StartAtQueuePosition(), "StartAtQueuePosition()");
  });
}

void OVKPlayer::PlaybackPause(bool pause) {
  worker_.Post([this, pause] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: SetPause: %d", pause);
    engine_->Pause(pause);
  });
}

void OVKPlayer::PlaybackStop() {
  worker_.Post([this] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: Stop");
    engine_->Stop();
  });
}

void OVKPlayer::PlaybackFlush() {
  worker_.Post([this] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer::ThreadLoop: Flush");
    engine_->Flush();
  });
}

void OVKPlayer::PlaybackSetAutoNext(OVKAutoNext autonext) {
  worker_.Post([this, autonext] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: PlaybackSetAutoNext: %s",
                     OVKAutoNextToString(autonext));
    engine_->SetAutoNext(autonext);
  });
}

OVKAutoNext OVKPlayer::PlaybackGetAutoNext() {
  return worker_.Call([this] {
    const OVKAutoNext autonext = engine_->queue().autonext();
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: PlaybackGetAutoNext: %s",
                     OVKAutoNextToString(autonext));
    return autonext;
  });
}

void OVKPlayer::PlaybackSetRepeatMode(OVKRepeatMode mode) {
  worker_.Post([this, mode] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: PlaybackSetRepeatMode: %s",
                     OVKRepeatModeToString(mode));
    engine_->SetRepeatMode(mode);
  });
}

void OVKPlayer::PlaybackSetRepeatOverrideMode(OVKRepeatOverrideMode mode) {
  worker_.Post([this, mode] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer::ThreadLoop: PlaybackSetRepeatOverrideMode: %s",
                     OVKRepeatOverrideModeToString(mode));
    engine_->queue().SetRepeatOverrideMode(mode);
  });
}

OVKRepeatMode OVKPlayer::PlaybackGetRepeatMode() {
  return worker_.Call([this] {
    const OVKRepeatMode mode = engine_->queue().repeat_mode();
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: PlaybackGetRepeatMode: %s",
                     OVKRepeatModeToString(mode));
    return mode;
  });
}

void OVKPlayer::PlaybackSetSoftVolume(unsigned percentage) {
  worker_.Post([this, percentage] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer::ThreadLoop: PlaybackSetSoftVolume: %u", percentage);
    engine_->decoders().SetSoftVolume(percentage);
  });
}

unsigned OVKPlayer::PlaybackGetSoftVolume() {
  return worker_.Call([this] {
    const unsigned percentage = engine_->decoders().soft_volume_percentage();
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer::ThreadLoop: PlaybackGetSoftVolume: %u", percentage);
    return percentage;
  });
}

void OVKPlayer::QueueClear() {
  worker_.Post([this] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueueClear");
    engine_->Clear();
  });
}

std::list<OVKPlayable> OVKPlayer::QueueGet() {
  return worker_.Call([this] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueueGet");
    const auto& playables = engine_->queue().playables();
    return std::list<OVKPlayable>(playables.begin(), playables.end());
  });
}

std::string OVKPlayer::QueueInsertAt(int position, bool reshuffle, const OVKPlayable& playable) {
  return worker_.Call([&] {
    DebugLog::Output(DebugLog::VERBOSE,
                     "OVKPlayer:ThreadLoop: QueueInsertAt: Position: %d Reshuffle: %d Uri: %s", position,
                     reshuffle, MaskUrl(playable.uri).c_str());
    if (!engine_->queue().At(ListPosition{position})) {
      DebugLog::Output(DebugLog::ERROR, "OVKPlayer:ThreadLoop: QueueInsertAt: invalid position");
      return std::string();
    }
    return engine_->Insert(ListPosition{position}, reshuffle, playable);
  });
}

void OVKPlayer::QueueRemoveAt(int position) {
  worker_.Post([this, position] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueueRemoveAt: Position: %d", position);
    if (!engine_->queue().At(ListPosition{position})) {
      DebugLog::Output(DebugLog::ERROR, "OVKPlayer:ThreadLoop: QueueRemoveAt: invalid position");
      return;
    }
    engine_->Remove(ListPosition{position});
  });
}

std::string OVKPlayer::QueuePushBack(bool reshuffle, const OVKPlayable& playable) {
  return worker_.Call([&] {
    const int position = engine_->queue().size();
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueuePushBack");
    DebugLog::Output(DebugLog::VERBOSE,
                     "OVKPlayer:ThreadLoop: QueuePushBack: Position: %d Reshuffle: %d Uri: %s", position,
                     reshuffle, MaskUrl(playable.uri).c_str());
    return engine_->Insert(ListPosition{position}, reshuffle, playable);
  });
}

std::optional<OVKPlayable> OVKPlayer::QueueGetItemAt(int position) {
  return worker_.Call([&] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueueGetItemAt: Position: %d", position);
    const OVKPlayable* playable = engine_->queue().At(ListPosition{position});
    return playable ? std::optional(*playable) : std::nullopt;
  });
}

void OVKPlayer::QueueSetPosition(int step) {
  worker_.Post([this, step] {
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueueSetPosition: Position: %d", step);
    engine_->queue().SetStep(Step{step});
  });
}

int OVKPlayer::QueueGetPosition() {
  return worker_.Call([this] {
    const int step = ToInt(engine_->queue().step());
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueueGetPosition: Position: %d", step);
    return step;
  });
}

int OVKPlayer::QueueGetNextPosition() {
  return worker_.Call([this] {
    const int step = ToInt(engine_->queue().NextStep());
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueueGetNextPosition: Position: %d", step);
    return step;
  });
}

std::optional<int> OVKPlayer::QueueGetOrderedPosition(std::optional<int> step) {
  return worker_.Call([&]() -> std::optional<int> {
    const PlayQueue& queue = engine_->queue();
    const auto position = queue.PositionAt(step ? Step{*step} : queue.step());
    if (!OVK_EXPECT_AS(position.has_value(),
                       step ? "*event.queue_position >= 0 && *event.queue_position < num_order_indices"
                            : "playable_list_index_ < num_order_indices")) {
      return std::nullopt;
    }
    if (step) {
      DebugLog::Output(DebugLog::VERBOSE,
                       "OVKPlayer:ThreadLoop: QueueGetOrderedPosition: Unordered: %d Ordered: %d", *step,
                       ToInt(*position));
    } else {
      DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueueGetOrderedPosition: Position: %d",
                       ToInt(*position));
    }
    return ToInt(*position);
  });
}

int OVKPlayer::QueueGetSize() {
  return worker_.Call([this] {
    const int size = engine_->queue().size();
    DebugLog::Output(DebugLog::VERBOSE, "OVKPlayer:ThreadLoop: QueueGetSize: %d", size);
    return size;
  });
}

}  // namespace orvik
