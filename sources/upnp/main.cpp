// upnp-rendererd: makes the device a DLNA/UPnP media renderer.

#include <libxml/xmlerror.h>

#include <csignal>
#include <cstdlib>

#include "sources/options.h"
#include "sources/upnp/renderer_component.h"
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

void InitialiseLibraries() {
  gst_init(nullptr, nullptr);
  guint major, minor, micro, nano;
  gst_version(&major, &minor, &micro, &nano);
  std::printf("GStreamer %d.%d.%d.%d initialised\n", major, minor, micro, nano);
  xmlSetGenericErrorFunc(stdout, nullptr);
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
    std::puts("No interfaces specified");
    return EXIT_FAILURE;
  }

  MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});
  // There is no gst_deinit to match: rygel keeps its one playbin until the process ends.
  InitialiseLibraries();

  RendererComponent component(interfaces, TextSetting("ORVIK_UPNP_MODEL_URL"));
  if (!component.Connect(bus_type)) {
    std::puts("Could not init ovdbus");
    return EXIT_FAILURE;
  }
  if (!component.Start()) return EXIT_FAILURE;
  loop.Run();
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace orvik::upnp

int main(int argc, char** argv) { return orvik::upnp::Main({argv + 1, argv + argc}); }
