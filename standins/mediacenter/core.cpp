// A libmediacenter that prints each call as a line "core: ..." and does what two settings say:
//   ORVIK_STANDIN_CORE_FAILS   the calls that fail, such as "Create" or "ButtonMap,Strings,Settings"
//   ORVIK_STANDIN_CORE_PASSES  a letter for each pass of the loop: "." works, "t" throws, "f" throws in the
//   frame
//                              call, "c" crashes, "p" raises SIGPIPE, "w" waits for a signal to end the
//                              program, as a core that runs for good. After the last it stops with exit
//                              code 3.

#include "mediacenter/core.h"

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <unistd.h>

#include "utility/settings.h"
#include "utility/text.h"

namespace mediacenter {
namespace {

using orvik::StringPrintf;

void Record(const std::string& call) { std::printf("core: %s\n", call.c_str()); }

bool Succeeds(const char* call) {
  return orvik::TextSetting("ORVIK_STANDIN_CORE_FAILS").find(call) == std::string::npos;
}

std::string& RemainingPasses() {
  static std::string passes = orvik::TextSetting("ORVIK_STANDIN_CORE_PASSES", ".");
  return passes;
}

}  // namespace

template <typename T>
std::shared_ptr<T> Singleton<T>::Get() {
  static const auto instance = std::make_shared<T>();
  return instance;
}

template struct Singleton<AdvancedSettings>;
template struct Singleton<Application>;
template struct Singleton<CharsetConverter>;
template struct Singleton<GraphicContext>;
template struct Singleton<GuiSettings>;
template struct Singleton<InfoManager>;
template struct Singleton<Log>;
template struct Singleton<PlaylistPlayer>;
template struct Singleton<Strings>;
template struct Singleton<WindowManager>;

Context::Context() { Record("Context"); }

Context::~Context() { Record("~Context"); }

void Log::Write(Level level, const char* text) { Record(StringPrintf("Log %d %s", level, text)); }

std::string InfoManager::GetVersion() const { return "stand-in"; }

void WindowManager::AddMsgTarget(MsgTarget* target) {
  const bool is_player = dynamic_cast<PlaylistPlayer*>(target), is_info = dynamic_cast<InfoManager*>(target);
  Record(StringPrintf("AddMsgTarget %s", is_player ? "PlaylistPlayer"
                                         : is_info ? "InfoManager"
                                                   : "Application"));
}

void AdvancedSettings::Initialize() {
  Record(StringPrintf("AdvancedSettings::Initialize %d %d", first_option, second_option));
  initialized = Succeeds("Settings");
}

std::string GuiSettings::GetString(const char* id, bool flag) const {
  return StringPrintf("<%s %d>", id, flag);
}

ButtonMap& ButtonMap::GetInstance() { return *Singleton<ButtonMap>::Get(); }

bool ButtonMap::Load(bool flag) {
  Record(StringPrintf("ButtonMap::Load %d", flag));
  return Succeeds("ButtonMap");
}

bool Strings::Load(const std::string& path, const std::string& language) {
  Record("Strings::Load " + path + " " + language);
  return Succeeds("Strings");
}

bool Application::Create() {
  Record("Create");
  return Succeeds("Create");
}

bool Application::Initialize() {
  Record("Initialize");
  return Succeeds("Initialize");
}

void Application::Process() {
  Record("Process");
  const char pass = RemainingPasses().front();
  if (pass == 't') throw std::runtime_error("in Process");
  if (pass == 'c') std::raise(SIGSEGV);
  if (pass == 'p') std::raise(SIGPIPE);
  if (pass == 'w') pause();
}

void Application::Frame(bool first_flag, bool second_flag) {
  Record(StringPrintf("Frame %d %d", first_flag, second_flag));
  if (RemainingPasses().front() == 'f') throw std::runtime_error("in Frame");
}

void Application::SetStandAlone(bool stand_alone) { Record(StringPrintf("SetStandAlone %d", stand_alone)); }

void Application::Destroy() {
  Record("Destroy");
  exit_code = 3;
}

void Sleep(unsigned milliseconds) {
  Record(StringPrintf("Sleep %u", milliseconds));
  Singleton<Application>::Get()->stop = RemainingPasses().erase(0, 1).empty();
}

}  // namespace mediacenter
