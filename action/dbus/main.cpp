// ovkactiond: the action service's daemon.

#include <csignal>

#include "action/dbus/ovkaction_dbus_action.h"
#include "action/ovkaction.h"
#include "bus/codegen/bus_names.h"
#include "utility/daemon.h"
#include "utility/gdbus.h"
#include "utility/main_loop.h"

namespace orvik {
namespace {

struct Options : DaemonOptions {
  std::string rwdata_dir = "/opt/orvik/data/rw";
  std::string ethernet_device;
  std::string wireless_device;
};

std::optional<Options> ParseCommandLine(std::span<char* const> arguments) {
  Options options;
  const auto store_in = [](std::string& text) {
    return [&text](const char* value) {
      text = value;
      return nullptr;
    };
  };
  std::vector<OptionRule> rules = CommonOptionRules(options);
  rules.push_back({"--rwdata-dir", "Missing data directory", store_in(options.rwdata_dir)});
  rules.push_back({"--ethernet", "Missing ethernet device", store_in(options.ethernet_device)});
  rules.push_back({"--wireless", "Missing wireless device", store_in(options.wireless_device)});
  return ParseOptions(arguments, rules, OnOptionError::kStop) ? std::optional(options) : std::nullopt;
}

// Starts the service once its name is owned, so that a second daemon touches neither mounts nor files.
// Without a bus it does nothing.
class ActionServer {
 public:
  ActionServer(const Options& options, MainLoop& loop)
      : options_(options), connection_(ConnectDaemonToBus(options.bus_type)) {
    if (!connection_) return;
    const auto on_lost = [&loop](GDBusConnection* connection, const char* name) {
      DebugLog::Output(DebugLog::WARNING, "NameLost: connection: %p name: %s\n",
                       static_cast<void*>(connection), name);
      loop.Quit();
    };
    name_.emplace(connection_.get(), bus_names::kAction, std::bind_front(&ActionServer::OnNameAcquired, this),
                  on_lost);
    DebugLog::Output(DebugLog::INFO, "AcquireName: bus_name_owner_id: %d. Waiting for OnNameAcquired...\n",
                     name_->id());
  }

 private:
  void OnNameAcquired(GDBusConnection* connection, const char* name) {
    DebugLog::Output(DebugLog::INFO, "NameAcquired: connection: %p name: %s\n",
                     static_cast<void*>(connection), name);
    dbus_action_.reset();
    action_ = std::make_shared<OVKAction>();
    action_->Init(options_.rwdata_dir, options_.ethernet_device, options_.wireless_device);
    dbus_action_.emplace(connection, action_);
  }

  // They end in the reverse of this order.
  const Options options_;
  const GPtr<GDBusConnection> connection_;
  std::optional<OwnedBusName> name_;
  std::shared_ptr<OVKAction> action_;
  std::optional<OVKActionDBusAction> dbus_action_;
};

int actionmain(std::span<char* const> arguments) {
  AnnounceDaemonStart("ovkactiond", "act-main");
  MainLoop loop;
  loop.QuitOnSignals({SIGINT, SIGTERM});
  const auto options = ParseCommandLine(arguments);
  if (!options) return EXIT_FAILURE;
  ApplyDaemonOptions(*options);

  OVKAction::InitClass();
  {
    ActionServer server(*options, loop);
    loop.Run();
  }
  OVKAction::TermClass();
  DebugLog::Output(DebugLog::ALWAYS, "ovkactiond stop\n");
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace orvik

int main(int argc, char** argv) { return orvik::actionmain({argv + 1, argv + argc}); }
