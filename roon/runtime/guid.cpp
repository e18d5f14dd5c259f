#include "roon/runtime/guid.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "utility/bytes.h"
#include "utility/text.h"

namespace orvik::roon {
namespace {

constexpr size_t kCompactLength = 32;
constexpr std::array<size_t, 4> kDashPositions = {8, 13, 18, 23};
constexpr size_t kMacAddressSize = 6;
constexpr uint8_t kSerialPadding = 0xFF;

}  // namespace

RC__Guid RC__guid_init_random() {
  // Every datagram that discovery reads gets an id, so the source is opened once for each thread.
  thread_local std::random_device source;
  RC__GuidBytes bytes;
  for (size_t at = 0; at < bytes.size(); at += sizeof(uint32_t)) {
    const uint32_t word = source();
    std::memcpy(bytes.data() + at, &word, sizeof(word));
  }
  return RC__guid_init_bytes(bytes);
}

RC__Guid RC__guid_init_bytes(const RC__GuidBytes& bytes) {
  ByteReader reader(bytes);
  RC__Guid guid{reader.Little<uint32_t>(), reader.Little<uint16_t>(), reader.Little<uint16_t>()};
  reader.CopyTo(guid.data4);
  return guid;
}

RC__GuidBytes RC__guid_tobytes(const RC__Guid& guid) {
  RC__GuidBytes bytes{};
  ByteWriter writer(bytes);
  writer.Little<uint32_t>(guid.data1);
  writer.Little<uint16_t>(guid.data2);
  writer.Little<uint16_t>(guid.data3);
  writer.Put(guid.data4);
  return bytes;
}

std::optional<RC__Guid> RC__guid_init_string(std::string_view text) {
  std::string digits(text);
  if (text.size() == kCompactLength + kDashPositions.size()) {
    if (!std::ranges::all_of(kDashPositions, [&](size_t at) { return text[at] == '-'; })) return std::nullopt;
    std::erase(digits, '-');
  }
  if (digits.size() != kCompactLength) return std::nullopt;
  const auto bytes = FromHex(digits);
  if (!bytes) return std::nullopt;
  ByteReader reader(*bytes);
  RC__Guid guid{reader.Big<uint32_t>(), reader.Big<uint16_t>(), reader.Big<uint16_t>()};
  reader.CopyTo(guid.data4);
  return guid;
}

std::string RC__guid_tostring(const RC__Guid& guid) {
  std::string text = RC__guid_tostring_compact(guid);
  for (const size_t at : kDashPositions) text.insert(at, 1, '-');
  return text;
}

std::string RC__guid_tostring_compact(const RC__Guid& guid) {
  return StringPrintf("%08X%04X%04X", guid.data1, guid.data2, guid.data3) +
         ToHex(guid.data4, HexCase::kUpper);
}

RC__Guid RC__guid_init_serial_string(std::string_view serial) {
  RC__GuidBytes bytes{};
  if (const auto mac = FromHex(serial); mac && mac->size() == kMacAddressSize) {
    std::ranges::copy(*mac, bytes.begin());
  } else {
    bytes.fill(kSerialPadding);
    std::ranges::copy(AsBytes(serial.substr(0, bytes.size())), bytes.begin());
  }
  return RC__guid_init_bytes(bytes);
}

std::string RC__guid_serial_tostring(const RC__Guid& guid) {
  const RC__GuidBytes bytes = RC__guid_tobytes(guid);
  const ByteView view(bytes);
  if (std::ranges::all_of(view.subspan(kMacAddressSize), [](uint8_t byte) { return byte == 0; })) {
    return ToHex(view.first(kMacAddressSize), HexCase::kUpper);
  }
  return {bytes.begin(), std::ranges::find(bytes, kSerialPadding)};
}

}  // namespace orvik::roon
