#pragma once

// Escaping for texts from the apps that end up in a URL or a form.
//
// Only what could change the structure of the request is escaped. "%" and "+" pass as they are, because
// apps send some values already encoded.

#include <map>
#include <string>
#include <string_view>

namespace quarn {

// `text` as exactly one segment of a URL's path.
std::string encodePathSegment(std::string_view text);

// "key=value" pairs joined by "&", in key order: a query string or the body of a form.
std::string encodeParameters(const std::map<std::string, std::string>& parameters);

}  // namespace quarn
