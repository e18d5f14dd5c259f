#pragma once

// The words and numbers of the JSON protocols: with the apps, with the speaker controller and between the
// services. A word that only one service knows is defined there.

namespace quarn {

// Members of every message or packet.
inline constexpr char kJsonSocketId[] = "socketId";
inline constexpr char kJsonExceptionSocket[] = "exception_socket";
inline constexpr char kJsonPacket[] = "packet";
inline constexpr char kJsonCommand[] = "command";
inline constexpr char kJsonRequestId[] = "requestId";
inline constexpr char kJsonResultCode[] = "resultCode";
inline constexpr char kJsonErrorCode[] = "errorCode";
inline constexpr char kJsonDetails[] = "details";
inline constexpr char kJsonSubCode[] = "subCode";
inline constexpr char kJsonDescription[] = "description";

// Sessions.
inline constexpr char kJsonEnable[] = "enable";
inline constexpr char kJsonState[] = "state";
inline constexpr char kJsonAppInfo[] = "appInfo";
inline constexpr char kJsonAppId[] = "appId";
inline constexpr char kJsonAppName[] = "appName";
inline constexpr char kJsonSessionCredential[] = "sessionCredential";
inline constexpr char kJsonSessionId[] = "sessionId";

// The device.
inline constexpr char kJsonVolume[] = "volume";
inline constexpr char kJsonLevel[] = "level";
inline constexpr char kJsonMute[] = "mute";
inline constexpr char kJsonModelName[] = "modelName";
inline constexpr char kJsonFriendlyName[] = "friendlyName";
inline constexpr char kJsonServiceState[] = "serviceState";
inline constexpr char kJsonInterruptOn[] = "interrupt_on";

// Queue and playback.
inline constexpr char kJsonRepeatMode[] = "repeatMode";
inline constexpr char kJsonShuffle[] = "shuffle";
inline constexpr char kJsonShuffled[] = "shuffled";
inline constexpr char kJsonMediaInfo[] = "mediaInfo";
inline constexpr char kJsonMediaSeqNo[] = "mediaSeqNo";
inline constexpr char kJsonHasNextMedia[] = "hasNextMedia";
inline constexpr char kJsonIsNextMedia[] = "isNextMedia";
inline constexpr char kJsonNewQueue[] = "newQueue";
inline constexpr char kJsonPosition[] = "position";
inline constexpr char kJsonImplicit[] = "implicit";
inline constexpr char kJsonCustomData[] = "customData";
inline constexpr char kJsonPlayerState[] = "playerState";
inline constexpr char kJsonProgress[] = "progress";
inline constexpr char kJsonDuration[] = "duration";

// Members of a "mediaInfo".
inline constexpr char kJsonItemId[] = "itemId";
inline constexpr char kJsonMediaId[] = "mediaId";
inline constexpr char kJsonSrcUrl[] = "srcUrl";
inline constexpr char kJsonMetadata[] = "metadata";
inline constexpr char kJsonProperties[] = "properties";
inline constexpr char kJsonMediaType[] = "mediaType";
inline constexpr int kMediaTypeVideo = 1;  // every other type is a track

// Audio format.
inline constexpr char kJsonMediaformat[] = "mediaformat";
inline constexpr char kJsonAudioCodec[] = "audioCodec";
inline constexpr char kJsonStreamType[] = "streamType";
inline constexpr char kJsonAudioChannels[] = "audioChannels";
inline constexpr char kJsonAudioBitPerSample[] = "audioBitPerSample";
inline constexpr char kJsonAudioSamplingRate[] = "audioSamplingRate";
inline constexpr char kJsonAudioBitrate[] = "audioBitrate";

// Commands of the apps. The speaker controller shares the transport and mode commands.
inline constexpr char kCmdStartSession[] = "startSession";
inline constexpr char kCmdResumeSession[] = "resumeSession";
inline constexpr char kCmdEndSession[] = "endSession";
inline constexpr char kCmdPlay[] = "play";
inline constexpr char kCmdPause[] = "pause";
inline constexpr char kCmdStop[] = "stop";
inline constexpr char kCmdSeek[] = "seek";
inline constexpr char kCmdNext[] = "next";
inline constexpr char kCmdPrevious[] = "previous";
inline constexpr char kCmdLoadMedia[] = "loadMedia";
inline constexpr char kCmdLoadLocalQueue[] = "loadLocalQueue";
inline constexpr char kCmdLoadCloudQueue[] = "loadCloudQueue";
inline constexpr char kCmdUpdateServerInfo[] = "updateServerInfo";
inline constexpr char kCmdSelectQueueItem[] = "selectQueueItem";
inline constexpr char kCmdSetRepeatMode[] = "setRepeatMode";
inline constexpr char kCmdSetShuffle[] = "setShuffle";
inline constexpr char kCmdRefreshQueue[] = "refreshQueue";
inline constexpr char kCmdRespondQueueItems[] = "respondQueueItems";
inline constexpr char kCmdSetVolume[] = "setVolume";
inline constexpr char kCmdSetMute[] = "setMute";

// Commands on the speaker-controller link only.
inline constexpr char kCmdStartService[] = "startService";
inline constexpr char kCmdStopService[] = "stopService";
inline constexpr char kCmdRequestResources[] = "requestResources";
inline constexpr char kCmdReleaseResources[] = "releaseResources";
inline constexpr char kCmdGrantResources[] = "grantResources";
inline constexpr char kCmdRevokeResources[] = "revokeResources";
inline constexpr char kCmdSetVolumeMute[] = "setVolumeMute";
inline constexpr char kCmdChangeFriendlyName[] = "changeFriendlyName";
inline constexpr char kCmdInterrupt[] = "interrupt";

// Notifications.
inline constexpr char kCmdNotifyRequestResult[] = "notifyRequestResult";
inline constexpr char kCmdNotifySessionState[] = "notifySessionState";
inline constexpr char kCmdNotifySessionStarted[] = "notifySessionStarted";
inline constexpr char kCmdNotifySessionResumed[] = "notifySessionResumed";
inline constexpr char kCmdNotifySessionEnded[] = "notifySessionEnded";
inline constexpr char kCmdNotifySessionError[] = "notifySessionError";
inline constexpr char kCmdNotifyServiceStateChanged[] = "notifyServiceStateChanged";
inline constexpr char kCmdNotifyDeviceStatusChanged[] = "notifyDeviceStatusChanged";
inline constexpr char kCmdNotifyMediaChanged[] = "notifyMediaChanged";
inline constexpr char kCmdNotifyPlayerStatusChanged[] = "notifyPlayerStatusChanged";
inline constexpr char kCmdNotifyAudioFormatUpdated[] = "notifyAudioFormatUpdated";
inline constexpr char kCmdNotifyPlaybackError[] = "notifyPlaybackError";
inline constexpr char kCmdNotifyInterrupted[] = "notifyInterrupted";

// The "resultCode" of "notifyRequestResult" and the "errorCode" of "notifySessionError".
inline constexpr int kResultSuccess = 0;
inline constexpr int kResultInvalidValue = 1001;
inline constexpr int kResultIllegalState = 1002;
inline constexpr int kResultAbandoned = 1003;  // a later command cleared or reloaded the queue window
inline constexpr int kResultCancelled = 1004;  // replaced by a newer load, or not the load in progress
inline constexpr int kResultNameRefused = 1096;
inline constexpr int kResultRenameFailed = 1098;
inline constexpr int kResultUnhandledReport = 1099;
inline constexpr int kResultNoSession = 1101;
inline constexpr int kResultInvalidSessionId = 1102;

// The "errorCode" of the playback, content-server and queue-server error notifications.
inline constexpr int kErrorNetwork = 1011;
inline constexpr int kErrorServer = 1012;
inline constexpr int kErrorPlayback = 1301;

}  // namespace quarn
