#include "airplay/receiver/wire/stream_description.h"

#include "airplay/support/value/containers.h"

namespace airplay {
namespace {

using enum AirPlayCompressionType;

constexpr int kDefaultControlPort = 6001;
constexpr uint32_t kPCMFramesPerPacket = 352;
constexpr int64_t kMaxFramesPerPacket = 4096;

AirPlayAudioFormat DefaultFormat(AirPlayCompressionType compression) {
  switch (compression) {
    case kPCM:
      return kAirPlayAudioFormat_PCM_44KHz_16Bit_Stereo;
    case kALAC:
      return kAirPlayAudioFormat_ALAC_44KHz_16Bit_Stereo;
    case kAAC_LC:
      return kAirPlayAudioFormat_AAC_LC_44KHz_Stereo;
    default:
      return 0;
  }
}

OSStatus ParseFormat(const Dictionary& stream, StreamParameters& parameters) {
  auto compression = static_cast<AirPlayCompressionType>(CFDictionaryGetInt64(stream, "ct"));
  auto format = static_cast<AirPlayAudioFormat>(CFDictionaryGetInt64(stream, "audioFormat"));
  if (format == 0) format = DefaultFormat(compression);
  const auto description = AirPlayAudioFormatToASBD(format);
  if (!description) return kUnsupportedErr;
  const AudioStreamBasicDescription& asbd = description->asbd;
  if (compression == kUndefined) compression = AudioFormatIDToAirPlayCompressionType(asbd.mFormatID);

  parameters.audioFormat = format;
  parameters.compressionType = compression;
  parameters.sampleRate = asbd.mSampleRate;
  parameters.channels = asbd.mChannelsPerFrame;
  parameters.bitsPerSample = description->bitsPerSample;
  parameters.framesPerPacket =
      asbd.mFormatID == kAudioFormatLinearPCM ? kPCMFramesPerPacket : asbd.mFramesPerPacket;
  if (!stream.Contains("spf")) return kNoErr;

  // This sizes the stream's buffers.
  OSStatus err = kNoErr;
  parameters.framesPerPacket =
      static_cast<uint32_t>(CFDictionaryGetInt64Ranged(stream, "spf", 1, kMaxFramesPerPacket, &err));
  return err;
}

OSStatus ParseStreamConnections(const Dictionary& stream, AudioStreamDescription::PortStyle& style) {
  const DictionaryView connections = stream.Find("streamConnections");
  if (!connections) return kNoErr;
  style = AudioStreamDescription::PortStyle::kStreamConnections;

  const Value* rtp = connections.Find("streamConnectionTypeRTP");
  if (!rtp) return kNoErr;
  if (!rtp->As<Dictionary>()) return kTypeErr;
  if (CFDictionaryGetInt64(rtp, "streamConnectionKeyUseStreamEncryptionKey") != 0 &&
      DictionaryView(rtp).Find("streamConnectionKeyEncryptionSeed")) {
    return kRequestErr;
  }
  style = AudioStreamDescription::PortStyle::kStreamConnectionsWithRTP;
  return kNoErr;
}

uint32_t ParseLatency(const Dictionary& stream, uint32_t sampleRate) {
  const auto milliseconds = static_cast<uint32_t>(CFDictionaryGetInt64(stream, "audioLatencyMs"));
  if (milliseconds == 0) return static_cast<uint32_t>(CFDictionaryGetInt64(stream, "latencyMin"));
  return static_cast<uint32_t>(uint64_t{milliseconds} * sampleRate / 1000);
}

}  // namespace

AirPlayStreamType GetStreamType(const Dictionary& stream) {
  return static_cast<AirPlayStreamType>(CFDictionaryGetInt64(stream, "type"));
}

std::span<const Value> GetStreams(DictionaryView request) {
  const Array* streams = ValueView(request.Find("streams")).As<Array>();
  return streams ? std::span<const Value>(*streams) : std::span<const Value>();
}

int GetSenderPort(const Dictionary& dictionary, const char* key, int fallback) {
  const int64_t port = CFDictionaryGetInt64(dictionary, key);
  return port >= 1 && port <= UINT16_MAX ? static_cast<int>(port) : fallback;
}

OSStatus ParseAudioStreamDescription(const Dictionary& stream, AudioStreamDescription& description) {
  StreamParameters& parameters = description.parameters;
  AP_RETURN_IF_ERROR(ParseStreamConnections(stream, description.portStyle));
  AP_RETURN_IF_ERROR(ParseFormat(stream, parameters));
  parameters.type = GetStreamType(stream);
  parameters.minLatency = ParseLatency(stream, parameters.sampleRate);
  parameters.redundantAudio = CFDictionaryGetInt64(stream, "redundantAudio") != 0;

  OSStatus err = kNoErr;
  const int64_t connectionID = CFDictionaryGetInt64(stream, "streamConnectionID", &err);
  if (!err) description.connectionID = static_cast<uint64_t>(connectionID);
  description.sharedKey = stream.Find("shk");
  description.controlPort = GetSenderPort(stream, "controlPort", kDefaultControlPort);
  description.usingScreen = CFDictionaryGetInt64(stream, "usingScreen") != 0;
  description.supportsDynamicStreamID = CFDictionaryGetInt64(stream, "supportsDynamicStreamID") != 0;
  return kNoErr;
}

}  // namespace airplay
