/*
 * Checks how a playback-info answer becomes an item to play. The answer is JSON with a Base64
 * manifest inside, itself JSON that lists the stream's URLs. parseManifest() wraps a plain
 * manifest that way, so the tests can vary it while the other facts stay fixed.
 */
#include "zorev/playback/playback_info.h"

#include <gtest/gtest.h>

#include "utility/base64.h"

namespace quarn::test {
namespace {

std::optional<PlaybackInfo> parseManifest(const std::string& manifest) {
  return parseStreamUrlRequest(R"({"trackId": 5, "sampleRate": 44100, "bitDepth": 16, "audioMode": "STEREO",
                                   "manifest": ")" +
                               orvik::Base64Encode(orvik::AsBytes(manifest)) + R"("})");
}

TEST(PlaybackInfo, DecodesBase64GroupByGroup) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zg==", "f"},        {"Zm8=", "fo"},        {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
      {"Zg==Zm9v", "ffoo"}, {"Zm9vYg", ""},        {"Zm9v-g==", ""},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(decodeBase64(text), bytes) << text;
}

TEST(PlaybackInfo, ReadsTheStreamAndItsFacts) {
  const auto info =
      parseManifest(R"({"codecs": "flac", "encryptionType": "OLD_AES", "keyId": "k", "urls": ["u", "v"]})");
  ASSERT_TRUE(info);
  // The first URL is taken.
  EXPECT_EQ(info->audio_item.url, "u");
  EXPECT_EQ(info->audio_item.key_id, "k");
  EXPECT_EQ(info->audio_item.audio_codec, 4u);
  EXPECT_EQ(info->media_info.trackId, "5");
  // A missing fact such as audioQuality is written as empty text.
  EXPECT_EQ(info->audio_item.custom_data, R"({"audioMode": "STEREO", "audioQuality": "", "bitDepth": 16, )"
                                          R"("codecs": "flac", "sampleRate": 44100})");
}

TEST(PlaybackInfo, AnAnswerWithoutAUrlIsAFailure) {
  // In the last case the URL is a number, which does not count as one.
  for (const char* manifest : {"", "no json", "{}", R"({"urls": []})", R"({"urls": [1]})"}) {
    EXPECT_FALSE(parseManifest(manifest)) << manifest;
  }
}

}  // namespace
}  // namespace quarn::test
