#include "airplay/platform/protected_files.h"

#include <gcrypt.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "utility/c_ptr.h"
#include "utility/file.h"
#include "utility/scope_exit.h"
#include "utility/text.h"

namespace airplay {
namespace {

using orvik::AsBytes;
using orvik::Bytes;
using orvik::ByteView;

constexpr char kPasswordFile[] = "hi_password";
constexpr char kGroupUuidFile[] = "hi_group_uuid";
constexpr char kDataFile[] = "hi_data";
constexpr char kSaltSuffix[] = ".st";
constexpr char kVectorSuffix[] = ".iv";
constexpr mode_t kFileMode = 0600;

constexpr std::string_view kHeaderStart = "format=1\nlen=";
constexpr size_t kMaxHeaderSize = 63;
constexpr size_t kMaxDataSize = 1024 * 1024;
constexpr size_t kBlockSize = 16;
constexpr size_t kMinSaltSize = 8;
constexpr size_t kMaxPassphraseSize = 255;
constexpr unsigned long kIterations = 20;

enum class Direction { kEncrypt, kDecrypt };

template <typename Buffer>
auto WipeOnExit(Buffer& buffer) {
  return orvik::ScopeExit([&buffer] {
    if (!buffer.empty()) explicit_bzero(buffer.data(), buffer.size());
  });
}

// AES-128-CBC in place, under a key derived from the passphrase and the salt.
bool Crypt(Direction direction, std::string_view passphrase, ByteView salt, ByteView iv,
           orvik::MutableByteView data) {
  if (passphrase.size() > kMaxPassphraseSize || salt.size() < kMinSaltSize || iv.size() != kBlockSize ||
      data.size() % kBlockSize != 0) {
    return false;
  }
  std::array<uint8_t, 2 * kBlockSize> derived;
  const auto wipe = WipeOnExit(derived);
  gcry_cipher_hd_t handle = nullptr;
  if (gcry_kdf_derive(passphrase.data(), passphrase.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA256, salt.data(),
                      salt.size(), kIterations, derived.size(), derived.data()) ||
      gcry_cipher_open(&handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, 0)) {
    return false;
  }
  const orvik::CPtr<gcry_cipher_handle, gcry_cipher_close> cipher(handle);
  const auto crypt = direction == Direction::kEncrypt ? gcry_cipher_encrypt : gcry_cipher_decrypt;
  return !gcry_cipher_setkey(handle, derived.data(), kBlockSize) &&
         !gcry_cipher_setiv(handle, iv.data(), iv.size()) &&
         !crypt(handle, data.data(), data.size(), nullptr, 0);
}

// The header, a NUL, the data, and at least one zero up to a whole block.
Bytes MakeRecord(ByteView data) {
  const std::string header = std::string(kHeaderStart) + std::to_string(data.size()) + '\n';
  const size_t size = header.size() + 1 + data.size();
  Bytes record(size - size % kBlockSize + kBlockSize);
  orvik::ByteWriter writer(record);
  writer.Put(header);
  writer.U8(0);
  writer.Put(data);
  return record;
}

std::optional<Bytes> ParseRecord(std::string_view record) {
  const size_t headerSize = record.find('\0');
  if (headerSize > kMaxHeaderSize) return std::nullopt;
  const std::string_view header = record.substr(0, headerSize);
  if (!header.starts_with(kHeaderStart) || !header.ends_with('\n')) return std::nullopt;

  const auto size = orvik::ParseInteger<size_t>(orvik::Trim(header.substr(kHeaderStart.size())));
  const ByteView rest = AsBytes(record.substr(headerSize + 1));
  if (!size || *size > std::min(kMaxDataSize, rest.size())) return std::nullopt;
  return Bytes(rest.data(), rest.data() + *size);
}

std::optional<Bytes> ReadBounded(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size == 0 || size > kMaxDataSize + kMaxHeaderSize) return std::nullopt;
  const auto contents = orvik::ReadFile(path);
  if (!contents) return std::nullopt;
  return Bytes(contents->begin(), contents->end());
}

}  // namespace

ProtectedFiles::ProtectedFiles(std::string directory, std::string passphrase)
    : directory_(std::move(directory)), passphrase_(std::move(passphrase)) {}

ProtectedFiles::~ProtectedFiles() { explicit_bzero(passphrase_.data(), passphrase_.size()); }

bool ProtectedFiles::save_data_and_verify(std::string_view name, ByteView data) const {
  std::array<char, 2 * kBlockSize> random;
  if (data.size() > kMaxDataSize || !std::ifstream("/dev/urandom").read(random.data(), random.size())) {
    return false;
  }
  const ByteView salt = AsBytes({random.data(), kBlockSize});
  const ByteView iv = AsBytes({random.data() + kBlockSize, kBlockSize});

  Bytes record = MakeRecord(data);
  const auto wipeRecord = WipeOnExit(record);
  if (!Crypt(Direction::kEncrypt, passphrase_, salt, iv, record)) return false;

  const std::string path = PathOf(name);
  if (!orvik::ReplaceFile(path, record, kFileMode) ||
      !orvik::ReplaceFile(path + kSaltSuffix, salt, kFileMode) ||
      !orvik::ReplaceFile(path + kVectorSuffix, iv, kFileMode)) {
    for (const char* suffix : {"", kSaltSuffix, kVectorSuffix}) unlink((path + suffix).c_str());
    return false;
  }

  std::optional<Bytes> stored = read_data(name);
  if (!stored) return false;
  const auto wipeStored = WipeOnExit(*stored);
  return std::equal(stored->begin(), stored->end(), data.begin(), data.end());
}

std::optional<Bytes> ProtectedFiles::read_data(std::string_view name) const {
  const std::string path = PathOf(name);
  std::optional<Bytes> record = ReadBounded(path);
  const std::optional<Bytes> iv = ReadBounded(path + kVectorSuffix);
  const std::optional<Bytes> salt = ReadBounded(path + kSaltSuffix);
  if (!record || !iv || !salt) return std::nullopt;

  const auto wipe = WipeOnExit(*record);
  if (!Crypt(Direction::kDecrypt, passphrase_, *salt, *iv, *record)) return std::nullopt;
  return ParseRecord(orvik::AsText(*record));
}

bool orvik_set_password(const ProtectedFiles& files, std::string_view password) {
  return files.save_data_and_verify(kPasswordFile, AsBytes(password));
}

bool orvik_set_group_uuid(const ProtectedFiles& files, std::string_view uuid) {
  return files.save_data_and_verify(kGroupUuidFile, AsBytes(uuid));
}

bool orvik_set_home_integration_data(const ProtectedFiles& files, ByteView data) {
  return files.save_data_and_verify(kDataFile, data);
}

std::optional<Bytes> orvik_get_password(const ProtectedFiles& files) {
  return files.read_data(kPasswordFile);
}

std::optional<Bytes> orvik_get_group_uuid(const ProtectedFiles& files) {
  return files.read_data(kGroupUuidFile);
}

std::optional<Bytes> orvik_get_home_integration_data(const ProtectedFiles& files) {
  return files.read_data(kDataFile);
}

}  // namespace airplay
