#pragma once

// The keys of the metadata and format dictionaries of StartPlayback and QueueItem.

// The seventeen metadata fields in wire order, as TEXT or NUMBER (member, key, property, flag):
//   member    of the metadata records of library and player
//   key       in the dictionary; also the GObject property of the playable's binding
//   property  of com.vantrell.playable
//   flag      behind OVDBUS_METADATA_FLAG_
// clang-format off
#define OVK_METADATA_FIELDS(TEXT, NUMBER)                                                                \
  TEXT(track_name,              "track-name",            TrackName,           TRACK_NAME)                \
  TEXT(track_uid,               "track-uid",             TrackUid,            TRACK_UID)                 \
  TEXT(track_genre,             "track-genre",           TrackGenre,          TRACK_GENRE)               \
  NUMBER(track_position,        "track-position",        TrackPosition,       TRACK_POSITION)            \
  NUMBER(track_duration,        "track-duration",        TrackDuration,       TRACK_DURATION)            \
  NUMBER(track_bitrate,         "track-bitrate",         TrackBitrate,        TRACK_BITRATE)             \
  NUMBER(track_sample_bitdepth, "track-sample-bitdepth", TrackSampleBitdepth, TRACK_SAMPLE_BITDEPTH)     \
  NUMBER(track_sample_rate,     "track-sample-rate",     TrackSampleRate,     TRACK_SAMPLE_RATE)         \
  NUMBER(track_channels,        "track-channels",        TrackChannels,       TRACK_CHANNELS)            \
  TEXT(track_codec,             "track-codec",           TrackCodec,          TRACK_CODEC)               \
  TEXT(station_name,            "station-name",          StationName,         STATION_NAME)              \
  NUMBER(station_id,            "station-id",            StationId,           STATION_ID)                \
  TEXT(album_name,              "album-name",            AlbumName,           ALBUM_NAME)                \
  NUMBER(album_id,              "album-id",              AlbumId,             ALBUM_ID)                  \
  TEXT(artist_name,             "artist-name",           ArtistName,          ARTIST_NAME)               \
  NUMBER(artist_id,             "artist-id",             ArtistId,            ARTIST_ID)                 \
  TEXT(thumbnail_uri,           "thumbnail-uri",         ThumbnailURI,        THUMBNAIL_URI)
// clang-format on

namespace orvik::format_keys {

inline constexpr char kSinkBufferMs[] = "sink-buffer-ms";              // u
inline constexpr char kSamplingRate[] = "sampling-rate";               // u
inline constexpr char kBitsPerSample[] = "bits-per-sample";            // y
inline constexpr char kCodec[] = "codec";                              // s
inline constexpr char kChannels[] = "channels";                        // y
inline constexpr char kGaplessEnabled[] = "gapless-enabled";           // b
inline constexpr char kSignedSample[] = "signed-sample";               // b
inline constexpr char kLittleEndianSample[] = "little-endian-sample";  // b
inline constexpr char kUnmuteDelayMs[] = "unmute-delay-ms";            // u

}  // namespace orvik::format_keys
