/*
 * Compares what the client reads and writes on the wire with exact bytes and texts: protobuf
 * messages, the resolver's reply, mDNS packets, HTTP heads and the ZeroConf form and JSON. Small
 * helpers build the input or turn the result into plain strings, so that a case is one line.
 * Sample is a message made up to reach the codec's field kinds and flags. Decoding errors are read
 * through pb_last_error, so each reason is checked right after the decode that failed.
 */
#include <gmock/gmock.h>

#include "spotify/connection/ap_resolve.h"
#include "spotify/connection/cdn_resolve_reply.h"
#include "spotify/connection/http_request.h"
#include "spotify/connection/login_messages.h"
#include "spotify/connection/mdns_message.h"
#include "spotify/connection/pb_writer.h"
#include "spotify/connection/zeroconf_messages.h"
#include "spotify/core/errors.h"

namespace orvik::spotify {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;

// Schema ties field numbers to members, and the initial values are the defaults the encoder
// compares with. As number starts at -1, a 0 is written and a -1 is not. FixedText<4> takes at
// most three bytes of text: a longer one fails in whole and is shortened in cut.
struct Sample {
  int32_t number = -1;
  int32_t zigzag = 0;
  FixedText<4> whole;
  FixedText<4> cut;
  CdnResolveReply nested;

