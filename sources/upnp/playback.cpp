#include "sources/upnp/playback.h"

#include <array>

#include "bus/source/member_callback.h"

namespace orvik::upnp {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr uint32_t kSinkBufferMs = 200;
// What the player's output holds behind the last request: its sink buffer, the device's own, and a margin for
// a device that rounds its buffer up.
constexpr milliseconds kPlayerOutputDepth = 2 * milliseconds(kSinkBufferMs) + 100ms;
constexpr uint32_t kUnmuteDelayMs = 250;
constexpr milliseconds kLevelLogPeriod = 10s;
// How long the player may take to pause once asked, while it still takes PCM.
constexpr milliseconds kPauseMargin = 200ms;
// Only the control point knows the next track, and it moves on when this one ends.
constexpr microseconds kSkipMargin = 750ms;

int InMs(microseconds time) { return static_cast<int>(time / 1ms); }

}  // namespace

Playback::~Playback() {
  ovdbus_log(OVDBUS_INFO, "Destroying renderer");
  term_playback();
  renderer_.reset();
  metadata_.reset_metadata_cache();
}

bool Playback::create_renderer(const std::string& friendly_name,
                               const std::vector<NetworkInterface>& interfaces) {
  renderer_ = Renderer::Create(friendly_name, interfaces, *this);
  return renderer_ != nullptr;
}

void Playback::OnPcm(const PcmFormat& format, GPtr<GstBuffer> pcm) {
  if (buffer_.Push(format, std::move(pcm))) delayed_command(0ms, {PlayerCommandPlay});
}

int Playback::get_samples(const OVDBusGetSamplesRequest* request, void* buffer) {
  const size_t size = size_t{request->num_samples} * request->bits_per_sample / 8;
  // The player is waiting for this answer, so it cannot be called from here.
  switch (buffer_.Take({static_cast<uint8_t*>(buffer), size})) {
    case PcmBuffer::Taken::kSound:
      break;
    case PcmBuffer::Taken::kUnderrun:
      delayed_command(0ms, {PlayerCommandPause});
      // Only now: a Play that overtook the Pause would leave the player paused for good.
      if (buffer_.PlayAgainWhenFilled()) delayed_command(0ms, {PlayerCommandPlay});
      break;
    case PcmBuffer::Taken::kPlayedOut:
      ovdbus_log(OVDBUS_INFO, "Rend: End of stream played out");
      delayed_command(0ms, {PlayerCommandEnd});
      break;
  }
  return static_cast<int>(request->num_samples);
}

// A Pause or Stop as soon as the pipeline ends would silence the end of the track, which the buffer and the
// player's output still hold. While the player pulls, the buffer says when the end has been heard. A track
// too short to fill the buffer to its start level starts now.
bool Playback::OnEndOfStream() {
  ovdbus_log(OVDBUS_INFO, "Rend: End of stream");
  const bool play = buffer_.EndStream(kPlayerOutputDepth);
  if (play) delayed_command(0ms, {PlayerCommandPlay});
  return play || (!socket_uri_.empty() && ovdbus_is_current_component(handle_) &&
                  ovdbus_get_playback_state(handle_) != OVDBUS_IDLE_STATE);
}

bool Playback::PlayerPulls() const {
  return !socket_uri_.empty() && ovdbus_is_current_component(handle_) &&
         ovdbus_get_playback_state(handle_) == OVDBUS_PLAYING_STATE;
}

void Playback::OnTags(GPtr<GstTagList> tags) {
  delayed_command(0ms, {PlayerCommandMetadata, std::move(tags)});
}

