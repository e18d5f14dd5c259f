// upnp-rendererd: makes the device a DLNA/UPnP media renderer.

#include <libxml/xmlerror.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "sources/options.h"
#include "sources/upnp/renderer_component.h"
#include "utility/allocator.h"
#include "utility/log_priority.h"
#include "utility/main_loop.h"
#include "utility/settings.h"
#include "utility/utf8.h"

namespace orvik::upnp {
namespace {

constexpr char kUsage[] =
    "Useage: upnp-rendererd [OPTION]...\n"
    "  --bus <string>              The bus type 'session' or 'system' that player runs on\n"
    "  --ethernet <string>         The name of the ethernet device\n"
    "  --wireless <string>         The name of the wireless device\n";

OptionRule InterfaceOption(const char* option, const char* missing, std::string& name) {
  constexpr size_t kMaxNameBytes = 255;
  return {option, missing, [&name](const char* value) -> const char* {
            name = Utf8Prefix(value, kMaxNameBytes);
            return nullptr;
          }};
}

// libxml2 hands its messages over in pieces, a line at a time or less, and each of them is an error.
void PrintXmlError(void*, const char* format, ...) {
  thread_local bool at_line_start = true;
  std::array<char, 4096> text;
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  if (length <= 0) return;
  std::fflush(stdout);
  at_line_start = WriteLog(STDOUT_FILENO, LogPriority::kError,
                           {text.data(), std::min<size_t>(length, text.size() - 1)}, at_line_start);
}

void InitialiseLibraries() {
  gst_init(nullptr, nullptr);
  guint major, minor, micro, nano;
  gst_version(&major, &minor, &micro, &nano);
  std::printf("GStreamer %d.%d.%d.%d initialised\n", major, minor, micro, nano);
  xmlSetGenericErrorFunc(nullptr, PrintXmlError);
  ovdbus_log_level(OVDBUS_INFO);
}

int Main(std::span<char* const> arguments) {
  OVDBusBusType bus_type = OVDBUS_BUS_TYPE_SYSTEM;
  std::string ethernet;
  std::string wireless;
  const std::vector<OptionRule> rules = {BusOption(bus_type),
                                         InterfaceOption("--ethernet", "Missing ethernet name", ethernet),
                                         InterfaceOption("--wireless", "Missing wireless name", wireless)};
  if (const auto status = ReadOptionPairs(arguments, rules, kUsage, stdout)) return *status;

  std::vector<NetworkInterface> interfaces;
  if (!ethernet.empty()) {
    std::printf("Ethernet device: %s\n", ethernet.c_str());
    interfaces.push_back({"ethernet", ethernet});
  }
  if (!wireless.empty()) {
    std::printf("Wireless device: %s\n", wireless.c_str());
    interfaces.push_back({"wireless", wireless});
  }
  if (interfaces.empty()) {
    PrintLog(stdout, LogPriority::kError, "No interfaces specified\n");
    return EXIT_FAILURE;
  }

  // A large track's events are blocks of megabytes, copied on their way by GUPnP, the intake and the events
  // to subscribers.
  ReturnLargeBlocksToTheSystem();
  MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});
  // There is no gst_deinit to match: rygel keeps its one playbin until the process ends.
  InitialiseLibraries();

  RendererComponent component(interfaces, TextSetting("ORVIK_UPNP_MODEL_URL"));
  if (!component.Connect(bus_type)) {
    PrintLog(stdout, LogPriority::kError, "Could not init ovdbus\n");
    return EXIT_FAILURE;
  }
  if (!component.Start()) return EXIT_FAILURE;
  loop.Run();
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace orvik::upnp

int main(int argc, char** argv) { return orvik::upnp::Main({argv + 1, argv + argc}); }
