#include "zorev/playback/playback_info.h"

#include "utility/base64.h"
#include "zorev/common/json.h"
#include "zorev/common/log.h"
#include "zorev/common/mask.h"

namespace quarn {
namespace {

constexpr char MANIFEST[] = "manifest";
constexpr char TRACK_ID[] = "trackId";
constexpr char AUDIO_MODE[] = "audioMode";
constexpr char AUDIO_QUALITY[] = "audioQuality";
constexpr char ASSET_PRESENTATION[] = "assetPresentation";
constexpr char AUDIO_SAMPLE_RATE[] = "sampleRate";
constexpr char AUDIO_BIT_DEPTH[] = "bitDepth";
constexpr char CODECS[] = "codecs";
constexpr char ENC_TYPE[] = "encryptionType";
constexpr char KEY_ID[] = "keyId";
constexpr char URLS[] = "urls";

constexpr size_t BLOCK_SIZE = 4;
constexpr unsigned SPLIT_BIT = 6;
constexpr unsigned BIT_NUM = 8;

// The player's numbers for a manifest's "codecs".
struct Codec {
  std::string_view name;
  uint32_t stream_type;
  uint32_t audio_codec;
};

constexpr Codec kCodecs[] = {
    {"flac", 6, 4}, {"mp4a.40.5", 3, 5}, {"mp4a.40.2", 3, 3}, {"mha1", 3, 8},
    {"mqa", 6, 7},  {"eac3", 3, 9},      {"ac4", 3, 9},
};

Codec findCodec(std::string_view name) {
  for (const Codec& codec : kCodecs) {
    if (codec.name == name) return codec;
  }
  return {};
}

// What the apps are told about the stream.
std::string makeCustomData(const Json& answer, const Json& manifest) {
  const Json custom_data = Json::Object{
      {AUDIO_MODE, answer[AUDIO_MODE].asString()},
      {AUDIO_QUALITY, answer[AUDIO_QUALITY].asString()},
      {AUDIO_BIT_DEPTH, answer[AUDIO_BIT_DEPTH].asInt()},
      {CODECS, manifest[CODECS].asString()},
      {AUDIO_SAMPLE_RATE, answer[AUDIO_SAMPLE_RATE].asInt()},
  };
  QUARN_LOG_DEBUG("custom_data={}", custom_data.dump());
  return custom_data.dump();
}

std::optional<Json> decodeManifest(const std::string& encoded) {
  const std::string decoded = decodeBase64(encoded);
  if (decoded.empty()) return std::nullopt;
  std::string error;
  auto manifest = Json::parse(decoded, &error);
  if (!manifest) QUARN_LOG_ERROR("Invalid manifest: decoded={}, parse_error={}", decoded, error);
  return manifest;
}

}  // namespace

std::optional<PlaybackInfo> parseStreamUrlRequest(std::string_view answer_text) {
  QUARN_LOG_DEBUG("url resp body={}", maskJsonText(answer_text));
  std::string error;
  const Json answer = Json::parse(answer_text, &error).value_or(Json());
  if (!answer[MANIFEST].isString()) {
    QUARN_LOG_ERROR("Invalid response: body={}, parse_error={}", answer_text, error);
    return std::nullopt;
  }
  const Json manifest = decodeManifest(answer[MANIFEST].asString()).value_or(Json());
  const Json::Array& urls = manifest[URLS].asArray();
  if (urls.empty() || urls.front().asString().empty()) return std::nullopt;

  const Codec codec = findCodec(manifest[CODECS].asString());
  const std::string& encryption_type = manifest[ENC_TYPE].asString();
  return PlaybackInfo{
      .audio_item = {.stream_type = codec.stream_type,
                     .audio_codec = codec.audio_codec,
                     .url = urls.front().asString(),
                     .key_id = encryption_type == "OLD_AES" ? manifest[KEY_ID].asString() : "",
                     .custom_data = makeCustomData(answer, manifest)},
      .media_info = {.trackId = std::to_string(answer[TRACK_ID].asInt()),
                     .assetPresentation = answer[ASSET_PRESENTATION].asString(),
                     .audioMode = answer[AUDIO_MODE].asString(),
                     .audioQuality = answer[AUDIO_QUALITY].asString(),
                     .encryptionType = encryption_type},
  };
}

std::string decodeBase64(std::string_view text) {
  std::string decoded;
  for (size_t group = 0; group < text.size(); group += BLOCK_SIZE) {
    uint32_t bits = 0;
    unsigned bit_count = 0;
    for (size_t i = group; i < group + BLOCK_SIZE; ++i) {
      const char c = i < text.size() ? text[i] : '\0';
      if (c == '=') break;
      const auto value = orvik::Base64DigitValue(c);
      if (!value) {
        QUARN_LOG_ERROR("invalid character. c={}", c);
        return {};
      }
      bits = bits << SPLIT_BIT | *value;
      bit_count += SPLIT_BIT;
    }
    while (bit_count >= BIT_NUM) {
      bit_count -= BIT_NUM;
      decoded += static_cast<char>(bits >> bit_count);
    }
  }
  return decoded;
}

}  // namespace quarn
