// The first byte is the size of the reads. The rest is fed as a stream, and then as one frame's payload.

#include <algorithm>
#include <cstdlib>

#include "zorev/common/log.h"
#include "zorev/util/spkcon/spkcon_packet.h"

using namespace quarn;

namespace {

std::vector<std::string> parseInReads(orvik::ByteView stream, size_t read_size) {
  SpkconPacket parser;
  std::vector<std::string> payloads;
  while (!stream.empty()) {
    const size_t size = std::min(read_size, stream.size());
    for (auto& payload : parser.parsePacket(stream.first(size))) payloads.push_back(std::move(payload));
    stream = stream.subspan(size);
  }
  return payloads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuarnLogger::setLogLevel(QuarnLogger::kLevelOff);
  if (size == 0) return 0;
  const size_t read_size = data[0] + 1U;
  parseInReads({data + 1, size - 1}, read_size);

  const std::string payload(data + 1, data + size);
  const auto frame = SpkconPacket::createPacket(payload);
  if (frame && parseInReads(*frame, read_size) != std::vector{payload}) std::abort();
  return 0;
}
