#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace orvik::roon {

// A ceiling on the bytes that one side has queued for another and that are not yet dealt with. Any thread may
// take and give back.
class RC__ByteBudget {
 public:
  // Gives its bytes back when the last copy of it goes, which may be after the budget.
  class Share {
   public:
    Share() = default;

    // Whether it holds bytes of a budget.
    explicit operator bool() const { return held_ != nullptr; }

   private:
    friend class RC__ByteBudget;
    struct Held {
      Held(std::shared_ptr<std::atomic<int64_t>> used, int64_t bytes) : used(std::move(used)), bytes(bytes) {}
      Held(const Held&) = delete;
      Held& operator=(const Held&) = delete;
      ~Held() { *used -= bytes; }
      const std::shared_ptr<std::atomic<int64_t>> used;
      const int64_t bytes;
    };
    explicit Share(std::shared_ptr<const Held> held) : held_(std::move(held)) {}
    std::shared_ptr<const Held> held_;
  };

  explicit RC__ByteBudget(int64_t ceiling_bytes) : ceiling_bytes_(ceiling_bytes) {}

  // None when the bytes would take the queue past the ceiling.
  std::optional<Share> take(int64_t bytes) {
    int64_t used = used_->load();
    do {
      if (bytes > ceiling_bytes_ - used) return std::nullopt;
    } while (!used_->compare_exchange_weak(used, used + bytes));
    return Share(std::make_shared<const Share::Held>(used_, bytes));
  }

  int64_t used_bytes() const { return used_->load(); }

 private:
  const int64_t ceiling_bytes_;
  const std::shared_ptr<std::atomic<int64_t>> used_ = std::make_shared<std::atomic<int64_t>>(0);
};

}  // namespace orvik::roon
