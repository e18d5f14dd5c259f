#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "airplay/support/base/status.h"

namespace airplay {

// From the password database, else HOME, else "/root" or ".".
std::string GetHomePath();

// Creates the missing directories of `path`: the last with `mode`, the others with `directoryMode`.
OSStatus mkpath(std::string_view path, mode_t mode, mode_t directoryMode);

constexpr uint32_t kNormalizePathDontExpandTilde = 0x1;
constexpr uint32_t kNormalizePathDontResolve = 0x2;

// Expands "~" (by HOME) and "~name", and resolves links. A step that fails leaves the text as it is.
std::string NormalizePath(std::string_view path, uint32_t flags = 0);

// Removes a file or a tree, without following links or crossing file systems.
OSStatus RemovePath(const std::string& path);

// Moves `base` to base.1, base.1 to base.2 and so on, keeping `count` files including `base`.
void ShiftNumberedFiles(const std::string& base, int count);

// Ends and closes `*file`, shifts the numbered files, and opens an empty `base` into `*file`. `file` may be
// null.
OSStatus RollLogFiles(FILE** file, std::string_view endMessage, const std::string& base, int count);

}  // namespace airplay
