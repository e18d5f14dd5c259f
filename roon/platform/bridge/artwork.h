#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "bus/source/artwork_file.h"

namespace orvik::roon {

// Makes libgcrypt ready, which Artwork needs for its digests. Logs a failure.
bool init_artwork_digests();

// The track's picture as a file, written only when it differs from the last one. It belongs to the "loop"
// thread.
class Artwork {
 public:
  // The new URI, which is empty when there is no file any more; nothing when all stays as it was.
  std::optional<std::string> player_command_set_artwork(OVDBusHandle bus, std::string_view mime_type,
                                                        ByteView data);

 private:
  using Digest = std::array<uint8_t, 20>;

  ArtworkFile file_{"raat-artwork-"};
  Digest digest_{};
};

}  // namespace orvik::roon
