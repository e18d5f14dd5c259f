/*
 * Cuts the datagram at its first NUL byte, looks for the empty line in what is left, and lets
 * libsoup judge the head up to and including that line.
 */
#include "sources/upnp/search_syntax.h"

#include <libsoup/soup.h>

#include <memory>

namespace orvik::upnp {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

struct UnrefHeaders {
  void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};

}  // namespace

bool GssdpReadsAsRequest(std::string_view datagram) {
  // GSSDP reads the datagram as text, which ends at the first NUL byte.
  const auto text = datagram.substr(0, datagram.find('\0'));
  const auto end = text.find(kHeadEnd);
  if (end == std::string_view::npos) return false;
  const std::unique_ptr<SoupMessageHeaders, UnrefHeaders> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST));
  // Only the status matters here, so the method, path and version are not asked for.
  return soup_headers_parse_request(text.data(), static_cast<int>(end + kHeadEnd.size()), headers.get(),
                                    nullptr, nullptr, nullptr) == SOUP_STATUS_OK;
}

}  // namespace orvik::upnp
