#include "airplay/receiver/wire/transport_header.h"

#include <span>
#include <utility>

#include "airplay/support/text/scanf.h"
#include "utility/text.h"

namespace airplay {
namespace {

using orvik::Trim;

constexpr std::pair<std::string_view, std::optional<int> TransportRequest::*> kNumberParameters[] = {
    {"control_port", &TransportRequest::controlPort},
    {"timing_port", &TransportRequest::timingPort},
    {"redundant", &TransportRequest::redundantAudio},
};

bool ApplyParameter(std::string_view name, std::string_view value, TransportRequest& request) {
  for (const auto& [parameter, field] : kNumberParameters) {
    if (orvik::EqualsIgnoringCase(name, parameter)) {
      return SNScanF(value, "%d", &(request.*field).emplace()) == 1;
    }
  }
  if (orvik::EqualsIgnoringCase(name, "mode")) {
    request.usingScreen |= orvik::EqualsIgnoringCase(value, "screen");
  } else if (orvik::EqualsIgnoringCase(name, "x-events") || orvik::EqualsIgnoringCase(name, "events")) {
    request.useEvents = true;
  }
  return true;
}

}  // namespace

std::optional<TransportRequest> ParseTransportHeader(std::string_view value) {
  const std::vector<std::string_view> parameters = orvik::Split(value, ';');
  if (!orvik::EqualsIgnoringCase(Trim(parameters.front()), "RTP/AVP/UDP")) return std::nullopt;

  TransportRequest request;
  for (const std::string_view parameter : std::span(parameters).subspan(1)) {
    const size_t equals = parameter.find('=');
    const std::string_view text = equals == std::string_view::npos ? "" : parameter.substr(equals + 1);
    if (!ApplyParameter(Trim(parameter.substr(0, equals)), Trim(text, " \t\""), request)) return std::nullopt;
  }
  return request;
}

}  // namespace airplay
