#pragma once

#include <optional>

#include "spotify/playback/download/apio.h"

namespace orvik::spotify {

// Finds out where a track's audio can be downloaded.
class UrlResolver {
 public:
  UrlResolver();

  // Called in each pump until it gives a result: 0 once `cdn_urls` holds at least one URL, or an error. A
  // track with an external URL needs no request.
  std::optional<int> apstreamio_resolve(const TrackInfo& track, RequestType type);
  // Abandons the request. The list stays.
  void Stop();

  CdnUrlList& cdn_urls() { return cdn_urls_; }

 private:
  int apstreamio_request_url();
  void apstreamio_on_url_reply(int id, int status, ByteView body);
  int TakeUrls(ByteView body);

  ApRequest url_request_;
  std::optional<AudioFile> file_;  // Set while resolving.
  CdnUrlList cdn_urls_;
};

}  // namespace orvik::spotify
