/*
 * Checks the text of download requests and the reading of response heads, with no connection
 * involved. A URL is parsed into its parts and those are formatted into a request. A response head
 * is parsed against the offset that was asked for, so a body from elsewhere in the file is
 * refused.
 */
#include "spotify/playback/download/httpio_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik::spotify {
namespace {

std::string Request(std::string_view url, ByteRange range, size_t room = 4096) {
  ParsedUrl parsed;
  EXPECT_EQ(httpio_parse_url(parsed, url), 0) << url;
  std::string buffer(room, '\0');
  // A request that does not fit comes back empty, since `value_or(0)` shrinks the buffer to
  // nothing.
  buffer.resize(httpio_format_request(buffer, parsed, range, "agent").value_or(0));
  return buffer;
}

TEST(HttpUrl, OnlyUrlsThatMakeOneWellFormedRequestAreAccepted) {
  // Ports run from 1 to 65535. A host of 127 characters is accepted and one of 128 is not.
  const std::pair<std::string, int> cases[] = {
      {"ftp://host/", kUrlMalformed},
      {"http://host/a b", kUrlMalformed},
      {"http://host/a\r\nCookie: x", kUrlMalformed},
      {"http://host:0/", kUrlMalformed},
      {"http://host:65536/", kUrlMalformed},
      {"http://host:-1/", kUrlMalformed},
      {"http://host:80x/", kUrlMalformed},
      {"http:///path", kUrlBadHost},
      {"http://" + std::string(128, 'h'), kUrlBadHost},
      {"http://" + std::string(127, 'h') + ":65535", 0},
  };
  for (const auto& [url, result] : cases) {
    ParsedUrl parsed;
    EXPECT_EQ(httpio_parse_url(parsed, url), result) << url;
  }
}

TEST(HttpRequest, HasItsLinesInOrder) {
  // The range is an offset and a length, and its last byte is inclusive: 1000 + 500 - 1 = 1499.
  EXPECT_EQ(
      Request("https://cdn:8443/a:b?c", {1000, 500}),
      "GET /a:b?c HTTP/1.1\r\nHost: cdn:8443\r\nAccept-Encoding: identity\r\nUser-Agent: agent;3.194.61\r\n"
      "Cache-Control: no-transform\r\nConnection: keep-alive\r\nKeep-Alive: timeout=300\r\n"
      "Range: bytes=1000-1499\r\n\r\n");
  // The default port of the scheme is left out of Host.
  EXPECT_TRUE(Request("https://cdn:443", {}).starts_with("GET / HTTP/1.1\r\nHost: cdn\r\n"));
  EXPECT_TRUE(Request("http://cdn/", {}).ends_with("timeout=300\r\n\r\n"));
  // Length 0 leaves the end open; with offset 0 as well, as above, there is no Range line.
  EXPECT_TRUE(Request("http://cdn/", {1000, 0}).ends_with("Range: bytes=1000-\r\n\r\n"));
  EXPECT_EQ(Request("http://cdn/", {}, 100), "");
}

TEST(HttpResponse, ARangeGivesBothSizes) {
  HttpResponseHeaders headers;
  // Header names match in either case, the space after the colon is optional, and a line without a
  // colon is passed over.
  ASSERT_TRUE(httpio_parse_response(
      headers, 1000,
      "HTTP/1.1 206 OK\r\ncontent-LENGTH:500\r\nno colon\r\nContent-Range: bytes 1000-1499/5000\r\n\r\n"));
  EXPECT_EQ(headers.total_size, 5000u);
  EXPECT_EQ(headers.content_length, 500u);
  EXPECT_TRUE(headers.is_success() && headers.has_range && headers.keep_alive);

  ASSERT_TRUE(httpio_parse_response(headers, 0, "HTTP/1.0 302 Found\r\nLocation:  http://b/\r\n\r\n"));
  EXPECT_EQ(headers.location, "http://b/");
  EXPECT_TRUE(headers.is_redirect() && !headers.keep_alive);
  // 308 does not count as a redirect, even with a Location.
  ASSERT_TRUE(httpio_parse_response(headers, 0, "HTTP/1.1 308 Moved\r\nLocation: http://b/\r\n\r\n"));
  EXPECT_FALSE(headers.is_redirect());
}

TEST(HttpResponse, ABodyThatIsNotTheRequestedBytesIsRefused) {
  HttpResponseHeaders headers;
  // The offset asked for is 1000. The first three ranges start too early, end before they start,
  // or end past the total. 4294967296 is 2^32, one more than 32 bits hold.
  for (const char* lines : {
           "Content-Range: bytes 999-1499/5000",
           "Content-Range: bytes 1000-999/5000",
           "Content-Range: bytes 1000-1499/1200",
           "Content-Range: bytes 1000-1499/4294967296",
           "Content-Length: 4294967296",
           "Content-Length: -5",
           "Content-Encoding: gzip",
           "Transfer-Encoding: gzip",
           "Transfer-Encoding: Chunked\r\nContent-Range: bytes 1000-1499/5000",
       }) {
    EXPECT_FALSE(
        httpio_parse_response(headers, 1000, std::string("HTTP/1.1 206 OK\r\n") + lines + "\r\n\r\n"))
        << lines;
  }
  for (const char* head :
       {"HTTP/1.1 200 OK", "HTTP/2 200\r\n\r\n", "HTTP/1.1 0\r\n\r\n", "HTTP/1.1\r\n\r\n"}) {
    EXPECT_FALSE(httpio_parse_response(headers, 0, head)) << head;
  }
}

}  // namespace
}  // namespace orvik::spotify
