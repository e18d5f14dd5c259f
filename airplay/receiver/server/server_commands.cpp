#include "airplay/receiver/server/server_commands.h"

#include <algorithm>
#include <utility>

#include "airplay/receiver/audio/volume.h"
#include "airplay/receiver/log_categories.h"
#include "airplay/receiver/server/server.h"
#include "airplay/receiver/session/sender_commands.h"
#include "airplay/receiver/session/session_playback.h"
#include "airplay/support/text/printf.h"

namespace airplay {
namespace {

// Source versions 320.0 and 365.0.
constexpr uint32_t kFirstVersionWithEventCommands = 3200000;
constexpr uint32_t kFirstVersionWithEventVolume = 3650000;

constexpr std::pair<std::string_view, std::string_view> kDACPCommands[] = {
    {"plps", "playpause"},
    {"paus", "discrete-pause"},
    {"play", "play"},
    {"nitm", "nextitem"},
    {"pitm", "previtem"},
    {"shtg", "shuffletoggle"},
    {"rpad", "repeatadv"},
    {"vldn", "volumedown"},
    {"vlup", "volumeup"},
    {"pbpr", "setproperty?dmcp.device-prevent-playback=1"},
    {"pbal", "setproperty?dmcp.device-prevent-playback=0"},
};

AirPlayReceiverSessionRef MasterOfVersion(AirPlayReceiverServer& server, uint32_t version) {
  AirPlayReceiverSessionRef master = server.sessionMgr.CopyMasterSession();
  return master && master->params.clientVersion >= version ? master : nullptr;
}

OSStatus ScheduleDACP(AirPlayReceiverServer& server, std::string_view request) {
  return server.dacpClient ? server.dacpClient->ScheduleCommand(request) : kParamErr;
}

void LogFailure(const char* function, OSStatus err) {
  if (err) AP_LOG(gCommandLog, kLogLevelNotice, "%s: err = %m\n", function, err);
}

void Post(AirPlayReceiverServer& server, const char* command, const char* function) {
  server.httpQueue->Async([&server, command, function] {
    LogFailure(function, AirPlayReceiverServerSendMediaCommandWithOptions(server, command));
  });
}

OSStatus SendVolume(AirPlayReceiverServer& server, double decibels) {
  const bool muted = decibels == kAirTunesSilenceVolumeDB;
  const double audible = std::clamp(decibels, kAirTunesMinVolumeDB, kAirTunesMaxVolumeDB);
  const double volume = muted ? decibels : audible;
  server.volume = static_cast<float>(volume);

  const AirPlayReceiverSessionRef master = MasterOfVersion(server, kFirstVersionWithEventVolume);
  if (!master) return ScheduleDACP(server, StringF("setproperty?dmcp.device-volume=%f", volume));
  const double slider = (audible - kAirTunesMinVolumeDB) / (kAirTunesMaxVolumeDB - kAirTunesMinVolumeDB);
  AP_RETURN_IF_ERROR(AirPlayReceiverServerSendMediaCommandWithOptions(server, "dvlc", {{"volume", slider}}));
  return AirPlayReceiverSessionPlatformSetProperty(*master, "volume", volume);
}

}  // namespace

void AirPlayReceiverServerCommandPlayPause(AirPlayReceiverServer& server) {
  server.httpQueue->Async([&server] {
    const AirPlayReceiverSessionRef master = server.sessionMgr.CopyMasterSession();
    const auto stream = master ? master->audio.snapshot().stream : std::nullopt;
    if (stream && stream->buffered()) PauseAnchoredStream(*master);
  });
  Post(server, "plps", __func__);
}

void AirPlayReceiverServerCommandPause(AirPlayReceiverServer& server) {
  server.httpQueue->Async([&server] {
    if (const AirPlayReceiverSessionRef master = server.sessionMgr.CopyMasterSession()) {
      PauseAnchoredStream(*master);
    }
  });
  Post(server, "paus", __func__);
}

void AirPlayReceiverServerCommandDeselectSource(AirPlayReceiverServer& server) {
  Post(server, "pbpr", __func__);
  Post(server, "pbal", __func__);
}

void AirPlayReceiverServerCommandPlay(AirPlayReceiverServer& server) { Post(server, "play", __func__); }
void AirPlayReceiverServerCommandNextTrack(AirPlayReceiverServer& server) { Post(server, "nitm", __func__); }
void AirPlayReceiverServerCommandPreviousTrack(AirPlayReceiverServer& server) {
  Post(server, "pitm", __func__);
}
void AirPlayReceiverServerCommandShuffleToggle(AirPlayReceiverServer& server) {
  Post(server, "shtg", __func__);
}
void AirPlayReceiverServerCommandRepeatToggle(AirPlayReceiverServer& server) {
  Post(server, "rpad", __func__);
}
void AirPlayReceiverServerCommandVolumeDown(AirPlayReceiverServer& server) { Post(server, "vldn", __func__); }
void AirPlayReceiverServerCommandVolumeUp(AirPlayReceiverServer& server) { Post(server, "vlup", __func__); }

void AirPlayReceiverServerCommandVolume(AirPlayReceiverServer& server, float decibels) {
  server.httpQueue->Async(
      [&server, decibels, function = __func__] { LogFailure(function, SendVolume(server, decibels)); });
}

OSStatus AirPlayReceiverServerSendMediaCommandWithOptions(AirPlayReceiverServer& server,
                                                          std::string_view command, Dictionary options) {
  if (const AirPlayReceiverSessionRef master = MasterOfVersion(server, kFirstVersionWithEventCommands)) {
    options.Set("type", "sendMediaRemoteCommand");
    options.Set("value", command);
    return AirPlayReceiverSessionSendCommand(*master, options);
  }
  for (const auto& [code, request] : kDACPCommands) {
    if (code == command) return ScheduleDACP(server, request);
  }
  return kNotFoundErr;
}

}  // namespace airplay
