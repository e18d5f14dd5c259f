// The first byte sets the size of the chunks in which the rest arrives. Every frame must be what was sent,
// and every request must get an answer.

#include "roon/raat/link/ll_request.h"
#include "utility/expect.h"

using namespace orvik;
using namespace orvik::roon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RAAT__LogPtr log;
  RAAT__InfoPtr info;
  RAAT__log_new(RC__malloc_allocator, RAAT__LOG_MINIMUM_SIZE, log);
  RAAT__info_new(log.get(), info);

  ByteReader input({data, size});
  const size_t chunk_size = input.U8() + 1;
  ByteReader sent = input;
  FrameReader reader;
  while (!input.empty() && !reader.refused_length()) {
    ByteView chunk = input.Take(std::min(chunk_size, input.remaining()));
    while (const auto frame = reader.read(chunk)) {
      OVK_ASSERT(std::ranges::equal(encode_frame(*frame), sent.Take(kFrameHeaderSize + frame->body.size())));
      if (frame->type != kLlRequest) continue;
      ByteReader body(frame->body);
      body.Skip(sizeof(uint32_t));
      const LlRequestResult result = ev_request(AsText(body.rest()), *log, *info);
      const auto* response = std::get_if<RC__Json>(&result.answer);
      OVK_ASSERT(!response || RC__json_member_text(response->get(), "status"));
    }
  }
  return 0;
}
