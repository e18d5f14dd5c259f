#pragma once

#include <uv.h>

#include <functional>

#include "roon/runtime/object.h"

namespace orvik::roon {

// Calls back, on the loop, 5 seconds after the last of a burst of link or IPv4 address changes. It is begun
// and ended on the loop's thread.
struct RC__NetworkStatus;

void RC__networkstatus_end_watch(RC__NetworkStatus* watch);
using RC__NetworkStatusPtr = RC__Owner<RC__NetworkStatus, RC__networkstatus_end_watch>;

// Null when the kernel's routing messages cannot be had.
RC__NetworkStatusPtr RC__networkstatus_begin_watch(uv_loop_t* loop, std::function<void()> callback);

}  // namespace orvik::roon
