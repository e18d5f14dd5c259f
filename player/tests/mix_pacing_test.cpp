// The mix against an output whose clock is not the decoders': a DAC whose crystal runs fast, and one that
// stops taking samples. Real decoders, real GStreamer; only the sound card is played by the test.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "player/pipeline/decoder_mix.h"
#include "player/pipeline/mixer.h"

namespace orvik {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Type = PlayerEventType;

constexpr int kRate = 44100;
constexpr int kCounterBase = 30'000;
// The mix's ramp and its fades.
constexpr size_t kFadeFrames = kRate / 40;
constexpr auto kDeadline = 30s;
// What the decoder's sink may hold: four FLAC frames of 4096 stereo 32-bit frames.
constexpr int64_t kSinkQueueBytes = 4 * 4096 * 8;

// A 16-bit stereo signal in which every frame tells its own number and none is silent.
struct Frame {
  int32_t left;
  int32_t right;
  bool operator==(const Frame&) const = default;
};

Frame CounterFrame(int64_t number) {
  return {static_cast<int32_t>(number % kCounterBase + 1), static_cast<int32_t>(number / kCounterBase + 1)};
}

std::string WriteCounterFlac(const std::string& name, int64_t first, int64_t frames) {
  const std::string path =
      std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".flac");
  std::vector<int16_t> pcm;
  for (int64_t n = first; n < first + frames; ++n) {
    const Frame frame = CounterFrame(n);
    pcm.push_back(static_cast<int16_t>(frame.left));
    pcm.push_back(static_cast<int16_t>(frame.right));
  }
  const std::string description =
      "appsrc name=src format=time caps=audio/x-raw,format=S16LE,rate=44100,channels=2,layout=interleaved "
      "! audioconvert ! flacenc ! filesink location=" +
      path;
  GError* error = nullptr;
  auto pipeline = AdoptFloating(gst_parse_launch(description.c_str(), &error));
  EXPECT_EQ(error, nullptr);
  auto source = Adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  const size_t bytes = pcm.size() * sizeof(int16_t);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  gst_buffer_fill(buffer, 0, pcm.data(), bytes);
  gst_app_src_push_buffer(GST_APP_SRC(source.get()), buffer);
  gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
  auto bus = Adopt(gst_element_get_bus(pipeline.get()));
  auto message = Adopt(gst_bus_timed_pop_filtered(bus.get(), 30 * GST_SECOND,
                                                  GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
  EXPECT_TRUE(message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS)
      << (message ? MessageText(message.get()) : "no end");
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return path;
}

// What the program has allocated and not freed, buffers among them. Resident memory would do on the board,
// but under an emulator it counts the emulator's own translations, which grow while the decoder waits.
int64_t HeapBytesInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<int64_t>(heap.uordblks) + static_cast<int64_t>(heap.hblkhd);
}

// Stands for the player's thread: hears the mixer's events, and answers fast-poll requests as the player
// does.
class Events final : public DecoderObserver {
 public:
  // Before the mix starts: `react` runs on the thread that sends the event, as soon as it comes.
  void OnEvent(std::function<void(Type)> react) { react_ = std::move(react); }

  void Notify(DecoderId id, const PlayerEvent& event) override {
    {
      const std::lock_guard lock(mutex_);
      events_.push_back({id, event.type});
      changed_.notify_all();
    }
    if (react_) react_(event.type);
  }
  void NotifyFastPoll(DecoderId id) override {
    const std::lock_guard lock(mutex_);
    fast_polls_.insert(id);
    changed_.notify_all();
  }

  bool Has(DecoderId id, Type type) const {
    const std::lock_guard lock(mutex_);
    return std::ranges::count(events_, Event{id, type}) > 0;
  }
  int Count(Type type) const {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(std::ranges::count(events_, type, &Event::type));
  }
  bool WaitFor(DecoderId id, Type type) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] {
      return std::ranges::count(events_, Event{id, type}) > 0;
    });
  }
  bool WaitForFastPoll(DecoderId id) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return fast_polls_.contains(id); });
  }

 private:
  struct Event {
    DecoderId id;
    Type type;
    bool operator==(const Event&) const = default;
  };
  std::function<void(Type)> react_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::set<DecoderId> fast_polls_;
};

