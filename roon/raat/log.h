#pragma once

#include <cstddef>

#include "roon/runtime/allocator.h"
#include "roon/runtime/object.h"
#include "roon/runtime/runtime_log.h"

namespace orvik::roon {

// The device's log: a ring that controllers read back. Any thread may use it, and writing never allocates.
struct RAAT__Log;

inline constexpr size_t RAAT__LOG_MINIMUM_SIZE = 262144;

void RAAT__log_delete(RAAT__Log* log);
using RAAT__LogPtr = RC__Owner<RAAT__Log, RAAT__log_delete>;
RC__Status RAAT__log_new(const RC__Allocator& allocator, size_t size, RAAT__LogPtr& out);

// Keeps 2047 characters. Without a log, the line goes to the runtime log.
void RAAT__log_writef(RAAT__Log* log, RC__LogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// RAAT__LOG(log, kWarning, "[server] ...", ...)
#define RAAT__LOG(log, level, ...) RAAT__log_writef(log, ::orvik::roon::RC__LogLevel::level, __VA_ARGS__)

RC__CallbackId RAAT__log_add_callback(RAAT__Log& log, RC__LogCallback callback);
void RAAT__log_remove_callback(RAAT__Log& log, RC__CallbackId id);

// From oldest to newest, starting at a sequence number; a negative one takes all.
void RAAT__log_iterate(RAAT__Log& log, int32_t minimum_sequence, const RC__LogCallback& visit);

// Removes the callbacks too, so the console falls silent.
void RAAT__log_clear(RAAT__Log& log);

const char* RAAT__LogLevelString(RC__LogLevel level);

}  // namespace orvik::roon
