// The module "Streamer": downloads the file of one track at a time, and tells the other modules when its
// stream starts, finishes or fails.

#include <algorithm>
#include <optional>
#include <utility>

#include "spotify/core/errors.h"
#include "spotify/core/events.h"
#include "spotify/core/module_memory.h"
#include "spotify/playback/download/download_log.h"
#include "spotify/playback/download/file_download.h"
#include "spotify/playback/modules.h"
#include "spotify/playback/output/track_pipeline.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;

constexpr size_t kMaxCacheSize = 128 * 1024;
constexpr size_t kMaxCompressedAudioSize = 5 * 1024 * 1024;

// Takes as much of the module memory as there is, up to the limit.
void AllocateBuffer(CircularByteBuffer& buffer, size_t limit, const char* name) {
  const size_t size = std::min(core_free_ram(), limit) / 4 * 4;
  std::span<uint8_t> storage;
  if (core_alloc(size, &storage) != 0) {
    DOWNLOAD_LOG(kLogError, "Unable to allocate %s buffer", name);
    return;
  }
  DOWNLOAD_LOG(kLogInfo, "Using %zu kB for %s buffer", size >> 10, name);
  cbuf_init(buffer, storage);
}

class Streamer {
 public:
  void streamer_pump();
  void streamer_handle_event(const CoreEvent& event);
  // How much of the rest of the playing track is in the buffer.
  uint32_t* track_percentage() { return &track_percentage_; }

 private:
  enum class StreamState { kIdle, kStarting, kStarted, kEnded };

  void Load(const TrackInfo& track, bool is_next_track);
  void Seek(uint32_t offset);
  void Step();
  void streamer_reset_download();
  uint32_t TrackPercentage() const;

  bool logged_in_ = false;
  ConnectionStatus connection_status_ = 0;
  uint32_t bandwidth_limit_ = kDefaultBandwidthLimit;
  uint32_t latest_pipeline_id_ = 0;
  uint32_t track_percentage_ = 0;

  StreamState stream_state_ = StreamState::kIdle;
  std::optional<FileDownload> download_;  // Kept after its end, for a seek.
  // Taken at the first step, because media output announces it only after the event that loads the track.
  std::optional<int64_t> stream_pipeline_id_;
  bool is_next_track_ = false;
  bool from_start_ = false;  // Only a download from the first byte announces the stream.
};

void Streamer::streamer_pump() {
  const bool running = stream_state_ == StreamState::kStarting || stream_state_ == StreamState::kStarted;
  if (logged_in_ && running && connstat_is_connected(connection_status_)) Step();
  track_percentage_ = TrackPercentage();
}

void Streamer::Step() {
  if (!stream_pipeline_id_) stream_pipeline_id_ = latest_pipeline_id_;
  const int64_t id = *stream_pipeline_id_;
  const std::optional<int> result = download_->Pump(connstat_connectivity(connection_status_));
  if (download_->file_size() != 0 && std::exchange(from_start_, false)) {
    core_raise_event(FILE_SIZE, id, download_->file_size());
    core_raise_event(STREAM_STARTED, id, 0);
    stream_state_ = StreamState::kStarted;
  }
  if (!result) return;
  core_raise_event(*result == 0 ? STREAM_FINISHED : STREAM_FAILED, id, *result);
  download_->Report();
  stream_state_ = StreamState::kEnded;
}

void Streamer::streamer_handle_event(const CoreEvent& event) {
  switch (event.kind) {
    case CORE_INITIALIZED:
      AllocateBuffer(core_cache_buffer(), kMaxCacheSize, "cache");
      AllocateBuffer(core_compressed_audio_buffer(), kMaxCompressedAudioSize, "compressed audio");
      break;
    case LOGGED_IN:
      logged_in_ = true;
      break;
    case CONNECTION_STATE_CHANGED:
      if (download_ && connstat_became_connected(connection_status_, event.value)) download_->OnReconnect();
      connection_status_ = event.value;
      break;
    case PLAY_FILE:
    case LOAD_NEXT_FILE:
      Load(*event.get<TrackInfoPtr>(), event.kind == LOAD_NEXT_FILE && event.value != 0);
      break;
    case NEW_TRACK_PIPELINE_ID:
      DOWNLOAD_LOG(kLogDebug, "Track pipeline id : %d", static_cast<int>(event.value));
      latest_pipeline_id_ = event.value;
      break;
    case SET_DOWNLOAD_POSITION:
      Seek(event.value);
      break;
    case SKIP_NEXT:
    case SKIP_PREV:
    case LOGOUT_REQUESTED:
      streamer_reset_download();
      break;
    case TRACK_FAILED:
    case STOP:
    case INACTIVE:
      streamer_reset_download();
      DOWNLOAD_LOG(kLogTrace, "DLBUFFER CLEAR");
      cbuf_clear(core_compressed_audio_buffer());
      break;
    case ENDSONG:
    case ENDSONG_FAILED:
    case TSV:
      is_next_track_ = false;
      break;
    case BANDWIDTH_LIMIT:
      bandwidth_limit_ = event.value;
      if (download_) download_->SetBandwidthLimit(bandwidth_limit_);
      break;
    default:
      break;
  }
}

void Streamer::Load(const TrackInfo& track, bool is_next_track) {
  streamer_reset_download();
  download_.emplace(track, bandwidth_limit_);
  stream_state_ = StreamState::kStarting;
  is_next_track_ = is_next_track;
  from_start_ = true;
}

void Streamer::Seek(uint32_t offset) {
  if (!download_) return;
  // A track that has been loaded again for this seek does not know its size yet; the pipeline does.
  const PipelineTrack* playing = pipeline_playing_track();
  download_->Seek(offset, playing ? playing->file_size : 0);
  from_start_ = offset == 0;
  if (stream_state_ != StreamState::kEnded) return;
  DOWNLOAD_LOG(kLogInfo, "Resetting stream state to starting to redownload");
  stream_state_ = StreamState::kStarting;
}

void Streamer::streamer_reset_download() {
  if (download_) download_->Report();
  download_.reset();
  cbuf_clear(core_cache_buffer());
  stream_state_ = StreamState::kIdle;
  stream_pipeline_id_.reset();
  track_percentage_ = 0;
}

uint32_t Streamer::TrackPercentage() const {
  if (stream_state_ == StreamState::kIdle) return 0;
  if (is_next_track_ || stream_state_ == StreamState::kEnded) return 100;
  if (stream_state_ != StreamState::kStarted) return 0;
  const uint64_t buffered = cbuf_used(core_compressed_audio_buffer());
  const uint64_t rest =
      buffered + download_->file_size() - std::min(download_->position(), download_->file_size());
  return rest == 0 ? 0 : (100 * buffered + rest / 2) / rest;
}

}  // namespace

int streamer_init(CoreModule& module) {
  Streamer* streamer = core_new<Streamer>();
  if (!streamer) return kErrNoMemory;
  module.pump = [streamer] {
    streamer->streamer_pump();
    return 0;
  };
  module.on_event = [streamer](const CoreEvent& event) { streamer->streamer_handle_event(event); };
  core_raise_event(STREAMER_TRACK_PERCENTAGE, streamer->track_percentage(), 0);
  return 0;
}

}  // namespace orvik::spotify