// The sound card: takes the mix's output at its own pace, 5 % faster than the clock that the decoders know,
// and keeps every frame. It can be stopped.
class FastDac {
 public:
  static constexpr double kSpeed = 1.05;

  FastDac() : thread_([this](std::stop_token stop) { Run(stop); }) {}

  MixPipeline::SinkFactory Factory() {
    return [this] {
      GstElement* sink = gst_element_factory_make("appsink", "sink");
      g_object_set(sink, "sync", FALSE, "max-buffers", 1, nullptr);
      const std::lock_guard lock(mutex_);
      sink_ = Retain(sink);
      changed_.notify_all();
      return sink;
    };
  }

  void Stall(bool stalled) {
    const std::lock_guard lock(mutex_);
    stalled_ = stalled;
    changed_.notify_all();
  }
  // Waits until the output has ended.
  bool WaitForEnd() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return ended_; });
  }
  bool WaitForFrames(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return frames_.size() >= count; });
  }
  std::vector<Frame> frames() const {
    const std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  void Run(std::stop_token stop) {
    Clock::time_point due = Clock::now();
    while (!stop.stop_requested()) {
      GPtr<GstElement> sink;
      {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10ms, [&] { return sink_ && !stalled_; });
        if (!sink_ || stalled_ || ended_) {
          due = Clock::now();
          continue;
        }
        sink = Retain(sink_.get());
      }
      const auto sample = Adopt(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_MSECOND));
      if (!sample) {
        // A sink that has not started yet calls itself ended too.
        if (gst_app_sink_is_eos(GST_APP_SINK(sink.get()))) {
          const std::lock_guard lock(mutex_);
          if (frames_.empty()) continue;
          ended_ = true;
          changed_.notify_all();
        }
        continue;
      }
      GstMapInfo map;
      GstBuffer* buffer = gst_sample_get_buffer(sample.get());
      gst_buffer_map(buffer, &map, GST_MAP_READ);
      const auto* samples = reinterpret_cast<const int32_t*>(map.data);
      const size_t count = map.size / sizeof(Frame);
      {
        const std::lock_guard lock(mutex_);
        // The decoders hand over 16-bit samples widened to 32 bits.
        for (size_t i = 0; i < count; ++i)
          frames_.push_back({samples[2 * i] >> 16, samples[2 * i + 1] >> 16});
        changed_.notify_all();
      }
      gst_buffer_unmap(buffer, &map);
      due += std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(count / (kRate * kSpeed)));
      std::this_thread::sleep_until(due);
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  GPtr<GstElement> sink_;
  bool stalled_ = false;
  bool ended_ = false;
  std::vector<Frame> frames_;
  std::jthread thread_;
};

// Frames `first` to `first + count` of the counter were heard in order, with nothing between them, except in
// the ramp at the start and the fade at the end.
testing::AssertionResult HeardEveryFrame(const std::vector<Frame>& heard, int64_t count) {
  const auto sound = std::ranges::find_if(heard, [](Frame frame) { return frame != Frame{}; });
  const auto start = std::find(sound, heard.end(), CounterFrame(kFadeFrames));
  if (start == heard.end()) return testing::AssertionFailure() << "the counter was not heard after the ramp";
  if (start - sound > std::ptrdiff_t{kFadeFrames}) {
    return testing::AssertionFailure() << "sound before the counter began: " << start - sound << " frames";
  }
  for (int64_t n = kFadeFrames; n < count - int64_t{kFadeFrames}; ++n) {
    const auto at = start + (n - kFadeFrames);
    if (at == heard.end()) return testing::AssertionFailure() << "the sound ended at frame " << n;
    if (*at != CounterFrame(n)) {
      return testing::AssertionFailure() << "frame " << n << " came as " << at->left << "," << at->right;
    }
  }
  return testing::AssertionSuccess();
}

