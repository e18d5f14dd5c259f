/*
 * Encodes a value as OPACK by walking it depth first and passing each piece to a write function.
 * Encode either refers back to an equal value written earlier or picks the Write overload for the
 * content, and the overloads for containers call Encode again. The first error is kept in status_
 * and silences Put from then on, so the steps in between need not check it.
 */
#include <bit>
#include <unordered_map>

#include "airplay/support/base/sized_integer.h"
#include "airplay/support/value/opack.h"
#include "airplay/support/value/opack_format.h"

namespace airplay {
namespace {

using namespace opack;

// Writes nothing more after the first error.
class Encoder {
 public:
  Encoder(OPACKFlags flags, const OPACKWriteFunc& write) : flags_(flags), write_(write) {}

  OSStatus Encode(const Value& value) {
    if (!(flags_ & kOPACKFlags_NoReferences) && IsNumbered(value)) {
      // The size is taken before the insertion, so numbers start at 0. For an array holding "ab"
      // twice the output is D2, 42 61 62, A0: the second text is a reference to number 0.
      const auto [entry, isNew] = numbers_.try_emplace(value, numbers_.size());
      if (!isNew) {
        PutReference(entry->second);
        return status_;
      }
    }
    value.Visit([this](const auto& content) { Write(content); });
    return status_;
  }

 private:
  void Put(ByteView bytes) {
    // Empty pieces are not passed on, so the write function is not called for the content of an
    // empty string.
    if (status_ == kNoErr && !bytes.empty()) status_ = write_(bytes, flags_);
  }

  void PutTag(uint8_t tag, uint64_t field = 0, size_t width = 0) {
    std::array<uint8_t, 9> bytes{tag};
    orvik::StoreLittle<uint64_t>(&bytes[1], field);
    // The tag and the low `width` bytes of the field go out in one call. Little-endian order puts
    // those bytes first.
    Put(ByteView(bytes).first(1 + width));
  }

  void PutReference(size_t number) {
    if (number <= kMaxInline) return PutTag(kReference + number);
    // Rounds up to whole bytes, and 3 is allowed: number 300 needs 9 bits, so width is 2 and the
    // output is C2 2C 01.
    const size_t width = (std::bit_width(number) + 7) / 8;
    PutTag(kReference + kMaxInline + width, number, width);
  }

  void PutSized(Tag kind, ByteView bytes) {
    if (bytes.size() <= kMaxInline) {
      PutTag(kind + bytes.size());
    } else {
      const size_t width = UnsignedWidth(bytes.size());
      // The tag holds the logarithm of the width: 2 bytes for a string give 0x40 + 32 + 1 + 1 =
      // 0x62, which the decoder turns back into 1 << 1.
      PutTag(kind + kMaxInline + 1 + std::countr_zero(width), bytes.size(), width);
    }
    Put(bytes);
  }

  void Write(std::monostate) { PutTag(kNull); }
  void Write(bool flag) { PutTag(flag ? kTrue : kFalse); }
  void Write(Date date) { PutTag(kDate, std::bit_cast<uint64_t>(date.absoluteTime), sizeof(double)); }
  void Write(const std::string& text) { PutSized(kString, AsBytes(text)); }
  void Write(const Bytes& data) { PutSized(kData, data); }

  void Write(int64_t number) {
    if (IsSmallInteger(number)) return PutTag(kZero + number);
    // Widths 1, 2, 4 and 8 lead to tags 0x30 to 0x33. A negative number keeps its sign, since the
    // low bytes of its two's complement are written and the decoder reads them as signed.
    PutTag(kInt8 + std::countr_zero(SignedWidth(number)), number, SignedWidth(number));
  }

  void Write(Real real) {
    if (real.single)
      return PutTag(kFloat, std::bit_cast<uint32_t>(static_cast<float>(real.value)), sizeof(float));
    PutTag(kDouble, std::bit_cast<uint64_t>(real.value), sizeof(double));
  }

  void Write(const UUID& uuid) {
    PutTag(kUUID);
    Put(uuid);
  }

  void Write(const Array& array) {
    PutTag(kArray + std::min(array.size(), kOpenEnded));
    // The result of Encode can be ignored, as status_ remembers an error and is returned at the
    // end.
    for (const Value& element : array) Encode(element);
    // Exactly 15 elements need the terminator too, because 15 in the tag already means open-ended:
    // 14 give DE alone, 15 give DF and a terminator.
    if (array.size() >= kOpenEnded) PutTag(kTerminator);
  }

  void Write(const Dictionary& dictionary) {
    PutTag(kDictionary + std::min(dictionary.size(), kOpenEnded));
    for (const auto& [key, value] : dictionary) {
      Encode(key);
      Encode(value);
    }
    if (dictionary.size() >= kOpenEnded) PutTag(kTerminator);
  }

  const OPACKFlags flags_;
  // Only a reference is held, so the function must outlive the encoder.
  const OPACKWriteFunc& write_;
  std::unordered_map<Value, size_t, ValueHash> numbers_;
  OSStatus status_ = kNoErr;
};

}  // namespace

OSStatus OPACKEncodeObject(const Value& value, OPACKFlags flags, const OPACKWriteFunc& write) {
  return Encoder(flags, write).Encode(value);
}

Bytes OPACKEncoderCreateData(const Value& value, OPACKFlags flags) {
  Bytes encoded;
  // This function cannot fail, so the status of the encoding is not looked at.
  OPACKEncodeObject(value, flags, [&](ByteView bytes, OPACKFlags) {
    encoded.insert(encoded.end(), bytes.begin(), bytes.end());
    return kNoErr;
  });
  return encoded;
}

}  // namespace airplay
