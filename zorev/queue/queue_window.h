#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorev/common/states.h"
#include "zorev/queue/queue_item.h"

namespace quarn {

// What an app says about the queue that it loads.
struct QueueInfo {
  std::string queue_id;
  RepeatMode repeat_mode = RepeatMode::OFF;
  bool shuffled = false;
  // How many items a load asks for on either side of the current one.
  uint32_t max_before_size = 0;
  uint32_t max_after_size = 0;
};

// The stretch of a play queue around the current item, as one load delivered it. The device never holds a
// whole queue: when a window runs short, its owner loads a new one around the item reached.
//
// Belongs to the queue service's thread.
class QueueWindow {
 public:
  using Id = uint32_t;
  using RepeatMode = quarn::RepeatMode;

  enum class State {
    UNLOADED,
    ITEMS_CHANGED,  // the server has accepted a new repeat mode or shuffle flag; the list is yet to come
    LOADED,
  };

  enum class Report {
    OK,
    OK_NEAR_EDGE,  // there is an item, and it is time to load the next window
    NEED_MOVE,     // the queue goes on, but not in this window
    HEAD_OF_QUEUE,
    TAIL_OF_QUEUE,
    NOT_IN_WINDOW,
    NOT_LOADED,
  };

  // The outcome of a move or a look ahead. There is an item with OK and OK_NEAR_EDGE.
  struct Step {
    Report report;
    std::optional<QueueItem> item;
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    // A stored list does not contain the current item.
    virtual void onError() = 0;
    // Active items may have been left behind, and should be deleted on the server too.
    virtual void onRequestItemDelete() = 0;
  };

  // An unloaded window, to be loaded around `current`.
  QueueWindow(QueueInfo info, QueueItem current);

  void setDelegate(const std::shared_ptr<Delegate>& delegate) { delegate_ = delegate; }

  // Unique in the process, so that a late answer can be told from the one awaited.
  Id id() const { return id_; }
  State state() const { return state_; }
  const QueueInfo& info() const { return info_; }
  const QueueItem& currentItem() const { return current_item_; }
  size_t beforeSize() const;
  size_t afterSize() const;
  bool isNewQueue() const { return move_count_ == 0; }
  // Whether the current item is still the one that the list was loaded around.
  bool isAtCentre() const { return !stepped_; }

  void setRepeatMode(RepeatMode mode) { info_.repeat_mode = mode; }
  void setShuffled(bool shuffled) { info_.shuffled = shuffled; }
  void markItemsChanged() { state_ = State::ITEMS_CHANGED; }

  // Takes a loaded list and finds the current item in it, by item id or else by media id. False, and the
  // window stays unloaded, if it is not there.
  bool storeQueueItems(std::vector<QueueItem> items, bool has_begin, bool has_end);

  // Looks ahead without moving.
  Step getNext() const;
  Step previous();
  // Removes the current item if it is active.
  Step next();
  // Removes the active items before the one selected. An id that is not in the list becomes the current item,
  // so that the next window is loaded around it.
  Step select(const std::string& item_id);
  // Repeats the steps that `older` has made since this window was asked for. False if they lead out of it.
  bool catchUpWith(const QueueWindow& older);

  // The unloaded follow-up window, around the current item or around `centre`.
  std::shared_ptr<QueueWindow> getNewWindow() const { return getNewWindow(current_item_); }
  std::shared_ptr<QueueWindow> getNewWindow(const QueueItem& centre) const;

  // For the debug console: "info" or "items".
  std::string dump(const std::string& what) const;

 private:
  // Fewer entries than this before an edge, and the next window is due.
  static constexpr size_t kThreshold = 5;

  static Id generateId();

  std::optional<size_t> findItemId(const std::string& item_id) const;
  std::optional<size_t> findCurrentItem() const;
  void stepTo(size_t position);
  // Removes the active entries from index `first` up to the current one. True if there were any.
  bool removeActiveItemsFrom(size_t first);
  void requestItemDelete() const;
  bool isNearBegin() const { return beforeSize() < kThreshold && !has_begin_; }
  bool isNearEnd() const { return afterSize() < kThreshold && !has_end_; }
  Step arrived(bool near_edge) const;
  Step logged(Step step) const;
  std::string dumpInfo() const;
  std::string dumpItems() const;

  const Id id_ = generateId();
  const std::string requested_item_id_;
  QueueInfo info_;
  std::weak_ptr<Delegate> delegate_;
  uint32_t move_count_ = 0;  // windows of this queue before this one

  State state_ = State::UNLOADED;
  std::vector<QueueItem> items_;
  bool has_begin_ = false;  // the list starts with the head of the queue
  bool has_end_ = false;    // the list ends with its tail
  QueueItem current_item_;
  size_t position_ = 0;  // of current_item_; items_.size() once it has been removed from the end of the list
  bool stepped_ = false;
};

}  // namespace quarn