// The last frames before the counter's end are faded, so they no longer read as the counter; but every one of
// them is heard, none louder than the counter, and only silence follows.
testing::AssertionResult HeardTheFade(const std::vector<Frame>& heard, int64_t count) {
  int64_t n = count - kFadeFrames;
  auto at = std::find(heard.begin(), heard.end(), CounterFrame(n));
  if (at == heard.end()) return testing::AssertionFailure() << "frame " << n << " was not heard";
  for (; n < count && at != heard.end() && *at == CounterFrame(n); ++n) ++at;
  const auto is_faded = [](Frame heard, Frame counter) {
    return heard != Frame{} && heard.left <= counter.left && heard.right <= counter.right;
  };
  for (; n < count; ++n, ++at) {
    if (at == heard.end()) return testing::AssertionFailure() << "the sound ended at frame " << n;
    if (!is_faded(*at, CounterFrame(n))) {
      return testing::AssertionFailure()
             << "faded frame " << n << " came as " << at->left << "," << at->right;
    }
  }
  if (std::any_of(at, heard.end(), [](Frame frame) { return frame != Frame{}; })) {
    return testing::AssertionFailure() << "sound after the fade";
  }
  return testing::AssertionSuccess();
}

class MixPacingTest : public testing::Test {
 public:
  static void SetUpTestSuite() {
    Mixer::InitClass();
    first_ = WriteCounterFlac("first", 0, 10 * kRate);
    second_ = WriteCounterFlac("second", 10 * kRate, 10 * kRate);
    whole_ = WriteCounterFlac("whole", 0, 20 * kRate);
    short_ = WriteCounterFlac("short", 0, kShortFrames);
  }
  static void TearDownTestSuite() {
    for (const auto& path : {first_, second_, whole_, short_}) std::filesystem::remove(path);
  }

