/*
 * Checks how a queue window steps through its items, which it removes, and when it reports that
 * more of the queue is needed. Most tests build a window from a string of letters, where each
 * letter is an item's id and a capital marks an active item, then step through it and compare ids
 * and reports. The rest check how items are read from JSON and how the current item is found in a
 * list.
 */
#include "zorev/queue/queue_window.h"

#include <cctype>

#include "zorev/tests/support/outbox.h"

namespace quarn::test {
namespace {

using Form = QueueItem::Form;
using Report = QueueWindow::Report;

// One item for each letter. A capital is an active item.
std::vector<QueueItem> items(const std::string& letters) {
  std::vector<QueueItem> list;
  for (const char letter : letters) {
    const Json properties = Json::Object{{"active", std::isupper(letter) ? "true" : "false"}};
    list.emplace_back(Json::Object{{"id", std::string{letter}}, {"properties", properties}}, Form::kCloud);
  }
  return list;
}

// The flag stands for both ends: a whole window includes the head and the tail of the queue, a
// partial one neither.
QueueWindow loaded(const std::string& letters, char current, bool whole, RepeatMode mode = RepeatMode::OFF) {
  QueueWindow window({.repeat_mode = mode}, items({current}).front());
  EXPECT_TRUE(window.storeQueueItems(items(letters), whole, whole));
  return window;
}

std::string idOf(const QueueWindow::Step& step) { return step.item ? step.item->getItemId() : ""; }

TEST(QueueItem, ACloudItemBecomesTheAppsMediaInfo) {
  const QueueItem item(json(R"({"id": "7", "media_id": "42", "type": "video", "properties": {"active": true},
      "display_info": {"title": "T", "artists": ["A", 1], "album_title": "L", "duration_ms": 5, "images": {
      "low": {"url": "l", "width": 0, "height": 2}, "medium": {"width": 1},
      "high": {"url": "h", "width": 3, "height": 4}}}})"),
                       Form::kCloud);
  // The item's "active" is the JSON value true and not the text "true", so it is read as empty
  // text and the item is not active. The number among the artists becomes empty text in the same
  // way.
  EXPECT_EQ(item.getInfo(), R"(item_id=7/media_id=42/active=false/title="T")");
  // An image without a url is left out, and so are both sizes when one of them is 0, as for "low".
  EXPECT_EQ(makeMediaInfo(item), json(R"({"itemId": "7", "mediaId": "42", "mediaType": 1,
      "properties": {"active": ""}, "metadata": {"title": "T", "artists": ["A", ""], "albumTitle": "L",
      "duration": 5, "images": {"low": {"url": "l"}, "high": {"url": "h", "width": 3, "height": 4}}}})"));
  EXPECT_EQ(makeMediaInfo(QueueItem(json(R"({"properties": {"a": "b"}})"), Form::kApp)),
            json(R"({"mediaType": 0, "metadata": {"title": ""}, "properties": {}})"));
}

TEST(QueueWindow, WarnsOfAnEdgeOnlyWhereTheQueueGoesOn) {
  auto part = loaded("abcdefg", 'a', false);
  // Item a is the first in the window but not in the queue, so going back needs another window.
  // Stepping to c brings the warning, with four items still ahead, while looking ahead from there
  // gives none.
  EXPECT_EQ(part.previous().report, Report::NEED_MOVE);
  EXPECT_EQ(part.next().report, Report::OK);
  EXPECT_EQ(part.next().report, Report::OK_NEAR_EDGE);
  EXPECT_EQ(part.getNext().report, Report::OK);

  auto whole = loaded("ab", 'a', true);
  EXPECT_EQ(whole.previous().report, Report::HEAD_OF_QUEUE);
  EXPECT_EQ(whole.next().report, Report::OK);
  EXPECT_EQ(whole.next().report, Report::TAIL_OF_QUEUE);
}

TEST(QueueWindow, ActiveItemsLeaveWhenPassed) {
  auto window = loaded("AbCdE", 'A', true);
  // Selecting d leaves A and jumps over C. Both are active and are removed, so b alone remains
  // before d.
  EXPECT_EQ(idOf(window.select("d")), "d");
  EXPECT_EQ(window.beforeSize(), 1u);
  EXPECT_EQ(idOf(window.next()), "E");
  // Stepping off the end removes the last item once, however often it is tried.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(window.next().report, Report::TAIL_OF_QUEUE);
  EXPECT_EQ(idOf(window.previous()), "d");
  EXPECT_EQ(idOf(window.previous()), "b");
}

TEST(QueueWindow, RepeatOneStandsInTheMiddleAndRemovesNothing) {
  // Five equal copies all match the current item, and the middle one is chosen, with two on each
  // side. One step makes that three and one, and the active copy that was left is still counted.
  auto copies = loaded("AAAAA", 'A', false, RepeatMode::ONE);
  copies.next();
  EXPECT_EQ(copies.beforeSize(), 3u);
  EXPECT_EQ(copies.afterSize(), 1u);
  EXPECT_EQ(loaded("abcd", 'd', true, RepeatMode::ONE).currentItem().getItemId(), "d");
}

TEST(QueueWindow, FallsBackOnAMediaIdThatIsNotEmpty) {
  const auto list = parseQueueItems(json(R"([{"id": "a"}, {"id": "b", "media_id": "m"}])"), Form::kCloud);
  QueueWindow by_media({}, QueueItem(json(R"({"itemId": "x", "mediaId": "m"})"), Form::kApp));
  EXPECT_TRUE(by_media.storeQueueItems(list, true, true));
  EXPECT_EQ(by_media.currentItem().getItemId(), "b");

  // Neither this item nor "a" in the list has a media id. Two empty ids must not count as a match,
  // so storing fails and the window stays unloaded.
  QueueWindow lost({}, QueueItem(json(R"({"itemId": "x"})"), Form::kApp));
  EXPECT_FALSE(lost.storeQueueItems(list, true, true));
  EXPECT_EQ(lost.next().report, Report::NOT_LOADED);
}

}  // namespace
}  // namespace quarn::test
