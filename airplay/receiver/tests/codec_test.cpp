/*
 * Feeds hand-made packets and published cipher examples through the audio decoders and decryptors
 * and compares the output byte for byte. The ALAC tests build their input bit by bit, so that
 * length, sample width and end tag can be varied one at a time. Refusals are checked by error code
 * or by an empty result.
 */
#include <gmock/gmock.h>

#include "airplay/receiver/audio/aes_stream.h"
#include "airplay/receiver/stream/packet_decoder.h"
#include "airplay/receiver/tests/fakes.h"

namespace airplay {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

Bytes Hex(std::string_view text) { return orvik::FromHex(text).value(); }

// An ALAC packet that stores its stereo samples uncompressed, as simple senders make them.
Bytes VerbatimALAC(const std::vector<int32_t>& samples, int bits, bool endTag) {
  std::vector<bool> stream;
  const auto put = [&stream](uint32_t value, int width) {
    while (width-- > 0) stream.push_back(value >> width & 1);
  };
  put(1, 3);       // A channel pair,
  put(0, 16);      // the first,
  put(0b1001, 4);  // with a frame count, and not compressed.
  // The count is of frames, each a left and a right sample, so four samples are announced as 2.
  put(static_cast<uint32_t>(samples.size() / 2), 32);
  // Only the low bits are written, which keeps a negative sample in two's complement: -2 in 16
  // bits goes out as 0xFFFE.
  for (const int32_t sample : samples) put(static_cast<uint32_t>(sample), bits);
  if (endTag) put(0b111, 3);
  // Rounds up to whole bytes, with zero bits as padding. Four 16-bit samples after the 55 header
  // bits make 119 bits, so 15 bytes with one bit spare; the end tag makes it 122 bits, so 16 bytes
  // with six spare.
  Bytes bytes((stream.size() + 7) / 8);
  for (size_t i = 0; i < stream.size(); ++i) bytes[i / 8] |= stream[i] << (7 - i % 8);
  return bytes;
}

Bytes Decode(const StreamParameters& parameters, ByteView payload) {
  PacketDecoder decoder(parameters, nullptr);
  EXPECT_EQ(decoder.Initialize(), kNoErr);
  return ToBytes(decoder.DecodePacket(MakeRTPPacket(0, 0, payload)));
}

TEST(PacketDecoder, DecodesALACWithOrWithoutItsEndTag) {
  for (const bool endTag : {true, false}) {
    for (const int last : {0x0100, 0x0101}) {  // Zero bits at the end must not be taken for padding.
      // Output is little-endian, so -2 reads FE FF and 0x0100 reads 00 01. Without the end tag
      // that last sample's zero bits run straight into the padding.
      EXPECT_THAT(Decode({}, VerbatimALAC({1, -2, 0x1234, last}, 16, endTag)),
                  ElementsAre(1, 0, 0xFE, 0xFF, 0x34, 0x12, last & 1, 1));
    }
  }
}

TEST(PacketDecoder, Yields24BitAudioPackedAndLittleEndian) {
  StreamParameters parameters = {.audioFormat = 1 << 19, .bitsPerSample = 24};
  EXPECT_THAT(Decode(parameters, VerbatimALAC({0x123456, -2}, 24, true)),
              ElementsAreArray(Hex("563412feffff")));
  parameters.compressionType = AirPlayCompressionType::kPCM;
  // PCM arrives big-endian, so each sample's three bytes are turned round. The seventh byte is
  // less than a whole frame of six and must not reach the output.
  EXPECT_THAT(Decode(parameters, Hex("123456fffffe00")), ElementsAreArray(Hex("563412feffff")));
}

TEST(PacketDecoder, HoldsALACPacketsToTheAnnouncedLength) {
  const Bytes packet = VerbatimALAC(std::vector<int32_t>(2 * 360, 7), 16, true);
  // 360 frames exceed the announced 352, and the whole packet is dropped rather than cut short.
  // Under a limit of 4096 a shorter packet is fine and yields its own 360 frames, at 4 bytes each.
  EXPECT_TRUE(Decode({.framesPerPacket = 352}, packet).empty());
  EXPECT_EQ(Decode({.framesPerPacket = 4096}, packet).size(), 360u * 4);
}

TEST(AudioConverter, RefusesWhatItCannotDecode) {
  const auto create = [](uint32_t rate, uint32_t channels, uint32_t outputRate, uint32_t formatID) {
    std::unique_ptr<AudioConverter> converter;
    const OSStatus err = AudioConverter::New(
        {.mSampleRate = rate, .mFormatID = formatID, .mChannelsPerFrame = channels},
        {.mSampleRate = outputRate, .mFormatID = kAudioFormatLinearPCM, .mChannelsPerFrame = channels},
        converter);
    uint32_t frames = 512;
    // An error from creation is returned as it is; otherwise the converter is asked to fill an
    // empty buffer from empty input, and that result is returned.
    return err ? err : converter->FillComplexBuffer({}, frames, {});
  };
  EXPECT_EQ(create(44100, 6, 44100, kAudioFormatMPEG4AAC), kUnknownErr);
  // 50000 Hz is not among the sample rates that AAC defines.
  EXPECT_EQ(create(50000, 2, 50000, kAudioFormatMPEG4AAC), kUnknownErr);
  // Input and output rates must agree, since 44100 into 48000 is refused rather than resampled.
  EXPECT_EQ(create(44100, 2, 48000, kAudioFormatMPEG4AAC), kUnsupportedErr);
  EXPECT_EQ(create(48000, 1, 48000, kAudioFormatOpus), kUnsupportedErr);
  EXPECT_EQ(create(44100, 2, 44100, kAudioFormatMPEG4AAC), kSizeErr);
  EXPECT_EQ(create(44100, 2, 44100, kAudioFormatAppleLossless), kStateErr);
}

TEST(StreamKeyDecryptor, OpensTheExampleOfRFC8439AndNothingAltered) {
  SecretKey key;
  std::ranges::copy(Hex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0"), key.begin());
  const Bytes payload =
      Hex("64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e382d26b0"
          "bdb7b73c321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f982b1ff37c855"
          "9797a06ef4f0ef61c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c767b804d46a59b5216cde7a4e9"
          "9040c5a40433225ee282a1b0a06c523eaf4534d7f83fa1155b0047718cbc546a0d072b04b3564eea1b422273f548271a"
          "0bb2316053fa76991955ebd63159434ecebb4e466dae5a1073a6727627097a1049e617d91d361094fa68f0ff77987130"
          "305beaba2eda04df997b714d6c6f2c29a6ad5cb4022b02709beead9d67890cbb22392336fea1851f38"
          "0102030405060708");
  StreamKeyDecryptor decryptor(key);
  Bytes plain(300);
  size_t size = 0;
  ASSERT_EQ(decryptor.Decrypt(Hex("f33388860000000000004e91"), payload, plain, size), kNoErr);
  // The payload is the ciphertext, a 16-byte tag and the last 8 bytes of the nonce, so 289 bytes
  // leave 265 of text. The buffer is larger, which is why the size is reported separately.
  EXPECT_EQ(size, 265u);
  EXPECT_TRUE(AsText(plain).starts_with("Internet-Drafts are draft documents"));
  // Only the last byte of the associated data differs. It is not encrypted, but the tag covers it,
  // so the packet must be refused.
  EXPECT_NE(decryptor.Decrypt(Hex("f33388860000000000004e92"), payload, plain, size), kNoErr);
  // The tag and nonce alone take 24 bytes, so 23 cannot hold even an empty message.
  EXPECT_EQ(decryptor.Decrypt({}, Bytes(23), plain, size), kSizeErr);
}

TEST(AESFrameDecryptor, StartsEachPacketAfreshAndLeavesTheTailAlone) {
  AESStreamKeys keys;  // NIST SP 800-38A, F.2.2.
  std::ranges::copy(Hex("2b7e151628aed2a6abf7158809cf4f3c"), keys.key.begin());
  std::ranges::copy(Hex("000102030405060708090a0b0c0d0e0f"), keys.iv.begin());
  AESFrameDecryptor decryptor(keys);
  // The same packet goes in twice and must come out the same. In CBC the first block depends on
  // the IV, so chaining from the previous packet would spoil the second round.
  for (int packet = 0; packet < 2; ++packet) {
    Bytes plain(18);
    size_t size = 0;
    // Of the 18 bytes only the first 16 form an AES block; the last two, abcd, are sent in the
    // clear and must be copied through.
    ASSERT_EQ(decryptor.Decrypt({}, Hex("7649abac8119b246cee98e9b12e9197dabcd"), plain, size), kNoErr);
    EXPECT_EQ(plain, Hex("6bc1bee22e409f96e93d7e117393172aabcd"));
  }
}

TEST(AESStreamKeys, AreTheStartOfTheSaltedDigest) {
  // Fixed inputs pin the derivation: any change to how the master key and the number are mixed in
  // would change these values. Key and IV are 16 bytes each and must differ from one another.
  const AESStreamKeys keys = AirPlay_DeriveAESKeySHA512ForScreen(AsBytes("master"), 42);
  EXPECT_EQ(orvik::ToHex(keys.key), "1e307ab1574511e425ddee8e42302a19");
  EXPECT_EQ(orvik::ToHex(keys.iv), "a859143f595ae3f335d59ccfb129cfba");
}

}  // namespace
}  // namespace airplay
