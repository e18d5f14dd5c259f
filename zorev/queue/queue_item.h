#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zorev/common/json.h"

namespace quarn {

// One entry of a play queue. A plain value.
class QueueItem {
 public:
  // Apps and the queue server write an item with different keys.
  enum class Form { kApp, kCloud };

  struct Image {
    std::string url;
    uint32_t width = 0;
    uint32_t height = 0;
  };

  struct Policy {
    bool canNext = true;
    bool canPrevious = true;
  };

  QueueItem() = default;
  // Never fails: a missing or mistyped member leaves its default.
  QueueItem(const Json& json, Form form);

  // Names the entry; the same media may stand in a queue several times.
  const std::string& getItemId() const { return item_id_; }
  const std::string& getMediaId() const { return media_id_; }
  const std::string& getSrcUrl() const { return src_url_; }
  const std::string& getTitle() const { return title_; }
  const std::vector<std::string>& getArtists() const { return artists_; }
  const std::string& getAlbumTitle() const { return album_title_; }
  // In milliseconds.
  uint64_t getDuration() const { return duration_; }
  // By size: "low", "medium", "high". Every image has a URL.
  const std::map<std::string, Image>& getImages() const { return images_; }
  const Policy& getPolicy() const { return policy_; }
  const std::string& getCustomData() const { return custom_data_; }
  const std::map<std::string, std::string>& getProperties() const { return properties_; }
  int32_t getMediaType() const { return media_type_; }
  // An active entry plays once: it leaves the queue when playback moves past it.
  bool isActive() const { return active_; }

  // One line for the log.
  std::string getInfo() const;

 private:
  void readAppMembers(const Json& json);
  void readCloudMembers(const Json& json);

  std::string item_id_;
  std::string media_id_;
  std::string src_url_;
  std::string title_;
  std::vector<std::string> artists_;
  std::string album_title_;
  uint64_t duration_ = 0;
  std::map<std::string, Image> images_;
  Policy policy_;
  std::string custom_data_;
  std::map<std::string, std::string> properties_;
  int32_t media_type_ = 0;
  bool active_ = false;
};

// One item for each element of a JSON array.
std::vector<QueueItem> parseQueueItems(const Json& array, QueueItem::Form form);

// The "mediaInfo" that describes the item to the playback service, and through it to the apps.
Json makeMediaInfo(const QueueItem& item);

}  // namespace quarn
