/*
 * Checks containers, identifiers, status names and discovery packets against exact values, and
 * drives the query gate with made-up clock times instead of waiting. sood_query and ipv4_address
 * build the datagrams and their senders. The gate's verdict depends on what the same gate saw
 * before, so the order of calls within a test matters and a fresh gate starts each scenario.
 * flood_through mixes a flood and a regular controller on one gate.
 */
#include <gmock/gmock.h>

#include <arpa/inet.h>

#include <bit>

#include "roon/raat/discovery/message.h"
#include "roon/raat/discovery/query_gate.h"
#include "roon/raat/status.h"
#include "roon/runtime/allocator.h"
#include "roon/runtime/dict.h"
#include "roon/runtime/list.h"

namespace orvik::roon {
namespace {

using testing::ElementsAre;
using Dict = RC__Dict<RC__StringKeys, int>;

TEST(Dict, KeepsTheHashesAndSlotOrderThatShowOnTheWire) {
  // Hash 1 starts at 5381 and takes times 33 plus the byte: 177670, 5863208, 193485963. Hash 2
  // starts at 0 with the factor 65599, and its case-blind form gives ABC the value of abc, cut to
  // 32 bits.
  EXPECT_EQ(RC__dict_str_hash("abc", 1), 193485963u);
  EXPECT_EQ(RC__dict_strcase_hash("ABC", 2), 807794786u);

  // "a" and "i" share slot 6 of table 1, so the later one pushes the earlier into table 2.
  Dict dict;
  for (const char* key : {"a", "b", "c", "i"}) RC__dict_insert(dict, key, 0);
  std::string order;
  RC__dict_foreach(dict, [&](const std::string& key, int) {
    order += key;
    return 0;
  });
  // With eight slots to a table, c lands in slot 0, i in 6 and b in 7 of table 1, and the
  // displaced a is visited last, in table 2. Another hash or table size would change this order.
  EXPECT_EQ(order, "ciba");
}

TEST(Dict, ReplacesAKeyInEitherTable) {
  Dict dict;
  for (const int round : {0, 1000}) {
    for (int i = 0; i < 100; ++i) RC__dict_insert(dict, std::to_string(i), round + i);
  }
  EXPECT_EQ(RC__dict_count(dict), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_THAT(RC__dict_lookup(dict, std::to_string(i)), testing::Pointee(1000 + i));
    EXPECT_TRUE(RC__dict_remove(dict, std::to_string(i)));
    EXPECT_FALSE(RC__dict_lookup(dict, std::to_string(i)));
  }
}

TEST(Dict, StaysSmallWhenKeysCollideInBothHashes) {
  // A Thue-Morse block and its complement have the same polynomial hash.
  std::string block, complement;
  // The two hashes differ by a product of m^(2^k) - 1 for k from 0 to 5, where m is the hash's odd
  // factor. For 33 these terms hold 5, 6, 7, 8, 9 and 10 factors of two, 45 in all, so the
  // difference vanishes in 32 bits.
  for (unsigned i = 0; i < 64; ++i) {
    block += std::popcount(i) % 2 ? 'a' : 'b';
    complement += std::popcount(i) % 2 ? 'b' : 'a';
  }
  const std::string keys[] = {block + block, block + complement, complement + block, complement + complement};
  Dict dict;
  for (const std::string& key : keys) {
    for (const int which : {1, 2})
      ASSERT_EQ(RC__dict_str_hash(key, which), RC__dict_str_hash(keys[0], which));
    RC__dict_insert(dict, key, 1);
  }
  for (const std::string& key : keys) EXPECT_TRUE(RC__dict_lookup(dict, key));
  // Keys with equal hashes meet in the same places however large the tables are, so growing cannot
  // part them and has to stop at some size.
  EXPECT_LT(dict.slots.size(), 5000u);
}

TEST(Guid, ReadsAndWritesItsForms) {
  const auto guid = RC__guid_init_string("5e2042ad-9bc5-4508-be92-ff68f19bdc93");
  ASSERT_TRUE(guid);
  EXPECT_EQ(RC__guid_tostring(*guid), "5E2042AD-9BC5-4508-BE92-FF68F19BDC93");
  EXPECT_EQ(RC__guid_init_string(RC__guid_tostring_compact(*guid)), guid);
  // The first three groups are stored low byte first, so 5e2042ad becomes ad42205e and 9bc5
  // becomes c59b; the last eight bytes keep their order.
  EXPECT_EQ(ToHex(RC__guid_tobytes(*guid)), "ad42205ec59b0845be92ff68f19bdc93");
  for (const char* bad : {"5e2042ad-9bc5-4508-be92-ff68f19bdc9", "5e2042ad9-bc5-4508-be92-ff68f19bdc93",
                          "5e2042ad-9bc5-4508-be92-ff68f19bdc9g"}) {
    EXPECT_FALSE(RC__guid_init_string(bad)) << bad;
  }
  // Twelve hex digits, a short text and one that fills all 16 bytes of a guid, leaving no room for
  // a terminator, must each come back unchanged.
  for (const char* serial : {"001122AABBCC", "serial-1", "sixteen-letters!"}) {
    EXPECT_EQ(RC__guid_serial_tostring(RC__guid_init_serial_string(serial)), serial);
  }
}

TEST(List, InsertsAndRemovesAtNodes) {
  const auto is_negative = [](int value) { return value < 0; };
  RC__List<int> list;
  RC__list_push(list, -1);
  RC__list_prepend(list, 1);
  RC__list_insert_before(list, RC__list_find(list, is_negative), 2);
  RC__list_remove(list, *RC__list_find(list, is_negative));
  EXPECT_FALSE(RC__list_contains(list, is_negative));
  // The list is 1, 2 and find has nothing to return, so inserting before no node appends the 3.
  RC__list_insert_before(list, RC__list_find(list, is_negative), 3);

  RC__List<int> copy = {0};
  RC__list_copy(list, copy);
  RC__list_reverse(copy);
  EXPECT_THAT(copy, ElementsAre(3, 2, 1, 0));
}

TEST(List, EditsAndCopies) {
  RC__List<int> list = {1, 2, 3, 2};
  // Inserting after no node puts the value first: 0, 1, 2, 3, 2. Only the first 2 is then removed,
  // and the map and filter turn 0, 1, 3, 2 into 0, 30, 20.
  RC__list_insert_after(list, std::nullopt, 0);
  EXPECT_TRUE(RC__list_remove_by_data(list, 2));
  RC__list_map(list, [](int value) { return value * 10; });
  RC__list_filter(list, [](int value) { return value != 10; });
  EXPECT_THAT(list, ElementsAre(0, 30, 20));
  // The walk stops at the first result that is not zero and returns it, so 0 is passed over and 20
  // is not reached.
  EXPECT_EQ(RC__list_foreach(list, std::identity()), 30);
  EXPECT_EQ(RC__list_get_nth_data(list, 3), nullptr);

  RC__List<int> copy;
  RC__list_filter_copy(list, copy, std::identity());
  RC__list_map_copy(list, copy, std::negate());
  EXPECT_EQ(RC__list_pop(copy), -20);
  RC__list_foreach_remove(copy, [&](int value) { list.push_back(value); });
  EXPECT_THAT(list, ElementsAre(0, 30, 20, 30, 20, 0, -30));
  EXPECT_FALSE(RC__list_shift(copy));
}

TEST(Allocator, ResizesAndReportsFailure) {
  RC__Block text = RC__allocator_sprintf(RC__malloc_allocator, "%d", 12);
  EXPECT_THAT(RC__allocator_resize0(RC__malloc_allocator, std::move(text), 5).bytes(),
              ElementsAre('1', '2', 0, 0, 0));
  EXPECT_FALSE(RC__allocator_alloc0({.alloc = [](size_t) -> void* { return nullptr; }}, 5));
}

TEST(Status, HasANameOrStopsTheProgram) {
  RAAT__static_init();
  EXPECT_STREQ(RC__status_to_string(2), "RC__STATUS_OUT_OF_MEMORY");
  EXPECT_STREQ(RC__status_to_string(8001), "RAAT__OUTPUT_PLUGIN_STATUS_INVALID_TOKEN");
  EXPECT_DEATH(RC__status_to_string(2001), "unknown status 2001");
}

TEST(DiscoveryPacket, TellsAMissingValueFromAnEmptyOne) {
  using namespace std::string_view_literals;
  const RC__SocketAddress sender = *RC__SocketAddress::from_ipv4_text("192.168.1.20", 9003);
  const auto parse = [&](std::string_view packet) { return parse_packet(AsBytes(packet), sender, nullptr); };
  // Each entry is a length byte, the key, a two-byte value length and the value; octal 12 is the
  // 10 characters of _replyport. Length 0 is an empty value and 0xFFFF a missing one, which still
  // gets an entry and leaves the sender's port at 9003. The sv suffix keeps the zero bytes, where
  // a plain C string would end.
  const auto message = parse("SOOD\2Q\1k\0\0\12_replyport\xFF\xFF"sv);
  ASSERT_TRUE(message);
  EXPECT_STREQ(RAAT__discovery_message_get(*message, "k"), "");
  EXPECT_EQ(RC__dict_count(message->values), 2u);
  EXPECT_EQ(RC__sockaddr_to_string(message->source), "192.168.1.20:9003");
  EXPECT_TRUE(parse("SOOD\2Q"));
  // In turn: no type byte, a 1 where the good packet has a 2, an unknown type, a key length of 5
  // with one byte left, and a _tid whose value is missing.
  for (const auto bad : {"SOOD\2"sv, "SOOD\1Q"sv, "SOOD\2X"sv, "SOOD\2Q\5k"sv, "SOOD\2Q\4_tid\xFF\xFF"sv}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
}

TEST(DiscoveryPacket, RefusesWhatDoesNotFit) {
  const auto serialize = [](size_t key_size, size_t value_size) {
    RAAT__DiscoveryMessage message;
    RAAT__discovery_message_set(message, std::string(key_size, 'k'), std::string(value_size, 'v'));
    Bytes packet;
    return serialize_packet(message, packet);
  };
  // The header takes 6 bytes and the entry 1 + 255 + 2 + 3832, which makes 4096 in all, and one
  // byte more is refused. A key of 256 has a length that does not fit its single byte.
  EXPECT_EQ(serialize(255, 3832), RC__STATUS_SUCCESS);
  EXPECT_EQ(serialize(255, 3833), RAAT__DISCOVERY_STATUS_PACKET_TOO_LARGE);
  EXPECT_EQ(serialize(256, 0), RAAT__DISCOVERY_STATUS_INVALID_KEY_OR_VALUE);
}

RC__SocketAddress ipv4_address(uint32_t ip, uint16_t port) {
  return RC__SocketAddress(in_addr{htonl(ip)}, port);
}

std::string sood_query(int number) {
  using namespace std::string_literals;
  // The remainder keeps the number at four digits, 1000 to 9999, to match the value length of 4
  // written before it. Texts repeat after 9,000 numbers.
  return "SOOD\2Q\1n\0\4"s + std::to_string(1000 + number % 9000);
}

TEST(DiscoveryQueries, ACopyCountsOnceAndAFloodingSenderCostsOnlyItself) {
  using namespace std::chrono_literals;
  using Verdict = QueryGate::Verdict;
  constexpr auto kNetwork = QueryGate::Origin::kNetwork;
  const auto flooder = ipv4_address(0x0a000001, 40000), controller = ipv4_address(0x0a000002, 40000);
  const auto relay = ipv4_address(0x7f000001, 50000);
  QueryGate gate;
  auto now = QueryGate::Clock::time_point{} + 100s;

  EXPECT_EQ(gate.admit(AsBytes(sood_query(0)), controller, kNetwork, now), Verdict::kQuery);
  // The same datagram read on the next socket, and from another port, which is another query.
  EXPECT_EQ(gate.admit(AsBytes(sood_query(0)), controller, kNetwork, now + 1ms), Verdict::kCopy);
  EXPECT_EQ(gate.admit(AsBytes(sood_query(0)), ipv4_address(0x0a000002, 40001), kNetwork, now),
            Verdict::kQuery);
  EXPECT_EQ(gate.admit(AsBytes(sood_query(0)), controller, kNetwork, now + 1s), Verdict::kQuery);

  int admitted = 0;
  for (int number = 1; number <= 100; ++number) {
    admitted += gate.admit(AsBytes(sood_query(number)), flooder, kNetwork, now) == Verdict::kQuery;
  }
  // A sender may ask 8 times at once, and the checks at 249 and 250 ms below show one query coming
  // back every quarter of a second.
  EXPECT_EQ(admitted, 8);
  EXPECT_EQ(gate.admit(AsBytes(sood_query(1)), controller, kNetwork, now + 1s), Verdict::kQuery);
  // This side's own datagrams, such as its relays, are not charged.
  for (int number = 1; number <= 100; ++number) {
    EXPECT_EQ(gate.admit(AsBytes(sood_query(number)), relay, QueryGate::Origin::kThisHost, now),
              Verdict::kQuery);
  }
  EXPECT_EQ(gate.admit(AsBytes(sood_query(101)), flooder, kNetwork, now + 249ms), Verdict::kOverBudget);
  EXPECT_EQ(gate.admit(AsBytes(sood_query(102)), flooder, kNetwork, now + 250ms), Verdict::kQuery);
}

TEST(DiscoveryQueries, ThisHostIsNotChargedButWhatItSendsInTheCopyWindowIsCapped) {
  using namespace std::chrono_literals;
  using Verdict = QueryGate::Verdict;
  const auto local = ipv4_address(0x7f000001, 50000), controller = ipv4_address(0x0a000002, 40000);
  QueryGate gate;
  const auto now = QueryGate::Clock::time_point{} + 100s;
  int admitted = 0;
  for (int number = 0; number < 5'000; ++number) {
    admitted +=
        gate.admit(AsBytes(sood_query(number)), local, QueryGate::Origin::kThisHost, now) == Verdict::kQuery;
  }
  EXPECT_EQ(admitted, 1'000);
  EXPECT_EQ(gate.admit(AsBytes(sood_query(0)), controller, QueryGate::Origin::kNetwork, now),
            Verdict::kQuery);
  EXPECT_EQ(gate.admit(AsBytes(sood_query(5'001)), local, QueryGate::Origin::kThisHost, now + 501ms),
            Verdict::kQuery);
}

// Queries each from a forged address of its own, `per_second` of them for `seconds`, beside a controller that
// asks every 300 ms; what the gate let through of each.
constexpr auto kNetwork = QueryGate::Origin::kNetwork;

struct ForgedFlood {
  int per_second;
  int seconds;
  int flood_admitted = 0;
  int controller_admitted = 0;
  int controller_asked = 0;
};

ForgedFlood flood_through(QueryGate& gate, ForgedFlood flood) {
  using namespace std::chrono_literals;
  const auto controller = ipv4_address(0x0a4d0009, 50000);
  const auto start = QueryGate::Clock::time_point{} + 100s;
  const auto gap = std::chrono::nanoseconds(1s) / flood.per_second;
  auto next_ask = start;
  for (int number = 0; number < flood.per_second * flood.seconds; ++number) {
    const auto now = start + gap * number;
    // The address differs with each number and starts above the controller's, so no forged sender
    // uses up a budget of its own.
    const auto forged = ipv4_address(0x0a4d0100 + static_cast<uint32_t>(number), 1024 + number % 60000);
    flood.flood_admitted +=
        gate.admit(AsBytes(sood_query(number)), forged, kNetwork, now) == QueryGate::Verdict::kQuery;
    if (now >= next_ask) {
      flood.controller_admitted += gate.admit(AsBytes(sood_query(flood.controller_asked)), controller,
                                              kNetwork, now) == QueryGate::Verdict::kQuery;
      ++flood.controller_asked;
      // Adding to the due time rather than to now keeps the schedule from drifting. At 300 ms
      // apart the controller stays under the four queries a second that one sender gets back.
      next_ask += 300ms;
    }
  }
  return flood;
}

TEST(DiscoveryQueries, ForgedSourcesUnderTheCostOfAnsweringThemLeaveEveryControllerAnswered) {
  for (const int per_second : {40, 200, 2'000}) {
    QueryGate gate;
    const ForgedFlood flood = flood_through(gate, {.per_second = per_second, .seconds = 3});
    EXPECT_EQ(flood.flood_admitted, per_second * 3) << per_second;
    EXPECT_EQ(flood.controller_admitted, flood.controller_asked) << per_second;
  }
}

TEST(DiscoveryQueries, AFasterForgedFloodIsHeldToTheBudgetOfAllSenders) {
  QueryGate gate;
  const ForgedFlood flood = flood_through(gate, {.per_second = 20'000, .seconds = 2});
  // A burst of 500 plus 2,500 a second for two seconds allows 5,500 of the 40,000 forged queries
  // and the controller's together. The lower bound shows that the budget is also used.
  EXPECT_LE(flood.flood_admitted + flood.controller_admitted, 500 + 2 * 2'500);
  EXPECT_GE(flood.flood_admitted, 2 * 2'500);
}

TEST(DiscoveryQueries, AHostGetsAFewAnswersASecondWhoeverAsksForThem) {
  using namespace std::chrono_literals;
  QueryGate gate;
  const auto start = QueryGate::Clock::time_point{} + 100s;
  const auto victim = ipv4_address(0x0a4d0008, 9003), controller = ipv4_address(0x0a4d0009, 50000);
  int to_victim = 0, to_controller = 0;
  // Two seconds of forged queries, 2,000 a second, that name the victim; and a controller whose every query,
  // four a second, is answered twice.
  for (int number = 0; number < 4'000; ++number) {
    const auto now = start + 500us * number;
    to_victim += gate.may_answer(victim, now);
    if (number % 500 == 0)
      to_controller += gate.may_answer(controller, now) + gate.may_answer(controller, now);
  }
  // Of 4,000 answers wanted, a burst of 16 and 8 a second over two seconds allow 32. The
  // controller needs just 8 a second, so it is refused none.
  EXPECT_LE(to_victim, 16 + 2 * 8);
  EXPECT_EQ(to_controller, 2 * 8);
}

TEST(DiscoveryQueries, ACopyIsKnownAfterAThousandOtherQueries) {
  using namespace std::chrono_literals;
  QueryGate gate;
  const auto now = QueryGate::Clock::time_point{} + 100s;
  const auto controller = ipv4_address(0x0a000002, 40000);
  ASSERT_EQ(gate.admit(AsBytes(sood_query(0)), controller, kNetwork, now), QueryGate::Verdict::kQuery);
  for (int number = 1; number <= 1000; ++number) {
    const auto sender = ipv4_address(0x0a010000 + static_cast<uint32_t>(number), 9003);
    gate.admit(AsBytes(sood_query(number)), sender, kNetwork, now);
  }
  EXPECT_EQ(gate.admit(AsBytes(sood_query(0)), controller, kNetwork, now + 10ms), QueryGate::Verdict::kCopy);
}

}  // namespace
}  // namespace orvik::roon
