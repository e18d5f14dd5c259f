#include "airplay/receiver/wire/dmap.h"

#include "utility/bytes.h"
#include "utility/utf8.h"

namespace airplay {
namespace {

Value Number(uint64_t value) { return value; }
Value Flag(uint64_t value) { return value == 1; }
Value SecondsFromMilliseconds(uint64_t value) { return static_cast<double>(value) / 1000; }

Value RateFromPlayStatus(uint64_t status) {
  enum : uint64_t { kPaused = 2, kStopped = 3, kFastForward = 4, kRewind = 5 };
  if (status == kPaused || status == kStopped) return 0.0;
  if (status == kFastForward) return 2.0;
  return status == kRewind ? -1.0 : 1.0;
}

struct TextItem {
  uint32_t tag;
  const char* key;
};

constexpr TextItem kTextItems[] = {
    {FourCharCode("asal"), "album"}, {FourCharCode("asar"), "artist"}, {FourCharCode("ascp"), "composer"},
    {FourCharCode("asgn"), "genre"}, {FourCharCode("minm"), "title"},
};

struct NumberItem {
  uint32_t tag;
  size_t size;
  const char* key;
  Value (*convert)(uint64_t);
};

// The identifiers, best first. Only the best that is present is passed on, as "uniqueID".
constexpr const char* kIdentifierKeys[] = {"persistentID", "itemID", "albumID"};

constexpr NumberItem kNumberItems[] = {
    {FourCharCode("ascr"), 1, "explicit", Flag},
    {FourCharCode("asdk"), 1, "isStream", Flag},
    {FourCharCode("asdc"), 2, "totalDiscs", Number},
    {FourCharCode("asdn"), 2, "discNumber", Number},
    {FourCharCode("astc"), 2, "totalTracks", Number},
    {FourCharCode("astn"), 2, "trackNumber", Number},
    {FourCharCode("astm"), 4, "duration", SecondsFromMilliseconds},
    {FourCharCode("caps"), 1, "rate", RateFromPlayStatus},
    {FourCharCode("mper"), 8, "persistentID", Number},
    {FourCharCode("miid"), 4, "itemID", Number},
    {FourCharCode("asai"), 4, "albumID", Number},
    {FourCharCode("asai"), 8, "albumID", Number},
};

void ApplyItem(uint32_t tag, ByteView value, Dictionary& metadata) {
  for (const TextItem& item : kTextItems) {
    if (item.tag == tag) metadata.Set(item.key, orvik::RepairUtf8(AsText(value)));
  }
  for (const NumberItem& item : kNumberItems) {
    if (item.tag != tag || item.size != value.size()) continue;
    uint64_t number = 0;
    for (const uint8_t byte : value) number = number << 8 | byte;
    metadata.Set(item.key, item.convert(number));
  }
}

Value TakeUniqueID(Dictionary& metadata) {
  std::optional<Value> best;
  for (const char* key : kIdentifierKeys) {
    if (const Value* identifier = metadata.Find(key); identifier && !best) best = *identifier;
    metadata.Remove(key);
  }
  if (best) return *best;

  uint64_t hash = 0;
  for (const char* key : {"album", "artist", "title", "trackNumber"}) {
    if (const Value* value = metadata.Find(key)) hash ^= value->Hash();
  }
  return hash;
}

}  // namespace

std::optional<Dictionary> ParseDMAPMetadata(ByteView body) {
  orvik::ByteReader container(body);
  const auto containerTag = container.Big<uint32_t>();
  orvik::ByteReader items(container.Take(container.Big<uint32_t>()));
  if (!container.ok() || containerTag != FourCharCode("mlit")) return std::nullopt;

  Dictionary metadata;
  while (!items.empty()) {
    const auto tag = items.Big<uint32_t>();
    const ByteView value = items.Take(items.Big<uint32_t>());
    if (items.ok()) ApplyItem(tag, value, metadata);
  }
  Value uniqueID = TakeUniqueID(metadata);
  metadata.Set("uniqueID", std::move(uniqueID));
  return metadata;
}

}  // namespace airplay
