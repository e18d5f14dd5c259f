#pragma once

#include <sys/un.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utility/unique_fd.h"
#include "zorev/util/spkcon/spkcon_packet.h"

namespace quarn {

inline constexpr char kDefaultControllerSocketPath[] = "/tmp/quarn-controller";

// Nothing if the path does not fit.
std::optional<sockaddr_un> unixSocketAddress(std::string_view path);

// One connection of the speaker-controller link, at either end: texts in frames over a blocking socket.
//
// One thread may read while another writes and a third shuts down. They share the object, so the descriptor
// is closed only when the last of them is done with it.
class SpkconConnection {
 public:
  struct ReadResult {
    ssize_t count = 0;  // as from recv(): 0 when the peer has closed, negative on failure
    int error = 0;      // errno of a failure
    std::vector<std::string> texts;
  };

  explicit SpkconConnection(orvik::UniqueFd socket) : socket_(std::move(socket)) {}

  int fd() const { return socket_.get(); }

  // One receive, with the texts that it completes.
  ReadResult readSocketPacket();
  // Writes the whole frame. A failure, or a text too long for a frame, is logged and the text is lost.
  void writeSocketPacket(std::string_view text);
  // Ends reads and writes, also those under way.
  void shutdown();

 private:
  const orvik::UniqueFd socket_;
  SpkconPacket parser_;
};

}  // namespace quarn
