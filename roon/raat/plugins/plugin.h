#pragma once

#include "roon/raat/plugins/listeners.h"
#include "roon/raat/status.h"
#include "roon/runtime/json.h"

namespace orvik::roon {

// What the four kinds of plug-in share. Sessions call them from their own threads, several at once. An
// operation that a plug-in lacks answers RC__STATUS_NOT_IMPLEMENTED.
class RAAT__Plugin {
 public:
  RAAT__Plugin(const RAAT__Plugin&) = delete;
  RAAT__Plugin& operator=(const RAAT__Plugin&) = delete;
  virtual ~RAAT__Plugin() = default;

  // {"config": ...}, or null for a plug-in made without a configuration.
  RC__Json get_info() const { return RC__Json(json_incref(info_.get())); }

 protected:
  explicit RAAT__Plugin(json_t* config) : info_(config ? json_pack("{sO}", "config", config) : nullptr) {}

 private:
  const RC__Json info_;
};

}  // namespace orvik::roon
