#include "airplay/support/store/keychain.h"

#include <algorithm>

#include "airplay/support/system/paths.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/plist_file.h"

namespace airplay {
namespace {

constexpr const char* kFileName = "/default.keychain";
constexpr std::string_view kReturnKeys[] = {kSecReturnAttributes, kSecReturnData, kSecReturnPersistentRef,
                                            kSecReturnRef};
constexpr std::string_view kOptionKeys[] = {kSecAttrSynchronizable, kSecMatchLimit, kSecMatchLimitAll};

bool Has(const Value& item, const Value& key, const Value& wanted) {
  const Value* value = DictionaryView(item).Find(key);
  return value && *value == wanted;
}

bool MatchesAttributes(const Value& item, const Dictionary& query) {
  return DictionaryView(item) && std::ranges::all_of(query, [&](const DictionaryEntry& entry) {
           const std::string name = CFGetCString(entry.key);
           return std::ranges::count(kReturnKeys, name) > 0 || std::ranges::count(kOptionKeys, name) > 0 ||
                  Has(item, entry.key, entry.value);
         });
}

bool MatchesIdentity(const Value& item, const Dictionary& query) {
  return DictionaryView(item) &&
         std::ranges::all_of(
             std::array{kSecAttrAccount, kSecAttrService, kSecAttrType},
             [&](const Value& key) { return !query.Contains(key) || Has(item, key, *query.Find(key)); });
}

bool WantsAll(const Dictionary& query) {
  return CFDictionaryGetCString(query, kSecMatchLimit) == kSecMatchLimitAll ||
         CFDictionaryGetInt64(query, kSecMatchLimitAll) != 0;
}

OSStatus SelectResult(const Value& item, const Dictionary& query, Value& result) {
  std::vector<std::string_view> asked;
  std::ranges::copy_if(kReturnKeys, std::back_inserter(asked),
                       [&](std::string_view key) { return CFDictionaryGetInt64(query, key) != 0; });
  const Value* selected = &item;
  if (asked.size() == 1 && asked[0] != kSecReturnAttributes) {
    selected = asked[0] == kSecReturnData ? CFDictionaryGetTypedValue(item, kSecValueData, CFTypeID::kData)
                                          : DictionaryView(item).Find(asked[0]);
  }
  if (!selected) return kNotFoundErr;
  result = *selected;
  return kNoErr;
}

template <typename Operation>
OSStatus WithFormatted(std::string_view format, FormatArgs args, Operation operation) {
  std::optional<Value> built;
  AP_RETURN_IF_ERROR(CFPropertyListCreateFormattedVAList(built, format, args));
  return DictionaryView(built) ? operation(*DictionaryView(built)) : kTypeErr;
}

}  // namespace

Array& Keychain::Items() {
  if (!items_) {
    const auto stored = CFPropertyListCreateFromFilePath(NormalizePath(directory_) + kFileName);
    const auto* array = ValueView(stored).As<Array>();
    items_ = array ? *array : Array();
  }
  return *items_;
}

OSStatus Keychain::Write() {
  const std::string directory = NormalizePath(directory_);
  AP_RETURN_IF_ERROR(mkpath(directory, 0700, 0700));
  return CFPropertyListWriteToFilePath(Items(), "binary1", directory + kFileName);
}

OSStatus Keychain::Add(const Dictionary& attributes) {
  if (!attributes.Contains(kSecAttrAccount) || !attributes.Contains(kSecAttrService)) return kParamErr;
  const std::lock_guard lock(mutex_);
  if (std::ranges::any_of(Items(), [&](const Value& item) { return MatchesIdentity(item, attributes); }))
    return errSecDuplicateItem;
  Items().emplace_back(attributes);
  return Write();
}

OSStatus Keychain::CopyMatching(const Dictionary& query, Value& result) {
  const std::lock_guard lock(mutex_);
  Array matches;
  std::ranges::copy_if(Items(), std::back_inserter(matches),
                       [&](const Value& item) { return MatchesAttributes(item, query); });
  if (matches.empty()) return errSecItemNotFound;
  if (!WantsAll(query)) return SelectResult(matches.front(), query, result);
  result = std::move(matches);
  return kNoErr;
}

OSStatus Keychain::Delete(const Dictionary& query) {
  const std::lock_guard lock(mutex_);
  const auto matches = [&](const Value& item) { return MatchesIdentity(item, query); };
  const auto first = std::ranges::find_if(Items(), matches);
  if (first == Items().end()) return errSecItemNotFound;
  Items().erase(first);
  if (WantsAll(query)) std::erase_if(Items(), matches);
  return Write();
}

OSStatus Keychain::Update(const Dictionary& query, const Dictionary& attributes) {
  const std::lock_guard lock(mutex_);
  bool found = false;
  for (Value& item : Items()) {
    if (!MatchesIdentity(item, query)) continue;
    CFDictionaryMergeDictionary(*item.As<Dictionary>(), attributes);
    found = true;
  }
  return found ? Write() : errSecItemNotFound;
}

Keychain& DefaultKeychain() {
  static Keychain keychain("~/Library/Keychains");
  return keychain;
}

OSStatus SecItemAdd_compat(const Dictionary& attributes, std::optional<Value>* result) {
  AP_RETURN_IF_ERROR(DefaultKeychain().Add(attributes));
  if (result) *result = attributes;
  return kNoErr;
}

OSStatus SecItemCopyMatching_compat(const Dictionary& query, Value& result) {
  return DefaultKeychain().CopyMatching(query, result);
}
OSStatus SecItemDelete_compat(const Dictionary& query) { return DefaultKeychain().Delete(query); }
OSStatus SecItemUpdate_compat(const Dictionary& query, const Dictionary& attributes) {
  return DefaultKeychain().Update(query, attributes);
}

OSStatus KeychainAddFormattedVAList(std::optional<Value>* result, std::string_view format, FormatArgs args) {
  return WithFormatted(format, args,
                       [&](const Dictionary& attributes) { return SecItemAdd_compat(attributes, result); });
}

std::optional<Value> KeychainCopyMatchingFormattedVAList(OSStatus* err, std::string_view format,
                                                         FormatArgs args) {
  Value result;
  const OSStatus status = WithFormatted(
      format, args, [&](const Dictionary& query) { return SecItemCopyMatching_compat(query, result); });
  SetStatus(err, status);
  return status == kNoErr ? std::optional(std::move(result)) : std::nullopt;
}

OSStatus KeychainDeleteFormattedVAList(std::string_view format, FormatArgs args) {
  return WithFormatted(format, args, SecItemDelete_compat);
}

OSStatus KeychainUpdateFormattedVAList(const Dictionary& query, std::string_view format, FormatArgs args) {
  return WithFormatted(format, args,
                       [&](const Dictionary& attributes) { return SecItemUpdate_compat(query, attributes); });
}

}  // namespace airplay
