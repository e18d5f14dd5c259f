#include "airplay/support/text/uuid_text.h"

#include <algorithm>

#include "airplay/support/text/cursor.h"
#include "airplay/support/text/printf.h"

namespace airplay {
namespace {

constexpr size_t kFieldSizes[] = {4, 2, 2, 2, 6};
constexpr size_t kFirstFieldSize = kFieldSizes[0];

void SwapFields(UUID& uuid) {
  std::reverse(&uuid[0], &uuid[4]);
  std::reverse(&uuid[4], &uuid[6]);
  std::reverse(&uuid[6], &uuid[8]);
}

std::optional<UUID> ParseFullForm(std::string_view text) {
  UUID uuid{};
  orvik::ByteWriter out(uuid);
  for (const size_t size : kFieldSizes) {
    if (out.size() > 0 && !TakeChar(text, '-')) return std::nullopt;
    const auto field = orvik::FromHex(TakeCount(text, 2 * size));
    if (!field || field->size() != size) return std::nullopt;
    out.Put(*field);
  }
  return uuid;
}

}  // namespace

std::string UUIDtoCStringFlags(ByteView bytes, const UUID* base, uint32_t flags, OSStatus* err) {
  const bool littleEndian = flags & kUUIDFlag_LittleEndian;
  const size_t size = bytes.size();
  UUID uuid{};
  SetStatus(err, kNoErr);
  if (size == uuid.size()) {
    std::ranges::copy(bytes, uuid.begin());
  } else if (base && (size == 1 || size == 2 || size == 4)) {
    // A short form is always given with its most significant byte first.
    uuid = *base;
    if (littleEndian) {
      std::ranges::reverse_copy(bytes, uuid.begin());
    } else {
      std::ranges::copy(bytes, uuid.begin() + kFirstFieldSize - size);
    }
  } else {
    SetStatus(err, kSizeErr);
    base = nullptr;
  }

  const bool shortForm =
      base && (flags & kUUIDFlag_ShortForm) &&
      std::equal(uuid.begin() + kFirstFieldSize, uuid.end(), base->begin() + kFirstFieldSize);
  if (littleEndian) SwapFields(uuid);
  orvik::ByteReader in(uuid);
  if (shortForm) return StringF("%x", in.Big<uint32_t>());
  std::string text;
  for (const size_t fieldSize : kFieldSizes)
    text += (text.empty() ? "" : "-") + orvik::ToHex(in.Take(fieldSize));
  return text;
}

std::string UUIDtoCStringEx(ByteView bytes, bool littleEndian, const UUID* base) {
  return UUIDtoCStringFlags(bytes, base, littleEndian ? kUUIDFlag_LittleEndian : 0);
}

std::string UUIDtoCString(const UUID& uuid, bool littleEndian) {
  return UUIDtoCStringEx(uuid, littleEndian, nullptr);
}

OSStatus StringToUUIDEx(std::string_view text, bool littleEndian, const UUID* base, UUID& uuid) {
  if (const auto full = ParseFullForm(text)) {
    uuid = *full;
    if (littleEndian) SwapFields(uuid);
    return kNoErr;
  }
  TakeRadixPrefix(text, 'x');
  const auto number = TakeNumber(text, 16);
  if (!base || !number || *number > UINT32_MAX || !text.empty()) return kMalformedErr;
  uuid = *base;
  (littleEndian ? orvik::StoreLittle<uint32_t> : orvik::StoreBig<uint32_t>)(uuid.data(), *number);
  return kNoErr;
}

OSStatus StringToUUID(std::string_view text, bool littleEndian, UUID& uuid) {
  return StringToUUIDEx(text, littleEndian, nullptr, uuid);
}

OSStatus NormalizeUUIDString(std::string_view text, const UUID* base, uint32_t flags,
                             std::string& normalized) {
  UUID uuid{};
  AP_RETURN_IF_ERROR(StringToUUIDEx(text, flags & kUUIDFlag_LittleEndian, base, uuid));
  normalized = UUIDtoCStringFlags(uuid, base, flags);
  return kNoErr;
}

}  // namespace airplay
