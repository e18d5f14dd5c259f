#include <bit>

#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/binary_plist_format.h"
#include "airplay/support/value/strings.h"
#include "utility/glib_ptr.h"

namespace airplay {
namespace {

using namespace bplist;
using orvik::ByteReader;

// Containers inside one another. A cycle runs into this too.
constexpr int kMaxDepth = 32;

// Shared references are expanded, so the result is held to the input's size plus this much memory.
constexpr uint64_t kExpansionAllowance = 8 << 20;

// Keeps the low 64 bits of a 16-byte integer.
uint64_t ReadNumber(ByteReader& in, size_t width) {
  uint64_t number = 0;
  for (const uint8_t byte : in.Take(width)) number = number << 8 | byte;
  return number;
}

std::optional<uint64_t> ReadCount(ByteReader& in, uint8_t marker) {
  if ((marker & 0x0F) != kLongCount) return marker & 0x0F;
  const uint8_t next = in.U8();
  if (next < kInteger || next > kInteger + 3) return std::nullopt;
  return ReadNumber(in, size_t{1} << (next - kInteger));
}

std::optional<Value> FromUTF16(ByteView bytes) {
  std::string text;
  std::vector<gunichar2> run;
  // GLib stops at a NUL, so convert run by run.
  for (ByteReader in(bytes); !in.empty();) {
    run.push_back(in.Big<uint16_t>());
    if (run.back() != 0 && !in.empty()) continue;
    const auto converted = orvik::Adopt(g_utf16_to_utf8(run.data(), run.size(), nullptr, nullptr, nullptr));
    if (!converted) return std::nullopt;
    text += converted.get();
    if (run.back() == 0) text += '\0';
    run.clear();
  }
  return text;
}

// Follows references from object to object.
class Reader {
 public:
  Reader(ByteView objects, ByteView offsets, size_t offsetWidth, size_t referenceWidth)
      : objects_(objects),
        offsets_(offsets),
        offsetWidth_(offsetWidth),
        referenceWidth_(referenceWidth),
        budget_(objects.size() + kExpansionAllowance) {}

  std::optional<Value> ReadObject(uint64_t index, int depth) {
    if (index >= offsets_.size() / offsetWidth_ || !Spend(sizeof(Value))) return std::nullopt;
    ByteReader entry(offsets_.subspan(index * offsetWidth_));
    const uint64_t offset = ReadNumber(entry, offsetWidth_);
    if (offset < kMagic.size() || offset >= objects_.size()) return std::nullopt;

    ByteReader in(objects_.subspan(offset));
    const uint8_t marker = in.U8();
    auto value = marker < kData ? ReadScalar(in, marker) : ReadCounted(in, marker, depth);
    if (!in.ok()) return std::nullopt;
    return value;
  }

 private:
  bool Spend(uint64_t bytes) {
    if (bytes > budget_) return false;
    budget_ -= bytes;
    return true;
  }

  static std::optional<Value> ReadScalar(ByteReader& in, uint8_t marker) {
    if (marker >= kInteger && marker <= kInteger + 4) return ReadNumber(in, size_t{1} << (marker - kInteger));
    switch (marker) {
      case kNull:
        return Value();
      case kFalse:
        return false;
      case kTrue:
        return true;
      case kFloat:
        return std::bit_cast<float>(in.Big<uint32_t>());
      case kDouble:
        return std::bit_cast<double>(in.Big<uint64_t>());
      case kDate:
        return Date{std::bit_cast<double>(in.Big<uint64_t>())};
      case kUUID: {
        UUID uuid{};
        in.CopyTo(uuid);
        return Value::FromUUID(uuid);
      }
      default:
        return std::nullopt;
    }
  }

  std::optional<Value> ReadCounted(ByteReader& in, uint8_t marker, int depth) {
    const auto count = ReadCount(in, marker);
    if (!count || *count > in.remaining() || !Spend(*count)) return std::nullopt;
    switch (marker & 0xF0) {
      case kData:
        return Value::Data(in.Take(*count));
      case kASCIIString:
        return CFStringCreateWithBytes(AsText(in.Take(*count)));
      case kUTF16String:
        return FromUTF16(in.Take(*count * 2));
      case kArray:
        return ReadList(in, *count, depth);
      case kDictionary:
        return ReadDictionary(in, *count, depth);
      default:
        return std::nullopt;
    }
  }

  std::optional<Array> ReadList(ByteReader& in, uint64_t count, int depth) {
    if (depth >= kMaxDepth) return std::nullopt;
    Array elements;
    while (elements.size() < count) {
      const uint64_t index = ReadNumber(in, referenceWidth_);
      auto element = in.ok() ? ReadObject(index, depth + 1) : std::nullopt;
      if (!element) return std::nullopt;
      elements.push_back(std::move(*element));
    }
    return elements;
  }

  std::optional<Value> ReadDictionary(ByteReader& in, size_t count, int depth) {
    auto keysThenValues = ReadList(in, uint64_t{2} * count, depth);
    if (!keysThenValues) return std::nullopt;
    std::vector<DictionaryEntry> entries;
    for (size_t i = 0; i < count; ++i)
      entries.push_back({std::move((*keysThenValues)[i]), std::move((*keysThenValues)[count + i])});
    return Dictionary::FromEntries(std::move(entries));
  }

  const ByteView objects_;  // From the start of the file, as the offsets count.
  const ByteView offsets_;
  const size_t offsetWidth_;
  const size_t referenceWidth_;
  uint64_t budget_;
};

}  // namespace

std::optional<Value> DecodeBinaryPlist(ByteView bytes) {
  if (bytes.size() < kMagic.size() + kTrailerSize || !AsText(bytes).starts_with(kMagic)) return std::nullopt;
  ByteReader trailer(bytes.last(kTrailerSize - kTrailerPadding));
  const size_t offsetWidth = trailer.U8();
  const size_t referenceWidth = trailer.U8();
  const auto objectCount = trailer.Big<uint64_t>();
  const auto topObject = trailer.Big<uint64_t>();
  const auto tableOffset = trailer.Big<uint64_t>();
  if (offsetWidth < 1 || offsetWidth > 8 || referenceWidth < 1 || referenceWidth > 8) return std::nullopt;
  if (objectCount > bytes.size()) return std::nullopt;

  ByteReader file(bytes.first(bytes.size() - kTrailerSize));
  const ByteView objects = file.Take(tableOffset);
  const ByteView offsets = file.Take(objectCount * offsetWidth);
  if (!file.ok()) return std::nullopt;
  return Reader(objects, offsets, offsetWidth, referenceWidth).ReadObject(topObject, 0);
}

}  // namespace airplay
