#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

// The result of a player or engine operation.
enum class status_t { kSuccess = 0, kFailure = 1 };

// What the playback engines need of the device's audio player. Times are milliseconds.
//
// Order of calls: init, connect, any transport operations, disconnect, deinit.
class IMediaPlayer {
 public:
  enum class playstate_t : int32_t { IDLE = 0, PLAYING = 1, PAUSED = 2, BUFFERING = 3 };

  // Why a track failed, 0 to 10. The playback service maps it to a result code.
  using track_status_t = int32_t;

  // One stream to play.
  struct AudioItem {
    uint32_t stream_type = 0;
    uint32_t audio_codec = 0;
    uint32_t reserved = 0;
    std::string url;
    std::string key_id;  // of an encrypted stream
    std::string custom_data;
  };

  struct PlayStatus {
    playstate_t state = playstate_t::IDLE;
  };

  struct AudioFormat {
    int media_format = 0;
    int audio_codec = 0;
    int stream_type = 0;
    int channels = 0;
    int bits_per_sample = 0;
    int sampling_rate = 0;
    int bit_rate = 0;
  };

  struct PlaybackError {
    track_status_t track_status = 0;
    int http_error_code = 0;
    std::string http_error_text;
  };

  // Called on the player's own thread with the player's lock held, so a callback must neither call the player
  // nor wait for a thread that does.
  class Delegate {
   public:
    virtual void onStatusUpdated(const PlayStatus& status, const AudioItem& item) = 0;
    // The duration is 0 until it is known.
    virtual void onProgressUpdated(uint64_t position_ms, uint64_t duration_ms) = 0;
    virtual void onAudioFormatUpdated(const AudioFormat& format) = 0;
    // Once per item. `has_next` says that the player goes on with the item given to prepareNext.
    virtual void onPlaybackCompleted(bool has_next) = 0;
    virtual void onPlaybackError(const PlaybackError& error) = 0;
    // The item is about to end: time for prepareNext.
    virtual void onRequestNextMedia() = 0;

   protected:
    ~Delegate() = default;
  };

  virtual ~IMediaPlayer() = default;

  virtual status_t init() = 0;
  virtual status_t deinit() = 0;
  // Takes the audio output. No callback runs once `disconnect` has returned.
  virtual status_t connect(Delegate* delegate) = 0;
  virtual status_t disconnect() = 0;

  // Queues the item that the next `play` starts.
  virtual status_t prepare(const AudioItem& item) = 0;
  // Sets the item that follows the current one; an empty URL withdraws it.
  virtual status_t prepareNext(const AudioItem& item) = 0;
  virtual status_t play() = 0;
  virtual status_t pause() = 0;
  // Status reports cease until the next `play`.
  virtual status_t stop() = 0;
  // Between `prepare` and `play`, sets where the prepared item starts.
  virtual status_t seekTo(uint64_t position_ms) = 0;
  virtual status_t getStatus(PlayStatus& status) = 0;
  virtual status_t interrupt(bool on) = 0;
};

// The process's player. Defined by the program: zorev-connectd links zorev/player, a test defines its own.
std::shared_ptr<IMediaPlayer> getMediaPlayerInstance();

}  // namespace quarn
