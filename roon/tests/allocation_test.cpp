/*
 * Checks that a stream in steady use is written and pulled without touching the heap. The replaced
 * global operators and the stream's own allocator feed one counter, which is cleared after a few
 * packets and read at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "roon/platform/plugins/stream_source.h"

namespace {

size_t allocations = 0;

void* counted_malloc(size_t size) {
  ++allocations;
  return std::malloc(size);
}

}  // namespace

void* operator new(size_t size) { return counted_malloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted_malloc(size); }
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept { std::free(memory); }

namespace orvik::roon {
namespace {

TEST(SteadyPlayback, AllocatesNeitherForPacketsNorForPulls) {
  constexpr RAAT__StreamFormat kFormat{RAAT__SampleType::kPcm, 44100, 16, 1};
  constexpr int32_t kFrames = 441;
  RAAT__LogPtr log;
  RAAT__log_new(RC__malloc_allocator, RAAT__LOG_MINIMUM_SIZE, log);
  RAAT__StreamRef stream;
  RAAT__stream_new({.alloc = counted_malloc}, log.get(), kFormat, kFormat.sample_rate, stream);
  RAAT__DriftCorrection drift;
  RAAT__drift_correction_init(drift, log.get(), kFormat);
  RAAT__drift_correction_set_remote_time(drift, 0, 0, true);
  RAAT__drift_correction_set_remote_time(drift, 60'000'000'000, -3'000'000, false);
  PcmPull pull;
  pull.configure({kFormat.channels, kFormat.bits_per_sample, kFormat.sample_rate});
  pull.set_source(make_stream_source(stream, drift));
  pull.schedule(0, 0);

  Bytes buffer(2 * kFrames);
  // The drift correction's warm-up lasts 1000 pulls at this size, so a shorter run would end
  // before the first correction.
  for (int packet = 0; packet < 1500; ++packet) {
    // Packets 5 to 9 have been pulled by now, so what is allocated on first use is not counted.
    if (packet == 10) allocations = 0;
    if (packet != 700) RAAT__stream_write(*stream, packet * kFrames, {}, buffer, kFrames);
    if (packet >= 5)
      pull.get_samples({.num_samples = kFrames, .bits_per_sample = 16, .triggered = true}, buffer);
  }
  EXPECT_EQ(allocations, 0u);
  const RAAT__StreamStats stats = RAAT__stream_get_stats(*stream);
  // Packets 5 to 1499 make 1495 pulls. The negative drift calls for positive corrections, which
  // take extra frames out of the stream.
  EXPECT_GT(stats.samples_out, 1495 * kFrames) << "no correction was made";
  // The gap is packet 700, which was never written.
  EXPECT_EQ(stats.samples_dropped, kFrames);
}

}  // namespace
}  // namespace orvik::roon
