#include "airplay/support/http/http_log.h"

#include <algorithm>

#include "airplay/support/http/header_fields.h"
#include "airplay/support/text/cursor.h"
#include "airplay/support/value/binary_plist_format.h"
#include "utility/secret.h"

namespace airplay {
namespace {

constinit LogCategory gLogCategory_HTTPRequests{"HTTPRequests", "", kLogLevelOff, kLogFlags_None};
constinit LogCategory gLogCategory_HTTPResponses{"HTTPResponses", "", kLogLevelOff, kLogFlags_None};

std::string MaskCredentials(std::string_view header) {
  std::string masked(header);
  for (HTTPField field{.rest = header}; HTTPGetHeaderField(field.rest, "Authorization", field) == kNoErr;) {
    masked.replace(field.value.data() - header.data(), field.value.size(), orvik::MaskSecret(field.value));
  }
  return masked;
}

// These carry passwords and stream keys.
bool IsPropertyList(std::string_view header, std::string_view body) {
  return body.starts_with(bplist::kMagic) ||
         strncasestr(HTTPGetHeaderValue(header, "Content-Type").value_or(""), "plist");
}

std::string DescribeBody(std::string_view header, ByteView body) {
  const std::string_view text = AsText(body);
  if (text.empty()) return {};
  if (IsPropertyList(header, text)) return StringF("<< PROPERTY LIST, %zu bytes >>\n\n", text.size());
  if (!std::ranges::all_of(text, [](char c) { return IsPrintable(c) || IsSpace(c); }))
    return StringF("<< BINARY DATA >>\n%.1H\n", body, body.size());
  return StringF("%{text}%s", text, text.ends_with('\n') ? "\n" : "\n\n");
}

}  // namespace

void LogHTTP(LogCategory* requestCategory, LogCategory* responseCategory, std::string_view header,
             ByteView body) {
  const std::string_view startLine = header.substr(0, header.find_first_of("\r\n"));
  const bool isRequest = startLine.find(' ') < startLine.find('/');
  LogCategory* const given = isRequest ? requestCategory : responseCategory;
  LogCategory& category = given ? *given : isRequest ? gLogCategory_HTTPRequests : gLogCategory_HTTPResponses;

  if (LogCategoryEnabled(category, kLogLevelVerbose)) {
    const char* banner = isRequest ? "==================== HTTP REQUEST  ====================\n"
                                   : "-------------------- HTTP RESPONSE --------------------\n";
    AP_LOG(category, kLogLevelMax, "%s%{text}%s", banner, MaskCredentials(header),
           DescribeBody(header, body));
  } else {
    AP_LOG(category, kLogLevelInfo, isRequest ? "HTTP Request:  %s\n" : "HTTP Response: %s\n\n", startLine);
  }
}

}  // namespace airplay
