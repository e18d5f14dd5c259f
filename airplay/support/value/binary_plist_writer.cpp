#include <algorithm>
#include <bit>

#include "airplay/support/base/sized_integer.h"
#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/binary_plist_format.h"
#include "utility/glib_ptr.h"
#include "utility/utf8.h"

namespace airplay {
namespace {

using namespace bplist;

// Numbers the objects breadth first, so that the children of a container have consecutive numbers.
class Writer {
 public:
  Bytes Encode(const Value& top) {
    ListObjects(top);
    referenceWidth_ = UnsignedWidth(objects_.size());
    out_.Put(kMagic);
    std::vector<size_t> offsets;
    for (const Value* object : objects_) {
      offsets.push_back(bytes_.size());
      object->Visit([this](const auto& content) { Write(content); });
    }

    const size_t tableOffset = bytes_.size();
    for (const size_t offset : offsets) WriteNumber(offset, UnsignedWidth(tableOffset));
    out_.Zeros(kTrailerPadding);
    out_.U8(UnsignedWidth(tableOffset));
    out_.U8(referenceWidth_);
    out_.Big<uint64_t>(objects_.size());
    out_.Big<uint64_t>(0);
    out_.Big<uint64_t>(tableOffset);
    return std::move(bytes_);
  }

 private:
  void ListObjects(const Value& top) {
    objects_.push_back(&top);
    for (size_t i = 0; i < objects_.size(); ++i) {
      if (const auto* array = objects_[i]->As<Array>()) {
        for (const Value& element : *array) objects_.push_back(&element);
      } else if (const auto* dictionary = objects_[i]->As<Dictionary>()) {
        for (const auto& entry : *dictionary) objects_.push_back(&entry.key);
        for (const auto& entry : *dictionary) objects_.push_back(&entry.value);
      }
    }
  }

  void WriteNumber(uint64_t number, size_t width) {
    while (width-- > 0) out_.U8(number >> 8 * width);
  }

  void WriteMarker(Marker kind, size_t count) {
    out_.U8(kind | std::min<size_t>(count, kLongCount));
    if (count >= kLongCount) Write(static_cast<int64_t>(count));
  }

  void WriteReferences(size_t count) {
    while (count-- > 0) WriteNumber(nextChild_++, referenceWidth_);
  }

  void Write(std::monostate) { out_.U8(kNull); }
  void Write(bool flag) { out_.U8(flag ? kTrue : kFalse); }

  // Only the 8-byte form is signed.
  void Write(int64_t number) {
    const size_t width = UnsignedWidth(number);
    out_.U8(kInteger + std::countr_zero(width));
    WriteNumber(number, width);
  }

  void Write(Real real) {
    out_.U8(real.single ? kFloat : kDouble);
    if (real.single) return out_.Big<uint32_t>(std::bit_cast<uint32_t>(static_cast<float>(real.value)));
    out_.Big<uint64_t>(std::bit_cast<uint64_t>(real.value));
  }

  void Write(Date date) {
    out_.U8(kDate);
    out_.Big<uint64_t>(std::bit_cast<uint64_t>(date.absoluteTime));
  }

  void Write(const UUID& uuid) {
    out_.U8(kUUID);
    out_.Put(uuid);
  }

  void Write(const Bytes& data) {
    WriteMarker(kData, data.size());
    out_.Put(data);
  }

  void Write(const std::string& text) {
    if (std::ranges::all_of(AsBytes(text), [](uint8_t byte) { return byte < 0x80; })) {
      WriteMarker(kASCIIString, text.size());
      return out_.Put(text);
    }
    glong count = 0;
    const std::unique_ptr<gunichar2[], decltype(&g_free)> units(
        g_utf8_to_utf16(orvik::RepairUtf8(text).c_str(), -1, nullptr, &count, nullptr), g_free);
    WriteMarker(kUTF16String, count);
    for (glong i = 0; i < count; ++i) out_.Big<uint16_t>(units[i]);
  }

  void Write(const Array& array) {
    WriteMarker(kArray, array.size());
    WriteReferences(array.size());
  }

  void Write(const Dictionary& dictionary) {
    WriteMarker(kDictionary, dictionary.size());
    WriteReferences(2 * dictionary.size());
  }

  std::vector<const Value*> objects_;
  size_t referenceWidth_ = 1;
  size_t nextChild_ = 1;
  Bytes bytes_;
  orvik::ByteWriter out_ = orvik::ByteWriter::Appending(bytes_);
};

}  // namespace

Bytes EncodeBinaryPlist(const Value& value) { return Writer().Encode(value); }

}  // namespace airplay
