#pragma once

#include "zorev/common/json.h"

namespace quarn::json_type {

inline bool is_bool(const Json& value) { return value.isBool(); }
inline bool is_number(const Json& value) { return value.isNumber(); }
inline bool is_object(const Json& value) { return value.isObject(); }
inline bool is_string(const Json& value) { return value.isString(); }

}  // namespace quarn::json_type

// Whether a member has the type bool, number, object or string. A macro, so that the log line of
// `QUARN_ASSERT(CHK_PARAM(data, kJsonState, number))` names all three.
#define CHK_PARAM(object, key, type) ::quarn::json_type::is_##type((object)[key])
