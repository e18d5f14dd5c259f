#pragma once

#include <string_view>

#include "airplay/support/base/status.h"
#include "airplay/support/value/value.h"

// The device's buttons, as requests to the sender that is playing.

namespace airplay {

struct AirPlayReceiverServer;

// For any thread: they only post, and a failure is logged.
void AirPlayReceiverServerCommandPlayPause(AirPlayReceiverServer& server);
void AirPlayReceiverServerCommandPause(AirPlayReceiverServer& server);
void AirPlayReceiverServerCommandPlay(AirPlayReceiverServer& server);
void AirPlayReceiverServerCommandNextTrack(AirPlayReceiverServer& server);
void AirPlayReceiverServerCommandPreviousTrack(AirPlayReceiverServer& server);
void AirPlayReceiverServerCommandShuffleToggle(AirPlayReceiverServer& server);
void AirPlayReceiverServerCommandRepeatToggle(AirPlayReceiverServer& server);
void AirPlayReceiverServerCommandVolumeDown(AirPlayReceiverServer& server);
void AirPlayReceiverServerCommandVolumeUp(AirPlayReceiverServer& server);
void AirPlayReceiverServerCommandVolume(AirPlayReceiverServer& server, float decibels);
// Makes the sender stop playing here, without barring it from starting again.
void AirPlayReceiverServerCommandDeselectSource(AirPlayReceiverServer& server);

// On the HTTP queue. `command` is a four-letter code such as "nitm". It goes over the event channel to a
// sender that is new enough, else by DACP, which knows no options.
OSStatus AirPlayReceiverServerSendMediaCommandWithOptions(AirPlayReceiverServer& server,
                                                          std::string_view command, Dictionary options = {});

}  // namespace airplay
