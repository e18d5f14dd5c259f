#include "zorev/queue/playback_handoff.h"

#include <utility>

#include "zorev/common/protocol.h"

namespace quarn {

void PlaybackHandoff::playbackSetMedia(const Json& media_info, const Origin& origin) {
  has_next_media_ = false;
  const Json::Object data = {
      {kJsonNewQueue, origin.new_queue},   {kJsonMediaSeqNo, seqNoJson()},   {kJsonMediaInfo, media_info},
      {kJsonPosition, origin.position_ms}, {kJsonImplicit, origin.implicit},
  };
  service_.sendMessage(kServicePlayback, kMsgPlaybackSetMedia, data);
}

void PlaybackHandoff::setPlaybackNextMedia(const QueueItem& item) {
  has_next_media_ = true;
  const Json::Object data = {
      {kJsonMediaSeqNo, seqNoJson()}, {kJsonMediaInfo, makeMediaInfo(item)}, {kJsonImplicit, true}};
  service_.sendMessage(kServicePlayback, kMsgPlaybackSetNextMedia, data);
}

void PlaybackHandoff::cancelPlaybackNextMedia() {
  if (std::exchange(has_next_media_, false)) {
    service_.sendMessage(kServicePlayback, kMsgPlaybackCancelNextMedia);
  }
}

void PlaybackHandoff::resetPlaybackMedia() {
  advanceMediaSeqNo();
  playbackReset();
}

void PlaybackHandoff::playbackReset() { service_.sendMessage(kServicePlayback, kMsgPlaybackReset); }

void PlaybackHandoff::playbackStop() { service_.sendMessage(kServicePlayback, kMsgPlaybackStop); }

void PlaybackHandoff::playbackPlay() {
  // Without a request id, so that playback does not answer.
  const Json packet = Json::Object{{kJsonCommand, kCmdPlay}};
  service_.sendMessage(kServicePlayback, kMsgPlaybackPlay, Json::Object{{kJsonPacket, packet}});
}

void PlaybackHandoff::playbackSetServerinfo(const Json& content_server_info) {
  service_.sendMessage(kServicePlayback, kMsgPlaybackSetServerInfo, content_server_info);
}

}  // namespace quarn
