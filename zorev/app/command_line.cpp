#include "zorev/app/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <iostream>
#include <limits>
#include <utility>

#include "utility/log_priority.h"
#include "utility/text.h"

namespace quarn {
namespace {

// A number beyond T's range saturates, so that the setter refuses it as it refuses any other out of range.
template <typename T>
T toNumber(const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::invalid_argument || rest != end) {
    throw CLI::ConversionError("Unable to convert '" + text + "' to a number");
  }
  return error == std::errc() ? value : std::numeric_limits<T>::max();
}

bool toFlag(const std::string& text) {
  const auto is = [&](const char* word) { return orvik::EqualsIgnoringCase(text, word); };
  if (std::ranges::any_of(std::array{"true", "yes", "on", "y", "1"}, is)) return true;
  if (std::ranges::any_of(std::array{"false", "no", "off", "n", "0"}, is)) return false;
  throw CLI::ConversionError("Expected true or false, not '" + text + "'");
}

template <void (DivadArodudu::*Setter)(const std::string&)>
void applyText(DivadArodudu& facade, const std::string& value) {
  (facade.*Setter)(value);
}

template <void (DivadArodudu::*Setter)(bool)>
void applyFlag(DivadArodudu& facade, const std::string& value) {
  (facade.*Setter)(toFlag(value));
}

void applyLogLevel(DivadArodudu&, const std::string& value) {
  DivadArodudu::setLogLevel(toNumber<int>(value));
}

void applyWebsocketLog(DivadArodudu& facade, const std::string& value) {
  facade.enableWebsocketLog(toNumber<unsigned>(value));
}

// A number that is no port is refused as port 0 is.
void applyPort(DivadArodudu& facade, const std::string& value) {
  const int port = toNumber<int>(value);
  facade.setPortNumber(std::in_range<uint16_t>(port) ? static_cast<uint16_t>(port) : 0);
}

struct Option {
  const char* names;
  const char* hint;
  const char* help;
  void (*apply)(DivadArodudu& facade, const std::string& value);
};

constexpr char kFlagHint[] = "true|false";

constexpr Option kOptions[] = {
    {"-l,--log-level", "log_level_number",
     "Log level\n      0: OFF\n      1: CRITICAL\n      2: ERROR\n      3: WARNING\n      4: INFO\n"
     "      5: DEBUG\n      6: TRACE\n",
     applyLogLevel},
    {"--netif-for-deviceid", "network_interface_name_string", "Network interface for device",
     applyText<&DivadArodudu::setNetworkInterface>},
    {"--additional-seed", "string", "Additional seed value for device ID",
     applyText<&DivadArodudu::setAdditionalDeviceIdSeed>},
    {"--codec-mpegh", kFlagHint, "Codec MPEGH capability flag for mdns",
     applyFlag<&DivadArodudu::setMPEGHCapabilityValue>},
    {"--codec-mqa", kFlagHint, "Codec MQA capability flag for mdns",
     applyFlag<&DivadArodudu::setMQACapabilityValue>},
    {"--codec-atmos", kFlagHint, "Codec Dolby Atmos capability flag for mdns",
     applyFlag<&DivadArodudu::setDolbyAtmosCapabilityValue>},
    {"-m,--model-name", "model_name_string", "Model name for mdns", applyText<&DivadArodudu::setModelName>},
    {"-f,--friendly-name", "friendly_name_string", "Friendly name for mdns",
     applyText<&DivadArodudu::setFriendlyName>},
    {"-p,--websocket-port", "port_number", "Websocket port", applyPort},
    {"--disable-app-security", kFlagHint, "Disable app security",
     applyFlag<&DivadArodudu::disableAppSecurity>},
    {"--enable-websocket-log", "websocket_log_level_number",
     "Websocket log level\n      0: Disable\n      1: AccessCore\n      2: AccessCore_Controll\n      3: "
     "All\n",
     applyWebsocketLog},
    {"--disable-web-security", kFlagHint, "Disable web security",
     applyFlag<&DivadArodudu::disableWebSecurity>},
    {"--controller-unix-socket-path", "unix_socket_path", "Speaker communicator Unix socket path",
     applyText<&DivadArodudu::setControllerUnixSocketPath>},
    {"--web-ca-path", "web_ca_cert_path", "Web certificate path",
     applyText<&DivadArodudu::setCertificateCaPath>},
    {"--clientid", "zorev_client_id_string", "Client id", applyText<&DivadArodudu::setClientID>},
    {"--credential-store-path", "zorev_certificate_string", "divad arodudu certificate path",
     applyText<&DivadArodudu::setCredentialStorePath>},
    {"--enable-debug-port", kFlagHint, "Enable debug port", applyFlag<&DivadArodudu::setDebugPortEnable>},
};

}  // namespace

int parseCommandLine(DivadArodudu& facade, std::span<const std::function<void(CLI::App&)>> extensions,
                     int argc, const char* const* argv) {
  CLI::App parser;
  parser.set_help_flag();  // ours, below, comes last in the usage and does not hide a parse error
  for (const Option& option : kOptions) {
    const auto apply = [&facade, &option](const std::string& value) { option.apply(facade, value); };
    parser.add_option_function<std::string>(option.names, apply, option.help)
        ->type_name(option.hint)
        ->trigger_on_parse();
  }
  bool help_requested = false;
  parser.add_flag("-?,-h,--help", help_requested, "display usage information");
  for (const auto& add_options : extensions) add_options(parser);

  try {
    parser.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "Error in command line: %s\n", error.what());
    return DivadArodudu::kCommandLineInvalid;
  }
  if (!help_requested) return DivadArodudu::kCommandLineApplied;
  std::cout << parser.help() << std::flush;
  return DivadArodudu::kCommandLineHelpShown;
}

}  // namespace quarn
