/*
 * Keeps the current picture in a file and answers with its URI, or with nothing when the type is
 * unknown or the bytes match the last ones. init_artwork_digests has to succeed before the first
 * picture, because that comparison uses libgcrypt's SHA-1.
 */
#include "roon/platform/bridge/artwork.h"

#include <utility>

#include <gcrypt.h>

namespace orvik::roon {
namespace {

constexpr char kOldestGcrypt[] = "1.7.6-beta";

std::optional<std::string_view> suffix_for(std::string_view mime_type) {
  if (mime_type == "image/jpeg") return ".jpg";
  if (mime_type == "image/png") return ".png";
  if (mime_type.empty()) return "";
  return std::nullopt;
}

}  // namespace

bool init_artwork_digests() {
  // libgcrypt wants its version check ahead of other calls, and secure memory switched off before
  // initialization is declared finished.
  if (!gcry_check_version(kOldestGcrypt)) {
    ovdbus_log(OVDBUS_CRITICAL, "Version check failed\n");
    return false;
  }
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  return true;
}

std::optional<std::string> Artwork::player_command_set_artwork(OVDBusHandle bus, std::string_view mime_type,
                                                               ByteView data) {
  const auto suffix = suffix_for(mime_type);
  if (!suffix) {
    ovdbus_log(OVDBUS_ERROR, "player_command_set_artwork: Unrecognised mimetype\n");
    return std::nullopt;
  }
  Digest digest;
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest.data(), data.data(), data.size());
  if (std::exchange(digest_, digest) == digest) {
    ovdbus_log(OVDBUS_VERBOSE, "player_command_set_artwork: artwork is the same\n");
    return std::nullopt;
  }

  if (suffix->empty() || data.size() <= 1) {
    file_.Remove();
  } else if (file_.Replace(bus, data, *suffix)) {
    ovdbus_log(OVDBUS_VERBOSE, "player_command_set_artwork: written art to %s\n", file_.path().c_str());
  } else {
    ovdbus_log(OVDBUS_ERROR, "player_command_set_artwork: artwork write failed\n");
    // Forgets the digest, so that the same picture is tried again instead of passing for one
    // already written.
    digest_ = {};
  }
  return file_.uri();
}

}  // namespace orvik::roon
