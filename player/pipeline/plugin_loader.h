#pragma once

#include <dlfcn.h>

#include <memory>
#include <string>

#include "utility/debug_log.h"
#include "utility/expect.h"

namespace orvik {

// Holds a shared object whose "CreateFn" makes a T. What it made must go before it is unloaded.
template <typename T>
class PluginLoader {
 public:
  PluginLoader() = default;
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;
  ~PluginLoader() { Unload(); }

  // A name without a slash is looked for along the library path.
  bool Load(const std::string& path) {
    if (path != path_) Unload();
    if (!handle_) handle_ = dlopen(path.c_str(), RTLD_NOW);
    if (!OVK_EXPECT(handle_ != nullptr)) return Fail("Could not load plugin", path);
    path_ = path;
    create_fn_ = reinterpret_cast<T* (*)()>(dlsym(handle_, "CreateFn"));
    if (!OVK_EXPECT(create_fn_ != nullptr)) return Fail("Missing CreateFn", path);
    DebugLog::Output(DebugLog::INFO, "PluginLoader: Loaded plugin: %s\n", path.c_str());
    return true;
  }

  std::unique_ptr<T> Create() const {
    if (!OVK_EXPECT(create_fn_ != nullptr)) return nullptr;
    return std::unique_ptr<T>(create_fn_());
  }

  void Unload() {
    if (handle_) OVK_EXPECT(dlclose(handle_) == 0);
    handle_ = nullptr;
    create_fn_ = nullptr;
    path_.clear();
  }

 private:
  bool Fail(const char* reason, const std::string& path) {
    DebugLog::Output(DebugLog::ERROR, "PluginLoader: %s: %s\n", reason, path.c_str());
    Unload();
    return false;
  }

  void* handle_ = nullptr;
  std::string path_;
  T* (*create_fn_)() = nullptr;
};

}  // namespace orvik
