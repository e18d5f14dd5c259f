#include "airplay/support/pairing/pairing_message.h"

#include <utility>

#include "airplay/support/crypto/chacha20_poly1305.h"
#include "airplay/support/crypto/digest.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/opack.h"

namespace airplay {
namespace {

// By error code.
constexpr OSStatus kStatusOfError[] = {kValueErr,    kUnknownErr, kAuthenticationErr, kBackoffErr,
                                       kNotFoundErr, kNoSpaceErr, kCountErr,          kPermissionErr};
constexpr uint8_t kErrorUnknown = 1;

ChaCha20Poly1305::Nonce NonceOf(const PairingNonce& name) {
  ChaCha20Poly1305::Nonce nonce{};
  std::copy_n(name, nonce.size(), nonce.begin());
  return nonce;
}

}  // namespace

uint8_t PairingErrorFromStatus(OSStatus status) {
  const auto* found = std::find(&kStatusOfError[kErrorUnknown], std::end(kStatusOfError), status);
  return found == std::end(kStatusOfError) ? kErrorUnknown : found - kStatusOfError;
}

OSStatus PairingStatusFromError(uint8_t code) {
  return code < std::size(kStatusOfError) ? kStatusOfError[code] : kUnknownErr;
}

OSStatus AppendItems(Bytes& message, std::initializer_list<PairingItem> items) {
  TLV8Buffer buffer(kMaxPairingMessage - std::min(kMaxPairingMessage, message.size()));
  for (const auto& [type, value] : items) {
    const auto* bytes = std::get_if<ByteView>(&value);
    AP_RETURN_IF_ERROR(bytes ? TLV8BufferAppend(buffer, type, *bytes)
                             : TLV8BufferAppendUInt64(buffer, type, std::get<uint64_t>(value)));
  }
  orvik::ByteWriter::Appending(message).Put(buffer.data.Contents());
  return kNoErr;
}

OSStatus AppendErrorReply(Bytes& message, OSStatus status, uint8_t state) {
  return AppendItems(message, {{kTLVType_Error, PairingErrorFromStatus(status)}, {kTLVType_State, state}});
}

Dictionary MakePeerRecord(std::string_view identifier, ByteView publicKey, uint64_t permissions) {
  return {{kPairingKey_Identifier, identifier},
          {kPairingKey_PublicKey, Value::Data(publicKey)},
          {kPairingKey_Permissions, permissions}};
}

OSStatus AppendPeerList(Bytes& message, const Array& peers) {
  for (const Value& peer : peers) {
    OSStatus status = kNoErr;
    const ByteView identifier = CFDictionaryGetOrCopyBytes(peer, kPairingKey_Identifier, &status);
    AP_RETURN_IF_ERROR(status);
    const ByteView key = CFDictionaryGetData(peer, kPairingKey_PublicKey, &status);
    AP_RETURN_IF_ERROR(status);
    const uint64_t permissions = CFDictionaryGetInt64(peer, kPairingKey_Permissions);
    if (&peer != &peers.front()) AP_RETURN_IF_ERROR(AppendItems(message, {{kTLVType_Separator, ByteView()}}));
    AP_RETURN_IF_ERROR(AppendItems(
        message,
        {{kTLVType_Identifier, identifier}, {kTLVType_PublicKey, key}, {kTLVType_Permissions, permissions}}));
  }
  return kNoErr;
}

OSStatus ParsePeerList(ByteView message, Array& peers) {
  Dictionary record;
  const auto close = [&] {
    if (!record.empty()) peers.emplace_back(std::exchange(record, {}));
  };
  OSStatus status = kNoErr;
  for (TLV8Item item; status == kNoErr && TLV8GetNext(message, item) == kNoErr;) {
    if (item.type == kTLVType_Identifier) record.Set(kPairingKey_Identifier, AsText(item.value));
    if (item.type == kTLVType_PublicKey) record.Set(kPairingKey_PublicKey, Value::Data(item.value));
    if (item.type == kTLVType_Permissions)
      record.Set(kPairingKey_Permissions, TLVParseUInt64(item.value, &status));
    if (item.type == kTLVType_Separator) close();
  }
  close();
  return status;
}

OSStatus ReadByte(ByteView message, PairingItemType type, uint8_t& value) {
  ByteView item;
  AP_RETURN_IF_ERROR(TLV8Get(message, type, item));
  if (item.size() != 1) return kSizeErr;
  value = item[0];
  return kNoErr;
}

OSStatus ReadInteger(ByteView message, PairingItemType type, uint64_t& value) {
  OSStatus status = kNoErr;
  value = TLV8GetUInt64(message, type, &status);
  return status;
}

OSStatus ReadAtLeast(ByteView message, PairingItemType type, size_t minLength, Bytes& value) {
  AP_RETURN_IF_ERROR(TLV8CopyCoalesced(message, type, value));
  return value.size() < minLength ? kSizeErr : kNoErr;
}

OSStatus ReadIdentifier(ByteView message, std::string& identifier) {
  Bytes bytes;
  AP_RETURN_IF_ERROR(ReadAtLeast(message, kTLVType_Identifier, 1, bytes));
  identifier = AsText(bytes);
  return kNoErr;
}

OSStatus ReadExactly(ByteView message, PairingItemType type, MutableByteView value) {
  return TLV8GetBytes(message, type, value.size(), value);
}

OSStatus ReadOptionalDictionary(ByteView message, PairingItemType type,
                                std::optional<Dictionary>& dictionary) {
  Bytes encoded;
  if (TLV8CopyCoalesced(message, type, encoded) != kNoErr) return kNoErr;
  OSStatus status = kNoErr;
  const auto value = OPACKDecodeBytes(encoded, 0, &status);
  AP_RETURN_IF_ERROR(status);
  dictionary = DictionaryView(value).Copy();
  return dictionary ? kNoErr : kTypeErr;
}

OSStatus AppendEncrypted(Bytes& message, const SecretKey& key, const PairingNonce& nonce,
                         ByteView plaintext) {
  Bytes sealed(plaintext.size() + kPairingTagSize);
  AP_RETURN_IF_ERROR(ChaCha20Poly1305(key).Seal(NonceOf(nonce), {}, plaintext, sealed,
                                                MutableByteView(sealed).last<kPairingTagSize>()));
  return AppendItems(message, {{kTLVType_EncryptedData, sealed}});
}

OSStatus ReadEncrypted(ByteView message, const SecretKey& key, const PairingNonce& nonce, size_t minPlaintext,
                       Bytes& plaintext) {
  Bytes item;
  AP_RETURN_IF_ERROR(ReadAtLeast(message, kTLVType_EncryptedData, minPlaintext + kPairingTagSize, item));
  const ByteView sealed = item;
  plaintext.resize(sealed.size() - kPairingTagSize);
  return ChaCha20Poly1305(key).Open(NonceOf(nonce), {}, sealed.first(plaintext.size()),
                                    sealed.last<kPairingTagSize>(), plaintext);
}

Bytes SignedMaterial(ByteView prefix, std::string_view identifier, const PublicKey& key) {
  Bytes material = ToBytes(prefix);
  auto out = orvik::ByteWriter::Appending(material);
  out.Put(identifier);
  out.Put(key);
  return material;
}

SecretKey DeriveKey(ByteView secret, std::string_view salt, std::string_view info) {
  SecretKey key;
  HKDF_SHA512(secret, AsBytes(salt), AsBytes(info), key);
  return key;
}

}  // namespace airplay
