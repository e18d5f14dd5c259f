#pragma once

#include <cstdint>

#include "zorev/framework/message_core.h"
#include "zorev/queue/queue_item.h"

namespace quarn {

// The queue service's orders to the playback service, and the sequence number that ties playback's reports
// to the media they concern.
//
// Playback runs gapless by looking ahead: it asks for the next media, gets it under the number of the one
// that is playing, and keeps that number when it goes on by itself.
class PlaybackHandoff {
 public:
  // How a media came to be the current one.
  struct Origin {
    bool new_queue = false;
    bool implicit = false;  // the one before it ended; nobody asked
    int32_t position_ms = 0;
  };

  explicit PlaybackHandoff(MessageCore& service) : service_(service) {}

  // Only ever grows.
  uint32_t mediaSeqNo() const { return media_seq_no_; }
  // To be called whenever an item is chosen as the current media, before it is handed over.
  void advanceMediaSeqNo() { ++media_seq_no_; }

  void playbackSetMedia(const Json& media_info, const Origin& origin);
  void setPlaybackNextMedia(const QueueItem& item);
  // Does nothing unless playback holds a next media.
  void cancelPlaybackNextMedia();
  // Resets playback under a new number.
  void resetPlaybackMedia();

  void playbackReset();
  void playbackStop();
  void playbackPlay();
  void playbackSetServerinfo(const Json& content_server_info);

 private:
  Json seqNoJson() const { return static_cast<int32_t>(media_seq_no_); }

  MessageCore& service_;
  uint32_t media_seq_no_ = 0;
  bool has_next_media_ = false;
};

}  // namespace quarn
