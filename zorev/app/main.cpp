// zorev-connectd: the DIVAD Arodudu speaker.

#include <malloc.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "bus/source/bus_session.h"
#include "utility/log_priority.h"
#include "utility/settings.h"
#include "zorev/app/divad_arodudu.h"
#include "zorev/common/bus_component.h"
#include "zorev/common/log.h"

namespace {

constexpr char kProductFamily[] = "Orvik";
constexpr char kDefaultClientId[] = "Qh4tLm9XcV2bWn7K";

// The largest fixed threshold that glibc accepts on 32 bits.
constexpr int kMmapThresholdBytes = 512 * 1024;

// Answers of several MiB come and go on several threads. Left to adapt, glibc raises its threshold to the
// largest block freed so far and serves the next ones from the thread's heap, which keeps up to twice that
// when they are freed; with the threshold fixed, each such block is mapped alone and given back when freed.
void returnLargeBlocksWhenFreed() { mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes); }

// Posting a semaphore is among the few things that a signal handler may do.
sem_t g_stop_requested;

void installSignalHandlers() {
  sem_init(&g_stop_requested, 0, 0);
  struct sigaction action {};
  action.sa_handler = [](int) { sem_post(&g_stop_requested); };
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGINT, &action, nullptr) != 0) {
    std::cerr << "WARNING: The signal handler could not be set properly.";
  }
  std::signal(SIGPIPE, SIG_IGN);
}

struct DeviceNames {
  std::string hostname;
  std::string model;
};

DeviceNames readDeviceNames() {
  // The first two complaints end no line, so the journal reads the priority before the first of a run.
  bool at_line_start = true;
  const auto complain = [&at_line_start](std::string_view text) {
    at_line_start = orvik::WriteLog(STDERR_FILENO, orvik::LogPriority::kError, text, at_line_start);
  };
  orvik::BusSession bus;
  if (bus.handle() == 0) complain("Failed to init ovdbus...");
  if (!bus.Connect(quarn::kPlayerComponentId)) complain("Failed to init ovdbus client...");
  const auto hostname = bus.ReadText(ovdbus_get_hostname);
  const auto model = bus.ReadText(ovdbus_get_model);
  if (!hostname) complain("Could not get hostname\n");
  if (!model) complain("Could not get modelname\n");
  return {hostname.value_or(kProductFamily), model.value_or(kProductFamily)};
}

// These hold whatever the command line said.
void imposeDeviceSettings(DivadArodudu& application, const DeviceNames& names) {
  application.setModelName(names.model);
  application.setFriendlyName(names.hostname);
  application.setCertificateCaPath("/etc/ssl/certs");
  application.setClientID(orvik::TextSetting("ORVIK_ZOREV_CLIENT_ID", kDefaultClientId));
  application.setCredentialStorePath("/opt/orvik/zorev/certs/Vantrell_Kx.dat");
  DivadArodudu::setLogLevel(quarn::QuarnLogger::kLevelError);
  application.setNetworkInterface("eno0");
}

int run(int argc, char** argv) {
  DivadArodudu application;
  const DeviceNames names = readDeviceNames();

  const int parsed = application.applyCommandLine(argc, argv);
  if (parsed == DivadArodudu::kCommandLineHelpShown) return EXIT_SUCCESS;
  if (parsed != DivadArodudu::kCommandLineApplied) {
    orvik::PrintLog(stdout, orvik::LogPriority::kError, "Failed to start DivadArodudu services");
    return EXIT_FAILURE;
  }

  std::cout << "STARTING DivadArodudu services, version :" << DivadArodudu::getVersion()
            << " Name : " << names.hostname << std::endl;
  imposeDeviceSettings(application, names);
  application.start();
  std::cout << "STARTED DivadArodudu services.\n" << std::flush;

  TEMP_FAILURE_RETRY(sem_wait(&g_stop_requested));

  std::cout << "STOPPING DivadArodudu services.\n" << std::flush;
  application.stop();
  std::cout << "STOPPED DivadArodudu services.\n" << std::flush;
  return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  returnLargeBlocksWhenFreed();
  installSignalHandlers();
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "Error : %s\n", error.what());
    return EXIT_FAILURE;
  }
}
