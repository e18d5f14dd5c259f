#pragma once

#include <string>
#include <string_view>

#include "bus/ovdbus.h"
#include "utility/bytes.h"

namespace orvik {

// A source's one picture in the shared artwork directory. The file goes when it is replaced or this is
// destroyed.
class ArtworkFile {
 public:
  // `prefix` starts the file's name, such as "raat-artwork-".
  explicit ArtworkFile(std::string prefix) : prefix_(std::move(prefix)) {}
  ArtworkFile(const ArtworkFile&) = delete;
  ArtworkFile& operator=(const ArtworkFile&) = delete;
  ~ArtworkFile() { Remove(); }

  // Deletes the previous picture and writes this one under a new name ending in `suffix`, such as ".jpg".
  // After a failure there is no file.
  bool Replace(OVDBusHandle handle, ByteView picture, std::string_view suffix);
  void Remove();

  // Both empty while there is no file.
  const std::string& path() const { return path_; }
  std::string uri() const { return path_.empty() ? "" : "file://" + path_; }

 private:
  const std::string prefix_;
  std::string path_;
};

}  // namespace orvik
