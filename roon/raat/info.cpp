#include "roon/raat/info.h"

#include <algorithm>
#include <mutex>

#include "roon/raat/status.h"
#include "roon/runtime/dict.h"

namespace orvik::roon {

struct RAAT__Info {
  explicit RAAT__Info(RAAT__Log* log) : log(log) {}

  RAAT__Log* const log;
  std::mutex mutex;
  RC__Dict<RC__StringKeys, std::string> values;
};

namespace {

constexpr std::string_view kKnownKeys[] = {
    "vendor",       "output_name", "unique_id",        "serial",       "config_url", "model",
    "vendor_model", "auto_name",   "protocol_version", "raat_version", "version",
};
constexpr const char* kRequiredKeys[] = {"version", "model", "vendor", "protocol_version", "raat_version"};

bool is_accepted(std::string_view key) {
  return (key.size() >= 2 && key.front() == '_') ||
         std::ranges::find(kKnownKeys, key) != std::end(kKnownKeys);
}

}  // namespace

RC__Status RAAT__info_new(RAAT__Log* log, RAAT__InfoPtr& out) {
  RAAT__static_init();
  if (const RC__Status status = RC__object_new<RAAT__Info>(out, log)) return status;
  RAAT__LOG(log, kTrace, "[info] initializing info dictionary");
  RAAT__info_set(*out, "raat_version", "1.1.38");
  RAAT__info_set(*out, "protocol_version", "3");
  return RC__STATUS_SUCCESS;
}

void RAAT__info_delete(RAAT__Info* info) { RC__object_delete(info); }

RC__Status RAAT__info_set(RAAT__Info& info, const std::string& key, const std::string& value) {
  if (key.size() > RAAT__INFO_MAX_KEY_LENGTH) return RAAT__INFO_SET_STATUS_INVALID_KEY;
  if (value.size() > RAAT__INFO_MAX_VALUE_LENGTH) return RAAT__INFO_SET_STATUS_INVALID_VALUE;
  if (!is_accepted(key)) return RAAT__INFO_SET_STATUS_INVALID_KEY;
  RAAT__LOG(info.log, kTrace, "[info] inserting %s -> %s", key.c_str(), value.c_str());
  const std::lock_guard lock(info.mutex);
  RC__dict_insert(info.values, key, value);
  return RC__STATUS_SUCCESS;
}

std::optional<std::string> RAAT__info_try_get_value(RAAT__Info& info, const std::string& key) {
  const std::lock_guard lock(info.mutex);
  const std::string* value = RC__dict_lookup(info.values, key);
  return value ? std::optional(*value) : std::nullopt;
}

bool RAAT__info_validate(RAAT__Info& info) {
  const auto is_present = [&](const char* key) { return RAAT__info_try_get_value(info, key).has_value(); };
  return std::ranges::all_of(kRequiredKeys, is_present) &&
         !RAAT__info_try_get_value(info, "unique_id").value_or("").empty();
}

int RAAT__info_foreach(RAAT__Info& info,
                       const std::function<int(const std::string& key, const std::string& value)>& visit) {
  const std::lock_guard lock(info.mutex);
  return RC__dict_foreach(info.values, visit);
}

}  // namespace orvik::roon
