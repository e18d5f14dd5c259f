#include "zorev/queue/queue_window.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "zorev/common/log.h"
#include "zorev/common/protocol.h"

namespace quarn {
namespace {

using IdGetter = const std::string& (QueueItem::*)() const;

std::optional<size_t> findFirst(const std::vector<QueueItem>& items, IdGetter get_id, const std::string& id) {
  for (size_t i = 0; i < items.size(); ++i) {
    if ((items[i].*get_id)() == id) return i;
  }
  return std::nullopt;
}

}  // namespace

QueueWindow::Id QueueWindow::generateId() {
  static std::atomic<Id> seed_id = 0;
  return ++seed_id;
}

QueueWindow::QueueWindow(QueueInfo info, QueueItem current)
    : requested_item_id_(current.getItemId()), info_(std::move(info)), current_item_(std::move(current)) {}

size_t QueueWindow::beforeSize() const { return items_.empty() ? 0 : std::min(position_, items_.size() - 1); }

size_t QueueWindow::afterSize() const {
  return position_ < items_.size() ? items_.size() - position_ - 1 : 0;
}

bool QueueWindow::storeQueueItems(std::vector<QueueItem> items, bool has_begin, bool has_end) {
  if (state_ == State::LOADED) {
    QUARN_ASSERT(0);
    return false;
  }
  QUARN_LOG_INFO("[{}] list size:{} has_begin:{} has_end:{}", info_.queue_id, items.size(), has_begin,
                 has_end);
  items_ = std::move(items);
  has_begin_ = has_begin;
  has_end_ = has_end;

  const auto found = findCurrentItem();
  if (!found) {
    QUARN_LOG_CRITICAL("active item not found.");
    if (const auto delegate = delegate_.lock()) delegate->onError();
    return false;
  }
  position_ = *found;
  // The list then consists of copies of the current item, and there must be some on either side.
  if (info_.repeat_mode == RepeatMode::ONE) {
    position_ = std::min(position_ + items_.size() / 2, items_.size() - 1);
  }
  current_item_ = items_[position_];
  QUARN_LOG_INFO("[{}] item found. before/after:{}/{}", info_.queue_id, beforeSize(), afterSize());
  QUARN_LOG_INFO("[{}] current: {}", info_.queue_id, current_item_.getInfo());
  QUARN_LOG_INFO("[{}] change state {}->{}", info_.queue_id, static_cast<int>(state_),
                 static_cast<int>(State::LOADED));
  state_ = State::LOADED;
  return true;
}

QueueWindow::Step QueueWindow::getNext() const {
  if (state_ != State::LOADED) return logged({Report::NOT_LOADED});
  if (afterSize() == 0) return logged({has_end_ ? Report::TAIL_OF_QUEUE : Report::NEED_MOVE});
  return logged({Report::OK, items_[position_ + 1]});
}

QueueWindow::Step QueueWindow::previous() {
  if (state_ != State::LOADED) return logged({Report::NOT_LOADED});
  if (position_ == 0) return logged({has_begin_ ? Report::HEAD_OF_QUEUE : Report::NEED_MOVE});
  stepTo(position_ - 1);
  return arrived(isNearBegin());
}

QueueWindow::Step QueueWindow::next() {
  if (state_ != State::LOADED) return logged({Report::NOT_LOADED});

  size_t following = position_ + 1;
  if (position_ < items_.size() && current_item_.isActive() && info_.repeat_mode != RepeatMode::ONE) {
    QUARN_LOG_INFO("[{}] Active Track Execute", info_.queue_id);
    requestItemDelete();
    items_.erase(items_.begin() + static_cast<ptrdiff_t>(position_));
    following = position_;
  }
  if (following >= items_.size()) return logged({has_end_ ? Report::TAIL_OF_QUEUE : Report::NEED_MOVE});
  stepTo(following);
  return arrived(isNearEnd());
}

QueueWindow::Step QueueWindow::select(const std::string& item_id) {
  if (state_ != State::LOADED) return logged({Report::NOT_LOADED});

  const auto found = findItemId(item_id);
  if (!found) {
    current_item_ = QueueItem(Json::Object{{kJsonItemId, item_id}}, QueueItem::Form::kApp);
    requestItemDelete();
    return logged({Report::NOT_IN_WINDOW});
  }
  stepTo(*found);
  if (removeActiveItemsFrom(0)) requestItemDelete();
  return arrived(isNearBegin() || isNearEnd());
}

bool QueueWindow::catchUpWith(const QueueWindow& older) {
  const std::string& item_id = older.current_item_.getItemId();
  if (item_id == requested_item_id_) return true;
  const auto found = findItemId(item_id);
  if (!found) return false;

  const size_t centre = position_;
  stepTo(*found);
  // The server made this list before it heard that these were passed.
  removeActiveItemsFrom(centre);
  return true;
}

std::shared_ptr<QueueWindow> QueueWindow::getNewWindow(const QueueItem& centre) const {
  auto window = std::make_shared<QueueWindow>(info_, centre);
  window->delegate_ = delegate_;
  window->move_count_ = move_count_ + 1;
  QUARN_LOG_INFO("[{}] <move> mode:{}/{}, count:{}", info_.queue_id, static_cast<int>(info_.repeat_mode),
                 info_.shuffled, window->move_count_);
  return window;
}

std::optional<size_t> QueueWindow::findItemId(const std::string& item_id) const {
  return findFirst(items_, &QueueItem::getItemId, item_id);
}

std::optional<size_t> QueueWindow::findCurrentItem() const {
  const auto by_item_id = findItemId(current_item_.getItemId());
  if (by_item_id || current_item_.getMediaId().empty()) return by_item_id;
  return findFirst(items_, &QueueItem::getMediaId, current_item_.getMediaId());
}

void QueueWindow::stepTo(size_t position) {
  position_ = position;
  current_item_ = items_[position];
  stepped_ = true;
}

bool QueueWindow::removeActiveItemsFrom(size_t first) {
  const size_t old_size = items_.size();
  for (size_t i = position_; i-- > first;) {
    if (!items_[i].isActive()) continue;
    QUARN_LOG_INFO("[SELECT]Active Track Execute");
    items_.erase(items_.begin() + static_cast<ptrdiff_t>(i));
    --position_;
  }
  return items_.size() != old_size;
}

void QueueWindow::requestItemDelete() const {
  if (const auto delegate = delegate_.lock()) delegate->onRequestItemDelete();
}

QueueWindow::Step QueueWindow::arrived(bool near_edge) const {
  return logged({near_edge ? Report::OK_NEAR_EDGE : Report::OK, current_item_});
}

QueueWindow::Step QueueWindow::logged(Step step) const {
  QUARN_LOG_INFO("[{}] report:{}, item:{}", info_.queue_id, static_cast<int>(step.report),
                 step.item ? step.item->getInfo() : "");
  return step;
}

}  // namespace quarn
