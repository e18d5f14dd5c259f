#pragma once

// Results inside the client: 0 or a negative code. They reach logs, reports and the retry rules by value.
// The integration sees kSpError instead.

namespace orvik::spotify {

inline constexpr int kErrFailed = -1;
inline constexpr int kErrNoMemory = -2;
inline constexpr int kErrHeaderTooLarge = -3;
inline constexpr int kErrSendBufferFull = -10;
inline constexpr int kErrPacketTooLarge = -11;
inline constexpr int kErrPeerClosed = -12;
inline constexpr int kErrBadMac = -13;
inline constexpr int kErrNoFreeSlot = -15;
inline constexpr int kErrShortPacket = -16;
inline constexpr int kErrMalformed = -17;
inline constexpr int kErrNotConnected = -19;
inline constexpr int kErrAllocation = -20;
inline constexpr int kErrNoInstance = -21;
inline constexpr int kErrTimeout = -22;
inline constexpr int kErrConnect = -30;
inline constexpr int kErrProtocol = -33;
inline constexpr int kErrWrite = -34;
inline constexpr int kErrRead = -35;
inline constexpr int kErrSocket = -36;
inline constexpr int kErrBadReply = -40;
inline constexpr int kErrServerDisconnect = -41;
inline constexpr int kErrLoginReplaced = -42;
inline constexpr int kErrConnectivityLost = -99;
inline constexpr int kErrKeepAlive = -102;
inline constexpr int kErrLoginRefusedUnknown = -199;
inline constexpr int kErrRateLimited = -302;

// Not a failure: a channel or push handler asks the connection to read no further packet in this pump.
inline constexpr int kStopReading = -120;

// The access point refused the login with `reason`.
constexpr int LoginRefusalError(int reason) { return -100 - reason; }
// The access point failed a data channel with `code`.
constexpr int ChannelError(int code) { return -300 - code; }
// A hermes request was answered with a status other than 2xx.
constexpr int HermesStatusError(int status) { return status >= 0 && status < 1000 ? -1000 - status : -1000; }

// Results of the socket, DNS and TLS hooks.
inline constexpr int kSpApiTryAgain = -10000;
inline constexpr int kSpApiLookupFailed = -10001;
inline constexpr int kSpApiFailed = -10002;
inline constexpr int kSpApiNotSupported = -10003;
inline constexpr int kSpApiEndOfStream = -10004;

}  // namespace orvik::spotify
