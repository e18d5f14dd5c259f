#include "roon/raat/link/quiet_link.h"

namespace orvik::roon {

std::optional<size_t> choose_quiet_link(std::span<const std::optional<int64_t>> last_frame_ns,
                                        int64_t now_ns) {
  const int64_t latest_ns = now_ns - std::chrono::nanoseconds(kQuietBeforeEviction).count();
  std::optional<size_t> chosen;
  for (size_t i = 0; i < last_frame_ns.size(); ++i) {
    const auto& last_ns = last_frame_ns[i];
    if (last_ns && *last_ns <= latest_ns && (!chosen || *last_ns < *last_frame_ns[*chosen])) chosen = i;
  }
  return chosen;
}

}  // namespace orvik::roon
