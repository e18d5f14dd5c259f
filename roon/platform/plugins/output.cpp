/*
 * Offers the player as an output that one holder at a time sets up, starts, stops and tears down.
 * A set-up ends the previous one, opens playback and hands out the token that later operations
 * must present. Starting registers a source from which the bridge pulls samples, and stopping
 * takes it away but keeps the set-up, so the same token can start again. Callbacks from the bridge
 * work on a copy of the shared holding and pass readiness and loss to the holder, and signal path
 * changes to the message listeners.
 */
#include <cinttypes>
#include <mutex>
#include <utility>

#include "roon/platform/bridge/bridge.h"
#include "roon/platform/bridge/model.h"
#include "roon/platform/plugins/plugins.h"
#include "roon/platform/plugins/signal_path.h"
#include "roon/platform/plugins/stream_source.h"
#include "roon/runtime/saturate.h"

namespace orvik::roon {
namespace {

constexpr uint32_t kChannelCounts[] = {1, 2};
constexpr uint32_t kSampleWidths[] = {16, 24, 32};
constexpr uint32_t kSampleRates[] = {32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr int64_t kOutputDelayNs = 400'000'000;
// The token while nobody holds the output. The counter starts at 1 and counts up, so a set-up does
// not draw this value.
constexpr RAAT__OutputToken kNoToken = -1;

RC__Json make_reason(const char* reason) { return RC__Json(json_pack("{ss}", "reason", reason)); }

int64_t find_calibration_offset_ns(RAAT__Log* log) {
  const std::string model = orvik_model();
  RAAT__LOG(log, kTrace, "[orvik] Model name : %s", model.c_str());
  const auto offset = calibration_offset_of_model(model);
  if (!offset) RAAT__LOG(log, kTrace, "[orvik] UNKNOWN MODEL. Offset forced to zero");
  const int64_t offset_ns = offset ? offset->count() : 0;
  RAAT__LOG(log, kTrace, "[orvik] calibration_offset_ns : %" PRId64, offset_ns);
  return offset_ns;
}

// The output, played through the player. Sessions' operations take turns under `operation_mutex_`, which is
// held across the bridge's blocking calls. The bridge's threads take only `mutex_`, which never is, so
// closing the socket can wait for them. No callback or listener runs under either.
class OrvikOutputPlugin final : public RAAT__OutputPlugin {
 public:
  OrvikOutputPlugin(RAAT__Log* log, json_t* config)
      : RAAT__OutputPlugin(config), log_(log), calibration_offset_ns_(find_calibration_offset_ns(log)) {
    register_with_bridge();
    RAAT__LOG(log_, kTrace, "[orvik] output plugin initialised");
  }

  ~OrvikOutputPlugin() override { orvik_set_output_callbacks({}); }

  // Combines the three tables into 2 x 3 x 7 = 42 formats. open() turns down a format that is not
  // among them.
  std::vector<RAAT__StreamFormat> get_supported_formats() const override {
    std::vector<RAAT__StreamFormat> formats;
    for (const uint32_t channels : kChannelCounts) {
      for (const uint32_t bits : kSampleWidths) {
        for (const uint32_t rate : kSampleRates)
          formats.push_back({RAAT__SampleType::kPcm, rate, bits, channels});
      }
    }
    return formats;
  }

  RAAT__OutputToken setup(const RAAT__StreamFormat& format, SetupCallback on_result,
                          LostCallback on_lost) override {
    // Displacing and opening are separate steps because the old holder is told in between, with no
    // lock held. open() gets a copy of on_result, so the original can still report a failure
    // below.
    RAAT__OutputToken token = displace_holder("output_setup", make_reason("setup").get());
    const RC__Status status = open(token, format, on_result, std::move(on_lost));
    if (status == RC__STATUS_SUCCESS) {
      publish_signal_path();
    } else {
      on_result(status, token);
    }
    return token;
  }

  // Ends the holding from either state, since only the token is compared. The caller's on_lost is
  // not invoked, as it gave the output up itself.
  RC__Status teardown(RAAT__OutputToken token) override {
    const std::lock_guard operation(operation_mutex_);
    if (token != snapshot().token) {
      RAAT__LOG(log_, kTrace, "[orvik] output_teardown: invalid token");
      return RAAT__OUTPUT_PLUGIN_STATUS_INVALID_TOKEN;
    }
    RAAT__LOG(log_, kTrace, "[orvik] output_teardown: matched token");
    // Going idle first empties the callbacks, so whatever the bridge reports during the close
    // reaches no holder.
    go_idle(kNoToken);
    close_playback();
    return RC__STATUS_SUCCESS;
  }

  RC__Status force_teardown(const json_t* reason) override {
    RAAT__LOG(log_, kTrace, "[orvik] output_force_teardown");
    for (;;) {
      const RAAT__OutputToken token = displace_holder("output_force_teardown", reason);
      // A set-up may slip in once displace_holder() has let go of the lock. If this call drew 5
      // and a set-up then drew 6 and 7, the current token is 7 and the new holder is displaced in
      // turn.
      if (token == snapshot().token) return RC__STATUS_SUCCESS;
      RAAT__LOG(log_, kTrace, "[orvik] output_force_teardown: retrying");
    }
  }

  // Needs a set-up that is not started: a second start without a stop between them gets the
  // invalid-state status. The stream must have exactly the format given at set-up, because
  // playback was opened with that one.
  RC__Status start(RAAT__OutputToken token, int64_t start_time, int64_t start_index,
                   RAAT__StreamRef stream) override {
    const std::lock_guard operation(operation_mutex_);
    if (const RC__Status status = check("output_start", token, State::kSetUp)) return status;
    if (!RAAT__stream_format_equals(RAAT__stream_format(*stream), snapshot().format)) {
      RAAT__LOG(log_, kTrace, "[orvik] output_start: the stream's format is not the set-up's");
      return RAAT__OUTPUT_PLUGIN_STATUS_FORMAT_NOT_SUPPORTED;
    }
    set_state(State::kStarted);
    register_with_bridge(make_stream_source(std::move(stream), drift_));
    // The model's offset shifts the start: with an offset of 2,000,000 ns, a start time of
    // 1,000,000,000 becomes 1,002,000,000.
    orvik_set_start_sample_index_time(start_index, saturating_add(start_time, calibration_offset_ns_));
    return RC__STATUS_SUCCESS;
  }

  RC__Status stop(RAAT__OutputToken token) override {
    const std::lock_guard operation(operation_mutex_);
    if (const RC__Status status = check("output_stop", token, State::kStarted)) return status;
    // The fade comes while the source is still registered; the next line takes the source away.
    orvik_fade();
    register_with_bridge();
    set_state(State::kSetUp);
    return RC__STATUS_SUCCESS;
  }

  // Writes the time even when the token is refused, so callers must look at the status. Without
  // operation_mutex_ it need not wait for a blocking bridge call.
  RC__Status get_local_time(RAAT__OutputToken token, int64_t& time) override {
    time = orvik_get_clock_ns();
    return check_held(token);
  }

  // Works both before and after the start. Holding operation_mutex_ keeps a new set-up from
  // initialising drift_ again halfway through.
  RC__Status set_remote_time(RAAT__OutputToken token, int64_t offset, bool is_new_clock) override {
    const std::lock_guard operation(operation_mutex_);
    if (const RC__Status status = check_held(token)) return status;
    const int64_t local_time = orvik_get_clock_ns();
    ovdbus_log(OVDBUS_VERBOSE,
               "output_set_remote_time: local_time: %" PRId64 " remote_time_offset: %" PRId64 "\n",
               local_time, offset);
    RAAT__drift_correction_set_remote_time(drift_, local_time, offset, is_new_clock);
    return RC__STATUS_SUCCESS;
  }

  RC__Status get_output_delay(RAAT__OutputToken token, int64_t& delay) override {
    delay = kOutputDelayNs;
    return check_held(token);
  }

  // Accepted without effect: all volume goes through the volume plug-in.
  RC__Status set_software_volume(double) override { return RC__STATUS_SUCCESS; }

  RC__Status send_message(const json_t& message) override {
    RAAT__LOG(log_, kTrace, "[orvik] output_send_message: %s", RC__json_text(&message, JSON_COMPACT).c_str());
    return RC__STATUS_SUCCESS;
  }

 private:
  // open() leads from kIdle to kSetUp, start() and stop() switch between kSetUp and kStarted, and
  // go_idle() returns to kIdle from either.
  enum class State { kIdle, kSetUp, kStarted };

  // An idle holding has no callbacks but can have a token other than kNoToken: displace_holder()
  // leaves its own there to detect a race.
  struct Holding {
    State state = State::kIdle;
    RAAT__OutputToken token = kNoToken;
    RAAT__StreamFormat format;
    SetupCallback on_result;
    LostCallback on_lost;
  };

  // Gives callers a copy, so that they can run its callbacks after mutex_ is released.
  Holding snapshot() {
    const std::lock_guard lock(mutex_);
    return holding_;
  }

  // Returns what was there.
  Holding replace_holding(Holding holding) {
    const std::lock_guard lock(mutex_);
    return std::exchange(holding_, std::move(holding));
  }

  // Keeps the last format, from which publish_signal_path() takes its rate. Reading and replacing
  // lock mutex_ separately, so the caller must hold operation_mutex_ to keep the holding from
  // changing in between.
  Holding go_idle(RAAT__OutputToken token) {
    return replace_holding({.token = token, .format = snapshot().format});
  }

  void set_state(State state) {
    const std::lock_guard lock(mutex_);
    holding_.state = state;
  }

  // The token is compared before the state, so a displaced holder learns that its token is invalid
  // and not that the output is idle.
  RC__Status check_held(RAAT__OutputToken token) {
    const std::lock_guard lock(mutex_);
    if (token != holding_.token) return RAAT__OUTPUT_PLUGIN_STATUS_INVALID_TOKEN;
    return holding_.state == State::kIdle ? RAAT__OUTPUT_PLUGIN_STATUS_INVALID_STATE : RC__STATUS_SUCCESS;
  }

  // Stricter than check_held(): the state must be exactly the required one. When both token and
  // state are wrong, the token is reported.
  RC__Status check(const char* operation, RAAT__OutputToken token, State required) {
    const Holding holding = snapshot();
    if (token == holding.token && holding.state == required) return RC__STATUS_SUCCESS;
    const bool wrong_token = token != holding.token;
    RAAT__LOG(log_, kTrace, "[orvik] %s: Invalid %s", operation, wrong_token ? "token" : "state");
    return wrong_token ? RAAT__OUTPUT_PLUGIN_STATUS_INVALID_TOKEN : RAAT__OUTPUT_PLUGIN_STATUS_INVALID_STATE;
  }

  // Makes all tokens invalid, ends the set-up if there is one and tells its holder. Another operation has
  // come in between if the token that this returns is no longer the current one.
  RAAT__OutputToken displace_holder(const char* operation_name, const json_t* reason) {
    std::unique_lock operation(operation_mutex_);
    // A new token is drawn even when idle, so that a set-up waiting between its two steps notices
    // that it was overtaken.
    const RAAT__OutputToken token = ++setup_counter_;
    const Holding old = go_idle(token);
    if (old.state == State::kIdle) return token;
    RAAT__LOG(log_, kTrace, "[orvik] %s: kicking off old output", operation_name);
    close_playback();
    // The old holder may call back into this class from on_lost, which would deadlock if the lock
    // were still held.
    operation.unlock();
    if (old.on_lost) old.on_lost(reason);
    return token;
  }

  // Replaces the token with the one that the caller will hold. Success is reported when the player's clock
  // runs.
  RC__Status open(RAAT__OutputToken& token, const RAAT__StreamFormat& format, SetupCallback on_result,
                  LostCallback on_lost) {
    const std::lock_guard operation(operation_mutex_);
    // If one set-up drew 2 and another then drew 3, the first finds 3 here and gives up, while the
    // second goes on to open with 4.
    if (token != snapshot().token) {
      RAAT__LOG(log_, kTrace, "[orvik] output_setup: lost the race");
      return RAAT__OUTPUT_PLUGIN_STATUS_DEVICE_OPEN_FAILED;
    }
    RAAT__LOG(log_, kTrace, "[orvik] output_setup: stream format: %s",
              RAAT__stream_format_to_string(format).c_str());
    if (std::ranges::none_of(get_supported_formats(), std::bind_front(RAAT__stream_format_equals, format))) {
      RAAT__LOG(log_, kTrace, "[orvik] output_setup: format not supported");
      return RAAT__OUTPUT_PLUGIN_STATUS_FORMAT_NOT_SUPPORTED;
    }
    token = ++setup_counter_;
    RAAT__drift_correction_init(drift_, log_, format);
    // The holding must be in place before playback starts, because the clock may become ready
    // during that call and notify_clock_ready() needs on_result.
    replace_holding({State::kSetUp, token, format, std::move(on_result), std::move(on_lost)});
    if (orvik_start_playback(format.channels, format.bits_per_sample, format.sample_rate))
      return RC__STATUS_SUCCESS;
    // Drops the callbacks before closing. setup() reports this failure through its own copy of
    // on_result.
    go_idle(kNoToken);
    close_playback();
    return RAAT__OUTPUT_PLUGIN_STATUS_DEVICE_OPEN_FAILED;
  }

  void close_playback() {
    register_with_bridge();
    orvik_stop_playback();
  }

  // The source holds the stream, so registering without one also lets go of that.
  void register_with_bridge(PcmSource source = {}) {
    orvik_set_output_callbacks(
        {
            .unmastered = [this](const char*) { report_loss("source_deselected"); },
            .request = [this](OVDBusRequest request, uint32_t) { notify_request(request); },
            .clock_ready = [this] { notify_clock_ready(); },
            .signal_path_changed = [this] { notify_signal_path_change(); },
        },
        std::move(source));
  }

  // The set-up stays until its holder tears it down.
  void report_loss(const char* reason) {
    // Does not take operation_mutex_: an operation may hold it while waiting for the very thread
    // that runs this. The source goes before the holder is told, and on_lost stays, so a later
    // displacement tells the holder again.
    const Holding holding = snapshot();
    register_with_bridge();
    if (holding.on_lost) holding.on_lost(make_reason(reason).get());
  }

  void notify_request(OVDBusRequest request) {
    if (request == OVDBUS_REQUEST_STANDBY) report_loss("standby");
  }

  // on_result is empty when idle, and then nothing is reported. It stays in the holding, so each
  // further clock report calls it again with the same token.
  void notify_clock_ready() {
    const Holding holding = snapshot();
    if (!holding.on_result) return;
    RAAT__LOG(log_, kTrace, "[orvik] notify_clock_ready");
    ovdbus_log(OVDBUS_INFO, "notify_clock_ready\n");
    holding.on_result(RC__STATUS_SUCCESS, holding.token);
  }

  void notify_signal_path_change() {
    RAAT__LOG(log_, kTrace, "[orvik] notify_signal_path_change");
    publish_signal_path();
  }

  void publish_signal_path() {
    if (const RC__Json path = make_signal_path(snapshot().format.sample_rate))
      message_listeners_.invoke(*path);
  }

  RAAT__Log* const log_;
  const int64_t calibration_offset_ns_;
  // Initialised anew by each set-up that gets as far as opening playback. The registered source
  // refers to it rather than copying it.
  RAAT__DriftCorrection drift_;

  std::mutex operation_mutex_;
  // Guarded by operation_mutex_. A successful set-up draws twice, so the first holder gets 3; a
  // forced teardown draws once per round.
  RAAT__OutputToken setup_counter_ = 1;

  std::mutex mutex_;
  Holding holding_;  // changed under both mutexes
};

}  // namespace

RC__Status RAAT__orvik_output_plugin_new(RAAT__Device& device, json_t* config,
                                         std::unique_ptr<RAAT__OutputPlugin>& out) {
  return RC__object_new<OrvikOutputPlugin>(out, &RAAT__device_get_log(device), config);
}

}  // namespace orvik::roon
