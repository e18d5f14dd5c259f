/*
 * Joins the bus, brings the client up in a fixed order, pumps it until an error or a signal, and
 * tears it down. The constructor reads the device's identity, from which the client's
 * configuration is later filled. Run carries one status through: a failed Start skips Loop, and
 * the teardown follows either way. Loop gives GLib, the client and the media delivery a turn each
 * round, so a step that blocks holds up the others.
 */
#include "spotify/app/connect_daemon.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "spotify/app/daemon_log.h"
#include "spotify/core/posix_system.h"
#include "spotify/playback/audio/app_log.h"
#include "spotify/playback/protocol/media_format.h"
#include "utility/file.h"
#include "utility/log_priority.h"

namespace orvik::spotify {
namespace {

constexpr size_t kClientMemorySize = 1024 * 1024;
constexpr uint64_t kPositionPeriodMs = 200;
constexpr int kExitMissingOption = -1;
constexpr int kExitNoInterface = 5;

// The format's number picks the bit: number 3 gives 8. The 64-bit 1 leaves room for numbers above
// 31.
constexpr uint64_t FormatBit(MediaFormat format) { return uint64_t{1} << static_cast<int>(format); }
constexpr uint64_t kDecodableFormats =
    FormatBit(MediaFormat::kOggVorbis) | FormatBit(MediaFormat::kMp3) | FormatBit(MediaFormat::kFlac);

void CallbackError(kSpError error, void*) { APP_LOG(kLogError, "Error: %d", error); }

// An empty file is refused before the client sees it. The length handed over is one more than the
// text's, to take in its closing null byte.
bool AddRootCertificates(const std::string& path) {
  const auto bundle = ReadFile(path);
  // EIO and EISDIR come from a path that could be opened but not read, such as a directory, and
  // are logged apart with their number.
  if (!bundle && errno != EIO && errno != EISDIR) {
    APP_LOG(kLogError, "Can't read CA certificates from %s", path.c_str());
  } else if (!bundle) {
    APP_LOG(kLogError, "Failed to read cert file, errno = %d", errno);
  } else if (bundle->empty()) {
    APP_LOG(kLogError, "Cert file is empty");
  } else if (const kSpError error =
                 SpTLSAddCARootCert(AsBytes(*bundle).data(), bundle->size() + 1, nullptr)) {
    APP_LOG(kLogError, "Failed to parse CA certificates from %s, error %d", path.c_str(), error);
  } else {
    return true;
  }
  return false;
}

void PrintPosition() {
  SpMetadata track;
  SpGetMetadata(&track, 0);
  const double position_ms = SpPlaybackGetPosition();
  const double duration_ms = track.duration_ms;
  // At 30000 of 120000 ms this prints 30.00 / 120.00 (25.00%). A duration of 0 shows 0% and avoids
  // the division.
  std::printf("POSITION: %.2f / %.2f (%.2f%%)\n", position_ms / 1000, duration_ms / 1000,
              duration_ms > 0 ? 100 * position_ms / duration_ms : 0);
}

}  // namespace

ConnectDaemon::ConnectDaemon() {
  component_.JoinBus();
  // The identity is read over the bus, so JoinBus has to come first.
  identity_ = ReadDeviceIdentity(bus_);
}

int ConnectDaemon::Run(const Options& options, const volatile std::sig_atomic_t& exit_signal) {
  int status = Start(options);
  if (status == 0) status = Loop(options, exit_signal);
  // Reached after a failed Start too, whichever step it stopped at. Media delivery shuts down
  // while the client still exists, before SpFree.
  media_delivery_.media_delivery_shutdown();
  APP_LOG(kLogInfo, "Exiting with error = %d", status);
  SpFree();
  return status;
}

int ConnectDaemon::Start(const Options& options) {
  if (options.log_path) llog_open(*options.log_path);
  if (const char* complaint = MissingOption(options)) {
    PrintLog(stdout, LogPriority::kError, "%s\n", complaint);
    PrintUsage();
    return kExitMissingOption;
  }
  const auto unique_id = options.unique_id ? options.unique_id : OsDeviceId();
  if (!unique_id) return kExitNoInterface;

  // Debug output and certificates are set up ahead of StartClient, so that they are in place when
  // SpInit runs.
  const SpDebugCallbacks debug{client_default_debug_messsage_cb};
  SpRegisterDebugCallbacks(&debug, nullptr);
  if (options.log_level) client_set_log_level(*options.log_level);
  if (options.ca_bundle_path && !AddRootCertificates(*options.ca_bundle_path)) return EXIT_FAILURE;
  if (const kSpError error = StartClient(options, *unique_id)) return error;

  const LogLevelOption log_level = options.log_level.value_or(LogLevelOption{});
  KeepOnlyLogLevel(log_level);
  if (const kSpError error = media_delivery_.media_delivery_init(log_level.level)) return error;
  if (!options.mute) sink_.sink_audio_init();
  APP_LOG(kLogInfo, "Initialized%s!", options.mute ? " (muted)" : "");

  if (options.has_login()) {
    const kSpError error = SpConnectionLoginPassword(options.user_name->c_str(), options.password->c_str());
    if (error) return error;
  }
  SpZeroConfVars vars;
  SpZeroConfGetVars(&vars);
  std::printf("Spotify Library Version : %s\n", vars.libraryVersion.c_str());
  component_.ReportHardVolume();
  return 0;
}

kSpError ConnectDaemon::StartClient(const Options& options, const std::string& unique_id) {
  // The client is given a pointer into this block, so client_memory_ must not be resized or freed
  // before SpFree.
  client_memory_.resize(kClientMemorySize);
  const SpConfig config{
      .api_version = kSpApiVersion,
      .memory_block = client_memory_.data(),
      .memory_block_size = kClientMemorySize,
      .unique_id = unique_id.c_str(),
      .display_name = identity_.host_name.c_str(),
      .brand_name = "Vantrell",
      .model_name = identity_.model_name.c_str(),
      .client_id = options.client_id->c_str(),
      .product_id = static_cast<int32_t>(identity_.model_id),
      .scope = "streaming",
      .device_type = options.device_type.value_or(identity_.device_type),
      .error_callback = CallbackError,
      .zeroconf_serve = kSpZeroConfServeAll,
      .host_name = identity_.mac_address.c_str(),
      .zeroconf_port = options.zeroconf_port,
      .supported_media_formats = {kDecodableFormats},
  };
  const kSpError error = SpInit(&config);
  if (!error) component_.RegisterWithClient(identity_.soft_volume);
  return error;
}

kSpError ConnectDaemon::Loop(const Options& options, const volatile std::sig_atomic_t& exit_signal) {
  uint64_t last_printout_ms = posix_time_ms();
  while (true) {
    // With FALSE, GLib handles what is ready and returns at once, so the client is pumped even
    // when no event is waiting.
    g_main_context_iteration(nullptr, FALSE);
    if (const kSpError error = SpPumpEvents()) return error;
    if (exit_signal) return kSpErrorOk;
    if (options.print_position && posix_time_ms() - last_printout_ms > kPositionPeriodMs) {
      PrintPosition();
      // The next period counts from the end of this printout, and more than 200 ms must pass
      // before another.
      last_printout_ms = posix_time_ms();
    }
    media_delivery_.media_delivery_process();
  }
}

}  // namespace orvik::spotify