  static constexpr auto Schema() {
    return std::tuple{PbField(1, &Sample::number), PbField(2, &Sample::zigzag, kPbZigzag),
                      PbField(3, &Sample::whole), PbField(4, &Sample::cut, kPbCut),
                      PbField(16, &Sample::nested)};
  }
};

// Encodes into exactly room bytes, so a test can find the smallest buffer that is enough.
template <typename Message>
std::string EncodedHex(const Message& message, size_t room = 512) {
  Bytes buffer(room);
  const auto encoded = pb_encode(message, buffer);
  return encoded ? ToHex(*encoded) : "failed";
}

TEST(Protobuf, DefaultsAreLeftOutUnlessRequired) {
  EXPECT_EQ(EncodedHex(ClientBuild{}), "5005f00102c002bd808080a0f8c07f");
  EXPECT_EQ(EncodedHex(Sample{}), "");
  // Zigzag turns -2 into 3, which takes one byte. Without it, as in the next check, -2 is extended
  // to 64 bits and takes ten.
  EXPECT_EQ(EncodedHex(Sample{.number = 0, .zigzag = -2}), "08001003");
  EXPECT_EQ(EncodedHex(Sample{.number = -2}), "08feffffffffffffffff01");
}

TEST(Protobuf, ANestedLengthGrowsOnlyIntoRoomThatIsThere) {
  const Bytes id(200, 7);
  const Sample sample{.nested = {.file_id = id}};
  // The id takes 200 bytes plus 3 for tag and length, so the nested message has 203 (cb01). That
  // is over 127 and needs a two-byte length; with the two-byte tag the total is 207.
  EXPECT_EQ(EncodedHex(sample, 207), "8201cb0122c801" + ToHex(id));
  EXPECT_EQ(EncodedHex(sample, 206), "failed");
}

TEST(Protobuf, TheFirstOccurrenceWinsAndUnknownFieldsAreSkipped) {
  Sample sample;
  // Field 1 comes twice, and fields 5 and 6 are not in the schema. The last text has four bytes;
  // cutting it to three would split the é, so only "xy" is left.
  ASSERT_TRUE(pb_decode(sample, AsBytes("\x08\x05\x08\x06\x28\x01\x32\x01x\x10\x03\x22\x04xy\xC3\xA9")));
  EXPECT_EQ(sample.number, 5);
  EXPECT_EQ(sample.zigzag, -2);
  EXPECT_EQ(sample.cut.view(), "xy");
}

TEST(Protobuf, MalformedInputFailsWithItsReason) {
  // The second case encodes 2 to the power of 31, one more than an int32_t holds. The last nests
  // four empty entries in field 16, whose array has room for three, and the number reported is
  // that of the inner field.
  const std::pair<const char*, const char*> kCases[] = {
      {"08ffffffffffffffffffff01", "#1: too many bits in a varint"},
      {"088080808008", "#1: varint out of range"},
      {"1a05", "#3: short read: need 5, have 0"},
      {"1a0461626364", "#3: unexpected size"},
      {"1801", "#3: expected type 0, got varint instead"},
      {"0d00000000", "#1: unsupported protobuf type 5"},
      {"8201081200120012001200", "#2: array too big to decode, num_at >= max size: 3 >= 3"},
  };
  for (const auto& [hex, reason] : kCases) {
    Sample sample;
    EXPECT_FALSE(pb_decode(sample, *FromHex(hex)));
    EXPECT_THAT(pb_last_error(), HasSubstr(reason));
  }
}

TEST(Protobuf, TheFieldWriterStaysFailed) {
  uint8_t buffer[529];
  PbWriter writer;
  pbw_init(writer, buffer);
  // 600 bytes cannot fit in 529. The short string after it could, but a message with a field
  // missing in the middle must not pass for a whole one.
  pbw_string(writer, 1, std::string(600, 'x'));
  pbw_string(writer, 2, "fits");
  EXPECT_FALSE(writer.output);
}

// An entry without a port shows up as port 0.
std::vector<std::string> Resolved(const std::string& reply, int expected_result = 0) {
  std::vector<ApEntry> entries;
  EXPECT_EQ(apresolve_parse_reply(reply, ".example.org", entries), expected_result) << reply;
  std::vector<std::string> texts;
  for (const ApEntry& entry : entries) texts.push_back(entry.host + ':' + std::to_string(entry.port));
  return texts;
}

TEST(Resolver, KeepsTheEntriesThatAreUsableAndFit) {
  const std::string head = "HTTP/1.1 200 OK\nA: b\r\n\r\n{\"ap_list\" :\t[";
  const std::string longest(127, 'h');
  // Port 65536 and the host of 128 characters are dropped without failing the reply; the host of
  // 127 is kept.
  EXPECT_THAT(Resolved(head + "\"a:4070\", \"b\",\"c:65536\",\"" + longest + "x\",\"" + longest + "\"]}"),
              ElementsAre("a:4070", "b:0", longest + ":0"));

  std::string many = head;
  for (int i = 0; i < 40; ++i) many += "\"access-point-.example.org:80\",";
  // The suffix is not counted: each entry costs 3 bytes plus the 13 of "access-point-", so 24 of
  // the 40 fit in 384.
  EXPECT_EQ(Resolved(many + "]}").size(), 384u / (3 + 13));

  for (const std::string& reply : {"HTTP/2 200\n\n{\"ap_list\":[]}"s, "HTTP/1.1 302\n\n{\"ap_list\":[]}"s,
                                   "HTTP/1.0 200\n\n{}"s, "HTTP/1.0 200\n"s, head + "\"open"}) {
    EXPECT_THAT(Resolved(reply, kErrMalformed), IsEmpty());
  }
}

// Builds the 12-byte header in front of the questions; flags is the first of its two flag bytes.
// The s suffix keeps the zero bytes that would otherwise end the literals.
MdnsResponse Ask(const std::string& questions, char count = 1, char flags = 0) {
  return AnswerMdnsQuery(AsBytes("\0\0"s + flags + "\0\0"s + count + std::string(6, '\0') + questions),
                         "box");
}

TEST(Mdns, AnswersItsOwnNamesWithWhatWouldBeAskedNext) {
  using enum MdnsRecord;
  const std::string services = "\11_services\7_dns-sd\4_udp\5local\0\0\14\0\1"s;
  // The length bytes are octal, so \20 is 16. The capitals in BOX check that names match whatever
  // their case.
  const std::string instance = "\3BOX\20_spotify-connect\4_tcp\5local\0"s;
  const auto list = [](const MdnsRecords& records) { return std::vector(records.begin(), records.end()); };

  EXPECT_THAT(list(Ask(services).additionals), ElementsAre(kServicePtr, kSrv, kTxt, kA));
  EXPECT_THAT(list(Ask(instance + "\0\41\0\1"s).additionals), ElementsAre(kTxt, kA));
  EXPECT_TRUE(Ask(instance + "\0\20\0\1"s).answers.empty());
  EXPECT_TRUE(Ask(services, 1, 1).answers.empty());

  // A compressed name, then one that points at itself.
  const MdnsResponse response = Ask(services + "\3box\300\43\0\1\200\1"s + "\300\70\0\1\0\1"s + services, 4);
  // The header takes 12 bytes, so "local" lies at offset 35 (octal 43), where the box name points,
  // and the third name at 56 (octal 70) points at itself. The top bit of the second question's
  // class asks for a unicast reply.
  EXPECT_THAT(list(response.answers), ElementsAre(kServicesPtr, kA));
  EXPECT_TRUE(response.unicast);
}

TEST(Mdns, AFullPacketEndsAfterItsLastWholeRecord) {
  uint8_t buffer[110];
  const ByteView packet = WriteMdnsResponse(MdnsAnnouncement(), {"box", "/zc", 80, 60}, {}, buffer);
  EXPECT_EQ(packet.size(), 94u);
  // The header counts two answers, those actually written; a record that does not fit is neither
  // begun nor counted.
  EXPECT_EQ(ToHex(packet.first(12)), "000084000000000200000000");
}

TEST(Http, TheHeadIsJudgedBeforeAnyBodyIsRead) {
  using enum HttpRequestHead::Status;
  // The limit of 100 covers head and body: the head has 41 bytes, so 0x3a (58) makes 99 and
  // passes, while 0x3b makes 100 and is refused. The largest 64-bit length must not slip through
  // by wrapping when the head is added.
  const std::pair<const char*, HttpRequestHead::Status> kCases[] = {
      {"GET / HTTP/1.1\r\n", kIncomplete},
      {"GET /\r\n\r\n", kBadRequestLine},
      {"PUT / http/1.1\r\n\r\n", kUnknownMethod},
      {"POST / HTTP/1.1\r\ncontent-length: 0x3a\r\n\r\n", kOk},
      {"POST / HTTP/1.1\r\ncontent-length: 0x3b\r\n\r\n", kBadContentLength},
      {"POST / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n", kBadContentLength},
  };
  for (const auto& [text, status] : kCases) EXPECT_EQ(ParseHttpRequestHead(text, 100).status, status) << text;
}

TEST(ZeroConf, FormsAreDecodedAndAliasesEscaped) {
  // The key blobby must not be taken for blob, broken escapes stay as they are, and a missing
  // field comes out empty.
  const auto form = ParseAddUserForm("action=addUser&blobby=1&userName=a+b%2B%zz%4&clientKey=&blob=x");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->user_name + '|' + form->blob + '|' + form->login_id, "a b+%zz%4|x|");

  SpZeroConfVars vars{.alias_count = 2};
  vars.aliases[0] = {1, 0, FixedText<65>("a/\1")};
  vars.aliases[1] = {4, 1, FixedText<65>("b\n")};
  EXPECT_THAT(GetInfoJson(vars, "", ""),
              EndsWith("\"supported_capabilities\":0,\"aliases\": ["
                       "{\n\"name\": \"a\\/\\u0001\",\"id\": \"1\",\"isGroup\": \"false\"\n},\n"
                       "{\n\"name\": \"b\\n\",\"id\": \"4\",\"isGroup\": \"true\"\n}\n]}"));
}

}  // namespace
}  // namespace orvik::spotify