void Playback::OnStateChanged(GstState from, GstState to) {
  const bool ending = buffer_.Ending();
  const bool playing_out = ending && PlayerPulls();
  const bool end_waits = ending && renderer_->HoldsEnd();
  pipeline_state_ = to;
  buffer_.SetPipelinePlaying(to == GST_STATE_PLAYING);
  // rygel stops the pipeline at the end of a track unless it has the next one, so a stream that begins after
  // that is a track of the control point's choice: a new item, which starts once the last one has been heard.
  if (ending && to == GST_STATE_NULL) buffer_.NextStreamIsNewItem();
  if (ending && from == GST_STATE_NULL && socket_uri_.empty()) buffer_.Clear();  // no item holds the end

  // Until the end of its stream has been heard, the pipeline stands for what the player still holds of it.
  if (end_waits && (to == GST_STATE_PAUSED || to == GST_STATE_PLAYING)) {
    const bool pause = to == GST_STATE_PAUSED;
    ovdbus_log(OVDBUS_INFO, pause ? "Rend: Pause" : "Rend: Start");
    ovdbus_log(OVDBUS_INFO, "Rend: The end of the stream waits: the player %s at once",
               pause ? "pauses" : "resumes");
    delayed_command(0ms, {pause ? PlayerCommandPause : PlayerCommandResume});
  } else if (playing_out && from == GST_STATE_NULL) {
    ovdbus_log(OVDBUS_INFO, "Rend: A new stream begins - playing out the end of the last one");
  } else if (playing_out && to != GST_STATE_PLAYING) {
    if (to == GST_STATE_PAUSED || from == GST_STATE_PAUSED) {
      ovdbus_log(OVDBUS_INFO, to == GST_STATE_PAUSED ? "Rend: Pause" : "Rend: Stop");
      ovdbus_log(OVDBUS_INFO, "Rend: The player plays out the end of the stream first");
    }
  } else if (to == GST_STATE_PLAYING) {
    ovdbus_log(OVDBUS_INFO, "Rend: Start");
    DropPipelinePauses();
    since_level_logged_ = 0ms;
    output_lost_ = false;
  } else if (to == GST_STATE_PAUSED) {
    ovdbus_log(OVDBUS_INFO, "Rend: Pause");
    delayed_command(from == GST_STATE_PLAYING ? PlayOutTime() : 0ms,
                    {.type = PlayerCommandPause, .of_pipeline = true});
  } else if (from == GST_STATE_PAUSED && to == GST_STATE_READY) {
    ovdbus_log(OVDBUS_INFO, "Rend: Stop");
    QueueStop(buffer_.StreamsLeft());  // the next track may have begun since
  }
}

// What was buffered as the pipeline paused is heard first, all but what keeps the player from running short
// as it pauses: an answer filled out with silence would be heard within the track after the resume.
milliseconds Playback::PlayOutTime() const { return std::max(buffer_.level() - kPauseMargin, 0ms); }

// The Stop may wait behind other commands while the pipeline already buffers the next track, which it must
// keep.
void Playback::QueueStop(uint64_t streams_begun) {
  DropPipelinePauses();
  delayed_command(0ms, {.type = PlayerCommandStop, .streams_begun = streams_begun});
}

// Each pause of the pipeline waits until what was buffered has been heard, and each command waits for the one
// before it: a control point that skips fast, or two that take turns, would leave seconds of such waits
// queued, behind which the next track plays into the buffer unheard. The last start or stop wins.
void Playback::DropPipelinePauses() {
  commands_.DropWaiting(
      [](const Command& command) { return command.type == PlayerCommandPause && command.of_pipeline; });
}

const char* Playback::Name(PlayerCommand type) {
  switch (type) {
    case PlayerCommandPlay:
      return "PlayerCommandPlay";
    case PlayerCommandPause:
      return "PlayerCommandPause";
    case PlayerCommandStop:
      return "PlayerCommandStop";
    case PlayerCommandEnd:
      return "PlayerCommandEnd";
    case PlayerCommandResume:
      return "PlayerCommandResume";
    case PlayerCommandMetadata:
      return "PlayerCommandMetadata";
  }
  return "Unknown";
}

void Playback::delayed_command(milliseconds delay, Command command) {
  ovdbus_log(delay == 0ms ? OVDBUS_VERBOSE : OVDBUS_INFO, "Play: Schedule %s in %d ms", Name(command.type),
             InMs(delay));
  commands_.Push(delay, std::move(command));
}

void Playback::run_command(const Command& command) {
  switch (command.type) {
    case PlayerCommandPlay:
      return Play();
    case PlayerCommandPause:
      return Pause();
    case PlayerCommandStop:
      return Stop(command.streams_begun);
    case PlayerCommandEnd:
      return EndItem();
    case PlayerCommandResume:
      return Resume();
    case PlayerCommandMetadata:
      ovdbus_log(OVDBUS_VERBOSE, "Play: PlayerCommandMetadata");
      metadata_.parse_tag_into_metadata(command.tags.get());
      if (HoldsPlayer()) metadata_.update_metadata();
      return;
  }
}

