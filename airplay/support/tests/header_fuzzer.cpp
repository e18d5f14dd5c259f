/*
 * Treats the input as a header and, if it validates and parses, passes it on to the RTP-Info, URL
 * form and authorization parsers. Nothing is compared; the run only has to survive.
 */
#include "airplay/support/http/authorization.h"
#include "airplay/support/http/http_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  const ByteView input(data, size);
  HTTPHeader header;
  header.len = AsText(input).copy(header.buf.data(), header.buf.size());
  if (!HTTPHeader_Validate(header) || HTTPHeader_Parse(header) != kNoErr) return 0;
  uint16_t seq = 0;
  std::string value;
  HTTPParseRTPInfo(header.Text(), &seq, nullptr);
  URLGetFormVariable(URLParseComponents(header.URL()).query, "a", value);
  HTTPAuthorizationInfo info{.serverScheme = kHTTPAuthorizationScheme_Basic | kHTTPAuthorizationScheme_Digest,
                             .header = header.Text()};
  info.copyPasswordFunction = [](const auto&, std::string&) { return kHTTPStatus_OK; };
  // Turns down just the malformed nonces, so that stale or forged ones still get as far as the
  // credential check.
  info.isValidNonceFunction = [](const auto& given) {
    return HTTPVerifyTimedNonce(given.requestNonce, 30, "", {}, 10) != kMalformedErr;
  };
  HTTPVerifyAuthorization(info);
  return 0;
}
