/*
 * Checks the text helpers and basic building blocks: printing and scanning by format, addresses,
 * numbers and names, calendar arithmetic, buffers, logging and shell commands. Many tests are
 * tables or round trips that compare exact output, so a change of a single space shows. The
 * logging tests share a fixture that collects a category's lines in a string, and they steer the
 * logger through control strings as a user would. Some redirect that output to a file or to
 * standard error, and then read it back from there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "airplay/support/base/calendar.h"
#include "airplay/support/base/data_buffer.h"
#include "airplay/support/base/h264.h"
#include "airplay/support/base/mirrored_ring_buffer.h"
#include "airplay/support/base/pid_controller.h"
#include "airplay/support/base/status_text.h"
#include "airplay/support/base/ticks.h"
#include "airplay/support/http/http_log.h"
#include "airplay/support/net/socket_address.h"
#include "airplay/support/system/shell.h"
#include "airplay/support/tests/literals.h"
#include "airplay/support/tests/temporary_directory.h"
#include "airplay/support/text/compare.h"
#include "airplay/support/text/dns_name.h"
#include "airplay/support/text/number_text.h"
#include "airplay/support/text/scanf.h"
#include "airplay/support/text/utf8_length.h"
#include "airplay/support/text/words.h"
#include "utility/file.h"
#include "utility/unique_fd.h"

namespace airplay {
namespace {

// The formats go beyond the standard ones. "%##b" lists the set bits of 5 as "2 0", while
// "%###.8b" counts from the top of 8 bits and gives "5 7". "%?s" takes a condition before its
// value, so a 0 drops the text but still uses up the argument. "%U" swaps the bytes of the first
// three UUID fields, and "%##s" reads length-prefixed DNS labels.
TEST(PrintF, Conversions) {
  const auto uuid = HexAs<UUID>("000102030405060708090a0b0c0d0e0f");
  const std::pair<std::string, const char*> cases[] = {
      {StringF("%'d %#x %#b %##b %###.8b", 1234567, 255, 5, 5, 5), "1,234,567 0xff 0b101 2 0 5 7"},
      {StringF("%05d|%-4u|%hhd|%lld|%u", -42, 7, 255, INT64_MIN, -1),
       "-0042|7   |-1|-9223372036854775808|4294967295"},
      {StringF("%.2f %6.1f %?s%''s %s", 1.5, 2.25, 0, "no", "q", nullptr), "1.50    2.2 \"q\" <<NULL>>"},
      {StringF("%.6a %.3H %#H", uuid, Hex("01AB"), 9, Hex("4100"), 9), "00:01:02:03:04:05 01ab 41 00 |A^|"},
      {StringF("%U %C", uuid, 0x616263), "03020100-0504-0706-0809-0a0b0c0d0e0f .abc"},
      {StringF("%#m, %m, %m, %m", kNoMemoryErr, 200454, -2, 300309),
       "-6728/0xFFFFE5B8 kNoMemoryErr, Session Not Found, ENOENT, SIGKILL"},
      {StringF("%##s %###s", "\1a\2bc", "void *a::f(int)"), "a.bc. a::f"},
      {StringF("%.1H", Hex("4142434445"), 9),
       "41424344 45                         |ABCDE           | (5 bytes)\n"},
      {StringF("%@", Dictionary{{"a", Array{1, "x"}}, {"b", Array()}}),
       "{\n    \"a\" : \n    [\n        1,\n        \"x\"\n    ]\n    \"b\" : []\n}\n"},
      {StringF("%{nope}%y"), "<<UNKNOWN PRINTF EXTENSION 'nope'>><<UNKNOWN FORMAT CONVERSION CODE %y>>"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(text, expected);
  // A pointer prints at full width with leading zeros: "0x" and two digits a byte, 18 characters
  // where pointers have 8 bytes.
  EXPECT_EQ(StringF("%p", &uuid).size(), 2 + 2 * sizeof(void*));
}

// The buffer has room for three bytes and the terminator, but the third would be half of a
// two-byte character, so only "ab" stays. The result is still the full length, 5, as with
// snprintf.
TEST(PrintF, CutsBetweenCharacters) {
  char buffer[4];
  EXPECT_EQ(SNPrintF(buffer, "ab\xC3\xA9z"), 5);
  EXPECT_STREQ(buffer, "ab");
  // ED A0 80 encodes the first half of a surrogate pair, which must not end a text without its
  // partner, so the cut falls before it. ED B0 80 is a second half and may stand last.
  EXPECT_EQ(TruncatedUTF8Length("a\xED\xA0\x80", 4), 1u);
  EXPECT_EQ(TruncatedUTF8Length("\xC3\xA9\xED\xB0\x80", 5), 5u);
}

// The result counts the stored values. The "%&[" form fills a string_view and not a buffer, so the
// scanned text must outlive it.
TEST(ScanF, StoresTypedResultsAndNeverOverruns) {
  uint64_t id = 0;
  double volume = 0;
  std::string_view word;
  EXPECT_EQ(SNScanF("0x1A2b3c4d5e6f: -30.5 abc;", "%llx:%lf %&[^;]", &id, &volume, &word), 3);
  EXPECT_EQ(std::tuple(id, volume, word), std::tuple(0x1A2B3C4D5E6Fu, -30.5, "abc"));
  // Three characters and the terminator fill the buffer. A fourth makes the conversion fail with a
  // count of 0 instead of storing a shortened text.
  char small[4];
  EXPECT_EQ(SNScanF("abc", "%s", std::span<char>(small)), 1);
  EXPECT_EQ(SNScanF("abcd", "%s", std::span<char>(small)), 0);
}

TEST(AddressText, ParsesAndPrints) {
  // The second column holds either the address printed back or the name of the error. Of two
  // equally long runs of zeros the first is shortened, and even a single zero group becomes "::".
  // A scope that names no interface stays a number.
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.5:8080", "10.0.0.5:8080"},    {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"1:0:3:4:5:6:7:8", "1::3:4:5:6:7:8"}, {"[::]:7000", "[::]:7000"},
      {"fe80::%99999", "fe80::%99999"},      {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
      {"1::2::3", "kMalformedErr"},          {"1:2:3", "kUnderrunErr"},
      {"1:2:3:4:5:6:7:8:9", "kOverrunErr"},  {"[::1]:65536", "kRangeErr"}};
  for (const auto& [text, expected] : cases) {
    sockaddr_ip address;
    const OSStatus status = StringToSockAddr(text, address);
    EXPECT_EQ(status == kNoErr ? StringF("%##a", &address) : DebugGetErrorString(status), expected);
  }
  sockaddr_ip mapped;
  StringToSockAddr("::ffff:192.168.1.20", mapped);
  EXPECT_EQ(SockAddrToDeviceID(mapped), 0x04000000C0A80114u);
}

TEST(Text, NumbersWordsAndNames) {
  uint32_t number = 0;
  EXPECT_EQ(TextToInt32("1,000", 10), 1000);
  EXPECT_EQ(SourceVersionToCString(TextToSourceVersion("366.1")), "366.1");
  EXPECT_EQ(TextToNumVersion("1.2.3b4", number), kNoErr);
  // Read by digits: major 01, minor 2, fix 3, then 60 for a beta and its number 04.
  EXPECT_EQ(number, 0x01236004u);
  EXPECT_EQ(BitListString_Parse("1,,2", number), kMalformedErr);
  EXPECT_TRUE(RegexMatch("^air.*y$", "AirPlay"));
  // Runs of digits compare as numbers, so 9 comes before 010; the false makes letter case
  // irrelevant.
  EXPECT_LT(TextCompareNatural("a9", "A010", false), 0);
  EXPECT_EQ(ParseCommandLineIntoArgV(R"(a "b c" 'd e' f\ g)"),
            (std::vector<std::string>{"a", "b c", "d e", "f g"}));
  std::string name;
  Bytes wire;
  DNSServiceConstructFullNameEx(name, "A b.", "_x1._tcp", "local");
  // A space becomes the decimal escape \032, and the dot inside the first label is escaped so that
  // it doesn't end the label. In wire form both are plain bytes again, hence the two dots in a row
  // below.
  EXPECT_EQ(name, R"(A\032b\.._x1._tcp.local.)");
  EXPECT_TRUE(MakeDomainNameFromDNSNameString(wire, name));
  EXPECT_EQ(StringF("%##s", wire), "A b.._x1._tcp.local.");
}

TEST(Time, CalendarAndNTPRoundTrip) {
  EXPECT_EQ(YMD_HMStoSeconds({2001, 1, 1}, kDaysTo2001), 0);
  // The days run from 1998 into 2005 and so cross the leap days of 2000 and 2004. 45296 seconds
  // are 12:34:56, which gives every field of the time a value of its own. ASSERT stops at the
  // first wrong day instead of reporting thousands.
  for (int64_t day = kDaysTo2001 - 800; day < kDaysTo2001 + 1500; ++day) {
    ASSERT_EQ(YMD_HMStoSeconds(SecondsToYMD_HMS(day * kSecondsPerDay + 45296), 0),
              day * kSecondsPerDay + 45296);
  }
  EXPECT_EQ(SecondsToYMD_HMS(YMD_HMStoSeconds({2024, 2, 29}, 0) + kSecondsPerDay),
            (CalendarTime{2024, 3, 1}));
  // NTP time has 32 bits of whole seconds above 32 bits of fraction: 1.5 seconds is 1 and
  // 0x80000000.
  EXPECT_EQ(UpTicksToNTP(1'500'000'000), 0x180000000u);
  EXPECT_EQ(NTPtoUpTicks(0x180000000), 1'500'000'000u);
}

TEST(DataBuffer, MovesToTheHeapAndKeepsItsFirstError) {
  std::array<uint8_t, 7> fixed{};
  // Seven bytes fit in the array, and 10 is the limit wherever the data lives. Replacing "de" with
  // "XYZ" makes eight bytes, which forces the move to the heap.
  DataBuffer buffer(fixed, 10);
  DataBuffer_AppendF(buffer, "abc%s", "defg");
  DataBuffer_Replace(buffer, 3, 2, AsBytes("XYZ"));
  EXPECT_EQ(AsText(buffer.Contents()), "abcXYZfg");
  // Three more bytes would make 11. The single byte after that would fit, but the buffer keeps
  // refusing once an append has failed.
  EXPECT_EQ(DataBuffer_Append(buffer, AsBytes("123")), kOverrunErr);
  EXPECT_EQ(DataBuffer_Append(buffer, AsBytes("1")), kOverrunErr);
}

TEST(Helpers, RingControllerAndParameterSets) {
  MirroredRingBuffer ring;
  ASSERT_EQ(MirroredRingBufferInit(ring, 10000, true), kNoErr);
  // The memory is mapped twice in a row, so a write just past the end appears at the start. The
  // volatile read keeps the compiler from assuming that the two addresses are unrelated.
  ring.end[1] = 7;
  EXPECT_EQ(static_cast<volatile uint8_t*>(ring.buffer)[1], 7);

  PIDContext pid;
  PIDInit(pid, 1, 0.5, 0, 0, -10, 10);
  // Each update adds 4 directly and 2 to the integral: 4 + 2, 4 + 4, 4 + 6. The fourth would give
  // 12 and is held at 10, and the integral stays at 6 so that it can't wind up while the output is
  // at its limit.
  for (const double expected : {6, 8, 10, 10}) EXPECT_EQ(PIDUpdate(pid, 4), expected);
  EXPECT_EQ(pid.iState, 6);

  // The output is two start codes of 4 bytes, a parameter set of 2 bytes and one of 1, exactly 11.
  // In the input, the low bits of E1 count one sequence set, and 0002 and 0001 are the lengths.
  Bytes header(11);
  H264HeaderInfo info;
  EXPECT_EQ(H264ConvertAVCCtoAnnexBHeader(Hex("01000000 FF E1 0002 6701 01 0001 68"), header, info), kNoErr);
  EXPECT_EQ(header, Hex("00000001 6701 00000001 68"));
}

// Collects what one category logs.
class Log : public testing::Test {
 protected:
  void SetUp() override {
    LogSetOutputCallback("Test", 1, [this](LogLevel, std::string_view text) { lines_ += text; });
  }
  // The callback holds a pointer to this fixture, so the logger has to let go of it before the
  // fixture is destroyed.
  void TearDown() override { LogUtils_Finalize(); }

  LogCategory category_{"Test", "T", kLogLevelNotice, kLogFlags_PrintPrefix};
  std::string lines_;
};

TEST_F(Log, ControlStringsSetLevelHeaderAndRate) {
  AP_LOG(category_, kLogLevelInfo, "dropped\n");
  // Commas separate the entries and semicolons the values within one. Category names match as
  // expressions without regard to case. The rate lets two lines through in its interval, so three
  // of the five are lost.
  EXPECT_EQ(LogControl("^te.*:level=info+5,test:flags=category;level,Test:rate=2;100000"), kNoErr);
  for (int i = 0; i < 5; ++i) AP_LOG(category_, 45, "%d\n", i);
  EXPECT_EQ(lines_, "[Test@info+5] 0\n[Test@info+5] 1\n");
  EXPECT_EQ(LogControl("Test:level"), kMalformedErr);
  EXPECT_EQ(LogControl("Test:output2=pigeon"), kParamErr);
}

// The string is accepted without an error, yet the address in it is not used: the callback
// installed by code stays in place and receives the line.
TEST_F(Log, NoControlStringMakesACallback) {
  EXPECT_EQ(LogControl("Test:OUTPUT=CallBack;func=0x1234;arg=0"), kNoErr);
  AP_LOG(category_, kLogLevelError, "still here\n");
  EXPECT_EQ(lines_, "[T] still here\n");
}

TEST_F(Log, HidesSecrets) {
  LogControl("Test:level=all");
  AP_LOG(category_, kLogLevelError, "%@",
         Dictionary{{"in", Dictionary{{"Password", "hunter"}, {"shk", "hunter"}, {"name", "Kitchen"}}}});
  // The password sits on a continuation line of the header, and the body only claims to be a
  // property list. Neither may be printed raw. The checks for "Kitchen" and "CSeq" prove that
  // something was logged at all.
  LogHTTP(&category_, &category_, "POST /x RTSP/1.0\r\nauthorization: Basic\r\n hunter\r\nCSeq: 1\r\n\r\n",
          AsBytes("bplist00hunter"));
  EXPECT_EQ(lines_.find("hunter"), std::string::npos) << lines_;
  EXPECT_NE(lines_.find("Kitchen"), std::string::npos);
  EXPECT_NE(lines_.find("CSeq: 1"), std::string::npos);
}

// A dump is logged at the highest level so that it shows whenever it is asked for; it is still debugging
// output, and the journal broadcasts each emergency to every terminal.
TEST_F(Log, ReachesTheJournalAtThePriorityThatItsLevelMeans) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const orvik::UniqueFd reading(ends[0]);
  orvik::UniqueFd writing(ends[1]);
  struct stat status;
  ASSERT_EQ(fstat(writing.get(), &status), 0);
  // systemd puts the device and inode of the journal's stream in JOURNAL_STREAM, by which a
  // program can tell that its standard error goes there. The pipe's numbers make it look like that
  // stream.
  setenv("JOURNAL_STREAM", (std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)).c_str(), 1);
  const orvik::UniqueFd standardError(dup(STDERR_FILENO));
  dup2(writing.get(), STDERR_FILENO);

  LogControl("Test:level=all,Test:output=file;stderr");
  LogHTTP(&category_, &category_, "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n", {});
  AP_LOG(category_, kLogLevelMax - 1, "a dump's last line\n");
  AP_LOG(category_, kLogLevelEmergency, "on fire\n");
  AP_LOG(category_, kLogLevelTragic, "worse\n");
  AP_LOG(category_, kLogLevelError, "failed\n");

  // Putting standard error back closes one copy of the pipe's writing end and the reset closes the
  // other. If either stayed open, the read loop below would never see the end of the data.
  dup2(standardError.get(), STDERR_FILENO);
  unsetenv("JOURNAL_STREAM");
  writing.reset();
  std::string journal;
  char piece[4096];
  for (ssize_t count; (count = read(reading.get(), piece, sizeof piece)) > 0;) journal.append(piece, count);

  std::vector<std::string> lines;
  for (std::string_view rest = journal; !rest.empty();) {
    const size_t end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  ASSERT_GE(lines.size(), 7u) << journal;
  // The last four lines are the ones logged one by one; those before them belong to the dump,
  // whose exact number is left open. Priority 7 is debugging, 3 an error and 0 an emergency.
  const auto tail = lines.end() - 4;
  EXPECT_EQ(std::vector(tail, lines.end()),
            (std::vector<std::string>{"<7>[T] a dump's last line", "<0>[T] on fire", "<0>[T] worse",
                                      "<3>[T] failed"}));
  for (auto line = lines.begin(); line != tail; ++line) EXPECT_TRUE(line->starts_with("<7>")) << *line;
  EXPECT_NE(journal.find("<7>CSeq: 1"), std::string::npos) << journal;
}

TEST_F(Log, RollsFiles) {
  const TemporaryDirectory directory;
  const std::string path = directory.path + "/new/log";
  // Each text has 3 bytes and the limit is 4, so every line after the first starts a new file.
  // Three files are kept: "ten", then "six" in ".1" and "two" in ".2", while "one" is gone. The
  // directory "new" doesn't exist beforehand.
  LogControl("Test:flags=none,Test:output=file;path=" + path + ";roll=4B#3");
  for (const char* line : {"one", "two", "six", "ten"}) AP_LOG(category_, kLogLevelError, line);
  EXPECT_EQ(orvik::ReadFile(path), "ten");
  EXPECT_EQ(orvik::ReadFile(path + ".2"), "two\nLOG ENDED, CONTINUES IN NEXT LOG FILE\n");
  EXPECT_FALSE(orvik::ReadFile(path + ".3"));
}

TEST(Shell, ReportsExitCodesAndSignals) {
  EXPECT_EQ(systemf(nullptr, "exit %d", 3), 3);
  // Death by a signal is told apart from an exit code by an offset: 300300 plus signal 9. It is
  // the status that "%m" prints as SIGKILL.
  EXPECT_EQ(systemf(nullptr, "kill -9 $$"), 300309);
}

}  // namespace

}  // namespace airplay
