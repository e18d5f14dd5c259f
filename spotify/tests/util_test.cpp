/*
 * Checks the small helpers the client is built on: ring buffer, formatted printing, text and URL
 * parsing, ids, checksum, retry delays and rate limiting. The cases sit on the edges, where a
 * value just fits or just fails. Only the ring buffer and the rate limiter carry state from call
 * to call, so the order of lines matters in their tests.
 */
#include <gtest/gtest.h>

#include "spotify/core/api_rate_limiter.h"
#include "spotify/core/circular_buffer.h"
#include "spotify/core/print.h"
#include "spotify/core/util_bytes.h"
#include "spotify/core/util_math.h"
#include "spotify/core/util_text.h"

namespace orvik::spotify {
namespace {

TEST(CircularBuffer, WrapsAndNeverOffersMoreThanItHas) {
  uint8_t storage[8], other_storage[8], out[8];
  CircularByteBuffer ring{storage}, other{other_storage};
  // Moves both ends to offset 5 of 8 while the ring stays empty. The write then puts "abc" at the
  // end and "defgh" at the start, and a read span stops at the wrap.
  cbuf_commit(ring, 5);
  cbuf_advance(ring, 5);
  EXPECT_EQ(cbuf_write(ring, AsBytes("abcdefghij")), 8u);
  EXPECT_EQ(AsText(cbuf_read_span(ring)), "abc");
  EXPECT_TRUE(cbuf_write_span(ring).empty());
  cbuf_commit(ring, 1);
  EXPECT_EQ(cbuf_used(ring), 8u);

  cbuf_commit(other, 4);
  cbuf_advance(other, 4);
  // Source and target wrap at different places, so the move needs several pieces. It leaves one
  // byte in the ring.
  cbuf_move(other, ring, 7);
  EXPECT_EQ(AsText({out, cbuf_read(other, out)}), "abcdefg");
  cbuf_consume(ring, 2);
  // Consuming 2 of the 1 byte left empties the ring, and a span of all 8 bytes shows that it
  // starts again at offset 0.
  EXPECT_EQ(cbuf_write_span(ring).size(), 8u);
}

TEST(Print, ConvertsAndStopsBeforeAPieceThatDoesNotFit) {
  char out[64];
  const uint8_t id[] = {0x0A, 0xFF};
  EXPECT_TRUE(util_snprintf(out, "%D %U %h %u%", INT64_MIN, UINT64_MAX, id, "a &\xE9~"));
  EXPECT_STREQ(out, "-9223372036854775808 18446744073709551615 0aff a+%26%e9~");
  EXPECT_FALSE(util_snprintf(out, "100%%", 1));
  EXPECT_FALSE(util_snprintf(out, "%s", 1));

  char* end = out + 8;
  // "abcd1234" and its terminator need 9 bytes of 8, so the number is left out whole. The null
  // result passes through the next call, and "e" is not added although it would fit.
  EXPECT_EQ(util_sprintf_append(util_sprintf_append(util_sprintf_append(out, end, "abc"), end, "d%d", 1234),
                                end, "e"),
            nullptr);
  EXPECT_STREQ(out, "abcd");
}

TEST(Text, Utf8IsCutBetweenWholeSequences) {
  EXPECT_EQ(util_utf8_truncate("a\xC3\xA9", 2), "a");
  EXPECT_EQ(util_utf8_truncate("a\xC3\xA9", 3), "a\xC3\xA9");
  for (const char* broken : {"a\x80z", "a\xC3z", "a\xFEz", "a\xE2\x82"})
    EXPECT_EQ(util_utf8_truncate(broken, 9), "a");
}

TEST(Text, TheHostEndsAtAPortAPathOrAQuery) {
  for (const char* url : {"http://cdn", "https://cdn:8/a", "http://cdn/a:b", "http://cdn?a:b"}) {
    EXPECT_EQ(util_url_get_host(url), "cdn") << url;
  }
  for (const char* url : {"ftp://cdn", "http:///a", "http://:80"})
    EXPECT_FALSE(util_url_get_host(url)) << url;
}

TEST(Text, AJsonValueIsFoundQuotedOrBare) {
  constexpr std::string_view kJson = R"({"a": "x, y","b":12})";
  // The comma inside the quotes does not end the value. A value over the limit is refused, not
  // shortened.
  EXPECT_EQ(util_find_json_value(kJson, "\"a\":", 6), "x, y");
  EXPECT_EQ(util_find_json_value(kJson, "\"b\":", 6), "12");
  EXPECT_FALSE(util_find_json_value(kJson, "\"a\":", 5));
}

TEST(Ids, Base62CoversExactly128Bits) {
  Id128 id;
  // 22 base-62 digits can exceed 128 bits: this id is the largest that fits, and the next one,
  // ending in 8, is refused.
  ASSERT_EQ(util_uri_to_id128(id, "spotify:track:7N42dgm5tFLK9N8MT7fHC7"), 0);
  EXPECT_EQ(ToHex(id), std::string(32, 'f'));
  for (const char* uri :
       {"t:7N42dgm5tFLK9N8MT7fHC8", "t:000000000000000000000", "t:000000000000000000000-"}) {
    EXPECT_NE(util_uri_to_id128(id, uri), 0) << uri;
  }
}

TEST(Numbers, CrcMatchesTheCheckValue) { EXPECT_EQ(util_crc32(AsBytes("123456789")), ~0x765E7680u); }

TEST(Retries, OnlyRefusalsArePermanentAndDelaysDouble) {
  for (const int error : {-99, -100, -150, -199, -1400, -1403, -1404})
    EXPECT_TRUE(util_error_is_permanent(error));
  for (const int error : {-98, -102, -113, -200, -1503}) EXPECT_FALSE(util_error_is_permanent(error));
  // An unsigned 0 minus 1 wraps to a huge number, so this one check demands a delay from 1 to 999.
  EXPECT_LE(util_next_backoff_ms(0) - 1, 998u);
  EXPECT_EQ(util_next_backoff_ms(700), 1400u);
  EXPECT_EQ(util_next_backoff_ms(9000), 16000u);
}

TEST(ApiRateLimiter, OnceTrippedItHoldsUntilAQuietSecond) {
  ApiRateLimiter limiter;
  // With a limit of 10 the eleventh call still passes and the twelfth trips it. A limit of 0
  // refuses nothing, even while tripped.
  for (int call = 0; call < 11; ++call) EXPECT_FALSE(limiter.Refuses(5000, 10));
  EXPECT_TRUE(limiter.Refuses(5000, 10));
  EXPECT_TRUE(limiter.Refuses(5999, 10));
  EXPECT_FALSE(limiter.Refuses(5999, 0));
  EXPECT_FALSE(limiter.Refuses(6999, 10));
}

}  // namespace
}  // namespace orvik::spotify
