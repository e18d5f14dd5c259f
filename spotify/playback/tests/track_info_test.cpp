#include "spotify/playback/protocol/track_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "spotify/playback/protocol/state_messages.h"

namespace orvik::spotify {
namespace {

TEST(TrackInfo, TheFileClosestToTheWantedClassIsChosen) {
  const auto file = [](int32_t quality, MediaFormat format = MediaFormat::kMp3, int32_t preference = 0) {
    return AudioFile{.preference = preference, .format = format, .quality_class = quality};
  };
  const struct {
    std::vector<AudioFile> files;
    int32_t wanted;
    int32_t chosen;
  } cases[] = {
      {{file(1), file(3), file(4)}, 2, 1},
      {{file(1), file(3), file(4)}, 5, 4},
      {{file(4), file(3)}, 2, 3},
      {{file(4), file(2), file(1)}, 2, 2},
      {{file(3), file(1, MediaFormat::kMp3, AudioFile::kTakeAtOnce), file(5)}, 5, 1},
      {{file(5, MediaFormat::kMp4AacLc), file(1)}, 5, 1},
      {{file(5, MediaFormat(66)), file(5, MediaFormat(-1))}, 5, -1},
  };
  for (const auto& [files, wanted, chosen] : cases) {
    TrackInfo track;
    track.files.assign(files);
    const AudioFile* found = trackinfo_find_audio_file(track, wanted, {.format_sets = {0, 70}});
    EXPECT_EQ(found ? found->quality_class : -1, chosen);
  }
}

TEST(TrackInfo, MetadataNamesTheCoverOnlyWhenThereIsOne) {
  TrackInfo track;
  EXPECT_NE(trackinfo_set_artist(track, "Artist", std::string(40, 'u')), 0);
  SpMetadata metadata;
  metadata_fill(track, metadata);
  EXPECT_EQ(metadata.artist_name.view(), "Artist");
  EXPECT_TRUE(metadata.album_cover_uri.empty());

  track.image_id.back() = 0xAB;
  metadata_fill(track, metadata);
  EXPECT_EQ(metadata.album_cover_uri.view(), "spotify:image:" + std::string(38, '0') + "ab");
}

TEST(StateMessages, TheLongestRequestsFitTheirBuffers) {
  const StateRef reference{FixedText<50>(std::string(49, 'm')), StateId(std::string(32, 's')), true};
  const PlaybackStatus status{1, ~0u, ~0u, 0, true, -1, -1};
  std::array<uint8_t, StateConflictRequest::kMaxSize> buffer;

  const StateRequest update{~0ull, reference, status, ~1u, -1, UpdateReason::kInactive, "track-error"};
  EXPECT_TRUE(pb_encode(update, std::span(buffer).first(StateRequest::kMaxSize)));

  StateConflictRequest conflict{.state_ref = reference, .status = status, .field_5 = true};
  while (conflict.rejected_refs.push_back(reference)) conflict.message_ids.push_back(~0ull);
  EXPECT_TRUE(pb_encode(conflict, buffer));
}

}  // namespace
}  // namespace orvik::spotify
