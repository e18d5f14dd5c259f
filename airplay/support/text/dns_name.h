#pragma once

#include <string>

#include "airplay/support/base/bytes.h"
#include "airplay/support/base/status.h"

namespace airplay {

// "service.type.domain." with the service name escaped. The service may be empty.
OSStatus DNSServiceConstructFullNameEx(std::string& fullName, std::string_view service, std::string_view type,
                                       std::string_view domain);

// Appends the labels of a dotted, escaped text to a name in wire form (which may be empty).
// False, and no change, for an empty or overlong label or an overlong name.
bool MakeDomainNameFromDNSNameString(Bytes& name, std::string_view text);

// Whether the text ends in a dot that is not escaped.
bool DomainEndsInDot(std::string_view text);

}  // namespace airplay
