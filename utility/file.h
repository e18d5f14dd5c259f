#pragma once

// Whole-file operations. On failure errno says why.

#include <sys/types.h>

#include <optional>
#include <string>

#include "utility/bytes.h"

namespace orvik {

// At most the first `limit` bytes.
std::optional<std::string> ReadFile(const std::string& path, size_t limit = SIZE_MAX);

// Goes on after short and interrupted writes.
bool WriteAll(int fd, ByteView bytes);

// Replaces the file so that a power cut leaves either the old or the new contents. The file gets exactly
// `mode`, and is never readable more widely on the way.
bool ReplaceFile(const std::string& path, ByteView contents, mode_t mode);

}  // namespace orvik
