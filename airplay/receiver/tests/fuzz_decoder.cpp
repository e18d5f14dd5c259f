// One audio payload. The first byte picks the format.

#include "airplay/receiver/stream/packet_decoder.h"
#include "airplay/receiver/tests/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace airplay;
  using enum AirPlayCompressionType;
  const StreamParameters kFormats[] = {
      {},
      {.audioFormat = 1 << 19, .bitsPerSample = 24},
      {.audioFormat = 1 << 22, .compressionType = kAAC_LC, .framesPerPacket = 1024},
      {.audioFormat = 1 << 13, .compressionType = kPCM, .bitsPerSample = 24},
  };
  orvik::ByteReader input({data, size});
  // The remainder keeps any byte within the table: 5 picks entry 1, the first 24-bit format.
  const StreamParameters& parameters = kFormats[input.U8() % std::size(kFormats)];
  PacketDecoder decoder(parameters, nullptr);
  decoder.Initialize();
  const ByteView pcm = decoder.DecodePacket(MakeRTPPacket(0, 0, input.rest()));
  // Rejected payloads are fine; what must hold is that the output fits the decoder's buffer and
  // ends on a whole unit. The trap turns a breach into a crash that the fuzzer reports.
  if (pcm.size() > decoder.capacity() || pcm.size() % parameters.bytesPerUnit() != 0) __builtin_trap();
  return 0;
}
