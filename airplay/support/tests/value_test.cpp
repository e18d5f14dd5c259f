/*
 * Pins down how property values are converted, encoded, built from text and handed between queues.
 * Tables pair an input with the exact value, bytes or status expected, and failures are covered as
 * closely as successes. One sample value with many kinds of content goes through both binary
 * codecs and has to come back equal. The queue tests control their timing with a promise or a
 * clock moved by hand, so none of them has to sleep.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "airplay/support/tests/literals.h"
#include "airplay/support/value/binary_plist.h"
#include "airplay/support/value/containers.h"
#include "airplay/support/value/ini_dictionary.h"
#include "airplay/support/value/object_properties.h"
#include "airplay/support/value/opack.h"
#include "airplay/support/value/plist_builder.h"

namespace airplay {
namespace {

// The contents are picked for their encodings: a character outside the 16-bit range, a key that
// isn't text, the smallest integer, a float beside a double, and a null. 300 bytes need more than
// a one-byte length, 20 elements exceed the counts that fit in a tag, and the repeated "text"
// invites back references.
Value Sample() {
  return Dictionary{{"text", "caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
                    {7, Array{-2, 300, INT64_MIN, 1.5, 2.5f, true, Value()}},
                    {"data", Bytes(300, 7)},
                    {"date", Date{12.5}},
                    {"id", Value::FromUUID({1, 2})},
                    {"again", Array(20, "text")}};
}

TEST(Conversions, ReadNumbersLeniently) {
  // Out-of-range numbers are clamped and reported, so 2 to the power 63 gives INT64_MAX with
  // kRangeErr. A leading 0 means octal, bytes are read as a big-endian number (01 02 is 258), and
  // null counts as 0 without an error.
  const std::tuple<Value, int64_t, OSStatus> cases[] = {{"YES", 1, 0},
                                                        {"0x1F", 31, 0},
                                                        {"010", 8, 0},
                                                        {"-5", -5, 0},
                                                        {"abc", 0, kFormatErr},
                                                        {3.9, 3, 0},
                                                        {-1e30, INT64_MIN, kRangeErr},
                                                        {0x1p63, INT64_MAX, kRangeErr},
                                                        {NAN, 0, kRangeErr},
                                                        {Hex("0102"), 258, 0},
                                                        {Bytes(9), 0, kSizeErr},
                                                        {Value(), 0, 0},
                                                        {Array(), 0, kTypeErr}};
  for (const auto& [value, number, expected] : cases) {
    // Starts with a value that no case expects, so that a success has to be written too.
    OSStatus status = 1;
    EXPECT_EQ(CFGetInt64(value, &status), number) << StringF("%@", value);
    EXPECT_EQ(status, expected) << StringF("%@", value);
  }
  EXPECT_EQ(CFGetDouble(Value("0x10")), 16.0);
}

TEST(Conversions, ReadBytesAddressesAndUUIDs) {
  EXPECT_EQ(CFCopyData(Value("01-02:0x03")), Hex("010203"));
  // Three bytes would take six digits, but the limit of 6 includes the terminator, so the text
  // ends after the last whole byte that fits.
  EXPECT_EQ(CFGetCString(Value(Hex("01020304")), 6), "0102");
  Bytes address(6, 1);
  EXPECT_EQ(CFGetHardwareAddress(Value("0:1a-2B:3:4:5"), address), 0x001A2B030405u);
  OSStatus status = 0;
  CFDictionaryGetHardwareAddress(Dictionary(), "missing", address, &status);
  EXPECT_EQ(status, kNotFoundErr);
  // A missing key also clears the output: the ones set above become zeros.
  EXPECT_EQ(address, Bytes(6));
  const UUID base{9, 9, 9, 9, 9};
  UUID uuid{};
  // A two-byte UUID replaces bytes 2 and 3 of the base, as with Bluetooth's short UUIDs.
  EXPECT_EQ(CFGetUUIDEx(Value(Hex("180D")), &base, &uuid), kNoErr);
  EXPECT_EQ(uuid, (UUID{9, 9, 0x18, 0x0D, 9}));
}

TEST(Codecs, KeepEveryKindOfValue) {
  EXPECT_TRUE(DecodeBinaryPlist(EncodeBinaryPlist(Sample())) == Sample());
  EXPECT_TRUE(OPACKDecodeBytes(OPACKEncoderCreateData(Sample())) == Sample());
}

// A list whose objects are arrays of two references to `next(index)`, and then the value true.
Bytes LinkedPlist(uint8_t arrays, uint8_t (*next)(uint8_t)) {
  // Each array takes three bytes, so object i lies at 8 + 3 * i, and the final true follows the
  // last of them. Offsets are stored in single bytes, which limits arrays to 82. The trailer says
  // that offsets and references have one byte each, then gives the object count, the top object 0
  // and the position of the table.
  Bytes bytes = ToBytes(AsBytes("bplist00"));
  for (uint8_t i = 0; i < arrays; ++i) bytes.insert(bytes.end(), {0xA2, next(i), next(i)});
  bytes.push_back(0x09);
  const size_t table = bytes.size();
  for (int i = 0; i <= arrays; ++i) bytes.push_back(8 + 3 * i);
  auto out = orvik::ByteWriter::Appending(bytes);
  for (const uint64_t field : std::initializer_list<uint64_t>{0x0101, arrays + 1u, 0, table})
    out.Big<uint64_t>(field);
  return bytes;
}

TEST(BinaryPlist, RefusesCyclesAndExplodingReferences) {
  const auto following = [](uint8_t i) -> uint8_t { return i + 1; };
  // Each array names the next one twice, so every level doubles the work. Four levels unfold to 16
  // values and pass; 30 would unfold to over a billion from a file of 162 bytes. The last case is
  // an array that contains itself.
  EXPECT_TRUE(DecodeBinaryPlist(LinkedPlist(4, following)));
  EXPECT_FALSE(DecodeBinaryPlist(LinkedPlist(30, following)));
  EXPECT_FALSE(DecodeBinaryPlist(LinkedPlist(1, [](uint8_t i) { return i; })));
}

// No NaN equals another, so kept apart they would cost a search through all earlier ones each.
TEST(Codecs, RepeatedKeysCollapseEvenWhenTheyAreNaN) {
  std::vector<DictionaryEntry> entries;
  for (int round = 0; round < 100; ++round) {
    for (const Value& key : Array{NAN, Date{NAN}, Array{NAN}, Dictionary{{NAN, 1}}, 1, 1.0, "1"})
      entries.push_back({key, round});
  }
  const Dictionary dictionary = Dictionary::FromEntries(entries);
  // The seven keys of a round differ from each other, 1 and 1.0 included, and later rounds add
  // none. The first value for a key wins, hence 0 for "1".
  EXPECT_EQ(dictionary.size(), 7u);
  EXPECT_EQ(CFDictionaryGetInt64(dictionary, "1"), 0);
}

TEST(OPACK, WritesTheShortestForms) {
  // Integers from 0 to 39 are a single byte, 08 plus the value, so 40 is the first to need a tag
  // of its own. Longer ones are signed and little-endian: 128 doesn't fit in one signed byte and
  // becomes 80 00. The second "abc" turns into the reference A0, but data of one byte is written
  // again.
  const std::pair<Value, const char*> cases[] = {{Dictionary{{"a", 1}}, "E1416109"},
                                                 {40, "3028"},
                                                 {-2, "30FE"},
                                                 {300, "312C01"},
                                                 {-1, "07"},
                                                 {128, "318000"},
                                                 {Array{"abc", "abc"}, "D243616263A0"},
                                                 {Array{Hex("05"), Hex("05")}, "D271057105"}};
  for (const auto& [value, hex] : cases) EXPECT_EQ(OPACKEncoderCreateData(value), Hex(hex)) << hex;
  // 9F opens data in chunks that 03 closes. The reference A0 then means the joined value, not its
  // first chunk.
  EXPECT_TRUE(OPACKDecodeBytes(Hex("D2 9F 7101 7102 03 A0")) == Value(Array(2, Hex("0102"))));
  // The key 1 appears twice, with true and then false; the first one is kept.
  EXPECT_TRUE(OPACKDecodeBytes(Hex("E2 09 01 09 02")) == Value(Dictionary{{1, true}}));
}

TEST(OPACK, NamesWhatIsWrong) {
  // The last two cases mark the depth limit: 33 nested arrays are refused as too deep, while 32
  // get through and fail only because the input ends. DF opens an array without a count, which
  // here lacks its closing 03.
  const std::pair<Bytes, OSStatus> cases[] = {
      {Hex("0500"), kUnderrunErr},    {Hex("03"), kMalformedErr},   {Hex("A0"), kIDErr},
      {Hex("34"), kInternalErr},      {Hex("F0"), kUnsupportedErr}, {Hex("41FF"), kNoMemoryErr},
      {Hex("93FFFFFFFF"), kSizeErr},  {Hex("DF09"), kUnderrunErr},  {Bytes(33, 0xD1), kOverrunErr},
      {Bytes(32, 0xD1), kUnderrunErr}};
  for (const auto& [bytes, expected] : cases) {
    OSStatus status = 0;
    EXPECT_FALSE(OPACKDecodeBytes(bytes, 0, &status));
    EXPECT_EQ(status, expected) << orvik::ToHex(bytes);
  }
}

TEST(PlistBuilder, BuildsNestedValuesAndSkipsItems) {
  // The "%?s" takes 0 and "x" and drops its item together with the key "gone". "%##O" merges the
  // dictionary's entries into the surrounding one, and "%.3s" cuts its text to "abc". The date is
  // one day after the start of 2001, hence 86400.
  const auto built =
      CFCreateF(nullptr, "{a=b;%ks=[%i%lli%.3s]gone=%?s%##Owhen=%T}", "list", -1, int64_t{1} << 40, "abcdef",
                0, "x", Dictionary{{"m", true}}, 2001, 1, 2, 0, 0, 0);
  EXPECT_TRUE(
      built ==
      Value(Dictionary{
          {"a", "b"}, {"list", Array{-1, int64_t{1} << 40, "abc"}}, {"m", true}, {"when", Date{86400}}}))
      << StringF("%@", built);
  // A value without a key in a dictionary, a key inside an array, and a closing brace that nothing
  // opened.
  for (const char* format : {"{%i}", "[k=v;]", "}"}) {
    OSStatus status = 0;
    EXPECT_FALSE(CFCreateF(&status, format, 1));
    EXPECT_EQ(status, kMalformedErr) << format;
  }
}

TEST(INI, PlacesSectionsByLayout) {
  // Spaces around a plain value are trimmed, while quotes preserve the one in " v". The line
  // without "=" is skipped and parsing goes on.
  const char* text = "top = 1 \n; comment\n[a \"x\"]\r\nk=\" v\"\nbad line\n";
  const Dictionary section{{"k", " v"}};
  EXPECT_TRUE(CFDictionaryCreateWithINIBytes(text, kINIFlag_MergeGlobals, INISectionLayout::kDotted) ==
              (Dictionary{{"top", "1"}, {"a.x", section}}));
  // Without the merge flag the entries before the first section go under an empty name. The list
  // layout leaves out the "x" and collects sections by their first name.
  EXPECT_TRUE(CFDictionaryCreateWithINIBytes(text, 0, INISectionLayout::kList) ==
              (Dictionary{{"", Dictionary{{"top", "1"}}}, {"a", Array(1, section)}}));
}

TEST(SerialQueue, AsynchronousSetOwnsItsArgumentsAndKeepsOrder) {
  const auto queue = SerialQueue::Create("test");
  std::promise<void> release;
  // Holds the queue until the promise is kept, so the setter can't run before the call below has
  // returned and its temporary name and value are gone.
  queue->Async([&] { release.get_future().wait(); });
  std::string seen;
  const auto set = [&](CFObjectFlags, std::string_view name, ValueView, ValueView value) {
    seen = StringF("%s=%@", name, value);
    return kRangeErr;
  };
  // The caller gets kNoErr although the setter returns kRangeErr, because the setter hasn't run
  // yet.
  EXPECT_EQ(CFObjectSetProperty(*queue, set, kCFObjectFlags_Async, std::string("volume"), {}, Value(3)),
            kNoErr);
  release.set_value();
  // The outer Sync waits for the setter queued before it. The inner one is called on the queue
  // itself and has to run in place, or it would wait for itself.
  EXPECT_EQ(queue->Sync([&] { return queue->Sync([&] { return seen; }); }), "volume=3");
}

TEST(SerialQueue, TimersFollowTheQueuesClockAndStopWhenCancelled) {
  std::atomic<uint64_t> now = 0;
  const auto queue = SerialQueue::Create("test", [&] { return now.load(); });
  int beats = 0;
  QueueSource timer = queue->Every(std::chrono::seconds(1), std::chrono::seconds(1), [&] { ++beats; });
  // The empty Syncs give the queue turns in which to notice the new time and run a timer that is
  // due. The count is read on the queue too, since the timer changes it there.
  const auto beatsAt = [&](uint64_t milliseconds) {
    now = MillisecondsToUpTicks(milliseconds);
    queue->Sync([] {});
    queue->Sync([] {});
    return queue->Sync([&] { return beats; });
  };
  EXPECT_EQ(beatsAt(999), 0);
  EXPECT_EQ(beatsAt(1000), 1);
  // A jump over four periods yields one beat; missed ones are not made up.
  EXPECT_EQ(beatsAt(5000), 2);
  timer.Cancel();
  EXPECT_EQ(beatsAt(9000), 2);
}

}  // namespace

}  // namespace airplay
