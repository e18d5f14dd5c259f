#include "airplay/receiver/server/requests/request.h"

#include <utility>

#include "airplay/receiver/wire/content_types.h"
#include "airplay/support/text/compare.h"
#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/plist_file.h"

namespace airplay {

bool Request::HasContentType(std::string_view type) const { return EqualsIgnoringCase(ContentType(), type); }

bool Request::HasPlistContentType() const {
  return HasContentType(kMIMEType_AppleBinaryPlist) || HasContentType(kMIMEType_AppleXMLPlist);
}

bool Request::PathEndsWith(std::string_view suffix) const {
  return strnicmp_suffix(header.Path(), suffix) == 0;
}

std::optional<Dictionary> Request::BodyDictionary(OSStatus* err) const {
  std::optional<Value> plist = CFCreateWithPlistBytes(body, CFTypeID::kDictionary, err);
  if (!plist) return std::nullopt;
  return std::move(*plist->As<Dictionary>());
}

HTTPStatus Request::Answer(std::string_view contentType, ByteView bytes) {
  return HTTPMessageSetBody(response, contentType, bytes) ? kHTTPStatus_InternalServerError : kHTTPStatus_OK;
}

HTTPStatus Request::AnswerPlist(const Value& plist) {
  return Answer(kMIMEType_AppleBinaryPlist, EncodeBinaryPlist(plist));
}

}  // namespace airplay
