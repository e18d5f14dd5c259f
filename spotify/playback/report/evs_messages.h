/*
 * Describes the five events as plain structs, each with a name and a schema that pairs wire field
 * numbers with members. The reporting code fills in the members, evs_send adds who is sending, and
 * the codec uses the schema to write the bytes. Most texts are views, so an event does not own
 * them: the caller must keep them alive until evs_send has returned, by which time they are
 * encoded. The sender's three members are shared through a base struct, but their field numbers
 * differ from one schema to the next.
 */
#pragma once

// The five events that the client reports to the service. Fields that this device always leaves at zero are
// never written, so they are not listed; fields named by number have no known meaning.

#include <array>
#include <cstdint>
#include <string_view>

#include "spotify/connection/pb_codec.h"

namespace orvik::spotify {

// Who sends an event. evs_send fills it in.
struct EventSource {
  // evs_send overwrites these three in its own copy of the event, so a value set by the caller is
  // lost.
  std::string_view platform;
  int64_t version = 0;
  std::string_view source;
};

// A playback id in a field of fixed length, padded with zeros.
using PlaybackIdBytes = std::array<uint8_t, 32>;
// Copies the characters as they stand, without parsing them. An id of 20 characters ends in 12
// zeros, and one of 40 loses its last 8.
PlaybackIdBytes ToPlaybackIdBytes(std::string_view playback_id);

// How the playing of one track went.
struct PlaybackStatsEvent : EventSource {
  // Goes out beside the event and into the log. The default callback keeps only this pointer until
  // the answer comes, so the name must be a string that lives as long as the program.
  static constexpr const char* kName = "ClientPlaybackStats";

  // The id as text, whereas DownloadEvent and GenericEvent carry it as 32 bytes. The designated
  // initialisers in pbstats_report must follow the order of these members, so moving one here
  // means moving it there.
  std::string_view playback_id;
  int64_t stalls = 0;
  std::string_view delivery;
  uint32_t integration_underruns = 0;
  int64_t file_size = 0;
  int64_t bytes_delivered = 0;
  int64_t bitrate = 0;
  // Both flags stay false for a format that is neither of the two.
  bool is_mp3 = false;
  bool is_vorbis = false;
  std::string_view source_kind;
  // PlaybackStats passes -1 here when no latency was set since its last report, so the type must
  // be signed.
  int64_t delivery_latency_ms = 0;
  int64_t integration_latency_ms = 0;

  // The numbers are the contract with the service: members may be renamed freely, but a changed
  // number puts the value into another field. The last three shared members belong to EventSource,
  // so &M::platform is a pointer to a member of the base, not of M.
  static constexpr auto Schema() {
    using M = PlaybackStatsEvent;
    return std::tuple{PbField(1, &M::playback_id),
                      PbField(7, &M::stalls),
                      PbField(11, &M::delivery),
                      PbField(12, &M::integration_underruns),
                      PbField(13, &M::file_size),
                      PbField(14, &M::bytes_delivered),
                      PbField(15, &M::bitrate),
                      PbField(16, &M::is_mp3),
                      PbField(17, &M::is_vorbis),
                      PbField(18, &M::platform),
                      PbField(19, &M::version),
                      PbField(20, &M::source),
                      PbField(21, &M::source_kind),
                      PbField(22, &M::delivery_latency_ms),
                      PbField(23, &M::integration_latency_ms)};
  }
};

// A track could not be decoded.
struct PlaybackErrorsEvent : EventSource {
  static constexpr const char* kName = "ClientPlaybackErrors";

  std::string_view device_id;
  std::string_view playback_id;
  std::string_view track_uri;
  int64_t field_7 = 0;
  std::string_view format_name;
  bool external = false;
  int64_t position_ms = 0;

  static constexpr auto Schema() {
    using M = PlaybackErrorsEvent;
    // The numbers jump from 3 to 7, so they cannot be derived from the order of the members.
    return std::tuple{PbField(1, &M::device_id),    PbField(2, &M::playback_id), PbField(3, &M::track_uri),
                      PbField(7, &M::field_7),      PbField(8, &M::format_name), PbField(9, &M::external),
                      PbField(10, &M::position_ms), PbField(11, &M::platform),   PbField(12, &M::version),
                      PbField(13, &M::source)};
  }
};

// Every CDN address of a file has failed.
struct HttpErrorsEvent : EventSource {
  static constexpr const char* kName = "ClientHttpErrors";