// Where no item plays, nothing will be heard of an end that waits.
void Playback::Play() {
  ovdbus_log(OVDBUS_INFO, "Play: PlayerCommandPlay");
  // A Play that was still queued must not take the output back from the source that the user chose.
  if (output_lost_) {
    renderer_->ReleaseEnd();
    return;
  }
  // A flush would only drop the end of the last stream, or the start of the next, from the player's output.
  if (!pause_sent_ && PlayerPulls()) {
    // A seek while playing is heard through what the player holds; a later resume must not flush again.
    static_cast<void>(buffer_.TakeSought());
    return ovdbus_log(OVDBUS_INFO, "Play: already playing");
  }
  pause_sent_ = false;
  const PcmFormat format = buffer_.format();
  // An item reads from the socket that it began with: once that is closed, only a new item plays.
  const bool socket_kept = !socket_uri_.empty();
  if (!OpenSocket()) {
    renderer_->ReleaseEnd();
    return ovdbus_log(OVDBUS_ERROR, "Play: Could not init socket");
  }
  // The player refuses a master's requests to anybody else.
  master_asked_ = is_master_ || ovdbus_master(handle_);

  if (socket_kept && ovdbus_is_current_component(handle_) &&
      ovdbus_get_playback_state(handle_) != OVDBUS_IDLE_STATE) {
    ovdbus_log(OVDBUS_INFO, "!!!!!! Play: start_playback: resuming");
    // What the player held when it paused is the next thing to be heard, unless the stream has been sought
    // since: a flush then drops the old position, and only then.
    if (buffer_.TakeSought()) ovdbus_flush(handle_);
    ovdbus_resume(handle_);
  } else {
    static_cast<void>(buffer_.TakeSought());  // a new item holds nothing of the last one
    PlayNewItem(format);
  }
}

void Playback::PlayNewItem(const PcmFormat& format) {
  metadata_.StartTrack(renderer_->DidlLite().get());
  if (!format.IsKnown()) {
    renderer_->ReleaseEnd();
    return ovdbus_log(OVDBUS_ERROR, "Play: unknown audio format");
  }

  ovdbus_log(OVDBUS_INFO,
             "##### Play: start_playback: playing: Bit depth: %d Rate: %d Channels: %d unmute delay %d",
             format.bits, format.rate, format.channels, kUnmuteDelayMs);
  const OVDBusMetadata metadata = metadata_.Record();
  const OVDBusAudioFormat audio_format{.sink_buffer_ms = kSinkBufferMs,
                                       .sampling_rate_hz = format.rate,
                                       .bits_per_sample = format.bits,
                                       .codec = "audio/x-raw",
                                       .channels = format.channels,
                                       .signed_sample = true,
                                       .little_endian_sample = true,
                                       .unmute_delay_ms = kUnmuteDelayMs};
  if (!ovdbus_play(handle_, OVDBUS_BUFFERED_SOCKET, socket_uri_.c_str(), &metadata, &audio_format)) {
    renderer_->ReleaseEnd();
  }
}

void Playback::Pause() {
  ovdbus_log(OVDBUS_INFO, "Play: PlayerCommandPause & flush");
  if (!HoldsPlayer()) return;
  const bool playing = ovdbus_get_playback_state(handle_) == OVDBUS_PLAYING_STATE;
  ovdbus_log(OVDBUS_INFO, "Play: pause_playback: %s", playing ? "pausing" : "not playing");
  if (playing) ovdbus_pause(handle_);
  pause_sent_ = pause_sent_ || playing;
}

// Unlike Play, keeps what the player's output held when it paused.
void Playback::Resume() {
  ovdbus_log(OVDBUS_INFO, "Play: PlayerCommandResume");
  if (socket_uri_.empty() || !HoldsPlayer() || ovdbus_get_playback_state(handle_) == OVDBUS_IDLE_STATE)
    return;
  pause_sent_ = false;
  ovdbus_resume(handle_);
}

// An end of stream that will not be heard now is as good as heard: the control point must see the stop. The
// end that waits may be that of the next stream, kept by the Stop: it is heard after it.
void Playback::Stop(uint64_t streams_begun) {
  ovdbus_log(OVDBUS_INFO, "Play: PlayerCommandStop");
  term_playback();
  ovdbus_log(OVDBUS_INFO, "Play: PlayerCommandStop - flushing adapter");
  const bool play = buffer_.ClearStreamsBegunBy(streams_begun);
  if (!play || !buffer_.Ending()) renderer_->ReleaseEnd();
  if (play) QueuePlay();
}

// The pipeline may already play the next stream, whose first samples the buffer keeps. When that stream has
// ended as well, the end that waits is its own, to be heard after it: the Play hands it over if it fails.
void Playback::EndItem() {
  ovdbus_log(OVDBUS_INFO, "Play: PlayerCommandEnd");
  term_playback();
  const bool play_next = buffer_.DropPlayedOut();
  if (!play_next || !buffer_.Ending()) renderer_->ReleaseEnd();
  if (play_next) QueuePlay();
}

// Behind the Pauses queued before it, which the pipeline's return to PLAYING has overtaken: run now, one of
// them would pause the new item for good.
void Playback::QueuePlay() { delayed_command(0ms, {PlayerCommandPlay}); }

