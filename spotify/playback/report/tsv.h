#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "spotify/connection/pb_codec.h"
#include "spotify/core/timer.h"
#include "spotify/playback/protocol/request_function.h"

namespace orvik::spotify {

// The track-state report: one track has played for this long.
struct TsvReport {
  FixedText<129> play_track;
  uint64_t ms_played = 0;
  FixedText<17> series_id;
  uint64_t sequence = 0;
  FixedText<33> playback_id_v3;
  FixedText<33> next_playback_id;
  FixedText<32> brand;
  FixedText<30> model;

  static constexpr auto Schema() {
    using M = TsvReport;
    return std::tuple{PbField(1, &M::play_track),     PbField(2, &M::ms_played),
                      PbField(3, &M::series_id),      PbField(4, &M::sequence),
                      PbField(5, &M::playback_id_v3), PbField(6, &M::next_playback_id),
                      PbField(7, &M::brand),          PbField(8, &M::model)};
  }
};

// Sends track-state reports one at a time and in order, and repeats each until the service has taken it.
class TsvStore {
 public:
  explicit TsvStore(RequestFunction request = hermes_request) : request_(std::move(request)) {}

  // Draws a new series id and counts from 0.
  void tsv_new_series();
  // False when the report is lost because three are waiting. Advertisements are not reported.
  bool tsv_report_track(std::string_view track, uint32_t ms_played, std::string_view playback_id,
                        std::string_view next_playback_id);

 private:
  static constexpr uint32_t kFirstRetryMs = 1000;

  void Send();
  void tsv_response(int error);
  void tsv_retry();

  RequestFunction request_;
  FixedText<17> series_id_;
  uint64_t sequence_ = 0;
  std::vector<TsvReport> reports_;  // The first is being sent.
  uint32_t retry_delay_ms_ = kFirstRetryMs;
  ScopedTimer retry_timer_;
};

}  // namespace orvik::spotify
