/*
 * Checks the choice of an SBC configuration, the parsing of transport dictionaries and the state
 * changes that drive the player. The parsers get handwritten bytes or GVariant text; the last test
 * replays a series of states against a Recorder, which gathers the observer's calls in one string.
 */
#include <gtest/gtest.h>

#include "sources/bluetooth/transport.h"
#include "utility/glib_ptr.h"

namespace orvik::bluetooth {
namespace {

// Takes entries in GVariant text format. Text that does not parse gives a null pointer, with no
// error reported.
GPtr<GVariant> Dictionary(const std::string& entries) {
  return Adopt(
      g_variant_parse(G_VARIANT_TYPE_VARDICT, ("{" + entries + "}").c_str(), nullptr, nullptr, nullptr));
}

TEST(Sbc, SelectsTheBestOfferOrNone) {
  // The answer keeps one offered bit from each half of the first byte: 0x2C gives 0x24, and 0x0F,
  // with an empty upper half, is refused. The last two bytes form a range: 0 to 250 is narrowed to
  // 2 to 51 in the first case, so the same offer starting at 52 has nothing left.
  const std::pair<Bytes, std::optional<SbcElement>> cases[] = {
      {{0xFF, 0xFF, 0, 250}, SbcElement{0x11, 0x15, 2, 51}},
      {{0x2F, 0xFF, 5, 32}, SbcElement{0x21, 0x15, 5, 32}},
      {{0x2C, 0xCA, 2, 250}, SbcElement{0x24, 0x4A, 2, 31}},
      {{0x88, 0xFF, 2, 250}, SbcElement{0x88, 0x15, 2, 53}},
      {{0xFF, 0xFF, 52, 250}, std::nullopt},
      {{0x0F, 0xFF, 2, 53}, std::nullopt},
      {{0xFF, 0xF3, 2, 53}, std::nullopt},
      {{0xFF, 0xFF, 2}, std::nullopt},
  };
  for (const auto& [offer, answer] : cases) EXPECT_EQ(SelectSbcConfiguration(offer), answer) << ToHex(offer);
}

TEST(TransportConfiguration, NeedsADeviceAndOneSbcChoicePerField) {
  const std::string device = "'Device': <objectpath '/d'>";
  const std::string sbc = "'Configuration': <[byte 0x28, 0x15, 2, 53]>";
  // The key Other is passed over, and the volume is 127 although the dictionary names none.
  const auto good = ParseTransportConfiguration(Dictionary(device + "," + sbc + ", 'Other': <1>").get());
  ASSERT_TRUE(good);
  EXPECT_EQ(good->volume, 127);
  EXPECT_EQ(SbcChannels(good->sbc), 1u);
  EXPECT_EQ(SbcSamplingRate(good->sbc), 44100u);

  // Each dictionary has one flaw: no Configuration, no Device, two bits set in the upper half of
  // 0x31, a Codec of 2, or text as the Volume.
  for (const std::string& entries :
       {device, sbc, device + ", 'Configuration': <[byte 0x31, 0x15, 2, 53]>",
        device + "," + sbc + ", 'Codec': <byte 2>", device + "," + sbc + ", 'Volume': <'loud'>"}) {
    EXPECT_FALSE(ParseTransportConfiguration(Dictionary(entries).get())) << entries;
  }
}

TEST(TransportChanges, EndAtTheFirstWrongType) {
  const auto changes =
      ParseTransportChanges(Dictionary("'Volume': <uint16 9>, 'Delay': <'x'>, 'State': <'idle'>").get());
  // The valid State after the bad Delay is missing too, so parsing ends there instead of skipping
  // one entry.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].number, 9u);
}

struct Recorder : TransportObserver {
  void start_ovplayer(const bt_transport&) override { actions += "start "; }
  void pause_ovplayer(const bt_transport&) override { actions += "pause "; }
  void resume_ovplayer(const bt_transport&) override { actions += "resume "; }
  void stop_ovplayer(const bt_transport&) override { actions += "stop "; }
  void volume_ovplayer() override {}
  std::string actions;
};

TEST(Transport, StartsOnlyFromIdleToPendingAndStopsOnce) {
  Recorder recorder;
  bt_transport transport;
  // The first pending starts the player, and its repeat, active and bogus add nothing. Each idle
  // after active pauses, and the last pending, coming from idle, starts again.
  for (const char* state : {"pending", "pending", "active", "bogus", "idle", "active", "idle", "pending"}) {
    transport_set_state(transport, state, recorder);
  }
  // The first limbo stops the player; going to idle and back to limbo gives no second stop.
  for (const auto state : {TRANSPORT_LIMBO, TRANSPORT_IDLE, TRANSPORT_LIMBO}) {
    transport_set_state(transport, state, recorder);
  }
  EXPECT_EQ(recorder.actions, "start pause pause start stop ");
}

}  // namespace
}  // namespace orvik::bluetooth
