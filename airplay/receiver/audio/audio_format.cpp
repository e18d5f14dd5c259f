#include "airplay/receiver/audio/audio_format.h"

#include <utility>

namespace airplay {
namespace {

using enum AirPlayCompressionType;

struct FormatRow {
  int bit;
  const char* name;
  AirPlayCompressionType compression;
  uint32_t sampleRate;
  uint32_t framesPerPacket;
  uint32_t channels;
  uint32_t bitsPerSample;
};

constexpr FormatRow kFormats[] = {
    {2, "PCM/8000/16/1", kPCM, 8000, 1, 1, 16},
    {3, "PCM/8000/16/2", kPCM, 8000, 1, 2, 16},
    {4, "PCM/16000/16/1", kPCM, 16000, 1, 1, 16},
    {5, "PCM/16000/16/2", kPCM, 16000, 1, 2, 16},
    {6, "PCM/24000/16/1", kPCM, 24000, 1, 1, 16},
    {7, "PCM/24000/16/2", kPCM, 24000, 1, 2, 16},
    {8, "PCM/32000/16/1", kPCM, 32000, 1, 1, 16},
    {9, "PCM/32000/16/2", kPCM, 32000, 1, 2, 16},
    {10, "PCM/44100/16/1", kPCM, 44100, 1, 1, 16},
    {11, "PCM/44100/16/2", kPCM, 44100, 1, 2, 16},
    {12, "PCM/44100/24/1", kPCM, 44100, 1, 1, 24},
    {13, "PCM/44100/24/2", kPCM, 44100, 1, 2, 24},
    {14, "PCM/48000/16/1", kPCM, 48000, 1, 1, 16},
    {15, "PCM/48000/16/2", kPCM, 48000, 1, 2, 16},
    {16, "PCM/48000/24/1", kPCM, 48000, 1, 1, 24},
    {17, "PCM/48000/24/2", kPCM, 48000, 1, 2, 24},
    {18, "ALAC/44100/16/2", kALAC, 44100, 352, 2, 16},
    {19, "ALAC/44100/24/2", kALAC, 44100, 352, 2, 24},
    {20, "ALAC/48000/16/2", kALAC, 48000, 352, 2, 16},
    {21, "ALAC/48000/24/2", kALAC, 48000, 352, 2, 24},
    {22, "AAC-LC/44100/2", kAAC_LC, 44100, 1024, 2, 16},
    {23, "AAC-LC/48000/2", kAAC_LC, 48000, 1024, 2, 16},
    {24, "AAC-ELD/44100/2", kAAC_ELD, 44100, 480, 2, 16},
    {25, "AAC-ELD/48000/2", kAAC_ELD, 48000, 480, 2, 16},
    {26, "AAC-ELD/16000/1", kAAC_ELD, 16000, 480, 1, 16},
    {27, "AAC-ELD/24000/1", kAAC_ELD, 24000, 480, 1, 16},
    {28, "OPUS/16000/1", kOpus, 16000, 320, 1, 16},
    {29, "OPUS/24000/1", kOpus, 24000, 480, 1, 16},
    {30, "OPUS/48000/1", kOpus, 48000, 960, 1, 16},
    {31, "AAC-ELD/44100/1", kAAC_ELD, 44100, 480, 1, 16},
    {32, "AAC-ELD/48000/1", kAAC_ELD, 48000, 480, 1, 16},
    {39, "AAC-LC/48000/51", kAAC_LC, 48000, 1024, 6, 16},
    {40, "AAC-LC/48000/512", kAAC_LC, 48000, 1024, 8, 16},
};

constexpr std::pair<AirPlayCompressionType, uint32_t> kFormatIDs[] = {
    {kPCM, kAudioFormatLinearPCM},        {kALAC, kAudioFormatAppleLossless}, {kAAC_LC, kAudioFormatMPEG4AAC},
    {kAAC_ELD, kAudioFormatMPEG4AAC_ELD}, {kOpus, kAudioFormatOpus},
};

constexpr uint32_t kFlagsSignedPackedIntegers = 12;
constexpr uint32_t kFlagsLossless16BitSource = 1;
constexpr uint32_t kFlagsLossless24BitSource = 3;

const FormatRow* FindRow(AirPlayAudioFormat format) {
  for (const FormatRow& row : kFormats) {
    if (format == AirPlayAudioFormat{1} << row.bit) return &row;
  }
  return nullptr;
}

AudioStreamBasicDescription DescribeAsPcm(const FormatRow& row) {
  const uint32_t bytesPerFrame = row.channels * row.bitsPerSample / 8;
  return {.mSampleRate = row.sampleRate,
          .mFormatID = kAudioFormatLinearPCM,
          .mFormatFlags = kFlagsSignedPackedIntegers,
          .mBytesPerPacket = bytesPerFrame,
          .mFramesPerPacket = 1,
          .mBytesPerFrame = bytesPerFrame,
          .mChannelsPerFrame = row.channels,
          .mBitsPerChannel = row.bitsPerSample};
}

AudioStreamBasicDescription DescribeAsCompressed(const FormatRow& row) {
  const uint32_t losslessFlags =
      row.bitsPerSample == 24 ? kFlagsLossless24BitSource : kFlagsLossless16BitSource;
  return {.mSampleRate = row.sampleRate,
          .mFormatID = AirPlayCompressionTypeToAudioFormatID(row.compression),
          .mFormatFlags = row.compression == kALAC ? losslessFlags : 0,
          .mFramesPerPacket = row.framesPerPacket,
          .mChannelsPerFrame = row.channels};
}

}  // namespace

std::optional<AudioFormatDescription> AirPlayAudioFormatToASBD(AirPlayAudioFormat format) {
  const FormatRow* row = FindRow(format);
  if (!row) return std::nullopt;
  return AudioFormatDescription{row->compression == kPCM ? DescribeAsPcm(*row) : DescribeAsCompressed(*row),
                                row->bitsPerSample};
}

std::optional<AudioStreamBasicDescription> AirPlayAudioFormatToPCM(AirPlayAudioFormat format) {
  const FormatRow* row = FindRow(format);
  if (!row) return std::nullopt;
  return DescribeAsPcm(*row);
}

const char* AirPlayAudioFormatToString(AirPlayAudioFormat format) {
  if (format == 0) return "Invalid";
  const FormatRow* row = FindRow(format);
  return row ? row->name : "Unknown";
}

uint32_t AirPlayCompressionTypeToAudioFormatID(AirPlayCompressionType type) {
  for (const auto& [compression, formatID] : kFormatIDs) {
    if (compression == type) return formatID;
  }
  return 0;
}

AirPlayCompressionType AudioFormatIDToAirPlayCompressionType(uint32_t formatID) {
  for (const auto& [compression, id] : kFormatIDs) {
    if (id == formatID) return compression;
  }
  return kUndefined;
}

}  // namespace airplay
