#include "zorev/util/httpclient/curl_transfer.h"

#include <fmt/format.h>
#include <resolv.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "utility/text.h"
#include "zorev/common/log.h"
#include "zorev/common/mask.h"
#include "zorev/util/httpclient/http_session.h"
#include "zorev/util/httpclient/url_encoding.h"

namespace quarn {
namespace {

using orvik::StartsWithIgnoringCase;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

constexpr long kTcpKeepIdleSeconds = 120;
// Longest wait between two looks at a transfer's state when nothing wakes it sooner.
constexpr int kPollMs = 1000;
// Later result codes are newer than convertErrorCode's cases.
constexpr int kKnownResultCodes = 94;

struct MethodInfo {
  const char* verb;
  const char* trace_name;
};

// Indexed by HttpRequest::Method.
constexpr std::array<MethodInfo, 4> kMethods = {{
    {"GET", "curlPerformGet"},
    {"POST", "curlPerformPost"},
    {"PUT", "curlPerformPut"},
    {"DELETE", "curlPerformDelete"},
}};

unsigned convertErrorCode(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return http_status::kTimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
      return http_status::kAborted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return http_status::kTlsSetupFailed;
    default:
      return http_status::kTransportFailed;
  }
}

bool isSafeToSend(const HttpRequest& request) {
  if (!StartsWithIgnoringCase(request.url, "http://") && !StartsWithIgnoringCase(request.url, "https://")) {
    QUARN_LOG_ERROR("Refusing a URL that is neither http nor https.");
    return false;
  }
  const auto has_line_break = [](const std::string& line) {
    return line.find_first_of("\r\n") != std::string::npos;
  };
  if (std::any_of(request.headers.begin(), request.headers.end(), has_line_break)) {
    QUARN_LOG_ERROR("Refusing a header line that holds a line break.");
    return false;
  }
  return true;
}

size_t onReceiveHeader(char* data, size_t size, size_t count, void* response) {
  QUARN_LOG_DEBUG("[[[onReceiveHeader]]] ptr={}", fmt::ptr(data));
  std::string line;
  for (const char c : std::string_view(data, size * count)) {
    line += c;
    if (c != '\r' && c != '\n') continue;
    if (line.find(':') != std::string::npos) {
      static_cast<HttpResponse*>(response)->headers.push_back(std::move(line));
    }
    line.clear();
  }
  return size * count;
}

// What the body callback fills.
struct BodySink {
  CURL* curl;
  std::vector<char>& body;
  bool overflowed = false;
};

// A body that grows chunk by chunk is copied each time its buffer doubles, and holds the old buffer beside
// the new one meanwhile. Returns false for an announced length above the bound, which no body may reach.
bool reserveAnnouncedLength(BodySink& sink) {
  curl_off_t announced = -1;
  if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) return true;
  if (announced > 0 && static_cast<uint64_t>(announced) > kMaxResponseBodyBytes) return false;
  if (announced > 0) sink.body.reserve(static_cast<size_t>(announced));
  return true;
}

size_t onReceiveBody(char* data, size_t size, size_t count, void* sink_data) {
  QUARN_LOG_DEBUG("[[[onReceiveBody]]] ptr={}", fmt::ptr(data));
  auto& sink = *static_cast<BodySink*>(sink_data);
  const size_t length = size * count;
  const bool within_bound = sink.body.capacity() > 0 || reserveAnnouncedLength(sink);
  if (!within_bound || length > kMaxResponseBodyBytes - sink.body.size()) {
    QUARN_LOG_ERROR("Response body longer than {} bytes: transfer aborted.", kMaxResponseBodyBytes);
    sink.overflowed = true;
    return 0;  // less than was given, which fails the transfer
  }
  sink.body.insert(sink.body.end(), data, data + length);
  return length;
}

// A result other than 0 aborts the transfer.
int onProgressNotify(void* session, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const HttpSession*>(session)->isActive() ? 0 : 1;
}

void curlSetVerification(CURL* curl, const TransferOptions& options) {
  if (!options.server_verification) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    return;
  }
  std::error_code ignored;
  const auto ca_status = std::filesystem::status(options.ca_path, ignored);
  if (is_directory(ca_status)) {
    curl_easy_setopt(curl, CURLOPT_CAPATH, options.ca_path.c_str());
  } else if (is_regular_file(ca_status)) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_path.c_str());
  } else {
    QUARN_LOG_ERROR("{} is not a valid CA path.", options.ca_path);
  }
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
}

void curlSetOptions(CURL* curl, const TransferOptions& options) {
  const auto silence_limit = static_cast<long>(options.silence_limit.count());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, silence_limit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, silence_limit);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, kTcpKeepIdleSeconds);
  // Otherwise each transfer swaps the process's SIGPIPE handler, racing with those on other threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curlSetVerification(curl, options);
}

void curlSetUrl(CURL* curl, const HttpRequest& request) {
  std::string url = request.url;
  if (!request.query_params.empty()) url += '?' + encodeParameters(request.query_params);
  QUARN_LOG_DEBUG("curl set url:\"{}\"", url);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
}

