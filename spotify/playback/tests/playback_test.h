#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "spotify/playback/tests/playback_bench.h"

namespace orvik::spotify {

// A bench with the means to look at what came out of it.
class PlaybackTest : public testing::Test, public PlaybackBench {
 protected:
  // Takes the oldest request, which must go to an address with that ending.
  Request Next(std::string_view uri_end) {
    if (requests.empty()) throw std::runtime_error("no request to " + std::string(uri_end));
    taken_.push_back(requests.front());
    requests.pop_front();
    EXPECT_TRUE(taken_.back().uri.ends_with(uri_end)) << taken_.back().uri;
    return taken_.back();
  }

  // The same, decoded. Views in the message stay valid for the rest of the test.
  template <typename Message>
  Message Next(std::string_view uri_end) {
    Next(uri_end);
    Message message;
    EXPECT_TRUE(pb_decode(message, taken_.back().body));
    return message;
  }

  const Request& last_taken() const { return taken_.back(); }

  size_t Count(CoreEventKind kind) const {
    return std::count_if(events.begin(), events.end(),
                         [&](const CoreEvent& event) { return event.kind == kind; });
  }

 private:
  std::deque<Request> taken_;
};

}  // namespace orvik::spotify
