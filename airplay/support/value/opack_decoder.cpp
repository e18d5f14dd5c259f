/*
 * Decodes one OPACK value from bytes by recursive descent. Decode reads a tag and passes it to the
 * reader for its kind, and ReadContainer calls Decode again for what is inside. All of them share
 * one input reader, whose failure Decode checks after each value, and one list of numbered values
 * to which references point. That list must grow in the same order as the encoder's numbering, or
 * references would yield the wrong values.
 */
#include <bit>

#include "airplay/support/base/status_or.h"
#include "airplay/support/value/opack.h"
#include "airplay/support/value/opack_format.h"
#include "airplay/support/value/strings.h"

namespace airplay {
namespace {

using namespace opack;

// Bounds the recursion and so the stack. The outermost container has depth 0, so 32 nested
// containers pass and a 33rd gives kOverrunErr.
constexpr int kMaxDepth = 32;

// References are copied, so a few bytes could otherwise stand for any amount of memory.
constexpr size_t kMaxReferencedBytes = 8 << 20;

// Covers lengths held in the tag and the four tags with a field: for kString that is 0x40 to 0x60,
// then 0x61 to 0x64.
bool IsSized(uint8_t tag, Tag kind) { return tag >= kind && tag <= kind + kMaxInline + 4; }

// Reads one value and everything inside it.
class Decoder {
 public:
  Decoder(ByteView bytes, OPACKFlags flags)
      : in_(bytes), useReferences_(!(flags & kOPACKFlags_NoReferences)) {}

  OSStatus Decode(Value& value, int depth) {
    const uint8_t tag = in_.U8();
    const bool isReference = IsSized(tag, kReference);
    const OSStatus status = isReference ? ReadReference(tag, value) : ReadValue(tag, value, depth);
    // Running out of input takes precedence over the reader's own status, which may only be a
    // consequence of it.
    AP_RETURN_IF_ERROR(in_.ok() ? status : kUnderrunErr);
    // A reference gets no number of its own, as the encoder gives it none either. Dictionary keys
    // also pass through here and are numbered before their values.
    if (useReferences_ && !isReference && IsNumbered(value)) numbered_.push_back(value);
    return kNoErr;
  }

 private:
  uint64_t ReadField(size_t width) {
    // The zeros fill the high bytes of a narrow field: with width 2, the bytes 2C 01 give 300.
    std::array<uint8_t, 8> bytes{};
    in_.CopyTo(MutableByteView(bytes).first(width));
    return orvik::LoadLittle<uint64_t>(bytes.data());
  }

  // Looks before it takes, so a byte that is not the terminator stays for the next read. At the
  // end of the input it answers false, and the read that follows reports the underrun.
  bool TakeTerminator() { return !in_.empty() && in_.rest()[0] == kTerminator && in_.U8() == kTerminator; }

  OSStatus ReadValue(uint8_t tag, Value& value, int depth) {
    if (IsSized(tag, kString) || tag == kTerminatedString) return ReadString(tag, value);
    if (IsSized(tag, kData) || tag == kChunkedData) return ReadData(tag, value);
    if ((tag & 0xF0) == kArray || (tag & 0xF0) == kDictionary) return ReadContainer(tag, value, depth);
    // Relies on the sized strings having been handled above: what is left between kString and
    // kTerminatedString has no meaning here.
    if (tag == kInt128 || (tag > kString && tag < kTerminatedString)) return kInternalErr;
    // Containers and chunked data take their own terminators, so one that arrives here stands
    // where a value must be, for example after a dictionary key.
    if (tag == kTerminator) return kMalformedErr;
    auto scalar = ReadScalar(tag);
    if (!scalar) return kUnsupportedErr;
    value = std::move(*scalar);
    return kNoErr;
  }

  std::optional<Value> ReadScalar(uint8_t tag) {
    // Tag 0x07 is -1, 0x08 is 0 and 0x2F is 39.
    if (IsSmallInteger(tag - kZero)) return tag - kZero;
    switch (tag) {
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kNull:
        return Value();
      case kInt8:
        return in_.Little<int8_t>();
      case kInt8 + 1:
        return in_.Little<int16_t>();
      case kInt8 + 2:
        return in_.Little<int32_t>();
      case kInt64:
        return in_.Little<int64_t>();
      case kFloat:
        return std::bit_cast<float>(in_.Little<uint32_t>());
      case kDouble:
        return std::bit_cast<double>(in_.Little<uint64_t>());
      case kDate:
        return Date{std::bit_cast<double>(in_.Little<uint64_t>())};
      case kUUID: {
        UUID uuid{};
        in_.CopyTo(uuid);
        return Value::FromUUID(uuid);
      }
      default:
        return std::nullopt;
    }
  }

