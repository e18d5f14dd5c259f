#pragma once

// The reusable credentials blob: a user's credential, encrypted for one device and one user name, as Base64.
// The integration may store one, and apps hand one over through ZeroConf.

#include <optional>
#include <string>
#include <string_view>

#include "spotify/core/credentials.h"
#include "spotify/core/crypto.h"

namespace orvik::spotify {

// Why a blob could not be decoded.
inline constexpr int kBlobBadBase64 = -2;
inline constexpr int kBlobBadCiphertext = -3;
inline constexpr int kBlobBadRecord = -4;
inline constexpr int kBlobCredentialTooLong = -6;

// The record has one byte for the type, whose top bit would read as "more follows".
constexpr bool FitsCredentialsBlob(int32_t credential_type) { return (credential_type & ~0x7F) == 0; }

std::string EncodeCredentialsBlob(const SessionRecord& session, std::string_view device_id);

// Returns the credential's length, or one of the codes above and leaves the outputs alone.
int blob_decode_credentials(std::string_view blob, std::string_view device_id, std::string_view user_name,
                            CredentialData& credential_out, int32_t& type_out);

// The layers below. Encrypting pads the record; decrypting checks the padding and leaves it in place.
Sha1Digest blob_derive_key(std::string_view device_id, std::string_view user_name);
void blob_encrypt(ByteView key_material, Bytes& record);
bool blob_decrypt(ByteView key_material, std::span<uint8_t> blob);

// Base64 as apps send it: blanks, tabs and line breaks are skipped. None when longer than `max_size`.
std::optional<Bytes> DecodeSpacedBase64(std::string_view text, size_t max_size);

}  // namespace orvik::spotify
