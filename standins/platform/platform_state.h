#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "utility/glib_ptr.h"

namespace orvik::standin {

// The device's settings, each under the name of its getter less "Get", and what the setters do to them.
// Parameters have the types of the interface definitions. Variants passed in and out may be floating.
class PlatformState {
 public:
  using Emit = std::function<void(const char* signal, GVariant* parameters)>;

  explicit PlatformState(Emit emit);

  // False when the key is unknown or holds another type.
  bool Store(const std::string& key, GVariant* value);

  // Both return the reply, or null for an empty one.
  GVariant* CallDevice(std::string_view method, GVariant* parameters);
  GVariant* CallSpeaker(std::string_view method, GVariant* parameters);

 private:
  void SetVolume(int64_t percent, bool mute, const char* caller);
  GVariant* SetCorrection(const char* key, const char* kind, int32_t value, int32_t min, int32_t max);
  void SetInput(const char* id);

  const Emit emit_;
  std::map<std::string, GPtr<GVariant>, std::less<>> values_;
  std::map<std::pair<int32_t, std::string>, GPtr<GVariant>> speaker_values_;
  bool muted_ = false;
};

}  // namespace orvik::standin
