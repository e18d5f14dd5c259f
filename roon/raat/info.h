#pragma once

#include <functional>
#include <optional>
#include <string>

#include "roon/raat/log.h"

namespace orvik::roon {

// The device's description, as discovery and "get_info" publish it. Any thread may use it.
struct RAAT__Info;

inline constexpr size_t RAAT__INFO_MAX_KEY_LENGTH = 31;
inline constexpr size_t RAAT__INFO_MAX_VALUE_LENGTH = 127;

void RAAT__info_delete(RAAT__Info* info);
using RAAT__InfoPtr = RC__Owner<RAAT__Info, RAAT__info_delete>;
// It starts with "raat_version" and "protocol_version".
RC__Status RAAT__info_new(RAAT__Log* log, RAAT__InfoPtr& out);

// Takes the keys that controllers know, and private ones that start with an underscore.
RC__Status RAAT__info_set(RAAT__Info& info, const std::string& key, const std::string& value);
std::optional<std::string> RAAT__info_try_get_value(RAAT__Info& info, const std::string& key);

// Whether all that a controller needs is there.
bool RAAT__info_validate(RAAT__Info& info);

// Visits under the mutex. Stops at, and returns, the first result that is not 0.
int RAAT__info_foreach(RAAT__Info& info,
                       const std::function<int(const std::string& key, const std::string& value)>& visit);

}  // namespace orvik::roon
