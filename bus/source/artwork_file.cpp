/*
 * Keeps at most one picture on disk under a random name; path_ is set once the file exists, so
 * Remove can also clear up a write that failed halfway.
 */
#include "bus/source/artwork_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "utility/file.h"
#include "utility/unique_fd.h"

namespace orvik {
namespace {

// The media center, which shows and may delete the picture, runs as another user.
constexpr mode_t kArtworkMode = 0777;

}  // namespace

bool ArtworkFile::Replace(OVDBusHandle handle, ByteView picture, std::string_view suffix) {
  Remove();
  std::array<char, 64> directory;
  if (!ovdbus_get_temporary_artwork_dir(handle, directory.size(), directory.data())) return false;

  std::string path = std::string(directory.data()) + "/" + prefix_ + "XXXXXX" + std::string(suffix);
  // The suffix length tells mkostemps where the six X's end: with ".jpg" it skips the last 4
  // characters.
  const UniqueFd file(mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
  if (!file) return false;
  path_ = std::move(path);
  // mkostemps creates the file with mode 0600, and fchmod is not subject to the umask.
  if (fchmod(file.get(), kArtworkMode) == 0 && WriteAll(file.get(), picture)) return true;
  Remove();
  return false;
}

void ArtworkFile::Remove() {
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

}  // namespace orvik