  static std::unique_ptr<DecoderMix> Decoder(const std::string& path) {
    return std::make_unique<DecoderMixFile>(
        OVKPlayable{.uri = "file://" + path, .kind = OVKPlayableKind::LocalFile}, 10'000);
  }

  DecoderId Play(const std::string& path) {
    const auto id = mixer_->AddDecoder(Decoder(path));
    EXPECT_TRUE(id.has_value());
    mixer_->Play();
    return id.value_or(kNoDecoder);
  }
  // As the player does near a track's end.
  DecoderId Preload(const std::string& path) {
    wait_for([&] { return mixer_->GetNumAllocatedMixes() == 1; });
    const auto id = mixer_->AddPreload(Decoder(path));
    EXPECT_TRUE(id.has_value() && mixer_->BeginPreload(*id));
    EXPECT_TRUE(events_->WaitForFastPoll(*id));
    mixer_->FastPoll(*id);
    return id.value_or(kNoDecoder);
  }
  void SwitchTo(DecoderId preload, DecoderId playing) {
    EXPECT_TRUE(mixer_->ActivatePreload(preload));
    EXPECT_TRUE(mixer_->RemoveDecoder(playing));
    mixer_->Play();
  }
  // As the player ends the queue: the mix plays what it holds, fades, and ends.
  void PlayOut(DecoderId last) {
    ASSERT_TRUE(events_->WaitFor(last, Type::EOS));
    EXPECT_EQ(events_->Count(Type::MixerFade), 0) << "the mix ran short before its decoders ended";
    ASSERT_TRUE(events_->WaitFor(last, Type::MixerFade));
    mixer_->PushEndOfStream();
    ASSERT_TRUE(dac_.WaitForEnd());
  }
  // Plays `path` to its end, which comes as the player ends a queue on its own thread at its worst: pushed by
  // the thread that sends the fade, at once.
  void PlayEndingOnTheFade(const std::string& path) {
    events_->OnEvent([this](Type type) {
      if (type == Type::MixerFade) mixer_->PushEndOfStream();
    });
    Play(path);
    ASSERT_TRUE(dac_.WaitForEnd());
  }
  void wait_for(const std::function<bool()>& done) {
    const auto until = Clock::now() + kDeadline;
    while (!done() && Clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(done());
  }

  // Its last 100 ms buffer holds a few frames more than a 25 ms step of the fade does.
  static constexpr int64_t kShortFrames = 3 * kRate + 720;
  static inline std::string first_, second_, whole_, short_;
  FastDac dac_;
  const std::shared_ptr<Events> events_ = std::make_shared<Events>();
  std::optional<Mixer> mixer_{std::in_place, "", events_, dac_.Factory()};
};

TEST_F(MixPacingTest, AFastDacHearsEveryFrameOfATrackInOrder) {
  PlayOut(Play(whole_));
  EXPECT_TRUE(HeardEveryFrame(dac_.frames(), 20 * kRate));
  EXPECT_EQ(events_->Count(Type::MixerRamp), 1);
}

TEST_F(MixPacingTest, AFastDacHearsAGaplessJointWithoutALostOrAddedFrame) {
  const DecoderId first = Play(first_);
  const DecoderId second = Preload(second_);
  ASSERT_TRUE(events_->WaitFor(first, Type::EOS));
  SwitchTo(second, first);
  PlayOut(second);
  EXPECT_TRUE(HeardEveryFrame(dac_.frames(), 20 * kRate));
}

TEST_F(MixPacingTest, AnEndPushedAtOnceOnTheFadeComesAfterTheFade) {
  PlayEndingOnTheFade(first_);
  EXPECT_TRUE(HeardEveryFrame(dac_.frames(), 10 * kRate));
  EXPECT_TRUE(HeardTheFade(dac_.frames(), 10 * kRate));
}

// At this rate 100 ms are no whole number of 25 ms steps, and a fade that began in a buffer's last, short
// step would end in the next buffer, behind the end of stream.
TEST_F(MixPacingTest, AFadeBegunAtTheEndOfABufferComesWholeBeforeTheEnd) {
  PlayEndingOnTheFade(short_);
  EXPECT_TRUE(HeardEveryFrame(dac_.frames(), kShortFrames));
  EXPECT_TRUE(HeardTheFade(dac_.frames(), kShortFrames));
}

// Stands for the mix: fills the output with the counter, and while it fills the third buffer another thread
// ends the stream.
class EndingWhileFilled final : public MixPipeline::Client {
 public:
  static constexpr int kLastFill = 3;

  void Start(FastDac& dac) {
    const auto caps = Adopt(gst_caps_from_string(
        "audio/x-raw, rate=(int)44100, channels=(int)2, format=(string)S32LE, layout=(string)interleaved"));
    GstAudioInfo info;
    ASSERT_TRUE(gst_audio_info_from_caps(&info, caps.get()));
    pipeline_.emplace(caps.get(), info, *this, dac.Factory());
    started_.set_value();
  }
  int64_t frames_filled() const { return next_frame_; }

  bool FillOutput(MutableByteView pcm) override {
    for (size_t i = 0; i + sizeof(Frame) <= pcm.size(); i += sizeof(Frame), ++next_frame_) {
      const Frame counter = CounterFrame(next_frame_);
      const Frame widened{counter.left << 16, counter.right << 16};
      std::memcpy(&pcm[i], &widened, sizeof(widened));
    }
    if (++fills_ == kLastFill) {
      started_future_.wait();
      std::thread([this] { pipeline_->PushEndOfStream(); }).join();
    }
    return false;
  }
  bool IsSilent() const override { return false; }
  void OutputFaded() override {}
  void OutputPushed() override {}
  void OutputEnded() override {}
  void OutputFailed() override {}

 private:
  std::promise<void> started_;
  std::shared_future<void> started_future_ = started_.get_future().share();
  int fills_ = 0;  // these two belong to the streaming thread
  int64_t next_frame_ = 0;
  std::optional<MixPipeline> pipeline_;
};

TEST(MixPipelineTest, AnEndOfStreamPushedWhileABufferIsFilledComesAfterIt) {
  Mixer::InitClass();
  FastDac dac;
  EndingWhileFilled mix;
  mix.Start(dac);
  ASSERT_TRUE(dac.WaitForEnd());
  const std::vector<Frame> heard = dac.frames();
  ASSERT_EQ(std::ssize(heard), mix.frames_filled());
  for (int64_t n = 0; n < mix.frames_filled(); ++n) ASSERT_EQ(heard[n], CounterFrame(n)) << "frame " << n;
}

TEST_F(MixPacingTest, AStalledOutputHoldsTheDecoderToItsSinkQueue) {
  Play(whole_);
  // By then the mix has been written all round, so its own memory is all there.
  ASSERT_TRUE(dac_.WaitForFrames(5 * kRate));
  dac_.Stall(true);
  const int64_t before = HeapBytesInUse();
  std::this_thread::sleep_for(10s);
  const int64_t grown = HeapBytesInUse() - before;
  RecordProperty("heap_bytes_grown", std::to_string(grown));
  EXPECT_LE(grown, kSinkQueueBytes);
}

// GStreamer says when a streaming thread waits in a full appsink, and which decoder's pipeline that is in.
class FullSinkWatch {
 public:
  FullSinkWatch() {
    gst_debug_remove_log_function(gst_debug_log_default);
    gst_debug_add_log_function(&FullSinkWatch::Log, this, nullptr);
    gst_debug_set_active(TRUE);
    gst_debug_set_threshold_for_name("appsink", GST_LEVEL_DEBUG);
  }
  ~FullSinkWatch() {
    gst_debug_remove_log_function_by_data(this);
    gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
    gst_debug_set_threshold_for_name("appsink", GST_LEVEL_NONE);
  }

  bool WaitFor(DecoderId id) {
    const std::string pipeline = "decoder_" + std::to_string(id);
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return waiting_.contains(pipeline); });
  }

