#include "spotify/playback/download/url_resolver.h"

#include "spotify/connection/cdn_resolve_reply.h"
#include "spotify/core/errors.h"
#include "spotify/core/util_uri.h"
#include "spotify/playback/download/download_log.h"
#include "spotify/playback/protocol/request_function.h"

namespace orvik::spotify {

UrlResolver::UrlResolver()
    : url_request_({.name = "song url",
                    .send = [this] { return apstreamio_request_url(); },
                    .release = hermes_cancel}) {}

std::optional<int> UrlResolver::apstreamio_resolve(const TrackInfo& track, RequestType type) {
  if (!file_) {
    cdn_urls_.clear();
    if (trackinfo_skips_streaming(track)) {
      cdn_urls_.append()->assign(track.external_url);
      return 0;
    }
    file_ = track.selected_file;
    url_request_.apreq_init(type);
  }
  const std::optional<int> result = url_request_.apreq_step();
  if (result) file_.reset();
  return result;
}

void UrlResolver::Stop() {
  url_request_.apreq_close();
  file_.reset();
}

int UrlResolver::apstreamio_request_url() {
  return hermes_request(
      HERMES_GET, util_format_resolve_uri(file_->file_id, static_cast<int32_t>(file_->format)), {},
      kShortRequestTimeoutS,
      [this](int id, int status, ByteView body) { apstreamio_on_url_reply(id, status, body); });
}

void UrlResolver::apstreamio_on_url_reply(int id, int status, ByteView body) {
  if (!url_request_.apreq_matches(id)) return;
  DOWNLOAD_LOG(kLogTrace, "error:%d, channel_id:%d", status, id);
  url_request_.Forget();  // Hermes may give the id to another request now.
  url_request_.apreq_set_result(status == 0 ? TakeUrls(body) : status);
}

int UrlResolver::TakeUrls(ByteView body) {
  CdnResolveReply reply;
  if (!pb_decode(reply, body)) {
    DOWNLOAD_LOG(kLogError, "Could not decode CDN URLs: %s", pb_last_error());
    return kErrFailed;
  }
  if (reply.cdn_addresses.empty()) {
    DOWNLOAD_LOG(kLogError, "Did not receive CDN URLS.");
    return kErrFailed;
  }
  for (const std::string_view url : reply.cdn_addresses) {
    cdn_urls_.append()->assign(url);
    DOWNLOAD_LOG(kLogDebug, "Got CDN URL: %.*s", SP_TEXT_ARGS(url));
  }
  return 0;
}

}  // namespace orvik::spotify
