#pragma once

// How often the responder may answer, so that a host that floods it with queries costs itself its answers and
// cannot make the device send without bound. An answer to the group goes out at most once a second for each
// record asked for: everyone on the link hears it, and what is asked for again within the second is held back
// and given to the group when the second is up, so that no asker waits longer than that. Unicast answers are
// limited for each asker and in all. Owned by the mDNS module on the client's pump thread; times are `core`
// ms.

#include <array>
#include <cstdint>

#include "spotify/connection/mdns_message.h"
#include "spotify/core/sp_platform.h"

namespace orvik::spotify {

inline constexpr uint64_t kMdnsGroupAnswerIntervalMs = 1000;
inline constexpr int kMdnsUnicastAnswersPerAsker = 4;  // In each second.
inline constexpr int kMdnsUnicastAnswersInAll = 32;    // In each second.

class MdnsAnswerBudget {
 public:
  // Whether the response to the group may go out now; if so, its answers are counted as sent, else they are
  // held back.
  bool TakeGroupAnswer(const MdnsResponse& response, uint64_t now_ms);
  // The records held back that may go to the group now, counted as sent; none while they may not.
  MdnsRecords TakeHeldBackGroupAnswers(uint64_t now_ms);
  // Whether an answer to `asker` alone may go out now; if so, it is counted.
  bool TakeUnicastAnswer(const SpSocketAddress& asker, uint64_t now_ms);

 private:
  // Answers in the second that began at `start_ms`.
  struct Window {
    uint64_t start_ms = 0;
    int count = 0;
    bool Take(uint64_t now_ms, int most);
  };
  struct Asker {
    SpSocketAddress address{};
    Window window;
    bool used = false;
  };
  static constexpr size_t kAskersKept = 16;
  static constexpr size_t kRecordKinds = 5;

  Asker& AskerFor(const SpSocketAddress& address, uint64_t now_ms);
  bool GroupAnswerDue(MdnsRecord record, uint64_t now_ms) const;
  void SentToGroup(MdnsRecord record, uint64_t now_ms);

  std::array<uint64_t, kRecordKinds> group_sent_ms_{};
  std::array<bool, kRecordKinds> group_sent_{};
  std::array<bool, kRecordKinds> group_held_back_{};
  std::array<Asker, kAskersKept> askers_{};
  Window in_all_;
};

}  // namespace orvik::spotify
