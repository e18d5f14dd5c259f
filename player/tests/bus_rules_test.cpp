/*
 * Pins down the rules behind the player's D-Bus properties: how dictionaries turn into metadata
 * and formats, when a playable's version and uid change, and how progress is worked out from
 * positions and offsets. Each test builds its own objects, so none depends on another's state.
 */
#include <gtest/gtest.h>

#include "player/dbus/playable_dictionaries.h"
#include "player/dbus/playable_properties.h"
#include "player/dbus/progress_tracker.h"
#include "utility/glib_ptr.h"

namespace orvik {
namespace {

// The text is in GVariant's own notation. Parse errors are not reported, so a typo yields a null
// variant.
GPtr<GVariant> Dictionary(const char* text) {
  return Adopt(g_variant_parse(G_VARIANT_TYPE_VARDICT, text, nullptr, nullptr, nullptr));
}

TEST(Dictionaries, MetadataTakesAnyIntegerAndSurvivesWrongTypes) {
  // The later of two equal keys wins, and an unknown key is ignored. A number given for a text
  // leaves that field at its default, but a text given for a number yields 0. The int16 -1 wraps
  // to 0xFFFFFFFF in 32 bits.
  const auto dictionary = Dictionary(R"({
      'track-name': <'first'>, 'track-name': <'second'>, 'album-name': <5>, 'colour': <'red'>,
      'track-duration': <uint64 5000000000>, 'track-position': <int16 -1>, 'track-channels': <byte 2>,
      'station-id': <'seven'>})");
  EXPECT_EQ(VariantToMetadata(dictionary.get()), (OVKPlayableMetadata{.track_name = "second",
                                                                      .track_position = 0xFFFFFFFF,
                                                                      .track_duration = 5'000'000'000,
                                                                      .track_channels = 2,
                                                                      .station_id = 0}));
}

TEST(Dictionaries, TheFormatKeepsItsDefaultsAndCutsNumbers) {
  // 258 is 0x102, of which the low byte, 2, remains. An integer does not pass for a boolean, so
  // gapless_enabled stays false.
  const auto dictionary =
      Dictionary("{'sampling-rate': <44100>, 'channels': <258>, 'gapless-enabled': <uint32 1>}");
  EXPECT_EQ(VariantToFormat(dictionary.get()),
            (OVKPlayableFormat{.rate_in_hz = 44100, .channels = 2, .gapless_enabled = false}));
}

TEST(PlayableProperties, TheVersionCountsUpdatesThatChangeSomething) {
  const auto playable = Adopt(ovkdbus_playable_skeleton_new());
  const OVKPlayableMetadata metadata{.track_name = "A", .track_duration = 9, .artist_name = "B"};
  UpdatePlayableMetadata(playable.get(), metadata);
  // Neither the identical metadata nor the format raises the version.
  UpdatePlayableMetadata(playable.get(), metadata);
  UpdatePlayableFormat(playable.get(), {.rate_in_hz = 48000});
  EXPECT_EQ(ovkdbus_playable_get_meta_version(playable.get()), 1u);
  // Fields left empty here do not erase published ones: the version goes up, yet the track name is
  // still "A".
  UpdatePlayableMetadata(playable.get(), {.track_bitrate = 1, .album_id = 2});
  EXPECT_EQ(ovkdbus_playable_get_meta_version(playable.get()), 2u);
  EXPECT_EQ(TextProperty(playable.get(), "track-name"), "A");
}

TEST(PlayableProperties, ANamedTrackWithoutAUidOfItsOwnGetsOne) {
  const std::string long_name(249, 'x');
  // An automatic uid joins name, artist and position, with 0 for a missing position. One that
  // starts with "auto:" is made anew, while a foreign one is kept. In the last case "auto:" and
  // 249 letters make 254 bytes; the two-byte é would bring them to 256, and it is dropped whole
  // rather than split.
  const std::pair<OVKPlayableMetadata, std::optional<std::string>> cases[] = {
      {{.track_name = "A", .artist_name = "B"}, "auto:A--B--0"},
      {{.track_name = "A", .track_uid = "auto:old", .track_position = 3}, "auto:A----3"},
      {{.track_name = "A", .track_uid = "own"}, "own"},
      {{.track_name = "", .artist_name = "B"}, std::nullopt},
      {{.track_name = long_name + "é"}, "auto:" + long_name},
  };
  for (const auto& [metadata, uid] : cases) {
    const auto playable = Adopt(ovkdbus_playable_skeleton_new());
    UpdatePlayableMetadata(playable.get(), metadata);
    EXPECT_EQ(TextProperty(playable.get(), "track-uid"), uid);
  }
}

TEST(ProgressTracker, TheEndingIsAnnouncedOncePerTrack) {
  ProgressTracker tracker;
  tracker.SetDuration(200'000);
  // Exactly 10,000 ms before the end is still too early; 9,999 ms is not.
  tracker.SetPosition(190'000);
  EXPECT_FALSE(tracker.TakeTrackEnding());
  tracker.SetPosition(190'001);
  EXPECT_TRUE(tracker.TakeTrackEnding());
  EXPECT_FALSE(tracker.TakeTrackEnding());

  // The new track counts from the last position, 190,001, while positions run on: 191,001 is 1,000
  // ms into it. The duration still holds, so the ending is due again at twice 190,001.
  tracker.BeginTrack();
  EXPECT_EQ(tracker.ProgressAt(191'001), 1000u);
  tracker.SetPosition(2 * 190'001);
  EXPECT_TRUE(tracker.TakeTrackEnding());
}

TEST(ProgressTracker, AnOffsetOutlivesThePlayableButNotASeek) {
  ProgressTracker tracker;
  EXPECT_EQ(tracker.SetOffset(100).to, 0u);
  tracker.SetPosition(5000);
  const auto jump = tracker.SetOffset(60'000);
  // The old progress is 5,000 + 100. The new offset applies from position 5,000 on, so 6,000 reads
  // as 61,000; after the reset it counts from 0 and gives 66,000.
  EXPECT_EQ(std::pair(jump.from, jump.to), std::pair(5100u, 60'000u));
  EXPECT_EQ(tracker.ProgressAt(6000), 61'000u);
  tracker.Reset();
  EXPECT_EQ(tracker.ProgressAt(6000), 66'000u);
  tracker.CompleteSeek(30'000);
  EXPECT_EQ(tracker.ProgressAt(30'000), 30'000u);
}

}  // namespace
}  // namespace orvik
