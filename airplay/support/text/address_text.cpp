/*
 * Converts IPv4, IPv6 and hardware addresses to and from text. The inner parsers take a view by
 * reference and move it past what they have read, so that each one continues where the last
 * stopped. The two public string parsers for IP addresses fill a local result and hand it over
 * only on success, along with the text left unread. Helpers for ports, prefixes and scopes refuse
 * a part that the flags forbid or that appears twice. Printing turns an embedded IPv4 address into
 * dotted form and shortens the longest run of zeros in others.
 */
#include "airplay/support/text/address_text.h"

#include <net/if.h>

#include <utility>

#include "airplay/support/text/cursor.h"
#include "airplay/support/text/printf.h"

namespace airplay {
namespace {

constexpr size_t kIPv6Groups = 8;
constexpr int kMaxPort = 65535;

// The number behind ":" or "/".
OSStatus TakeSuffixNumber(std::string_view& text, bool forbidden, uint64_t maximum,
                          std::optional<int>& result) {
  if (forbidden) return kUnexpectedErr;
  if (result) return kMalformedErr;
  const uint64_t number = TakeNumber(text).value_or(0);
  if (number > maximum) return kRangeErr;
  result = static_cast<int>(number);
  return kNoErr;
}

OSStatus TakeScope(std::string_view& text, bool forbidden, std::optional<uint32_t>& scope) {
  constexpr size_t kMaxName = 63;
  constexpr size_t kMaxDigits = 10;
  if (forbidden) return kUnexpectedErr;
  if (scope) return kMalformedErr;
  // The name ends where another suffix or the closing bracket may begin.
  std::string_view name = TakeUntil(text, "/:]");
  if (name.size() > kMaxName) return kMalformedErr;
  // An interface of that name takes precedence, even if the name consists of digits. The function
  // returns 0 when there is none, and only then is the text tried as an index, which has to be a
  // number to its end.
  scope = if_nametoindex(std::string(name).c_str());
  if (*scope != 0) return kNoErr;
  const auto number = name.size() <= kMaxDigits ? TakeNumber(name) : std::nullopt;
  if (!number || !name.empty() || *number > UINT32_MAX) return kMalformedErr;
  scope = *number;
  return kNoErr;
}

// Groups are written from the front as they are read, and gap remembers the byte offset where "::"
// stood. The address must come in zeroed, because its unwritten tail later becomes the zeros of
// the gap.
OSStatus ParseIPv6Address(std::string_view& text, bool allowIPv4Tail, IPv6Bytes& address) {
  orvik::ByteWriter out(address);
  std::optional<size_t> gap;
  if (TakeChar(text, ':')) {
    if (!TakeChar(text, ':')) return kMalformedErr;
    gap = 0;
  }
  for (bool groupRequired = false;;) {
    const std::string_view start = text;
    const auto group = TakeNumber(text, 16);
    // After a single colon another group must follow, so "1:" fails here, whereas "1::" may end.
    if (!group && groupRequired) return kUnderrunErr;
    if (!group) {
      if (text.starts_with(':')) return kMalformedErr;
      break;
    }
    // The digits before the dot were read as hexadecimal, so the text goes back to their start and
    // is parsed again as decimal.
    if (allowIPv4Tail && text.starts_with('.')) {
      uint32_t tail = 0;
      AP_RETURN_IF_ERROR(ParseIPv4Address(text = start, tail));
      out.Big<uint32_t>(tail);
      break;
    }
    if (*group > UINT16_MAX) return kRangeErr;
    out.Big<uint16_t>(*group);
    if (!TakeChar(text, ':')) break;
    groupRequired = !TakeChar(text, ':');
    // The exchange stores the new gap and yields the old one. It is tested for presence, not
    // value, so a gap at offset 0 also makes a second "::" an error.
    if (!groupRequired && std::exchange(gap, out.size())) return kMalformedErr;
  }
  // With a gap, all 16 bytes being written is an error too: "::" has to stand for at least one
  // group.
  if (!out.ok() || (gap && out.size() == address.size())) return kOverrunErr;
  if (!gap) return out.size() == address.size() ? kNoErr : kUnderrunErr;
  // Moves the groups after the gap to the end and the zeros into it. For "1::2" the gap is 2 and 4
  // bytes are written: bytes 2 and 3 go to 14 and 15, and the 12 zeros behind them move forward.
  std::rotate(address.begin() + *gap, address.begin() + out.size(), address.end());
  return kNoErr;
}

std::string GroupsToText(const IPv6Bytes& address) {
  const auto group = [&](size_t index) { return orvik::LoadBig<uint16_t>(&address[2 * index]); };
  size_t gapStart = kIPv6Groups;
  size_t gapLength = 0;
  for (size_t i = 0, run = 0; i < kIPv6Groups; ++i) {
    run = group(i) == 0 ? run + 1 : 0;
    // A strict comparison keeps the first of equally long runs. Without any zero group gapStart
    // stays 8, an index the loop below never reaches.
    if (run > gapLength) {
      gapLength = run;
      gapStart = i + 1 - run;
    }
  }
  std::string text;
  for (size_t i = 0; i < kIPv6Groups; i += i == gapStart ? gapLength : 1) {
    text += i == gapStart ? "::" : StringF(text.empty() || text.back() == ':' ? "%x" : ":%x", group(i));
  }
  return text;
}

}  // namespace

OSStatus ParseIPv4Address(std::string_view& text, uint32_t& address) {
  uint32_t quad = 0;
  for (int i = 0; i < 4; ++i) {
    const auto part = i == 0 || TakeChar(text, '.') ? TakeNumber(text) : std::nullopt;
    if (!part) return kUnderrunErr;
    if (*part > UINT8_MAX) return kRangeErr;
    quad = quad << 8 | *part;
  }
  // Looks one step beyond the fourth part: "1.2.3.4.5" has too many, while "1.2.3.4." merely ends
  // in a dot.
  if (TakeChar(text, '.')) return TakeNumber(text) ? kOverrunErr : kMalformedErr;
  address = quad;
  return kNoErr;
}

OSStatus StringToIPv4Address(std::string_view text, StringToIPAddressFlags flags, ParsedIPv4Address& parsed) {
  ParsedIPv4Address result;
  AP_RETURN_IF_ERROR(ParseIPv4Address(text, result.address));
  if (TakeChar(text, ':'))
    AP_RETURN_IF_ERROR(TakeSuffixNumber(text, flags & kStringToIPAddressFlagsNoPort, kMaxPort, result.port));
  if (TakeChar(text, '/')) {
    std::optional<int> prefix;
    AP_RETURN_IF_ERROR(TakeSuffixNumber(text, flags & kStringToIPAddressFlagsNoPrefix, 32, prefix));
    // Shifted in 64 bits because a prefix of 0 shifts by 32, which a 32-bit type doesn't allow. 24
    // gives 0xFFFFFF00.
    result.subnetMask = static_cast<uint32_t>(UINT64_MAX << (32 - *prefix));
    result.router = (result.address & *result.subnetMask) | 1;
  }
  result.rest = text;
  parsed = result;
  return kNoErr;
}

OSStatus StringToIPv6Address(std::string_view text, StringToIPAddressFlags flags, ParsedIPv6Address& parsed) {
  ParsedIPv6Address result;
  TakeChar(text, '[');
  AP_RETURN_IF_ERROR(ParseIPv6Address(text, !(flags & kStringToIPAddressFlagsNoIPv4Mapped), result.address));
  // The suffixes may come in any order, each at most once, and the closing bracket too. The first
  // character that starts none of them ends the loop and stays in rest.
  for (bool closed = false;;) {
    if (TakeChar(text, '%')) {
      AP_RETURN_IF_ERROR(TakeScope(text, flags & kStringToIPAddressFlagsNoScope, result.scope));
    } else if (TakeChar(text, ':')) {
      AP_RETURN_IF_ERROR(
          TakeSuffixNumber(text, flags & kStringToIPAddressFlagsNoPort, kMaxPort, result.port));
    } else if (TakeChar(text, '/')) {
      AP_RETURN_IF_ERROR(TakeSuffixNumber(text, flags & kStringToIPAddressFlagsNoPrefix, 128, result.prefix));
    } else if (!TakeChar(text, ']')) {
      break;
    } else if (std::exchange(closed, true)) {
      return kMalformedErr;
    }
  }
  result.rest = text;
  parsed = result;
  return kNoErr;
}

std::string IPv4AddressToCString(uint32_t address, int port) {
  // "%hhu" keeps the low byte of each shifted value, so no masking is needed.
  return StringF(port > 0 ? "%hhu.%hhu.%hhu.%hhu:%d" : "%hhu.%hhu.%hhu.%hhu", address >> 24, address >> 16,
                 address >> 8, address, port);
}

std::optional<uint32_t> EmbeddedIPv4Address(const IPv6Bytes& address) {
  orvik::ByteReader in(address);
  const auto top = in.Big<uint64_t>();
  const auto kind = in.Big<uint32_t>();
  const auto tail = in.Big<uint32_t>();
  // Accepts the mapped form ::ffff:a.b.c.d and the older ::a.b.c.d. Tails of 0 and 1 are left out
  // of the latter, since "::" and "::1" are IPv6 addresses in their own right.
  return top == 0 && (kind == 0xFFFF || (kind == 0 && tail > 1)) ? std::optional(tail) : std::nullopt;
}

std::string IPv6AddressToCString(const IPv6Bytes& address, uint32_t scope, int port, int prefix,
                                 uint32_t flags) {
  const auto tail = EmbeddedIPv4Address(address);
  std::string text =
      tail ? (address[10] != 0 ? "::ffff:" : "::") + IPv4AddressToCString(*tail) : GroupsToText(address);
  if (scope != 0) {
    char name[IF_NAMESIZE];
    // In a URL the percent sign itself has to be escaped, as "%25".
    text += (flags & kIPv6AddressToCStringEscapeScope) ? "%25" : "%";
    text += if_indextoname(scope, name) ? name : std::to_string(scope);
  }
  // Without brackets the port's colon would read as part of the address. The prefix goes outside
  // them.
  if (port > 0 || port == kIPv6PortBracketsOnly) text = "[" + text + "]";
  if (port > 0) text += ":" + std::to_string(port);
  if (prefix >= 0) text += "/" + std::to_string(prefix);
  return text;
}

OSStatus TextToHardwareAddress(std::string_view text, MutableByteView address) {
  // Separators are optional, so "001A2B" and "0:1a-2B" both give three bytes. Bytes read before a
  // malformed one have already been written to the output.
  for (uint8_t& byte : address) {
    TakeWhile(text, [](char c) { return IsSpace(c) || c == '-' || c == ':'; });
    // After a single digit, whatever follows is its separator.
    std::string_view digits = TakeCount(text, 2);
    const auto number = TakeNumber(digits, 16);
    if (!number) return kMalformedErr;
    byte = *number;
  }
  return kNoErr;
}

std::string HardwareAddressToCString(ByteView address) {
  return orvik::ToHex(address, orvik::HexCase::kUpper, ":");
}

std::string HardwareAddressToCString(uint64_t number) {
  std::array<uint8_t, 6> address{};
  // Stores six bytes with the highest first: 0x001A2B3C4D5E prints as 00:1A:2B:3C:4D:5E.
  orvik::StoreBig<uint64_t, 6>(address.data(), number);
  return HardwareAddressToCString(address);
}

}  // namespace airplay
