#include "airplay/support/value/conversions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "airplay/support/base/status_or.h"
#include "airplay/support/text/address_text.h"
#include "airplay/support/text/compare.h"
#include "airplay/support/text/hex_text.h"
#include "airplay/support/text/printf.h"
#include "airplay/support/text/scanf.h"
#include "airplay/support/text/utf8_length.h"
#include "airplay/support/text/uuid_text.h"

namespace airplay {
namespace {

constexpr size_t kNumberTextBuffer = 128;
constexpr size_t kAddressTextBuffer = 64;

bool FitsAsASCII(std::string_view text, size_t bufferSize) {
  return text.size() < bufferSize &&
         std::ranges::all_of(AsBytes(text), [](uint8_t byte) { return byte < 0x80; });
}

std::optional<bool> TruthWord(std::string_view text) {
  const auto matches = [&](std::string_view word) { return EqualsIgnoringCase(text, word); };
  if (std::ranges::any_of(std::array{"true", "yes", "y", "on", "1"}, matches)) return true;
  if (std::ranges::any_of(std::array{"false", "no", "n", "off", "0"}, matches)) return false;
  return std::nullopt;
}

uint64_t BigEndianNumber(ByteView bytes) {
  uint64_t number = 0;
  for (const uint8_t byte : bytes) number = number << 8 | byte;
  return number;
}

int64_t TextToInt64(const std::string& text, OSStatus* err) {
  if (!FitsAsASCII(text, kNumberTextBuffer)) return WithStatus(err, kSizeErr, 0);
  if (const auto word = TruthWord(text)) return *word;
  int64_t number = 0;
  return SNScanF(text, "%lli", &number) == 1 ? number : WithStatus(err, kFormatErr, 0);
}

int64_t RealToInt64(double real, OSStatus* err) {
  if (std::isnan(real)) return WithStatus(err, kRangeErr, 0);
  if (real < -0x1p63) return WithStatus(err, kRangeErr, INT64_MIN);
  if (real >= 0x1p63) return WithStatus(err, kRangeErr, INT64_MAX);
  return static_cast<int64_t>(real);
}

bool IsAddressLength(size_t length) { return length == 6 || length == 8; }

// For strings and data.
OSStatus ReadHardwareAddress(ValueView value, MutableByteView address) {
  if (!value) return kParamErr;
  if (const auto* text = value.As<std::string>()) {
    return FitsAsASCII(*text, kAddressTextBuffer) ? TextToHardwareAddress(*text, address) : kSizeErr;
  }
  const auto* data = value.As<Bytes>();
  if (!data) return kTypeErr;
  if (data->size() != address.size()) return kSizeErr;
  std::ranges::copy(*data, address.begin());
  return kNoErr;
}

}  // namespace

int64_t CFGetInt64(ValueView value, OSStatus* err) {
  SetStatus(err, value ? kNoErr : kParamErr);
  if (!value || value->IsNull()) return 0;
  if (const auto* number = value.As<int64_t>()) return *number;
  if (const auto* real = value.As<Real>()) return RealToInt64(real->value, err);
  if (const auto* flag = value.As<bool>()) return *flag;
  if (const auto* text = value.As<std::string>()) return TextToInt64(*text, err);
  const auto* data = value.As<Bytes>();
  if (!data) return WithStatus(err, kTypeErr, 0);
  return data->size() <= sizeof(int64_t) ? static_cast<int64_t>(BigEndianNumber(*data))
                                         : WithStatus(err, kSizeErr, 0);
}

int64_t CFGetInt64Ranged(ValueView value, int64_t minimum, int64_t maximum, OSStatus* err) {
  OSStatus status = kNoErr;
  const int64_t number = CFGetInt64(value, &status);
  if (status == kNoErr && (number < minimum || number > maximum)) status = kRangeErr;
  return WithStatus(err, status, number);
}

double CFGetDouble(ValueView value, OSStatus* err) {
  if (const auto* real = value.As<Real>()) return WithStatus(err, kNoErr, real->value);
  if (const auto* text = value.As<std::string>(); text && FitsAsASCII(*text, kNumberTextBuffer)) {
    char* end = nullptr;
    const double number = std::strtod(text->c_str(), &end);
    if (end != text->c_str()) return WithStatus(err, kNoErr, number);
  }
  return static_cast<double>(CFGetInt64(value, err));
}

std::string CFGetCString(ValueView value, size_t bufferSize) {
  if (!value || bufferSize == 0) return {};
  const size_t room = bufferSize - 1;
  if (const auto* data = value.As<Bytes>())
    return orvik::ToHex(ByteView(*data).first(std::min(data->size(), room / 2)));

  std::string text;
  switch (value->Type()) {
    case CFTypeID::kString:
      text = *value.As<std::string>();
      break;
    case CFTypeID::kNumber:
    case CFTypeID::kBoolean:
      text = StringF("%@", value);
      break;
    case CFTypeID::kDictionary:
      text = "{}";
      break;
    case CFTypeID::kArray:
      text = "[]";
      break;
    default:
      break;
  }
  if (text.size() > room) text.resize(TruncatedUTF8Length(text, room));
  return text;
}

std::optional<std::string> CFCopyCString(ValueView value, OSStatus* err) {
  constexpr size_t kOtherTypesBuffer = 64;
  if (!value) return WithStatus(err, kParamErr, std::nullopt);
  const bool whole = value.As<std::string>() || value.As<Bytes>();
  return WithStatus(err, kNoErr, CFGetCString(value, whole ? kNoSizeLimit : kOtherTypesBuffer));
}

uint64_t CFGetHardwareAddress(ValueView value, MutableByteView address, OSStatus* err) {
  if (value && value->Type() == CFTypeID::kNumber) {
    const uint64_t number = CFGetInt64(value);
    std::array<uint8_t, 8> bytes{};
    orvik::StoreBig<uint64_t>(bytes.data(), number);
    if (IsAddressLength(address.size()))
      std::ranges::copy(ByteView(bytes).last(address.size()), address.begin());
    return WithStatus(err, kNoErr, number);
  }
  const OSStatus status = ReadHardwareAddress(value, address);
  if (status != kNoErr) std::ranges::fill(address, 0);
  return WithStatus(err, status, IsAddressLength(address.size()) ? BigEndianNumber(address) : 0);
}

uint64_t CFGetHardwareAddress(ValueView value, size_t length, OSStatus* err) {
  std::array<uint8_t, 8> address{};
  if (length > address.size()) return WithStatus(err, kSizeErr, 0);
  return CFGetHardwareAddress(value, MutableByteView(address).first(length), err);
}

OSStatus CFGetUUIDEx(ValueView value, const UUID* base, UUID* uuid) {
  if (!value) return kParamErr;
  UUID result = base ? *base : UUID{};
  if (const auto* text = value.As<std::string>()) {
    if (!FitsAsASCII(*text, kAddressTextBuffer)) return kSizeErr;
    AP_RETURN_IF_ERROR(StringToUUIDEx(*text, false, base, result));
  } else if (const auto* data = value.As<Bytes>()) {
    const size_t size = data->size();
    const bool shortForm = base && (size == 1 || size == 2 || size == 4);
    if (!shortForm && size != result.size()) return kSizeErr;
    std::ranges::copy(*data, result.begin() + (shortForm ? 4 - size : 0));
  } else if (base && value->Type() == CFTypeID::kNumber) {
    const uint64_t number = CFGetInt64(value);
    if (number > UINT32_MAX) return kRangeErr;
    orvik::StoreBig<uint32_t>(result.data(), number);
  } else {
    return kTypeErr;
  }
  if (uuid) *uuid = result;
  return kNoErr;
}

std::optional<Value> CFCreateUUIDString(ByteView bytes, const UUID* base, uint32_t flags, OSStatus* err) {
  OSStatus status = kNoErr;
  std::string text = UUIDtoCStringFlags(bytes, base, flags, &status);
  if (status != kNoErr) return WithStatus(err, status, std::nullopt);
  return WithStatus(err, kNoErr, std::move(text));
}

std::optional<Value> CFCreateHardwareAddressString(ByteView address, OSStatus* err) {
  if (!IsAddressLength(address.size())) return WithStatus(err, kSizeErr, std::nullopt);
  return WithStatus(err, kNoErr, HardwareAddressToCString(address));
}

ByteView CFGetData(ValueView value, OSStatus* err) {
  if (!value) return WithStatus(err, kParamErr, ByteView());
  if (const auto* data = value.As<Bytes>()) return WithStatus(err, kNoErr, ByteView(*data));
  return WithStatus(err, value->IsNull() || value.As<std::string>() ? kNoErr : kUnsupportedErr, ByteView());
}

ByteView CFGetData(ValueView value, MutableByteView buffer, OSStatus* err) {
  const ByteView data = CFGetData(value, err);
  if (const auto* text = value.As<std::string>())
    return buffer.first(HexToData(*text, kHexToData_DefaultFlags, buffer).written);
  const size_t count = std::min(data.size(), buffer.size());
  std::ranges::copy(data.first(count), buffer.begin());
  return buffer.first(count);
}

std::optional<Bytes> CFCopyData(ValueView value, OSStatus* err) {
  OSStatus status = kNoErr;
  Bytes bytes = ToBytes(CFGetData(value, &status));
  if (const auto* text = value.As<std::string>())
    status = HexToDataCopy(*text, kHexToData_DefaultFlags, bytes);
  if (status != kNoErr) return WithStatus(err, status, std::nullopt);
  return WithStatus(err, kNoErr, std::move(bytes));
}

std::optional<Value> CFCopyCFData(ValueView value, OSStatus* err) { return CFCopyData(value, err); }

const Value* CFNumberGetObject(uint32_t number) {
  static const auto numbers = [] {
    std::array<Value, 32> values;
    for (size_t i = 0; i < values.size(); ++i) values[i] = i;
    return values;
  }();
  return number < numbers.size() ? &numbers[number] : nullptr;
}

}  // namespace airplay
