#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "utility/bytes.h"

namespace airplay {

// Small encrypted files that only the device that wrote them can read. Each has two companions: ".st"
// holds the salt of its key and ".iv" its initialisation vector.
//
// Writes are verified by reading back, and a failed one leaves no files. Nothing is logged. libgcrypt must
// have been initialised; writes to one file must not overlap.
class ProtectedFiles {
 public:
  // `passphrase` is what ties the files to the device.
  ProtectedFiles(std::string directory, std::string passphrase);
  ~ProtectedFiles();

  bool save_data_and_verify(std::string_view name, orvik::ByteView data) const;
  std::optional<orvik::Bytes> read_data(std::string_view name) const;

 private:
  std::string PathOf(std::string_view name) const { return directory_ + '/' + std::string(name); }

  std::string directory_;
  std::string passphrase_;
};

// What a home keeps on the device.
bool orvik_set_password(const ProtectedFiles& files, std::string_view password);
bool orvik_set_group_uuid(const ProtectedFiles& files, std::string_view uuid);
bool orvik_set_home_integration_data(const ProtectedFiles& files, orvik::ByteView data);
std::optional<orvik::Bytes> orvik_get_password(const ProtectedFiles& files);
std::optional<orvik::Bytes> orvik_get_group_uuid(const ProtectedFiles& files);
std::optional<orvik::Bytes> orvik_get_home_integration_data(const ProtectedFiles& files);

}  // namespace airplay
