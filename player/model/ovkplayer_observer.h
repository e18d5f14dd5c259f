#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "player/model/ovkplayable.h"
#include "player/model/player_modes.h"

namespace orvik {

// Hears what the player does. Notify runs on the player's worker thread, so it must not make a waiting call
// into the player. An observer must be removed from the player before it is destroyed.
class OVKPlayerObserver {
 public:
  // Decoders and the mixer report to the player with the same record.
  struct Event {
    enum class EventType : unsigned {
      None,
      // From a decoder or the mixer.
      Metadata,        // metadata
      Format,          // format
      Position,        // position_ms
      Duration,        // duration_ms
      Error,           //
      Warning,         // warning
      State,           // playback_state
      SeekComplete,    // position_ms, preseek_position_ms
      EOS,             //
      MixerFade,       // the mix ran short and fades out
      MixerRamp,       // the mix ramps in again
      ScheduleUnmute,  // the decoder plays: release the mute after the playable's delay
      // From the player.
      QueuePosition,      // another playable became current; the two "next" fields if one follows it
      QueueSize,          // queue_size
      RepeatMode,         // repeat_mode
      AutoNext,           // autonext
      PlayablePublished,  // follows PlayableAdded, once the published id is settled
      PlayableRemoved,    //
      PlayableAdded,      // an observer may publish the playable and answer with its id
      // From a decoder, this asks the player to poll at once. Observers never see it.
      NumEventTypeValues,
    };

    EventType type = EventType::None;
    std::optional<OVKPlayableMetadata> metadata;
    std::optional<OVKPlayableFormat> format;
    std::optional<int64_t> position_ms;
    std::optional<int64_t> preseek_position_ms;
    std::optional<int64_t> duration_ms;
    std::optional<OVKPlaybackState> playback_state;
    std::optional<int> queue_size;
    std::optional<int> playable_ordered_queue_position_next;
    std::optional<OVKPlayable> next_playable;
    std::optional<OVKRepeatMode> repeat_mode;
    std::optional<OVKAutoNext> autonext;
    std::optional<std::string> warning;

    // Every event that reaches an observer has these three: the current playable, its step in the play
    // order and its position in the list. The three Playable events have the playable concerned, its list
    // position and the play order's entry at that index instead.
    std::optional<OVKPlayable> playable;
    std::optional<int> playable_queue_position;
    std::optional<int> playable_ordered_queue_position;
  };

  // An answer to PlayableAdded that begins with this names the playable's published id.
  static constexpr std::string_view kPublishedIdPrefix = "published_id:";

  virtual ~OVKPlayerObserver() = default;

  // The answer counts for PlayableAdded only.
  virtual std::optional<std::string> Notify(const Event& event) = 0;
};

using PlayerEvent = OVKPlayerObserver::Event;
using PlayerEventType = PlayerEvent::EventType;

}  // namespace orvik
