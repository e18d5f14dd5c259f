#include "airplay/receiver/wire/sdp.h"

#include <span>
#include <vector>

#include "airplay/receiver/log_categories.h"
#include "utility/text.h"

namespace airplay {
namespace {

using orvik::ParseInteger;
using orvik::Trim;
using Lines = std::vector<std::string_view>;

constexpr uint32_t kDefaultMinLatency = 11025;
constexpr uint32_t kDefaultMaxLatency = 88200;
constexpr uint32_t kPCMFramesPerPacket = 352;
constexpr size_t kALACParameterCount = 12;

struct Sections {
  Lines session;
  Lines firstMedium;
};

Sections SplitSections(std::string_view sdp) {
  Sections sections;
  for (std::string_view line : orvik::Split(sdp, '\n')) {
    line = Trim(line);
    if (line.starts_with("m=") && !sections.firstMedium.empty()) break;
    if (sections.session.empty() && !line.starts_with("v=")) continue;
    (line.starts_with("m=") || !sections.firstMedium.empty() ? sections.firstMedium : sections.session)
        .push_back(line);
  }
  return sections;
}

// What follows `prefix` in the first line that has it.
std::optional<std::string_view> Find(const Lines& lines, std::string_view prefix) {
  for (const std::string_view line : lines) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
  }
  return std::nullopt;
}

Lines Words(std::string_view text) {
  Lines words = orvik::Split(text, ' ');
  std::erase(words, "");
  return words;
}

// What follows the payload type in an "rtpmap" or "fmtp" attribute, if it is the given type.
std::optional<std::string_view> FindFormatAttribute(const Lines& medium, std::string_view prefix,
                                                    int payloadType) {
  const std::string_view value = Trim(Find(medium, prefix).value_or(""));
  const size_t blank = value.find(' ');
  if (blank == std::string_view::npos || ParseInteger<int>(value.substr(0, blank)) != payloadType) {
    return std::nullopt;
  }
  return Trim(value.substr(blank));
}

std::optional<std::string_view> FindFormatParameter(std::string_view parameters, std::string_view name) {
  for (const std::string_view parameter : orvik::Split(parameters, ';')) {
    const size_t equals = parameter.find('=');
    if (equals != std::string_view::npos &&
        orvik::EqualsIgnoringCase(Trim(parameter.substr(0, equals)), name)) {
      return Trim(parameter.substr(equals + 1));
    }
  }
  return std::nullopt;
}

std::optional<uint32_t> ALACFrameLength(std::string_view parameters) {
  const Lines numbers = Words(parameters);
  if (numbers.size() + 1 < kALACParameterCount) return std::nullopt;
  for (const std::string_view number : std::span(numbers).first(kALACParameterCount - 1)) {
    if (!ParseInteger<int64_t>(number)) return std::nullopt;
  }
  return ParseInteger<uint32_t>(numbers.front());
}

std::optional<uint32_t> AACFrameLength(std::string_view parameters) {
  const std::string_view mode = FindFormatParameter(parameters, "mode").value_or("");
  if (mode != "AAC") {
    AP_LOG(gServerLog, kLogLevelNotice, "### Unsuported AAC format: '%s'\n", mode);
    return std::nullopt;
  }
  return ParseInteger<uint32_t>(FindFormatParameter(parameters, "constantDuration").value_or("1024"));
}

std::optional<uint32_t> FindLatency(const Lines& medium, std::string_view prefix, uint32_t fallback) {
  const auto value = Find(medium, prefix);
  return value ? ParseInteger<uint32_t>(Trim(*value)) : fallback;
}

std::optional<AnnouncedAudio> ParseAudio(const Lines& medium) {
  const Lines words = Words(medium.front());
  if (words.size() < 4 || words[0] != "m=audio" || words[1] != "0" || words[2] != "RTP/AVP") {
    return std::nullopt;
  }
  const auto payloadType = ParseInteger<int>(words[3]);
  if (!payloadType) return std::nullopt;
  const auto rtpmap = FindFormatAttribute(medium, "a=rtpmap:", *payloadType);
  if (!rtpmap) return std::nullopt;
  const std::string_view encoding = rtpmap->substr(0, rtpmap->find(' '));
  const auto fmtp = FindFormatAttribute(medium, "a=fmtp:", *payloadType);

  auto compression = AirPlayCompressionType::kUndefined;
  std::optional<uint32_t> framesPerPacket;
  if (encoding == "AppleLossless" && fmtp) {
    compression = AirPlayCompressionType::kALAC;
    framesPerPacket = ALACFrameLength(*fmtp);
  } else if (encoding == "mpeg4-generic/44100/2" && fmtp) {
    compression = AirPlayCompressionType::kAAC_LC;
    framesPerPacket = AACFrameLength(*fmtp);
  } else if (encoding == "L16/44100/2" || encoding == "L16") {
    compression = AirPlayCompressionType::kPCM;
    framesPerPacket = kPCMFramesPerPacket;
    AP_LOG(gServerLog, kLogLevelNotice, "*** Not using compression\n");
  }

  const auto minLatency = FindLatency(medium, "a=min-latency:", kDefaultMinLatency);
  const auto maxLatency = FindLatency(medium, "a=max-latency:", kDefaultMaxLatency);
  const bool encrypted = Find(medium, "a=aesiv:").has_value();
  if (!framesPerPacket || encrypted || !minLatency || !maxLatency) return std::nullopt;
  return AnnouncedAudio{compression, *framesPerPacket, *minLatency, *maxLatency};
}

}  // namespace

std::variant<Announcement, AnnouncementError> ParseAnnouncement(std::string_view sdp) {
  const Sections sections = SplitSections(sdp);
  if (sections.session.empty()) return AnnouncementError::kNoSession;
  if (sections.firstMedium.empty()) return AnnouncementError::kNotAcceptable;

  Announcement announcement;
  if (const Lines origin = Words(Find(sections.session, "o=").value_or("")); origin.size() > 1) {
    announcement.sessionID = ParseInteger<uint64_t>(origin[1]);
  }
  if (const auto name = Find(sections.session, "i=")) announcement.clientName = *name;
  if (!sections.firstMedium.front().starts_with("m=audio")) return announcement;

  const auto audio = ParseAudio(sections.firstMedium);
  if (!audio) return AnnouncementError::kNotAcceptable;
  announcement.audio = *audio;
  return announcement;
}

}  // namespace airplay