 private:
  static void Log(GstDebugCategory*, GstDebugLevel, const gchar*, const gchar*, gint, GObject* object,
                  GstDebugMessage* message, gpointer self) {
    if (!object || !GST_IS_OBJECT(object)) return;
    if (!std::string_view(gst_debug_message_get(message)).starts_with("waiting for free space")) return;
    auto parent = Adopt(gst_object_get_parent(GST_OBJECT(object)));
    if (!parent) return;
    auto& watch = *static_cast<FullSinkWatch*>(self);
    const std::lock_guard lock(watch.mutex_);
    watch.waiting_.insert(GST_OBJECT_NAME(parent.get()));
    watch.changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> waiting_;
};

// What the player does to a decoder whose streaming thread waits in its full sink, and must be done at once.
struct BlockedCase {
  const char* name;
  bool preload;
  std::function<void(MixPacingTest& test, DecoderId playing, DecoderId preload)> act;

  friend void PrintTo(const BlockedCase& blocked, std::ostream* out) { *out << blocked.name; }
};

class BlockedSinkTest : public MixPacingTest, public testing::WithParamInterface<BlockedCase> {
 protected:
  FullSinkWatch watch_;
};

TEST_P(BlockedSinkTest, ReleasesTheStreamingThreadAtOnce) {
  dac_.Stall(true);
  const DecoderId playing = Play(whole_);
  const DecoderId preload = GetParam().preload ? Preload(second_) : kNoDecoder;
  ASSERT_TRUE(watch_.WaitFor(playing));

  auto done = std::async(std::launch::async, [&] { GetParam().act(*this, playing, preload); });
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "hangs";
}

INSTANTIATE_TEST_SUITE_P(
    , BlockedSinkTest,
    testing::Values(BlockedCase{"Stop", false,
                                [](MixPacingTest& test, DecoderId, DecoderId) { test.mixer_->Stop(); }},
                    BlockedCase{"Seek", false,
                                [](MixPacingTest& test, DecoderId playing, DecoderId) {
                                  test.mixer_->SetPosition(playing, 15'000);
                                  // The first poll issues the seek, a later one sees it done.
                                  test.wait_for([&] {
                                    test.mixer_->Poll();
                                    return test.events_->Has(playing, Type::SeekComplete);
                                  });
                                }},
                    BlockedCase{"GaplessSwitch", true,
                                [](MixPacingTest& test, DecoderId playing, DecoderId preload) {
                                  test.SwitchTo(preload, playing);
                                }},
                    BlockedCase{"Shutdown", true,
                                [](MixPacingTest& test, DecoderId, DecoderId) { test.mixer_.reset(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvik
