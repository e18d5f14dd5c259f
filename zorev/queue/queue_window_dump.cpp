// The debug console's view of a window.

#include <fmt/core.h>

#include "zorev/queue/queue_window.h"

namespace quarn {
namespace {

constexpr char kRule[] = "------------------------------\n";
constexpr const char* kStateNames[] = {"UNLOADED", "ITEMS_CHANGED", "LOADED"};

std::string dumpItem(const QueueItem& item) {
  std::string text = kRule;
  text += fmt::format("item_id          : {}\n", item.getItemId());
  text += fmt::format("media_id         : {}\n", item.getMediaId());
  text += fmt::format("src_url          : {}\n", item.getSrcUrl());
  text += "metadata \n";
  text += fmt::format("  title          : {}\n", item.getTitle());
  text += "  artists        : ";
  for (const std::string& artist : item.getArtists()) text += artist + ", ";
  text += fmt::format("\n  album_title    : {}\n", item.getAlbumTitle());
  text += fmt::format("  duration       : {}\n", item.getDuration());
  text += "  images\n";
  for (const auto& [size, image] : item.getImages()) {
    text += fmt::format("    {}\n", size);
    text +=
        fmt::format("      url        : {}, Width : {}, Height : {}\n", image.url, image.width, image.height);
  }
  text += "  Policy\n";
  text += fmt::format("    canNext      : {}\n", item.getPolicy().canNext);
  text += fmt::format("    canPrevious  : {}\n", item.getPolicy().canPrevious);
  text += fmt::format("custom_data      : {}\n", item.getCustomData());
  text += "properties\n";
  for (const auto& [name, value] : item.getProperties()) text += fmt::format("  {} : {}\n", name, value);
  return text + kRule + "\n";
}

}  // namespace

std::string QueueWindow::dump(const std::string& what) const {
  if (what == "info") return dumpInfo();
  if (what == "items") return dumpItems();
  return {};
}

std::string QueueWindow::dumpInfo() const {
  std::string text = "queueInfo \n";
  const auto add = [&text](const char* label, const auto& value) {
    text += fmt::format("  {:<16}: {}\n", label, value);
  };
  add("queueId", info_.queue_id);
  add("repeatMode", repeatModeText(info_.repeat_mode));
  add("shuffled", info_.shuffled);
  add("maxBeforeSize", info_.max_before_size);
  add("maxAfterSize", info_.max_after_size);
  add("state", kStateNames[static_cast<size_t>(state_)]);
  add("itemlist num", items_.size());
  add("current itemId", current_item_.getItemId());
  add("current mediaId", current_item_.getMediaId());
  add("BeforeSize", beforeSize());
  add("AfterSize", afterSize());
  add("has_begin", has_begin_);
  add("has_end", has_end_);
  add("threshold", kThreshold);
  add("move_count", move_count_);
  return text;
}

std::string QueueWindow::dumpItems() const {
  std::string text = fmt::format("itemlist num : {}\n", items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    const bool is_current = items_[i].getItemId() == current_item_.getItemId();
    text += fmt::format("itemlist : {}{}\n", i + 1, is_current ? " <<-- Current Item -->>" : "");
    text += dumpItem(items_[i]);
  }
  return text;
}

}  // namespace quarn
