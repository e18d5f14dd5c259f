#include "player/pipeline/decoder.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <utility>

#include "player/pipeline/stream_tags.h"
#include "utility/expect.h"
#include "utility/text.h"

namespace orvik {

void Decoder::CreatePipeline(DecoderId id) {
  decoder_id_ = id;
  pipeline_.emplace(StringPrintf("decoder_%u", id), [this](GstMessage* message) { OnBusMessage(message); });
}

void Decoder::ReleasePipeline() {
  // The streaming threads use pipeline_ until they have been stopped.
  if (pipeline_) pipeline_->SetState(GST_STATE_NULL);
  pipeline_.reset();
}

void Decoder::Play() {
  DebugLog::Output(DebugLog::VERBOSE, "Decoder: Play invoked\n");
  pipeline_->SetState(GST_STATE_PLAYING);
  DebugLog::Output(DebugLog::VERBOSE, "Decoder: Play done\n");
}

void Decoder::Pause() {
  DebugLog::Output(DebugLog::VERBOSE, "Decoder: Pause invoked\n");
  pipeline_->SetState(GST_STATE_PAUSED);
  DebugLog::Output(DebugLog::VERBOSE, "Decoder: Pause done\n");
}

void Decoder::Stop() {
  DebugLog::Output(DebugLog::VERBOSE, "Decoder: Stop invoked\n");
  if (!pipeline_->StopAndWait("Decoder: Asynchronous stop\n")) return;
  // A pipeline whose source never let it preroll has no change of state to report.
  if (!idle_notified_) SendState(OVKPlaybackState::Idle);
  DebugLog::Output(DebugLog::VERBOSE, "Decoder: Stop done\n");
}

void Decoder::Flush() {
  SendFlushStart();
  SendFlushStop();
}

void Decoder::SendFlushStart() {
  DebugLog::Output(DebugLog::VERBOSE, "Decoder: Flush invoked\n");
  OVK_EXPECT(gst_element_send_event(pipeline_->get(), gst_event_new_flush_start()));
}

void Decoder::SendFlushStop() {
  OVK_EXPECT(gst_element_send_event(pipeline_->get(), gst_event_new_flush_stop(/*reset_time=*/FALSE)));
}

void Decoder::Poll() {
  if (async_done_.exchange(false) && seek_data_.seek_state == SeekState::SeekIssued) {
    seek_data_.seek_state = SeekState::SeekDone;
  }
  PollDuration();

  const auto position_ns = pipeline_->PositionNs();
  if (!position_ns) return;
  AdvanceSeek(*position_ns);
  if (std::exchange(last_position_ns_, *position_ns) != *position_ns) {
    NotifyObserver({.type = PlayerEventType::Position, .position_ms = *position_ns / GST_MSECOND});
  }
}

void Decoder::PollDuration() {
  const auto duration_ns = pipeline_->DurationNs();
  if (!duration_ns || std::exchange(last_duration_ns_, *duration_ns) == *duration_ns) return;
  const int64_t duration_ms = *duration_ns / GST_MSECOND;
  SendEvent({.type = PlayerEventType::Duration, .duration_ms = duration_ms});

  const std::lock_guard lock(metadata_mutex_);
  if (metadata_.track_duration == duration_ms) return;
  metadata_.track_duration = duration_ms;
  SendEvent({.type = PlayerEventType::Metadata, .metadata = metadata_});
}

void Decoder::AdvanceSeek(int64_t position_ns) {
  if (seek_data_.seek_state == SeekState::SeekPending) {
    SeekBegins();
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT);
    if (OVK_EXPECT(
            gst_element_seek_simple(pipeline_->get(), GST_FORMAT_TIME, flags, seek_data_.seek_position_ns))) {
      seek_data_.seek_state = SeekState::SeekIssued;
    } else {
      SeekCompletes();
      seek_data_ = {};
    }
  } else if (seek_data_.seek_state == SeekState::SeekDone) {
    SeekCompletes();
    SendEvent({.type = PlayerEventType::SeekComplete,
               .position_ms = position_ns / GST_MSECOND,
               .preseek_position_ms = seek_data_.preseek_position_ns / GST_MSECOND});
    seek_data_ = {};
  }
}

