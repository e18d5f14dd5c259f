// Each byte is an entry's length. The ring must always hold the newest entries, whole and in order.

#include <string>

#include "roon/raat/log_ring.h"
#include "utility/expect.h"

using namespace orvik::roon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvik::Bytes buffer(1021);
  RAAT__LogRing ring(buffer);
  const auto text_of = [&](int32_t sequence) { return std::string(data[sequence], 'a' + sequence % 26); };
  for (int32_t newest = 0; newest < static_cast<int32_t>(size); ++newest) {
    ring.append({.sequence = newest, .text = text_of(newest)});
    int32_t previous = -1;
    int kept = 0;
    ring.iterate(-1, [&](const RC__LogEntry& entry) {
      OVK_ASSERT(kept++ == 0 || entry.sequence == previous + 1);
      OVK_ASSERT(entry.text == text_of(entry.sequence));
      previous = entry.sequence;
    });
    OVK_ASSERT(previous == newest && kept >= std::min(newest + 1, 2));
  }
  return 0;
}
