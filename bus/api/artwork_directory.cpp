#include "bus/api/artwork_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "utility/expect.h"
#include "utility/unique_fd.h"

namespace orvik {
namespace {

constexpr char kArtworkDirectory[] = "/tmp/artwork";
constexpr uid_t kServiceUser = 1000;
constexpr gid_t kServiceGroup = 1000;

}  // namespace

std::optional<std::string> PrepareArtworkDirectory() {
  // Anyone can plant a link in /tmp, so the owner is changed through a descriptor that followed none.
  const bool exists = mkdir(kArtworkDirectory, S_IRWXU | S_IRWXG | S_IRWXO) == 0 || errno == EEXIST;
  const UniqueFd directory(exists ? open(kArtworkDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : -1);
  if (!OVK_EXPECT_AS(directory, "mkdir(artwork_dir, S_IRWXU | S_IRWXG | S_IRWXO) == 0 || errno == EEXIST") ||
      !OVK_EXPECT_AS(fchown(directory.get(), kServiceUser, kServiceGroup) == 0,
                     "chown(artwork_dir, 1000, 1000) == 0")) {
    return std::nullopt;
  }
  return kArtworkDirectory;
}

}  // namespace orvik
