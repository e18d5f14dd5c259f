/*
 * Runs Lua scripts in a live session and compares what they say with the expected text. run()
 * queues a script for the session and waits for its error text. The script's say() sends a
 * message, the message callback notes it, and said() waits for the notes and takes them; check()
 * joins these steps for short cases. The mutex guards the notes that the session's thread and the
 * test share. Globals set by one run stay for later ones in the same test.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <future>

#include "roon/raat/plugins/volume_plugin.h"
#include "roon/raat/session.h"
#include "roon/tests/device_fixture.h"
#include "utility/unique_fd.h"

namespace orvik::roon {
namespace {

using testing::ElementsAre;

// It can only mute.
class MuteSwitch : public RAAT__VolumePlugin {
 public:
  MuteSwitch() : RAAT__VolumePlugin(nullptr) {}
  State get_state() override { return {}; }
  RC__Status set_mute(bool mute) override {
    state_listeners_.invoke({.mute = mute});
    return RC__STATUS_SUCCESS;
  }
};

class Script : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    RAAT__device_set_volume_plugin(*device_, &volume_);
    ASSERT_EQ(RAAT__session_new(*device_, *RC__SocketAddress::from_ipv4_text("10.0.0.1", 5), session_), 0);
    ASSERT_EQ(RAAT__session_start(*session_), RAAT__SESSION_STATUS_PRECONDITION_NOT_MET);
    RAAT__session_set_failure_callback(*session_, [this] { note("failure"); });
    // The share is this message's part of the byte budget. It is given back when the callback is
    // done with it, unless it is moved to unread_, which stands for a controller that does not
    // read.
    RAAT__session_set_message_callback(*session_, [this](const Frame& frame, RC__ByteBudget::Share share) {
      if (AsText(frame.body) == "hold") {
        note("holding");
        return hold_.wait();
      }
      if (controller_is_reading_) return note(AsText(frame.body));
      const std::lock_guard lock(mutex_);
      unread_.push_back(std::move(share));
    });
    ASSERT_EQ(RAAT__session_start(*session_), RC__STATUS_SUCCESS);
    // table.pack counts nils too, and tostring is needed because table.concat takes neither nil
    // nor booleans. That way a result such as nil or false reaches the test as text.
    run(R"(function say(...)
             local words = table.pack(...)
             for i = 1, words.n do words[i] = tostring(words[i]) end
             raat.session.send_message(1, table.concat(words, ' '))
           end)");
  }

  // The error's text, or an empty one.
  std::string run(const std::string& text) {
    // Shared with the callback, because run() may give up after 60 seconds while the script's
    // answer is still to come.
    const auto result = std::make_shared<std::promise<std::string>>();
    RAAT__session_run_script(
        *session_, {.name = "=test", .text = text},
        [result](RC__Status, const auto& error) { result->set_value(error.value_or("")); });
    auto answer = result->get_future();
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "no answer";
    return answer.get();
  }

  // Takes what the script has said, once there is that much.
  std::vector<std::string> said(size_t count = 0) {
    std::unique_lock lock(mutex_);
    // With a count of 0 this takes what is there without waiting; after a timeout it returns fewer
    // than asked for.
    noted_.wait_for(lock, std::chrono::seconds(60), [&] { return said_.size() >= count; });
    return std::exchange(said_, {});
  }

  // Each script's results, or its error, against the expected text. `b` is a new buffer holding "abcdef".
  void check(std::initializer_list<std::pair<std::string, std::string>> cases) {
    for (const auto& [script, expected] : cases) {
      const std::string error = run("local b = buffer.new('abcdef') say((function() " + script + " end)())");
      EXPECT_EQ(error.empty() ? said(1).at(0) : error, expected) << script;
    }
  }

  void note(std::string_view text) {
    const std::lock_guard lock(mutex_);
    said_.emplace_back(text);
    noted_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable noted_;
  std::vector<std::string> said_;
  std::atomic<bool> controller_is_reading_ = true;
  std::vector<RC__ByteBudget::Share> unread_;  // guarded by the mutex
  // Keeps the session's thread in the callback for a message "hold" until it is ready.
  std::shared_future<void> hold_;
  MuteSwitch volume_;
  RAAT__SessionPtr session_;
};

constexpr char kOutOfBounds[] = "buffer index out of bounds";

// A string written into the spare capacity of an empty buffer moves the position to 3 and leaves
// the length at 0; only setting the length brings it into view. Lowering the capacity cuts both
// length and position. In buffer.new a whole number is a size, while 1.5 is taken as the text 1.5.
TEST_F(Script, BuffersKeepTheirSizeRules) {
  check({
      {"b = buffer.new() return #b, b:capacity(), getmetatable(b) == require 'buffer'", "0 64 true"},
      {"b:position(6) b:write_uint8(1) return b:length(), b:capacity()", "7 64"},
      {"b:position(5) b:ensure_capacity(2) return b:length(), b:position(), b", "2 2 ab"},
      {"b = buffer.new() b:write_string('xyz') return #b, b:position()", "0 3"},
      {"b = buffer.new() b:write_string('wxyz', 1, 2) b:length(3) return b:to_string():byte(1, 3)",
       "120 121 0"},
      {"b:length(2) b = buffer.new(b) return b, b:capacity(), buffer.new(1.5)", "ab 6 1.5"},
      {"b:__gc() b:__gc() return #b", "0"},
      {"b:position(7)", "position out of bounds"},
      {"b:length(-1)", "length must be non-negative"},
      {"b:length(1 << 32)", "buffer allocation failure"},
      {"buffer.new(-1)", "buffer allocation failure"},
      {"buffer.new({})", "invalid argument to buffer.new"},
  });
}

// Arrays to be written are taken from index 0, for as many elements as Lua's length operator
// reports: {[0] = 55, 56, 57} has length 2, so 55 and 56 go in and 57 does not. Arrays that are
// read out start at index 1.
TEST_F(Script, BuffersReadAndWriteEveryKindOfElement) {
  // An overlapping copy must not read its own output: four bytes from 0 to 1 turn abcdef into
  // aabcdf. In transform_copy the map names a source byte for each target byte, so byte 0 of each
  // 4, which has no entry, is 0. An array of 1 << 61 eight-byte elements would wrap to 0 bytes,
  // and the last case shrinks the buffer from a metamethod during the write, so bounds must hold
  // after each element is fetched.
  check({
      {"b:write_uint16_be(0x12FF) return b:get_uint16_le(0), b:get_int8(1), b:position()", "65298 -1 2"},
      {"b:write_uint64_le(-1) return b:get_uint64_le(0), b:get_uintptr_be(4), b:get_intptr_le(0)",
       "-1 4294967295 -1"},
      {"b:write_float32_be(1.5) b:write_float64_le(0.1) return b:get_uint16_be(0), b:get_float64_le(4)",
       "16320 0.1"},
      {"b:set_uint8_array(1, {[0] = 55, 56, 57}) return b", "a78def"},
      {"b:position(5) b:write_uint8_array({[0] = 55, 56, 57}) return b, b:position()", "abcde7 7"},
      {"return table.concat(b:get_uint8_array(4, 2, nil), ','), b:read_uint16_be_array(2)[2]",
       "101,102 25444"},
      {"b:get_uint8_array(0, 2)", "invalid argument count"},
      {"b:copy(0, b, 1, 4) b:set_string(0, 'xyz', 1) return b:read_string(1), b:get_string(1, 5)", "x abcdf"},
      {"local c = buffer.new(8) b:transform_copy(0, 3, c, 0, 4, 2, {0, 1, 2}) return c:get_uint64_be(0)",
       std::to_string(0x00616263'00646566)},
      {"b:transform_copy(0, 3, b, 0, 1, 1, {[0] = 3})", "invalid mapping (src offset exceeds src stride)"},
      {"b:get_uint8(6)", kOutOfBounds},
      {"b:get_uint64_le_array(0, 1 << 61, 0)", kOutOfBounds},
      {"b:set_string(0, 'xy', 1, 2)", kOutOfBounds},
      {"b:set_uint8_array(0, setmetatable({1}, {__index = function() b:capacity(0) end}))", kOutOfBounds},
  });
}

TEST_F(Script, SeesTheDeviceAndItsErrors) {
  // A global, so that the cases below can use it. At 16 bits and two channels a sample of all
  // channels has 4 bytes, so 2 of them need 8 and the 6-byte b is refused; 1 << 62 of them would
  // wrap to 0 bytes and must be refused too.
  run("pcm = {sample_type = 'pcm', sample_rate = 44100, bits_per_sample = 16, channels = 2}");
  check({
      {"return raat.platform.os, raat.info.raat_version, raat.session.remote_address.port", "linux 1.1.38 5"},
      {"return raat.output.is_supported, next(raat.output, 'is_supported')", "false nil"},
      {"return io, utf8 ~= nil, load('return x', 'chunk', 'b', {x = 1})(), load('return _G')() == _G",
       "nil true 1 true"},
      {"local n = 0 for _ in pairs(uv) do n = n + 1 end return n, uv.new_udp().recv_start_noalloc",
       "128 nil"},
      {"local t = uv.new_timer() t:close() return t:is_closing(), t:start(1, 1, print)",
       "true nil EINVAL: invalid argument EINVAL"},
      {"stream.new({sample_type = 'PCM'}, 1)", "Invalid sample type"},
      {"stream.new({sample_type = 'dsd', sample_subtype = 'mqa '}, 1)", "Invalid sample subtype"},
      {"stream.new(pcm, 9):write(0, 0, 0, b, 2)", "nsamples exceeds buffer size"},
      {"stream.new(pcm, 9):write_chmap(0, 0, 0, b, 2, 1)", "nsamples exceeds buffer size"},
      {"stream.new(pcm, 9):write(0, 0, 0, b, 1 << 62)", "nsamples exceeds buffer size"},
      {"stream.new(pcm, 9):write(0, 0, 0, b, -1)", "RC__STATUS_INVALID_ARGUMENT"},
      {"raat.volume.increment_volume('Up')", "invalid value for 'how'"},
      {"raat.volume.set_volume(1)", "set_volume is not implemented"},
      {"error('kept')", "test:1: kept"},
  });
}

TEST_F(Script, HandlersRunAtOnceOnItsThreadAndOneFailureSparesTheOthers) {
  run(R"(raat.volume.state_change_handlers[1] = function(state) error('first') end
         raat.volume.state_change_handlers[2] = function(state) say(state.mute, raat.volume.state.mute) end
         raat.volume.set_mute(true)
         say('returned'))");
  // set_mute(true) runs both handlers before it returns. The first one's error goes to the failure
  // callback, and the second still runs and sees the state already updated.
  EXPECT_THAT(said(), ElementsAre("failure", "true true", "returned"));
  volume_.set_mute(false);
  EXPECT_THAT(said(2), ElementsAre("failure", "false false"));
}

TEST_F(Script, FinalizersAndShutdownHandlersRunOnce) {
  run(R"(setmetatable({name = 'collected'}, {__gc = function(object) say(object.name) end})
         collectgarbage()
         collectgarbage()
         raat.session.shutdown_handlers.one = function() say('shut down') end)");
  EXPECT_THAT(said(1), ElementsAre("collected"));
  // The shutdown handler has run by the time the reset returns, so said() need not wait. The mute
  // change that follows must reach no handler.
  session_.reset();
  volume_.set_mute(true);
  EXPECT_THAT(said(), ElementsAre("shut down"));
}

TEST_F(Script, ADataPointerReachesOnlyTheBytesOfItsCallback) {
  // stale is a global so that the last callback, which comes without arguments at the end of the
  // stream, can try the pointer once its bytes are gone. In the first callback size is 3: from
  // offset 1 two bytes fit and three do not.
  ASSERT_EQ(run(R"(
      local b, server, client = buffer.new(8), uv.new_tcp(), uv.new_tcp()
      server:bind('127.0.0.1', 0)
      server:listen(1, function()
        local peer = uv.new_tcp()
        server:accept(peer)
        peer:read_start_noalloc(function(...)
          if select('#', ...) == 0 then return say('end', pcall(b.set_string, b, 0, stale, 0, 1)) end
          local _, pointer, size = ...
          stale = pointer
          b:set_string(0, pointer, 1, size - 1)
          say(b:get_string(0, 2), (pcall(b.set_string, b, 0, pointer, 1, size)))
        end)
      end)
      client:connect('127.0.0.1', server:getsockname().port, function() client:write('abc') client:shutdown() end))"),
            "");
  EXPECT_THAT(said(2), ElementsAre("bc false", "end false buffer index out of bounds"));
}

TEST_F(Script, DatagramsComeWithTheirSenderAndASharedFlagTable) {
  // An empty datagram brings an empty string, which is true in Lua, while a call without data is
  // passed over. flags == last_flags compares identity, so the second datagram must come with the
  // very table of the first.
  ASSERT_EQ(run(R"(
      local socket = uv.new_udp()
      socket:bind('127.0.0.1', 0)
      socket:recv_start(function(_, data, sender, flags)
        if data then say(data, sender.ip, flags == last_flags) end
        last_flags = flags
      end)
      for _, text in ipairs({'one', ''}) do socket:send(text, '127.0.0.1', socket:getsockname().port) end)"),
            "");
  EXPECT_THAT(said(2), ElementsAre("one 127.0.0.1 false", " 127.0.0.1 true"));
}

TEST_F(Script, ManyShutdownHandlersThatWillNotEndHoldTheSessionOnlyAFewSeconds) {
  run(R"(for i = 1, 100 do raat.session.shutdown_handlers[i] = function() while true do end end end)");
  auto deleted = std::async(std::launch::async, [this] { session_.reset(); });
  EXPECT_EQ(deleted.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}

TEST_F(Script, MemoryRunsOutForTheScriptAloneAndComesBack) {
  // The first and last ask for 256 MiB, the middle one for 16,777,216 array entries. Their tables
  // are local, so they become garbage with the error, and the 4 MiB string afterwards must fit
  // again.
  const char* eaters[] = {
      "local t = {} for i = 1, 64 do t[i] = string.rep('x', 2^22) .. i end",
      "local t = {} for i = 1, 2^24 do t[i] = i end",
      "local t = {} for i = 1, 64 do t[i] = buffer.new(1 << 22) end",
  };
  for (const char* eater : eaters) {
    EXPECT_THAT(run(eater), testing::ContainsRegex("not enough memory|buffer allocation failure")) << eater;
    EXPECT_EQ(run("say(#string.rep('y', 2^22))"), "");
    EXPECT_THAT(said(1), ElementsAre("4194304"));
  }
}

// The datagram arrives when there is no room left for it. Lua's error must not tear through the event loop,
// which would have to serve the session on.
TEST_F(Script, WhatArrivesForAScriptWithoutMemoryLeavesTheLoopServing) {
  // The loop fills the memory with strings of about 4 KiB and then lets four go: some 16 KiB let
  // the script go on but do not hold a datagram of 60,000 bytes.
  ASSERT_EQ(run(R"(
      payload, socket = string.rep('y', 60000), uv.new_udp()  -- kept, so that no collection makes room
      socket:bind('127.0.0.1', 0)
      socket:recv_start(function(_, data) if data then say('received', #data) end end)
      hold = {}
      pcall(function() while true do hold[#hold + 1] = string.rep('z', 4096) .. #hold end end)
      for i = 1, 4 do hold[#hold] = nil end
      collectgarbage()
      socket:send(payload, '127.0.0.1', socket:getsockname().port))"),
            "");
  EXPECT_EQ(run("hold = nil collectgarbage() say('alive')"), "");
  EXPECT_THAT(said(), testing::Contains("alive"));
}

TEST_F(Script, MessagesThatTheControllerHasNotTakenAreBounded) {
  controller_is_reading_ = false;
  const std::string send = "for i = 1, 7 do raat.session.send_message(1, string.rep('x', 2^20)) end ";
  // The shares of these 7 MiB are now held in unread_, so the same script run again finds the
  // budget short until they are cleared.
  EXPECT_EQ(run(send), "");
  EXPECT_EQ(run(send), "Failed to instantiate message");
  {
    const std::lock_guard lock(mutex_);
    unread_.clear();
  }
  EXPECT_EQ(run(send), "");
}

TEST_F(Script, ScriptsThatWaitBehindABusyOneAreHeldToTheMessagesBudget) {
  // hold_ is set before the script that says hold, since waiting on an empty future is undefined.
  // If an assertion leaves early, the promise's destructor makes the future ready, so the
  // session's thread is not left waiting.
  std::promise<void> release;
  hold_ = release.get_future().share();
  const auto ignore = [](RC__Status, const auto&) {};
  ASSERT_EQ(RAAT__session_run_script(*session_, {.text = "say('hold')"}, ignore), RC__STATUS_SUCCESS);
  EXPECT_THAT(said(1), ElementsAre("holding"));

  std::atomic<int> ran = 0;
  const auto count = [&ran](RC__Status status, const auto&) { ran += status == RC__STATUS_SUCCESS; };
  const std::string megabyte = "x = 1 --" + std::string(1 << 20, 'x');
  int queued = 0;
  while (RAAT__session_run_script(*session_, {.text = megabyte}, count) == RC__STATUS_SUCCESS) ++queued;
  // Besides its bytes, each costs a little of the budget that has room for two of the longest frames.
  EXPECT_EQ(queued, 7);
  EXPECT_EQ(RAAT__session_process_message(*session_, {1, Bytes(1 << 20)}), RC__STATUS_OUT_OF_MEMORY);
  release.set_value();
  ASSERT_EQ(run("say('after')"), "");
  EXPECT_THAT(said(1), ElementsAre("after"));
  EXPECT_EQ(ran, queued);

  // run() has answered, so the session's thread is out of the callback and hold_ may be replaced.
  hold_ = {};
  std::promise<void> release_again;
  hold_ = release_again.get_future().share();
  ASSERT_EQ(RAAT__session_run_script(*session_, {.text = "say('hold')"}, ignore), RC__STATUS_SUCCESS);
  EXPECT_THAT(said(1), ElementsAre("holding"));
  int empty = 0;
  while (RAAT__session_run_script(*session_, {}, ignore) == RC__STATUS_SUCCESS) ++empty;
  EXPECT_LT(empty, kMostQueuedMessageBytes / kQueuedEntryBytes + 1) << "empty ones are bounded too";
  release_again.set_value();
}

TEST_F(Script, ItsSocketsAndHandlesAreCapped) {
  run(R"(function fill(make)
           local n, ok, error = 0, true
           while ok do
             ok, error = pcall(make)
             n = n + (ok and 1 or 0)
           end
           return n, error
         end
         function close_all() uv.walk(function(handle) if not handle:is_closing() then handle:close() end end) end)");
  // The cases build on each other. The second leaves its 32 sockets open, so UDP gets none and
  // timers reach 224, which is 256 less 32; after the next close_all, 256 idle handles fit.
  check({
      {"local n, e = fill(uv.new_udp) close_all() return n, e", "32 the session holds too many sockets"},
      {"local n, e = fill(uv.new_tcp) return n, e, fill(uv.new_udp)",
       "32 the session holds too many sockets 0 the session holds too many sockets"},
      {"local n, e = fill(uv.new_timer) close_all() return n, e", "224 the session holds too many handles"},
      {"return fill(uv.new_idle)", "256 the session holds too many handles"},
      {"close_all() return (uv.new_udp():bind('127.0.0.1', 0))", "0"},
  });
}

// A connection accepted into a pipe holds a descriptor as a socket's does.
TEST_F(Script, ConnectionsAcceptedIntoPipesCountAsSockets) {
  constexpr int kConnections = 40;
  // The pipes are kept in a table so that they are not collected. Without a limit held would reach
  // 40 and be said, so the test would fail at once instead of waiting out the minute.
  run(R"(local server = uv.new_tcp()
         local held, pipes = 0, {}
         server:bind('127.0.0.1', 0)
         server:listen(64, function()
           local ok, pipe = pcall(uv.new_pipe)
           if not ok then return say(held, pipe) end
           pipes[#pipes + 1] = pipe
           if server:accept(pipe) == 0 then held = held + 1 end
           if held == )" +
      std::to_string(kConnections) + R"( then say(held) end
         end)
         say(server:getsockname().port))");
  const std::vector<std::string> port = said(1);
  ASSERT_EQ(port.size(), 1u);
  std::vector<UniqueFd> connections;
  for (int i = 0; i < kConnections; ++i) {
    connections.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(std::stoi(port[0]))};
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The backlog of 64 lets all 40 connect even though the script stops accepting after 31.
    ASSERT_EQ(connect(connections.back().get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
  }
  // The listener is one of the 32.
  EXPECT_THAT(said(1), ElementsAre("31 the session holds too many sockets"));
}

}  // namespace
}  // namespace orvik::roon
