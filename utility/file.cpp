#include "utility/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "utility/unique_fd.h"

namespace orvik {
namespace {

// Makes a rename durable. The new contents are in place either way, so a failure is not reported.
void SyncDirectoryOf(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path();
  const UniqueFd directory(open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) fsync(directory.get());
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path, size_t limit) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string contents;
  std::array<char, 4096> block;
  while (contents.size() < limit) {
    const size_t wanted = std::min(block.size(), limit - contents.size());
    const ssize_t count = TEMP_FAILURE_RETRY(read(file.get(), block.data(), wanted));
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    contents.append(block.data(), count);
  }
  return contents;
}

bool WriteAll(int fd, ByteView bytes) {
  while (!bytes.empty()) {
    const ssize_t count = TEMP_FAILURE_RETRY(write(fd, bytes.data(), bytes.size()));
    if (count < 0) return false;
    bytes = bytes.subspan(count);
  }
  return true;
}

bool ReplaceFile(const std::string& path, ByteView contents, mode_t mode) {
  std::string temporary = path + ".XXXXXX";
  const UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC));
  if (!file) return false;
  if (!WriteAll(file.get(), contents) || fchmod(file.get(), mode) != 0 || fsync(file.get()) != 0 ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int failure = errno;
    unlink(temporary.c_str());
    errno = failure;
    return false;
  }
  SyncDirectoryOf(path);
  return true;
}

}  // namespace orvik
