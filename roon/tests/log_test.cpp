/*
 * Feeds a log ring, a full log, the runtime log and an info object with input at the edge of their
 * limits and checks what is kept or refused. The ring tests supply their own 256 bytes and read
 * back through sequences(), while the log tests write through RAAT__LOG and gather what a callback
 * hears. The callback on the runtime log is registered for the process, so its test removes it
 * again.
 */
#include <gmock/gmock.h>

#include "roon/raat/info.h"
#include "roon/raat/log_ring.h"
#include "roon/raat/status.h"

namespace orvik::roon {
namespace {

using testing::ElementsAre;

std::vector<int32_t> sequences(const RAAT__LogRing& ring, int32_t minimum = -1) {
  std::vector<int32_t> found;
  ring.iterate(minimum, [&](const RC__LogEntry& entry) { found.push_back(entry.sequence); });
  return found;
}

TEST(LogRing, DropsWhatIsLeftAtTheTailBeforeOverwritingTheStart) {
  Bytes buffer(256);
  RAAT__LogRing ring(buffer);
  int32_t sequence = 0;
  for (const size_t length : {190, 7, 60, 60, 100})
    ring.append({.sequence = sequence++, .text = std::string(length, 'x')});
  EXPECT_THAT(sequences(ring), ElementsAre(4));
}

TEST(LogRing, CountsEntriesAfterTheCounterWrappedAsNewer) {
  Bytes buffer(256);
  RAAT__LogRing ring(buffer);
  // As a plain number the wrapped 0 is less than INT32_MAX, yet with INT32_MAX as the minimum it
  // must still be handed out, while INT32_MAX - 1 is left out as older.
  for (const int32_t sequence : {INT32_MAX - 1, INT32_MAX, 0}) ring.append({.sequence = sequence});
  EXPECT_THAT(sequences(ring, INT32_MAX), ElementsAre(INT32_MAX, 0));
}

TEST(Log, KeepsTheNewestLinesThatFitAndCutsLongOnes) {
  RAAT__LogPtr log;
  ASSERT_EQ(RAAT__log_new(RC__malloc_allocator, RAAT__LOG_MINIMUM_SIZE, log), RC__STATUS_SUCCESS);
  for (int i = 0; i < 300; ++i) RAAT__LOG(log.get(), kInfo, "%2000d", i);
  std::vector<size_t> lengths;
  const auto note_length = [&](const RC__LogEntry& entry) { lengths.push_back(entry.text.size()); };
  RAAT__log_iterate(*log, -1, note_length);
  EXPECT_EQ(lengths, std::vector<size_t>(262144 / 2032, 2000));

  RAAT__log_add_callback(*log, note_length);
  RAAT__LOG(log.get(), kInfo, "%3000d", 0);
  EXPECT_EQ(lengths.back(), 2047u);
}

TEST(Log, FallsBackToTheRuntimeLog) {
  std::string heard;
  const RC__CallbackId id = RC__log_add_callback([&](const RC__LogEntry& entry) { heard += entry.text; });
  RAAT__LOG(nullptr, kInfo, "one");
  RC__log_remove_callback(id);
  RC__log_writef(RC__LogLevel::kInfo, "two");
  EXPECT_EQ(heard, "one");
}

TEST(Info, TakesOnlyKnownAndPrivateKeysWithinTheLimits) {
  RAAT__InfoPtr info;
  ASSERT_EQ(RAAT__info_new(nullptr, info), RC__STATUS_SUCCESS);
  EXPECT_EQ(RAAT__info_set(*info, "_x", std::string(127, 'v')), RC__STATUS_SUCCESS);
  EXPECT_EQ(RAAT__info_set(*info, "vendor", std::string(128, 'v')), RAAT__INFO_SET_STATUS_INVALID_VALUE);
  for (const std::string& key : {std::string("colour"), std::string("_"), std::string(32, '_')}) {
    EXPECT_EQ(RAAT__info_set(*info, key, ""), RAAT__INFO_SET_STATUS_INVALID_KEY) << key;
  }
  for (const char* key : {"version", "model", "vendor", "unique_id"}) RAAT__info_set(*info, key, "");
  EXPECT_FALSE(RAAT__info_validate(*info));
  // The other three keys keep their empty values, so unique_id alone needs a text here.
  RAAT__info_set(*info, "unique_id", "1");
  EXPECT_TRUE(RAAT__info_validate(*info));
}

}  // namespace
}  // namespace orvik::roon