  OSStatus ReadSized(size_t code, ByteView& bytes) {
    // Codes 33 to 36 announce a field of 1, 2, 4 or 8 bytes: tag 0x62 is code 34 of kString, so 1
    // << 1 = 2 bytes hold the length.
    const uint64_t length = code <= kMaxInline ? code : ReadField(size_t{1} << (code - kMaxInline - 1));
    if (length > INT32_MAX) return kSizeErr;
    bytes = in_.Take(length);
    return kNoErr;
  }

  OSStatus ReadString(uint8_t tag, Value& value) {
    ByteView bytes;
    if (tag == kTerminatedString) {
      // Without a zero byte find gives npos, a length that no input can satisfy.
      bytes = in_.Take(AsText(in_.rest()).find('\0'));
      in_.Skip(1);
    } else {
      AP_RETURN_IF_ERROR(ReadSized(tag - kString, bytes));
    }
    auto string = CFStringCreateWithBytes(AsText(bytes));
    if (!string) return kNoMemoryErr;
    value = std::move(*string);
    return kNoErr;
  }

  OSStatus ReadData(uint8_t tag, Value& value) {
    const bool chunked = tag == kChunkedData;
    Bytes data;
    // Plain data makes one pass with the tag already read. Chunked data reads a new tag for each
    // chunk until the terminator, and may have no chunks at all. A chunk must itself be sized
    // data, so chunked data cannot nest.
    for (bool more = !chunked || !TakeTerminator(); more; more = chunked && !TakeTerminator()) {
      if (chunked) tag = in_.U8();
      if (!IsSized(tag, kData)) return kMalformedErr;
      ByteView chunk;
      AP_RETURN_IF_ERROR(ReadSized(tag - kData, chunk));
      data.insert(data.end(), chunk.begin(), chunk.end());
    }
    value = std::move(data);
    return kNoErr;
  }

  OSStatus ReadReference(uint8_t tag, Value& value) {
    const size_t code = tag - kReference;
    // Unlike a length, the field here is 1, 2, 3 or 4 bytes wide: tag 0xC3 is code 35 and has 3
    // bytes.
    const uint64_t number = code <= kMaxInline ? code : ReadField(code - kMaxInline);
    if (!useReferences_) return kUnsupportedDataErr;
    // Only values already read have a number, so a reference cannot point forward.
    if (number >= numbered_.size()) return kIDErr;
    value = numbered_[number];
    // The sum runs over the whole input, not per reference. Only strings and data are counted, as
    // the other numbered kinds have a fixed size.
    if (const auto* text = value.As<std::string>()) referencedBytes_ += text->size();
    if (const auto* data = value.As<Bytes>()) referencedBytes_ += data->size();
    return referencedBytes_ > kMaxReferencedBytes ? kOverrunErr : kNoErr;
  }

  OSStatus ReadContainer(uint8_t tag, Value& value, int depth) {
    if (depth >= kMaxDepth) return kOverrunErr;
    const size_t count = tag & 0x0F;
    const bool isArray = (tag & 0xF0) == kArray;
    Array elements;
    std::vector<DictionaryEntry> entries;
    for (size_t i = 0; count == kOpenEnded ? !TakeTerminator() : i < count; ++i) {
      // The reference into the vector stays valid during the call, because nested containers fill
      // vectors of their own.
      AP_RETURN_IF_ERROR(Decode(isArray ? elements.emplace_back() : entries.emplace_back().key, depth + 1));
      if (!isArray) AP_RETURN_IF_ERROR(Decode(entries.back().value, depth + 1));
    }
    value = isArray ? Value(std::move(elements)) : Value(Dictionary::FromEntries(std::move(entries)));
    return kNoErr;
  }

  orvik::ByteReader in_;
  const bool useReferences_;
  // The position in this array is the number that a reference gives, starting at 0.
  Array numbered_;
  size_t referencedBytes_ = 0;
};

}  // namespace

std::optional<Value> OPACKDecodeBytes(ByteView bytes, OPACKFlags flags, OSStatus* err) {
  Value value;
  if (const OSStatus status = Decoder(bytes, flags).Decode(value, 0))
    return WithStatus(err, status, std::nullopt);
  return WithStatus(err, kNoErr, std::move(value));
}

}  // namespace airplay
