#include <gmock/gmock.h>

#include "spotify/core/core_context.h"
#include "spotify/core/sp_api.h"

namespace orvik::spotify {
namespace {

using enum CoreEventKind;
using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

// A context with one module, whose handler and pump the test supplies.
class Framework : public testing::Test {
 protected:
  void SetUp() override {
    self_ = this;
    const SpDebugCallbacks debug{[](const char* line, void*) { self_->log_.emplace_back(line); }};
    SpRegisterDebugCallbacks(&debug, nullptr);
    ASSERT_EQ(core_init(block_, kTable), 0);
    core_set_clock([] { return self_->now_ms_; });
    core_pump();
    log_.clear();
  }
  void TearDown() override {
    core_shutdown(kTable);
    const SpDebugCallbacks none;
    SpRegisterDebugCallbacks(&none, nullptr);
  }

  static int Init(CoreModule& module) {
    module.pump = [] { return self_->pump_(); };
    module.on_event = [](const CoreEvent& event) { self_->on_event_(event); };
    return 0;
  }

  static constexpr CoreModuleDef kTable[] = {{Init, nullptr, "Test"}};
  static inline Framework* self_;
  std::vector<std::byte> block_ = std::vector<std::byte>(32768);
  uint64_t now_ms_ = 5000;
  std::vector<std::string> log_;
  std::function<int()> pump_ = [] { return 0; };
  std::function<void(const CoreEvent&)> on_event_ = [](const CoreEvent&) {};
};

TEST_F(Framework, EventsRaisedByAHandlerFollowThoseAlreadyQueued) {
  std::vector<int64_t> seen;
  on_event_ = [&](const CoreEvent& event) {
    if (event.value == 1) core_raise_event(STOP, 3);
    core_pump();
    seen.push_back(event.value);
  };
  core_raise_event(STOP, 1);
  core_raise_event(STOP, 2);
  core_pump();
  EXPECT_THAT(seen, ElementsAre(1, 2, 3));
}

TEST_F(Framework, AHandlerThatFillsTheQueueKeepsItsOwnEvent) {
  std::string text;
  on_event_ = [&](const CoreEvent& event) {
    if (event.kind != CONNECT_NAME) return;
    for (size_t i = 0; i < SP_MAX_EVENTS; ++i) EXPECT_EQ(core_raise_event(STOP), 0);
    EXPECT_EQ(core_raise_event(STOP), kErrNoMemory);
    text = event.get<std::string>();
  };
  core_raise_event(CONNECT_NAME, std::string("Kitchen"), 0);
  core_pump();
  EXPECT_EQ(text, "Kitchen");
  EXPECT_THAT(log_, Contains(EndsWith("Event 140 discarded, queue full")));
}

TEST_F(Framework, OnePumpIsBoundedAndOnlyItsFirstPassWaits) {
  std::vector<int> timeouts;
  pump_ = [&] {
    timeouts.push_back(core_pump_timeout_ms());
    return core_raise_event(STOP);
  };
  EXPECT_EQ(core_run(), 0);
  EXPECT_THAT(timeouts, ElementsAre(10, 0, 0, 0, 0));
  pump_ = [] { return -7; };
  EXPECT_EQ(core_run(), kErrFailed);
}

TEST_F(Framework, TimersFireOnceNeverEarlyAndCanRearmThemselves) {
  std::vector<int> fired;
  std::array<ScopedTimer, kCoreTimerSlots> timers;
  for (ScopedTimer& timer : timers) ASSERT_TRUE(timer.Start(100, [&] { fired.push_back(1); }));
  EXPECT_EQ(core_timer_start([] {}, 1), kErrFailed);
  for (size_t i = 1; i < timers.size(); ++i) timers[i].Stop();
  timers[1].Start(100, [&] { timers[1].Start(50, [&] { fired.push_back(2); }); });

  for (const auto& [step_ms, count] : {std::pair{99, 0u}, {1, 1}, {49, 1}, {1, 2}, {1000, 2}}) {
    now_ms_ += step_ms;
    core_run();
    EXPECT_EQ(fired.size(), count);
  }
}

TEST_F(Framework, AClockJumpCountsTenSecondsAtMost) {
  const uint64_t start = core_now_ms();
  now_ms_ += 3600'000;
  EXPECT_EQ(core_now_ms() - start, 10'000u);
}

TEST_F(Framework, ScratchMemoryIsBoundedAndReclaimed) {
  EXPECT_FALSE(TempRam(kCoreTempRamSize + 1));
  for (int i = 0; i < MAX_CORE_TEMP_RAM_ALLOCS; ++i) EXPECT_NE(core_temp_ram_take(1), nullptr);
  EXPECT_FALSE(TempRam(1));
  core_run();
  EXPECT_THAT(log_, Contains(HasSubstr("Temp RAM not freed at end of pump!")));
  EXPECT_TRUE(TempRam(kCoreTempRamSize));
}

TEST_F(Framework, ModuleMemoryRunsOutCleanlyAndItsObjectsAreDestroyed) {
  const auto witness = std::make_shared<int>();
  const auto* copy = core_new<std::shared_ptr<int>>(witness);
  EXPECT_EQ(core_find<std::shared_ptr<int>>(), copy);
  EXPECT_EQ(core_find<std::shared_ptr<char>>(), nullptr);
  std::span<uint8_t> memory;
  EXPECT_EQ(core_alloc(SIZE_MAX, &memory), kErrNoMemory);
  EXPECT_EQ(core_alloc(core_free_ram(), &memory), 0);
  EXPECT_EQ(core_new<int>(), nullptr);
  core_shutdown(kTable);
  EXPECT_EQ(witness.use_count(), 1);

  EXPECT_EQ(core_init(std::span(block_).first(100), kTable), kErrFailed);
  EXPECT_EQ(core_init(std::span(block_).first(sizeof(CoreContext) + 4000), kTable), kErrNoMemory);
}

TEST_F(Framework, ALongTextIsLoggedInParts) {
  SpLog(&trace_obj_zc, 7, "dir/file.cpp", "function", 12, "%s", ("one\n" + std::string(600, 'x')).c_str());
  const auto part = [](size_t length) { return "- " + std::string(length, 'x'); };
  EXPECT_THAT(log_, ElementsAre("- zc file.cpp:12 function ", "- one", part(253), part(253), part(94)));
}

TEST_F(Framework, LogLevelsAreSetByName) {
  EXPECT_EQ(SpLogSetLevel("CLIENT", 1), kSpErrorFailed);
  EXPECT_EQ(SpLogSetLevel("zc", 6), kSpErrorOk);
  constexpr char kExpected[] = "4:client,4:audio,4:download,6:zc,4:api";
  char levels[sizeof kExpected];
  EXPECT_EQ(SpLogGetLevels(levels, sizeof levels - 1), kSpErrorFailed);
  EXPECT_EQ(SpLogGetLevels(levels, sizeof levels), kSpErrorOk);
  EXPECT_STREQ(levels, kExpected);
  SpLogSetLevel(nullptr, kLogInfo);
}

}  // namespace
}  // namespace orvik::spotify
