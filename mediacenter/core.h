#pragma once

// What the launcher uses of libmediacenter, the media center's core. The core is no part of Orvik: the board
// supplies it, and the tests link standins/mediacenter.

#include <atomic>
#include <memory>
#include <string>

namespace mediacenter {

// The core's process-wide objects. One lives for as long as anybody holds it.
template <typename T>
struct Singleton {
  static std::shared_ptr<T> Get();
};

// Must exist while the core is used.
class Context {
 public:
  Context();
  ~Context();
};

class Log {
 public:
  enum Level { kNotice = 2, kError = 4 };
  static void Write(Level level, const char* text);
};

class CharsetConverter {};
class GraphicContext {};

class MsgTarget {
 public:
  virtual ~MsgTarget() = default;
};

class PlaylistPlayer : public MsgTarget {};

class InfoManager : public MsgTarget {
 public:
  std::string GetVersion() const;
};

class WindowManager {
 public:
  void AddMsgTarget(MsgTarget* target);
};

class AdvancedSettings {
 public:
  void Initialize();

  int log_level = 0;
  int log_level_hint = 0;
  bool initialized = false;
};

class GuiSettings {
 public:
  std::string GetString(const char* id, bool prompt) const;
};

class ButtonMap {
 public:
  static ButtonMap& GetInstance();
  bool Load(bool always_load);
};

class Strings {
 public:
  bool Load(const std::string& path, const std::string& language);
};

class Application : public MsgTarget {
 public:
  virtual bool Create();
  virtual bool Initialize();
  virtual void Process();
  virtual void FrameMove(bool process_events, bool process_gui);
  void SetStandAlone(bool stand_alone);
  void Destroy();

  std::atomic<bool> stop = false;
  int exit_code = 0;
};

void Sleep(unsigned milliseconds);

}  // namespace mediacenter