  std::string_view device_id;
  std::string_view playback_id;
  std::string_view track_uri;
  std::string_view error_source;
  std::string_view scheme;
  std::string_view first_host;  // Before any redirect.
  std::string_view last_host;
  int64_t error_code = 0;
  std::string_view stack_error_message;
  int64_t stack_error_code = 0;
  int64_t response_status_code = 0;

  static constexpr auto Schema() {
    using M = HttpErrorsEvent;
    return std::tuple{PbField(1, &M::device_id),
                      PbField(2, &M::playback_id),
                      PbField(3, &M::track_uri),
                      PbField(4, &M::error_source),
                      PbField(5, &M::scheme),
                      PbField(6, &M::first_host),
                      PbField(7, &M::last_host),
                      PbField(8, &M::error_code),
                      PbField(9, &M::stack_error_message),
                      PbField(10, &M::stack_error_code),
                      PbField(11, &M::response_status_code),
                      PbField(12, &M::platform),
                      PbField(13, &M::version),
                      PbField(14, &M::source)};
  }
};

// Where the bytes of one file came from.
struct DownloadEvent : EventSource {
  static constexpr const char* kName = "ClientDownload";

  Id160 file_id{};
  PlaybackIdBytes playback_id{};
  int64_t ap_bytes = 0;
  int64_t cdn_bytes = 0;
  // Starts at 0 like the other counts, so whoever fills in the event has to set the -1 explicitly.
  int64_t not_measured = 0;  // Set to -1, and sent in every field that this device has no figure for.
  int64_t file_size = 0;
  int64_t ap_latency_ms = 0;
  int64_t cdn_latency_ms = 0;
  std::string_view cdn_scheme;
  std::string_view cdn_host;
  std::string_view field_32;
  // The digits in these names are connectivity values, not field numbers: connectivity 3 goes out
  // as field 34 and connectivity 2 as field 36.
  int64_t bytes_on_connectivity_3 = 0;
  int64_t bytes_on_other_connectivity = 0;
  int64_t bytes_on_connectivity_2 = 0;
  std::string_view request_type;
  int64_t bitrate = 0;

  static constexpr auto Schema() {
    using M = DownloadEvent;
    // Ties many field numbers to one member. With not_measured at -1, fields 8, 13 and nine others
    // all go out as -1. A field that gains a real figure needs its own member and a PbField entry
    // in place of none().
    const auto none = [](uint32_t number) { return PbField(number, &M::not_measured); };
    return std::tuple{PbField(1, &M::file_id),
                      PbField(2, &M::playback_id),
                      PbField(3, &M::ap_bytes),
                      PbField(7, &M::cdn_bytes),
                      none(8),
                      PbField(10, &M::file_size),
                      PbField(12, &M::ap_latency_ms),
                      none(13),
                      none(14),
                      none(16),
                      PbField(18, &M::cdn_latency_ms),
                      none(19),
                      none(20),
                      none(22),
                      none(23),
                      none(24),
                      none(25),
                      none(27),
                      PbField(30, &M::cdn_scheme),
                      PbField(31, &M::cdn_host),
                      PbField(32, &M::field_32),
                      PbField(34, &M::bytes_on_connectivity_3),
                      PbField(35, &M::bytes_on_other_connectivity),
                      PbField(36, &M::bytes_on_connectivity_2),
                      PbField(38, &M::request_type),
                      PbField(40, &M::bitrate),
                      PbField(44, &M::platform),
                      PbField(45, &M::version),
                      PbField(46, &M::source)};
  }
};

// A failed assertion, a lost report or an overflowing event queue.
struct GenericEvent : EventSource {
  static constexpr const char* kName = "ClientEvent";

  std::string_view kind;
  // By far the largest part of any event, and what kMaxEnvelopeSize must chiefly allow for: 1600
  // less 1024 leaves 576 bytes for the other fields and the envelope. Raise the two together.
  FixedText<1024> message;
  PlaybackIdBytes playback_id{};
  std::string_view device_id;

  static constexpr auto Schema() {
    using M = GenericEvent;
    return std::tuple{PbField(1, &M::kind),      PbField(2, &M::message),  PbField(4, &M::playback_id),
                      PbField(5, &M::device_id), PbField(6, &M::platform), PbField(7, &M::version),
                      PbField(8, &M::source)};
  }
};

}  // namespace orvik::spotify
