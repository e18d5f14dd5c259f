/*
 * Runs GssdpReadsAsRequest over whole datagrams, each with the answer expected of it, to fix which
 * request lines and header blocks count as readable.
 */
#include "sources/upnp/search_syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik::upnp {
namespace {

using namespace std::string_literals;

TEST(SearchSyntax, GssdpReadsOnlyARequestWhoseHeadLibsoupParses) {
  const std::string search =
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n";
  // The cases with an embedded NUL carry the s suffix, since a plain literal would end at the NUL
  // when made a string. A NUL after the blank line does no harm, one in the request line does.
  const struct {
    std::string datagram;
    bool read;
  } kCases[] = {
      {search + "MX: 1\r\nST: ssdp:all\r\n\r\n", true},
      {"M-SEARCH * HTTP/1.0\r\nst: upnp:rootdevice\r\nmx: 3\r\n\r\n", true},
      {"M-SEARCH * HTTP/1.1\r\n\r\n", true},
      {search + "X-Long: " + std::string(3000, 'x') + "\r\nST: ssdp:all\r\n\r\n", true},
      {search + "ST: ssdp:all\r\n\r\n\0after the head"s, true},
      {"M-SEARCH * HTTP/9.1\r\nST: ssdp:all\r\n\r\n", false},
      {"M-SEARCH * HTTP/1.2\r\nST: ssdp:all\r\n\r\n", false},
      {"M-SEARCH *\r\nST: ssdp:all\r\n\r\n", false},
      {search + "ST: ssdp:all\r\n", false},  // no end to its head
      {"M-SEARCH * HTTP/1.1\0\r\nST: ssdp:all\r\n\r\n"s, false},
      {"M-SEARCH \x8f\x01\xfe\r\n\r\n", false},
      {"M-SEARCH ", false},
  };
  for (const auto& [datagram, read] : kCases) EXPECT_EQ(GssdpReadsAsRequest(datagram), read) << datagram;
}

}  // namespace
}  // namespace orvik::upnp