void Decoder::ForgetReportedTimes() { last_position_ns_ = last_duration_ns_ = kUnknownTime; }

std::optional<int64_t> Decoder::GetPosition() const {
  const auto position_ns = pipeline_->PositionNs();
  if (!position_ns) return std::nullopt;
  return *position_ns / GST_MSECOND;
}

void Decoder::SetPosition(int64_t position_ms) {
  const int64_t target_ns = position_ms * GST_MSECOND;
  if (pipeline_->SettledState() < GST_STATE_PAUSED) {
    seek_data_ = position_ms == 0 ? SeekData{} : SeekData{SeekState::SeekPending, 0, target_ns};
    return;
  }
  const auto position_ns = pipeline_->PositionNs();
  OVK_EXPECT(position_ns.has_value());
  seek_data_ = {SeekState::SeekPending, std::max<int64_t>(position_ns.value_or(0), 0), target_ns};
  RequestPoll();
}

void Decoder::EventProcessed(const PlayerEvent& event) {
  if (event.type != PlayerEventType::State || !OVK_EXPECT(event.playback_state.has_value())) return;
  if (event.playback_state == OVKPlaybackState::Playing) SendEvent({.type = PlayerEventType::ScheduleUnmute});
}

GPtr<GstCaps> Decoder::FormatToCaps(const OVKPlayableFormat& format) {
  const int bits = format.bits_per_sample;
  if (!OVK_EXPECT(!format.codec.empty()) || !OVK_EXPECT(format.rate_in_hz != 0) ||
      !OVK_EXPECT(format.rate_in_hz <= G_MAXINT) || !OVK_EXPECT(format.channels != 0) ||
      !OVK_EXPECT(bits == 8 || bits == 16 || bits == 18 || bits == 20 || bits == 24 || bits == 32)) {
    return Adopt(gst_caps_new_any());
  }
  const char* byte_order = bits == 8 ? "" : format.little_endian_sample ? "LE" : "BE";
  const std::string sample_format =
      StringPrintf("%c%d%s", format.signed_sample ? 'S' : 'U', bits, byte_order);

  GstStructure* structure = gst_structure_new_empty(format.codec.c_str());
  if (!OVK_EXPECT(structure != nullptr)) return Adopt(gst_caps_new_any());
  gst_structure_set(structure,                                                //
                    "rate", G_TYPE_INT, static_cast<int>(format.rate_in_hz),  //
                    "channels", G_TYPE_INT, int{format.channels},             //
                    "format", G_TYPE_STRING, sample_format.c_str(),           //
                    "layout", G_TYPE_STRING, "interleaved", nullptr);
  return Adopt(gst_caps_new_full(structure, nullptr));
}

int Decoder::NotifyAudioInfoFromCaps(const GstCaps* caps) {
  OVK_ASSERT(caps != nullptr);
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, caps) || info.finfo == nullptr) return 0;
  const int depth = GST_AUDIO_INFO_IS_INTEGER(&info) ? GST_AUDIO_INFO_DEPTH(&info) : 0;
  DebugLog::Output(DebugLog::VERBOSE, "Decoder: Bit depth: %d Rate: %d Channels: %d\n", depth, info.rate,
                   info.channels);

  const std::lock_guard lock(metadata_mutex_);
  metadata_.track_sample_bitdepth = depth;
  metadata_.track_sample_rate = info.rate;
  metadata_.track_channels = info.channels;
  NotifyObserver({.type = PlayerEventType::Metadata, .metadata = metadata_});
  return info.rate;
}

void Decoder::NotifyObserver(const PlayerEvent& event) const {
  if (const auto observer = observer_.lock()) observer->Notify(decoder_id_, event);
}

void Decoder::RequestFastPoll() const {
  if (const auto observer = observer_.lock()) observer->NotifyFastPoll(decoder_id_);
}