// The player refuses a component that is no longer master, and another source's item follows ours anyway.
bool Playback::HoldsPlayer() const {
  return (is_master_ || master_asked_) && ovdbus_is_current_component(handle_);
}

void Playback::term_playback() {
  if (HoldsPlayer()) {
    const bool idle = ovdbus_get_playback_state(handle_) == OVDBUS_IDLE_STATE;
    ovdbus_log(OVDBUS_INFO, "Play: stop_playback: %s", idle ? "already idle" : "stopping");
    if (!idle) ovdbus_stop(handle_);
  }
  CloseSocket();
}

bool Playback::OpenSocket() {
  if (!socket_uri_.empty()) return true;
  const OVDBusSocketParams params{{.get_samples = kCallback<&Playback::get_samples>, .data = this}};
  std::array<char, 256> uri;
  if (!ovdbus_init_socket(handle_, &params, uri.size(), uri.data())) return false;
  socket_uri_ = uri.data();
  return true;
}

void Playback::CloseSocket() {
  if (socket_uri_.empty()) return;
  if (!ovdbus_term_socket(handle_)) return ovdbus_log(OVDBUS_ERROR, "Play: Could not term socket");
  socket_uri_.clear();
}

void Playback::OnBecameInactive() {
  CloseSocket();
  renderer_->ReleaseEnd();  // it will not be heard
}

void Playback::OnOtherMaster() { master_asked_ = false; }

void Playback::OnMastershipLost() {
  output_lost_ = true;
  master_asked_ = false;
  // An end that the other source's sound cuts off is over: rygel stops, as it would have.
  if (!renderer_->ReleaseEnd()) SetPipelineState(GST_STATE_PAUSED);
  CloseSocket();
  buffer_.Clear();
}

void Playback::on_request(OVDBusRequest request, uint32_t argument) {
  if (!ovdbus_is_current_component(handle_)) return;
  switch (request) {
    case OVDBUS_REQUEST_NEXT:
      return SkipToEnd();
    case OVDBUS_REQUEST_PAUSE:
      // The end of a stream is all in the buffer: only the player can hold it. While rygel has not heard of
      // the end, the pipeline's own change tells the player.
      if (buffer_.Ending() && !renderer_->HoldsEnd()) delayed_command(0ms, {PlayerCommandPause});
      return SetPipelineState(GST_STATE_PAUSED);
    case OVDBUS_REQUEST_RESUME:
      if (buffer_.Ending() && !renderer_->HoldsEnd()) delayed_command(0ms, {PlayerCommandResume});
      return SetPipelineState(GST_STATE_PLAYING);
    case OVDBUS_REQUEST_STOP:
      SetPipelineState(GST_STATE_PAUSED);
      return QueueStop(buffer_.StreamsBegun());
    case OVDBUS_REQUEST_PREVIOUS:
      if (!Seek(0ms)) ovdbus_log(OVDBUS_ERROR, "Play: Seek beginning failed");
      return;
    case OVDBUS_REQUEST_SEEK:
      if (!Seek(milliseconds(argument))) ovdbus_log(OVDBUS_ERROR, "Play: Seek to %d ms failed", argument);
      return;
    default:
      return;
  }
}

// A pipeline that rygel has stopped would start its track again from the beginning.
void Playback::SetPipelineState(GstState state) {
  if (pipeline_state_ >= GST_STATE_PAUSED) renderer_->SetState(state);
}

bool Playback::Seek(microseconds position) {
  if (position < 0ms || !renderer_->Seek(position)) return false;
  if (HoldsPlayer()) ovdbus_set_progress_offset(handle_, false, InMs(position));
  return true;
}

void Playback::SkipToEnd() {
  // The track has ended already, and all that is left of it is what is still to be heard.
  if (renderer_->HoldsEnd()) return Stop(buffer_.StreamsBegun());
  const microseconds position = renderer_->TrackDuration() - kSkipMargin;
  ovdbus_log(OVDBUS_INFO, "Play : Skip. Duration = %d", InMs(position));
  if (!Seek(position)) ovdbus_log(OVDBUS_ERROR, "Play: Seek end failed");
}

void Playback::ReportProgress(milliseconds elapsed) {
  if (!HoldsPlayer()) return;
  metadata_.update_progress(renderer_->QueryDurationMs(), renderer_->QueryPositionMs());
  since_level_logged_ += elapsed;
  if (since_level_logged_ < kLevelLogPeriod) return;
  since_level_logged_ = 0ms;
  ovdbus_log(OVDBUS_INFO, "Rend: Buffer level: %d ms", InMs(buffer_.level()));
}

}  // namespace orvik::upnp
