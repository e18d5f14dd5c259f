#include "zorev/queue/queue_item.h"

#include <fmt/core.h>

#include "zorev/common/protocol.h"

namespace quarn {
namespace {

// The keys of the members that both forms have.
struct FormKeys {
  const char* item_id;
  const char* media_id;
  const char* src_url;
  const char* metadata;
  const char* album_title;
};

constexpr FormKeys kAppKeys = {kJsonItemId, kJsonMediaId, kJsonSrcUrl, kJsonMetadata, "albumTitle"};
constexpr FormKeys kCloudKeys = {"id", "media_id", "src_url", "display_info", "album_title"};
constexpr const char* kImageSizes[] = {"low", "medium", "high"};

std::map<std::string, QueueItem::Image> parseImages(const Json& json) {
  std::map<std::string, QueueItem::Image> images;
  for (const char* size : kImageSizes) {
    const Json& image = json[size];
    if (image["url"].asString().empty()) continue;
    images[size] = {.url = image["url"].asString(),
                    .width = static_cast<uint32_t>(image["width"].asInt()),
                    .height = static_cast<uint32_t>(image["height"].asInt())};
  }
  return images;
}

bool isAllowed(const Json& flag) { return flag.isNull() || flag.asBool(); }

void setUnlessEmpty(Json::Object& object, const char* key, const std::string& text) {
  if (!text.empty()) object[key] = text;
}

Json makeImage(const QueueItem::Image& image) {
  Json::Object json = {{"url", image.url}};
  if (image.width != 0 && image.height != 0) {
    json["width"] = static_cast<int32_t>(image.width);
    json["height"] = static_cast<int32_t>(image.height);
  }
  return json;
}

Json makeMetadata(const QueueItem& item) {
  Json::Object metadata = {{"title", item.getTitle()}};
  const auto& artists = item.getArtists();
  if (!artists.empty()) metadata["artists"] = Json::Array(artists.begin(), artists.end());
  setUnlessEmpty(metadata, kAppKeys.album_title, item.getAlbumTitle());
  if (item.getDuration() != 0) metadata[kJsonDuration] = static_cast<int32_t>(item.getDuration());

  Json::Object images;
  for (const auto& [size, image] : item.getImages()) images[size] = makeImage(image);
  if (!images.empty()) metadata["images"] = images;
  return metadata;
}

}  // namespace

QueueItem::QueueItem(const Json& json, Form form) {
  const FormKeys& keys = form == Form::kApp ? kAppKeys : kCloudKeys;
  item_id_ = json[keys.item_id].asString();
  media_id_ = json[keys.media_id].asString();
  src_url_ = json[keys.src_url].asString();

  const Json& metadata = json[keys.metadata];
  title_ = metadata["title"].asString();
  artists_ = metadata["artists"].asStrings();
  album_title_ = metadata[keys.album_title].asString();
  images_ = parseImages(metadata["images"]);

  if (form == Form::kApp) {
    readAppMembers(json);
  } else {
    readCloudMembers(json);
  }
}

void QueueItem::readAppMembers(const Json& json) {
  duration_ = static_cast<uint64_t>(json[kAppKeys.metadata][kJsonDuration].asInt());
  media_type_ = json[kJsonMediaType].asInt();
  policy_ = {.canNext = isAllowed(json["policy"]["canNext"]),
             .canPrevious = isAllowed(json["policy"]["canPrevious"])};
}

void QueueItem::readCloudMembers(const Json& json) {
  duration_ = static_cast<uint32_t>(json[kCloudKeys.metadata]["duration_ms"].asInt());
  if (json["type"].asString() == "video") media_type_ = kMediaTypeVideo;
  for (const auto& [name, value] : json[kJsonProperties].asObject()) properties_[name] = value.asString();
  active_ = json[kJsonProperties]["active"].asString() == "true";
}

std::string QueueItem::getInfo() const {
  return fmt::format("item_id={}/media_id={}/active={}/title=\"{}\"", item_id_, media_id_, active_, title_);
}

std::vector<QueueItem> parseQueueItems(const Json& array, QueueItem::Form form) {
  std::vector<QueueItem> items;
  for (const Json& element : array.asArray()) items.emplace_back(element, form);
  return items;
}

Json makeMediaInfo(const QueueItem& item) {
  const auto& properties = item.getProperties();
  Json::Object info = {
      {kJsonMediaType, item.getMediaType()},
      {kJsonMetadata, makeMetadata(item)},
      {kJsonProperties, Json::Object(properties.begin(), properties.end())},
  };
  setUnlessEmpty(info, kJsonItemId, item.getItemId());
  setUnlessEmpty(info, kJsonMediaId, item.getMediaId());
  setUnlessEmpty(info, kJsonSrcUrl, item.getSrcUrl());
  return info;
}

}  // namespace quarn
