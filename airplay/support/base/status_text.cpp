#include "airplay/support/base/status_text.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "airplay/support/text/compare.h"

namespace airplay {
namespace {

struct DebugErrorEntry {
  OSStatus err;
  std::string_view str;
};

// clang-format off
#define NAMED(status) {status, #status}
#define ERRNO(number) {number, #number}, {-(number), #number}
#define SIGNAL(number) {kSignalErrorBase + (number), #number}

// Where two names share a number, the first is the one shown.
constexpr DebugErrorEntry kDebugErrors[] = {
    {0, "noErr"}, {-1, "EPERM / generic-error"},

    NAMED(kUnknownErr), NAMED(kOptionErr), NAMED(kSelectorErr), NAMED(kExecutionStateErr), NAMED(kPathErr),
    NAMED(kParamErr), NAMED(kUserRequiredErr), NAMED(kCommandErr), NAMED(kIDErr), NAMED(kStateErr),
    NAMED(kRangeErr), NAMED(kRequestErr), NAMED(kResponseErr), NAMED(kChecksumErr), NAMED(kNotHandledErr),
    NAMED(kVersionErr), NAMED(kSignatureErr), NAMED(kFormatErr), NAMED(kNotInitializedErr),
    NAMED(kAlreadyInitializedErr), NAMED(kNotInUseErr), NAMED(kAlreadyInUseErr), NAMED(kTimeoutErr),
    NAMED(kCanceledErr), NAMED(kAlreadyCanceledErr), NAMED(kCannotCancelErr), NAMED(kDeletedErr),
    NAMED(kNotFoundErr), NAMED(kNoMemoryErr), NAMED(kNoResourcesErr), NAMED(kDuplicateErr),
    NAMED(kImmutableErr), NAMED(kUnsupportedDataErr), NAMED(kIntegrityErr), NAMED(kIncompatibleErr),
    NAMED(kUnsupportedErr), NAMED(kUnexpectedErr), NAMED(kValueErr), NAMED(kNotReadableErr),
    NAMED(kNotWritableErr), NAMED(kBadReferenceErr), NAMED(kFlagErr), NAMED(kMalformedErr), NAMED(kSizeErr),
    NAMED(kNameErr), NAMED(kNotPreparedErr), NAMED(kReadErr), NAMED(kWriteErr), NAMED(kMismatchErr),
    NAMED(kDateErr), NAMED(kUnderrunErr), NAMED(kOverrunErr), NAMED(kEndingErr), NAMED(kConnectionErr),
    NAMED(kAuthenticationErr), NAMED(kOpenErr), NAMED(kTypeErr), NAMED(kSkipErr), NAMED(kNoAckErr),
    NAMED(kCollisionErr), NAMED(kBackoffErr), NAMED(kAddressErr), NAMED(kInternalErr), NAMED(kNoSpaceErr),
    NAMED(kCountErr), NAMED(kEndOfDataErr), NAMED(kWouldBlockErr), NAMED(kLookErr),
    NAMED(kSecurityRequiredErr), NAMED(kOrderErr), NAMED(kUpgradeErr), NAMED(kAsyncNoErr),
    NAMED(kDeprecatedErr), NAMED(kPermissionErr), NAMED(kReadWouldBlockErr), NAMED(kWriteWouldBlockErr),

    {-65537, "kDNSServiceErr_Unknown"}, {-65538, "kDNSServiceErr_NoSuchName"},
    {-65539, "kDNSServiceErr_NoMemory"}, {-65540, "kDNSServiceErr_BadParam"},
    {-65541, "kDNSServiceErr_BadReference"}, {-65542, "kDNSServiceErr_BadState"},
    {-65543, "kDNSServiceErr_BadFlags"}, {-65544, "kDNSServiceErr_Unsupported"},
    {-65545, "kDNSServiceErr_NotInitialized"}, {-65546, "mStatus_NoCache"},
    {-65547, "kDNSServiceErr_AlreadyRegistered"}, {-65548, "kDNSServiceErr_NameConflict"},
    {-65549, "kDNSServiceErr_Invalid"}, {-65550, "kDNSServiceErr_Firewall"},
    {-65551, "kDNSServiceErr_Incompatible"}, {-65552, "kDNSServiceErr_BadInterfaceIndex"},
    {-65553, "kDNSServiceErr_Refused"}, {-65554, "kDNSServiceErr_NoSuchRecord"},
    {-65555, "kDNSServiceErr_NoAuth"}, {-65556, "kDNSServiceErr_NoSuchKey"},
    {-65557, "kDNSServiceErr_NATTraversal"}, {-65558, "kDNSServiceErr_DoubleNAT"},
    {-65559, "kDNSServiceErr_BadTime"}, {-65560, "kDNSServiceErr_BadSig"},
    {-65561, "kDNSServiceErr_BadKey"}, {-65562, "kDNSServiceErr_Transient"},
    {-65563, "kDNSServiceErr_ServiceNotRunning"}, {-65564, "kDNSServiceErr_NATPortMappingUnsupported"},
    {-65565, "kDNSServiceErr_NATPortMappingDisabled"}, {-65566, "kDNSServiceErr_NoRouter"},
    {-65567, "kDNSServiceErr_PollingMode"}, {-65568, "kDNSServiceErr_Timeout"},

    {-65787, "mStatus_ConnPending"}, {-65788, "mStatus_ConnFailed"}, {-65789, "mStatus_ConnEstablished"},
    {-65790, "mStatus_GrowCache"}, {-65791, "mStatus_ConfigChanged"}, {-65792, "mStatus_MemFree"},

    {300001, "kHTTP2Error_ProtocolError"}, {300002, "kHTTP2Error_InternalError"},
    {300003, "kHTTP2Error_FlowControlError"}, {300004, "kHTTP2Error_SettingsTimeout"},
    {300005, "kHTTP2Error_StreamClosed"}, {300006, "kHTTP2Error_FrameSizeError"},
    {300007, "kHTTP2Error_RefusedStream"}, {300008, "kHTTP2Error_Cancel"},
    {300009, "kHTTP2Error_CompressionError"}, {300010, "kHTTP2Error_ConnectError"},
    {300011, "kHTTP2Error_EnhanceYourCalm"}, {300012, "kHTTP2Error_InadequateSecurity"},
    {300013, "kHTTP2Error_HTTP1Required"},

    NAMED(errSecAuthFailed), NAMED(errSecDuplicateItem), NAMED(errSecItemNotFound),

    ERRNO(EACCES), ERRNO(EADDRINUSE), ERRNO(EADDRNOTAVAIL), ERRNO(EADV), ERRNO(EAFNOSUPPORT),
    ERRNO(EALREADY), ERRNO(EBADE), ERRNO(EBADF), ERRNO(EBADFD), ERRNO(EBADMSG), ERRNO(EBADR),
    ERRNO(EBADRQC), ERRNO(EBADSLT), ERRNO(EBFONT), ERRNO(EBUSY), ERRNO(ECANCELED), ERRNO(ECHILD),
    ERRNO(ECHRNG), ERRNO(ECOMM), ERRNO(ECONNABORTED), ERRNO(ECONNREFUSED), ERRNO(ECONNRESET),
    ERRNO(EDEADLK), ERRNO(EDEADLOCK), ERRNO(EDESTADDRREQ), ERRNO(EDOM), ERRNO(EDQUOT), ERRNO(EEXIST),
    ERRNO(EFAULT), ERRNO(EFBIG), ERRNO(EHOSTDOWN), ERRNO(EHOSTUNREACH), ERRNO(EIDRM), ERRNO(EILSEQ),
    ERRNO(EINPROGRESS), ERRNO(EINTR), ERRNO(EINVAL), ERRNO(EIO), ERRNO(EISCONN), ERRNO(EISDIR),
    ERRNO(EL2HLT), ERRNO(EL2NSYNC), ERRNO(EL3HLT), ERRNO(EL3RST), ERRNO(ELIBACC), ERRNO(ELIBBAD),
    ERRNO(ELIBEXEC), ERRNO(ELIBMAX), ERRNO(ELIBSCN), ERRNO(ELNRNG), ERRNO(ELOOP), ERRNO(EMFILE),
    ERRNO(EMLINK), ERRNO(EMSGSIZE), ERRNO(EMULTIHOP), ERRNO(ENAMETOOLONG), ERRNO(ENETDOWN),
    ERRNO(ENETRESET), ERRNO(ENETUNREACH), ERRNO(ENFILE), ERRNO(ENOANO), ERRNO(ENOBUFS), ERRNO(ENOCSI),
    ERRNO(ENODATA), ERRNO(ENODEV), ERRNO(ENOENT), ERRNO(ENOEXEC), ERRNO(ENOLCK), ERRNO(ENOLINK),
    ERRNO(ENOMEM), ERRNO(ENOMSG), ERRNO(ENONET), ERRNO(ENOPKG), ERRNO(ENOPROTOOPT), ERRNO(ENOSPC),
    ERRNO(ENOSR), ERRNO(ENOSTR), ERRNO(ENOSYS), ERRNO(ENOTBLK), ERRNO(ENOTCONN), ERRNO(ENOTDIR),
    ERRNO(ENOTEMPTY), ERRNO(ENOTRECOVERABLE), ERRNO(ENOTSOCK), ERRNO(ENOTSUP), ERRNO(ENOTTY),
    ERRNO(ENOTUNIQ), ERRNO(ENXIO), ERRNO(EOPNOTSUPP), ERRNO(EOVERFLOW), ERRNO(EOWNERDEAD), ERRNO(EPERM),
    ERRNO(EPFNOSUPPORT), ERRNO(EPIPE), ERRNO(EPROTO), ERRNO(EPROTONOSUPPORT), ERRNO(EPROTOTYPE),
    ERRNO(ERANGE), ERRNO(EREMCHG), ERRNO(EREMOTE), ERRNO(ERESTART), ERRNO(EROFS), ERRNO(ESHUTDOWN),
    ERRNO(ESOCKTNOSUPPORT), ERRNO(ESPIPE), ERRNO(ESRCH), ERRNO(ESRMNT), ERRNO(ESTALE), ERRNO(ESTRPIPE),
    ERRNO(ETIME), ERRNO(ETIMEDOUT), ERRNO(ETOOMANYREFS), ERRNO(ETXTBSY), ERRNO(EUNATCH), ERRNO(EUSERS),
    ERRNO(EWOULDBLOCK), ERRNO(EXDEV), ERRNO(EXFULL),

    SIGNAL(SIGHUP), SIGNAL(SIGINT), SIGNAL(SIGQUIT), SIGNAL(SIGILL), SIGNAL(SIGTRAP), SIGNAL(SIGABRT),
    SIGNAL(SIGPOLL), SIGNAL(SIGFPE), SIGNAL(SIGKILL), SIGNAL(SIGBUS), SIGNAL(SIGSEGV), SIGNAL(SIGSYS),
    SIGNAL(SIGPIPE), SIGNAL(SIGALRM), SIGNAL(SIGTERM), SIGNAL(SIGURG), SIGNAL(SIGSTOP), SIGNAL(SIGTSTP),
    SIGNAL(SIGCONT), SIGNAL(SIGCHLD), SIGNAL(SIGTTIN), SIGNAL(SIGTTOU), SIGNAL(SIGIO), SIGNAL(SIGXCPU),
    SIGNAL(SIGXFSZ), SIGNAL(SIGVTALRM), SIGNAL(SIGPROF), SIGNAL(SIGWINCH), SIGNAL(SIGUSR1), SIGNAL(SIGUSR2),
};
// clang-format on

#undef NAMED
#undef ERRNO
#undef SIGNAL

constexpr DebugErrorEntry kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Checkpoint"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {210, "Content Different"},
    {226, "IM Used"},
    {250, "Low on Storage Space"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {306, "Switch Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {330, "Moved Location"},
    {350, "Going Away"},
    {351, "Load Balancing"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {419, "Authentication Timeout"},
    {420, "Enhance Your Calm"},
    {421, "Not Authoritative"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Unordered Collection"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {440, "Login Timeout"},
    {444, "No Response"},
    {449, "Retry With"},
    {450, "Blocked by Parental Controls"},
    {451, "Parameter Not Understood"},
    {452, "Conference Not Found"},
    {453, "Not Enough Bandwidth"},
    {454, "Session Not Found"},
    {455, "Method Not Valid In This State"},
    {456, "Header Field Not Valid"},
    {457, "Invalid Range"},
    {458, "Parameter Is Read-Only"},
    {459, "Aggregate Operation Not Allowed"},
    {460, "Only Aggregate Operation Allowed"},
    {461, "Unsupported Transport"},
    {462, "Destination Unreachable"},
    {463, "Destination Prohibited"},
    {464, "Data Transport Not Ready Yet"},
    {465, "Notification Reason Unknown"},
    {466, "Key Management Error"},
    {470, "Connection Authorization Required"},
    {471, "Connection Credentials not accepted"},
    {472, "Failure to establish secure connection"},
    {475, "Invalid collblob"},
    {499, "Client Closed Request"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {509, "Bandwidth Limit Exceeded"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
    {520, "Origin Error"},
    {522, "Connection timed out"},
    {523, "Proxy Declined Request"},
    {524, "Timeout occurred"},
    {551, "Option Not Supported"},
    {553, "Proxy Unavailable"},
    {598, "Network Read Timeout"},
    {599, "Network Connect Timeout"},
};

std::string_view Find(std::span<const DebugErrorEntry> table, OSStatus status) {
  const auto entry = std::ranges::find(table, status, &DebugErrorEntry::err);
  return entry == table.end() ? std::string_view() : entry->str;
}

}  // namespace

std::string_view HTTPGetReasonPhrase(int statusCode) { return Find(kReasonPhrases, statusCode); }

std::string DebugGetErrorString(OSStatus status) {
  std::string_view text =
      HTTPGetReasonPhrase(status > kHTTPStatusErrorBase ? status - kHTTPStatusErrorBase : status);
  if (text.empty()) text = Find(kDebugErrors, status);
  if (!text.empty()) return std::string(text);
  char buffer[128];
  const char* system = strerror_r(status, buffer, sizeof buffer);
  return system && *system ? system : "<< NO ERROR STRING >>";
}

const char* DebugGetErrorString(OSStatus status, std::span<char> buffer) {
  strlcpy(buffer, DebugGetErrorString(status));
  return buffer.empty() ? "" : buffer.data();
}

OSStatus DebugGetNextError(size_t index, OSStatus& status) {
  if (index >= std::size(kDebugErrors)) return kRangeErr;
  status = kDebugErrors[index].err;
  return kNoErr;
}

}  // namespace airplay
