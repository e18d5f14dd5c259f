/*
 * Holds JSON member names and command names as inline constants, so that the code that writes a
 * packet and the code that reads one share a single spelling. Changing a value changes what is
 * exchanged with the apps.
 */
#pragma once

// The words of the apps' protocol that only the queue service knows.

namespace quarn {

inline constexpr char kJsonQueueInfo[] = "queueInfo";
inline constexpr char kJsonQueueId[] = "queueId";
inline constexpr char kJsonMaxBeforeSize[] = "maxBeforeSize";
inline constexpr char kJsonMaxAfterSize[] = "maxAfterSize";
inline constexpr char kJsonQueueServerInfo[] = "queueServerInfo";
inline constexpr char kJsonContentServerInfo[] = "contentServerInfo";
inline constexpr char kJsonCurrentMediaInfo[] = "currentMediaInfo";
inline constexpr char kJsonAutoplay[] = "autoplay";
inline constexpr char kJsonReason[] = "reason";

// The items of a local queue.
inline constexpr char kJsonQueueRequestId[] = "queueRequestId";
// These two carry the window's maximum sizes in a request for items; the queue info sends the same
// numbers under the "max" names.
inline constexpr char kJsonBeforeSize[] = "beforeSize";
inline constexpr char kJsonAfterSize[] = "afterSize";
inline constexpr char kJsonMediaInfos[] = "mediaInfos";
inline constexpr char kJsonHasBegin[] = "hasBegin";
inline constexpr char kJsonHasEnd[] = "hasEnd";

// Values of the packet's command member, not member names.
inline constexpr char kCmdNotifyQueueChanged[] = "notifyQueueChanged";
inline constexpr char kCmdNotifyQueueItemsChanged[] = "notifyQueueItemsChanged";
inline constexpr char kCmdNotifyQueueServerError[] = "notifyQueueServerError";
inline constexpr char kCmdRequestQueueItems[] = "requestQueueItems";

}  // namespace quarn
