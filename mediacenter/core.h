#pragma once

// What the launcher uses of libmediacenter, the media center's core. The core is no part of Orvik: the board
// supplies it, and the tests link standins/mediacenter. What the options and flags mean is the core's own
// affair; the launcher always gives them the same values.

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

  int first_option = 0;
  int second_option = 0;
  bool initialized = false;
};

class GuiSettings {
 public:
  std::string GetString(const char* id, bool flag) const;
};

class ButtonMap {
 public:
  static ButtonMap& GetInstance();
  bool Load(bool flag);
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
  virtual void Frame(bool first_flag, bool second_flag);
  void SetStandAlone(bool stand_alone);
  void Destroy();

  std::atomic<bool> stop = false;
  int exit_code = 0;
};

void Sleep(unsigned milliseconds);

}  // namespace mediacenter