void Decoder::OnBusMessage(GstMessage* message) {
  const char* source = GST_MESSAGE_SRC_NAME(message);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
      DebugLog::Output(DebugLog::WARNING, "Decoder: EOS: %s\n", source);
      return SendEvent({.type = PlayerEventType::EOS});
    case GST_MESSAGE_ERROR:
      return OnError(message);
    case GST_MESSAGE_WARNING: {
      const std::string text = MessageText(message);
      DebugLog::Output(DebugLog::WARNING, "Decoder: Warning: %s: %s\n", source, text.c_str());
      return SendEvent({.type = PlayerEventType::Warning, .warning = text});
    }
    case GST_MESSAGE_TAG:
      return OnTag(message);
    case GST_MESSAGE_BUFFERING: {
      int percent = 0;
      gst_message_parse_buffering(message, &percent);
      return DebugLog::Output(DebugLog::NONE, "Decoder: Buffering: %d%%\n", percent);
    }
    case GST_MESSAGE_STATE_CHANGED:
      return OnStateChanged(message);
    case GST_MESSAGE_NEW_CLOCK:
      return NewClock();
    case GST_MESSAGE_STREAM_STATUS:
      return OnStreamStatus(message);
    case GST_MESSAGE_ASYNC_DONE:
      DebugLog::Output(DebugLog::NONE, "Decoder: AsyncDone: %s\n", source);
      async_done_ = true;
      return RequestPoll();
    case GST_MESSAGE_DURATION_CHANGED:
      return RequestPoll();
    default:
      return;
  }
}

void Decoder::OnError(GstMessage* message) {
  DebugLog::Output(DebugLog::ERROR, "Decoder: Error: %s: %s\n", GST_MESSAGE_SRC_NAME(message),
                   MessageText(message).c_str());
  if (error_notified_.exchange(true)) {
    DebugLog::Output(DebugLog::ERROR, "Decoder: Error: already notified, ignoring\n");
    return;
  }
  SendEvent({.type = PlayerEventType::Error});
}

void Decoder::OnTag(GstMessage* message) {
  DebugLog::Output(DebugLog::NONE, "Decoder: Tag: %s\n", GST_MESSAGE_SRC_NAME(message));
  GPtr<GstTagList> tags;
  gst_message_parse_tag(message, Out(tags));

  const std::lock_guard lock(metadata_mutex_);
  if (MergeTags(tags.get(), metadata_)) SendEvent({.type = PlayerEventType::Metadata, .metadata = metadata_});
}

void Decoder::OnStateChanged(GstMessage* message) {
  const StateChange change = ParseStateChange(message);
  const bool of_pipeline = GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline_->get());
  DebugLog::Output(of_pipeline ? GetStateTransitionDebugLevel() : DebugLog::VERBOSE,
                   "Decoder: Pipeline: %s State: %s: %s to %s\n", pipeline_->name(),
                   GST_MESSAGE_SRC_NAME(message), gst_element_state_get_name(change.from),
                   gst_element_state_get_name(change.to));
  if (!of_pipeline) return;

  if (change.from == change.to) {
    DebugLog::Output(DebugLog::NONE, "Identical state: %d\n", change.to);
  } else if (change.to == GST_STATE_PLAYING) {
    SendState(OVKPlaybackState::Playing);
  } else if (change.to == GST_STATE_PAUSED) {
    SendState(OVKPlaybackState::Paused);
    if (change.from != GST_STATE_PLAYING) RequestPoll();
  } else if (change.from >= GST_STATE_PAUSED) {
    if (change.from == GST_STATE_PLAYING) SendState(OVKPlaybackState::Paused);
    SendState(OVKPlaybackState::Idle);
    error_notified_ = false;
  }
}

void Decoder::OnStreamStatus(GstMessage* message) {
  GstStreamStatusType type{};
  GstElement* owner = nullptr;
  gst_message_parse_stream_status(message, &type, &owner);
  const GValue* object = gst_message_get_stream_status_object(message);
  if (type != GST_STREAM_STATUS_TYPE_CREATE || !object || G_VALUE_TYPE(object) != GST_TYPE_TASK) return;

  auto* task = static_cast<GstTask*>(g_value_get_object(object));
  if (OVK_EXPECT(owner != nullptr) && OVK_EXPECT(task != nullptr)) SetTaskPool(owner, task);
}

void Decoder::SendState(OVKPlaybackState state) {
  idle_notified_ = state == OVKPlaybackState::Idle;
  SendEvent({.type = PlayerEventType::State, .playback_state = state});
}

}  // namespace orvik
