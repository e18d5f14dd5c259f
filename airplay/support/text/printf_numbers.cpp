#include <sys/time.h>

#include <algorithm>
#include <ctime>

#include "airplay/support/base/status_text.h"
#include "airplay/support/net/socket_address.h"
#include "airplay/support/text/address_text.h"
#include "airplay/support/text/compare.h"
#include "airplay/support/text/printf_conversions.h"
#include "utility/text.h"

namespace airplay {
namespace {

constexpr size_t kMaxPrecision = 299;

std::string FormatBitNumbers(const PrintFFormat& format, uint64_t number) {
  const size_t width = format.precision.value_or(format.bits);
  if (width > 64) return "ERROR: << precision must be 0-64 >>";
  std::string text;
  for (size_t fromTop = 0; fromTop < width; ++fromTop) {
    const size_t bit = width - 1 - fromTop;
    if (number >> bit & 1)
      text += (text.empty() ? "" : " ") + std::to_string(format.altForm == 2 ? bit : fromTop);
  }
  return text;
}

std::string FormatRawAddress(ByteView bytes) {
  switch (bytes.size()) {
    case 2:
      return StringF("%u.%u.%u.%u", bytes[0] >> 4, bytes[0] & 0xF, bytes[1] >> 4, bytes[1] & 0xF);
    case 4:
      return IPv4AddressToCString(orvik::LoadBig<uint32_t>(bytes.data()));
    case 6:
    case 8:
      return HardwareAddressToCString(bytes);
    case 16: {
      IPv6Bytes address{};
      std::ranges::copy(bytes, address.begin());
      return IPv6AddressToCString(address);
    }
    default:
      return "<< ERROR: Must specify address size (i.e. %.4a=IPv4, %.6a=Enet, %.8a=Fibre, %.16a=IPv6) >>";
  }
}

// A 32-bit IP version in host order, then the address.
std::string FormatTypedAddress(const FormatArg& argument) {
  int32_t type = 0;
  if (const auto head = argument.Memory(sizeof type))
    std::ranges::copy(*head, reinterpret_cast<uint8_t*>(&type));
  const auto record = argument.Memory(sizeof type + (type == 4 ? 4 : 16));
  if (!record || (type != 4 && type != 6)) return "<< ERROR: %#a used with unsupported type: %d >>";
  return FormatRawAddress(record->subspan(sizeof type));
}

std::string FormatSocketAddress(const sockaddr* address) {
  if (address->sa_family == AF_UNSPEC) return "<< AF_UNSPEC >>";
  std::string text;
  if (SockAddrToString(address, 0, text) == kNoErr) return text;
  return StringF("<< ERROR: %%##a used with unknown family: %d >>", address->sa_family);
}

}  // namespace

std::string FormatInteger(const PrintFFormat& format, char code, int64_t argument) {
  const int unusedBits = 64 - format.bits;
  uint64_t magnitude = static_cast<uint64_t>(argument) << unusedBits >> unusedBits;
  if (code == 'b' && format.altForm >= 2) return FormatBitNumbers(format, magnitude);

  std::string prefix;
  if (code == 'd' || code == 'i') {
    const int64_t number = static_cast<int64_t>(magnitude << unusedBits) >> unusedBits;
    if (number < 0) magnitude = 0 - static_cast<uint64_t>(number);
    if (number < 0 || format.sign != '\0') prefix = number < 0 ? '-' : format.sign;
  }
  const int base = code == 'b' ? 2 : code == 'o' ? 8 : AsciiLower(code) == 'x' ? 16 : 10;
  if (format.altForm > 0 && base != 10) prefix = base == 8 ? std::string("0") : std::string{'0', code};

  char buffer[64];
  std::string digits(buffer,
                     magnitude == 0 ? buffer : std::to_chars(buffer, std::end(buffer), magnitude, base).ptr);
  if (code == 'X') std::ranges::transform(digits, digits.begin(), AsciiUpper);
  const size_t fill =
      format.zeroPad && format.fieldWidth > prefix.size() ? format.fieldWidth - prefix.size() : 1;
  const size_t minimum = std::min(format.precision.value_or(fill), kMaxPrecision);
  if (digits.size() < minimum) digits.insert(0, minimum - digits.size(), '0');
  for (size_t at = digits.size(); format.group > 0 && at > 3;) digits.insert(at -= 3, 1, ',');
  return prefix + digits;
}

std::string FormatPointer(const void* pointer) {
  return "0x" + FormatInteger({.bits = 8 * sizeof pointer, .precision = 2 * sizeof pointer}, 'X',
                              reinterpret_cast<uintptr_t>(pointer));
}

std::string FormatDouble(const PrintFFormat& format, double number) {
  const std::string flags = std::string(format.sign == '+' ? "+" : "") + (format.altForm > 0 ? "#" : "");
  const int width = format.zeroPad ? static_cast<int>(format.fieldWidth) : 0;
  return orvik::StringPrintf(("%0" + flags + "*.*f").c_str(), width,
                             static_cast<int>(format.precision.value_or(6)), number);
}

std::string FormatCharacters(const PrintFFormat& format, uint32_t code, int count) {
  std::string text;
  while (count-- > 0) {
    const char c = static_cast<char>(code >> 8 * count);
    text += IsPrintable(c) ? c : c == '\0' ? '.' : '^';
  }
  return format.group > 0 ? "'" + text + "'" : text;
}

std::string FormatStatus(const PrintFFormat& format, OSStatus status) {
  const std::string name = DebugGetErrorString(status);
  if (format.altForm == 0) return name;
  bool printable = true;
  for (int shift = 0; shift < 32; shift += 8)
    printable = printable && IsPrintable(static_cast<char>(status >> shift));
  if (format.altForm == 1)
    return StringF(printable ? "%d/0x%X/'%C' " : "%d/0x%X ", status, status, status) + name;
  return StringF(printable ? "%-11d    0x%08X    '%C'    " : "%-11d    0x%08X    '^^^^'    ", status, status,
                 status) +
         name;
}

std::string FormatNow(const PrintFFormat& format) {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[64] = "";
  strftime(text, sizeof text, format.altForm > 0 ? "%Y-%m-%d_%H-%M-%S" : "%Y-%m-%d %H:%M:%S", &local);
  return StringF("%s.%06u", text, now.tv_usec);
}

std::string FormatAddress(const PrintFFormat& format, const FormatArg& argument) {
  const auto bytes = argument.Memory(format.precision.value_or(0));
  if (!bytes) return std::string(kNullText);
  if (format.altForm == 0) return FormatRawAddress(*bytes);
  if (format.altForm >= 2) return FormatSocketAddress(static_cast<const sockaddr*>(argument.Pointer()));
  if (bytes->size() == 4 || bytes->size() == 6)
    return FormatRawAddress(Bytes(bytes->rbegin(), bytes->rend()));
  return FormatTypedAddress(argument);
}

}  // namespace airplay
