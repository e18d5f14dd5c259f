#include <gmock/gmock.h>

#include "airplay/receiver/stream/buffered_audio_machine.h"
#include "airplay/receiver/wire/build_version.h"
#include "airplay/receiver/wire/dmap.h"
#include "airplay/receiver/wire/modes.h"
#include "airplay/receiver/wire/rtp_packets.h"
#include "airplay/receiver/wire/sdp.h"
#include "airplay/receiver/wire/server_info_json.h"
#include "airplay/receiver/wire/stream_description.h"
#include "airplay/receiver/wire/supported_commands.h"
#include "airplay/receiver/wire/text_parameters.h"
#include "airplay/receiver/wire/transport_header.h"
#include "airplay/support/value/binary_plist.h"
#include "utility/bytes.h"

namespace airplay {
namespace {

using testing::ElementsAre;
using enum AirPlayCompressionType;

Bytes Hex(std::string_view text) { return orvik::FromHex(text).value(); }

auto Announce(const std::string& attributes) {
  return ParseAnnouncement(
      "v=0\r\no=iTunes 3413821438 0 IN IP4 10.0.0.1\r\ni=Den\r\nm=audio 0 RTP/AVP 96\r\n" + attributes);
}

TEST(SDP, GivesTheEncodingAndPacketLength) {
  const std::tuple<const char*, AirPlayCompressionType, uint32_t> cases[] = {
      {"a=rtpmap:96 AppleLossless\r\na=fmtp:96 4096 0 16 40 10 14 2 255 0 0 44100", kALAC, 4096},
      {"a=rtpmap:96 L16/44100/2\n", kPCM, 352},
      {"a=rtpmap:96 mpeg4-generic/44100/2\r\na=fmtp:96 mode=AAC", kAAC_LC, 1024},
      {"a=rtpmap:96 mpeg4-generic/44100/2\r\na=fmtp:96 mode=AAC; constantDuration=2048", kAAC_LC, 2048},
      {"a=rtpmap:96 L16\r\nm=video 0 RTP/AVP 97\r\na=aesiv:x", kPCM, 352},
  };
  for (const auto& [attributes, compression, frames] : cases) {
    const auto announcement = std::get<Announcement>(Announce(attributes));
    EXPECT_EQ(announcement.audio.compressionType, compression) << attributes;
    EXPECT_EQ(announcement.audio.framesPerPacket, frames) << attributes;
    EXPECT_EQ(announcement.audio.minLatency, 11025u);
    EXPECT_EQ(announcement.sessionID, 3413821438u);
    EXPECT_EQ(announcement.clientName, "Den");
  }
}

TEST(SDP, RefusesWhatCannotBePlayed) {
  for (const char* attributes : {"", "a=rtpmap:97 L16", "a=rtpmap:96 L24", "a=rtpmap:96 L16\r\na=aesiv:AAAA",
                                 "a=rtpmap:96 L16\r\na=min-latency:soon",
                                 "a=rtpmap:96 AppleLossless\r\na=fmtp:96 352 0 16 40 10 14 2 255 0 0",
                                 "a=rtpmap:96 mpeg4-generic/44100/2\r\na=fmtp:96 mode=AAC-eld"}) {
    EXPECT_EQ(std::get<AnnouncementError>(Announce(attributes)), AnnouncementError::kNotAcceptable)
        << attributes;
  }
  EXPECT_EQ(std::get<AnnouncementError>(ParseAnnouncement("hello")), AnnouncementError::kNoSession);
}

TEST(TransportHeader, TakesUDPAndItsPorts) {
  const auto request =
      ParseTransportHeader("RTP/AVP/UDP;unicast;interleaved=0-1;mode=screen;control_port=6001;x-events")
          .value();
  EXPECT_EQ(request.controlPort, 6001);
  EXPECT_EQ(request.timingPort, std::nullopt);
  EXPECT_TRUE(request.usingScreen && request.useEvents);
  EXPECT_FALSE(ParseTransportHeader("RTP/AVP/TCP;unicast"));
  EXPECT_FALSE(ParseTransportHeader("RTP/AVP/UDP;timing_port=x"));
}

TEST(TextParameters, NeverMakeAVolumeOutOfNonsense) {
  EXPECT_EQ(ParseVolumeParameter("-20.5"), -20.5);
  EXPECT_EQ(ParseVolumeParameter("-20,5"), -20);
  for (const char* text : {"", "loud", "nan", "inf", "1e99"}) {
    EXPECT_EQ(ParseVolumeParameter(text), std::nullopt) << text;
  }
}

TEST(DMAP, ReadsItemsOfTheRightSizeAndPicksTheBestIdentifier) {
  using namespace std::string_literals;
  const auto parse = [](const std::string& items) {
    return ParseDMAPMetadata(AsBytes("mlit\0\0\0"s + static_cast<char>(items.size()) + items)).value();
  };
  const std::string title = "minm\0\0\0\3One"s, album = "asai\0\0\0\4\0\0\0\7"s,
                    item = "miid\0\0\0\4\0\0\1\0"s;
  EXPECT_EQ(parse(title + album + item + "astm\0\0\0\4\0\0\5\xDC"s + "astn\0\0\0\1\5"s + "caps\0\0\0\1\3"s +
                  "asar\0\0\1\0"s),
            (Dictionary{{"title", "One"}, {"duration", 1.5}, {"rate", 0.0}, {"uniqueID", 256}}));
  EXPECT_NE(*parse(title).Find("uniqueID"), *parse("minm\0\0\0\3Two"s).Find("uniqueID"));
  EXPECT_FALSE(ParseDMAPMetadata(AsBytes("mlit\0\0\0\1"s)));
}

TEST(StreamDescription, SizesPacketsFromABoundedFrameCount) {
  const std::tuple<Dictionary, OSStatus, size_t> cases[] = {
      {{{"ct", 2}, {"spf", 352}}, kNoErr, 1484},
      {{{"ct", 2}, {"spf", 4096}}, kNoErr, 16496},
      {{{"ct", 1}}, kNoErr, 1484},
      {{{"audioFormat", 1 << 22}}, kNoErr, 4180},
      {{{"ct", 2}, {"spf", 0}}, kRangeErr, 0},
      {{{"ct", 2}, {"spf", 4097}}, kRangeErr, 0},
      {{{"ct", 8}}, kUnsupportedErr, 0},
      {{{"audioFormat", 1 << 11 | 1 << 13}}, kUnsupportedErr, 0},
      {{{"ct", 2}, {"streamConnections", Dictionary{{"streamConnectionTypeRTP", 1}}}}, kTypeErr, 0},
  };
  for (const auto& [stream, status, packetSize] : cases) {
    AudioStreamDescription description;
    EXPECT_EQ(ParseAudioStreamDescription(stream, description), status);
    EXPECT_TRUE(status || description.parameters.nodeBufferSize() == packetSize) << packetSize;
  }
}

TEST(RTCP, TellsItsPacketsApartAndRefusesShortOnes) {
  const auto announce = std::get<RTCP_PTPTimeAnnouncePacket>(
      ParseRTCPPacket(Hex("90d70006000000010000000000000002000000030000000000000004")));
  EXPECT_EQ(std::tuple(announce.rtpTime, announce.ptpNanos, announce.rtpApply, announce.grandmasterID),
            std::tuple(1u, 2u, 3u, 4u));
  EXPECT_EQ(std::get<RTCPFutileRetransmitResponsePacket>(ParseRTCPPacket(Hex("80d6000101020000"))).seq,
            0x102);
  for (const auto& [packet, status] : {std::pair("80d3", kSizeErr),
                                       {"40d40004", kVersionErr},
                                       {"80c80000", kUnsupportedErr},
                                       {"80d4000400000000", kSizeErr},
                                       {"80d600010000000000", kSizeErr}}) {
    EXPECT_EQ(std::get<RTCPRefusal>(ParseRTCPPacket(Hex(packet))).status, status) << packet;
  }
}

TEST(BufferedFraming, SkipsAnOversizedPacketWholeAndStopsAtAnImpossibleLength) {
  BufferedAudioMachine machine(3);
  std::vector<std::string> events;
  for (const uint8_t byte : Hex("0004aabb"
                                "0009"
                                "0003cc0003cc00"
                                "0002"
                                "0005ddeeff"
                                "0001")) {
    machine.wanted()[0] = byte;
    if (const OSStatus err = machine.Advance(1)) events.push_back(err == kSizeErr ? "skip" : "lost");
    if (!machine.hasPacket()) continue;
    events.push_back(orvik::ToHex(machine.packet()));
    machine.Next();
  }
  EXPECT_THAT(events, ElementsAre("aabb", "skip", "", "ddeeff", "lost"));
}

TEST(SupportedCommands, BecomeBitsOfTheInterface) {
  const auto command = [](int number, bool enabled) {
    return EncodeBinaryPlist(
        Dictionary{{"kCommandInfoCommandKey", number}, {"kCommandInfoEnabledKey", enabled}});
  };
  EXPECT_EQ(ParseSupportedCommands(
                {command(0, true), command(7, true), command(4, false), command(8, true), 5}, false),
            1986u);
  EXPECT_EQ(ParseSupportedCommands({}, true), 896u);
}

TEST(ServerInfoJSON, EscapesFullyAndHasALimit) {
  EXPECT_EQ(
      MakeServerInfoJSON({{"on", true}, {"n", 3}, {7, "skipped"}, {"name", "a\"\\\n"}, {"data", Bytes{1}}}),
      "{\n\"version\": 170907,\n\"on\": true,\n\"n\": 3,\n\"name\": \"a\\\"\\\\\\u000a\",\n\"data\": "
      "\"?\"\n}");
  EXPECT_EQ(MakeServerInfoJSON({{"name", std::string(1000, 'x')}}), R"({"error": true})");
}

TEST(Modes, CarryOnlyWhatChanges) {
  Dictionary modes;
  ASSERT_EQ(AirPlayCreateModesDictionary({.phoneCall = AirPlayTriState::kFalse}, std::nullopt, modes),
            kNoErr);
  EXPECT_EQ(modes, (Dictionary{{"appStates", Array{Dictionary{{"appStateID", 2}, {"state", false}}}}}));
  EXPECT_EQ(AirPlayCreateModesDictionary({.screen = {AirPlayTransferType::kUntake, 0, 0, 100}}, "why", modes),
            kParamErr);

  AirPlayModeState state;
  const Dictionary speech = {{"appStateID", 1}, {"entity", 2}, {"speechMode", 1}};
  ASSERT_EQ(AirPlayReceiverSessionMakeModeStateFromDictionary({{"appStates", Array{speech}}}, state), kNoErr);
  EXPECT_EQ(state.speech.mode, AirPlaySpeechMode::kSpeaking);
  EXPECT_EQ(AirPlayReceiverSessionMakeModeStateFromDictionary(
                {{"resources", Array{Dictionary{{"resourceID", 1}}}}}, state),
            kNotFoundErr);
}

TEST(OSBuildVersions, CompareFieldByField) {
  EXPECT_LT(CompareOSBuildVersionStrings("9Z999", "17A5"), 0);
  EXPECT_EQ(CompareOSBuildVersionStrings("17a577", "17A577"), 0);
  EXPECT_GT(CompareOSBuildVersionStrings("17A577", "17A99"), 0);
  EXPECT_GT(CompareOSBuildVersionStrings("1A1", "junk"), 0);
}

}  // namespace
}  // namespace airplay
