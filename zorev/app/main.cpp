// zorev-connectd: the DIVAD Arodudu speaker.

#include <malloc.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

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

// The start-up complaints, of which the first two end no line, so that a run of them reads as one line. The
// bus library writes lines of its own between them, so a line is written whole once it ends, and one left
// open is ended when the names have been read.
class ComplaintLines {
 public:
  ComplaintLines() = default;
  ComplaintLines(const ComplaintLines&) = delete;
  ComplaintLines& operator=(const ComplaintLines&) = delete;
  ~ComplaintLines() {
    if (!pending_.empty()) add("\n");
  }

  void add(std::string_view text) {
    pending_ += text;
    if (pending_.ends_with('\n'))
      orvik::WriteLog(STDERR_FILENO, orvik::LogPriority::kError, std::exchange(pending_, {}));
  }

 private:
  std::string pending_;
};

DeviceNames readDeviceNames() {
  ComplaintLines complaints;
  orvik::BusSession bus;
  if (bus.handle() == 0) complaints.add("Failed to init ovdbus...");
  if (!bus.Connect(quarn::kPlayerComponentId)) complaints.add("Failed to init ovdbus client...");
  const auto hostname = bus.ReadText(ovdbus_get_hostname);
  const auto model = bus.ReadText(ovdbus_get_model);
  if (!hostname) complaints.add("Could not get hostname\n");
  if (!model) complaints.add("Could not get modelname\n");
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

  orvik::PrintLog(stdout, orvik::LogPriority::kInfo,
                  "STARTING DivadArodudu services, version :%s Name : %s\n", DivadArodudu::getVersion(),
                  names.hostname.c_str());
  imposeDeviceSettings(application, names);
  application.start();
  orvik::PrintLog(stdout, orvik::LogPriority::kInfo, "STARTED DivadArodudu services.\n");

  TEMP_FAILURE_RETRY(sem_wait(&g_stop_requested));

  orvik::PrintLog(stdout, orvik::LogPriority::kInfo, "STOPPING DivadArodudu services.\n");
  application.stop();
  orvik::PrintLog(stdout, orvik::LogPriority::kInfo, "STOPPED DivadArodudu services.\n");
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
