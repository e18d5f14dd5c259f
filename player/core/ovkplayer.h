#pragma once

#include <memory>
#include <string>

#include "player/model/ovkplayer_api.h"
#include "utility/worker.h"

namespace orvik {

class PlayerEngine;

// The player. It carries each call, and each event of the mixer, to its engine on the worker thread
// "ply-mess". Calls made before Init wait for it; none may be made after Term.
class OVKPlayer final : public OVKPlayerAPI {
 public:
  // Once per process, before the first player and after the last.
  static void InitClass();
  static void TermClass();

  // Loads the mute plug-in, if one is named.
  explicit OVKPlayer(const std::string& plugin_mute_name = {});
  ~OVKPlayer() override;

  void Init() override;
  void Term() override;
  void SetLatencyTimeUS(int64_t latency_time_us) override;
  void Synchronise() override;
  void AddObserver(std::shared_ptr<OVKPlayerObserver> observer) override;
  void RemoveObserver(std::shared_ptr<OVKPlayerObserver> observer) override;

  OVKPlaybackState PlaybackGetState() override;
  int PlaybackGetPollPeriod() override;
  std::optional<int64_t> PlaybackGetPosition() override;
  void PlaybackSetPosition(int64_t position_ms) override;
  bool PlaybackStart() override;
  void PlaybackPause(bool pause) override;
  void PlaybackStop() override;
  void PlaybackFlush() override;
  void PlaybackSetAutoNext(OVKAutoNext autonext) override;
  OVKAutoNext PlaybackGetAutoNext() override;
  void PlaybackSetRepeatMode(OVKRepeatMode mode) override;
  void PlaybackSetRepeatOverrideMode(OVKRepeatOverrideMode mode) override;
  OVKRepeatMode PlaybackGetRepeatMode() override;
  void PlaybackSetSoftVolume(unsigned percentage) override;
  unsigned PlaybackGetSoftVolume() override;

  void QueueClear() override;
  std::list<OVKPlayable> QueueGet() override;
  std::string QueueInsertAt(int position, bool reshuffle, const OVKPlayable& playable) override;
  void QueueRemoveAt(int position) override;
  std::string QueuePushBack(bool reshuffle, const OVKPlayable& playable) override;
  std::optional<OVKPlayable> QueueGetItemAt(int position) override;
  void QueueSetPosition(int step) override;
  int QueueGetPosition() override;
  int QueueGetNextPosition() override;
  std::optional<int> QueueGetOrderedPosition(std::optional<int> step) override;
  int QueueGetSize() override;

 private:
  class MixerObserverType;

  Worker worker_;
  std::shared_ptr<MixerObserverType> mixer_observer_;
  std::unique_ptr<PlayerEngine> engine_;  // the worker's, while that runs
};

}  // namespace orvik
