#pragma once

#include <variant>

#include "airplay/support/pairing/pairing_types.h"
#include "airplay/support/pairing/tlv8.h"

namespace airplay {

// The items of pairing messages, and what all the protocols do with them.

constexpr size_t kMaxPairingMessage = 16000;

enum PairingItemType : uint8_t {
  kTLVType_Method = 0,
  kTLVType_Identifier = 1,
  kTLVType_Salt = 2,
  kTLVType_PublicKey = 3,
  kTLVType_Proof = 4,
  kTLVType_EncryptedData = 5,
  kTLVType_State = 6,
  kTLVType_Error = 7,
  kTLVType_RetryDelay = 8,
  kTLVType_Signature = 10,
  kTLVType_Permissions = 11,
  kTLVType_FragmentData = 12,
  kTLVType_FragmentLast = 13,
  kTLVType_SessionID = 14,
  kTLVType_ExtraData = 16,
  kTLVType_Info = 17,
  kTLVType_ACL = 18,
  kTLVType_Flags = 19,
  kTLVType_Separator = 255,
};

enum PairingMethod : uint8_t {
  kTLVMethod_PairSetup = 0,
  kTLVMethod_PairSetupWithAuth = 1,
  kTLVMethod_AddPairing = 3,
  kTLVMethod_RemovePairing = 4,
  kTLVMethod_ListPairings = 5,
  kTLVMethod_PairResume = 6,
};

// Between statuses and the codes of the error item.
uint8_t PairingErrorFromStatus(OSStatus status);
OSStatus PairingStatusFromError(uint8_t code);

// An item to write: bytes, or an integer in its smallest width.
struct PairingItem {
  PairingItemType type;
  std::variant<ByteView, uint64_t> value;
};

// Appends the items; kSizeErr beyond kMaxPairingMessage.
OSStatus AppendItems(Bytes& message, std::initializer_list<PairingItem> items);
OSStatus AppendErrorReply(Bytes& message, OSStatus status, uint8_t state);

// Peer records as identifier, key and permissions, with separators between them.
OSStatus AppendPeerList(Bytes& message, const Array& peers);
OSStatus ParsePeerList(ByteView message, Array& peers);
Dictionary MakePeerRecord(std::string_view identifier, ByteView publicKey, uint64_t permissions);

// The readers give the look-up's status for a missing item, and kSizeErr for a wrong length.
OSStatus ReadByte(ByteView message, PairingItemType type, uint8_t& value);
OSStatus ReadInteger(ByteView message, PairingItemType type, uint64_t& value);
OSStatus ReadAtLeast(ByteView message, PairingItemType type, size_t minLength, Bytes& value);
OSStatus ReadIdentifier(ByteView message, std::string& identifier);

// For keys and signatures; a wrong length is TLV8GetBytes's error.
OSStatus ReadExactly(ByteView message, PairingItemType type, MutableByteView value);

// An OPACK dictionary. A missing item leaves `dictionary` alone.
OSStatus ReadOptionalDictionary(ByteView message, PairingItemType type,
                                std::optional<Dictionary>& dictionary);

// The encrypted item: ciphertext and tag, under the message's 8-character name as nonce.
constexpr size_t kPairingTagSize = 16;
using PairingNonce = char[9];
OSStatus AppendEncrypted(Bytes& message, const SecretKey& key, const PairingNonce& nonce, ByteView plaintext);
OSStatus ReadEncrypted(ByteView message, const SecretKey& key, const PairingNonce& nonce, size_t minPlaintext,
                       Bytes& plaintext);

// What a signature covers: 32 bytes, an identifier and a key.
Bytes SignedMaterial(ByteView prefix, std::string_view identifier, const PublicKey& key);

SecretKey DeriveKey(ByteView secret, std::string_view salt, std::string_view info);

}  // namespace airplay