// Apps put tokens into header lines of any name.
std::string loggableHeader(const std::string& line) {
  return StartsWithIgnoringCase(line, "content-type:") ? line : maskHeaderLine(line);
}

// The list must outlive the transfer.
[[nodiscard]] HeaderList curlSetHeaders(CURL* curl, const std::vector<std::string>& lines) {
  HeaderList list(nullptr, curl_slist_free_all);
  for (const std::string& line : lines) {
    QUARN_LOG_DEBUG("curl set header:\"{}\"", loggableHeader(line));
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (!list) list.reset(head);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
  return list;
}

void curlSetBody(CURL* curl, const HttpRequest& request) {
  if (!request.body.empty()) QUARN_LOG_DEBUG("curl set body:{}", request.body.size());
  // A POST that is given no body, not even an empty one, makes libcurl read it from standard input.
  if (request.body.empty() && request.method != HttpRequest::Method::POST) return;
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
}

void curlSetCallbacks(CURL* curl, HttpSession& session, HttpResponse& response, BodySink& body) {
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgressNotify);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &session);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onReceiveHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onReceiveBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
}

// Like curl_easy_perform, but on the session's multi handle, whose wait a cancel can cut short.
CURLcode perform(HttpSession& session) {
  CURL* curl = session.handle();
  CURLM* multi = session.multi();
  if (multi == nullptr) return curl_easy_perform(curl);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  int running = 1;
  CURLMcode status = curl_multi_perform(multi, &running);
  while (status == CURLM_OK && running > 0) {
    status = curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    if (status == CURLM_OK) status = curl_multi_perform(multi, &running);
  }
  CURLcode result = CURLE_FAILED_INIT;
  int queued = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) result = message->data.result;
  }
  curl_multi_remove_handle(multi, curl);
  return result;
}

// The name servers may have changed since the resolver last read its configuration.
CURLcode performWithFreshResolver(HttpSession& session) {
  struct __res_state resolver {};
  const bool initialised = res_ninit(&resolver) == 0;
  if (!initialised) QUARN_LOG_WARN("res_ninit call failed.");
  const CURLcode result = perform(session);
  // Closing a state that is still all zeros would close descriptor 0.
  if (initialised) res_nclose(&resolver);
  return result;
}

unsigned readStatus(CURL* curl) {
  long status = 0;
  const CURLcode result = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (result == CURLE_OK) return static_cast<unsigned>(status);
  QUARN_LOG_ERROR("curl_easy_getinfo failed. curl_ret={}", static_cast<int>(result));
  return convertErrorCode(result);
}

unsigned curlPerform(HttpSession& session) {
  QUARN_LOG_TRACE("HttpClient::curlPerform IN");
  CURL* curl = session.handle();
  std::array<char, CURL_ERROR_SIZE> detail{};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail.data());
  CURLcode result = perform(session);
  if (result == CURLE_COULDNT_RESOLVE_HOST) result = performWithFreshResolver(session);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  if (result != CURLE_OK && result != CURLE_ABORTED_BY_CALLBACK) {
    QUARN_LOG_ERROR("curl_easy_perform failed. reason:{} further detail:{}", curl_easy_strerror(result),
                    detail.data());
  }
  QUARN_ASSERT_AS(result < kKnownResultCodes, "curl_ret < error_code_conversion_table.size()");
  const unsigned status = result == CURLE_OK ? readStatus(curl) : convertErrorCode(result);
  QUARN_LOG_TRACE("HttpClient::curlPerform OUT");
  return status;
}

HttpResponse invalidMethod(HttpRequest::Method method) {
  const std::string message = fmt::format("Invalid HTTP Method called. method={}", static_cast<int>(method));
  QUARN_LOG_ERROR("{}", message);
  HttpResponse response{.status_code = http_status::kBadRequest};
  response.setBodyText(message);
  return response;
}

}  // namespace

HttpResponse curlTransfer(HttpSession& session, const HttpRequest& request, const TransferOptions& options) {
  const auto method_index = static_cast<size_t>(request.method);
  if (method_index >= kMethods.size()) return invalidMethod(request.method);
  const MethodInfo& method = kMethods[method_index];

  CURL* curl = session.handle();
  if (!QUARN_ASSERT(curl != nullptr) || !isSafeToSend(request)) {
    return {.status_code = http_status::kTransportFailed};
  }

  HttpResponse response;
  BodySink body{curl, response.body};
  curlSetOptions(curl, options);
  curlSetUrl(curl, request);
  const HeaderList header_list = curlSetHeaders(curl, request.headers);
  curlSetBody(curl, request);
  curlSetCallbacks(curl, session, response, body);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.verb);

  QUARN_LOG_TRACE("HttpClient::{} IN", method.trace_name);
  response.status_code = curlPerform(session);
  QUARN_LOG_TRACE("HttpClient::{} OUT", method.trace_name);
  // Whoever reads a failed answer logs or forwards its body, and the start of this one helps nobody.
  if (body.overflowed) response.body = {};

  // Forgets every option, and with them the pointers into this call; the open connection stays.
  curl_easy_reset(curl);
  return response;
}

}  // namespace quarn
