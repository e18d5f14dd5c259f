/*
 * Downloads a byte range over HTTP as a state machine: request, await the head, then start and
 * read chunks by turns. Pump runs steps until one has to wait, a chunk ends or the download is
 * over. Every failure goes through RetrySameUrl or TryNextUrl, which either lead back to the
 * request step or end the download. As `offset_` counts the bytes already committed to the buffer,
 * the new request continues from there. A video manifest takes the same path, but its bytes are
 * made up locally.
 */
#include "spotify/playback/download/cdnio.h"

#include <algorithm>

#include "spotify/core/util_text.h"
#include "spotify/playback/device/device_config.h"
#include "spotify/playback/download/download_log.h"
#include "spotify/playback/report/evs_send.h"

namespace orvik::spotify {
namespace {

constexpr int kMaxRetriesPerUrl = 4;
constexpr int kMaxRedirects = 10;
constexpr uint32_t kMaxChunkSize = 1024 * 1024;
constexpr uint32_t kInitialCredit = 1024 * 1024;
constexpr uint32_t kMaxPieceSize = 4096;
// A video manifest is not fetched. Its "file" is its id: 32 hexadecimal digits and a terminator.
constexpr uint32_t kManifestSize = 33;

}  // namespace

void CdnIo::Begin() {
  // Start has already set the status to running, so the failure set here stands, and Pump never
  // indexes the empty list.
  if (!SP_ASSERT_AS(!request_.cdn_info->empty(), "params->cdn_info->num_urls"))
    status_ = DownloadStatus::kFailed;
  step_ = Step::kRequest;
  cdn_index_ = 0;
  attempts_ = 0;
  chunk_size_ = 0;
  DOWNLOAD_LOG(kLogInfo, "downloading '%s' from offset:%i size:%i", request_.track_info->uri.c_str(), offset_,
               request_.range.size);
}

void CdnIo::Stop() {
  status_ = DownloadStatus::kFailed;
  http_.httpio_close();
}

void CdnIo::cdnio_set_rate(uint32_t bytes_per_second) {
  // Kept in the request too, because BeginBody sets the limiter up again from it after a retry.
  // The division drops fractions: 1100 bytes per second become 8 kbit/s, and anything below 125
  // becomes 0, which means no limit.
  request_.rate_limit_kbps = bytes_per_second / kBytesPerSecondPerKbps;
  limiter_.limiter_set_rate(core_now_ms(), request_.rate_limit_kbps == 0 ? 0 : bytes_per_second);
}

DownloadStatus CdnIo::Pump() {
  for (bool go_on = true; go_on && status_ == DownloadStatus::kRunning;) {
    switch (step_) {
      case Step::kRequest:
        go_on = Request();
        break;
      case Step::kAwaitHead:
        go_on = AwaitHead();
        break;
      case Step::kStartChunk:
        go_on = StartChunk();
        break;
      case Step::kReadChunk:
        go_on = ReadPiece();
        break;
    }
  }
  return status_;
}

bool CdnIo::Request() {
  // A retry starts again from the list entry, with a fresh allowance of redirects.
  long_location_.clear();
  redirects_ = 0;
  DOWNLOAD_LOG(kLogInfo, "requesting stream '%.*s' offset:%ukb (size:%ukb)", SP_TEXT_ARGS(url()),
               offset_ >> 10, request_.range.size >> 10);
  stats_.stats_chunk_requested(core_now_ms());
  // Read before any redirect of this attempt is followed, so the error report can name both the
  // first and the last host.
  first_host_ = util_url_get_host(url()).value_or("");
  if (first_host_.empty()) DOWNLOAD_LOG(kLogError, "No domain in URL");

  if (is_manifest()) {
    DOWNLOAD_LOG(kLogInfo, "Not downloading manifest id");
    stats_.total_size = kManifestSize;
    BeginBody();
  } else {
    DOWNLOAD_LOG(kLogDebug, "GET %.*s", SP_TEXT_ARGS(url()));
    step_ = Step::kAwaitHead;
  }
  return true;
}

bool CdnIo::AwaitHead() {
  // A retry asks for the full size again; what lies beyond the range is not read.
  const Pending result = http_.httpio_get(url(), {offset_, request_.range.size}, request_.user_agent);
  // No result yet. The step stays the same, so the next pump makes the same call again.
  if (!result) return false;

  const HttpResponseHeaders& headers = http_.headers();
  // A success without a total size is treated as a broken reply, since the size is needed to know
  // where to stop.
  if (*result == 0 && headers.is_success() && headers.total_size > 0) {
    if (stats_.total_size == 0) stats_.total_size = headers.total_size;
    BeginBody();
    return true;
  }
  // Ten redirects are followed. The eleventh falls through and counts as a failed attempt on this
  // URL.
  if (*result == 0 && headers.is_redirect() && ++redirects_ <= kMaxRedirects) return FollowRedirect();

  DOWNLOAD_LOG(kLogError, "httpio get failed (result = %i, status code = %i, total code length = %i)",
               *result, headers.status, headers.total_size);
  // Only an error of the GET itself skips the remaining attempts; a bad status or an empty reply
  // uses up one of them.
  if (*result < 0) return TryNextUrl();
  DOWNLOAD_LOG(kLogError, "httpio unexpected eof");
  return RetrySameUrl();
}

bool CdnIo::FollowRedirect() {
  auto& entry = (*request_.cdn_info)[cdn_index_];
  const std::string_view location = http_.headers().location;
  // The list belongs to the caller, so a shortened path through the redirects also serves later
  // downloads that are given the same list.
  if (location.size() < entry.kMaxLength) {
    entry = location;  // So later attempts start from there.
    // Without this url() would go on returning an earlier long address instead of the new entry.
    long_location_.clear();
  } else {
    long_location_ = location;
  }
  DOWNLOAD_LOG(kLogInfo, "Redirect #%d to %.*s", redirects_, SP_TEXT_ARGS(url()));
  return true;
}

void CdnIo::BeginBody() {
  const uint64_t now_ms = core_now_ms();
  stats_.stats_first_byte(now_ms);
  if (request_.duty_percent != 0) {
    limiter_.limiter_init_duty(now_ms, request_.duty_period_ms, request_.duty_percent);
  } else {
    // Starts with a credit of 1 MB, also after each retry.
    limiter_.limiter_init_rate(now_ms, request_.rate_limit_kbps * kBytesPerSecondPerKbps, kInitialCredit);
  }
  chunk_size_ = NextChunkSize();
  step_ = Step::kStartChunk;
}

uint32_t CdnIo::NextChunkSize() const {
  const auto capacity = static_cast<uint32_t>(cbuf_size(*request_.dest));
  uint32_t size = kFirstChunkSize;
  if (chunk_size_ != 0) {
    // With a buffer of 100000 bytes that must not be filled, the chunks are 16384, 32768 and then
    // 50000, as half the buffer is the limit. The size carries over retries, since only Begin sets
    // it back to 0.
    size = std::clamp(2 * chunk_size_, kFirstChunkSize, kMaxChunkSize);
    if (!request_.allow_full_buffer) size = std::min(size, capacity / 2);
  }
  // The inner minimum keeps the remainder from wrapping when the offset is past the end.
  return std::min({size, capacity, last_offset() - std::min(offset_, last_offset())});
}

bool CdnIo::StartChunk() {
  // The body ended before the range did. A complete download does not get here, because
  // FinishChunk has already set the status to done.
  if (!is_manifest() && http_.httpio_body_done()) {
    DOWNLOAD_LOG(kLogError, "httpio unexpected eof");
    return RetrySameUrl();
  }
  if (circular_buffer_available_space(*request_.dest) < chunk_size_) return false;
  // The first chunk keeps the time of the GET as its request time, so its measurement includes the
  // wait for the reply.
  if (stats_.chunk_done()) stats_.stats_chunk_requested(core_now_ms());
  DOWNLOAD_LOG(kLogTrace, "reading chunk (%ukB -> %ukB) / %ukB (%ukB)", offset_ >> 10,
               (offset_ + chunk_size_) >> 10, stats_.total_size >> 10, chunk_size_ >> 10);
  chunk_read_ = 0;
  step_ = Step::kReadChunk;
  return true;
}

bool CdnIo::ReadPiece() {
  // The room for the whole chunk was there at its start, so pieces go straight into the destination.
  MutableByteView piece = cbuf_write_span(*request_.dest);
  piece = piece.first(std::min<size_t>({piece.size(), chunk_size_ - chunk_read_, kMaxPieceSize}));
  limiter_.limiter_refill(core_now_ms());
  // Asked for the full piece, but charged below only for what was really read.
  if (!limiter_.limiter_can_read(piece.size())) return false;
  const Pending result = Read(piece);
  if (!result) return false;

  // An error and an end of data both count as 0 bytes here, and both lead to the retry below.
  const uint32_t count = std::max(*result, 0);
  cbuf_commit(*request_.dest, count);
  limiter_.limiter_consume(count);
  chunk_read_ += count;
  offset_ += count;
  stats_.bytes_received += count;
  // A body that ends early closes the chunk with what it has. If that is short of the range,
  // StartChunk notices and retries from the new offset.
  const bool chunk_done = chunk_read_ == chunk_size_ || (!is_manifest() && http_.httpio_body_done());
  Measure(count, chunk_done);

  if (count == 0) {
    DOWNLOAD_LOG(kLogError, "httpio read failed");
    stats_.stats_chunk_finished(core_now_ms());
    return RetrySameUrl();
  }
  return !chunk_done || FinishChunk();
}

Pending CdnIo::Read(MutableByteView piece) {
  if (!is_manifest()) return http_.httpio_read(piece);
  DOWNLOAD_LOG(kLogInfo, "Filling download buffer with manifest id");
  std::string id = file_id_to_hex(request_.track_info->selected_file.file_id);
  // The 32 digits are extended by one byte for the terminator.
  id.resize(kManifestSize);
  id.back() = '\0';
  // The minimum matters because copy throws when its start lies beyond the string. At offset 33 it
  // copies nothing.
  return id.copy(reinterpret_cast<char*>(piece.data()), piece.size(), std::min(offset_, kManifestSize));
}

// Always ends the step, so that the other modules get their turn between chunks.
bool CdnIo::FinishChunk() {
  const uint64_t now_ms = core_now_ms();
  stats_.stats_chunk_finished(now_ms);
  DOWNLOAD_LOG(kLogTrace, "got chunk (%ukB -> %ukB) / %ukB (%ukB)", (offset_ - chunk_read_) >> 10,
               offset_ >> 10, stats_.total_size >> 10, chunk_read_ >> 10);
  if (offset_ >= last_offset()) {
    DOWNLOAD_LOG(kLogInfo, "Download complete, read %u B in %u ms", stats_.bytes_received,
                 stats_.stats_total_time(now_ms));
    status_ = DownloadStatus::kDone;
  }
  chunk_size_ = NextChunkSize();
  step_ = Step::kStartChunk;
  return false;
}

bool CdnIo::RetrySameUrl() {
  http_.httpio_close();
  // Four retries are allowed, and the fifth failure moves on. `attempts_` is set back only for a
  // new URL or a new download.
  if (++attempts_ > kMaxRetriesPerUrl) return TryNextUrl();
  DOWNLOAD_LOG(kLogWarning, "retry on timeout/read error, attempts=%d", attempts_);
  step_ = Step::kRequest;
  return true;
}

bool CdnIo::TryNextUrl() {
  // The index stays on the last URL, which the report still reads through url().
  if (cdn_index_ + 1 == request_.cdn_info->size()) {
    DOWNLOAD_LOG(kLogError, "failed to download chunk from cdn");
    SendErrorReport();
    status_ = DownloadStatus::kFailed;
    return false;
  }
  ++cdn_index_;
  attempts_ = 0;
  DOWNLOAD_LOG(kLogWarning, "switched to a new cdn: cdn_index=%d", static_cast<int>(cdn_index_));
  step_ = Step::kRequest;
  return true;
}

void CdnIo::SendErrorReport() const {
  const TrackInfo& track = *request_.track_info;
  // A code of -1 reports that there was no socket error.
  const SocketErrorInfo error = http_.socket_error().value_or(SocketErrorInfo{.code = -1});
  const char* source = *error.source ? error.source : "MOD-CDN";
  const FixedText<254> last_host(util_url_get_host(url()).value_or(""));
  DOWNLOAD_LOG(kLogDebug,
               "device_id=%s, playback_id=%s, track_uri=%s, source=%s, hostname=%s, url=%s, error_code=%d, "
               "stack_error_message=%s, stack_error_code=%d, response_status_code=%d",
               devcfg_device_id(), track.playback_id.c_str(), track.uri.c_str(), source, first_host_.c_str(),
               last_host.c_str(), http_.httpio_result(), error.tls_text.c_str(), error.code,
               http_.headers().status);
  evs_send(HttpErrorsEvent{.device_id = devcfg_device_id(),
                           .playback_id = track.playback_id,
                           .track_uri = track.uri,
                           .error_source = source,
                           .scheme = scheme(),
                           .first_host = first_host_,
                           .last_host = last_host,
                           .error_code = http_.httpio_result(),
                           .stack_error_message = error.tls_text,
                           .stack_error_code = error.code,
                           .response_status_code = http_.headers().status});
}

// A long redirect target takes precedence over the list entry. The view points into one of the
// two, so it must not be kept across a redirect or a new request.
std::string_view CdnIo::url() const {
  return long_location_.empty() ? (*request_.cdn_info)[cdn_index_].view() : long_location_;
}

std::string_view CdnIo::scheme() const { return util_url_get_scheme(url()).value_or(""); }

// Where the download stops: at the end of the range or of the file, whichever comes first.
uint32_t CdnIo::last_offset() const { return std::min(end_offset(), stats_.total_size); }

}  // namespace orvik::spotify
