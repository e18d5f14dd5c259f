// mediacenterd: runs the media center's core without a screen. It handles neither SIGINT nor SIGTERM; the
// core decides when to stop.

#include <clocale>
#include <csignal>
#include <cstdio>

#include "mediacenter/core.h"
#include "utility/crash_handler.h"
#include "utility/log_priority.h"

namespace mediacenter {
namespace {

constexpr int kStartFailed = -1;
constexpr int kMaxExceptionsInARow = 10;
constexpr unsigned kPauseBetweenPassesMs = 50;

template <typename T>
T& The() {
  return *Singleton<T>::Get();
}

// Taken before main, so that the core's own statics cannot outlive what they use.
const std::shared_ptr<void> kHeldUntilExit[] = {
    Singleton<GuiSettings>::Get(),
    Singleton<AdvancedSettings>::Get(),
    Singleton<CharsetConverter>::Get(),
    Singleton<Application>::Get(),
    Singleton<Log>::Get(),
    Singleton<GraphicContext>::Get(),
    Singleton<WindowManager>::Get(),
};

void PrepareProcess() {
  struct sigaction no_zombies {};
  no_zombies.sa_handler = SIG_IGN;
  no_zombies.sa_flags = SA_NOCLDWAIT;
  sigaction(SIGCHLD, &no_zombies, nullptr);
  orvik::InstallCrashHandler(orvik::AfterCrash::kRaiseSigkill);
  std::setlocale(LC_NUMERIC, "C");
}

bool StartApplication(Application& application) {
  if (!application.Create()) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "ERROR: Unable to create application. Exiting\n");
    return false;
  }
  if (!application.Initialize()) {
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "ERROR: Unable to Initialize. Exiting\n");
    return false;
  }
  if (!ButtonMap::GetInstance().Load(false))
    orvik::PrintLog(stderr, orvik::LogPriority::kError, "ERROR: Unable to load buttonstuff\n");

  WindowManager& windows = The<WindowManager>();
  windows.AddMsgTarget(&The<PlaylistPlayer>());
  windows.AddMsgTarget(&application);
  windows.AddMsgTarget(&The<InfoManager>());
  application.SetStandAlone(true);

  const std::string language = The<GuiSettings>().GetString("locale.language", true);
  if (!The<Strings>().Load("mediacenter://language/", language))
    orvik::PrintLog(stdout, orvik::LogPriority::kError, "Could not load strings\n");
  return true;
}

void ProcessUntilStopped(Application& application) {
  for (int exceptions_in_a_row = 0; !application.stop; Sleep(kPauseBetweenPassesMs)) {
    try {
      application.Process();
      application.Frame(true, false);
      exceptions_in_a_row = 0;
    } catch (...) {
      Log::Write(Log::kError, "exception in Application::Process()");
      if (++exceptions_in_a_row > kMaxExceptionsInARow) {
        Log::Write(Log::kError, "Application::Process(), too many exceptions");
        throw;
      }
    }
  }
}

int Run() {
  const Context context;
  AdvancedSettings& settings = The<AdvancedSettings>();
  settings.first_option = 1;
  settings.second_option = 1;
  Log::Write(Log::kNotice, "Starting mediacenterd...");
  std::printf("Media Center %s\n", The<InfoManager>().GetVersion().c_str());
  std::puts("Starting mediacenterd\n");
  PrepareProcess();

  settings.Initialize();
  if (!settings.initialized) settings.Initialize();
  Application& application = The<Application>();
  if (!StartApplication(application)) return kStartFailed;

  ProcessUntilStopped(application);
  application.Destroy();
  std::puts("\n\nExiting mediacenterd...");
  Log::Write(Log::kNotice, "Exiting mediacenterd...");
  return application.exit_code;
}

}  // namespace
}  // namespace mediacenter

int main() {
  // A crash ends in SIGKILL, which would lose what a buffer still holds.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return mediacenter::Run();
}
