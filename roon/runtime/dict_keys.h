#pragma once

// The kinds of key that an RC__Dict can have. Hash 1 is djb2 and hash 2 is sdbm.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "roon/runtime/guid.h"
#include "utility/bytes.h"
#include "utility/text.h"

namespace orvik::roon {

inline uint32_t RC__dict_hash_bytes(ByteView bytes, int which) {
  const uint32_t multiplier = which == 1 ? 33 : 65599;
  uint32_t hash = which == 1 ? 5381 : 0;
  for (const uint8_t byte : bytes) hash = hash * multiplier + byte;
  return hash;
}

inline uint32_t RC__dict_str_hash(const std::string& key, int which) {
  return RC__dict_hash_bytes(AsBytes(key), which);
}

inline uint32_t RC__dict_strcase_hash(std::string key, int which) {
  std::ranges::transform(key, key.begin(), AsciiLower);
  return RC__dict_str_hash(key, which);
}

inline uint32_t RC__dict_guid_hash(const RC__Guid& key, int which) {
  return RC__dict_hash_bytes(RC__guid_tobytes(key), which);
}

inline uint32_t RC__dict_direct_hash(uint32_t key, int which) {
  std::array<uint8_t, sizeof(key)> bytes;
  StoreLittle<uint32_t>(bytes.data(), key);
  return RC__dict_hash_bytes(bytes, which);
}

inline bool RC__dict_str_equal(const std::string& a, const std::string& b) { return a == b; }
inline bool RC__dict_strcase_equal(const std::string& a, const std::string& b) {
  return EqualsIgnoringCase(a, b);
}
inline bool RC__dict_guid_equal(const RC__Guid& a, const RC__Guid& b) { return a == b; }
inline bool RC__dict_direct_equal(uint32_t a, uint32_t b) { return a == b; }

template <typename KeyType, auto Hash, auto Equal>
struct RC__DictKeys {
  using Key = KeyType;
  static constexpr auto hash = Hash;
  static constexpr auto equal = Equal;
};

using RC__StringKeys = RC__DictKeys<std::string, RC__dict_str_hash, RC__dict_str_equal>;
using RC__CaseInsensitiveKeys = RC__DictKeys<std::string, RC__dict_strcase_hash, RC__dict_strcase_equal>;
using RC__GuidKeys = RC__DictKeys<RC__Guid, RC__dict_guid_hash, RC__dict_guid_equal>;
using RC__DirectKeys = RC__DictKeys<uint32_t, RC__dict_direct_hash, RC__dict_direct_equal>;

}  // namespace orvik::roon
