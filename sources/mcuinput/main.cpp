// mcuinput: makes the front panel's choice of a physical input a source of the player.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "sources/exported_object.h"
#include "sources/mcuinput/input_source.h"
#include "sources/mcuinput/platform_input.h"
#include "utility/log_priority.h"
#include "utility/main_loop.h"

namespace orvik::mcuinput {
namespace {

// GDBus checks incoming arguments against this signature, so the handler can take child 0 as an
// a{ss} without testing its type.
constexpr char kInterface[] = R"(
  <node><interface name="com.vantrell.mcuinput">
    <method name="SetInput">
      <arg name="inputinfo" type="a{ss}" direction="in"/>
      <arg name="status" type="b" direction="out"/>
    </method>
  </interface></node>)";

bool HasPhysicalInputs(std::string_view model) { return model == "ovm-1" || model == "ovi-4ra"; }

// On the shared connection, which is also the one that owns the component's bus name.
std::unique_ptr<ExportedObject> ExportInterface(InputSource& source) {
  // The method name is ignored because the interface has only SetInput. The reply is always TRUE:
  // it says that the selection was handed to the source, not that the player acted on it.
  const auto set_input = [&source](std::string_view, GVariant* arguments, GDBusMethodInvocation* call) {
    source.on_handle_set_input(ParseInput(Adopt(g_variant_get_child_value(arguments, 0)).get()));
    g_dbus_method_invocation_return_value(call, g_variant_new("(b)", TRUE));
  };
  GPtr<GError> error;
  // Stays null if the bus cannot be reached or if the export fails. Both set error, so its message
  // can be read below.
  std::unique_ptr<ExportedObject> object;
  if (const auto connection = Adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, Out(error)))) {
    object = ExportedObject::Export(connection.get(), "/com/vantrell/mcuinput", kInterface, set_input, error);
  }
  if (!object)
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "Failed to setup mcuinput interface : %s\n",
                    error->message);
  return object;
}

int Serve(InputSource& source, MainLoop& loop) {
  // Held until Serve returns, so that SetInput is served while the loop runs. It is gone before
  // Main destroys source, to which its handler keeps a reference.
  const auto interface = ExportInterface(source);
  if (!interface) {
    ovdbus_log(OVDBUS_CRITICAL, "Could not setup mcuinput interface\n");
    return EXIT_FAILURE;
  }
  // The input found at startup is only logged; it queues no start. A failure to read it does not
  // end the service.
  if (const auto input = GetPlatformInput()) {
    ovdbus_log(OVDBUS_INFO, "initial input: %s %s %s\n", input->id.c_str(), input->name.c_str(),
               input->type.c_str());
  }
  loop.Run();
  // Gives the hardware back once the loop has ended. The call is synchronous and so needs no
  // running loop.
  SelectMediaInput();
  return EXIT_SUCCESS;
}

int Main() {
  ovdbus_log_level(OVDBUS_INFO);
  // Declared before source and therefore destroyed after it.
  MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});

  InputSource source;
  if (!source.Connect()) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError,
                    "setup_dbus_client: ovdbus_init_dbus_client failed\n");
    return EXIT_FAILURE;
  }
  const auto model = source.ReadModel();
  if (!model) {
    ovdbus_log(OVDBUS_CRITICAL, "Could not get model\n");
    return EXIT_FAILURE;
  }
  // Decided before the component is registered or the interface exported, so on other models the
  // program leaves neither behind. It ends with success because nothing went wrong.
  if (!HasPhysicalInputs(*model)) {
    ovdbus_log(OVDBUS_INFO, "Service not applicable to this model, exiting successfully\n");
    return EXIT_SUCCESS;
  }
  // Registration precedes the export in Serve, so no SetInput call reaches a source that has yet
  // to register with the player.
  if (!source.setup_component()) {
    ovdbus_log(OVDBUS_CRITICAL, "setup_component failed\n");
    return EXIT_FAILURE;
  }
  const int status = Serve(source, loop);
  ovdbus_log(OVDBUS_INFO, "mcuinput exits\n");
  return status;
}

}  // namespace
}  // namespace orvik::mcuinput

int main() { return orvik::mcuinput::Main(); }
