#pragma once

#include <mutex>

#include "airplay/support/value/plist_builder.h"

namespace airplay {

// A small keychain: a list of attribute dictionaries in one property-list file.

constexpr std::string_view kSecClass = "kSecClass";
constexpr std::string_view kSecClassGenericPassword = "kSecClassGenericPassword";
constexpr std::string_view kSecAttrAccessGroup = "kSecAttrAccessGroup";
constexpr std::string_view kSecAttrAccessible = "kSecAttrAccessible";
constexpr std::string_view kSecAttrAccessibleAlways = "kSecAttrAccessibleAlways";
constexpr std::string_view kSecAttrAccessibleWhenUnlocked = "kSecAttrAccessibleWhenUnlocked";
constexpr std::string_view kSecAttrAccount = "kSecAttrAccount";
constexpr std::string_view kSecAttrDescription = "kSecAttrDescription";
constexpr std::string_view kSecAttrGeneric = "kSecAttrGeneric";
constexpr std::string_view kSecAttrLabel = "kSecAttrLabel";
constexpr std::string_view kSecAttrService = "kSecAttrService";
constexpr std::string_view kSecAttrSynchronizable = "kSecAttrSynchronizable";
constexpr std::string_view kSecAttrSynchronizableAny = "kSecAttrSynchronizableAny";
constexpr std::string_view kSecAttrType = "kSecAttrType";
constexpr std::string_view kSecValueData = "kSecValueData";
constexpr std::string_view kSecMatchLimit = "kSecMatchLimit";
constexpr std::string_view kSecMatchLimitAll = "kSecMatchLimitAll";
constexpr std::string_view kSecReturnAttributes = "kSecReturnAttributes";
constexpr std::string_view kSecReturnData = "kSecReturnData";
constexpr std::string_view kSecReturnPersistentRef = "kSecReturnPersistentRef";
constexpr std::string_view kSecReturnRef = "kSecReturnRef";

// Reads its file on first use and replaces it after every change; a change that could not be written stays in
// memory. A file that cannot be read counts as empty. Thread-safe.
class Keychain {
 public:
  // `directory` may start with "~".
  explicit Keychain(std::string directory) : directory_(std::move(directory)) {}

  // Needs an account and a service.
  OSStatus Add(const Dictionary& attributes);

  // All matching items as an array if the query asks for all; else the first, or the one value it asks for.
  OSStatus CopyMatching(const Dictionary& query, Value& result);

  // These two compare only account, service and type.
  OSStatus Delete(const Dictionary& query);
  OSStatus Update(const Dictionary& query, const Dictionary& attributes);

 private:
  Array& Items();
  OSStatus Write();

  const std::string directory_;
  std::mutex mutex_;
  std::optional<Array> items_;
};

// The one in ~/Library/Keychains, which the functions below use.
Keychain& DefaultKeychain();

OSStatus SecItemAdd_compat(const Dictionary& attributes, std::optional<Value>* result = nullptr);
OSStatus SecItemCopyMatching_compat(const Dictionary& query, Value& result);
OSStatus SecItemDelete_compat(const Dictionary& query);
OSStatus SecItemUpdate_compat(const Dictionary& query, const Dictionary& attributes);

// The same with the last dictionary built from a format of plist_builder.h.
OSStatus KeychainAddFormattedVAList(std::optional<Value>* result, std::string_view format, FormatArgs args);
std::optional<Value> KeychainCopyMatchingFormattedVAList(OSStatus* err, std::string_view format,
                                                         FormatArgs args);
OSStatus KeychainDeleteFormattedVAList(std::string_view format, FormatArgs args);
OSStatus KeychainUpdateFormattedVAList(const Dictionary& query, std::string_view format, FormatArgs args);

template <typename... Args>
OSStatus KeychainAddFormatted(std::optional<Value>* result, std::string_view format, const Args&... args) {
  return KeychainAddFormattedVAList(result, format, MakeFormatArgs(args...));
}
template <typename... Args>
std::optional<Value> KeychainCopyMatchingFormatted(OSStatus* err, std::string_view format,
                                                   const Args&... args) {
  return KeychainCopyMatchingFormattedVAList(err, format, MakeFormatArgs(args...));
}
template <typename... Args>
OSStatus KeychainDeleteFormatted(std::string_view format, const Args&... args) {
  return KeychainDeleteFormattedVAList(format, MakeFormatArgs(args...));
}
template <typename... Args>
OSStatus KeychainUpdateFormatted(const Dictionary& query, std::string_view format, const Args&... args) {
  return KeychainUpdateFormattedVAList(query, format, MakeFormatArgs(args...));
}

}  // namespace airplay
