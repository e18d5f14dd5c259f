#include "spotify/core/credentials_blob.h"

#include "spotify/core/util_bytes.h"
#include "utility/base64.h"

namespace orvik::spotify {
namespace {

constexpr unsigned kKeyIterations = 256;
constexpr size_t kMaxBlobSize = 1112;
constexpr size_t kMaxUserNameLength = 64;
constexpr size_t kMaxRecordCredential = 1022;

// The record is three tagged fields in this order.
constexpr uint8_t kUserNameTag = 'I';
constexpr uint8_t kTypeTag = 'P';
constexpr uint8_t kCredentialTag = 'Q';
constexpr uint8_t kLengthContinues = 0x80;

// The plaintext of a blob.
struct CredentialsRecord {
  int32_t type;
  ByteView credential;
};

Bytes WriteRecord(const SessionRecord& session) {
  Bytes record;
  auto writer = ByteWriter::Appending(record);
  writer.U8(kUserNameTag);
  writer.U8(session.user_name.size());
  writer.Put(session.user_name.view());
  writer.U8(kTypeTag);
  writer.U8(session.credential_type);
  writer.U8(kCredentialTag);
  writer.U8(session.credential.size() % kLengthContinues | kLengthContinues);
  writer.U8(session.credential.size() / kLengthContinues);
  writer.Put(ByteView(session.credential));
  return record;
}

std::optional<ByteView> ReadField(ByteReader& reader, uint8_t tag, size_t max_length) {
  if (reader.U8() != tag) return std::nullopt;
  size_t length = reader.U8();
  if (length >= kLengthContinues) length += reader.U8() * kLengthContinues - kLengthContinues;
  const ByteView field = reader.Take(length);
  if (!reader.ok() || length > max_length) return std::nullopt;
  return field;
}

std::optional<CredentialsRecord> ReadRecord(ByteView record) {
  ByteReader reader(record);
  if (!ReadField(reader, kUserNameTag, kMaxUserNameLength) || reader.U8() != kTypeTag) return std::nullopt;
  const int32_t type = reader.U8();
  const auto credential = ReadField(reader, kCredentialTag, kMaxRecordCredential);
  if (!FitsCredentialsBlob(type) || !credential) return std::nullopt;
  return CredentialsRecord{type, *credential};
}

std::array<uint8_t, 24> AesKey(ByteView key_material) {
  std::array<uint8_t, 24> key;
  ByteWriter writer(key);
  writer.Put(Sha1(key_material));
  writer.Big<uint32_t>(key_material.size());
  return key;
}

}  // namespace

std::optional<Bytes> DecodeSpacedBase64(std::string_view text, size_t max_size) {
  std::string digits(text);
  std::erase_if(digits, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  auto bytes = Base64Decode(digits);
  if (!bytes || bytes->size() > max_size) return std::nullopt;
  return bytes;
}

Sha1Digest blob_derive_key(std::string_view device_id, std::string_view user_name) {
  Sha1Digest key_material;
  crypto_pbkdf2_hmac_sha1(Sha1(AsBytes(device_id)), AsBytes(user_name), kKeyIterations, key_material);
  return key_material;
}

void blob_encrypt(ByteView key_material, Bytes& record) {
  const size_t padding = kAesBlockSize - record.size() % kAesBlockSize;
  record.resize(record.size() + padding);
  record.back() = padding;
  for (size_t i = kAesBlockSize; i < record.size(); ++i) record[i] ^= record[i - kAesBlockSize];
  AesEcbEncrypt(AesKey(key_material), record);
}

bool blob_decrypt(ByteView key_material, std::span<uint8_t> blob) {
  if (blob.empty() || blob.size() % kAesBlockSize != 0) return false;
  AesEcbDecrypt(AesKey(key_material), blob);
  for (size_t i = blob.size(); i-- > kAesBlockSize;) blob[i] ^= blob[i - kAesBlockSize];
  const size_t padding = blob.back();
  if (padding == 0 || padding > blob.size()) return false;
  blob[blob.size() - padding] = 0;
  return true;
}

std::string EncodeCredentialsBlob(const SessionRecord& session, std::string_view device_id) {
  Bytes record = WriteRecord(session);
  blob_encrypt(blob_derive_key(device_id, session.user_name), record);
  return Base64Encode(record);
}

int blob_decode_credentials(std::string_view blob, std::string_view device_id, std::string_view user_name,
                            CredentialData& credential_out, int32_t& type_out) {
  auto bytes = DecodeSpacedBase64(blob, kMaxBlobSize);
  if (!bytes) return kBlobBadBase64;
  if (!blob_decrypt(blob_derive_key(device_id, user_name), *bytes)) return kBlobBadCiphertext;
  const auto record = ReadRecord(*bytes);
  if (!record) return kBlobBadRecord;
  if (!credential_out.assign(record->credential)) return kBlobCredentialTooLong;
  type_out = record->type;
  return static_cast<int>(record->credential.size());
}

}  // namespace orvik::spotify
