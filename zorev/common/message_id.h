#pragma once

// The services and the messages between them.

#include <cstdint>

namespace quarn {

inline constexpr char kServiceClientcomm[] = "clientcomm";
inline constexpr char kServiceSession[] = "session";
inline constexpr char kServiceQueue[] = "queue";
inline constexpr char kServicePlayback[] = "playback";
inline constexpr char kServiceSpeaker[] = "speaker";
inline constexpr char kServiceMdns[] = "mdns";

// (handling service << 16) | (group << 8) | index. Group 1 holds the apps' commands, group 2 requests from
// other services or the speaker controller, group 4 events that a service posts to itself. No code takes an
// id apart.
//
// A peer's command has the body {"socketId", "packet"} (see packet.h). Other bodies are noted; none means
// null.
enum MessageId : uint32_t {
  kMsgClientcommBlockPacket = 0x10201,  // {"socketId", "enable"}
  kMsgClientcommCloseSocket = 0x10202,  // {"socketId"}

  kMsgSessionStartSession = 0x20101,
  kMsgSessionEndSession = 0x20102,
  kMsgSessionResumeSession = 0x20103,
  kMsgSessionGrantResources = 0x20201,   // a command, or null when no controller is there to ask
  kMsgSessionRevokeResources = 0x20202,  // a command
  kMsgSessionLostConnection = 0x20203,   // {"socketId"}

  kMsgQueueLoadMedia = 0x40101,
  kMsgQueueLoadLocalQueue = 0x40102,
  kMsgQueueLoadCloudQueue = 0x40103,
  kMsgQueueRespondQueueItems = 0x40104,
  kMsgQueuePrevious = 0x40105,
  kMsgQueueNext = 0x40106,  // from playback: {"mediaSeqNo"}
  kMsgQueueSelectQueueItem = 0x40107,
  kMsgQueueRefreshQueue = 0x40108,
  kMsgQueueSetRepeatMode = 0x40109,
  kMsgQueueSetShuffle = 0x4010a,
  kMsgQueueUpdateServerInfo = 0x4010b,
  kMsgQueuePurgeQueue = 0x40201,
  kMsgQueueNotifyMediaEnded = 0x40202,         // {"mediaSeqNo", "hasNextMedia"}
  kMsgQueueRequestNextMedia = 0x40203,         // {"mediaSeqNo"}
  kMsgQueueNotifyTokenExpired = 0x40204,       // {"isNextMedia"}
  kMsgQueueNotifyLoaded = 0x40401,             // {"queueId"}
  kMsgQueueNotifyLoadError = 0x40402,          // {"recovery_action", "status_code", "response_message"}
  kMsgQueueNotifyQueueItemsChanged = 0x40403,  // {"reason"}

  kMsgPlaybackPlay = 0x80101,
  kMsgPlaybackPause = 0x80102,
  kMsgPlaybackStop = 0x80103,  // null from the queue and from playback itself
  kMsgPlaybackSeek = 0x80104,
  kMsgPlaybackReset = 0x80201,
  kMsgPlaybackSetServerInfo = 0x80202,  // the app's "contentServerInfo"
  kMsgPlaybackSetMedia = 0x80203,       // {"newQueue", "mediaSeqNo", "mediaInfo", "position", "implicit"}
  kMsgPlaybackSetNextMedia = 0x80204,   // {"mediaSeqNo", "mediaInfo", "implicit"}
  kMsgPlaybackCancelNextMedia = 0x80205,
  kMsgPlaybackInterruptSpeaker = 0x80206,          // a command
  kMsgPlaybackNotifyPrepared = 0x80401,            // {"mediaSeqNo", "customData"}
  kMsgPlaybackNotifyPreparedNext = 0x80402,        // {"mediaSeqNo", "customData"}
  kMsgPlaybackNotifyMpCompleted = 0x80403,         // {"mediaSeqNo", "hasNextMedia"}
  kMsgPlaybackNotifyMpRequestNextMedia = 0x80404,  // {"mediaSeqNo"}
  kMsgPlaybackReloadMedia = 0x80406,

  kMsgSpeakerSetVolume = 0x100101,
  kMsgSpeakerSetMute = 0x100102,
  kMsgSpeakerRequestResources = 0x100201,         // the packet for the controller
  kMsgSpeakerReleaseResources = 0x100202,         // the packet for the controller
  kMsgSpeakerNotifyAudioFormatUpdate = 0x100203,  // the packet for the controller
  kMsgSpeakerNotifyQueueInfoUpdate = 0x100204,    // {"repeatMode", "shuffled"}
  kMsgSpeakerRequestFromController = 0x100401,    // the controller's packet

  kMsgMdnsSetConfig = 0x200201,  // {"socketId", "packet": {"modelName", "friendlyName"}}
  kMsgMdnsStartServer = 0x200202,
  kMsgMdnsStopServer = 0x200203,
  kMsgMdnsChangeFriendlyName = 0x200204,  // a command

  // Handled by several services, each in its own way.
  kMsgSendPacket = 0x80000201,                 // {"packet"}, with "socketId" or "exception_socket" or neither
  kMsgNotifySessionState = 0x80000202,         // {"command", "state", "appInfo"}
  kMsgRequestStatusNotification = 0x80000203,  // {"socketId"}
};

}  // namespace quarn
