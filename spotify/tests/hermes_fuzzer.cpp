// Reply and push frames, each after a byte that gives its size, with all request slots open.

#include "spotify/connection/ap_send.h"
#include "spotify/connection/hermes.h"
#include "spotify/connection/packet_cipher.h"
#include "spotify/core/core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvik;
  using namespace orvik::spotify;
  static std::byte block[65536];
  uint8_t storage[2048];
  CircularByteBuffer send_buffer{storage};
  PacketCipher cipher;

  core_init(block, {});
  hermes_init({[] { return uint64_t{0}; }, [] { return uint32_t{0}; }, [] {}});
  apsend_init(send_buffer, cipher);
  apsend_set_authenticated(true);
  hermes_register_push_handler("hm://", [](std::string_view, ByteView body) { return util_crc32(body) & 1; });
  while (hermes_request(HERMES_GET, "hm://x", {}, 1, [](int, int, ByteView body) { util_crc32(body); }) > 0) {
  }

  for (ByteReader frames({data, size}); !frames.empty();) {
    const ByteView frame = frames.Take(frames.U8());
    hermes_receive(frame);
    hermes_push(frame);
  }
  hermes_tick();
  core_shutdown({});
  return 0;
}
